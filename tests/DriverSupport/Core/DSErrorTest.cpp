/*
 * Compares the table of error rows with the message file and checks what a thrown error carries.
 * The file is scanned into a map from key to parameter count, and each row must be found there
 * with the same count. Comparing the sizes afterwards covers the other direction, keys in the file
 * that have no row.
 */
#include "DriverSupport/Core/DSError.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace
{
    using namespace Drovo::DriverSupport;

    // Key -> number of parameters, as the message file declares them.
    std::map<std::string, std::size_t> ReadMessageFile()
    {
        // A file that cannot be opened gives an empty map, which the first lookup in the test then
        // reports.
        std::ifstream file(std::string(DROVO_TEST_RESOURCES_DIR) + "/en-US/DSMessages.xml");
        std::stringstream content;
        content << file.rdbuf();
        const std::string text = content.str();
        std::map<std::string, std::size_t> keys;
        // The count is captured only if Params is the last attribute, directly before the closing
        // bracket. Otherwise the second group stays unmatched and the key gets 0.
        const std::regex entry("<Error Key=\"([A-Za-z0-9]+)\"[^>]*?(?:Params=\"([0-9]+)\")?>");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it)
        {
            keys[(*it)[1]] = (*it)[2].matched ? std::stoul((*it)[2]) : 0;
        }
        return keys;
    }

    TEST(DSErrorTest, EveryRowHasItsTextWithTheSameParameterCountInTheMessageFile)
    {
        const std::map<std::string, std::size_t> keys = ReadMessageFile();
        std::size_t count = 0;
        const DSErrorRow* rows = GetDSErrorRows(count);
        ASSERT_EQ(static_cast<std::size_t>(DSErrorId::Count), count);
        for (std::size_t i = 0; i < count; ++i)
        {
            const std::string key(rows[i].m_key);
            const auto found = keys.find(key);
            // Has to stop the test, because the next line dereferences the iterator.
            ASSERT_NE(keys.end(), found) << key;
            EXPECT_EQ(rows[i].m_parameterCount, found->second) << key;
        }
        EXPECT_EQ(count, keys.size()) << "the message file holds texts no row raises";
    }

    TEST(DSErrorTest, ARaisedRowCarriesItsStateComponentKeyAndParameters)
    {
        try
        {
            ThrowDSError(DSErrorId::ConfigValTest, {"Timeout", "30"});
            // Reached only if the call above returned without throwing.
            FAIL();
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            EXPECT_EQ(Drovo::Support::DIAG_GENERAL_ERROR, e.GetDiagState());
            EXPECT_EQ(DS_COMPONENT_ID, e.GetComponentId());
            EXPECT_EQ(u"DSConfigValTest", e.GetMessageKeyOrText().GetAsPlatformWString());
            ASSERT_EQ(2u, e.GetParameterTexts().size());
            EXPECT_EQ(u"30", e.GetParameterTexts()[1].GetAsPlatformWString());
        }
    }
}
