// Conversions by the type on the other side, declared per type, of which the ODBC numeric
// structure has none: a bit, a seconds interval or a single-field interval is never converted to
// or from an SQL_NUMERIC_STRUCT directly (the exact numeric value stands between them). No table
// makes these objects; a caller that asks one to convert gets InvalidOperationException
// (DV_ERR_INVALID_OPR naming "Convert", the unit and the line) instead of a made-up value.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQL_NUMERICSTRUCTCONVERSIONS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQL_NUMERICSTRUCTCONVERSIONS_H

#include <cstdint>

struct tagSQL_NUMERIC_STRUCT;

namespace Drovo::Support
{
    class SqlData;

    namespace Impl
    {
        [[noreturn]] void ThrowNoNumericStructConversion(const char* in_unit, std::int32_t in_line);
    }

    template <typename T>
    class BitCvt;

    template <>
    class BitCvt<tagSQL_NUMERIC_STRUCT>
    {
    public:
        [[noreturn]] void Convert(SqlData& in_source, SqlData& io_target);
    };

    template <typename T>
    class NumToSecondIntervalCvt;

    template <>
    class NumToSecondIntervalCvt<tagSQL_NUMERIC_STRUCT>
    {
    public:
        [[noreturn]] void Convert(SqlData& in_source, SqlData& io_target);
    };

    // By target interval type (INTERVAL_DAY, HOUR, MINUTE, MONTH or YEAR).
    template <std::int32_t IntervalType, typename T>
    class NumToSingleFieldIntervalCvt;

    template <std::int32_t IntervalType>
    class NumToSingleFieldIntervalCvt<IntervalType, tagSQL_NUMERIC_STRUCT>
    {
    public:
        [[noreturn]] void Convert(SqlData&, SqlData&)
        {
            Impl::ThrowNoNumericStructConversion("Support/TypedDataWrapper/Conversions/NumToSingleFieldIntervalCvt",
                                                 __LINE__);
        }
    };
}

#endif
