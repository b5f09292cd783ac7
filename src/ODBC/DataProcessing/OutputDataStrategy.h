// OutputDataStrategy: writes one character or binary value from a DataAdaptor into the target
// SqlCData piece by piece, keeping its place between calls so that SQLGetData can return a long
// value in parts. The three kinds: OutputDataCopyStrategy (same encoding, copied by code unit),
// OutputDataWStreamStrategy (transcoded through a stream converter) and
// OutputDataAnsiBinaryStrategy (binary sources, and character data into SQL_C_BINARY, through a
// chunk converter).
#ifndef DROVO_ODBC_DATAPROCESSING_OUTPUTDATASTRATEGY_H
#define DROVO_ODBC_DATAPROCESSING_OUTPUTDATASTRATEGY_H

#include <sqlext.h>

#include <cstdint>

namespace Drovo::Support
{
    class SqlCData;
}

namespace Drovo::ODBC
{
    class DataAdaptor;
    class VariableWidthCellConverter;

    // What one Convert delivered.
    enum ConvertResult : std::int32_t
    {
        // The value (or its last part) was written, or NULL was written to the indicator.
        CONVERT_DONE = 0,
        // The value is NULL and no indicator pointer was given: 22002 for the caller to post.
        CONVERT_NULL_WITHOUT_INDICATOR = 1,
        // The buffer was filled and more of the value remains: 01004 for the caller to post.
        CONVERT_TRUNCATED = 2
    };

    // Without an indicator pointer: CONVERT_NULL_WITHOUT_INDICATOR; otherwise SQL_NULL_DATA is
    // written and the result is CONVERT_DONE.
    ConvertResult SetNullIndicator(SQLLEN* out_indicator);

    // The room the application gave for one value: the target metadata's octet length (never
    // negative).
    std::uint64_t TargetOctetLength(const Support::SqlCData& in_target);

    class OutputDataStrategy
    {
    public:
        OutputDataStrategy(VariableWidthCellConverter& in_converter, std::int16_t in_cType, bool in_computeTotalLength);
        virtual ~OutputDataStrategy() = default;

        OutputDataStrategy(const OutputDataStrategy&) = delete;
        OutputDataStrategy& operator=(const OutputDataStrategy&) = delete;

        virtual ConvertResult Convert(SQLLEN* out_length, SQLLEN* out_indicator) = 0;

        // Before a new value: nothing consumed, everything still to deliver.
        void Reset()
        {
            m_sourceOffset = 0;
            m_moreData = true;
            OnReset();
        }

        void SetTarget(Support::SqlCData* in_target) { m_target = in_target; }
        std::int16_t GetCType() const { return m_cType; }
        bool HasMoreData() const { return m_moreData; }
        bool GetComputeTotalLength() const { return m_computeTotalLength; }
        void SetComputeTotalLength(bool in_compute) { m_computeTotalLength = in_compute; }

    protected:
        virtual void OnReset() {}
        // A NULL chunk: after part of the value was read it is "InvalidSrcData"; otherwise the
        // target is marked NULL and the null indicator rule answers (nothing more to deliver
        // unless no indicator could take it).
        ConvertResult OnNullValue(SQLLEN* out_indicator);

        VariableWidthCellConverter& m_converter;
        DataAdaptor& m_adaptor;
        Support::SqlCData* m_target = nullptr;
        std::int16_t m_cType;
        std::uint64_t m_sourceOffset = 0;
        bool m_moreData = true;
        bool m_computeTotalLength;
    };
}

#endif
