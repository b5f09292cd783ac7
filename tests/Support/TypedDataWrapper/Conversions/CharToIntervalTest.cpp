/*
 * Converts interval text into the C interval record, both as bare values such as 1 02:03:04.5 and
 * as INTERVAL literals, then tests the parsing functions and digit readers on their own. Functors
 * for different interval kinds are erased to one callable type so that they can share a table.
 * Check runs such a table and compares the record, the posts, the length and the byte after the
 * record. Wide text needs the platform, which its fixture starts and stops; the parsing tests
 * bypass functor and record and look at the parsed fields.
 */
#include "Support/TypedDataWrapper/Conversions/CharToInterval.h"

#include "IntervalConversionTestSupport.h"
#include "Support/IntervalParser/IntervalData.h"
#include "Support/IntervalParser/IntervalParserFacade.h"
#include "Support/PlatformAbstraction/Platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        using namespace IntervalConvTest;

        // Builds the functor for interval kind C and hides its type, since each kind is a separate
        // template instance. Without arguments a leading field may have two digits and a fraction
        // six; a row passes other numbers to move those limits.
        template <std::int32_t C>
        AnyFunctor Narrow(std::uint64_t in_leadingPrecision = 2, std::int16_t in_fractionalPrecision = 6)
        {
            return Erase(SqlToCFunctor<ZIV_SQL_VARCHAR, C>(in_leadingPrecision, in_fractionalPrecision));
        }

        // Stands for a record of zeros in which not even the interval type is set. Some refusals
        // leave this, others leave the type with empty or partly filled fields, and the tables
        // keep the two apart.
        const IntervalImage ZEROED{};

        // Expected is compared for refused text as well, so a row fixes what remains in the record
        // after an error and not just the post.
        struct Case
        {
            const char* Text;
            AnyFunctor Call;
            IntervalImage Expected;
            std::vector<Post> Posts;
        };

        // Shared loop for the tables of narrow text. The row's text appears in the trace, because
        // a failure is reported from this function and not from the row.
        void Check(const std::vector<Case>& in_cases)
        {
            for (const Case& c : in_cases)
            {
                SCOPED_TRACE(c.Text);
                const std::string text = c.Text;
                const Outcome outcome = Convert(c.Call, text.data(), static_cast<std::int64_t>(text.size()), 0);
                // The record takes 28 bytes, and that length is reported for refused text too.
                EXPECT_EQ(28, outcome.Length);
                EXPECT_EQ(c.Expected, ImageOf(outcome));
                EXPECT_EQ(c.Posts, outcome.Posts);
                // Index 28 is the first byte behind the record and must keep its marker.
                EXPECT_EQ(MARKER, outcome.Target[28]);
            }
        }

        // Bare values carry no qualifier, so the target kind decides what the numbers mean, and
        // fields beyond their usual range are carried over instead of refused. For a day target 1
        // 23:60 is one day, 23 hours and 60 minutes, which makes exactly 2 days with nothing lost.
        // The text 2 03 sent to minutes is 2 days and 3 hours: 2880 + 180 = 3060.
        TEST(CharToIntervalTest, BareDayTimeValues)
        {
            // Truncation takes 1 for positive and 0 for negative values; FieldOverflow takes 0 for
            // positive, 1 for negative, and 2 for a fraction of more than nine digits. The leading
            // limit applies to the converted field: 90:30 fits hours with two digits and posts the
            // lost half hour, but with one digit only the overflow is posted. A fraction is stored
            // in units of the target's precision, so 1.5 with three digits holds 500 and
            // 1.000123456 with six holds 123.
            Check({
                {"1 02:03:04.5",
                 Narrow<ZIV_C_INTERVAL_DAY_TO_SECOND>(),
                 DaySecond(SQL_IS_DAY_TO_SECOND, 0, 1, 2, 3, 4, 500000),
                 {}},
                {"-1 02:03:04.5",
                 Narrow<ZIV_C_INTERVAL_DAY_TO_SECOND>(),
                 DaySecond(SQL_IS_DAY_TO_SECOND, 1, 1, 2, 3, 4, 500000),
                 {}},
                {"  +7 1  ", Narrow<ZIV_C_INTERVAL_DAY_TO_HOUR>(), DaySecond(SQL_IS_DAY_TO_HOUR, 0, 7, 1), {}},
                {"1 12:00:00", Narrow<ZIV_C_INTERVAL_DAY>(), DaySecond(SQL_IS_DAY, 0, 1), {Truncation(1)}},
                {"-1 12:00:00", Narrow<ZIV_C_INTERVAL_DAY>(), DaySecond(SQL_IS_DAY, 1, 1), {Truncation(0)}},
                {"2 00:00:00", Narrow<ZIV_C_INTERVAL_DAY>(), DaySecond(SQL_IS_DAY, 0, 2), {}},
                {"1 23:60", Narrow<ZIV_C_INTERVAL_DAY>(), DaySecond(SQL_IS_DAY, 0, 2), {}},
                {"90", Narrow<ZIV_C_INTERVAL_HOUR>(), DaySecond(SQL_IS_HOUR, 0, 0, 90), {}},
                {"90", Narrow<ZIV_C_INTERVAL_HOUR>(1), ZEROED, {FieldOverflow(0)}},
                {"-90", Narrow<ZIV_C_INTERVAL_HOUR>(1), ZEROED, {FieldOverflow(1)}},
                {"90:30", Narrow<ZIV_C_INTERVAL_HOUR>(1), ZEROED, {FieldOverflow(0)}},
                {"90:30", Narrow<ZIV_C_INTERVAL_HOUR>(2), DaySecond(SQL_IS_HOUR, 0, 0, 90), {Truncation(1)}},
                {"1 25:00:00", Narrow<ZIV_C_INTERVAL_DAY_TO_SECOND>(), DaySecond(SQL_IS_DAY_TO_SECOND, 0, 2, 1), {}},
                {"2 03", Narrow<ZIV_C_INTERVAL_MINUTE>(4), DaySecond(SQL_IS_MINUTE, 0, 0, 0, 3060), {}},
                {"5:30",
                 Narrow<ZIV_C_INTERVAL_MINUTE_TO_SECOND>(),
                 DaySecond(SQL_IS_MINUTE_TO_SECOND, 0, 0, 0, 5, 30),
                 {}},
                {"5:30.25",
                 Narrow<ZIV_C_INTERVAL_MINUTE_TO_SECOND>(2, 3),
                 DaySecond(SQL_IS_MINUTE_TO_SECOND, 0, 0, 0, 5, 30, 250),
                 {}},
                {"5:30", Narrow<ZIV_C_INTERVAL_HOUR_TO_MINUTE>(), DaySecond(SQL_IS_HOUR_TO_MINUTE, 0, 0, 5, 30), {}},
                {"75", Narrow<ZIV_C_INTERVAL_SECOND>(), DaySecond(SQL_IS_SECOND, 0, 0, 0, 0, 75), {}},
                {"1.123456",
                 Narrow<ZIV_C_INTERVAL_SECOND>(2, 3),
                 DaySecond(SQL_IS_SECOND, 0, 0, 0, 0, 1, 123),
                 {Truncation(1)}},
                {"1.5", Narrow<ZIV_C_INTERVAL_SECOND>(2, 3), DaySecond(SQL_IS_SECOND, 0, 0, 0, 0, 1, 500), {}},
                {"1.000123456",
                 Narrow<ZIV_C_INTERVAL_SECOND>(2, 6),
                 DaySecond(SQL_IS_SECOND, 0, 0, 0, 0, 1, 123),
                 {Truncation(1)}},
                {"1.1230", Narrow<ZIV_C_INTERVAL_SECOND>(2, 3), DaySecond(SQL_IS_SECOND, 0, 0, 0, 0, 1, 123), {}},
                {"100", Narrow<ZIV_C_INTERVAL_SECOND>(2), ZEROED, {FieldOverflow(0)}},
                {"1 02:03:04.1234567890", Narrow<ZIV_C_INTERVAL_DAY_TO_SECOND>(), ZEROED, {FieldOverflow(2)}},
                {"1 02:03:04.12345678x", Narrow<ZIV_C_INTERVAL_DAY_TO_SECOND>(), ZEROED, {InvalidChar()}},
                {"1234567890", Narrow<ZIV_C_INTERVAL_DAY>(9), DaySecond(SQL_IS_DAY, 0, 0), {FieldOverflow(0)}},
                {"-1234567890", Narrow<ZIV_C_INTERVAL_DAY>(9), DaySecond(SQL_IS_DAY, 1, 0), {FieldOverflow(1)}},
                {"999999999 23", Narrow<ZIV_C_INTERVAL_HOUR>(9), ZEROED, {FieldOverflow(0)}},
                {"", Narrow<ZIV_C_INTERVAL_DAY>(), DaySecond(SQL_IS_DAY, 0, 0), {InvalidChar()}},
                {"   ", Narrow<ZIV_C_INTERVAL_SECOND>(), ZEROED, {InvalidChar()}},
                {"abc", Narrow<ZIV_C_INTERVAL_DAY>(), DaySecond(SQL_IS_DAY, 0, 0), {InvalidChar()}},
                {"1:234",
                 Narrow<ZIV_C_INTERVAL_HOUR_TO_MINUTE>(),
                 DaySecond(SQL_IS_HOUR_TO_MINUTE, 0, 0),
                 {InvalidChar()}},
                {"1 2:3:4:5", Narrow<ZIV_C_INTERVAL_DAY_TO_SECOND>(), ZEROED, {InvalidChar()}},
                {"4.", Narrow<ZIV_C_INTERVAL_SECOND>(), ZEROED, {InvalidChar()}},
                {"1-2", Narrow<ZIV_C_INTERVAL_DAY>(), DaySecond(SQL_IS_DAY, 0, 0), {InvalidChar()}},
            });
        }

        // Years and months convert into each other at twelve months a year: 2-3 sent to months is
        // 2 * 12 + 3 = 27, which overflows a one-digit limit. Sent to years, 2-6 keeps 2 and posts
        // the lost six months, while 2-0 loses nothing.
        TEST(CharToIntervalTest, BareYearMonthValues)
        {
            // Here months are not carried over, so 5-12 is refused, and the 5 and 12 already read
            // stay in the record. A ten-digit year likewise leaves its first nine digits behind,
            // whereas 123 against a two-digit limit leaves zeros.
            Check({
                {"5-3", Narrow<ZIV_C_INTERVAL_YEAR_TO_MONTH>(), YearMonth(SQL_IS_YEAR_TO_MONTH, 0, 5, 3), {}},
                {" -5-3 ", Narrow<ZIV_C_INTERVAL_YEAR_TO_MONTH>(), YearMonth(SQL_IS_YEAR_TO_MONTH, 1, 5, 3), {}},
                {"5", Narrow<ZIV_C_INTERVAL_YEAR_TO_MONTH>(), YearMonth(SQL_IS_YEAR_TO_MONTH, 0, 5, 0), {}},
                {"5-12",
                 Narrow<ZIV_C_INTERVAL_YEAR_TO_MONTH>(),
                 YearMonth(SQL_IS_YEAR_TO_MONTH, 0, 5, 12),
                 {InvalidChar()}},
                {"5-",
                 Narrow<ZIV_C_INTERVAL_YEAR_TO_MONTH>(),
                 YearMonth(SQL_IS_YEAR_TO_MONTH, 0, 5, 0),
                 {InvalidChar()}},
                {"5", Narrow<ZIV_C_INTERVAL_MONTH>(), YearMonth(SQL_IS_MONTH, 0, 0, 5), {}},
                {"2-3", Narrow<ZIV_C_INTERVAL_MONTH>(), YearMonth(SQL_IS_MONTH, 0, 0, 27), {}},
                {"2-3", Narrow<ZIV_C_INTERVAL_MONTH>(1), ZEROED, {FieldOverflow(0)}},
                {"2-6", Narrow<ZIV_C_INTERVAL_YEAR>(), YearMonth(SQL_IS_YEAR, 0, 2, 0), {Truncation(1)}},
                {"-2-6", Narrow<ZIV_C_INTERVAL_YEAR>(), YearMonth(SQL_IS_YEAR, 1, 2, 0), {Truncation(0)}},
                {"2-0", Narrow<ZIV_C_INTERVAL_YEAR>(), YearMonth(SQL_IS_YEAR, 0, 2, 0), {}},
                {"123", Narrow<ZIV_C_INTERVAL_YEAR>(2), ZEROED, {FieldOverflow(0)}},
                {"1234567890",
                 Narrow<ZIV_C_INTERVAL_YEAR>(9),
                 YearMonth(SQL_IS_YEAR, 0, 123456789, 0),
                 {FieldOverflow(0)}},
                {"x", Narrow<ZIV_C_INTERVAL_YEAR>(), YearMonth(SQL_IS_YEAR, 0, 0, 0), {InvalidChar()}},
            });
        }

        // A literal names its own fields, so it is held to stricter rules than a bare value. Its
        // qualifier has to match the target kind: a DAY literal is refused for hours, and DAY TO
        // HOUR for a day to second target. Its fields must be in range, so 25 hours or 60 seconds
        // is an error instead of a carry.
        TEST(CharToIntervalTest, Literals)
        {
            // A minus before the quote and one inside it cancel out, so -'-3' is 3. A literal's
            // own precisions apply besides the target's: 123 breaks DAY(2) although the functor
            // allows nine digits. For seconds the smaller fraction precision wins: 1.12345 as
            // SECOND(2,3) is cut to .123 and stored as 123000 in six digits, and 1.1234 as
            // SECOND(2,4) becomes 12 in a two-digit target.
            Check({
                {"INTERVAL '3' DAY", Narrow<ZIV_C_INTERVAL_DAY>(), DaySecond(SQL_IS_DAY, 0, 3), {}},
                {"INTERVAL -'3' DAY", Narrow<ZIV_C_INTERVAL_DAY>(), DaySecond(SQL_IS_DAY, 1, 3), {}},
                {"INTERVAL '-3' DAY", Narrow<ZIV_C_INTERVAL_DAY>(), DaySecond(SQL_IS_DAY, 1, 3), {}},
                {"INTERVAL -'-3' DAY", Narrow<ZIV_C_INTERVAL_DAY>(), DaySecond(SQL_IS_DAY, 0, 3), {}},
                {"{INTERVAL -'5' DAY(3)}", Narrow<ZIV_C_INTERVAL_DAY>(3), DaySecond(SQL_IS_DAY, 1, 5), {}},
                {"INTERVAL '123' DAY(2)",
                 Narrow<ZIV_C_INTERVAL_DAY>(9),
                 DaySecond(SQL_IS_DAY, 0, 123),
                 {FieldOverflow(0)}},
                {"INTERVAL '1 25:00:00' DAY TO SECOND",
                 Narrow<ZIV_C_INTERVAL_DAY_TO_SECOND>(),
                 ZEROED,
                 {InvalidChar()}},
                {"INTERVAL '1 2' DAY TO HOUR", Narrow<ZIV_C_INTERVAL_DAY_TO_SECOND>(), ZEROED, {InvalidChar()}},
                {"INTERVAL '1 2' DAY TO HOUR",
                 Narrow<ZIV_C_INTERVAL_DAY_TO_HOUR>(),
                 DaySecond(SQL_IS_DAY_TO_HOUR, 0, 1, 2),
                 {}},
                {"INTERVAL '1' DAY TO HOUR",
                 Narrow<ZIV_C_INTERVAL_DAY_TO_HOUR>(),
                 DaySecond(SQL_IS_DAY_TO_HOUR, 0, 0),
                 {InvalidChar()}},
                {"INTERVAL '1:2' MINUTE TO SECOND",
                 Narrow<ZIV_C_INTERVAL_MINUTE_TO_SECOND>(),
                 DaySecond(SQL_IS_MINUTE_TO_SECOND, 0, 0, 0, 1, 2),
                 {}},
                {"INTERVAL '1:60' MINUTE TO SECOND",
                 Narrow<ZIV_C_INTERVAL_MINUTE_TO_SECOND>(),
                 ZEROED,
                 {InvalidChar()}},
                {"INTERVAL '1.12345' SECOND(2,3)",
                 Narrow<ZIV_C_INTERVAL_SECOND>(2, 6),
                 DaySecond(SQL_IS_SECOND, 0, 0, 0, 0, 1, 123000),
                 {Truncation(1)}},
                {"INTERVAL '1.5' SECOND(2,1)",
                 Narrow<ZIV_C_INTERVAL_SECOND>(2, 6),
                 DaySecond(SQL_IS_SECOND, 0, 0, 0, 0, 1, 500000),
                 {}},
                {"INTERVAL '1.1234' SECOND(2,4)",
                 Narrow<ZIV_C_INTERVAL_SECOND>(2, 2),
                 DaySecond(SQL_IS_SECOND, 0, 0, 0, 0, 1, 12),
                 {Truncation(1)}},
                {"INTERVAL '1-2' YEAR TO MONTH",
                 Narrow<ZIV_C_INTERVAL_YEAR_TO_MONTH>(),
                 YearMonth(SQL_IS_YEAR_TO_MONTH, 0, 1, 2),
                 {}},
                {"INTERVAL -'1-2' YEAR TO MONTH",
                 Narrow<ZIV_C_INTERVAL_YEAR_TO_MONTH>(),
                 YearMonth(SQL_IS_YEAR_TO_MONTH, 1, 1, 2),
                 {}},
                {"INTERVAL '1-2' YEAR TO MONTH",
                 Narrow<ZIV_C_INTERVAL_MONTH>(),
                 YearMonth(SQL_IS_MONTH, 0, 0, 0),
                 {InvalidChar()}},
                {"INTERVAL '14' MONTH", Narrow<ZIV_C_INTERVAL_MONTH>(), YearMonth(SQL_IS_MONTH, 0, 0, 14), {}},
                {"INTERVAL '1-2' MONTH",
                 Narrow<ZIV_C_INTERVAL_MONTH>(),
                 YearMonth(SQL_IS_MONTH, 0, 0, 14),
                 {InvalidChar()}},
                {"INTERVAL '2024' YEAR(4)", Narrow<ZIV_C_INTERVAL_YEAR>(4), YearMonth(SQL_IS_YEAR, 0, 2024, 0), {}},
                {"INTERVAL '3' DAY", Narrow<ZIV_C_INTERVAL_HOUR>(), DaySecond(SQL_IS_HOUR, 0, 0), {InvalidChar()}},
            });
        }

        // Uses the same text and one-digit limit as a row of the bare values table, so the
        // overflow post must be the same when no record is there to fill.
        TEST(CharToIntervalTest, NullTargetPostsAsWithATarget)
        {
            const std::string text = "90";
            const Outcome outcome =
                Convert(Narrow<ZIV_C_INTERVAL_HOUR>(1), text.data(), static_cast<std::int64_t>(text.size()), 0, false);
            EXPECT_EQ(28, outcome.Length);
            EXPECT_EQ(std::vector<Post>{FieldOverflow(0)}, outcome.Posts);
            EXPECT_TRUE(outcome.Untouched());
        }

        // Narrowing wide text goes through the platform's string converter.
        class CharToIntervalWideTest : public ::testing::Test
        {
        protected:
            // The platform is started and stopped around each test of this fixture, so none of
            // them relies on state left by another.
            void SetUp() override { Platform::InitializePlatform(false, Platform::ODBC); }
            void TearDown() override { Platform::UninitializePlatform(); }
        };

        // Tries two source encodings and one text that cannot be narrowed. The length is in bytes,
        // so a UTF-16 text passes its size times 2 and a UTF-32 text its size times 4.
        TEST_F(CharToIntervalWideTest, WideSourcesAreNarrowedFirst)
        {
            const std::u16string text = u"1 02:03";
            const Outcome outcome =
                Convert(Erase(SqlToCFunctor<ZIV_SQL_WVARCHAR, ZIV_C_INTERVAL_DAY_TO_MINUTE>(2, ENC_UTF16_LE, 0)),
                        text.data(), static_cast<std::int64_t>(text.size() * 2), 0);
            EXPECT_EQ(28, outcome.Length);
            EXPECT_EQ(DaySecond(SQL_IS_DAY_TO_MINUTE, 0, 1, 2, 3), ImageOf(outcome));
            EXPECT_TRUE(outcome.Posts.empty());

            const std::u32string literal = U"INTERVAL '7' HOUR";
            const Outcome wide32 = Convert(Erase(SqlToCFunctor<ZIV_SQL_WCHAR, ZIV_C_INTERVAL_HOUR>(2, ENC_UTF32_LE, 0)),
                                           literal.data(), static_cast<std::int64_t>(literal.size() * 4), 0);
            EXPECT_EQ(DaySecond(SQL_IS_HOUR, 0, 0, 7), ImageOf(wide32));

            // The second character has no one-byte form, so narrowing fails.
            const std::u16string foreign = u"1 \u4e00";
            const Outcome refused =
                Convert(Erase(SqlToCFunctor<ZIV_SQL_WLONGVARCHAR, ZIV_C_INTERVAL_DAY_TO_HOUR>(2, ENC_UTF16_LE, 0)),
                        foreign.data(), static_cast<std::int64_t>(foreign.size() * 2), 0);
            EXPECT_EQ(28, refused.Length);
            EXPECT_EQ(std::vector<Post>{InvalidChar()}, refused.Posts);
            // Narrow text that is refused still gets its record cleared or partly filled; here the
            // buffer keeps its markers, as the refusal happens before the record is set up.
            EXPECT_TRUE(refused.Untouched());
        }

        // Calls the cores without a functor. The parser facade is an optional last argument: a
        // literal converts without one, and a caller that has one can hand it in.
        TEST(CharToIntervalTest, CoreWithoutAFacadeMakesItsOwn)
        {
            RecordingListener listener;
            CIntervalStruct target;
            std::int64_t length = 0;
            const std::string text = "INTERVAL '4:05' HOUR TO MINUTE";
            ConvertCharToInterval(ZIV_C_INTERVAL_HOUR_TO_MINUTE, text.data(), text.size(), &target, &length, 0, 2,
                                  &listener);
            EXPECT_EQ(28, length);
            EXPECT_EQ(SQL_IS_HOUR_TO_MINUTE, target.interval_type);
            EXPECT_EQ(4u, target.intval.day_second.hour);
            EXPECT_EQ(5u, target.intval.day_second.minute);
            EXPECT_TRUE(listener.m_posts.empty());

            IntervalParserFacade facade;
            const std::string seconds = "3.25";
            // The cores take the fraction digits before the leading digits, the reverse of the
            // functors: 3 here scales .25 to 250, and 2 limits the seconds.
            ConvertCharToIntervalSecond(seconds.data(), seconds.size(), &target, &length, 3, 2, &listener, &facade);
            EXPECT_EQ(SQL_IS_SECOND, target.interval_type);
            EXPECT_EQ(3u, target.intval.day_second.second);
            EXPECT_EQ(250u, target.intval.day_second.fraction);
            const std::string years = "4-1";
            // A null target is allowed here too; the length is still set and valid text posts
            // nothing.
            ConvertCharToIntervalYearToMonth(years.data(), years.size(), nullptr, &length, 2, &listener);
            EXPECT_EQ(28, length);
            EXPECT_TRUE(listener.m_posts.empty());
        }

        // Guards the order of the constructor arguments, which are all integers or convertible to
        // them in the calls here, so that a swapped pair would otherwise go unseen.
        TEST(CharToIntervalTest, FunctorsKeepTheirSettings)
        {
            const SqlToCFunctor<ZIV_SQL_CHAR, ZIV_C_INTERVAL_SECOND> narrow(5, 3);
            EXPECT_EQ(5u, narrow.GetLeadingPrecision());
            EXPECT_EQ(3, narrow.GetFractionalPrecision());
            // For a wide source the encoding stands between the two precisions, so the fraction
            // digits move to third place.
            const SqlToCFunctor<ZIV_SQL_WCHAR, ZIV_C_INTERVAL_SECOND> wide(4, ENC_UTF32_LE, 2);
            EXPECT_EQ(4u, wide.GetLeadingPrecision());
            EXPECT_EQ(ENC_UTF32_LE, wide.GetSourceEncoding());
            EXPECT_EQ(2, wide.GetFractionalPrecision());
        }

        // Describes the outcome of parsing alone, before fields are carried over or fitted to a
        // target.
        struct LayoutCase
        {
            const char* Text;
            std::int32_t Kind;
            IntervalTextResult Result;
            // One bit for each field found in the text: 1 day, 2 hour, 4 minute, 8 second. It
            // tells a field given as 0 from one that was not given.
            std::uint8_t Mask;
            // In the order day, hour, minute, second, fraction.
            std::uint32_t Fields[5];
            // The number of digits that Fraction stands for: 500 with scale 3 is half a second,
            // and 12345 with scale 5 is .12345.
            std::uint16_t FractionScale;
        };

        // Shows how the wanted kind places fields that the text leaves open. 12:34 is hours and
        // minutes for an hour to minute target, mask 2 + 4 = 6, but minutes and seconds for a
        // second target, mask 4 + 8 = 12. A fraction fixes the last number as seconds, so 1:02.5
        // is minute 1 and second 2 even for day to second. A lone number goes to the leading field
        // of the kind.
        TEST(CharToIntervalParseTest, BareDayTimeLayouts)
        {
            // Refused text keeps the fields read up to the error: 1 2: still has day 1 and hour 2
            // with mask 3. On an overflow the first nine digits stay in the day but its mask bit
            // is not set.
            const std::vector<LayoutCase> cases = {
                {"1 02:03:04.5", INTERVAL_QUALIFIER_DAY_TO_SECOND, INTERVAL_TEXT_OK, 15, {1, 2, 3, 4, 500}, 3},
                {"12:34", INTERVAL_QUALIFIER_HOUR_TO_MINUTE, INTERVAL_TEXT_OK, 6, {0, 12, 34, 0, 0}, 0},
                {"12:34", INTERVAL_QUALIFIER_SECOND, INTERVAL_TEXT_OK, 12, {0, 0, 12, 34, 0}, 0},
                {"1:02.5", INTERVAL_QUALIFIER_DAY_TO_SECOND, INTERVAL_TEXT_OK, 12, {0, 0, 1, 2, 500}, 3},
                {"3.25", INTERVAL_QUALIFIER_MINUTE_TO_SECOND, INTERVAL_TEXT_OK, 8, {0, 0, 0, 3, 250}, 3},
                {"3.12345", INTERVAL_QUALIFIER_SECOND, INTERVAL_TEXT_OK, 8, {0, 0, 0, 3, 12345}, 5},
                {"7", INTERVAL_QUALIFIER_DAY_TO_MINUTE, INTERVAL_TEXT_OK, 1, {7, 0, 0, 0, 0}, 0},
                {"7", INTERVAL_QUALIFIER_MINUTE, INTERVAL_TEXT_OK, 4, {0, 0, 7, 0, 0}, 0},
                {"1 2", INTERVAL_QUALIFIER_DAY_TO_HOUR, INTERVAL_TEXT_OK, 3, {1, 2, 0, 0, 0}, 0},
                {"1 2:", INTERVAL_QUALIFIER_DAY_TO_MINUTE, INTERVAL_TEXT_INVALID, 3, {1, 2, 0, 0, 0}, 0},
                {"1  2", INTERVAL_QUALIFIER_DAY_TO_HOUR, INTERVAL_TEXT_INVALID, 1, {1, 0, 0, 0, 0}, 0},
                {"1;2", INTERVAL_QUALIFIER_DAY_TO_HOUR, INTERVAL_TEXT_INVALID, 0, {0, 0, 0, 0, 0}, 0},
                {"-", INTERVAL_QUALIFIER_DAY, INTERVAL_TEXT_INVALID, 0, {0, 0, 0, 0, 0}, 0},
                {"-1234567890",
                 INTERVAL_QUALIFIER_DAY,
                 INTERVAL_TEXT_LEADING_OVERFLOW_NEGATIVE,
                 0,
                 {123456789, 0, 0, 0, 0},
                 0},
            };
            for (const LayoutCase& c : cases)
            {
                SCOPED_TRACE(c.Text);
                DayTimeIntervalFields fields;
                const std::string text = c.Text;
                // The final 3 is the wanted number of fraction digits. Shorter fractions are
                // padded to it, so .5 gives 500 with scale 3, while longer ones keep their extra
                // digits and a larger scale, so a later step can see what would be lost.
                EXPECT_EQ(c.Result, ParseDayTimeIntervalValue(text.data(), text.size(), fields, c.Kind, 3));
                EXPECT_EQ(c.Mask, fields.FieldMask);
                EXPECT_EQ(c.Fields[0], fields.Day);
                EXPECT_EQ(c.Fields[1], fields.Hour);
                EXPECT_EQ(c.Fields[2], fields.Minute);
                EXPECT_EQ(c.Fields[3], fields.Second);
                EXPECT_EQ(c.Fields[4], fields.Fraction);
                EXPECT_EQ(c.FractionScale, fields.FractionScale);
            }
        }

        // Precisions written in a literal must come out of the parser with flags that say they
        // were given, so that the conversion can apply them beside the target's own.
        TEST(CharToIntervalParseTest, LiteralsCarryTheirPrecisions)
        {
            IntervalParserFacade facade;
            DayTimeIntervalFields fields;
            const std::string text = "INTERVAL '1 2:3:4' DAY(3) TO SECOND(4)";
            EXPECT_EQ(INTERVAL_TEXT_OK, ParseDayTimeIntervalText(text.data(), text.size(), fields,
                                                                 INTERVAL_QUALIFIER_DAY_TO_SECOND, facade, 6));
            EXPECT_TRUE(fields.HasLeadingPrecision);
            EXPECT_EQ(3, fields.LeadingPrecision);
            EXPECT_TRUE(fields.HasFractionalPrecision);
            // The literal's 4 is returned although the caller passed 6, so the two numbers are not
            // merged at this stage.
            EXPECT_EQ(4, fields.FractionalPrecision);
            // Day, hour, minute and second are all present: 1 + 2 + 4 + 8 = 15.
            EXPECT_EQ(15, fields.FieldMask);

            YearMonthIntervalFields yearMonth;
            const std::string year = "INTERVAL -'3' YEAR(4)";
            EXPECT_EQ(INTERVAL_TEXT_OK,
                      ParseYearMonthIntervalText(year.data(), year.size(), yearMonth, INTERVAL_QUALIFIER_YEAR, facade));
            // The minus stands outside the quotes, so the sign is kept apart from the digits and
            // First holds a plain 3.
            EXPECT_TRUE(yearMonth.IsNegative);
            EXPECT_TRUE(yearMonth.HasLeadingPrecision);
            EXPECT_EQ(4, yearMonth.LeadingPrecision);
            EXPECT_EQ(3u, yearMonth.First);
        }

        // The readers return 0 when they took at least one digit and 1 when there was none. They
        // move the cursor past what they read, so calls can follow one another on the same text.
        TEST(CharToIntervalParseTest, DigitReaders)
        {
            const std::string text = "1234567890";
            const char* cursor = text.data();
            std::uint32_t value = 0;
            EXPECT_EQ(0, ReadUpToNineDigits(cursor, text.data() + text.size(), value));
            EXPECT_EQ(123456789u, value);
            // After nine digits the cursor rests on the tenth, which is left for the next call to
            // find.
            EXPECT_EQ(text.data() + 9, cursor);
            EXPECT_EQ(0, ReadUpToTwoDigits(cursor, text.data() + text.size(), value));
            EXPECT_EQ(0u, value);
            // The single 0 was taken by the call before, so the cursor is at the end and there is
            // no digit to read.
            EXPECT_EQ(1, ReadUpToTwoDigits(cursor, text.data() + text.size(), value));
            const std::string letters = "a1";
            cursor = letters.data();
            EXPECT_EQ(1, ReadUpToNineDigits(cursor, letters.data() + letters.size(), value));
            // A failed read leaves the cursor where it was, so the caller can still examine the
            // character that stopped it.
            EXPECT_EQ(letters.data(), cursor);
        }
    }
}
