/*
 * Describes each C interval type by one constant table row and uses that row to break a count into
 * fields and to fill the ODBC interval structure. The row returned by GetCIntervalLayout drives
 * both SplitIntoFields and WriteCInterval, which share the same field indexes. The split yields
 * 64-bit fields while the writer takes 32-bit ones, so a caller that joins the two must check the
 * range and narrow in between. Nothing here keeps state between calls.
 */
#include "Support/TypedDataWrapper/Conversions/IntervalToCTypes.h"

#include "Support/DrovoAbort.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorCStructs.h"

#include <array>
#include <cstring>

namespace Drovo::Support
{
    namespace
    {
        // Both end codes are included, hence the + 1.
        constexpr std::size_t C_INTERVAL_COUNT = ZIV_C_INTERVAL_YEAR_TO_MONTH - ZIV_C_INTERVAL_DAY + 1;

        // Indexed by C type - ZIV_C_INTERVAL_DAY (the C codes run alphabetically).
        constexpr std::array<CIntervalLayout, C_INTERVAL_COUNT> C_INTERVAL_LAYOUTS = {{
            {SQL_IS_DAY, false, 0, 0},              // DAY
            {SQL_IS_DAY_TO_HOUR, false, 0, 1},      // DAY TO HOUR
            {SQL_IS_DAY_TO_MINUTE, false, 0, 2},    // DAY TO MINUTE
            {SQL_IS_DAY_TO_SECOND, false, 0, 3},    // DAY TO SECOND
            {SQL_IS_HOUR, false, 1, 1},             // HOUR
            {SQL_IS_HOUR_TO_MINUTE, false, 1, 2},   // HOUR TO MINUTE
            {SQL_IS_HOUR_TO_SECOND, false, 1, 3},   // HOUR TO SECOND
            {SQL_IS_MINUTE, false, 2, 2},           // MINUTE
            {SQL_IS_MINUTE_TO_SECOND, false, 2, 3}, // MINUTE TO SECOND
            {SQL_IS_MONTH, true, 1, 1},             // MONTH
            {SQL_IS_SECOND, false, 3, 3},           // SECOND
            {SQL_IS_YEAR, true, 0, 0},              // YEAR
            {SQL_IS_YEAR_TO_MONTH, true, 0, 1},     // YEAR TO MONTH
        }};
        // The size comes from the range of type codes, not from the rows written above, and
        // missing rows would be zero-filled silently. A change in the range must therefore stop
        // the build until the table is adapted.
        static_assert(C_INTERVAL_LAYOUTS.size() == 13);
        static_assert(SQL_IS_YEAR == 1 && SQL_IS_MINUTE_TO_SECOND == 13);

        // Indexed by field number; each entry is the size of that field in the group's smallest
        // unit, so the last entry is 1.
        constexpr std::uint64_t DAY_TIME_UNITS[4] = {86400, 3600, 60, 1};
        constexpr std::uint64_t YEAR_MONTH_UNITS[2] = {12, 1};
    }

    std::int32_t GetOdbcIntervalCode(std::int32_t in_cType)
    {
        // The range test comes first because the code is used as an array index after the
        // subtraction.
        return IsCInterval(in_cType) ? C_INTERVAL_LAYOUTS[in_cType - ZIV_C_INTERVAL_DAY].OdbcCode : 0;
    }

    std::int32_t GetSingleFieldOdbcIntervalCode(std::int32_t in_cType)
    {
        // Not read from the table, since a lookup there would also accept the multi-field types
        // that this function must refuse.
        switch (in_cType)
        {
            case ZIV_C_INTERVAL_YEAR:
                return SQL_IS_YEAR;
            case ZIV_C_INTERVAL_MONTH:
                return SQL_IS_MONTH;
            case ZIV_C_INTERVAL_DAY:
                return SQL_IS_DAY;
            case ZIV_C_INTERVAL_HOUR:
                return SQL_IS_HOUR;
            case ZIV_C_INTERVAL_MINUTE:
                return SQL_IS_MINUTE;
            case ZIV_C_INTERVAL_SECOND:
                return SQL_IS_SECOND;
            default:
                DROVO_ABORT("Not a single-field interval type: %d", static_cast<int>(in_cType));
        }
    }

    const CIntervalLayout& GetCIntervalLayout(std::int32_t in_cType)
    {
        DROVO_ASSERT(IsCInterval(in_cType));
        return C_INTERVAL_LAYOUTS[in_cType - ZIV_C_INTERVAL_DAY];
    }

    SplitInterval SplitIntoFields(const CIntervalLayout& in_layout, std::uint64_t in_units)
    {
        const std::uint64_t* units = in_layout.IsYearMonth ? YEAR_MONTH_UNITS : DAY_TIME_UNITS;
        SplitInterval split;
        std::uint64_t rest = in_units;
        // Starts at the layout's first field, so larger units stay in that field. Example: 93784
        // seconds as HOUR TO MINUTE give 26 hours, rest 184, then 3 minutes, rest 4; the day field
        // stays 0 and Remainder becomes 4.
        for (std::uint8_t field = in_layout.FirstField; field <= in_layout.LastField; ++field)
        {
            split.Fields[field] = rest / units[field];
            rest %= units[field];
        }
        split.Remainder = rest;
        return split;
    }

    void WriteCInterval(tagSQL_INTERVAL_STRUCT& out_target, const CIntervalLayout& in_layout,
                        const std::uint32_t (&in_fields)[4], std::uint32_t in_fraction, bool in_isNegative)
    {
        // Must come before the writes: a year-month value fills only part of the union, and the
        // fraction is not always written, so old bytes would otherwise remain.
        std::memset(&out_target, 0, sizeof(out_target));
        out_target.interval_type = static_cast<SQLINTERVAL>(in_layout.OdbcCode);
        out_target.interval_sign = in_isNegative ? 1 : 0;
        if (in_layout.IsYearMonth)
        {
            SQL_YEAR_MONTH_STRUCT& fields = out_target.intval.year_month;
            fields.year = in_fields[0];
            fields.month = in_fields[1];
            // year_month and day_second share the storage of one union, so going on to the writes
            // below would overwrite the year and month.
            return;
        }
        SQL_DAY_SECOND_STRUCT& fields = out_target.intval.day_second;
        // All four fields are written whatever the layout, so the caller must pass 0 for those
        // outside it, as SplitIntoFields leaves them.
        fields.day = in_fields[0];
        fields.hour = in_fields[1];
        fields.minute = in_fields[2];
        fields.second = in_fields[3];
        if (3 == in_layout.LastField)
        {
            fields.fraction = in_fraction;
        }
    }
}
