/*
 * Checks that casts from signed 64-bit lengths to unsigned types pass fitting values through and
 * raise an ErrorException for the rest, and that StartupInitException carries the general support
 * error. The cast cases sit on either side of each limit and read the failed check back from the
 * exception's parameters. The exception cases compare both forms of MakeProductError through their
 * common base.
 */
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/ProductException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/NarrowingCast.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace Drovo::Support;

TEST(UnsignedNarrowingCastTest, SignedLengthsIntoUnsignedTypes)
{
    EXPECT_EQ(0u, (NarrowingCast<std::uint64_t, std::int64_t>(0, "F", "f.cpp", 1)));
    EXPECT_EQ(9223372036854775807ull,
              (NarrowingCast<std::uint64_t, std::int64_t>(std::numeric_limits<std::int64_t>::max(), "F", "f.cpp", 1)));
    // 4294967295 is the largest 32-bit unsigned value; one more, in the table below, must fail the
    // bound check.
    EXPECT_EQ(4294967295u, (NarrowingCast<std::uint32_t, std::int64_t>(4294967295LL, "F", "f.cpp", 1)));

    struct Case
    {
        std::int64_t m_value;
        bool m_toUInt32;
        const char* m_check;
        const char* m_valueText;
    };
    // For -1 the negative check must be the one reported, for the 32-bit target too; a plain
    // conversion would turn it into a huge positive number.
    const Case cases[] = {
        {-1, false, NARROWING_CHECK_NEGATIVE, "-1"},
        {-1, true, NARROWING_CHECK_NEGATIVE, "-1"},
        {4294967296LL, true, NARROWING_CHECK_BOUND, "4294967296"},
    };
    for (const Case& c : cases)
    {
        try
        {
            if (c.m_toUInt32)
            {
                (void)NarrowingCast<std::uint32_t, std::int64_t>(c.m_value, "F", "f.cpp", 9);
            }
            else
            {
                (void)NarrowingCast<std::uint64_t, std::int64_t>(c.m_value, "F", "f.cpp", 9);
            }
            // Reached only when the cast returned, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << "no exception for " << c.m_value;
        }
        catch (const ErrorException& e)
        {
            EXPECT_EQ("NumberCastError", e.GetMessage().GetMessageKey().GetAsUTF8());
            // The value's text is at index 0 and the failed check at index 3, so the count is
            // asserted before either is read.
            ASSERT_EQ(7u, e.GetParameterTexts().size());
            EXPECT_EQ(c.m_valueText, e.GetParameterTexts()[0].GetAsUTF8());
            EXPECT_EQ(c.m_check, e.GetParameterTexts()[3].GetAsUTF8());
        }
    }
}

TEST(UnsignedNarrowingCastTest, StartupInitExceptionCarriesTheSupportGeneralError)
{
    const std::vector<drovo_wstring> parameters = {drovo_wstring(u"x")};
    const auto byKey = MakeProductError<StartupInitException>(SupportMessage::EncodingNotRecog);
    const auto withParameters = MakeProductError<StartupInitException>(SupportMessage::EncodingNotRecog, parameters);
    // Base pointers let one loop check both objects without copying or slicing them.
    for (const ErrorException* e :
         {static_cast<const ErrorException*>(&byKey), static_cast<const ErrorException*>(&withParameters)})
    {
        EXPECT_EQ(DIAG_GENERAL_ERROR, e->GetDiagState());
        EXPECT_EQ(SUPPORT_ERROR, e->GetComponentId());
        // -1 in row and column is what an exception made without a position reports.
        EXPECT_EQ(-1, e->GetRowNumber());
        EXPECT_EQ(-1, e->GetColumnNumber());
        EXPECT_EQ("EncodingNotRecog", e->GetMessage().GetMessageKey().GetAsUTF8());
    }
    EXPECT_EQ(1u, withParameters.GetParameterTexts().size());
}
