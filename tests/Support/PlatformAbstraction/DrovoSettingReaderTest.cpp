/*
 * Checks how the application and driver-manager encodings are resolved from an environment
 * variable and from a replaceable settings source. The fixture's source answers from m_settings,
 * so a test prepares a map entry or the variable, calls the reader, and then checks the returned
 * value, the exception or the log text caught from standard error. The source, the variable and
 * the log switch are process-wide state, so they are reset around each test.
 */
#include "Support/PlatformAbstraction/DrovoSettingReader.h"

#include "Support/Exceptions/ProductException.h"
#include "Support/PlatformAbstraction/Platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

using namespace Drovo::Support;

namespace
{
    // Installs a fixed set of driver-wide settings, clears the environment variable and echoes
    // the platform's log lines to standard error for the test's lifetime.
    class DrovoSettingReaderTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            unsetenv("DROVO_APP_ANSI_ENCODING");
            // The lambda looks names up at call time, so entries a test adds to m_settings later
            // are seen. A missing name yields an empty string, which is how a source reports an
            // absent setting.
            DrovoSettingReader::SetSettingSource([this](const std::string& in_name) {
                const auto found = m_settings.find(in_name);
                return (m_settings.end() == found) ? std::string() : found->second;
            });
            Platform::SetLogToStdErr(true);
        }

        void TearDown() override
        {
            Platform::SetLogToStdErr(false);
            // The lambda captured this fixture's address, so it must be uninstalled before the
            // fixture is destroyed.
            DrovoSettingReader::SetSettingSource(nullptr);
            unsetenv("DROVO_APP_ANSI_ENCODING");
        }

        std::map<std::string, std::string> m_settings;
    };
}

TEST_F(DrovoSettingReaderTest, AbsentSettingsWithoutASource)
{
    DrovoSettingReader::SetSettingSource(nullptr);
    EXPECT_EQ("", DrovoSettingReader::ReadSetting("ANSIENCODING"));

    ::testing::internal::CaptureStderr();
    // Absence is not an error for either encoding: the application encoding comes back as
    // ENC_INVALID, while the driver-manager encoding falls back to UTF-16 LE.
    EXPECT_EQ(ENC_INVALID, DrovoSettingReader::GetAppCharEncoding());
    EXPECT_EQ(ENC_UTF16_LE, DrovoSettingReader::GetDriverManagerEncoding());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, log.find("DrovoSettingReader::GetAppCharEncoding(): Failed to read setting.")) << log;
    EXPECT_NE(std::string::npos,
              log.find("DrovoSettingReader::GetDriverManagerEncoding(): DriverManagerEncoding setting not loaded, "
                       "using default: UTF-16_LE."))
        << log;
}

TEST_F(DrovoSettingReaderTest, AppEncodingPrefersTheEnvironment)
{
    struct Case
    {
        const char* m_environment;   // null: unset
        const char* m_setting;       // null: absent
        EncodingType m_expected;
        const char* m_logTail;
    };
    // Rows one and three show the variable winning over a setting; the last shows that an empty
    // variable counts as unset, so cp1252 is taken. The log shows the resolved converter name, not
    // the text given: "shift-jis" is logged as SJIS.
    const Case cases[] = {
        { "UTF-16", "latin1", ENC_UTF16_LE, "UTF-16LE" },
        { "UTF-32", nullptr, ENC_UTF32_LE, "UTF-32LE" },
        { "shift-jis", "latin1", static_cast<EncodingType>(18), "SJIS" },
        { nullptr, "latin1", ENC_LATIN1, "latin1" },
        { nullptr, "ISO-8859-1", ENC_LATIN1, "latin1" },
        { "", "cp1252", ENC_CP1252, "cp1252" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_logTail);
        // Without this, the latin1 entry of one row would still be there for a row whose setting
        // is null.
        m_settings.clear();
        if (nullptr != c.m_setting)
        {
            m_settings["ANSIENCODING"] = c.m_setting;
        }
        if (nullptr == c.m_environment)
        {
            unsetenv("DROVO_APP_ANSI_ENCODING");
        }
        else
        {
            setenv("DROVO_APP_ANSI_ENCODING", c.m_environment, 1);
        }
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(c.m_expected, DrovoSettingReader::GetAppCharEncoding());
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos,
                  log.find(std::string("DrovoSettingReader::GetAppCharEncoding(): ") + c.m_logTail))
            << log;
    }
}

TEST_F(DrovoSettingReaderTest, UnknownAppEncodingThrows)
{
    setenv("DROVO_APP_ANSI_ENCODING", "no-such-encoding", 1);
    // An unrecognized value throws, whereas a missing one gives ENC_INVALID.
    EXPECT_THROW(DrovoSettingReader::GetAppCharEncoding(), ErrorException);
    // Only the exact forms are the UTF-16/UTF-32 shorthands; ICU has no map alias for "utf-16".
    setenv("DROVO_APP_ANSI_ENCODING", "utf-16", 1);
    EXPECT_THROW(DrovoSettingReader::GetAppCharEncoding(), ErrorException);
}

TEST_F(DrovoSettingReaderTest, DriverManagerEncodingValues)
{
    const std::pair<const char*, EncodingType> cases[] = {
        { "UTF-8", ENC_UTF8 }, { "UTF-16", ENC_UTF16_LE }, { "UTF-32", ENC_UTF32_LE } };
    for (const auto& [value, expected] : cases)
    {
        m_settings["DRIVERMANAGERENCODING"] = value;
        EXPECT_EQ(expected, DrovoSettingReader::GetDriverManagerEncoding()) << value;
    }

    // A known encoding name can still be illegal here. The exception is caught by hand because its
    // message text is compared as well as its type.
    m_settings["DRIVERMANAGERENCODING"] = "UTF-16BE";
    try
    {
        DrovoSettingReader::GetDriverManagerEncoding();
        FAIL() << "no exception";
    }
    catch (const StartupInitException& e)
    {
        EXPECT_EQ(drovo_wstring(u"DrovoSettingReader::GetDriverManagerEncoding(): \"UTF-16BE\" is not a legal encoding."),
                  e.GetMessageKeyOrText());
    }
}

TEST_F(DrovoSettingReaderTest, ReadSettingAsksTheInstalledSource)
{
    m_settings["OPENSSLWRAPPER_LIB_NAME"] = "libcrypto.so.3";
    EXPECT_EQ("libcrypto.so.3", DrovoSettingReader::ReadSetting("OPENSSLWRAPPER_LIB_NAME"));
    EXPECT_EQ("", DrovoSettingReader::ReadSetting("MISSING"));
}
