#include "Support/Exceptions/SupportMessages.h"
#include "Support/SupportError.h"
#include "TestSupport/MessageFileKeys.h"

#include <gtest/gtest.h>

namespace Drovo::Support
{
namespace
{
    TEST(SupportMessagesTest, CatalogueAndMessageFileHoldTheSameKeys)
    {
        EXPECT_EQ(TestSupport::KeysOfPackage(DROVO_TEST_RESOURCES_DIR "/en-US/ODBCMessages.xml", SUPPORT_ERROR),
                  TestSupport::KeysOfCatalogue(SupportCatalogue()));
    }

    TEST(SupportMessagesTest, SupportErrorTypesTakeStateAndKeyFromTheirRow)
    {
        const SupportError error(DV_ERR_INVALID_PARAM_SQL_TYPE);
        EXPECT_EQ(RowOf(SupportMessage::InvalidParamSqlDataType).m_state, error.GetDiagState());
        EXPECT_EQ("InvalidParamSqlDataType", error.GetMessageKey().GetAsUTF8());
    }
}
}
