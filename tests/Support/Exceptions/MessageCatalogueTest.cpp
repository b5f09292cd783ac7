/*
 * Holds a small catalogue of its own against IsCatalogue at compile time, so a broken rule stops
 * the build before a test can run. One table must pass and five variations must fail, each for a
 * single reason. The run-time test then builds an error from an id alone and compares it with that
 * id's row.
 */
#include "Support/Exceptions/MessageCatalogue.h"

#include <gtest/gtest.h>

#include <array>

namespace Drovo::Support
{
    namespace
    {
        // The values start at 0 and double as row indexes, so Count, here 2, equals the size of
        // Rows.
        enum class TrialMessage : std::uint16_t
        {
            First,
            Second,
            Count
        };

        using Row = MessageRow<TrialMessage>;
        using Rows = std::array<Row, 2>;

        // Both rows share a key but differ in state, which is accepted; the refused pair of "A"
        // rows below repeats key and state alike.
        constexpr Rows GOOD{{{TrialMessage::First, u"FirstKey", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
                             {TrialMessage::Second, u"FirstKey", DIAG_INVALID_ATTR_VAL, SUPPORT_ERROR}}};
        static_assert(IsCatalogue(GOOD, SUPPORT_ERROR));

        // What the check refuses, each at compile time.
        static_assert(!IsCatalogue(GOOD, ODBC_ERROR), "a row of another component");
        static_assert(!IsCatalogue(Rows{{{TrialMessage::Second, u"A", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
                                         {TrialMessage::First, u"B", DIAG_GENERAL_ERROR, SUPPORT_ERROR}}},
                                   SUPPORT_ERROR),
                      "rows out of their places");
        static_assert(!IsCatalogue(Rows{{{TrialMessage::First, u"A", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
                                         {TrialMessage::Second, u"A", DIAG_GENERAL_ERROR, SUPPORT_ERROR}}},
                                   SUPPORT_ERROR),
                      "one message listed twice");
        static_assert(!IsCatalogue(Rows{{{TrialMessage::First, u"A", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
                                         {TrialMessage::Second, u"not a key", DIAG_GENERAL_ERROR, SUPPORT_ERROR}}},
                                   SUPPORT_ERROR),
                      "a key that is no key");
        static_assert(!IsCatalogue(std::array<Row, 1>{{{TrialMessage::First, u"A", DIAG_GENERAL_ERROR, SUPPORT_ERROR}}},
                                   SUPPORT_ERROR),
                      "an id without a row");

        const Row& RowOf(TrialMessage in_id) noexcept
        {
            // The id is the index, with no bounds check: Second reads GOOD[1]. This works only
            // while the rows stand in id order, and Count would read past the end.
            return GOOD[static_cast<std::size_t>(in_id)];
        }

        TEST(MessageCatalogueTest, MakeErrorBuildsTheRowsError)
        {
            // The 5 is the row number; no column is given, hence the -1 expected below.
            const ErrorException error =
                MakeError(TrialMessage::Second, {drovo_wstring(u"p1"), drovo_wstring(u"p2")}, 5);
            EXPECT_EQ(DIAG_INVALID_ATTR_VAL, error.GetDiagState());
            EXPECT_EQ(SUPPORT_ERROR, error.GetComponentId());
            EXPECT_EQ("FirstKey", error.GetMessage().GetMessageKey().GetAsUTF8());
            ASSERT_EQ(2u, error.GetParameterTexts().size());
            EXPECT_EQ("p2", error.GetParameterTexts()[1].GetAsUTF8());
            EXPECT_EQ(5, error.GetRowNumber());
            EXPECT_EQ(-1, error.GetColumnNumber());
        }
    }
}
