// SQL_C_NUMERIC parameters. Every body reads the structure's sign byte and 16-byte magnitude at the
// descriptor's scale (the structure's own precision and scale bytes play no part) and brings the
// value to the target: text at the target's capacity, a bit, an integer or floating-point number,
// an exact numeric at the column's scale, or a single-field interval.
#include "Support/Exceptions/SupportException.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverter.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverterFamilies.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlFunctorSupport.h"
#include "Support/TypedDataWrapper/Conversions/CharToNumeric.h"
#include "Support/TypedDataWrapper/Conversions/NumericTypesConversion.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"

#include <algorithm>

namespace Drovo::Support
{
    namespace
    {
        // The longest text of a C numeric: sign, 38 digits of the structure at a scale that may
        // put up to 97 zeros between the point and them, and the point.
        constexpr std::uint64_t NARROW_TEXT_LIMIT = 136;
        // Counted in characters like the narrow limit. NumericToWideText multiplies by the size of
        // a code unit afterwards, so with two-byte units the longest buffer is 274 bytes.
        constexpr std::uint64_t WIDE_TEXT_LIMIT = 137;

        // The largest number of nine digits, so it agrees with MAX_LEADING_PRECISION; change the
        // two together.
        constexpr std::uint32_t MAX_INTERVAL_FIELD = 999999999;
        constexpr std::uint64_t MAX_LEADING_PRECISION = 9;

        // The column's length in characters up to the longest text; a column without a length
        // takes the longest text.
        std::uint64_t TextCapacity(const SqlTypeMetadata& in_target, std::uint64_t in_limit)
        {
            // With the narrow limit of 136, a length of 20 gives 20, while lengths of 0 and 500
            // both give 136.
            const std::uint64_t length = in_target.GetLengthOrIntervalPrecision();
            return ((0 == length) || (in_limit < length)) ? in_limit : length;
        }

        // Decimal digits in front of the point; zero and pure fractions have none.
        std::int32_t IntegerDigitsOf(const ZIVExactNumericType& in_value)
        {
            // Zero is answered before its precision is looked at, so it fits even a column such as
            // NUMERIC(4,4), which leaves no room in front of the point.
            if (in_value.IsZero())
            {
                return 0;
            }
            const std::int32_t scale = in_value.GetScale();
            const std::int32_t precision = in_value.GetPrecision();
            // Precision 5 at scale 2 (123.45) gives 3. Precision 1 at scale 2 (0.05) would give
            // -1, which max raises to 0.
            return (scale <= 0) ? precision : std::max(0, precision - scale);
        }

        // Counting starts at 1, so 0 is a one-digit number and passes any leading precision; 999
        // takes two more rounds of the loop and gives 3.
        std::uint32_t CountDigits(std::uint32_t in_value)
        {
            std::uint32_t digits = 1;
            for (std::uint32_t rest = in_value / 10; 0 != rest; rest /= 10)
            {
                ++digits;
            }
            return digits;
        }

        // A leading precision of 0 means the column set none: the field's own limit applies.
        std::uint64_t EffectiveLeadingPrecision(std::uint64_t in_leadingPrecision)
        {
            // A column asking for more than nine digits is held to nine, so the result is between
            // 1 and 9 and callers need no check of their own.
            return ((0 == in_leadingPrecision) || (MAX_LEADING_PRECISION < in_leadingPrecision)) ? MAX_LEADING_PRECISION
                                                                                                 : in_leadingPrecision;
        }

        // The whole part of a magnitude as an interval field, or false (after posting the field
        // overflow) when it has more digits than the leading precision allows or exceeds the field.
        bool ReadIntervalField(const ZIVExactNumericType& in_magnitude, std::uint64_t in_leadingPrecision,
                               IConversionListener* in_listener, std::uint32_t& out_field)
        {
            bool overflow = false;
            // Only the whole part is taken here. Callers that care about the fraction examine the
            // magnitude themselves afterwards, as both interval functors do.
            const std::int32_t whole = in_magnitude.GetInt32(overflow);
            // The order of the tests matters: a negative number is turned away before the casts to
            // unsigned, which would make it huge. For example, 123.4 with a leading precision of 2
            // gives the whole part 123, whose three digits exceed 2, so the overflow is posted.
            if (overflow || (whole < 0) || (MAX_INTERVAL_FIELD < static_cast<std::uint32_t>(whole)) ||
                (EffectiveLeadingPrecision(in_leadingPrecision) < CountDigits(static_cast<std::uint32_t>(whole))))
            {
                // out_field is left as the caller set it on this path. The caller must return on
                // false and not store the field.
                in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(0));
                return false;
            }
            out_field = static_cast<std::uint32_t>(whole);
            return true;
        }

        // Works on a copy, because the callers still need the sign of the original value once the
        // digits have been stored.
        ZIVExactNumericType MagnitudeOf(const ZIVExactNumericType& in_value)
        {
            ZIVExactNumericType magnitude(in_value);
            // The negation is a statement of its own whose result is discarded: it relies on the
            // unary minus changing the object in place.
            if (!in_value.IsNonNegative())
            {
                -magnitude;
            }
            return magnitude;
        }
    }

    // The state every body of the row shares.
    namespace CNumericSource
    {
        // The descriptor scale, read once; every body of the row needs it.
        class NumericSource
        {
        public:
            // The scale is copied at construction, so a later change to the descriptor does not
            // reach a functor that already exists.
            explicit NumericSource(const SqlCTypeMetadata& in_source) : m_sourceScale(in_source.GetScale()) {}

            // in_source must point to a C numeric structure. The number is assembled anew on each
            // call and nothing is cached, so one functor can convert many rows.
            ZIVExactNumericType Read(const void* in_source) const
            {
                return ReadCNumericValue(in_source, m_sourceScale);
            }

            std::int16_t GetSourceScale() const { return m_sourceScale; }

        private:
            std::int16_t m_sourceScale;
        };

        // The two text flags of the character targets; both off until a flags source answers.
        class NumericTextFlags
        {
        public:
            // Overwrites both flags, and affects only conversions made after the call, since the
            // text functors read the flags each time they run.
            void ApplyConversionFlags(IConversionFlagsSource& in_flags)
            {
                m_keepLeadingZero = in_flags.KeepNumStringLeadingZero();
                m_truncateZero = in_flags.TruncateNumStringZero();
            }

            bool KeepsLeadingZero() const { return m_keepLeadingZero; }
            bool TruncatesZero() const { return m_truncateZero; }

        protected:
            // Protected, not private, because the two derived text functors pass these straight to
            // the conversion in their call operators.
            bool m_keepLeadingZero = false;
            bool m_truncateZero = false;
        };
    }

    namespace
    {
        // Text has no fixed size, so unlike the other targets this class does not derive from
        // CToSqlFixedSizeTarget. It announces its capacity through GetPresetLength instead, and
        // the call operator works with that same number.
        class NumericToNarrowText : public CNumericSource::NumericTextFlags
        {
        public:
            NumericToNarrowText(const SqlCTypeMetadata& in_source, const SqlTypeMetadata& in_target)
                : m_source(in_source), m_capacity(static_cast<std::int64_t>(TextCapacity(in_target, NARROW_TEXT_LIMIT)))
            {
            }

            // Must stay equal to the length the call operator hands to the conversion. If it were
            // smaller, a buffer sized by it could be overrun.
            std::int64_t GetPresetLength() const { return m_capacity; }

            // The unnamed integer argument is ignored, as a C numeric has a fixed size. out_target
            // must have room for m_capacity bytes.
            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                *io_targetLength = m_capacity;
                // io_targetLength goes in holding the capacity, which is why it is assigned on
                // every call just before: whatever the caller left there must not be taken for the
                // room available.
                NumericTypesConversion::ConvertExactNumericToChar(
                    m_source.Read(in_source), static_cast<char*>(out_target), io_targetLength, in_listener,
                    m_keepLeadingZero, m_truncateZero, false);
            }

        private:
            CNumericSource::NumericSource m_source;
            std::int64_t m_capacity;
        };

        // The wide counterpart of NumericToNarrowText. Its capacity is kept in bytes, while the
        // column's length is in characters, so the encoding has to be known before the capacity
        // can be worked out.
        class NumericToWideText : public CNumericSource::NumericTextFlags
        {
        public:
            // A column of 20 characters in an encoding with two-byte units gets 2 * 20 = 40 bytes;
            // one without a length gets 2 * 137 = 274.
            NumericToWideText(const SqlCTypeMetadata& in_source, const SqlTypeMetadata& in_target)
                : m_source(in_source), m_encoding(in_target.GetEncoding()),
                  m_capacity(static_cast<std::int64_t>(EncodingInfo::GetNumBytesInCodeUnit(m_encoding) *
                                                       TextCapacity(in_target, WIDE_TEXT_LIMIT)))
            {
            }

            // In bytes, not characters, the same unit the call operator puts into io_targetLength.
            std::int64_t GetPresetLength() const { return m_capacity; }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                *io_targetLength = m_capacity;
                NumericTypesConversion::ConvertExactNumericToWChar(m_source.Read(in_source), out_target,
                                                                   io_targetLength, m_encoding, in_listener,
                                                                   m_keepLeadingZero, m_truncateZero, false);
            }

        private:
            CNumericSource::NumericSource m_source;
            // Must stay declared before m_capacity. Members are initialized in the order of their
            // declaration, and the capacity is computed from this one.
            EncodingType m_encoding;
            std::int64_t m_capacity;
        };

        class NumericToBit : public CToSqlFixedSizeTarget
        {
        public:
            NumericToBit(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source, const SqlTypeMetadata&)
                : CToSqlFixedSizeTarget(in_cell), m_source(in_source)
            {
            }

            // The length is set to one byte before the conversion, so it is in place whatever the
            // conversion posts to the listener.
            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                *io_targetLength = 1;
                ConvertExactNumericToBitValue(m_source.Read(in_source), static_cast<std::uint8_t*>(out_target),
                                              in_listener);
            }

        private:
            CNumericSource::NumericSource m_source;
        };

        // Integers keep the whole part: dropped fractional digits are a fractional truncation, a whole
        // part outside the type out of range. REAL, FLOAT and DOUBLE take the nearest value.
        class NumericToNumber : public CToSqlFixedSizeTarget
        {
        public:
            // The SQL type comes from the cell and is kept, because one class serves every integer
            // and approximate type and chooses the storage type on each call.
            NumericToNumber(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source, const SqlTypeMetadata&)
                : CToSqlFixedSizeTarget(in_cell), m_source(in_source), m_sqlType(in_cell.m_sqlType)
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                const ZIVExactNumericType value = m_source.Read(in_source);
                // Each case fixes the C++ type, and with it the range check, the number of bytes
                // written and the reported length. A new integer type needs its own case, or it
                // would be stored as a double.
                switch (m_sqlType)
                {
                    case ZIV_SQL_STINYINT:
                        return Store<std::int8_t>(value, out_target, io_targetLength, in_listener);
                    case ZIV_SQL_UTINYINT:
                        return Store<std::uint8_t>(value, out_target, io_targetLength, in_listener);
                    case ZIV_SQL_SSMALLINT:
                        return Store<std::int16_t>(value, out_target, io_targetLength, in_listener);
                    case ZIV_SQL_USMALLINT:
                        return Store<std::uint16_t>(value, out_target, io_targetLength, in_listener);
                    case ZIV_SQL_SINTEGER:
                        return Store<std::int32_t>(value, out_target, io_targetLength, in_listener);
                    case ZIV_SQL_UINTEGER:
                        return Store<std::uint32_t>(value, out_target, io_targetLength, in_listener);
                    case ZIV_SQL_SBIGINT:
                        return Store<std::int64_t>(value, out_target, io_targetLength, in_listener);
                    case ZIV_SQL_UBIGINT:
                        return Store<std::uint64_t>(value, out_target, io_targetLength, in_listener);
                    case ZIV_SQL_REAL:
                        return Store<float>(value, out_target, io_targetLength, in_listener);
                    // FLOAT and DOUBLE arrive here, both stored as a double; REAL alone uses the
                    // narrower float.
                    default:
                        return Store<double>(value, out_target, io_targetLength, in_listener);
                }
            }

        private:
            // Converts first, then sets the length, and writes to the target only once the value
            // is known to fit. out_target must be suitably sized and aligned for Storage.
            template <typename Storage>
            static void Store(const ZIVExactNumericType& in_value, void* out_target, std::int64_t* io_targetLength,
                              IConversionListener* in_listener)
            {
                bool outOfRange = false;
                Storage number{};
                if constexpr (std::is_same_v<Storage, float>)
                {
                    number = in_value.GetSingle(outOfRange);
                }
                else if constexpr (std::is_same_v<Storage, double>)
                {
                    number = in_value.GetDouble(outOfRange);
                }
                else
                {
                    // For an int8_t, 12.75 yields 12 and 300.5 sets outOfRange, the range being
                    // that of Storage itself.
                    number = GetExactNumericAs<Storage>(in_value, outOfRange);
                }
                *io_targetLength = sizeof(Storage);
                // The length has been set by now but the target keeps its old content. Returning
                // here also prevents a value such as 300.5 from posting a truncation on top of the
                // range error.
                if (outOfRange)
                {
                    PostSignedOutOfRange(in_value, in_listener);
                    return;
                }
                *static_cast<Storage*>(out_target) = number;
                // Integers alone report lost fractional digits: 12.75 is stored as 12 and the
                // truncation is posted after the store. A floating-point target takes the nearest
                // value, so there is no cut to report.
                if constexpr (std::is_integral_v<Storage>)
                {
                    PostExactNumericFractionalTruncation(in_value, false, in_listener);
                }
            }

            CNumericSource::NumericSource m_source;
            std::int32_t m_sqlType;
        };

        // The value at the column's scale. Non-zero digits lost to the scale, or more whole digits than
        // NUMERIC(p,s) leaves in front of the point (p - s), are out of range. DECIMAL(p,s) holds at
        // least p digits, so only its scale is applied. A column without a precision sets no bound.
        class NumericToExact : public CToSqlFixedSizeTarget
        {
        public:
            // Precision and scale are copied from the target's metadata, while whether the column
            // is NUMERIC comes from the cell's type, as that alone decides if the whole digits are
            // bounded.
            NumericToExact(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source,
                           const SqlTypeMetadata& in_target)
                : CToSqlFixedSizeTarget(in_cell), m_source(in_source),
                  m_isNumeric(ZIV_SQL_NUMERIC == in_cell.m_sqlType), m_targetPrecision(in_target.GetPrecision()),
                  m_targetScale(in_target.GetScale())
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                *io_targetLength = sizeof(ZIVExactNumericType);
                // The value is assigned and then rescaled in place, so out_target must already
                // hold a constructed ZIVExactNumericType. It also means that the target has been
                // changed by the time an out-of-range result is posted.
                ZIVExactNumericType& value = *static_cast<ZIVExactNumericType*>(out_target);
                value = m_source.Read(in_source);
                // A value already at the column's scale skips the rescaling, and with it the only
                // step here that is guarded against exceptions.
                if (value.GetScale() != m_targetScale)
                {
                    try
                    {
                        // A true result means that non-zero digits were lost. At a target scale of
                        // 2, 1.250 becomes 1.25 and goes on, while 1.255 is out of range.
                        if (value.SetScale(m_targetScale))
                        {
                            PostSignedOutOfRange(value, in_listener);
                            return;
                        }
                    }
                    catch (const SupportException&)
                    {
                        // A SupportException from the rescaling becomes the same out-of-range
                        // result, so the caller sees a posted condition and not an exception.
                        PostSignedOutOfRange(value, in_listener);
                        return;
                    }
                }
                // Checked after the rescaling, so the digits are counted at the final scale.
                // NUMERIC(5,2) leaves 5 - 2 = 3 whole digits: 1234.50 has precision 6 at scale 2,
                // thus 4 whole digits, and is out of range. The max covers a scale larger than the
                // precision, where only values with no whole digits pass.
                if (m_isNumeric && (0 < m_targetPrecision) &&
                    (std::max(0, m_targetPrecision - m_targetScale) < IntegerDigitsOf(value)))
                {
                    PostSignedOutOfRange(value, in_listener);
                }
            }

        private:
            CNumericSource::NumericSource m_source;
            bool m_isNumeric;
            std::int16_t m_targetPrecision;
            std::int16_t m_targetScale;
        };

        // The whole part becomes the field; the leading precision bounds its digits.
        class NumericToSingleField : public CToSqlFixedSizeTarget
        {
        public:
            NumericToSingleField(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source,
                                 const SqlTypeMetadata& in_target)
                : CToSqlFixedSizeTarget(in_cell), m_source(in_source),
                  m_leadingPrecision(in_target.GetLengthOrIntervalPrecision())
            {
            }

            // Digits and sign travel separately: the field is read from the magnitude, and the
            // sign is taken from the original value at the end.
            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                *io_targetLength = sizeof(ZIVSingleFieldInterval);
                const ZIVExactNumericType value = m_source.Read(in_source);
                const ZIVExactNumericType magnitude = MagnitudeOf(value);
                std::uint32_t field = 0;
                // The overflow has already been posted by ReadIntervalField, so this path just
                // leaves, with the interval untouched.
                if (!ReadIntervalField(magnitude, m_leadingPrecision, in_listener, field))
                {
                    return;
                }
                ZIVSingleFieldInterval& interval = *static_cast<ZIVSingleFieldInterval*>(out_target);
                interval.Value = field;
                // A field of 0 is never marked negative: -0.4 gives Value 0 and IsNegative false,
                // and the lost fraction is reported by the truncation below.
                interval.IsNegative = !value.IsNonNegative() && (0 != field);
                // Asked of the magnitude, since the field no longer shows whether anything was
                // dropped.
                if (magnitude.HasFractionalPart())
                {
                    in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(1));
                }
            }

        private:
            CNumericSource::NumericSource m_source;
            std::uint64_t m_leadingPrecision;
        };

        // Whole seconds and the fraction at the column's seconds precision; digits beyond it are a
        // fractional truncation.
        class NumericToSecond : public CToSqlFixedSizeTarget
        {
        public:
            // The clamp to 0..9 keeps the fraction below 10^9, which fits its 32 bits, and bounds
            // the power of ten computed later. Its template argument is spelled out because the
            // literals are int while the precision is 16 bits wide.
            NumericToSecond(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source,
                            const SqlTypeMetadata& in_target)
                : CToSqlFixedSizeTarget(in_cell), m_source(in_source),
                  m_leadingPrecision(in_target.GetLengthOrIntervalPrecision()),
                  m_secondsPrecision(std::clamp<std::int16_t>(in_target.GetPrecision(), 0, 9))
            {
            }

            // Takes the value -12.3456 at a seconds precision of 2 through these steps: seconds
            // 12, units cut to 12.34, scaled to 1234, less 12 * 100, which leaves a fraction of
            // 34. The interval is negative, and the dropped digits post a truncation.
            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                *io_targetLength = sizeof(ZIVSecondInterval);
                const ZIVExactNumericType value = m_source.Read(in_source);
                const ZIVExactNumericType magnitude = MagnitudeOf(value);
                std::uint32_t seconds = 0;
                // This has to come before the 64-bit arithmetic: it limits the seconds to nine
                // digits, and the bound of 10^18 below rests on that.
                if (!ReadIntervalField(magnitude, m_leadingPrecision, in_listener, seconds))
                {
                    return;
                }
                // The magnitude in units of the fraction: below 10^18, so it fits 64 bits. Digits
                // beyond the column's precision are dropped first, however many the descriptor's
                // scale gives the value.
                ZIVExactNumericType units(magnitude);
                // Cutting must precede the multiplication. Done the other way round, the surplus
                // digits would be scaled up as well and would still be there as a fraction. The
                // result is kept because the cut is reported only after the interval is stored.
                const bool isCut = units.SetScale(m_secondsPrecision);
                units.MultiplyByTenToThePowerOf(m_secondsPrecision);
                bool overflow = false;
                // The overflow flag is required by the call but not examined, as the seconds and
                // the clamped precision already keep the number below 10^18.
                const std::uint64_t allUnits = units.GetUInt64(overflow);
                // The power of ten is built in integers, so it is exact; a precision of 0 leaves
                // it at 1, and the fraction then comes out as 0.
                std::uint64_t scale = 1;
                for (std::int16_t i = 0; i < m_secondsPrecision; ++i)
                {
                    scale *= 10;
                }
                ZIVSecondInterval& interval = *static_cast<ZIVSecondInterval*>(out_target);
                interval.Second = seconds;
                // Subtracting the whole seconds in the same units leaves just the fraction. Both
                // numbers come from the same magnitude with digits dropped, not rounded, so the
                // difference cannot go below zero.
                interval.Fraction =
                    static_cast<std::uint32_t>(allUnits - (static_cast<std::uint64_t>(seconds) * scale));
                // The sign is decided after the cut: -0.001 at a precision of 2 is stored as a
                // plain zero, not a negative one, with the truncation still posted.
                interval.IsNegative = !value.IsNonNegative() && !(0 == seconds && 0 == interval.Fraction);
                if (isCut)
                {
                    in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(1));
                }
            }

        private:
            CNumericSource::NumericSource m_source;
            std::uint64_t m_leadingPrecision;
            std::int16_t m_secondsPrecision;
        };

        // Maps a SQL type to the function that creates its cell. It is constexpr so that the whole
        // row can be built at compile time by GetNumericToSqlCreators.
        constexpr CToSqlCreatorFunc PickNumericCell(std::int32_t in_sqlType)
        {
            if (IsNarrowCharacterSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<NumericToNarrowText, ZIV_C_NUMERIC>;
            }
            if (IsWideCharacterSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<NumericToWideText, ZIV_C_NUMERIC>;
            }
            if (ZIV_SQL_BIT == in_sqlType)
            {
                return &CreateCToSqlCell<NumericToBit, ZIV_C_NUMERIC>;
            }
            if (IsIntegerSqlType(in_sqlType) || IsApproximateSqlType(in_sqlType))
            {
                // Both families share one functor, which tells the types apart by the SQL type
                // stored in the cell.
                return &CreateCToSqlCell<NumericToNumber, ZIV_C_NUMERIC>;
            }
            if (IsExactSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<NumericToExact, ZIV_C_NUMERIC>;
            }
            if (IsWholeSingleFieldIntervalSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<NumericToSingleField, ZIV_C_NUMERIC>;
            }
            // SECOND stands apart from the other single-field intervals because it also carries a
            // fraction, and so needs a different structure and a seconds precision.
            if (ZIV_SQL_INTERVAL_SECOND == in_sqlType)
            {
                return &CreateCToSqlCell<NumericToSecond, ZIV_C_NUMERIC>;
            }
            // Reaching a throw while a constant is being evaluated is a compile error, so a type
            // in the row that no branch above covers stops the build and does not fail at run
            // time.
            throw "a numeric cell without a body";
        }
    }

    // The span does not own its entries; it refers to an array that lives as long as the program,
    // so callers may keep it.
    std::span<const CToSqlCreatorEntry> GetNumericToSqlCreators()
    {
        // static is essential here: an automatic array would be gone on return and leave the span
        // dangling. constexpr forces PickNumericCell to run during compilation.
        static constexpr auto ENTRIES = MakeCToSqlRow<ZIV_C_NUMERIC>(&PickNumericCell);
        return ENTRIES;
    }
}
