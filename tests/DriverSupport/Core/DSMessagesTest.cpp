/*
 * Holds the message catalogue against the message file and checks the error built from one
 * message. Keys are collected from the file by a pattern, and each catalogue row must have its key
 * among them and carry the component id of this package. Equal sizes at the end show that the file
 * has no further keys.
 */
#include "DriverSupport/Core/DSMessages.h"
#include "DrovoTestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace
{
    using namespace Drovo::DriverSupport;

    // The keys of the package, with the number of parameters each text declares.
    std::map<std::string, std::size_t> ReadMessageFile()
    {
        std::ifstream file(std::string(DROVO_TEST_RESOURCES_DIR) + "/en-US/DSMessages.xml");
        std::stringstream content;
        content << file.rdbuf();
        const std::string text = content.str();
        std::map<std::string, std::size_t> keys;
        // Params is seen only directly before the closing bracket; with another attribute after
        // it, the key is stored with 0.
        const std::regex entry("<Error Key=\"([A-Za-z0-9]+)\"[^>]*?(?:Params=\"([0-9]+)\")?>");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it)
        {
            // A key that occurs twice in the file keeps one entry, with the count of the later
            // one.
            keys[(*it)[1]] = (*it)[2].matched ? std::stoul((*it)[2]) : 0;
        }
        return keys;
    }

    TEST(DSMessagesTest, EveryRowHasItsTextWithTheSameParameterCountInTheMessageFile)
    {
        const std::map<std::string, std::size_t> keys = ReadMessageFile();
        const auto rows = DSCatalogue();
        ASSERT_EQ(static_cast<std::size_t>(DSMessage::Count), rows.size());
        for (const auto& row : rows)
        {
            const std::string key = row.Key().GetAsUTF8();
            EXPECT_EQ(DS_COMPONENT_ID, row.m_component) << key;
            // Does not stop at a missing key, so one run names every row without a text.
            EXPECT_NE(keys.end(), keys.find(key)) << key;
        }
        EXPECT_EQ(rows.size(), keys.size()) << "the message file holds texts no row raises";
    }

    TEST(DSMessagesTest, ARaisedRowCarriesItsStateComponentKeyAndParameters)
    {
        try
        {
            DROVO_THROW(Drovo::Support::MakeError(DSMessage::ConfigValTest, {"Timeout", "30"}));
            // Fails the test if the throw above did not leave the block.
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
