/*
 * Checks what the settings logging of DSConnectionUtils writes: which values become five
 * asterisks, which appear in full, and which lines the logger's level lets through. Tests pass a
 * settings map and a LevelLineLogger to the logging calls, then search the captured lines. Names
 * are masked either because of their shape or because the caller lists them, and the last test
 * asks the name predicate directly.
 */
#include "DriverSupport/Core/DSConnectionUtils.h"

#include "DriverSupport/DriverSupportTestSupport.h"

namespace
{
    using Drovo::DriverSupport::DSConnectionUtils;
    using Drovo::Support::drovo_wstring;
    using DrovoTest::LevelLineLogger;
    using DrovoTest::Settings;

    // The prefix ties a match to the settings lines. The search is for a substring, so it does not
    // check where a line ends: "Timeout: 30" would also be found in "Timeout: 300".
    bool HasLine(const LevelLineLogger& in_log, const std::string& in_line)
    {
        return in_log.AnyLineContains("LogConnectionSettings: " + in_line);
    }

    TEST(DSSettingsLoggingTest, SensitiveValuesAreMaskedAndOthersWrittenInFull)
    {
        LevelLineLogger log;
        // Names given by the caller are matched without regard to case; "Custom" here masks the
        // setting stored as "custom".
        const std::vector<std::string> extra{"Custom"};
        DSConnectionUtils::LogConnectionSettings(&log,
                                                 Settings({{"PWD", "p1"},
                                                           {"Password", "p2"},
                                                           {"ProxyPassword", "p3"},
                                                           {"ClientSecret", "p4"},
                                                           {"custom", "p5"},
                                                           {"UID", "alice"},
                                                           {"Timeout", "30"}}),
                                                 &extra, Drovo::Support::CASE_FOLD_LOCALE, true);
        for (const char* key : {"PWD", "Password", "ProxyPassword", "ClientSecret", "custom"})
        {
            EXPECT_TRUE(HasLine(log, std::string(key) + ": *****")) << key;
        }
        // A user's name is no secret, but its own settings line masks it, as the connection
        // string's lines do.
        EXPECT_TRUE(HasLine(log, "UID: *****"));
        EXPECT_TRUE(HasLine(log, "Timeout: 30"));
        // The connection variant also records the OpenSSL version, which the plain LogSettings
        // call in the next test must not do.
        EXPECT_TRUE(log.AnyLineContains("LogSslVersion: OpenSSL Version: OpenSSL 3"));
    }

    TEST(DSSettingsLoggingTest, ThePasswordIsMaskedEvenWithoutTheDefaultNames)
    {
        LevelLineLogger log;
        // No extra names are passed and the final false leaves out the default ones, so "pwd" is
        // masked by a rule that the caller cannot switch off.
        DSConnectionUtils::LogConnectionSettings(&log, Settings({{"pwd", "p1"}, {"Catalog", "c"}}), nullptr,
                                                 Drovo::Support::CASE_FOLD_LOCALE, false);
        EXPECT_TRUE(HasLine(log, "pwd: *****"));
        EXPECT_TRUE(HasLine(log, "Catalog: c"));
        LevelLineLogger listed;
        // Only "COLOR" is listed. "Pin_Enc" is masked all the same, because a name of that shape
        // counts as sensitive without being listed.
        DSConnectionUtils::LogSettings(&listed, Settings({{"Color", "blue"}, {"Pin_Enc", "x"}}),
                                       {drovo_wstring("COLOR")}, Drovo::Support::CASE_FOLD_LOCALE);
        EXPECT_TRUE(HasLine(listed, "Color: *****"));
        EXPECT_TRUE(HasLine(listed, "Pin_Enc: *****"));
        EXPECT_FALSE(listed.AnyLineContains("OpenSSL"));
    }

    TEST(DSSettingsLoggingTest, TheLoggerLevelDecidesWhichLinesAreWritten)
    {
        // At this level the settings and version lines are dropped and only the line about the
        // calling application remains, hence exactly one line after two calls.
        LevelLineLogger info(Drovo::Support::LOG_INFO);
        DSConnectionUtils::LogConnectionSettings(&info, Settings({{"UID", "alice"}}), nullptr,
                                                 Drovo::Support::CASE_FOLD_LOCALE, true);
        DSConnectionUtils::LogCallingApplicationInfo(&info);
        ASSERT_EQ(1u, info.m_lines.size());
        EXPECT_TRUE(info.AnyLineContains(" loaded the 64-bit driver."));
        // A logger limited to warnings drops that line too.
        LevelLineLogger warning(Drovo::Support::LOG_WARNING);
        DSConnectionUtils::LogCallingApplicationInfo(&warning);
        EXPECT_TRUE(warning.m_lines.empty());
    }

    TEST(DSSettingsLoggingTest, TheSensitivePredicateCoversEveryCredentialShape)
    {
        // A user's name is no secret, but its own settings line shows it as "*****" too.
        for (const char* name : {"PWD", "ProxyPwd", "Password", "ClientSecret", "RefreshToken", "KeyFilePath",
                                 "EncryptedPWD", "Auth_AccessToken", "X_Enc", "UID", "Passwd"})
        {
            EXPECT_TRUE(DSConnectionUtils::IsSensitiveSettingName(drovo_wstring(name))) << name;
        }
        // "ProxyPort" is the counterpart of "ProxyPwd" above: the shared "Proxy" part must not be
        // enough to make a name sensitive.
        for (const char* name : {"Host", "ProxyPort", "Timeout", "LogLevel"})
        {
            EXPECT_FALSE(DSConnectionUtils::IsSensitiveSettingName(drovo_wstring(name))) << name;
        }
    }
}
