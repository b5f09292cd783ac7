// A parameter source as a data store sees it during execution, for tests of data stores: an input
// value (bytes or NULL) of one parameter, optionally pushed at execution time. Its description is
// fixed (VARCHAR of the value's length); changing it fails as it does on a real execution source.
#ifndef DROVO_TESTS_TESTSUPPORT_DATASTORE_BOUNDPARAMSOURCE_H
#define DROVO_TESTS_TESTSUPPORT_DATASTORE_BOUNDPARAMSOURCE_H

#include "DSI/Interfaces/IParamSource.h"
#include "Support/Exceptions/ErrorException.h"

#include <sql.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace Drovo::TestSupport
{
    // Answers each query from constants or from the three values given at construction, and sends
    // every setter, and the accessors an execution source does not offer, through Refuse. The
    // std::logic_error thrown there is no ErrorException, so a handler for driver errors does not
    // swallow it and the misuse shows in the test.
    class BoundParamSource : public DSI::IParamSource
    {
    public:
        // in_bytes empty: NULL.
        BoundParamSource(std::uint16_t in_number, std::optional<std::string> in_bytes, bool in_isPushed = false)
            : m_number(in_number), m_bytes(std::move(in_bytes)), m_isPushed(in_isPushed)
        {
        }

        std::int32_t GetIntervalPrecision() override { return 0; }
        // Counts bytes, not characters. NULL and the empty string both give 0, so only IsNull
        // tells them apart.
        std::uint32_t GetLength() override { return m_bytes ? static_cast<std::uint32_t>(m_bytes->size()) : 0; }
        const Support::drovo_wstring& GetName() override { return m_name; }
        std::int32_t GetNumPrecRadix() override { return 0; }
        DSI::ParameterType GetParameterType() override { return DSI::PARAMETER_TYPE_INPUT; }
        std::int16_t GetPrecision() override { return 0; }
        std::int16_t GetScale() override { return 0; }
        Support::EncodingType GetEncoding() override { return Support::ENC_UTF8; }
        std::int16_t GetSQLType() override { return SQL_VARCHAR; }
        DSI::Nullability IsNullable() override { return DSI::NULLABILITY_NULLABLE; }
        bool IsUnsigned() override { return false; }
        std::uint16_t GetParameterNumber() override { return m_number; }
        bool IsCaseSensitive() override { return false; }
        bool IsUnnamed() override { return true; }
        Support::SqlTypeMetadata* GetTypeMetadata() override { return nullptr; }
        void SetCaseSensitive(bool) override { Refuse(); }
        void SetIntervalPrecision(std::int32_t) override { Refuse(); }
        void SetLength(std::uint32_t) override { Refuse(); }
        void SetName(const Support::drovo_wstring&) override { Refuse(); }
        void SetParameterType(DSI::ParameterType) override { Refuse(); }
        void SetPrecision(std::int16_t) override { Refuse(); }
        void SetScale(std::int16_t) override { Refuse(); }
        void SetEncoding(Support::EncodingType) override { Refuse(); }
        void SetNullable(DSI::Nullability) override { Refuse(); }
        void SetSQLType(std::int16_t) override { Refuse(); }
        void SetUnnamed(bool) override { Refuse(); }
        // Equals GetLength because that is already a byte count: a value of "é" in UTF-8 gives 2
        // from both.
        std::uint32_t GetOctetLength() override { return GetLength(); }
        std::int16_t GetDataSourceType() override { return SQL_VARCHAR; }
        bool IsMetadataChanged() override { return false; }
        void SetUnsigned(bool) override { Refuse(); }
        // Compiles without a return value because Refuse is [[noreturn]].
        Support::SqlData* GetSqlDataForOutput() override { Refuse(); }
        // Has to be asked before GetInputData, which throws for a pushed value.
        bool IsPushedValue() override { return m_isPushed; }
        bool IsNull() override { return !m_bytes.has_value(); }
        bool IsInputDefaultValue() override { return false; }
        const void* GetInputData(std::uint32_t& io_length) override
        {
            // Tested before the NULL case, so a pushed NULL throws as well.
            if (m_isPushed)
            {
                throw std::logic_error("a pushed value is read through the push path");
            }
            if (!m_bytes)
            {
                // NULL leaves io_length untouched, so the caller must look at the pointer before
                // the length. An empty string instead gives a non-null pointer and length 0.
                return nullptr;
            }
            // The pointer returned next refers to m_bytes itself and holds only as long as this
            // source does.
            io_length = static_cast<std::uint32_t>(m_bytes->size());
            return m_bytes->data();
        }
        Support::SqlData* GetInputSqlData() override { Refuse(); }
        Support::AutoPtr<Support::AttributeData> GetCustomField(std::uint16_t) override { Refuse(); }
        void SetCustomField(std::uint16_t, Support::AutoPtr<Support::AttributeData>) override { Refuse(); }

    private:
        [[noreturn]] static void Refuse() { throw std::logic_error("not available on an execution source"); }

        std::uint16_t m_number;
        // No value means NULL; an empty string is a real value of length zero.
        std::optional<std::string> m_bytes;
        bool m_isPushed;
        // Stays as constructed, since SetName refuses. It is a member because GetName returns a
        // reference.
        Support::drovo_wstring m_name;
    };
}

#endif
