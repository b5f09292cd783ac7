// Number sources: BIT, NUMERIC, DECIMAL, the eight integers, REAL, FLOAT and DOUBLE. The range,
// bit and truncation rules are those of the SQL-to-C and C-to-SQL conversions of the same values:
// the bodies call the same routines (ApproxToC, CharToNumeric, NumericTypesConversion).
// Numbers are never wrapped or clamped: a value outside the target's range is
// "NumericValOutOfRange" (0 above, 1 below) with nothing written, a NaN is out of range without
// direction, and only fraction digits are dropped, with "FractionalTrunc".
#include "Support/Drovo.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/ConversionFunctors/ApproximateText.h"
#include "Support/TypedDataWrapper/Conversions/ApproxToC.h"
#include "Support/TypedDataWrapper/Conversions/CharToNumeric.h"
#include "Support/TypedDataWrapper/Conversions/NumericTypesConversion.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorCStructs.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlToSql/SqlToSqlSupport.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Drovo::Support::SqlToSql
{
    namespace
    {
        // Significant digits of the approximate texts: 7 for REAL, 15 for FLOAT and DOUBLE.
        constexpr std::uint16_t REAL_DIGITS = 7;
        // FLOAT shares this with DOUBLE because ReadApprox reads both as a double; 15 decimal
        // digits are what a double is sure to carry.
        constexpr std::uint16_t DOUBLE_DIGITS = 15;
        // The largest leading interval field.
        constexpr std::uint64_t INTERVAL_FIELD_LIMIT = 999999999;

        // Returns the number object inside the buffer itself, so assigning to the reference
        // changes the data. The caller must know that the type is NUMERIC or DECIMAL.
        ZIVExactNumericType& ExactIn(SqlData& in_data)
        {
            return *static_cast<ZIVExactNumericType*>(in_data.GetBuffer());
        }

        // Widens a REAL to double, which loses nothing. Callers that need the single-precision
        // routines cast the result back to float and get the original value, so they pass along
        // whether the source was a REAL.
        double ReadApprox(SqlData& in_source)
        {
            if (ZIV_SQL_REAL == TypeOf(in_source))
            {
                float value;
                // Copied as bytes, which makes no demand on the buffer's alignment.
                std::memcpy(&value, in_source.GetBuffer(), sizeof(value));
                return value;
            }
            double value;
            std::memcpy(&value, in_source.GetBuffer(), sizeof(value));
            return value;
        }

        // Writes the value and its length for the fixed-size targets. T decides how many bytes are
        // written, so it must be the storage type of the target's SQL type.
        template <typename T>
        void Store(SqlData& io_target, T in_value)
        {
            io_target.SetConvertedLength(sizeof(T));
            std::memcpy(io_target.GetBuffer(), &in_value, sizeof(T));
        }

        // Assigns the object rather than copying bytes, so the buffer must already be usable as a
        // ZIVExactNumericType.
        void StoreExact(SqlData& io_target, const ZIVExactNumericType& in_value)
        {
            io_target.SetConvertedLength(sizeof(ZIVExactNumericType));
            ExactIn(io_target) = in_value;
        }

        // Reserves an upper bound for the text, lets the conversion write into the target
        // directly, then shrinks the length to what the conversion reported. Its result is held by
        // the listener and returned last.
        SqlToSqlResult ExactToText(const ZIVExactNumericType& in_value, SqlData& io_target,
                                   const SqlToSqlFlags& in_flags)
        {
            // Room for every digit the text can have (the value never prints an exponent), a
            // sign, a point and a leading zero.
            const std::int32_t digits =
                std::max(in_value.GetPrecision() + std::max(in_value.GetExponent(), 0), in_value.GetScale());
            // Lengths are in bytes, so a wide target needs the digit count multiplied by the size
            // of one code unit. For example, 5 digits need room for 8 characters, which is 16
            // bytes in a two-byte encoding.
            const bool isWide = IsWideCharacterSqlType(TypeOf(io_target));
            const EncodingType encoding = io_target.GetMetadata()->GetEncoding();
            const std::uint32_t unit = isWide ? EncodingInfo::GetNumBytesInCodeUnit(encoding) : 1;
            io_target.SetLength(unit * static_cast<std::uint32_t>(digits + 3));
            // The length passed in is the room that the target really has after the request, and
            // it is 0 without a buffer. The conversion replaces it with the length of the text.
            std::int64_t length = (nullptr == io_target.GetBuffer()) ? 0 : io_target.GetLength();
            RetainingConversionListener listener;
            if (isWide)
            {
                NumericTypesConversion::ConvertExactNumericToWChar(in_value, io_target.GetBuffer(), &length, encoding,
                                                                   &listener, in_flags.m_keepNumStringLeadingZero,
                                                                   in_flags.m_truncateNumStringZero, false);
            }
            else
            {
                NumericTypesConversion::ConvertExactNumericToChar(
                    in_value, static_cast<char*>(io_target.GetBuffer()), &length, &listener,
                    in_flags.m_keepNumStringLeadingZero, in_flags.m_truncateNumStringZero, false);
            }
            io_target.SetLength(static_cast<std::uint32_t>(length));
            io_target.SetConvertedLength(length);
            return listener.TakeResult();
        }

        // Takes sign and magnitude separately, which lets one routine cover both the lowest signed
        // and the highest unsigned 64-bit value, a range that no single 64-bit type holds.
        SqlToSqlResult IntegerToText(const IntegerValue& in_value, SqlData& io_target)
        {
            // The longest texts: -9223372036854775808 and 18446744073709551615.
            char text[24];
            if (in_value.m_isNegative)
            {
                text[0] = '-';
                // The digits start one place later to leave the sign in front. The length is found
                // with strlen afterwards, so it counts the sign as well.
                FormatUInt64(in_value.m_magnitude, text + 1);
            }
            else
            {
                FormatUInt64(in_value.m_magnitude, text);
            }
            return WriteWholeText(text, static_cast<std::uint32_t>(std::strlen(text)), io_target,
                                  ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
        }

        // Runs the conversion in the source's own width and stores its outcome only if the
        // listener holds no result or a fractional truncation. T is the target's storage type,
        // chosen by WithIntegerStorage.
        template <typename T>
        SqlToSqlResult ApproxToInteger(double in_value, bool in_isReal, SqlData& io_target)
        {
            RetainingConversionListener listener;
            T value = 0;
            if (in_isReal)
            {
                // The cast undoes the widening of ReadApprox exactly, so the range checks work on
                // the original REAL.
                ConvertApproxToInteger<T, float>(static_cast<float>(in_value), &value, &listener);
            }
            else
            {
                ConvertApproxToInteger<T, double>(in_value, &value, &listener);
            }
            // The result is inspected while the listener still holds it; TakeResult at the end
            // hands it over to the caller.
            const ConversionResult* result = listener.GetResult();
            if ((nullptr == result) || (CONV_FRACTIONAL_TRUNCATION == result->GetConversionState()))
            {
                Store(io_target, value);
            }
            else
            {
                // Nothing is stored for an error, yet the length is set, as it would be on
                // success.
                io_target.SetConvertedLength(sizeof(T));
            }
            return listener.TakeResult();
        }

        // The range flag is tested before the store, so an out-of-range number leaves the buffer
        // alone. A number with a fraction is stored as its integer and reported: 12.75 gives 12
        // with the warning.
        template <typename T>
        SqlToSqlResult ExactToInteger(const ZIVExactNumericType& in_value, SqlData& io_target)
        {
            bool outOfRange = false;
            const T value = GetExactNumericAs<T>(in_value, outOfRange);
            io_target.SetConvertedLength(sizeof(T));
            if (outOfRange)
            {
                // The direction follows the sign of the source: a negative number can only have
                // fallen below the range.
                return OutOfRange(!in_value.IsNonNegative());
            }
            Store(io_target, value);
            if (in_value.HasFractionalPart())
            {
                return FractionLost(!in_value.IsNonNegative());
            }
            return SqlToSqlResult();
        }

        // The C interval structure the SQL-to-C approximate bodies fill, for an SQL interval type.
        std::int32_t CIntervalTypeOf(std::int32_t in_sqlType)
        {
            // Shifts by the distance between the two DAY codes. This works only while the SQL and
            // C interval codes stand in the same order with the same gaps, so a change to either
            // list must keep them in step.
            return in_sqlType - ZIV_SQL_INTERVAL_DAY + ZIV_C_INTERVAL_DAY;
        }

        // Converts into a C interval structure first and copies the one field that the target has.
        // The intermediate structure means that the target's buffer stays untouched when the
        // conversion ends in an error.
        SqlToSqlResult ApproxToInterval(double in_value, bool in_isReal, SqlData& io_target)
        {
            const std::int32_t target = TypeOf(io_target);
            const SqlTypeMetadata& metadata = *io_target.GetMetadata();
            // Zeroed because the sign is read below even when the conversion ended with an error.
            SQL_INTERVAL_STRUCT value{};
            RetainingConversionListener listener;
            if (in_isReal)
            {
                ConvertApproxToInterval<float>(static_cast<float>(in_value), CIntervalTypeOf(target),
                                               metadata.GetLengthOrIntervalPrecision(), metadata.GetPrecision(), &value,
                                               &listener);
            }
            else
            {
                ConvertApproxToInterval<double>(in_value, CIntervalTypeOf(target),
                                                metadata.GetLengthOrIntervalPrecision(), metadata.GetPrecision(),
                                                &value, &listener);
            }
            const ConversionResult* result = listener.GetResult();
            const bool isNegative = 0 != value.interval_sign;
            // Seconds have a structure of their own with a fraction; the other single-field
            // intervals share one with a plain value.
            if (ZIV_SQL_INTERVAL_SECOND == target)
            {
                io_target.SetConvertedLength(sizeof(ZIVSecondInterval));
            }
            else
            {
                io_target.SetConvertedLength(sizeof(ZIVSingleFieldInterval));
            }
            // A fractional truncation is only a warning, so the value is still copied below and
            // the warning returned with it.
            if ((nullptr != result) && (CONV_FRACTIONAL_TRUNCATION != result->GetConversionState()))
            {
                return listener.TakeResult();
            }
            if (ZIV_SQL_INTERVAL_SECOND == target)
            {
                ZIVSecondInterval& interval = *static_cast<ZIVSecondInterval*>(io_target.GetBuffer());
                interval.Second = value.intval.day_second.second;
                interval.Fraction = value.intval.day_second.fraction;
                interval.IsNegative = isNegative;
                return listener.TakeResult();
            }
            // The structure keeps its fields in a union with a day-time and a year-month half, so
            // the field must be read from the half that belongs to the target type.
            std::uint32_t field = 0;
            switch (target)
            {
                case ZIV_SQL_INTERVAL_DAY:
                    field = value.intval.day_second.day;
                    break;
                case ZIV_SQL_INTERVAL_HOUR:
                    field = value.intval.day_second.hour;
                    break;
                case ZIV_SQL_INTERVAL_MINUTE:
                    field = value.intval.day_second.minute;
                    break;
                case ZIV_SQL_INTERVAL_MONTH:
                    field = value.intval.year_month.month;
                    break;
                // The remaining single-field type is YEAR, so callers must not pass a multi-field
                // interval here.
                default:
                    field = value.intval.year_month.year;
                    break;
            }
            ZIVSingleFieldInterval& interval = *static_cast<ZIVSingleFieldInterval*>(io_target.GetBuffer());
            interval.Value = field;
            interval.IsNegative = isNegative;
            return listener.TakeResult();
        }

        // Works on the magnitude, since the interval keeps its sign in a separate flag. The whole
        // part is range-checked before anything is written; for seconds the fraction is then
        // worked out from a scaled copy of the number.
        SqlToSqlResult ExactToInterval(const ZIVExactNumericType& in_value, SqlData& io_target)
        {
            const std::int32_t target = TypeOf(io_target);
            const SqlTypeMetadata& metadata = *io_target.GetMetadata();
            const bool isNegative = !in_value.IsNonNegative();
            io_target.SetConvertedLength((ZIV_SQL_INTERVAL_SECOND == target) ? sizeof(ZIVSecondInterval)
                                                                             : sizeof(ZIVSingleFieldInterval));
            // A copy, because the source must not change while the sign is removed and the scale
            // is moved.
            ZIVExactNumericType magnitude(in_value);
            if (isNegative)
            {
                -magnitude;
            }
            bool outOfRange = false;
            const std::uint64_t whole = GetExactNumericAs<std::uint64_t>(magnitude, outOfRange);
            // Two limits apply: the fixed largest field and the target's leading precision. With a
            // leading precision of 2, 99 fits and 100 is refused, although it is far below the
            // fixed limit.
            if (outOfRange || (whole > INTERVAL_FIELD_LIMIT) ||
                (CountDecimalDigits(whole) > metadata.GetLengthOrIntervalPrecision()))
            {
                return ConversionResult::MAKE_NEW_INTERVAL_FIELD_OVERFLOW(isNegative ? OVERFLOW_TOO_SMALL
                                                                                     : OVERFLOW_TOO_LARGE);
            }
            if (ZIV_SQL_INTERVAL_SECOND != target)
            {
                ZIVSingleFieldInterval& interval = *static_cast<ZIVSingleFieldInterval*>(io_target.GetBuffer());
                interval.Value = static_cast<std::uint32_t>(whole);
                interval.IsNegative = isNegative;
                // Without a fraction field, 7.5 becomes 7 and the rest is reported as lost.
                return magnitude.HasFractionalPart() ? FractionLost(isNegative) : SqlToSqlResult();
            }
            // The fraction digits the target keeps: the magnitude cut to p fraction digits, read
            // as an integer, minus its whole seconds.
            const std::int16_t precision = std::clamp<std::int16_t>(metadata.GetPrecision(), 0, 9);
            // The whole part had to be read before this step, because the magnitude is scaled up
            // from here on. For 12.345 and p = 2 the cut leaves 12.34, the multiplication makes
            // 1234, and 1234 - 12 * 100 gives the fraction 34.
            const bool isCut = magnitude.SetScale(precision);
            magnitude.MultiplyByTenToThePowerOf(precision);
            bool scaledOutOfRange = false;
            const std::uint64_t scaled = GetExactNumericAs<std::uint64_t>(magnitude, scaledOutOfRange);
            // Cannot trip on size: the whole part has at most 9 digits and the fraction at most 9,
            // so the scaled number stays below 10^18 and fits in 64 bits.
            DROVO_ASSERT(!scaledOutOfRange);
            ZIVSecondInterval& interval = *static_cast<ZIVSecondInterval*>(io_target.GetBuffer());
            interval.Second = static_cast<std::uint32_t>(whole);
            // The fraction counts units of the last kept digit, not nanoseconds: 34 at precision 2
            // means 0.34 seconds.
            interval.Fraction = static_cast<std::uint32_t>(scaled - whole * drovo_pow10(std::int32_t{precision}));
            interval.IsNegative = isNegative;
            return isCut ? FractionLost(isNegative) : SqlToSqlResult();
        }

        // The counterpart of ExactToInterval for whole numbers. No digits can be lost, so the
        // outcome is either the full value or a field overflow with nothing written.
        SqlToSqlResult IntegerToInterval(const IntegerValue& in_value, SqlData& io_target)
        {
            const std::int32_t target = TypeOf(io_target);
            const std::uint64_t leadingPrecision = io_target.GetMetadata()->GetLengthOrIntervalPrecision();
            io_target.SetConvertedLength((ZIV_SQL_INTERVAL_SECOND == target) ? sizeof(ZIVSecondInterval)
                                                                             : sizeof(ZIVSingleFieldInterval));
            // Checked on the full 64-bit magnitude before the cast to 32 bits below, which would
            // otherwise wrap a large number into a plausible field.
            if ((CountDecimalDigits(in_value.m_magnitude) > leadingPrecision) ||
                (in_value.m_magnitude > INTERVAL_FIELD_LIMIT))
            {
                return ConversionResult::MAKE_NEW_INTERVAL_FIELD_OVERFLOW(in_value.m_isNegative ? OVERFLOW_TOO_SMALL
                                                                                                : OVERFLOW_TOO_LARGE);
            }
            const auto field = static_cast<std::uint32_t>(in_value.m_magnitude);
            if (ZIV_SQL_INTERVAL_SECOND == target)
            {
                ZIVSecondInterval& interval = *static_cast<ZIVSecondInterval*>(io_target.GetBuffer());
                interval.Second = field;
                // Set explicitly, because the buffer may hold an earlier value's fraction.
                interval.Fraction = 0;
                interval.IsNegative = in_value.m_isNegative;
                return SqlToSqlResult();
            }
            ZIVSingleFieldInterval& interval = *static_cast<ZIVSingleFieldInterval*>(io_target.GetBuffer());
            interval.Value = field;
            interval.IsNegative = in_value.m_isNegative;
            return SqlToSqlResult();
        }

        // Magnitudes above 2^53 may be rounded to a neighbouring double, for example
        // 9007199254740993 to 9007199254740992. This gives no warning.
        double IntegerAsDouble(const IntegerValue& in_value)
        {
            const auto magnitude = static_cast<double>(in_value.m_magnitude);
            return in_value.m_isNegative ? -magnitude : magnitude;
        }

        // Going through double would round twice, and the second rounding could land on a
        // different float than a direct one.
        float IntegerAsFloat(const IntegerValue& in_value)
        {
            // Straight from the integer, so that the one rounding is to single precision.
            const auto magnitude = static_cast<float>(in_value.m_magnitude);
            return in_value.m_isNegative ? -magnitude : magnitude;
        }

        // The 64-bit magnitude and a sign of 1 or -1 go in separately, at scale 0, so unsigned
        // values above the signed range keep their digits.
        ZIVExactNumericType IntegerAsExact(const IntegerValue& in_value)
        {
            return ZIVExactNumericType(in_value.m_magnitude, 0, in_value.m_isNegative ? -1 : 1);
        }
    }

    // Sends the source to the text routine of its kind. Order matters: what is neither BIT, exact
    // nor approximate falls through to ReadInteger.
    SqlToSqlResult NumberToText(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags)
    {
        if (SqlToSqlResult refused = RefuseBadBit(in_source); !refused.IsNull())
        {
            return refused;
        }
        const std::int32_t source = TypeOf(in_source);
        if (ZIV_SQL_BIT == source)
        {
            const char digit = static_cast<char>('0' + *static_cast<const std::uint8_t*>(in_source.GetBuffer()));
            // The digit is a single character without a terminator, so the length 1 has to be
            // given.
            return WriteWholeText(&digit, 1, io_target, ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
        }
        if (IsExactSqlType(source))
        {
            return ExactToText(ExactIn(in_source), io_target, in_flags);
        }
        if (IsApproximateSqlType(source))
        {
            // Unlike the C sources in CApproxToText, SQL sources ask for no terminator.
            return WriteApproxText(ReadApprox(in_source), (ZIV_SQL_REAL == source) ? REAL_DIGITS : DOUBLE_DIGITS,
                                   io_target, false);
        }
        return IntegerToText(ReadInteger(in_source), io_target);
    }

    // The same texts as for SQL sources, but read from a C value and written with a terminator.
    // The bytes are taken at the data's current offset, so the caller must have positioned it, and
    // the pointer must not be null.
    SqlToSqlResult CApproxToText(SqlCData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        const void* bytes = in_source.GetDataAtOffset();
        DROVO_ASSERT(nullptr != bytes);
        if (ZIV_C_FLOAT == in_source.GetMetadata()->GetZIVType())
        {
            float value;
            std::memcpy(&value, bytes, sizeof(value));
            return WriteApproxText(value, REAL_DIGITS, io_target, true);
        }
        double value;
        std::memcpy(&value, bytes, sizeof(value));
        return WriteApproxText(value, DOUBLE_DIGITS, io_target, true);
    }

    // Only numbers that a bit can stand for get through. Integers must be exactly 0 or 1, while
    // exact and approximate sources follow the shared conversion routines, which report through
    // the listener.
    SqlToSqlResult NumberToBit(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        if (SqlToSqlResult refused = RefuseBadBit(in_source); !refused.IsNull())
        {
            return refused;
        }
        const std::int32_t source = TypeOf(in_source);
        io_target.SetConvertedLength(1);
        std::uint8_t* bit = static_cast<std::uint8_t*>(io_target.GetBuffer());
        RetainingConversionListener listener;
        if (ZIV_SQL_BIT == source)
        {
            *bit = *static_cast<const std::uint8_t*>(in_source.GetBuffer());
            return SqlToSqlResult();
        }
        if (IsExactSqlType(source))
        {
            ConvertExactNumericToBitValue(ExactIn(in_source), bit, &listener);
            return listener.TakeResult();
        }
        if (IsApproximateSqlType(source))
        {
            ConvertApproxToBit(ReadApprox(in_source), bit, &listener);
            return listener.TakeResult();
        }
        const IntegerValue value = ReadInteger(in_source);
        // Negative and large values are told apart to give the direction: -3 is below the range, 2
        // is above it. A zero magnitude passes whatever its sign flag says.
        if (value.m_isNegative && (0 != value.m_magnitude))
        {
            return OutOfRange(true);
        }
        if (value.m_magnitude > 1)
        {
            return OutOfRange(false);
        }
        *bit = static_cast<std::uint8_t>(value.m_magnitude);
        return SqlToSqlResult();
    }

    // Exact and approximate sources are first placed in the target and then fitted there by
    // FitExact, which works on that same object and so must come second.
    SqlToSqlResult NumberToExact(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        if (SqlToSqlResult refused = RefuseBadBit(in_source); !refused.IsNull())
        {
            return refused;
        }
        const std::int32_t source = TypeOf(in_source);
        if (IsExactSqlType(source))
        {
            StoreExact(io_target, ExactIn(in_source));
            return FitExact(ExactIn(io_target), io_target, true);
        }
        if (IsApproximateSqlType(source))
        {
            const double value = ReadApprox(in_source);
            // Neither a NaN nor an infinity has an exact value.
            if (!std::isfinite(value))
            {
                // Tested ahead of the constructors, which need a finite number. A comparison with
                // a NaN is false, so the NaN must be singled out before the sign is asked for.
                return ConversionResult::MAKE_NEW_NUMERIC_OUT_OF_RANGE(
                    std::isnan(value) ? OVERFLOW_UNKNOWN : ((value < 0) ? OVERFLOW_TOO_SMALL : OVERFLOW_TOO_LARGE));
            }
            if (ZIV_SQL_REAL == source)
            {
                // The cast selects the constructor for float, so the number is built from the REAL
                // itself and not from its widened form.
                StoreExact(io_target, ZIVExactNumericType(static_cast<float>(value)));
            }
            else
            {
                StoreExact(io_target, ZIVExactNumericType(value));
            }
            return FitExact(ExactIn(io_target), io_target, false);
        }
        // BIT and the integers: their digits at scale 0, whatever the target's precision.
        StoreExact(io_target, IntegerAsExact(ReadInteger(in_source)));
        return SqlToSqlResult();
    }

    // The target's storage type is known only at run time. WithIntegerStorage turns it into a
    // template argument by calling the lambda with a value of that type; just the type of
    // in_storage is used, not its value.
    SqlToSqlResult NumberToInteger(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        if (SqlToSqlResult refused = RefuseBadBit(in_source); !refused.IsNull())
        {
            return refused;
        }
        const std::int32_t source = TypeOf(in_source);
        if (IsExactSqlType(source))
        {
            return WithIntegerStorage(TypeOf(io_target), [&](auto in_storage)
                                      { return ExactToInteger<decltype(in_storage)>(ExactIn(in_source), io_target); });
        }
        if (IsApproximateSqlType(source))
        {
            return WithIntegerStorage(TypeOf(io_target),
                                      [&](auto in_storage) {
                                          return ApproxToInteger<decltype(in_storage)>(
                                              ReadApprox(in_source), ZIV_SQL_REAL == source, io_target);
                                      });
        }
        // Integer to integer needs no lambda, because WriteInteger takes the sign and magnitude
        // and picks the storage itself.
        return WriteInteger(ReadInteger(in_source), io_target);
    }

    // Integers and doubles may lose precision here without a warning; only the range is reported.
    // REAL to REAL is kept apart from the narrowing path.
    SqlToSqlResult NumberToApprox(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        if (SqlToSqlResult refused = RefuseBadBit(in_source); !refused.IsNull())
        {
            return refused;
        }
        const std::int32_t source = TypeOf(in_source);
        const bool toReal = ZIV_SQL_REAL == TypeOf(io_target);
        if (IsApproximateSqlType(source))
        {
            if (toReal && (ZIV_SQL_REAL == source))
            {
                // A copy: every float is a REAL, the infinities and NaN included, so there is no
                // range to check (the narrowing below would call an infinity out of range).
                float copy;
                std::memcpy(&copy, in_source.GetBuffer(), sizeof(copy));
                Store(io_target, copy);
                return SqlToSqlResult();
            }
            const double value = ReadApprox(in_source);
            if (!toReal)
            {
                // A REAL widened to double is exact, and a FLOAT or DOUBLE is already one, so this
                // path has no result to report.
                Store(io_target, value);
                return SqlToSqlResult();
            }
            float narrowed = 0;
            RetainingConversionListener listener;
            ConvertDoubleToFloat(value, &narrowed, &listener);
            Store(io_target, narrowed);
            return listener.TakeResult();
        }
        if (IsExactSqlType(source))
        {
            const ZIVExactNumericType& value = ExactIn(in_source);
            bool outOfRange = false;
            if (toReal)
            {
                Store(io_target, value.GetSingle(outOfRange));
            }
            else
            {
                Store(io_target, value.GetDouble(outOfRange));
            }
            return outOfRange ? OutOfRange(!value.IsNonNegative()) : SqlToSqlResult();
        }
        const IntegerValue value = ReadInteger(in_source);
        if (toReal)
        {
            // The two targets convert separately from the integer, so each value is rounded once,
            // to the width it is stored in.
            Store(io_target, IntegerAsFloat(value));
        }
        else
        {
            Store(io_target, IntegerAsDouble(value));
        }
        return SqlToSqlResult();
    }

    // The three routines share the same limits on the leading field and differ in how they find
    // the fraction, so a change to one limit should be made in all of them.
    SqlToSqlResult NumberToSingleFieldInterval(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags&)
    {
        if (SqlToSqlResult refused = RefuseBadBit(in_source); !refused.IsNull())
        {
            return refused;
        }
        const std::int32_t source = TypeOf(in_source);
        if (IsExactSqlType(source))
        {
            return ExactToInterval(ExactIn(in_source), io_target);
        }
        if (IsApproximateSqlType(source))
        {
            return ApproxToInterval(ReadApprox(in_source), ZIV_SQL_REAL == source, io_target);
        }
        return IntegerToInterval(ReadInteger(in_source), io_target);
    }

    // Neither argument is looked at, so every number is refused, zero included, and the target
    // stays as it was.
    SqlToSqlResult NumberToMultiFieldInterval(SqlData&, SqlData&, const SqlToSqlFlags&)
    {
        // A number counts one unit; it never says how to spread over several fields.
        return ConversionResult::MAKE_NEW_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNKNOWN);
    }

    // Cuts a number's text only behind its whole part. in_whole is the count of leading characters
    // that must survive: with "123.456" and in_whole 3, room for 5 characters gives "123.4" and a
    // warning, and room for 2 gives an error with no text written.
    SqlToSqlResult WriteNumberText(const char* in_text, std::uint32_t in_length, std::uint32_t in_whole,
                                   bool in_isNegative, SqlData& io_target, bool in_terminate)
    {
        const std::uint32_t t = in_terminate ? 1 : 0;
        const bool isWide = IsWideCharacterSqlType(TypeOf(io_target));
        const std::uint32_t unit =
            isWide ? EncodingInfo::GetNumBytesInCodeUnit(io_target.GetMetadata()->GetEncoding()) : 1;
        io_target.SetLength(unit * (in_length + t));
        // Read back after the request, because the target may hold less than was asked for; this
        // real size governs all that follows.
        const std::uint32_t held = io_target.GetLength();
        // Space for the terminator is taken off first. Testing held against it beforehand keeps
        // the unsigned subtraction from wrapping to a huge room.
        const std::uint32_t room = ((held < unit * t) || (nullptr == io_target.GetBuffer())) ? 0 : held - unit * t;
        if (unit * in_whole > room)
        {
            // The converted length tells the full size of the text, without the terminator, even
            // when nothing or only a part of it is written.
            io_target.SetConvertedLength(std::int64_t{unit} * in_length);
            return ConversionResult::MAKE_NEW_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN);
        }
        SqlToSqlResult result;
        std::uint32_t kept = in_length;
        if (unit * in_length > room)
        {
            // The division rounds down to whole code units, so 7 bytes of room hold 3 two-byte
            // characters.
            kept = room / unit;
            result = FractionLost(in_isNegative);
        }
        if (isWide)
        {
            // A true return stands for failure here and replaces a truncation warning that may
            // already be pending.
            if (ToUnicodeString(in_text, kept, io_target, in_terminate))
            {
                return ConversionResult::MAKE_NEW_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN);
            }
        }
        else
        {
            drovo_memcpy(io_target.GetBuffer(), held, in_text, kept);
            if (in_terminate)
            {
                // Fits because kept was computed from the room without the terminator.
                static_cast<char*>(io_target.GetBuffer())[kept] = '\0';
            }
        }
        // The length is lowered to the kept characters after the terminator is in place, so it
        // does not count the terminator.
        io_target.SetLength(unit * kept);
        io_target.SetConvertedLength(std::int64_t{unit} * in_length);
        return result;
    }

    // Both callers of this routine differ just in the digit count and the terminator. Special
    // values are settled first, since the formatting below is for ordinary numbers.
    SqlToSqlResult WriteApproxText(double in_value, std::uint16_t in_digits, SqlData& io_target, bool in_terminate)
    {
        if (const char* special = ApproximateSpecialText(in_value); nullptr != special)
        {
            // The special words are never cut.
            const auto length = static_cast<std::uint32_t>(std::strlen(special));
            // Passing the full length as the whole part turns any shortage of room into an error.
            // The sign argument matters only for the truncation warning, which cannot occur then.
            return WriteNumberText(special, length, length, false, io_target, in_terminate);
        }
        const ApproximateText formatted(in_value, in_digits);
        return WriteNumberText(formatted.m_text, static_cast<std::uint32_t>(formatted.m_length),
                               static_cast<std::uint32_t>(formatted.m_whole), in_value < 0, io_target, in_terminate);
    }

    // Makes the file-local integer routine available to the other conversions, so that they apply
    // the same leading-field limits.
    SqlToSqlResult WriteIntegerInterval(const IntegerValue& in_value, SqlData& io_target)
    {
        return IntegerToInterval(in_value, io_target);
    }
}
