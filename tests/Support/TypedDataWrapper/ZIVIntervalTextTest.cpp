// Text output of the interval types: formats, padding, signs, fractions at a precision, and the
// refusals of invalid values and of too small a precision.
#include "IntervalTestSupport.h"

#include "Support/Exceptions/InvalidArgumentException.h"
#include "Support/Exceptions/InvalidOperationException.h"

#include <gtest/gtest.h>

#include <string>

using namespace Drovo::Support;
using namespace IntervalTest;

TEST(ZIVIntervalText, WholeFieldTypes)
{
    // The text is produced while the table is built, so an exception from any ToString ends the
    // test before a row is compared.
    struct Case
    {
        std::string actual;
        std::string expected;
    };
    ZIVSingleFieldInterval negativeZero;
    // Negate puts the sign on a zero. The field constructors cannot be relied on for this, since
    // they drop the minus of an all-zero value.
    negativeZero.Negate();
    // The leading field is written without padding and the later ones with two digits, so 1 year 6
    // months reads "1-06". The sign appears once, in front.
    const Case cases[] = {
        {ZIVSingleFieldInterval(5u, false).ToString(), "5"},
        {ZIVSingleFieldInterval(12u, true).ToString(), "-12"},
        {ZIVSingleFieldInterval(999999999u, true).ToString(), "-999999999"},
        {negativeZero.ToString(), "0"},
        {ZIVYearMonthInterval(1, 6, false).ToString(), "1-06"},
        {ZIVYearMonthInterval(2, 11, true).ToString(), "-2-11"},
        {ZIVYearMonthInterval(0u, 0u, false).ToString(), "0-00"},
        {ZIVYearMonthInterval(5, 3, false).ToString(), "5-03"},
        {ZIVDayHourInterval(3, 4, false).ToString(), "3 04"},
        {ZIVDayHourInterval(123, 23, true).ToString(), "-123 23"},
        {ZIVDayMinuteInterval(2, 5, 30, false).ToString(), "2 05:30"},
        {ZIVDayMinuteInterval(1, 2, 7, true).ToString(), "-1 02:07"},
        {ZIVHourMinuteInterval(10, 15, false).ToString(), "10:15"},
        {ZIVHourMinuteInterval(100, 0, true).ToString(), "-100:00"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, c.actual);
    }
}

TEST(ZIVIntervalText, FractionAtAPrecision)
{
    // The stored 5 has no scale of its own. At precision 3 it is padded on the left to ".005", at
    // 9 to ".000000005", and without a precision it is written as ".5".
    const ZIVDaySecondInterval five(1, 2, 3, 4, 5, false);
    EXPECT_EQ("1 02:03:04.005", five.ToString(3, false));
    EXPECT_EQ("1 02:03:04.5", five.ToString());
    EXPECT_EQ("1 02:03:04.000000005", five.ToString(9, false));

    const ZIVDaySecondInterval fiveHundred(1, 2, 3, 4, 500, false);
    EXPECT_EQ("1 02:03:04.500", fiveHundred.ToString(3, false));
    EXPECT_EQ("1 02:03:04.500", fiveHundred.ToString());

    // With a zero fraction the second argument decides whether the zeros are written. Precision 0
    // leaves out the point even when it is true.
    const ZIVDaySecondInterval whole(1, 2, 3, 4, 0, true);
    EXPECT_EQ("-1 02:03:04", whole.ToString(3, false));
    EXPECT_EQ("-1 02:03:04.000", whole.ToString(3, true));
    EXPECT_EQ("-1 02:03:04", whole.ToString(0, true));
    EXPECT_EQ("-1 02:03:04", whole.ToString());

    EXPECT_EQ("2:03:04.25", ZIVHourSecondInterval(2, 3, 4, 25, false).ToString(2, false));
    // The fraction already has six digits, so precision 6 adds no padding.
    EXPECT_EQ("3:04.250000", ZIVMinuteSecondInterval(3, 4, 250000, false).ToString(6, false));
    EXPECT_EQ("-3:04", ZIVMinuteSecondInterval(3, 4, 0, true).ToString());

    // The seconds-only text without a fraction is a signed number: a negative zero reads "0".
    EXPECT_EQ("-5", ZIVSecondInterval(5, 0, true).ToString());
    EXPECT_EQ("-5.25", ZIVSecondInterval(5, 25, true).ToString(2, false));
    ZIVSecondInterval negativeZero;
    negativeZero.Negate();
    EXPECT_EQ("0", negativeZero.ToString());
    // Once a fraction is forced, the sign of the zero shows again: "-0.0" against "0" on the line
    // before.
    EXPECT_EQ("-0.0", negativeZero.ToString(1, true));
}

TEST(ZIVIntervalText, FractionWithMoreDigitsThanThePrecisionIsRefused)
{
    // Two parameters: the source file and the line.
    auto expectRefusal = [](const std::function<void()>& in_call)
    {
        try
        {
            in_call();
            ADD_FAILURE() << "no exception";
        }
        catch (const InvalidArgumentException& e)
        {
            EXPECT_EQ("InvalidArgument", e.GetMessageKeyOrText().GetAsUTF8());
            // ASSERT stops here on a wrong count, so the index below stays in bounds.
            ASSERT_EQ(2U, e.GetParameterTexts().size());
            // Ties the test to the name of the header that raises the error; moving the check to
            // another file breaks it.
            EXPECT_NE(std::string::npos, e.GetParameterTexts()[0].GetAsUTF8().find("IntervalImpl.h"));
        }
    };
    const ZIVDaySecondInterval five(1, 2, 3, 4, 5, false);
    // The number of digits decides: 5 needs one and precision 0 offers none. Likewise 123 needs
    // three against two, and 10 needs two against one. Nothing is cut off silently.
    expectRefusal([&] { five.ToString(0, false); });
    expectRefusal([] { ZIVSecondInterval(1, 123, false).ToString(2, false); });
    expectRefusal([] { ZIVHourSecondInterval(1, 0, 0, 10, false).ToString(1, true); });
}

TEST(ZIVIntervalText, InvalidValuesAreRefused)
{
    auto expectRefusal = [](const std::function<void()>& in_call)
    {
        try
        {
            in_call();
            ADD_FAILURE() << "no exception";
        }
        catch (const InvalidOperationException& e)
        {
            EXPECT_EQ("InvalidOperation", e.GetMessageKeyOrText().GetAsUTF8());
            // Three parameters are required, but only the first, the name of the refused
            // operation, is compared.
            ASSERT_EQ(3U, e.GetParameterTexts().size());
            EXPECT_EQ("ToString", e.GetParameterTexts()[0].GetAsUTF8());
        }
    };
    // Both kinds of invalid value are covered: text that left markers, as here, and fields that
    // parsed but are out of range, as in "0-12".
    expectRefusal([] { ZIVSingleFieldInterval("x", false).ToString(); });
    expectRefusal([] { ZIVYearMonthInterval("0-12", false).ToString(); });
    // Raw is used because the field constructor would throw on hour 24 before ToString could be
    // reached.
    expectRefusal([] { Raw<ZIVDayHourInterval>({1, 24}, false).ToString(); });
    expectRefusal([] { Raw<ZIVDaySecondInterval>({0, 0, 0, 60, 0}, false).ToString(3, true); });
    expectRefusal([] { ZIVSecondInterval("5.", false).ToString(); });
}
