// What standard error holds when the driver cannot start, through isql and the unixODBC driver
// manager: an application ANSI encoding the driver cannot use, named in the environment or in
// the driver-wide settings. The user reads the reason, "[ODBC] Driver initialization error: ...",
// and nothing else of the driver's. Before, the failed start-up left the standard-error echo on,
// and the teardown that followed printed the developer's line "Entering
// Drovo::Platform::UninitializePlatform() with s_initCount ==1." after the reason.
#include "TestSupport/OdbcInst.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{
    constexpr const char* STARTUP_ERROR_PREFIX = "[ODBC] Driver initialization error: ";

    TEST(StartupErrorOutputEndToEndTest, AFailedStartUpPrintsOnlyItsReason)
    {
        const DrovoTest::TempDir folder;
        folder.Write("odbcinst.ini", std::string("[Corvalyn Startup Test]\nDriver = ") + DROVO_CORVALYN_LIBRARY + "\n");
        folder.Write("odbc.ini", "[StartupTest]\nDriver = Corvalyn Startup Test\n");
        const std::string input = folder.Write("input.sql", "");
        const std::string settings = folder.Write("corvalyn.ini", "[Driver]\nANSIENCODING=td_bogus\n");
        // Before: a line without "=" printed the unformatted dump of the error's key after the
        // line that named it ("Unformatted ErrorException: {Message=...IniParseError...").
        const std::string malformed = folder.Write("malformed.ini", "Corvalyn settings\n[Driver]\nLogLevel=4\n");
        // Before: a file an editor saved with a byte-order mark failed on its first line (IM004
        // on every connect), and the settings under "[ Driver ]" were read as no section of the
        // driver's. The driver reads both: the encoding they name is what fails the start-up.
        const std::string marked = folder.Write("marked.ini", "\xEF\xBB\xBF[Driver]\r\nANSIENCODING=td_bogus\r\n");
        const std::string spaced = folder.Write("spaced.ini", "[ Driver ]\nANSIENCODING=td_bogus\n");
        const struct
        {
            const char* m_name;
            std::string m_environment;
            std::string m_reason;
        } cases[] = {
            {"in the environment", "DROVO_APP_ANSI_ENCODING=td_bogus ", "td_bogus"},
            {"in the driver-wide settings", "OMBRIXCORVALYNODBCINI='" + settings + "' ", "td_bogus"},
            {"a line of the driver-wide file that is no setting", "OMBRIXCORVALYNODBCINI='" + malformed + "' ",
             std::string(STARTUP_ERROR_PREFIX) + "The configuration file \"" + malformed +
                 "\" cannot be read: its line 1 is no [section], KEY=VALUE setting, comment or blank line (or is "
                 "too long, or its value's quote is not closed); nothing is read from the file until it is mended."},
            {"a driver-wide file that begins with a byte-order mark", "OMBRIXCORVALYNODBCINI='" + marked + "' ",
             "td_bogus"},
            {"a driver-wide file whose section name is spaced", "OMBRIXCORVALYNODBCINI='" + spaced + "' ", "td_bogus"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            const std::string errorsPath = folder.Path("stderr");
            const std::string output =
                DrovoTest::RunShell(DrovoTest::SanitizerPreload() + "ODBCSYSINI='" + folder.Path() + "' ODBCINI='" +
                                    folder.Path("odbc.ini") + "' " + c.m_environment + "isql -v StartupTest < '" +
                                    input + "' 2>'" + errorsPath + "'; echo \"status=$?\"");
            EXPECT_NE(std::string::npos, output.find("status=1")) << output;
            std::ifstream stream(errorsPath);
            std::string line;
            int reasons = 0;
            while (std::getline(stream, line))
            {
                // isql's own line ("[ISQL]ERROR: Could not SQLConnect") is the client's.
                if (0 == line.find("[ISQL]"))
                {
                    continue;
                }
                EXPECT_EQ(0u, line.find(STARTUP_ERROR_PREFIX)) << "not the reason: " << line;
                EXPECT_NE(std::string::npos, line.find(c.m_reason)) << line;
                EXPECT_EQ(std::string::npos, line.find("Unformatted")) << line;
                ++reasons;
            }
            EXPECT_EQ(1, reasons);
        }
    }
}
