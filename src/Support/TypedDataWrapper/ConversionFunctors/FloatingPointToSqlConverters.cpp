// SQL_C_FLOAT and SQL_C_DOUBLE parameters into the 26 number targets. Text targets take the
// shortest decimal text of 7 (single) or 15 (double) significant digits, a three-digit exponent
// beyond the fixed range, and "NaN", "INFINITY" or "-INFINITY" for the special values; the text
// may be cut in its fraction (01S07) but never in its whole part (22003). A NaN has no value in a
// bit, integer, exact or interval target: it is out of range there and nothing is written; a
// fraction dropped on the way into an integer, bit or interval target is reported (01S07).
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/ConversionFunctors/ApproximateText.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverter.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverterFamilies.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlFunctorSupport.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlNumberTargets.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Drovo::Support
{
    namespace
    {
        constexpr bool IsFloatingPointCType(std::int32_t in_cType)
        {
            return (ZIV_C_FLOAT == in_cType) || (ZIV_C_DOUBLE == in_cType);
        }

        // The C value's significant digits in text and the longest text it makes.
        struct CFloating
        {
            bool m_isSingle;
            std::uint16_t m_digits;
            // Counted in characters; FloatingToWideText multiplies the capacity it gets from this
            // by the bytes of a code unit.
            std::uint64_t m_textBound;
        };

        // A C type other than ZIV_C_FLOAT is taken for a double, so this must only be reached with
        // one of the two floating-point types. PickFloatingCell asserts that for the type it
        // passes on.
        constexpr CFloating FloatingOf(std::int32_t in_cType)
        {
            return (ZIV_C_FLOAT == in_cType) ? CFloating{true, 7, 14} : CFloating{false, 15, 24};
        }

        // Widening a float is exact, so the bodies can compute in double. It does expose digits
        // beyond the float's own precision: 0.1f reads as 0.10000000149..., which is why m_digits
        // still matters after the read and why FloatingToExact does not read through here.
        double ReadCFloating(const CFloating& in_kind, const void* in_source)
        {
            return in_kind.m_isSingle ? static_cast<double>(ReadCValue<float>(in_source))
                                      : ReadCValue<double>(in_source);
        }

        // Truncations report their direction as the text and number targets do: 1 for a value of 0
        // or more, 0 for a negative one.
        const ConversionResult& FractionLost(double in_value)
        {
            // The sign is taken from the value before the cut: 0.25 gives 1 and -0.25 gives 0.
            // Negative zero does not compare below 0 and gives 1.
            return ConversionResult::MAKE_FRACTIONAL_TRUNCATION((in_value < 0) ? 0 : 1);
        }

        // The whole part of a magnitude that fits a leading interval field of in_precision
        // digits, or false after posting the overflow (a NaN is out of range).
        bool IntervalField(double in_magnitude, std::uint64_t in_precision, IConversionListener* in_listener,
                           std::uint32_t& out_whole)
        {
            // This must be the first test. A NaN compares false with everything, so it would slip
            // past the limit below and reach the cast, whose result is undefined for it.
            if (std::isnan(in_magnitude))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                return false;
            }
            // The limit is tested on the double because casting a value outside the 32-bit range
            // is undefined. Infinity stops here as well.
            if (in_magnitude > 999999999.0)
            {
                in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(0));
                return false;
            }
            out_whole = static_cast<std::uint32_t>(in_magnitude);
            // For a precision of 2, 12.7 becomes 12 and passes, while 123.4 becomes 123 and is
            // refused for its third digit. out_whole is already set in that case, so a caller must
            // go by the return value alone.
            if (CountDecimalDigits(out_whole) > in_precision)
            {
                in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(0));
                return false;
            }
            return true;
        }
    }

    namespace
    {
        // The base of the bodies: the C type's kind, read from the cell.
        class FloatingBody
        {
        protected:
            // The base is constructed before the members of a derived class, so the text bodies
            // can use m_kind in their own initializers to work out a capacity.
            explicit FloatingBody(const CToSqlCell& in_cell) : m_kind(FloatingOf(in_cell.m_cType)) {}

            // The result is a double for both C types; a body that must treat a single differently
            // has to ask m_kind.
            double Read(const void* in_source) const { return ReadCFloating(m_kind, in_source); }

            CFloating m_kind;
        };

        // Narrow text.
        class FloatingToNarrowText : public FloatingBody
        {
        public:
            // One character is one byte here, so the capacity serves both as the limit on
            // characters and as the preset length.
            FloatingToNarrowText(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
                : FloatingBody(in_cell), m_capacity(static_cast<std::int64_t>(CToSqlTextCapacity(
                                             in_target.GetLengthOrIntervalPrecision(), m_kind.m_textBound)))
            {
            }

            std::int64_t GetPresetLength() const { return m_capacity; }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                const double value = Read(in_source);
                char* target = static_cast<char*>(out_target);
                // A null pointer means an ordinary number. The special values have to leave here,
                // since the code below counts on a text with a whole part and digits.
                if (const char* special = ApproximateSpecialText(value))
                {
                    const auto length = static_cast<std::int64_t>(std::strlen(special));
                    *io_targetLength = length;
                    // A special value is written whole or not at all: "-INFINITY" has 9
                    // characters, so a capacity of 8 posts the result and leaves the target alone.
                    if (m_capacity < length)
                    {
                        in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                        return;
                    }
                    std::memcpy(target, special, static_cast<std::size_t>(length));
                    return;
                }
                const ApproximateText text(value, m_kind.m_digits);
                *io_targetLength = text.m_length;
                // Losing a digit of the whole part would change the size of the number: "12345"
                // cut to 4 characters would read 1234. Such a value is therefore refused before
                // anything is copied.
                if (text.m_whole > m_capacity)
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                    return;
                }
                std::int64_t written = text.m_length;
                // The whole part is known to fit by now, so only characters behind it can be lost.
                // For "123.456" and a capacity of 5, "123.4" is written and the loss is posted.
                if (written > m_capacity)
                {
                    written = m_capacity;
                    in_listener->Post(FractionLost(value));
                }
                std::memcpy(target, text.m_text, static_cast<std::size_t>(written));
            }

        private:
            std::int64_t m_capacity;
        };

        // Wide text: the same characters in code units of the target's encoding.
        class FloatingToWideText : public FloatingBody
        {
        public:
            // Each of the three members is computed from the one before it, so their order of
            // declaration matters. Unlike in the narrow body, m_capacity counts bytes and is a
            // whole number of code units.
            FloatingToWideText(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
                : FloatingBody(in_cell), m_encoding(in_target.GetEncoding()),
                  m_unit(EncodingInfo::GetNumBytesInCodeUnit(m_encoding)),
                  m_capacity(m_unit * static_cast<std::int64_t>(CToSqlTextCapacity(
                                          in_target.GetLengthOrIntervalPrecision(), m_kind.m_textBound)))
            {
            }

            std::int64_t GetPresetLength() const { return m_capacity; }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                const double value = Read(in_source);
                if (const char* special = ApproximateSpecialText(value))
                {
                    const auto length = static_cast<std::int32_t>(std::strlen(special));
                    *io_targetLength = m_unit * length;
                    // The order of the two conditions matters: the length is compared first, so
                    // the writer is not called for a special value that does not fit. Either
                    // failure ends in the same post.
                    if ((*io_targetLength > m_capacity) ||
                        !WriteAsciiAsCodeUnits(special, length, out_target, m_capacity, m_encoding))
                    {
                        in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                    }
                    return;
                }
                const ApproximateText text(value, m_kind.m_digits);
                *io_targetLength = m_unit * text.m_length;
                // Both sides are in bytes. With 2-byte units, a whole part of 3 characters needs 6
                // bytes, and a capacity of 4 refuses it.
                if (m_unit * text.m_whole > m_capacity)
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                    return;
                }
                std::int32_t count = text.m_length;
                const bool isCut = m_unit * count > m_capacity;
                if (isCut)
                {
                    // m_capacity is a multiple of m_unit, so the division leaves no remainder and
                    // no character is split: 10 bytes at 2 a unit keep 5 characters.
                    count = static_cast<std::int32_t>(m_capacity / m_unit);
                }
                *io_targetLength = m_unit * count;
                if (!WriteAsciiAsCodeUnits(text.m_text, count, out_target, m_capacity, m_encoding))
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                    return;
                }
                // The loss is posted only after the write has succeeded, so a value that could not
                // be written gets one result and not two.
                if (isCut)
                {
                    in_listener->Post(FractionLost(value));
                }
            }

        private:
            EncodingType m_encoding;
            std::int64_t m_unit;
            // Counted in bytes, so it must be divided by m_unit to give characters.
            std::int64_t m_capacity;
        };

        // BIT: 0 and 1 exactly; between them the value is cut toward zero with 01S07.
        class FloatingToBit : public FloatingBody, public CToSqlFixedSizeTarget
        {
        public:
            FloatingToBit(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata&)
                : FloatingBody(in_cell), CToSqlFixedSizeTarget(in_cell)
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                const double value = Read(in_source);
                *io_targetLength = 1;
                // A NaN would pass both range tests below and, because it is not less than 1.0
                // either, be stored as 1.
                if (std::isnan(value))
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                    return;
                }
                // The range accepted is from 0 up to but not including 2, so 1.5 is stored as 1
                // and infinity is refused here. The argument tells the cases apart: 0 for too
                // large, 1 for too small and 2 for a NaN.
                if (value >= 2.0)
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(0));
                    return;
                }
                // A negative fraction is refused and not cut to 0, so -0.5 ends here. Negative
                // zero is not less than 0.0 and goes on to be stored as 0.
                if (value < 0.0)
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(1));
                    return;
                }
                *static_cast<std::uint8_t*>(out_target) = (value < 1.0) ? 0 : 1;
                // 0.5 and 1.5 are reported, while 0, 1 and negative zero are not. Only values of 0
                // or more get this far, so the direction can be the constant 1.
                if ((0.0 != value) && (1.0 != value))
                {
                    in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(1));
                }
            }
        };

        // Integer targets: the value cut toward zero when the target's range holds it.
        class FloatingToInteger : public FloatingBody, public CToSqlFixedSizeTarget
        {
        public:
            // m_isWide, m_lower and m_upper are computed from m_target, which must stay declared
            // first. The largest 64-bit integers have no exact double, so for those types m_upper
            // is the power of two just above: 2^63 or 2^64.
            FloatingToInteger(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata&)
                : FloatingBody(in_cell), CToSqlFixedSizeTarget(in_cell),
                  m_target(GetCToSqlIntegerTarget(in_cell.m_sqlType)), m_isWide(8 == m_target.m_size),
                  m_lower(static_cast<double>(m_target.m_min)),
                  // As doubles, the limits of the 8, 16 and 32-bit types are exact, those of the
                  // 64-bit types powers of two.
                  m_upper(m_isWide ? (m_target.IsSigned() ? 9223372036854775808.0 : 18446744073709551616.0)
                                   : static_cast<double>(m_target.m_max))
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                // The bounds apply to the value before its fraction is dropped.
                const double value = Read(in_source);
                *io_targetLength = m_target.m_size;
                // A NaN passes the comparisons below, and its cast to an integer would be
                // undefined.
                if (std::isnan(value))
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                    return;
                }
                // For 64-bit targets m_upper lies one past the largest value, so equality is out
                // of range; for the smaller types it is the largest value, so equality is allowed.
                // A signed 8-bit target takes 127.0 but refuses 127.5, although cutting that would
                // give 127.
                if (m_isWide ? (value >= m_upper) : (value > m_upper))
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(0));
                    return;
                }
                // The lower limit is inclusive for each target, as -2^63 has an exact double too.
                // For an unsigned target it is 0, so -0.5 is refused and not cut to 0.
                if (value < m_lower)
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(1));
                    return;
                }
                const double whole = std::trunc(value);
                // A negative double cast straight to an unsigned type is undefined, so signed
                // targets go through a signed 64-bit integer first. -3.7 is cut to -3, and the
                // second cast keeps its two's complement bits for the store.
                const std::uint64_t bits = m_target.IsSigned()
                                               ? static_cast<std::uint64_t>(static_cast<std::int64_t>(whole))
                                               : static_cast<std::uint64_t>(whole);
                StoreCToSqlInteger(bits, m_target, out_target);
                // The integer is already stored here, so the post reports what was lost on the way
                // and does not stop the conversion.
                if (whole != value)
                {
                    in_listener->Post(FractionLost(value));
                }
            }

        private:
            CToSqlIntegerTarget m_target;
            bool m_isWide;
            double m_lower;
            // Exclusive for 64-bit targets and inclusive for the others; operator() picks the
            // comparison by m_isWide, so the two must change together.
            double m_upper;
        };

        // REAL, FLOAT, DOUBLE: a single widens exactly; a double narrows to the nearest single, and
        // beyond the single range the infinity written is reported.
        class FloatingToApproximate : public FloatingBody, public CToSqlFixedSizeTarget
        {
        public:
            FloatingToApproximate(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata&)
                : FloatingBody(in_cell), CToSqlFixedSizeTarget(in_cell), m_isReal(ZIV_SQL_REAL == in_cell.m_sqlType)
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                const double value = Read(in_source);
                // A target other than REAL takes eight bytes and holds a value of either C type
                // exactly, so there is nothing to check.
                if (!m_isReal)
                {
                    std::memcpy(out_target, &value, sizeof(value));
                    *io_targetLength = sizeof(value);
                    return;
                }
                const float stored = static_cast<float>(value);
                std::memcpy(out_target, &stored, sizeof(stored));
                *io_targetLength = sizeof(stored);
                // A value that came from a float returns to the same float, so it needs no range
                // test; even its infinity is stored without a report.
                if (!m_kind.m_isSingle)
                {
                    // Kept as a double so that the comparison uses the value before it is
                    // narrowed. An infinite double is reported like a finite one that is too
                    // large, while a NaN fails both comparisons and is stored without a report.
                    constexpr double LARGEST = std::numeric_limits<float>::max();
                    if (value > LARGEST)
                    {
                        in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(0));
                    }
                    else if (value < -LARGEST)
                    {
                        in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(1));
                    }
                }
            }

        private:
            bool m_isReal;
        };

        // NUMERIC and DECIMAL: the value at the target's scale; its whole part must fit the
        // precision less the scale.
        class FloatingToExact : public FloatingBody, public CToSqlFixedSizeTarget
        {
        public:
            FloatingToExact(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
                : FloatingBody(in_cell), CToSqlFixedSizeTarget(in_cell), m_target(in_target)
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                // Read is passed over on purpose of type: it would widen 0.1f to 0.10000000149...,
                // and Store could no longer tell that the value had been a single.
                if (m_kind.m_isSingle)
                {
                    Store(ReadCValue<float>(in_source), out_target, io_targetLength, in_listener);
                }
                else
                {
                    Store(ReadCValue<double>(in_source), out_target, io_targetLength, in_listener);
                }
            }

        private:
            // A single converts as a single: its exact numeric keeps the digits of its own type.
            template <typename Value>
            void Store(Value in_value, void* out_target, std::int64_t* io_targetLength,
                       IConversionListener* in_listener) const
            {
                *io_targetLength = sizeof(ZIVExactNumericType);
                // Infinity and NaN have no exact numeric, so they must be stopped before one is
                // built. The results are 2 for a NaN, 1 for negative infinity and 0 for positive
                // infinity.
                if (!std::isfinite(in_value))
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(
                        std::isnan(in_value) ? 2 : ((in_value < 0) ? 1 : 0)));
                    return;
                }
                ZIVExactNumericType exact(in_value);
                // The listener goes along because fitting the number to the target happens in
                // there; nothing is checked after the call.
                m_target.Store(exact, out_target, in_listener);
            }

            CToSqlExactTarget m_target;
        };

        // Single-field intervals other than SECOND: the whole part of the value in the one field.
        class FloatingToSingleField : public FloatingBody, public CToSqlFixedSizeTarget
        {
        public:
            FloatingToSingleField(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
                : FloatingBody(in_cell), CToSqlFixedSizeTarget(in_cell),
                  m_leadingPrecision(CToSqlLeadingPrecision(in_target))
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                const double value = Read(in_source);
                *io_targetLength = sizeof(ZIVSingleFieldInterval);
                // The interval keeps its sign in a field of its own, so the range test and the cut
                // work on the magnitude. -3.75 becomes 3.75, then a field of 3 with IsNegative
                // set, and the lost 0.75 is posted.
                const double magnitude = std::fabs(value);
                std::uint32_t whole = 0;
                // IntervalField has posted the reason when it returns false. The interval has not
                // been touched by then.
                if (!IntervalField(magnitude, m_leadingPrecision, in_listener, whole))
                {
                    return;
                }
                ZIVSingleFieldInterval& interval = *static_cast<ZIVSingleFieldInterval*>(out_target);
                interval.IsNegative = value < 0;
                interval.Value = whole;
                // The interval is complete before this test, so the post accompanies a stored
                // value.
                if (magnitude != std::floor(magnitude))
                {
                    in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(1));
                }
            }

        private:
            std::uint64_t m_leadingPrecision;
        };

        // SECOND: whole seconds and the fraction at the target's fractional-seconds precision.
        class FloatingToSecond : public FloatingBody, public CToSqlFixedSizeTarget
        {
        public:
            // The precision is clamped to 0 to 9, so the scale runs from 1 to 10^9: a precision of
            // 3 gives 1000. A fraction below 1 times that scale fits the 32-bit field.
            FloatingToSecond(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
                : FloatingBody(in_cell), CToSqlFixedSizeTarget(in_cell),
                  m_leadingPrecision(CToSqlLeadingPrecision(in_target)),
                  m_fractionScale(std::pow(10.0, std::clamp<std::int16_t>(in_target.GetPrecision(), 0, 9)))
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                const double value = Read(in_source);
                *io_targetLength = sizeof(ZIVSecondInterval);
                const double magnitude = std::fabs(value);
                std::uint32_t whole = 0;
                if (!IntervalField(magnitude, m_leadingPrecision, in_listener, whole))
                {
                    return;
                }
                ZIVSecondInterval& interval = *static_cast<ZIVSecondInterval*>(out_target);
                interval.IsNegative = value < 0;
                interval.Second = whole;
                // Both the seconds and the fraction come from the magnitude. 12.25 at precision 3
                // gives 12 seconds and 0.25 * 1000 = 250, and -12.25 differs only in IsNegative.
                const double fraction = magnitude - std::floor(magnitude);
                if (m_kind.m_isSingle)
                {
                    // The product is formed in single precision so that its rounding absorbs the
                    // error of the float. 0.7f is 0.69999998..., which times 10 is cut to 6 in
                    // double precision, but as a float the product rounds to 7 before the cast.
                    interval.Fraction =
                        static_cast<std::uint32_t>(static_cast<float>(fraction) * static_cast<float>(m_fractionScale));
                }
                else
                {
                    interval.Fraction = static_cast<std::uint32_t>(fraction * m_fractionScale);
                }
            }

        private:
            std::uint64_t m_leadingPrecision;
            // The number of units of the Fraction field in one second.
            double m_fractionScale;
        };

        // Maps a SQL type to the creator of the body that handles it. The first matching test
        // wins, so a new test must not take in a type that a later one is meant for.
        template <std::int32_t CType>
        constexpr CToSqlCreatorFunc PickFloatingCell(std::int32_t in_sqlType)
        {
            // FloatingOf takes whatever is not a single for a double, so another C type would be
            // read wrongly without an error. This stops it at compile time.
            static_assert(IsFloatingPointCType(CType));
            if (IsNarrowCharacterSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<FloatingToNarrowText, CType>;
            }
            if (IsWideCharacterSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<FloatingToWideText, CType>;
            }
            if (ZIV_SQL_BIT == in_sqlType)
            {
                return &CreateCToSqlCell<FloatingToBit, CType>;
            }
            if (IsIntegerSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<FloatingToInteger, CType>;
            }
            if (IsApproximateSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<FloatingToApproximate, CType>;
            }
            if (IsExactSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<FloatingToExact, CType>;
            }
            if (IsWholeSingleFieldIntervalSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<FloatingToSingleField, CType>;
            }
            // SECOND has a body of its own because it can keep a fraction, for which the
            // single-field interval has no room.
            if (ZIV_SQL_INTERVAL_SECOND == in_sqlType)
            {
                return &CreateCToSqlCell<FloatingToSecond, CType>;
            }
            // Reached while the constexpr table is built, this does not compile, so a target type
            // without a body shows up in the build.
            throw "a floating-point cell without a body";
        }
    }

    // The entries have static storage, so the span remains valid for the caller, who does not own
    // them.
    std::span<const CToSqlCreatorEntry> GetFloatingPointToSqlCreators()
    {
        static constexpr auto ENTRIES = JoinCToSqlEntries(MakeCToSqlRow<ZIV_C_FLOAT>(&PickFloatingCell<ZIV_C_FLOAT>),
                                                          MakeCToSqlRow<ZIV_C_DOUBLE>(&PickFloatingCell<ZIV_C_DOUBLE>));
        // Both C types have the same 26 targets, so a target added to the shared rows changes the
        // count for each and must be matched by a branch in PickFloatingCell.
        static_assert(2 * 26 == ENTRIES.size());
        return ENTRIES;
    }
}
