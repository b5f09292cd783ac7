// A save of odbc.ini or of the driver-wide settings file walks the file's path before it takes the
// file's turn (to know whose turn to take) and again within it. Another save that renames its new
// file over the old one between the first walk and the turn must not fail this save: before, the
// settings save and its check read the file through the first walk, whose file the rename had
// replaced, and failed with ESTALE ("replaced by another file while it was being read"), so that
// two saves of different values at once sometimes lost one.
#include "Driver/Setup/DSDataSourceFileChange.h"
#include "Driver/Setup/DSDriverSettingsFile.h"
#include "Driver/Setup/DSInstaller.h"
#include "TestSupport/ForkWithLockHeld.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace
{
    namespace DS = Drovo::DriverSupport;

    std::string ReadText(const std::string& in_path)
    {
        std::ifstream stream(in_path, std::ios::binary);
        std::stringstream content;
        content << stream.rdbuf();
        return content.str();
    }

    // A save of in_value (0 when it landed), as one kind of save makes it.
    using SaveOf = std::function<int(const std::string& in_file, const std::string& in_value)>;

    struct WalkRaceCase
    {
        const char* m_name;
        const char* m_initial;
        SaveOf m_held;          // the save held at its first walk
        SaveOf m_between;       // the save that lands meanwhile
        const char* m_heldLine; // what each leaves in the file
        const char* m_betweenLine;
    };

    int SettingsSave(const std::string& in_file, const std::string& in_key, const std::string& in_value)
    {
        return DS::WriteSettingsValues(in_file, DS::DSSettingsFileKind::ConfigurationFile, "Driver",
                                       {{in_key, in_value}});
    }

    int DataSourceSave(const std::string& in_file, const std::string& in_entry, const std::string& in_value)
    {
        const DS::DSFileChangeResult result =
            DS::ChangeDataSourceFile(in_file, {in_entry, {{"Driver", "Corvalyn"}, {"Catalog", in_value}}, false});
        return (DS::DSFileChangeOutcome::Landed == result.m_outcome) ? 0 : EIO;
    }

    TEST(DSSetupFileWalkRaceTest, ASaveWhoseFileIsReplacedAfterItsFirstWalkStillLands)
    {
        const WalkRaceCase cases[] = {
            {"settings save", "; kept\r\n[Driver]\r\nLogLevel=0\r\nLogPath=/start\r\n",
             [](const std::string& in_file, const std::string& in_value)
             { return SettingsSave(in_file, "LogLevel", in_value); },
             [](const std::string& in_file, const std::string& in_value)
             { return SettingsSave(in_file, "LogPath", in_value); },
             "LogLevel=4\r\n", "LogPath=/var/log/between\r\n"},
            {"settings check", "[Driver]\nLogLevel=0\n",
             [](const std::string& in_file, const std::string& in_value)
             {
                 DS::DSFileReplacement check(in_file, DS::DSSettingsFileKind::ConfigurationFile, "Driver",
                                             {{"LogLevel", in_value}});
                 const int checked = check.Check();
                 return (0 != checked) ? checked : SettingsSave(in_file, "LogLevel", in_value);
             },
             [](const std::string& in_file, const std::string& in_value)
             { return SettingsSave(in_file, "LogPath", in_value); },
             "LogLevel=4\n", "LogPath=/var/log/between\n"},
            {"odbc.ini change", "[ODBC Data Sources]\n\n[Old]\nDriver=Corvalyn\n",
             [](const std::string& in_file, const std::string& in_value)
             { return DataSourceSave(in_file, "Held", in_value); },
             [](const std::string& in_file, const std::string& in_value)
             { return DataSourceSave(in_file, "Between", in_value); },
             "[Held]\nDriver=Corvalyn\nCatalog=4\n", "[Between]\nDriver=Corvalyn\nCatalog=/var/log/between\n"},
        };
        for (const WalkRaceCase& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            DrovoTest::TempDir folder;
            const std::string file = folder.Write("settings.ini", c.m_initial);
            const DrovoTest::ForkStepKey key;
            int walks = 0;
            int between = -1;
            DrovoTest::ForkStepChannel channel(key,
                                               [&](const std::string& in_step)
                                               {
                                                   // The other save runs on the channel's thread, which
                                                   // records no steps, while the held one waits here.
                                                   if ((DS::DS_SETUP_STEP_FILE_WALKED == in_step) && (1 == ++walks))
                                                   {
                                                       between = c.m_between(file, "/var/log/between");
                                                   }
                                               });
            channel.Attach();
            const int held = c.m_held(file, "4");
            channel.Detach();
            EXPECT_EQ(0, between) << "the save between did not land";
            EXPECT_EQ(0, held) << "the save whose file was replaced after its first walk failed";
            EXPECT_LE(2, walks) << "the held save walks the file again within its turn";
            const std::string text = ReadText(file);
            EXPECT_NE(std::string::npos, text.find(c.m_heldLine)) << text;
            EXPECT_NE(std::string::npos, text.find(c.m_betweenLine)) << text;
        }
    }
}
