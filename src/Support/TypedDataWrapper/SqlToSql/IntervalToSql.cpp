// Interval sources: into text, into the integers and exact numerics, and into the intervals of
// their own family. Values are folded in 64 bits, so no field wraps on the way; seconds with a
// fraction reach an exact target through the exact type, whose scale may need more than 64 bits.
#include "Support/Drovo.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/DataTypeUtilities.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlToSql/SqlToSqlSupport.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"

#include <algorithm>

namespace Drovo::Support::SqlToSql
{
    namespace
    {
        constexpr std::uint64_t LEADING_FIELD_LIMIT = 999999999;

        std::int16_t ClampPrecision(std::int16_t in_precision)
        {
            return std::clamp<std::int16_t>(in_precision, 0, 9);
        }

        SqlToSqlResult LeadingOverflow(bool in_isNegative)
        {
            return ConversionResult::MAKE_NEW_INTERVAL_FIELD_OVERFLOW(in_isNegative ? OVERFLOW_TOO_SMALL
                                                                                    : OVERFLOW_TOO_LARGE);
        }

        char* WriteTwoDigits(char* out_text, std::uint64_t in_value)
        {
            out_text[0] = static_cast<char>('0' + in_value / 10);
            out_text[1] = static_cast<char>('0' + in_value % 10);
            return out_text + 2;
        }

        bool IsValidSource(const IntervalParts& in_value, const IntervalLayout& in_layout)
        {
            constexpr std::uint64_t LIMITS[UNIT_COUNT] = {0, 11, 0, 23, 59, 59};
            if (in_value.m_units[in_layout.m_leading] > LEADING_FIELD_LIMIT)
            {
                return false;
            }
            for (std::uint8_t unit = in_layout.m_leading + 1; unit <= in_layout.m_last; ++unit)
            {
                if (in_value.m_units[unit] > LIMITS[unit])
                {
                    return false;
                }
            }
            return true;
        }
    }

    SqlToSqlResult IntervalToText(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags)
    {
        const std::int32_t source = TypeOf(in_source);
        const SqlTypeMetadata& metadata = *in_source.GetMetadata();
        const IntervalLayout layout = GetIntervalLayout(source);
        const IntervalParts value = ReadInterval(in_source);
        const bool isMultiField = (layout.m_leading != layout.m_last) || layout.m_hasFraction;
        if (isMultiField && (ZIV_SQL_INTERVAL_SECOND != source) && !IsValidSource(value, layout))
        {
            return ConversionResult::MAKE_NEW_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNKNOWN);
        }
        const std::uint64_t leading = value.m_units[layout.m_leading];
        // A 32-bit field has at most 10 digits, which bounds the text below.
        const std::uint64_t leadingPrecision = std::min<std::uint64_t>(metadata.GetLengthOrIntervalPrecision(), 10);
        if (CountDecimalDigits(leading) > leadingPrecision)
        {
            return ConversionResult::MAKE_NEW_INVALID_LEADING_PRECISION();
        }
        const std::int16_t fractionDigits = layout.m_hasFraction ? ClampPrecision(metadata.GetPrecision()) : 0;
        if ((0 != fractionDigits) && (value.m_fraction >= drovo_pow10(std::int32_t{fractionDigits})))
        {
            // A fraction wider than its own type's precision is no value of that type.
            return ConversionResult::MAKE_NEW_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNKNOWN);
        }
        if ((0 == fractionDigits) && layout.m_hasFraction && (0 != value.m_fraction))
        {
            return ConversionResult::MAKE_NEW_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNKNOWN);
        }
        // Sign, 10 digits and its terminator, then at most " hh:mm:ss." and 9 fraction digits.
        char text[48];
        const auto region = static_cast<std::uint16_t>(leadingPrecision + 2);
        const char* start = GetLeadingIntervalField(static_cast<std::uint32_t>(leading), value.m_isNegative,
                                                    leadingPrecision, text, region, in_flags.m_padLeadingIntervalField);
        char* end = text + region - 1;
        for (std::uint8_t unit = layout.m_leading + 1; unit <= layout.m_last; ++unit)
        {
            if ((UNIT_HOUR == unit) && (UNIT_DAY == layout.m_leading))
            {
                *end++ = ' ';
            }
            else if (UNIT_MONTH == unit)
            {
                *end++ = '-';
            }
            else
            {
                *end++ = ':';
            }
            end = WriteTwoDigits(end, value.m_units[unit]);
        }
        if (0 != fractionDigits)
        {
            *end++ = '.';
            std::uint64_t fraction = value.m_fraction;
            for (std::int16_t i = fractionDigits; i > 0; --i)
            {
                end[i - 1] = static_cast<char>('0' + fraction % 10);
                fraction /= 10;
            }
            end += fractionDigits;
        }
        return WriteWholeText(start, static_cast<std::uint32_t>(end - start), io_target,
                              ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
    }

    SqlToSqlResult IntervalToNumber(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        const std::int32_t source = TypeOf(in_source);
        const std::int32_t target = TypeOf(io_target);
        const bool toExact = IsExactSqlType(target);
        io_target.SetConvertedLength(toExact ? sizeof(ZIVExactNumericType) : GetCToSqlFixedSize(target));
        if (!IsSingleFieldIntervalType(source))
        {
            // Several fields have no one number.
            return ConversionResult::MAKE_NEW_INVALID_MULTI_FIELD_INTERVAL_CONVERSION();
        }
        const IntervalLayout layout = GetIntervalLayout(source);
        const IntervalParts value = ReadInterval(in_source);
        const std::uint64_t whole = value.m_units[layout.m_leading];
        const bool isNegative = value.m_isNegative;
        if (!toExact)
        {
            // An unsigned target takes no negative interval, not even a negative zero.
            const bool isUnsigned = (ZIV_SQL_UTINYINT == target) || (ZIV_SQL_USMALLINT == target) ||
                                    (ZIV_SQL_UINTEGER == target) || (ZIV_SQL_UBIGINT == target);
            if (isNegative && isUnsigned)
            {
                return OutOfRange(true);
            }
            if (SqlToSqlResult result = WriteInteger(IntegerValue{isNegative, whole}, io_target); !result.IsNull())
            {
                return result;
            }
            return (0 != value.m_fraction) ? FractionLost(isNegative) : SqlToSqlResult();
        }
        const SqlTypeMetadata& metadata = *io_target.GetMetadata();
        ZIVExactNumericType& exact = *static_cast<ZIVExactNumericType*>(io_target.GetBuffer());
        if (!layout.m_hasFraction)
        {
            if (static_cast<std::int32_t>(CountDecimalDigits(whole)) > metadata.GetPrecision() - metadata.GetScale())
            {
                return OutOfRange(isNegative);
            }
            exact = ZIVExactNumericType(whole, 0, isNegative ? -1 : 1);
            return SqlToSqlResult();
        }
        if (whole > LEADING_FIELD_LIMIT)
        {
            return ConversionResult::MAKE_NEW_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNKNOWN);
        }
        // Seconds and a fraction of p digits. The value is built at the source's scale p (at most
        // 18 digits, so 64 bits hold it) and moved to the target's scale in the exact type: a scale
        // of up to 38 needs more than 64 bits and more than the powers of ten that 64 bits hold.
        const std::int32_t precision = ClampPrecision(in_source.GetMetadata()->GetPrecision());
        if (value.m_fraction >= drovo_pow10(precision))
        {
            // A fraction wider than its own type's precision is no value of that type.
            return ConversionResult::MAKE_NEW_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNKNOWN);
        }
        ZIVExactNumericType seconds(whole * drovo_pow10(precision) + value.m_fraction,
                                    static_cast<std::int16_t>(precision), isNegative ? -1 : 1);
        bool isCut = false;
        try
        {
            isCut = seconds.SetScale(static_cast<std::int16_t>(metadata.GetScale()));
        }
        catch (const ErrorException&)
        {
            return OutOfRange(isNegative);
        }
        // Whole digits beyond what the precision leaves: nothing is written.
        if (seconds.GetPrecision() > metadata.GetPrecision())
        {
            return OutOfRange(isNegative);
        }
        exact = seconds;
        return isCut ? FractionLost(isNegative) : SqlToSqlResult();
    }

    SqlToSqlResult IntervalToInterval(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        const IntervalLayout from = GetIntervalLayout(TypeOf(in_source));
        const IntervalLayout to = GetIntervalLayout(TypeOf(io_target));
        const IntervalParts source = ReadInterval(in_source);
        // The whole value in the family's smallest whole unit (seconds or months), then spread
        // over the target's fields from its leading one; what lies below the target's last field
        // is a trailing part that the target cannot hold.
        std::uint64_t total = 0;
        for (std::uint8_t unit = from.m_leading; unit <= from.m_last; ++unit)
        {
            total += source.m_units[unit] * GetUnitFactor(static_cast<IntervalUnit>(unit));
        }
        IntervalParts value;
        value.m_isNegative = source.m_isNegative;
        std::uint64_t rest = total;
        for (std::uint8_t unit = to.m_leading; unit <= to.m_last; ++unit)
        {
            const std::uint64_t factor = GetUnitFactor(static_cast<IntervalUnit>(unit));
            value.m_units[unit] = rest / factor;
            rest %= factor;
        }
        SqlToSqlResult pending;
        if ((0 != rest) || ((0 != source.m_fraction) && !to.m_hasFraction))
        {
            pending = ConversionResult::MAKE_NEW_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNKNOWN);
        }
        const SqlTypeMetadata& target = *io_target.GetMetadata();
        if (from.m_hasFraction && to.m_hasFraction)
        {
            const std::int32_t sourcePrecision = ClampPrecision(in_source.GetMetadata()->GetPrecision());
            const std::int32_t targetPrecision = ClampPrecision(target.GetPrecision());
            std::uint64_t fraction = source.m_fraction;
            if (sourcePrecision > targetPrecision)
            {
                const std::uint64_t divisor = drovo_pow10(sourcePrecision - targetPrecision);
                if (0 != fraction % divisor)
                {
                    pending = FractionLost(source.m_isNegative);
                }
                fraction /= divisor;
            }
            else
            {
                fraction *= drovo_pow10(targetPrecision - sourcePrecision);
            }
            if (pending.IsNull() && (fraction >= drovo_pow10(targetPrecision)))
            {
                // More digits than the target keeps: the value stands as it is, with the warning.
                pending = FractionLost(source.m_isNegative);
            }
            value.m_fraction = std::min<std::uint64_t>(fraction, 0xFFFFFFFF);
        }
        const std::uint64_t leading = value.m_units[to.m_leading];
        io_target.SetConvertedLength(GetCToSqlFixedSize(TypeOf(io_target)));
        if ((CountDecimalDigits(leading) > target.GetLengthOrIntervalPrecision()) || (leading > 0xFFFFFFFF))
        {
            return LeadingOverflow(source.m_isNegative);
        }
        WriteInterval(value, io_target);
        return pending;
    }
}
