/*
 * Keeps the message catalogue in the code and the en-US message file in step, and checks that an
 * error made from a catalogue entry carries that entry's state, component and key plus the
 * caller's parameters.
 */
#include "Driver/Utils/KMessages.h"
#include "DrovoTestPaths.h"
#include "TestSupport/MessageFileKeys.h"

#include <gtest/gtest.h>

namespace Drovo::Kevra
{
    namespace
    {
        using namespace Drovo::Support;

        TEST(KMessagesTest, CatalogueAndMessageFileHoldTheSameKeys)
        {
            // Equality works both ways: a key added to, removed from or renamed in only one of the
            // two places fails here.
            EXPECT_EQ(TestSupport::KeysOfPackage(DROVO_TEST_RESOURCES_DIR "/en-US/DrovoCorvalynODBCMessages.xml",
                                                 K_COMPONENT_ID),
                      TestSupport::KeysOfCatalogue(KCatalogue()));
        }

        TEST(KMessagesTest, ARaisedRowCarriesItsStateComponentKeyAndParameters)
        {
            const ErrorException error = MakeError(KMessage::TableNotFound, {drovo_wstring("Not found: Table p:d.t")});
            EXPECT_EQ(DIAG_TABLE_NOT_FOUND, error.GetDiagState());
            EXPECT_EQ(100, error.GetComponentId());
            EXPECT_EQ("KTableNotFound", error.GetMessage().GetMessageKey().GetAsUTF8());
            // ASSERT stops the test on a wrong count, so that index 0 below is not read from an
            // empty list.
            ASSERT_EQ(1u, error.GetParameterTexts().size());
            EXPECT_EQ("Not found: Table p:d.t", error.GetParameterTexts()[0].GetAsUTF8());
        }

        TEST(KMessagesTest, TheApiErrorKeyHasOneRowPerState)
        {
            EXPECT_EQ(RowOf(KMessage::ApiError).m_key, RowOf(KMessage::ApiErrorAccessDenied).m_key);
            EXPECT_EQ(DIAG_GENERAL_ERROR, RowOf(KMessage::ApiError).m_state);
            EXPECT_EQ(DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION, RowOf(KMessage::ApiErrorAccessDenied).m_state);
        }
    }
}
