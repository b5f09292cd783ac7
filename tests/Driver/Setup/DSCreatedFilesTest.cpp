// What a failed save leaves of the secret keys it may make (DSCreatedFiles): every key stays, the
// one it made too, since another setup may have sealed a value with it meanwhile; the folders it
// made go when they are empty. Before, the key a failed save made was removed even after another
// setup of the account had sealed a value with it, which then could not be opened.
#include "Driver/Setup/DSDriverSettingsFile.h"
#include "DriverSupport/GeneralUtils/DSEncryptionUtils.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    namespace DS = Drovo::DriverSupport;

    DS::DSEncryptionSettings CreatedFilesProtection()
    {
        return DS::DSEncryptionSettings(nullptr, nullptr, DS::DSEncryptionUtils::METHOD_DATA_PROTECTION, "DPP:", "_ALL",
                                        false, "OSSL:", 32, true);
    }

    std::string CreatedFilesSeal(bool in_forAllUsers)
    {
        std::string stored;
        DS::DSEncryptionUtils::Encrypt("secret", stored, CreatedFilesProtection(), in_forAllUsers);
        return stored;
    }

    std::string CreatedFilesBytes(const std::string& in_path)
    {
        std::ifstream stream(in_path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    }

    // Where each thing is after the save: gone or there.
    struct CreatedFilesOutcome
    {
        bool m_keyThere;
        bool m_keyFolderThere;   // .../drovo, or the machine key's folder
        bool m_configThere;      // XDG_CONFIG_HOME itself (user's key only)
    };

    struct CreatedFilesCase
    {
        const char* m_name;
        bool m_forAllUsers;
        bool m_landed;
        // What happens while the save runs, on the save's thread unless it says otherwise.
        std::function<void(const std::string& in_key)> m_during;
        CreatedFilesOutcome m_outcome;
        // The key left must be this one (written by m_during), when not empty.
        const char* m_keptBytes;
        // The save names the key files it may make; a key it does not name is not its to remove.
        bool m_named = true;
    };

    // Another setup's key in place of the path: removed, then written whole as another process would.
    void CreatedFilesReplaceKey(const std::string& in_key, mode_t in_mode)
    {
        ASSERT_EQ(0, ::unlink(in_key.c_str()));
        const int fd = ::open(in_key.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, in_mode);
        ASSERT_NE(-1, fd);
        const std::string bytes(32, 'o');
        ASSERT_EQ(32, ::write(fd, bytes.data(), bytes.size()));
        ::fchmod(fd, in_mode);
        ::close(fd);
    }

    const CreatedFilesCase CREATED_FILES_CASES[] = {
        {"the key the save made stays, and so the folders made for it", false, false,
         [](const std::string&) { CreatedFilesSeal(false); }, {true, true, true}, ""},
        {"a landed save keeps its key", false, true, [](const std::string&) { CreatedFilesSeal(false); },
         {true, true, true}, ""},
        {"a key another setup made meanwhile stays", false, false,
         [](const std::string&) { std::thread([] { CreatedFilesSeal(false); }).join(); }, {true, true, true}, ""},
        {"a key that replaced the one the save made stays", false, false,
         [](const std::string& in_key)
         {
             CreatedFilesSeal(false);
             CreatedFilesReplaceKey(in_key, 0600);
         },
         {true, true, true}, "oooooooooooooooooooooooooooooooo"},
        {"a folder that holds another file stays", false, false,
         [](const std::string& in_key)
         {
             CreatedFilesSeal(false);
             std::ofstream(std::filesystem::path(in_key).parent_path() / "other") << "another file";
         },
         {true, true, true}, ""},
        {"the machine's key the save made stays", true, false,
         [](const std::string&) { CreatedFilesSeal(true); }, {true, true, true}, ""},
        {"a machine's key that replaced the one the save made stays", true, false,
         [](const std::string& in_key)
         {
             CreatedFilesSeal(true);
             CreatedFilesReplaceKey(in_key, 0644);
         },
         {true, true, true}, "oooooooooooooooooooooooooooooooo"},
        {"a key the save does not name stays", false, false, [](const std::string&) { CreatedFilesSeal(false); },
         {true, true, true}, "", false},
    };

    TEST(DSCreatedFilesTest, AFailedSaveRemovesOnlyTheKeyAndTheEmptyFoldersItMade)
    {
        std::string skipped;
        for (const CreatedFilesCase& c : CREATED_FILES_CASES)
        {
            SCOPED_TRACE(c.m_name);
            if (c.m_forAllUsers && (0 != ::geteuid()))
            {
                skipped += std::string(" \"") + c.m_name + "\": only root makes the machine's key;";
                continue;
            }
            const DrovoTest::TempDir folder;
            ::setenv("XDG_CONFIG_HOME", folder.Path("config").c_str(), 1);
            ::setenv(DS::DS_MACHINE_KEY_FILE_VARIABLE, folder.Path("machine/secret.key").c_str(), 1);
            if (c.m_forAllUsers)
            {
                std::filesystem::create_directories(folder.Path("config"));
            }
            const std::string key = c.m_forAllUsers ? folder.Path("machine/secret.key")
                                                    : folder.Path("config/drovo/secret.key");
            {
                DS::DSCreatedFiles created(c.m_named ? std::vector<std::string>{DS::DSEncryptionUtils::GetMachineKeyFilePath(),
                                                                                DS::DSEncryptionUtils::GetUserKeyFilePath()}
                                                     : std::vector<std::string>{folder.Path("elsewhere/secret.key")});
                c.m_during(key);
                if (c.m_landed)
                {
                    created.Landed();
                }
            }
            EXPECT_EQ(c.m_outcome.m_keyThere, std::filesystem::exists(key));
            EXPECT_EQ(c.m_outcome.m_keyFolderThere, std::filesystem::exists(std::filesystem::path(key).parent_path()));
            EXPECT_EQ(c.m_outcome.m_configThere, std::filesystem::exists(folder.Path("config")));
            if ('\0' != c.m_keptBytes[0])
            {
                EXPECT_EQ(c.m_keptBytes, CreatedFilesBytes(key));
            }
            ::unsetenv("XDG_CONFIG_HOME");
            ::unsetenv(DS::DS_MACHINE_KEY_FILE_VARIABLE);
        }
        if (!skipped.empty())
        {
            GTEST_SKIP() << "skipped for this account, the other cases ran:" << skipped;
        }
    }

    TEST(DSCreatedFilesTest, AKeyAnotherSetupSealedWithOutlivesTheFailedSaveThatMadeIt)
    {
        // The failed save makes the key; another setup of the account (another thread here, as it
        // would be another process) finds it there, seals its value with it and lands; then the
        // failed save ends.
        const DrovoTest::TempDir folder;
        ::setenv("XDG_CONFIG_HOME", folder.Path("config").c_str(), 1);
        std::string othersValue;
        {
            DS::DSCreatedFiles created({DS::DSEncryptionUtils::GetUserKeyFilePath()});
            CreatedFilesSeal(false);
            std::thread([&othersValue] { othersValue = CreatedFilesSeal(false); }).join();
        }
        std::string opened;
        EXPECT_NO_THROW(DS::DSEncryptionUtils::Decrypt(othersValue, opened, CreatedFilesProtection()));
        EXPECT_EQ("secret", opened);
        ::unsetenv("XDG_CONFIG_HOME");
    }
}
