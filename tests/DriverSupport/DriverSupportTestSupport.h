// Shared helpers of the driver-support tests: a line logger whose level a test chooses, settings
// maps built from pairs, product settings that are put back after each test, and the message key
// of a caught error.
#ifndef DROVO_TESTS_DRIVERSUPPORT_DRIVERSUPPORTTESTSUPPORT_H
#define DROVO_TESTS_DRIVERSUPPORT_DRIVERSUPPORTTESTSUPPORT_H

#include "DSI/Properties/ConnectionSettingsRequest.h"
#include "DriverSupport/Core/DSProductHelper.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/LineLogger.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace DrovoTest
{
    // Keeps the level itself, so a test can choose it at construction and code under test can
    // change it later through SetLogLevel; GetLogLevel answers with whichever was set last.
    class LevelLineLogger : public LineLogger
    {
    public:
        explicit LevelLineLogger(Drovo::Support::LogLevel in_level = Drovo::Support::LOG_TRACE) : m_level(in_level) {}
        Drovo::Support::LogLevel GetLogLevel() const override { return m_level; }
        void SetLogLevel(Drovo::Support::LogLevel in_level) override { m_level = in_level; }
        void SetLocale(const std::string& in_locale) override { m_locale = in_locale; }
        // Public so that a test can read back the locale the logger was last given; empty until
        // then.
        std::string m_locale;

    private:
        Drovo::Support::LogLevel m_level;
    };

    // Builds the request map a connection would be given, turning each pair into wide strings. The
    // mode goes unchanged to the comparator that decides which keys count as equal, so a test can
    // choose how key case is treated.
    inline Drovo::DSI::DSIConnSettingRequestMap
    Settings(std::initializer_list<std::pair<const char*, const char*>> in_pairs, std::int32_t in_mode = 0)
    {
        // The comparator has to be there from construction, because the map places each key by it
        // from the first insertion on.
        Drovo::DSI::DSIConnSettingRequestMap map{Drovo::Support::CaseInsensitiveKeyLess(in_mode)};
        for (const auto& [key, value] : in_pairs)
        {
            // Assignment through the index means that a later pair whose key the comparator finds
            // equal to an earlier one replaces its value.
            map[Drovo::Support::drovo_wstring(key)] = Drovo::Support::Variant(Drovo::Support::drovo_wstring(value));
        }
        return map;
    }

    // EXPECT_DS_ERROR compares this text with the key a test names, so tests do not depend on the
    // wording of the final message.
    inline std::string KeyOf(const Drovo::Support::ErrorException& in_error)
    {
        return in_error.GetMessageKeyOrText().GetAsUTF8();
    }

    // Keeps the order the error holds its parameters in, so comparing the whole vector checks
    // their number, order and text at once.
    inline std::vector<std::string> ParametersOf(const Drovo::Support::ErrorException& in_error)
    {
        std::vector<std::string> parameters;
        for (const auto& text : in_error.GetParameterTexts())
        {
            parameters.push_back(text.GetAsUTF8());
        }
        return parameters;
    }

    // Product settings are process-wide: a test sets its own and leaves none behind.
    class ProductSettingsTest : public ::testing::Test
    {
    protected:
        // The settings reach all code in the process, not just this fixture, until TearDown runs.
        void SetProduct(const std::map<std::string, std::string>& in_settings)
        {
            Drovo::DriverSupport::DSProductHelper::SetProductSettings(in_settings);
        }
        // googletest calls this after a failed assertion too, so a broken test does not pass its
        // settings on. It sets an empty map and does not bring back earlier settings; a derived
        // fixture with its own TearDown has to call this one.
        void TearDown() override { Drovo::DriverSupport::DSProductHelper::SetProductSettings({}); }
    };
}

// Runs in_statement and expects an ErrorException with the given message key.
#define EXPECT_DS_ERROR(in_statement, in_key)                                                                          \
    do                                                                                                                 \
    {                                                                                                                  \
        try                                                                                                            \
        {                                                                                                              \
            in_statement;                                                                                              \
            ADD_FAILURE() << "no exception from " #in_statement;                                                       \
        }                                                                                                              \
        catch (const Drovo::Support::ErrorException& e)                                                                \
        {                                                                                                              \
            EXPECT_EQ(std::string(in_key), DrovoTest::KeyOf(e));                                                       \
        }                                                                                                              \
    } while (false)

#endif
