// PushedParamConverter: converts the values an application sends with SQLPutData for parameters
// bound as data at execution, one value (parameter and set) at a time, and hands the converted
// bytes to a sink: the pre-converted store, or the data-store executor for character and binary
// transfers. How a value travels depends on its C and SQL types:
//  - pass-through: binary C data, or character data already in the target's encoding, is copied
//    in pieces no larger than the data store's push chunk size;
//  - streaming: character C data into a binary target, each chunk through the C-to-SQL converter;
//  - streaming string: character C data into character data of another encoding, through one
//    stream transcoder per value, so a chunk may end inside a character;
//  - single shot: any other pair, converted whole from one SQLPutData.
// Errors (HY009, HY019, HY020, HY090, 22001, 07006 and the converters' own) name the application
// row and the parameter. No locks of its own: the query executor calls it under the APD and IPD
// locks on the statement's thread.
#ifndef DROVO_ODBC_QUERYMANAGER_PUSHEDPARAMCONVERTER_H
#define DROVO_ODBC_QUERYMANAGER_PUSHEDPARAMCONVERTER_H

#include "ODBC/QueryManager/ParamValueConverter.h"
#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"

#include <sql.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Drovo::Support
{
    class IWideStreamConverter;
    class SqlCData;
    class SqlData;
}

namespace Drovo::ODBC
{
    enum class ODBCMessage : std::uint16_t;
    class AppDescriptor;
    class ExecuteParamSource;
    class ImplParamDescriptor;
    class Statement;

    // Where the converted pieces of one value go.
    class PushedValueSink
    {
    public:
        virtual ~PushedValueSink() = default;
        // A value converted whole; null: the default value.
        virtual void PutValue(Support::SqlData* in_value) = 0;
        // The next piece of a value that arrives in pieces; in_data null: the value is NULL.
        virtual void PutPiece(const void* in_data, std::uint64_t in_length) = 0;
        // The value is the parameter's default.
        virtual void PutDefault() = 0;
    };

    class PushedParamConverter
    {
    public:
        // One value: the parameter, its 1-based application row (for diagnostics and the APD
        // position) and whether its bytes are thrown away instead of handed to the sink.
        struct Coordinate
        {
            SQLUSMALLINT m_parameter = 0;
            std::uint64_t m_applicationRow = 0;
            bool m_discard = false;
        };

        PushedParamConverter(Statement& in_statement, SQLUSMALLINT in_paramCount);
        ~PushedParamConverter();

        PushedParamConverter(const PushedParamConverter&) = delete;
        PushedParamConverter& operator=(const PushedParamConverter&) = delete;

        // Starts the next value; the previous one is finished first. 07006 when the C type
        // cannot be converted to the parameter's SQL type.
        void OnNewPushedParam(const Coordinate& in_coordinate, std::unique_ptr<PushedValueSink> in_sink);
        // One SQLPutData for the current value.
        void PutData(const void* in_data, SQLLEN in_length);
        // Flushes what the transcoder of the current value still holds; the converter is idle
        // afterwards. Nothing to do for the other kinds.
        void Finish();

        bool IsActive() const { return m_active; }
        // Whether the current value received any SQLPutData.
        bool HasReceivedData() const { return START != m_phase; }
        const Coordinate& GetCoordinate() const { return m_coordinate; }

    private:
        enum Kind
        {
            PASS_THROUGH,
            STREAMING,
            STREAMING_STRING,
            SINGLE_SHOT,
            SINGLE_SHOT_TO_CHAR_OR_BINARY
        };

        enum Phase
        {
            START,
            HAS_DATA,
            // NULL or default arrived (streaming kinds), or the value was sent (single shot).
            DONE
        };

        [[noreturn]] void Throw(ODBCMessage in_message) const;
        void ChooseKind();
        void PutChunk(const void* in_data, SQLLEN in_length);
        void PutSingleShot(const void* in_data, SQLLEN in_length);
        // Whole pairs of hexadecimal text through the parameter's converter, then to the sink.
        void ConvertHexPiece(const void* in_text, std::uint64_t in_length);
        // Hands a converted piece to the sink, counting it against the parameter's maximum.
        void Emit(const void* in_data, std::uint64_t in_length);
        // Drains the transcoder: in_isLast flushes characters it holds back.
        void Drain(bool in_isLast);
        Support::SqlCData& CDataFor(const void* in_data, std::uint64_t in_length);
        ExecuteParamSource& TargetFor(SQLUSMALLINT in_parameter);

        Statement& m_statement;
        AppDescriptor& m_apd;
        ImplParamDescriptor& m_ipd;
        ParamValueConverter m_converter;
        std::vector<Support::AutoPtr<Support::SqlCData>> m_cData;
        std::vector<std::unique_ptr<ExecuteParamSource>> m_targets;
        Support::AutoPtr<Support::IWideStreamConverter> m_transcoder;
        std::vector<unsigned char> m_buffer;

        bool m_active = false;
        Coordinate m_coordinate;
        std::unique_ptr<PushedValueSink> m_sink;
        Kind m_kind = SINGLE_SHOT;
        Phase m_phase = START;
        Support::EncodingType m_sourceEncoding = Support::ENC_UTF8;
        Support::EncodingType m_targetEncoding = Support::ENC_UTF8;
        // 0: no limit. In characters where m_countsCharacters, else in bytes.
        std::uint64_t m_maxBytes = 0;
        std::uint64_t m_totalBytes = 0;
        bool m_countsCharacters = false;
        std::uint64_t m_chunkSize = 0;
        // Hexadecimal text short of a whole pair at the end of the last chunk (streaming kind).
        std::array<unsigned char, 8> m_halfPair{};
        std::uint64_t m_halfPairLength = 0;
    };
}

#endif
