// The C integer parameters (SQL_C_STINYINT to SQL_C_LONG) into the 26 number targets. Every
// range check compares values, never bit patterns: a negative value is out of range for an
// unsigned target whatever its C type (SQL_C_TINYINT included), and nothing is written then.
// Text targets take the decimal text, at the descriptor's scale for the 8-bit and 16-bit types;
// a target length of 0 sets no limit below the longest text of the type.
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverter.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverterFamilies.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlFunctorSupport.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlNumberTargets.h"
#include "Support/TypedDataWrapper/Conversions/NumericTypesConversion.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"

#include <cstring>
#include <limits>
#include <utility>

namespace Drovo::Support
{
    namespace
    {
        // A range test on the codes, so it holds only while the integer C types are numbered
        // without a foreign code between ZIV_C_STINYINT and ZIV_C_LONG.
        constexpr bool IsIntegerCType(std::int32_t in_cType)
        {
            return (ZIV_C_STINYINT <= in_cType) && (in_cType <= ZIV_C_LONG);
        }

        // What the bodies need of a C integer type: its width and signedness, whether the
        // descriptor's scale applies to it, and the longest text of its values (sign included).
        // SQL_C_TINYINT, SQL_C_SHORT and SQL_C_LONG are the signed types of their width.
        struct CIntegerKind
        {
            std::uint8_t m_size;
            bool m_isSigned;
            bool m_isScaled;
            // Counted in characters, not bytes; IntegerToText uses it to cap the room it offers
            // for narrow text.
            std::uint64_t m_narrowBound;

            // One code unit more than the narrow bound, so SQL_C_STINYINT has 4 for narrow text
            // and 5 for wide. The unit's size in bytes is applied by the caller.
            std::uint64_t WideBound() const { return m_narrowBound + 1; }
        };

        // The bounds come from the extreme value of each type: "-128" has 4 characters and "255"
        // has 3, "-32768" has 6 and "65535" has 5, "-2147483648" has 11. Both 64-bit types need
        // 20, the signed one for 19 digits and a sign, the unsigned one for 20 digits.
        constexpr CIntegerKind KindOf(std::int32_t in_cType)
        {
            switch (in_cType)
            {
                case ZIV_C_STINYINT:
                case ZIV_C_TINYINT:
                    return {1, true, true, 4};
                case ZIV_C_UTINYINT:
                    return {1, false, true, 3};
                case ZIV_C_SBIGINT:
                    return {8, true, false, 20};
                case ZIV_C_UBIGINT:
                    return {8, false, false, 20};
                case ZIV_C_SSHORT:
                case ZIV_C_SHORT:
                    return {2, true, true, 6};
                case ZIV_C_USHORT:
                    return {2, false, true, 5};
                case ZIV_C_SLONG:
                case ZIV_C_LONG:
                    return {4, true, false, 11};
                // ZIV_C_ULONG is the one C type of the rows below that has no case of its own. A
                // new integer type needs its own case, or it would be read as four unsigned bytes.
                default:
                    return {4, false, false, 10};
            }
        }

        // An application integer widened without loss: signed types to int64, unsigned to uint64.
        struct CIntegerValue
        {
            // Says which of the two values below is the real one; the other is the same bytes read
            // with the wrong signedness.
            bool m_isSigned;
            std::int64_t m_signed;
            std::uint64_t m_unsigned;

            // Calls in_use with the value in its widened type.
            template <typename Use>
            decltype(auto) Visit(Use&& in_use) const
            {
                // Both branches are compiled, so in_use must accept std::int64_t as well as
                // std::uint64_t, which is why the callers pass generic lambdas. The two results
                // also need a common type.
                return m_isSigned ? in_use(m_signed) : in_use(m_unsigned);
            }
        };

        CIntegerValue ReadCInteger(const CIntegerKind& in_kind, const void* in_source)
        {
            CIntegerValue value{in_kind.m_isSigned, 0, 0};
            // Each size reads the same bytes twice, once signed and once unsigned, and leaves the
            // choice to Visit. The byte 0xFF becomes -1 and 255: SQL_C_STINYINT then uses -1 and
            // SQL_C_UTINYINT uses 255.
            switch (in_kind.m_size)
            {
                case 1:
                    value.m_signed = ReadCValue<std::int8_t>(in_source);
                    value.m_unsigned = ReadCValue<std::uint8_t>(in_source);
                    break;
                case 2:
                    value.m_signed = ReadCValue<std::int16_t>(in_source);
                    value.m_unsigned = ReadCValue<std::uint16_t>(in_source);
                    break;
                case 4:
                    value.m_signed = ReadCValue<std::int32_t>(in_source);
                    value.m_unsigned = ReadCValue<std::uint32_t>(in_source);
                    break;
                // Size 8, the one size KindOf returns that has no case above.
                default:
                    value.m_signed = ReadCValue<std::int64_t>(in_source);
                    value.m_unsigned = ReadCValue<std::uint64_t>(in_source);
                    break;
            }
            return value;
        }

        // The value as an exact numeric, at in_scale where the type takes the descriptor's scale.
        ZIVExactNumericType ToExact(const CIntegerKind& in_kind, const CIntegerValue& in_value, std::int16_t in_scale)
        {
            // The 32-bit and 64-bit types leave here as whole numbers, and in_scale has no effect
            // on them.
            if (!in_kind.m_isScaled)
            {
                return in_value.Visit([](auto in_integer) { return ZIVExactNumericType(in_integer); });
            }
            if (in_value.m_isSigned)
            {
                return ZIVExactNumericType(in_value.m_signed, in_scale);
            }
            return ZIVExactNumericType(in_value.m_unsigned, in_scale, 1);
        }

        // The magnitude's digits before the decimal point; a value below 1 has one (its zero).
        std::int32_t IntegerDigitsOf(const ZIVExactNumericType& in_value)
        {
            // With precision 4 and scale 2 the result is 2 digits. With precision 2 and scale 3
            // the difference is -1, which the lower bound raises to 1. The result is thus at least
            // 1, and the caller can cast it to unsigned.
            const std::int32_t fraction = std::max<std::int32_t>(0, in_value.GetScale());
            return std::max<std::int32_t>(1, in_value.GetPrecision() - fraction);
        }

        // The base of the bodies: the C type's kind, read from the cell.
        class IntegerBody
        {
        protected:
            explicit IntegerBody(const CToSqlCell& in_cell) : m_kind(KindOf(in_cell.m_cType)) {}

            CIntegerValue Read(const void* in_source) const { return ReadCInteger(m_kind, in_source); }

            // Lives in the base class so that it is set before any member of a derived body;
            // IntegerToText needs it in the initialiser of its capacity.
            CIntegerKind m_kind;
        };

        // Integer targets and BIT: the value when the target's range holds it (BIT: 0 or 1).
        class IntegerToInteger : public IntegerBody, public CToSqlFixedSizeTarget
        {
        public:
            IntegerToInteger(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata&)
                : IntegerBody(in_cell), CToSqlFixedSizeTarget(in_cell),
                  m_target(GetCToSqlIntegerTarget(in_cell.m_sqlType))
            {
            }

            // The length is set before the checks, so it holds the target's size even when the
            // value is refused.
            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                *io_targetLength = m_target.m_size;
                Read(in_source).Visit(
                    [&](auto in_value)
                    {
                        // in_value may be signed or unsigned while the limits have a type of their
                        // own. std::cmp_less compares the mathematical values, where a plain <
                        // could turn -1 into a huge unsigned number and let it pass this test. A
                        // value below the minimum posts 1, one above the maximum posts 0: for a
                        // target of 0 to 255, -1 posts 1 and 300 posts 0.
                        if (std::cmp_less(in_value, m_target.m_min))
                        {
                            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(1));
                            return;
                        }
                        if (std::cmp_greater(in_value, m_target.m_max))
                        {
                            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(0));
                            return;
                        }
                        // The cast keeps the two's complement bits, so the low bytes are right for
                        // a narrower signed target too: -5 becomes 0xFFFFFFFFFFFFFFFB, whose
                        // lowest byte 0xFB is -5 in 8 bits.
                        StoreCToSqlInteger(static_cast<std::uint64_t>(in_value), m_target, out_target);
                    });
            }

        private:
            // Size and limits of the target, looked up once from the cell's SQL type, so one body
            // serves all integer widths and BIT.
            CToSqlIntegerTarget m_target;
        };

        // REAL, FLOAT, DOUBLE: the nearest floating-point value.
        class IntegerToApproximate : public IntegerBody, public CToSqlFixedSizeTarget
        {
        public:
            IntegerToApproximate(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata&)
                : IntegerBody(in_cell), CToSqlFixedSizeTarget(in_cell), m_isReal(ZIV_SQL_REAL == in_cell.m_sqlType)
            {
            }

            // Needs no range check, because even the largest 64-bit integer, about 1.8e19, lies
            // far inside the range of float. Large values can lose low digits, and this is not
            // reported to the listener.
            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener*) const
            {
                const CIntegerValue value = Read(in_source);
                if (m_isReal)
                {
                    // Converted straight from the integer, not by way of double, so the value is
                    // rounded once. A float has 24 significant bits: 16777216 is kept exactly, but
                    // 16777217 is not.
                    const float stored = value.Visit([](auto in_value) { return static_cast<float>(in_value); });
                    std::memcpy(out_target, &stored, sizeof(stored));
                    *io_targetLength = sizeof(stored);
                    return;
                }
                // Exact up to 2^53 in magnitude, which covers every 8-bit, 16-bit and 32-bit
                // source; larger 64-bit values may be rounded.
                const double stored = value.Visit([](auto in_value) { return static_cast<double>(in_value); });
                std::memcpy(out_target, &stored, sizeof(stored));
                *io_targetLength = sizeof(stored);
            }

        private:
            // True selects a four-byte float; FLOAT and DOUBLE columns both take the double path.
            bool m_isReal;
        };

        // NUMERIC and DECIMAL: the integer must fit the precision less the scale.
        class IntegerToExact : public IntegerBody, public CToSqlFixedSizeTarget
        {
        public:
            IntegerToExact(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
                : IntegerBody(in_cell), CToSqlFixedSizeTarget(in_cell), m_target(in_target)
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                // The integer is taken as it stands for all source types. The descriptor's scale,
                // which the text and single-field bodies apply to 8-bit and 16-bit sources, plays
                // no part here.
                ZIVExactNumericType exact =
                    Read(in_source).Visit([](auto in_value) { return ZIVExactNumericType(in_value); });
                *io_targetLength = sizeof(ZIVExactNumericType);
                // The fit against the column is left to the target object, which gets the listener
                // for that purpose. The length is already set, so it does not depend on the
                // outcome.
                m_target.Store(exact, out_target, in_listener);
            }

        private:
            CToSqlExactTarget m_target;
        };

        // Text: the decimal digits, never cut (a short column is out of range); wide text holds the
        // same characters in the target's encoding.
        class IntegerToText : public IntegerBody
        {
        public:
            // The capacity ends up in bytes: for wide text the limit in characters is multiplied
            // by the code unit's size, so 5 characters of two bytes give 10.
            IntegerToText(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source,
                          const SqlTypeMetadata& in_target)
                : IntegerBody(in_cell), m_sourceScale(in_source.GetScale()),
                  m_isWide(IsWideCharacterSqlType(in_cell.m_sqlType)), m_encoding(in_target.GetEncoding()),
                  m_capacity(m_isWide
                                 ? EncodingInfo::GetNumBytesInCodeUnit(m_encoding) *
                                       CToSqlTextCapacity(in_target.GetLengthOrIntervalPrecision(), m_kind.WideBound())
                                 : CToSqlTextCapacity(in_target.GetLengthOrIntervalPrecision(), m_kind.m_narrowBound))
            {
            }

            std::int64_t GetPresetLength() const { return static_cast<std::int64_t>(m_capacity); }

            // Must run before the first conversion whose text should follow these flags, as the
            // call operator reads only the stored copies.
            void ApplyConversionFlags(IConversionFlagsSource& in_flags)
            {
                m_keepLeadingZero = in_flags.KeepNumStringLeadingZero();
                m_truncateZero = in_flags.TruncateNumStringZero();
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                *io_targetLength = static_cast<std::int64_t>(m_capacity);
                // The scale from the source descriptor takes effect only for 8-bit and 16-bit
                // sources; ToExact drops it for the wider ones.
                const ZIVExactNumericType value = ToExact(m_kind, Read(in_source), m_sourceScale);
                if (m_isWide)
                {
                    // io_targetLength goes in holding the capacity in bytes, which is why it is
                    // set at the top, before either converter is called.
                    NumericTypesConversion::ConvertExactNumericToWChar(value, out_target, io_targetLength, m_encoding,
                                                                       in_listener, m_keepLeadingZero, m_truncateZero,
                                                                       false);
                    return;
                }
                NumericTypesConversion::ConvertExactNumericToChar(value, static_cast<char*>(out_target),
                                                                  io_targetLength, in_listener, m_keepLeadingZero,
                                                                  m_truncateZero, false);
            }

        private:
            std::int16_t m_sourceScale;
            // This member and m_encoding must stay declared before m_capacity. Its initialiser
            // reads both, and members are initialised in declaration order, whatever the order of
            // the constructor's list.
            bool m_isWide;
            EncodingType m_encoding;
            std::uint64_t m_capacity;
            // Both flags stay false unless ApplyConversionFlags is called.
            bool m_keepLeadingZero = false;
            bool m_truncateZero = false;
        };

        // Single-field intervals other than SECOND: the value (at the descriptor's scale for the
        // 8-bit and 16-bit types) in the one field; the leading precision bounds its integer digits,
        // a dropped fraction is reported.
        class IntegerToSingleField : public IntegerBody, public CToSqlFixedSizeTarget
        {
        public:
            IntegerToSingleField(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source,
                                 const SqlTypeMetadata& in_target)
                : IntegerBody(in_cell), CToSqlFixedSizeTarget(in_cell), m_sourceScale(in_source.GetScale()),
                  m_leadingPrecision(CToSqlLeadingPrecision(in_target))
            {
            }

            // Sign first, then magnitude, then limits, then the stored field: each step relies on
            // the one before it. A lost fraction is looked at last, because it does not stop the
            // value from being stored.
            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                ZIVExactNumericType value = ToExact(m_kind, Read(in_source), m_sourceScale);
                ZIVSingleFieldInterval& interval = *static_cast<ZIVSingleFieldInterval*>(out_target);
                *io_targetLength = sizeof(ZIVSingleFieldInterval);
                interval.IsNegative = !value.IsNonNegative();
                // The field holds a magnitude and the sign lives in IsNegative, so the limit tests
                // and the unsigned cast below count on a value that is not negative.
                if (interval.IsNegative)
                {
                    -value;
                }
                bool overflow = false;
                const std::int32_t whole = value.GetInt32(overflow);
                // Three limits apply: the value must fit 32 bits, have at most nine digits, and
                // have no more integer digits than the leading precision. With a leading precision
                // of 2, 99 passes and 123 is refused for its third digit. Digits after the decimal
                // point do not count, so 12.34 passes as well.
                if (overflow || (whole > 999999999) ||
                    (static_cast<std::uint64_t>(IntegerDigitsOf(value)) > m_leadingPrecision))
                {
                    in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(0));
                    return;
                }
                interval.Value = static_cast<std::uint32_t>(whole);
                // The whole part is already stored, so this post accompanies a usable value: 12.34
                // leaves 12 in the field and reports the lost .34.
                if (value.HasFractionalPart())
                {
                    in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(1));
                }
            }

        private:
            std::int16_t m_sourceScale;
            // Most integer digits the column's leading field accepts, compared with
            // IntegerDigitsOf.
            std::uint64_t m_leadingPrecision;
        };

        // SECOND: whole seconds, no fraction.
        class IntegerToSecond : public IntegerBody, public CToSqlFixedSizeTarget
        {
        public:
            // The source descriptor is not used, so 8-bit and 16-bit values count as whole seconds
            // whatever scale it carries.
            IntegerToSecond(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
                : IntegerBody(in_cell), CToSqlFixedSizeTarget(in_cell),
                  m_leadingPrecision(CToSqlLeadingPrecision(in_target))
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                *io_targetLength = sizeof(ZIVSecondInterval);
                Read(in_source).Visit(
                    [&](auto in_value)
                    {
                        // std::cmp_less also suits the unsigned instantiation of this lambda,
                        // where it is simply false.
                        const bool isNegative = std::cmp_less(in_value, 0);
                        // The digit count enforces the column's leading precision, and the fixed
                        // limits cap the field at nine digits even if that precision is larger.
                        // With a leading precision of 2, 75 passes and 100 is refused with code 0;
                        // a refused negative value posts 1.
                        if ((CountDecimalDigits(in_value) > m_leadingPrecision) ||
                            std::cmp_greater(in_value, 999999999) || std::cmp_less(in_value, -999999999))
                        {
                            in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(isNegative ? 1 : 0));
                            return;
                        }
                        // The target is touched only after the checks, so a refused value leaves
                        // the interval as it was.
                        ZIVSecondInterval& interval = *static_cast<ZIVSecondInterval*>(out_target);
                        interval.IsNegative = isNegative;
                        // The checks above leave at most nine digits, so neither the cast to
                        // std::int64_t nor the negation can overflow, and the magnitude fits 32
                        // bits. -75 is stored as 75 with IsNegative set.
                        interval.Second = static_cast<std::uint32_t>(isNegative ? -static_cast<std::int64_t>(in_value)
                                                                                : static_cast<std::int64_t>(in_value));
                        interval.Fraction = 0;
                    });
            }

        private:
            std::uint64_t m_leadingPrecision;
        };

        template <std::int32_t CType>
        constexpr CToSqlCreatorFunc PickIntegerCell(std::int32_t in_sqlType)
        {
            // KindOf would quietly treat an unknown C type as four unsigned bytes, so a wrong
            // template argument is stopped here at compile time.
            static_assert(IsIntegerCType(CType));
            // BIT shares the integer body because its rule is also a plain range check, with the
            // limits 0 and 1.
            if ((ZIV_SQL_BIT == in_sqlType) || IsIntegerSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<IntegerToInteger, CType>;
            }
            if (IsApproximateSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<IntegerToApproximate, CType>;
            }
            if (IsExactSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<IntegerToExact, CType>;
            }
            if (IsCharacterSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<IntegerToText, CType>;
            }
            // SECOND is left out of this group and handled next, because its target is a
            // ZIVSecondInterval with a fraction field.
            if (IsWholeSingleFieldIntervalSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<IntegerToSingleField, CType>;
            }
            if (ZIV_SQL_INTERVAL_SECOND == in_sqlType)
            {
                return &CreateCToSqlCell<IntegerToSecond, CType>;
            }
            // Reached only if a target type of the row matches no test above. As the row is
            // evaluated at compile time, the throw then breaks the build.
            throw "an integer cell without a body";
        }

        template <std::int32_t CType>
        constexpr auto MakeIntegerRow()
        {
            // The C type is fixed as a template argument, so the picker passed on takes only the
            // SQL type.
            return MakeCToSqlRow<CType>(&PickIntegerCell<CType>);
        }
    }

    std::span<const CToSqlCreatorEntry> GetIntegerToSqlCreators()
    {
        // One row for each integer C type, joined at compile time into a static array that
        // outlives the call, as the returned span needs.
        static constexpr auto ENTRIES = JoinCToSqlEntries(
            MakeIntegerRow<ZIV_C_STINYINT>(), MakeIntegerRow<ZIV_C_UTINYINT>(), MakeIntegerRow<ZIV_C_TINYINT>(),
            MakeIntegerRow<ZIV_C_SBIGINT>(), MakeIntegerRow<ZIV_C_UBIGINT>(), MakeIntegerRow<ZIV_C_SSHORT>(),
            MakeIntegerRow<ZIV_C_USHORT>(), MakeIntegerRow<ZIV_C_SHORT>(), MakeIntegerRow<ZIV_C_SLONG>(),
            MakeIntegerRow<ZIV_C_ULONG>(), MakeIntegerRow<ZIV_C_LONG>());
        // 11 C types times 26 targets make 286 entries. Adding or dropping a type on either side
        // fails here until the figures are changed to match.
        static_assert(11 * 26 == ENTRIES.size());
        return ENTRIES;
    }
}
