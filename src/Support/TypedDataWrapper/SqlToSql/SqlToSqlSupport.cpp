/*
 * Reads, checks and writes the values that pass between SQL types. A source is read into a neutral
 * form (sign and 64-bit magnitude for integers, single-byte characters for text, one slot per unit
 * for intervals), and the writers pick the storage from the target's type code. An empty result
 * means success; a warning or error comes back as a new object owned by the caller. The null flag
 * is not looked at here, so NULL sources must be handled before these helpers are called. Only the
 * text path asks the target for room; the integer and interval writers need a holder whose buffer
 * already fits its type.
 */
#include "Support/TypedDataWrapper/SqlToSql/SqlToSqlSupport.h"

#include "Support/Drovo.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/ZIVDayHourInterval.h"
#include "Support/TypedDataWrapper/ZIVDayMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVDaySecondInterval.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/TypedDataWrapper/ZIVHourMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVHourSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"
#include "Support/TypedDataWrapper/ZIVYearMonthInterval.h"

#include <cstddef>

#include <cstring>
#include <limits>

namespace Drovo::Support::SqlToSql
{
    namespace
    {
        // Every interval structure is its 32-bit fields in order, then the sign, padded to 4.
        static_assert(offsetof(ZIVSingleFieldInterval, IsNegative) == 4 && sizeof(ZIVSingleFieldInterval) == 8);
        static_assert(offsetof(ZIVSecondInterval, IsNegative) == 8 && sizeof(ZIVSecondInterval) == 12);
        static_assert(offsetof(ZIVDayHourInterval, IsNegative) == 8 && sizeof(ZIVDayHourInterval) == 12);
        static_assert(offsetof(ZIVDayMinuteInterval, IsNegative) == 12 && sizeof(ZIVDayMinuteInterval) == 16);
        static_assert(offsetof(ZIVDaySecondInterval, IsNegative) == 20 && sizeof(ZIVDaySecondInterval) == 24);
        static_assert(offsetof(ZIVHourMinuteInterval, IsNegative) == 8 && sizeof(ZIVHourMinuteInterval) == 12);
        static_assert(offsetof(ZIVHourSecondInterval, IsNegative) == 16 && sizeof(ZIVHourSecondInterval) == 20);
        static_assert(offsetof(ZIVMinuteSecondInterval, IsNegative) == 12 && sizeof(ZIVMinuteSecondInterval) == 16);
        static_assert(offsetof(ZIVYearMonthInterval, IsNegative) == 8 && sizeof(ZIVYearMonthInterval) == 12);

        // Counts the 32-bit fields of the structure, which also gives the sign's position at byte
        // 4 * count. DAY TO SECOND has units 2 to 5 and a fraction: 5 - 2 + 1 + 1 = 5, so its sign
        // is at byte 20, as asserted above.
        std::uint32_t FieldCount(const IntervalLayout& in_layout)
        {
            return static_cast<std::uint32_t>(in_layout.m_last - in_layout.m_leading + 1) +
                   (in_layout.m_hasFraction ? 1U : 0U);
        }

        // Copies the bytes instead of casting the pointer, so the buffer need not be aligned for
        // T. It must hold at least sizeof(T) bytes.
        template <typename T>
        T ReadAs(SqlData& in_source)
        {
            T value;
            std::memcpy(&value, in_source.GetBuffer(), sizeof(T));
            return value;
        }

        // Widening to 64 bits first lets one negation serve the four signed widths: an int8 of
        // -128 gives the magnitude 128, which int8 itself could not hold.
        template <typename T>
        IntegerValue FromSigned(T in_value)
        {
            const auto wide = static_cast<std::int64_t>(in_value);
            // Negating through unsigned arithmetic keeps the most negative value exact.
            return (wide < 0) ? IntegerValue{true, 0 - static_cast<std::uint64_t>(wide)}
                              : IntegerValue{false, static_cast<std::uint64_t>(wide)};
        }

        // Range-checks against T before touching the buffer, so a refused value leaves the old
        // bytes in place. The converted length is set first and therefore also stands after a
        // refusal.
        template <typename T>
        SqlToSqlResult Store(const IntegerValue& in_value, SqlData& io_target)
        {
            io_target.SetConvertedLength(sizeof(T));
            if (in_value.m_isNegative)
            {
                // The magnitude of T's lowest value: 128 for int8, and 0 for the unsigned types,
                // which therefore refuse every negative value except a zero marked negative.
                constexpr std::uint64_t LOWEST_MAGNITUDE =
                    0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(std::numeric_limits<T>::min()));
                if ((0 != in_value.m_magnitude) && (in_value.m_magnitude > LOWEST_MAGNITUDE))
                {
                    return OutOfRange(true);
                }
                // Unsigned wrap-around rebuilds the negative value: for magnitude 128 the
                // difference is 2^64 - 128, whose low byte read as int8 is -128. Negating after a
                // cast to T would overflow at that value.
                const T value = static_cast<T>(0 - in_value.m_magnitude);
                std::memcpy(io_target.GetBuffer(), &value, sizeof(T));
                return SqlToSqlResult();
            }
            if (in_value.m_magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            {
                return OutOfRange(false);
            }
            const T value = static_cast<T>(in_value.m_magnitude);
            std::memcpy(io_target.GetBuffer(), &value, sizeof(T));
            return SqlToSqlResult();
        }
    }

    std::int32_t TypeOf(const SqlData& in_data)
    {
        return in_data.GetMetadata()->GetZIVType();
    }

    SqlToSqlResult Make(const ConversionResult& in_result)
    {
        return SqlToSqlResult(new ConversionResult(in_result));
    }

    SqlToSqlResult OutOfRange(bool in_isNegative)
    {
        return ConversionResult::MAKE_NEW_NUMERIC_OUT_OF_RANGE(in_isNegative ? OVERFLOW_TOO_SMALL : OVERFLOW_TOO_LARGE);
    }

    // Cutting digits moves a value toward zero, so the direction depends on the sign: -1.5 becomes
    // -1 and was rounded up, 1.5 becomes 1 and was rounded down.
    SqlToSqlResult FractionLost(bool in_isNegative)
    {
        return ConversionResult::MAKE_NEW_FRACTIONAL_TRUNCATION(in_isNegative ? TRUNCATION_ROUNDED_UP
                                                                              : TRUNCATION_ROUNDED_DOWN);
    }

    SourceText::SourceText(SqlData& in_source)
    {
        Take(in_source.GetBuffer(), in_source.GetLength(), IsWideCharacterSqlType(TypeOf(in_source)),
             in_source.GetMetadata()->GetEncoding());
    }

    SourceText::SourceText(SqlCData& in_source)
    {
        Take(in_source.GetDataAtOffset(), in_source.GetBufferLength(),
             ZIV_C_WCHAR == in_source.GetMetadata()->GetZIVType(), in_source.GetMetadata()->GetEncoding());
    }

    // Narrow text is borrowed: m_text points into the holder's own buffer, so the holder must
    // outlive this object and keep its buffer unchanged. Wide text is converted into m_ascii and
    // m_text points there; a memberwise copy would still point into the first object, which is why
    // copying is deleted.
    void SourceText::Take(const void* in_buffer, std::uint64_t in_length, bool in_isWide, EncodingType in_encoding)
    {
        // Leaves the defaults, a valid empty text. Wide text must not get past this point with
        // length 0, because an empty conversion result is read as a failure below.
        if ((nullptr == in_buffer) || (0 == in_length))
        {
            return;
        }
        if (!in_isWide)
        {
            m_text = static_cast<const char*>(in_buffer);
            m_length = static_cast<std::size_t>(in_length);
            return;
        }
        // The conversion takes a 32-bit length. A longer text is marked invalid here, since the
        // cast below would silently shorten it.
        m_isValid = in_length <= std::numeric_limits<std::uint32_t>::max();
        if (m_isValid)
        {
            m_ascii = ToAsciiString(in_buffer, static_cast<std::uint32_t>(in_length), in_encoding);
            // The input is known to be non-empty, so an empty result can only mean that the
            // conversion failed.
            m_isValid = !m_ascii.IsEmpty();
        }
        if (m_isValid)
        {
            m_text = m_ascii.Get();
            m_length = m_ascii.GetLength();
        }
    }

    bool Reserve(SqlData& io_target, std::uint32_t in_length)
    {
        io_target.SetLength(in_length);
        // The length is read back because the holder may grant less than was asked. A request for
        // 0 bytes succeeds even without a buffer, so callers must not copy in that case.
        return (io_target.GetLength() >= in_length) && ((0 == in_length) || (nullptr != io_target.GetBuffer()));
    }

    SqlToSqlResult WriteWholeText(const char* in_text, std::uint32_t in_length, SqlData& io_target,
                                  const ConversionResult& in_tooLong)
    {
        if (IsWideCharacterSqlType(TypeOf(io_target)))
        {
            // A true return is taken as the text not having gone in, and is answered with the
            // caller's own choice of result.
            if (ToUnicodeString(in_text, in_length, io_target, false))
            {
                return Make(in_tooLong);
            }
            return SqlToSqlResult();
        }
        // Set before the room is checked, so that a caller whose holder is too small still learns
        // the bytes needed.
        io_target.SetConvertedLength(in_length);
        if (!Reserve(io_target, in_length))
        {
            return Make(in_tooLong);
        }
        if (0 != in_length)
        {
            drovo_memcpy(io_target.GetBuffer(), io_target.GetLength(), in_text, in_length);
        }
        return SqlToSqlResult();
    }

    // Belongs before ReadInteger, which takes a BIT's byte as it stands: a stored 7 would come
    // back as the magnitude 7. The type is tested first, so the buffer of another type is not
    // read.
    SqlToSqlResult RefuseBadBit(SqlData& in_source)
    {
        if ((ZIV_SQL_BIT == TypeOf(in_source)) && (1 < *static_cast<const std::uint8_t*>(in_source.GetBuffer())))
        {
            return OutOfRange(false);
        }
        return SqlToSqlResult();
    }

    IntegerValue ReadInteger(SqlData& in_source)
    {
        switch (TypeOf(in_source))
        {
            case ZIV_SQL_BIT:
            case ZIV_SQL_UTINYINT:
                return IntegerValue{false, ReadAs<std::uint8_t>(in_source)};
            case ZIV_SQL_STINYINT:
                return FromSigned(ReadAs<std::int8_t>(in_source));
            case ZIV_SQL_SSMALLINT:
                return FromSigned(ReadAs<std::int16_t>(in_source));
            case ZIV_SQL_USMALLINT:
                return IntegerValue{false, ReadAs<std::uint16_t>(in_source)};
            case ZIV_SQL_SINTEGER:
                return FromSigned(ReadAs<std::int32_t>(in_source));
            case ZIV_SQL_UINTEGER:
                return IntegerValue{false, ReadAs<std::uint32_t>(in_source)};
            case ZIV_SQL_SBIGINT:
                return FromSigned(ReadAs<std::int64_t>(in_source));
            case ZIV_SQL_UBIGINT:
                return IntegerValue{false, ReadAs<std::uint64_t>(in_source)};
            default:
                DROVO_ASSERT(false);
                return IntegerValue{};
        }
    }

    SqlToSqlResult WriteInteger(const IntegerValue& in_value, SqlData& io_target)
    {
        // The lambda's argument only carries the storage type; its value is not used.
        // WithIntegerStorage sends any code it does not list to the 64-bit unsigned branch, so the
        // caller must make sure that the target is an integer.
        return WithIntegerStorage(TypeOf(io_target),
                                  [&](auto in_storage) { return Store<decltype(in_storage)>(in_value, io_target); });
    }

    // Rescales io_value in place, then compares its digits with the target's precision. Out of
    // range takes the place of a held truncation warning, so at most one result is returned.
    SqlToSqlResult FitExact(ZIVExactNumericType& io_value, const SqlData& in_target, bool in_decimalTakesAnyPrecision)
    {
        const SqlTypeMetadata& metadata = *in_target.GetMetadata();
        // Taken before the value is rescaled, so that the result reports the original sign: -0.4
        // cut to scale 0 leaves only zero.
        const bool isNegative = !io_value.IsNonNegative();
        SqlToSqlResult held;
        if (metadata.GetScale() != io_value.GetScale())
        {
            try
            {
                if (io_value.SetScale(metadata.GetScale()))
                {
                    held = FractionLost(isNegative);
                }
            }
            catch (const ErrorException&)
            {
                // An exception from SetScale means that the value cannot take the target's scale;
                // it is turned into a result here and does not reach the caller.
                return OutOfRange(isNegative);
            }
        }
        if (in_decimalTakesAnyPrecision && (ZIV_SQL_DECIMAL == TypeOf(in_target)))
        {
            return held;
        }
        // Has to follow the rescaling, which changes the number of digits: 12.345 has 5, but cut
        // to scale 2 it has 4 and fits a precision of 4.
        if (io_value.GetPrecision() > metadata.GetPrecision())
        {
            return OutOfRange(isNegative);
        }
        return held;
    }

    // ReadInterval and WriteInterval walk from the leading to the last unit by number, so an entry
    // here must match the field order of its structure. The fraction flag belongs to the types
    // that end in seconds.
    IntervalLayout GetIntervalLayout(std::int32_t in_type)
    {
        switch (in_type)
        {
            case ZIV_SQL_INTERVAL_DAY:
                return IntervalLayout{UNIT_DAY, UNIT_DAY, false};
            case ZIV_SQL_INTERVAL_DAY_TO_HOUR:
                return IntervalLayout{UNIT_DAY, UNIT_HOUR, false};
            case ZIV_SQL_INTERVAL_DAY_TO_MINUTE:
                return IntervalLayout{UNIT_DAY, UNIT_MINUTE, false};
            case ZIV_SQL_INTERVAL_DAY_TO_SECOND:
                return IntervalLayout{UNIT_DAY, UNIT_SECOND, true};
            case ZIV_SQL_INTERVAL_HOUR:
                return IntervalLayout{UNIT_HOUR, UNIT_HOUR, false};
            case ZIV_SQL_INTERVAL_HOUR_TO_MINUTE:
                return IntervalLayout{UNIT_HOUR, UNIT_MINUTE, false};
            case ZIV_SQL_INTERVAL_HOUR_TO_SECOND:
                return IntervalLayout{UNIT_HOUR, UNIT_SECOND, true};
            case ZIV_SQL_INTERVAL_MINUTE:
                return IntervalLayout{UNIT_MINUTE, UNIT_MINUTE, false};
            case ZIV_SQL_INTERVAL_MINUTE_TO_SECOND:
                return IntervalLayout{UNIT_MINUTE, UNIT_SECOND, true};
            case ZIV_SQL_INTERVAL_MONTH:
                return IntervalLayout{UNIT_MONTH, UNIT_MONTH, false};
            case ZIV_SQL_INTERVAL_SECOND:
                return IntervalLayout{UNIT_SECOND, UNIT_SECOND, true};
            case ZIV_SQL_INTERVAL_YEAR:
                return IntervalLayout{UNIT_YEAR, UNIT_YEAR, false};
            case ZIV_SQL_INTERVAL_YEAR_TO_MONTH:
                return IntervalLayout{UNIT_YEAR, UNIT_MONTH, false};
            default:
                DROVO_ASSERT(false);
                return IntervalLayout{UNIT_DAY, UNIT_DAY, false};
        }
    }

    std::uint64_t GetUnitFactor(IntervalUnit in_unit)
    {
        // Indexed by IntervalUnit: year and month count in months, day to second in seconds. The
        // two families share no base, so sums must stay within one of them; 2 days and 1 hour are
        // 2 * 86400 + 3600 = 176400 seconds.
        constexpr std::uint64_t FACTORS[UNIT_COUNT] = {12, 1, 86400, 3600, 60, 1};
        return FACTORS[in_unit];
    }

    IntervalParts ReadInterval(SqlData& in_source)
    {
        const IntervalLayout layout = GetIntervalLayout(TypeOf(in_source));
        const std::uint32_t count = FieldCount(layout);
        // Five is the largest field count, reached by DAY TO SECOND with its fraction.
        std::uint32_t fields[5] = {};
        const auto* bytes = static_cast<const std::uint8_t*>(in_source.GetBuffer());
        std::memcpy(fields, bytes, 4 * count);
        IntervalParts parts;
        std::uint32_t next = 0;
        // Spreads the packed fields over the unit slots: for HOUR TO MINUTE, field 0 goes to slot
        // 3 and field 1 to slot 4, and the other slots stay 0.
        for (std::uint8_t unit = layout.m_leading; unit <= layout.m_last; ++unit)
        {
            parts.m_units[unit] = fields[next++];
        }
        if (layout.m_hasFraction)
        {
            parts.m_fraction = fields[next];
        }
        // The sign is tested as a byte, so any nonzero value counts as negative without being read
        // as a bool.
        parts.m_isNegative = 0 != bytes[4 * count];
        return parts;
    }

    // Units outside the target's layout are neither written nor checked, so the caller must first
    // fold them into units that the target has. Each field must already fit 32 bits, because the
    // cast keeps only the low half.
    void WriteInterval(const IntervalParts& in_value, SqlData& io_target)
    {
        const IntervalLayout layout = GetIntervalLayout(TypeOf(io_target));
        const std::uint32_t count = FieldCount(layout);
        std::uint32_t fields[5] = {};
        std::uint32_t next = 0;
        for (std::uint8_t unit = layout.m_leading; unit <= layout.m_last; ++unit)
        {
            DROVO_ASSERT(in_value.m_units[unit] <= std::numeric_limits<std::uint32_t>::max());
            fields[next++] = static_cast<std::uint32_t>(in_value.m_units[unit]);
        }
        if (layout.m_hasFraction)
        {
            DROVO_ASSERT(in_value.m_fraction <= std::numeric_limits<std::uint32_t>::max());
            fields[next] = static_cast<std::uint32_t>(in_value.m_fraction);
        }
        auto* bytes = static_cast<std::uint8_t*>(io_target.GetBuffer());
        std::memcpy(bytes, fields, 4 * count);
        const bool isNegative = in_value.m_isNegative;
        // Writes the sign alone; the padding after it keeps whatever the buffer held.
        std::memcpy(bytes + 4 * count, &isNegative, sizeof(isNegative));
        // The added 4 is the sign with its padding, which gives the asserted structure sizes: 8
        // for a single field, 24 for DAY TO SECOND.
        io_target.SetConvertedLength(4 * count + 4);
    }

}
