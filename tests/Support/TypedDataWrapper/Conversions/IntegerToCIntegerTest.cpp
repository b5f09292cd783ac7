/*
 * Checks integer-to-integer conversions over 8 SQL types and 11 C types. CheckAllRows expands to
 * one CheckRow per SQL type, which expands to one CheckPair per C type; CheckPair feeds the edge
 * values its source can hold through RunFunctor and compares each outcome with an independent
 * range table. Values are held in 128 bits, so signed and unsigned 64-bit numbers compare exactly.
 * Short tests after the sweep cover bit-reinterpretation traps, the error result a listener
 * retains and the stand-alone conversion function.
 */
#include "Support/TypedDataWrapper/Conversions/IntegerToCInteger.h"

#include "IntegerConversionTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

using namespace Drovo::Support;
using namespace Drovo::Support::IntegerConversionTest;

namespace
{
    using Wide = __int128;

    // What each C integer type can hold, written out here rather than derived from the code under
    // test: TINYINT, SHORT and LONG are signed.
    struct CIntegerRange
    {
        std::int32_t m_cType;
        // Size in bytes, which is both the length the functor must report and the number of bytes
        // it may write.
        std::int64_t m_width;
        Wide m_min;
        Wide m_max;
    };
    constexpr Wide TWO_TO_63 = Wide{1} << 63;
    constexpr CIntegerRange C_INTEGER_RANGES[] = {
        {ZIV_C_STINYINT, 1, -128, 127},
        {ZIV_C_UTINYINT, 1, 0, 255},
        {ZIV_C_TINYINT, 1, -128, 127},
        {ZIV_C_SBIGINT, 8, -TWO_TO_63, TWO_TO_63 - 1},
        {ZIV_C_UBIGINT, 8, 0, (Wide{1} << 64) - 1},
        {ZIV_C_SSHORT, 2, -32768, 32767},
        {ZIV_C_USHORT, 2, 0, 65535},
        {ZIV_C_SHORT, 2, -32768, 32767},
        {ZIV_C_SLONG, 4, -2147483648LL, 2147483647},
        {ZIV_C_ULONG, 4, 0, 4294967295LL},
        {ZIV_C_LONG, 4, -2147483648LL, 2147483647},
    };
    // The count has to match the 11 offsets that CheckAllRows passes on; a C type with no row
    // would make RangeOf throw and fail the test. Row order does not matter, because RangeOf
    // searches by type code.
    static_assert(std::size(C_INTEGER_RANGES) == 11);

    const CIntegerRange& RangeOf(std::int32_t in_cType)
    {
        for (const CIntegerRange& range : C_INTEGER_RANGES)
        {
            if (range.m_cType == in_cType)
            {
                return range;
            }
        }
        throw std::logic_error("no range");
    }

    // Maps an SQL type code to the C++ type its value is stored in. The primary template stays
    // undefined, so a code outside the eight specialisations stops the build instead of being
    // tested with a wrong type.
    template <std::int32_t SqlType>
    struct SourceOf;
    template <>
    struct SourceOf<ZIV_SQL_STINYINT>
    {
        using Type = std::int8_t;
    };
    template <>
    struct SourceOf<ZIV_SQL_UTINYINT>
    {
        using Type = std::uint8_t;
    };
    template <>
    struct SourceOf<ZIV_SQL_SSMALLINT>
    {
        using Type = std::int16_t;
    };
    template <>
    struct SourceOf<ZIV_SQL_USMALLINT>
    {
        using Type = std::uint16_t;
    };
    template <>
    struct SourceOf<ZIV_SQL_SINTEGER>
    {
        using Type = std::int32_t;
    };
    template <>
    struct SourceOf<ZIV_SQL_UINTEGER>
    {
        using Type = std::uint32_t;
    };
    template <>
    struct SourceOf<ZIV_SQL_SBIGINT>
    {
        using Type = std::int64_t;
    };
    template <>
    struct SourceOf<ZIV_SQL_UBIGINT>
    {
        using Type = std::uint64_t;
    };

    // Every bound of every storage, and its neighbours.
    constexpr Wide EDGES[] = {-TWO_TO_63,
                              -TWO_TO_63 + 1,
                              -2147483649LL,
                              -2147483648LL,
                              -32769,
                              -32768,
                              -129,
                              -128,
                              -1,
                              0,
                              1,
                              2,
                              127,
                              128,
                              255,
                              256,
                              32767,
                              32768,
                              65535,
                              65536,
                              2147483647,
                              2147483648LL,
                              4294967295LL,
                              4294967296LL,
                              TWO_TO_63 - 1,
                              TWO_TO_63,
                              (Wide{1} << 64) - 1};

    // Width alone is ambiguous: the byte 0xFF is -1 for a signed type and 255 for an unsigned one.
    // The sign of the range's minimum settles how to read it, and widening afterwards keeps the
    // value.
    Wide ReadTarget(const FunctorOutcome& in_outcome, const CIntegerRange& in_range)
    {
        const bool isSigned = in_range.m_min < 0;
        switch (in_range.m_width)
        {
            case 1:
                return isSigned ? Wide{in_outcome.TargetAs<std::int8_t>()} : Wide{in_outcome.TargetAs<std::uint8_t>()};
            case 2:
                return isSigned ? Wide{in_outcome.TargetAs<std::int16_t>()}
                                : Wide{in_outcome.TargetAs<std::uint16_t>()};
            case 4:
                return isSigned ? Wide{in_outcome.TargetAs<std::int32_t>()}
                                : Wide{in_outcome.TargetAs<std::uint32_t>()};
            default:
                return isSigned ? Wide{in_outcome.TargetAs<std::int64_t>()}
                                : Wide{in_outcome.TargetAs<std::uint64_t>()};
        }
    }

    // std::to_string has no 128-bit overload, so the digits are built by hand. For -129 the loop
    // yields 9, 2 and 1, each inserted in front, and a zero still gives one digit because the loop
    // body runs before its test.
    std::string Describe(std::int32_t in_sqlType, std::int32_t in_cType, Wide in_value)
    {
        const bool negative = in_value < 0;
        // Negating after the cast to unsigned avoids signed overflow even for the lowest 128-bit
        // value.
        unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(in_value) : in_value;
        std::string digits;
        do
        {
            digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
            magnitude /= 10;
        } while (0 != magnitude);
        return "SQL " + std::to_string(in_sqlType) + " -> C " + std::to_string(in_cType) + ": " +
               (negative ? "-" : "") + digits;
    }

    // One pair over every edge value its source can hold, against the range table: an exact store
    // with nothing posted, or one "NumericValOutOfRange" with the direction and an untouched target.
    template <std::int32_t SqlType, std::int32_t CType>
    void CheckPair()
    {
        using Source = typename SourceOf<SqlType>::Type;
        const CIntegerRange& range = RangeOf(CType);
        const SqlToCFunctor<SqlType, CType> functor;
        for (Wide edge : EDGES)
        {
            // Skipping edges outside the source's range means the later cast to Source cannot
            // change the value. An 8-bit signed source keeps six edges: -128, -1, 0, 1, 2 and 127.
            if ((edge < std::numeric_limits<Source>::min()) || (std::numeric_limits<Source>::max() < edge))
            {
                continue;
            }
            SCOPED_TRACE(Describe(SqlType, CType, edge));
            for (bool withTarget : {true, false})
            {
                // The length cell enters as -77, which no width equals, so the next check proves
                // the functor overwrote it, for refused values and null targets as well.
                const FunctorOutcome outcome = RunFunctor(functor, static_cast<Source>(edge), withTarget, -77);
                EXPECT_EQ(range.m_width, outcome.m_length);
                // The range check applies with and without a target. For a signed 1-byte C type,
                // 128 must post OVERFLOW_TOO_LARGE and -129 OVERFLOW_TOO_SMALL, while 127 and -128
                // are stored.
                if (range.m_max < edge)
                {
                    EXPECT_TRUE(outcome.PostedOnly("NumericValOutOfRange", OVERFLOW_TOO_LARGE));
                    EXPECT_TRUE(outcome.TargetUntouched());
                }
                else if (edge < range.m_min)
                {
                    EXPECT_TRUE(outcome.PostedOnly("NumericValOutOfRange", OVERFLOW_TOO_SMALL));
                    EXPECT_TRUE(outcome.TargetUntouched());
                }
                else
                {
                    EXPECT_TRUE(outcome.m_posts.empty());
                    if (withTarget)
                    {
                        EXPECT_TRUE(edge == ReadTarget(outcome, range));
                        for (std::size_t i = static_cast<std::size_t>(range.m_width); i < TARGET_SIZE; ++i)
                        {
                            ASSERT_EQ(TARGET_MARKER, outcome.m_target[i]) << "byte " << i;
                        }
                    }
                    else
                    {
                        EXPECT_TRUE(outcome.TargetUntouched());
                    }
                }
            }
        }
    }

    // Adds the offsets 0 to 10 to ZIV_C_STINYINT, which relies on the 11 C type codes being
    // consecutive. The comma fold runs the pairs one after another.
    template <std::int32_t SqlType, std::int32_t... CTypes>
    void CheckRow(std::integer_sequence<std::int32_t, CTypes...>)
    {
        (CheckPair<SqlType, CTypes + ZIV_C_STINYINT>(), ...);
    }

    // Uses the same offset scheme for the SQL side, so the eight codes from ZIV_SQL_STINYINT on
    // must be consecutive too.
    template <std::int32_t... SqlTypes>
    void CheckAllRows(std::integer_sequence<std::int32_t, SqlTypes...>)
    {
        (CheckRow<SqlTypes + ZIV_SQL_STINYINT>(std::make_integer_sequence<std::int32_t, 11>{}), ...);
    }
}

// The whole family: 88 pairs, each over the storage edges, with and without a target.
TEST(IntegerToCIntegerTest, EveryPairStoresExactlyOrReportsTheDirection)
{
    CheckAllRows(std::make_integer_sequence<std::int32_t, 8>{});
}

// The cases that wrapping or reinterpreting the bits would get wrong.
TEST(IntegerToCIntegerTest, ComparesExactValuesNotBits)
{
    // Kept as raw bits, these values would become other numbers: 2147483648 would turn into
    // -2147483648, -1 into 18446744073709551615, and 200 into -56.
    EXPECT_TRUE(RunFunctor(SqlToCFunctor<ZIV_SQL_UINTEGER, ZIV_C_SLONG>(), std::uint32_t{2147483648u})
                    .PostedOnly("NumericValOutOfRange", OVERFLOW_TOO_LARGE));
    EXPECT_TRUE(RunFunctor(SqlToCFunctor<ZIV_SQL_SBIGINT, ZIV_C_UBIGINT>(), std::int64_t{-1})
                    .PostedOnly("NumericValOutOfRange", OVERFLOW_TOO_SMALL));
    EXPECT_TRUE(RunFunctor(SqlToCFunctor<ZIV_SQL_UBIGINT, ZIV_C_SBIGINT>(), std::uint64_t{9223372036854775808u})
                    .PostedOnly("NumericValOutOfRange", OVERFLOW_TOO_LARGE));
    EXPECT_TRUE(RunFunctor(SqlToCFunctor<ZIV_SQL_UTINYINT, ZIV_C_TINYINT>(), std::uint8_t{200})
                    .PostedOnly("NumericValOutOfRange", OVERFLOW_TOO_LARGE));

    // Widening has to follow the source's sign: -5 needs its upper four bytes filled with ones,
    // while 4294967295 needs zeros there, or it would read as -1.
    const FunctorOutcome negative = RunFunctor(SqlToCFunctor<ZIV_SQL_SINTEGER, ZIV_C_SBIGINT>(), std::int32_t{-5});
    EXPECT_EQ(-5, negative.TargetAs<std::int64_t>());
    const FunctorOutcome large =
        RunFunctor(SqlToCFunctor<ZIV_SQL_UINTEGER, ZIV_C_SBIGINT>(), std::uint32_t{4294967295u});
    EXPECT_EQ(4294967295, large.TargetAs<std::int64_t>());
}

// The result is an error: a single-value conversion keeps "NumericValOutOfRange" as its result.
TEST(IntegerToCIntegerTest, OutOfRangeIsAnErrorResult)
{
    RetainingConversionListener listener;
    // One below the signed 8-bit minimum; wrapping would give 127. The target's 9 must survive,
    // yet the length is still the target's width of 1.
    const std::int16_t value = -129;
    std::int8_t target = 9;
    std::int64_t length = 0;
    SqlToCFunctor<ZIV_SQL_SSMALLINT, ZIV_C_TINYINT>()(&value, sizeof(value), &target, &length, &listener);
    ASSERT_NE(nullptr, listener.GetResult());
    EXPECT_EQ(CONV_NUMERIC_OUT_OF_RANGE, listener.GetResult()->GetConversionState());
    EXPECT_EQ(OVERFLOW_TOO_SMALL, listener.GetResult()->GetOverflowInfo());
    EXPECT_EQ(9, target);
    EXPECT_EQ(1, length);
}

// The stand-alone body behaves as the functor.
TEST(IntegerToCIntegerTest, StandAloneBody)
{
    RecordingConversionListener listener;
    // This is the exact lower bound of the 32-bit target, so the range check must include its
    // limits. The template arguments name the source type first, then the target.
    const std::int64_t value = -2147483648LL;
    std::int32_t target = 0;
    std::int64_t length = 0;
    ConvertIntegerToInteger<std::int64_t, std::int32_t>(&value, 8, &target, &length, &listener);
    EXPECT_EQ(-2147483648, target);
    EXPECT_EQ(4, length);
    EXPECT_TRUE(listener.m_posts.empty());
}
