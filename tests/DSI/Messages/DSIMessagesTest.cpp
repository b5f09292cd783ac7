/*
 * Compares the compiled DSI catalogue with the shipped en-US ODBCMessages.xml in both directions,
 * so a key added to or removed from only one fails.
 */
#include "DSI/Messages/DSIMessages.h"
#include "DrovoTestPaths.h"
#include "TestSupport/MessageFileKeys.h"

#include <gtest/gtest.h>

namespace Drovo::DSI
{
    namespace
    {
        TEST(DSIMessagesTest, CatalogueAndMessageFileHoldTheSameKeys)
        {
            EXPECT_EQ(
                Drovo::TestSupport::KeysOfPackage(DROVO_TEST_RESOURCES_DIR "/en-US/ODBCMessages.xml", Support::DSI_ERROR),
                Drovo::TestSupport::KeysOfCatalogue(DSICatalogue()));
        }
    }
}
