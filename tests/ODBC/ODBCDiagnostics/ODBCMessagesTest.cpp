/*
 * Keeps the catalogue of ODBC messages in step with the message file and checks what an error
 * raised from a catalogue row carries. A row supplies state, component and key, while the caller
 * may add parameters and a position.
 */
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "DrovoTestPaths.h"
#include "TestSupport/MessageFileKeys.h"

#include <gtest/gtest.h>

namespace Drovo::ODBC
{
    namespace
    {
        using namespace Drovo::Support;

        // Compares in both directions, so a new message has to be added to the catalogue and to
        // the XML file together.
        TEST(ODBCMessagesTest, CatalogueAndMessageFileHoldTheSameKeys)
        {
            // Every row has a text, and every text of the ODBC package is raised by some row.
            EXPECT_EQ(Drovo::TestSupport::KeysOfPackage(DROVO_TEST_RESOURCES_DIR "/en-US/ODBCMessages.xml", ODBC_ERROR),
                      Drovo::TestSupport::KeysOfCatalogue(ODBCCatalogue()));
        }

        TEST(ODBCMessagesTest, RaisingByRowCarriesTheRowsStateComponentAndKey)
        {
            const ErrorException plain = MakeError(ODBCMessage::FuncSeqErr);
            EXPECT_EQ(DIAG_FUNC_SQNCE_ERR, plain.GetDiagState());
            EXPECT_EQ(ODBC_ERROR, plain.GetComponentId());
            EXPECT_EQ("FuncSeqErr", plain.GetMessage().GetMessageKey().GetAsUTF8());
            EXPECT_FALSE(plain.HasParameters());

            // The last two arguments are row and then column; different values are used so that
            // swapping them would be noticed.
            const ErrorException withParameters =
                MakeError(ODBCMessage::InvalidDiagIdent, {drovo_wstring(u"77")}, 3, 4);
            // The state comes from the catalogue row, as the call names none.
            EXPECT_EQ(DIAG_GENERAL_ERROR, withParameters.GetDiagState());
            ASSERT_EQ(1u, withParameters.GetParameterTexts().size());
            EXPECT_EQ("77", withParameters.GetParameterTexts()[0].GetAsUTF8());
            EXPECT_EQ(3, withParameters.GetRowNumber());
            EXPECT_EQ(4, withParameters.GetColumnNumber());
        }

        TEST(ODBCMessagesTest, KeyRaisedWithTwoStatesHasOneRowPerState)
        {
            // The key alone does not identify a row here, so code that raises it picks the
            // enumerator by the state it needs.
            EXPECT_EQ(RowOf(ODBCMessage::SqlCTypeNotSupported).m_key,
                      RowOf(ODBCMessage::SqlCTypeNotSupportedBufferType).m_key);
            EXPECT_EQ(DIAG_OPTL_FEAT_NOT_IMPLD, RowOf(ODBCMessage::SqlCTypeNotSupported).m_state);
            EXPECT_EQ(DIAG_INVALID_APP_BUFFER_TYPE, RowOf(ODBCMessage::SqlCTypeNotSupportedBufferType).m_state);
        }
    }
}
