// The secret key files behind data protection: whatever lies at a key's path, a seal or an opening
// returns at once, with the reason when it cannot use it; a key is made whole or not at all, so
// that first saves at once (threads or processes) end with one key; a key a stopped maker left
// short is named when opened and replaced when sealing, by one replacer.
#include "DriverSupport/GeneralUtils/DSEncryptionUtils.h"

#include "DriverSupport/DriverSupportTestSupport.h"
#include "TestSupport/MachineKey.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "TestSupport/TempDir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    using namespace Drovo::DriverSupport;

    DSEncryptionSettings KeyFileProtection()
    {
        return DSEncryptionSettings(nullptr, nullptr, DSEncryptionUtils::METHOD_DATA_PROTECTION, "DPP:", "_ALL", false,
                                    "OSSL:", 32, true);
    }

    // A stored value of the right shape that no key opens: what an opening meets before it reads a key.
    std::string KeyFileSealedLooking(bool in_forAllUsers)
    {
        return "DPP:" + std::string(2 * (12 + 5 + 16), 'A') + (in_forAllUsers ? "_ALL" : "");
    }

    std::string KeyFileBytes(const std::string& in_path)
    {
        std::ifstream stream(in_path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    }

    // A key file as a writer of the given mode left it, bypassing the driver.
    void KeyFileWrite(const std::string& in_path, const std::string& in_bytes, mode_t in_mode)
    {
        std::filesystem::create_directories(std::filesystem::path(in_path).parent_path());
        const int fd = ::open(in_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, in_mode);
        ASSERT_NE(-1, fd) << in_path;
        ASSERT_EQ(static_cast<ssize_t>(in_bytes.size()), ::write(fd, in_bytes.data(), in_bytes.size()));
        ASSERT_EQ(0, ::fchmod(fd, in_mode));
        ::close(fd);
    }

    // The message key and parameters of the error a call raised, or "none".
    template <typename TCall>
    std::vector<std::string> KeyFileErrorOf(TCall&& in_call)
    {
        try
        {
            in_call();
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            std::vector<std::string> found{DrovoTest::KeyOf(e)};
            for (const std::string& parameter : DrovoTest::ParametersOf(e))
            {
                found.push_back(parameter);
            }
            return found;
        }
        return {"none"};
    }

    // The user's key under XDG_CONFIG_HOME and the machine's key under DROVO_MACHINE_KEY_FILE, both
    // in the test's folder; HOME too, so that nothing reaches the account's own files.
    class DSKeyFileTest : public ::testing::Test
    {
    protected:
        void SetUp() override { PointKeysAt(m_folder.Path()); }
        void TearDown() override
        {
            ::unsetenv("XDG_CONFIG_HOME");
            ::unsetenv(DS_MACHINE_KEY_FILE_VARIABLE);
            if (m_home.empty())
            {
                ::unsetenv("HOME");
            }
            else
            {
                ::setenv("HOME", m_home.c_str(), 1);
            }
        }

        void PointKeysAt(const std::string& in_folder)
        {
            ::setenv("HOME", in_folder.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (in_folder + "/config").c_str(), 1);
            ::setenv(DS_MACHINE_KEY_FILE_VARIABLE, (in_folder + "/machine/secret.key").c_str(), 1);
        }

        static std::string KeyPath(bool in_forAllUsers)
        {
            return in_forAllUsers ? DSEncryptionUtils::GetMachineKeyFilePath()
                                  : DSEncryptionUtils::GetUserKeyFilePath();
        }

        DrovoTest::TempDir m_folder;
        std::string m_home = (nullptr == std::getenv("HOME")) ? "" : std::getenv("HOME");
    };

    // What the refusal of a key file that is there but unusable tells its user to do.
    std::string KeyFileReplaceMend(bool in_forAllUsers)
    {
        return in_forAllUsers ? "An administrator removes it; the next save of a secret for all users as root in "
                                "the data-source setup makes a new machine key, and each secret sealed for all "
                                "users is entered again there"
                              : "Remove it; the next save in the data-source setup makes a new key, and each "
                                "secret sealed with the former one is entered again there";
    }

    const DrovoTest::PlantedCase KEY_FILE_PLANTED_CASES[] = {
        {"a FIFO without a writer", DrovoTest::PlantedKind::Fifo, "it is a FIFO, not a regular file"},
        {"a link to nothing", DrovoTest::PlantedKind::DanglingSymbolicLink, "it is a symbolic link to nothing"},
        {"a folder", DrovoTest::PlantedKind::Folder, "it is a folder, not a regular file"},
        {"another account's key", DrovoTest::PlantedKind::OtherAccountsFile, DrovoTest::OTHER_ACCOUNTS_FILE_REASON},
    };

    TEST_F(DSKeyFileTest, WhateverLiesAtTheKeysPathASealOrAnOpeningReturnsAtOnceWithTheReason)
    {
        DrovoTest::RowsNotTried notTried;
        for (const bool forAllUsers : {false, true})
        {
            for (const DrovoTest::PlantedCase& c : KEY_FILE_PLANTED_CASES)
            {
                const std::string name = std::string(forAllUsers ? "machine's key: " : "user's key: ") + c.m_name;
                SCOPED_TRACE(name);
                if (!notTried.Runs(name, DrovoTest::PlantedKindUnavailable(c.m_kind)))
                {
                    continue;
                }
                const std::string path = KeyPath(forAllUsers);
                std::filesystem::remove_all(std::filesystem::path(path).parent_path());
                std::filesystem::create_directories(std::filesystem::path(path).parent_path());
                const DrovoTest::PlantedFile planted(c.m_kind, path, std::string(32, 'k'),
                                                     forAllUsers ? 0644 : 0600);
                const std::string reason = DrovoTest::FilledReason(c.m_reason);
                struct stat before
                {
                };
                ASSERT_EQ(0, ::lstat(path.c_str(), &before));
                const std::string mend =
                    std::string((DrovoTest::PlantedKind::DanglingSymbolicLink == c.m_kind)
                                    ? "Make the link lead to the key file, or: "
                                    : "") +
                    KeyFileReplaceMend(forAllUsers);
                const std::vector<std::string> expected{"DSSecretKeyFileError", path, reason + ". " + mend};
                std::string stored;
                EXPECT_EQ(expected, KeyFileErrorOf([&]
                                                   { DSEncryptionUtils::Encrypt("s", stored, KeyFileProtection(),
                                                                                forAllUsers); }));
                EXPECT_EQ("", stored);
                std::string plain;
                EXPECT_EQ(expected, KeyFileErrorOf([&]
                                                   { DSEncryptionUtils::Decrypt(KeyFileSealedLooking(forAllUsers),
                                                                                plain, KeyFileProtection()); }));
                // Left as it was, and nothing made beside it.
                struct stat after
                {
                };
                ASSERT_EQ(0, ::lstat(path.c_str(), &after));
                EXPECT_EQ(before.st_ino, after.st_ino);
                EXPECT_EQ(before.st_mode, after.st_mode);
                if (DrovoTest::PlantedKind::SymbolicLink == c.m_kind)
                {
                    EXPECT_EQ(std::string(32, 'k'), KeyFileBytes(planted.LinkTarget()));
                }
                EXPECT_EQ((DrovoTest::PlantedKind::SymbolicLink == c.m_kind) ? 2 : 1,
                          std::distance(std::filesystem::directory_iterator(
                                            std::filesystem::path(path).parent_path()),
                                        std::filesystem::directory_iterator()));
            }
        }
    }

    // Before: a missing user's key sent its user to a save that makes a new key, without saying that
    // XDG_CONFIG_HOME moves the place looked in; followed in a shell with another value, the save
    // made a second key and the usual one sealed nothing more.
    TEST_F(DSKeyFileTest, AMissingUsersKeyNamesTheFolderLookedInAndTheVariableThatMovesIt)
    {
        for (const bool xdgSet : {true, false})
        {
            SCOPED_TRACE(xdgSet ? "XDG_CONFIG_HOME set" : "XDG_CONFIG_HOME unset");
            if (!xdgSet)
            {
                ::unsetenv("XDG_CONFIG_HOME");
            }
            const std::string folder = xdgSet ? m_folder.Path("config/drovo/") : m_folder.Path(".config/drovo/");
            ASSERT_EQ(folder + "secret.key", KeyPath(false));
            std::string plain;
            const std::vector<std::string> error = KeyFileErrorOf(
                [&] { DSEncryptionUtils::Decrypt(KeyFileSealedLooking(false), plain, KeyFileProtection()); });
            ASSERT_EQ(3u, error.size());
            EXPECT_EQ("DSSecretKeyFileError", error[0]);
            EXPECT_EQ(folder + "secret.key", error[1]);
            // The folder looked in is the path's, named once.
            EXPECT_EQ("it does not exist. Its folder is $XDG_CONFIG_HOME/drovo/ (~/.config/drovo/ while unset): run "
                      "the application with the XDG_CONFIG_HOME the key was made under; with no key at all, enter "
                      "each secret again in the data-source setup, whose save makes a new key",
                      error[2]);
            EXPECT_FALSE(std::filesystem::exists(folder + "secret.key")) << "an opening makes no key";
        }
    }

    // Before, a key behind a link was refused, though a container platform mounts a secret as a
    // chain of links and a dotfile manager links the user's own files: the key the link leads to
    // is used, as long as it is the user's (the machine's: root's) and its mode is a key's.
    TEST_F(DSKeyFileTest, AKeyBehindLinksIsUsed)
    {
        for (const bool forAllUsers : {false, true})
        {
            for (const bool mounted : {false, true})
            {
                SCOPED_TRACE(std::string(forAllUsers ? "machine's key" : "user's key") +
                             (mounted ? " in a mounted chain" : " behind a dotfile link"));
                const std::string path = KeyPath(forAllUsers);
                const std::filesystem::path folder = std::filesystem::path(path).parent_path();
                std::filesystem::remove_all(folder);
                std::filesystem::create_directories(folder);
                const std::string key(32, 'k');
                const std::string real = mounted ? (folder / "..2026_12_16" / "secret.key").string()
                                                 : (m_folder.Path() + "/dotfiles-secret.key");
                KeyFileWrite(real, key, forAllUsers ? 0644 : 0600);
                if (mounted)
                {
                    ASSERT_EQ(0, ::symlink("..2026_12_16", (folder / "..data").c_str()));
                    ASSERT_EQ(0, ::symlink("..data/secret.key", path.c_str()));
                }
                else
                {
                    ASSERT_EQ(0, ::symlink(real.c_str(), path.c_str()));
                }
                std::string stored;
                DSEncryptionUtils::Encrypt("through a link", stored, KeyFileProtection(), forAllUsers);
                std::string plain;
                EXPECT_EQ(forAllUsers, DSEncryptionUtils::Decrypt(stored, plain, KeyFileProtection()));
                EXPECT_EQ("through a link", plain);
                // The key the link leads to was used, not a new one put in the link's place.
                struct stat link{};
                ASSERT_EQ(0, ::lstat(path.c_str(), &link));
                EXPECT_TRUE(S_ISLNK(link.st_mode));
                EXPECT_EQ(key, KeyFileBytes(real));
                std::filesystem::remove(real);
            }
        }
    }

    // A key file whose mode lets another account read or change it fails with what is wrong and
    // the command that mends it. Before: "it must be a 32-byte file that only its owner can change
    // or read", and the connect's message sent the user to enter the secret again, which the same
    // file refused.
    TEST_F(DSKeyFileTest, AKeyFileOfTheWrongModeSaysWhatIsWrongAndHowToMendIt)
    {
        const struct
        {
            bool m_forAllUsers;
            mode_t m_mode;
        } cases[] = {{false, 0660}, {false, 0640}, {false, 0604}, {false, 0666}, {true, 0664}, {true, 0666}};
        for (const auto& c : cases)
        {
            char mode[8];
            std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(c.m_mode));
            SCOPED_TRACE(std::string(c.m_forAllUsers ? "machine's key " : "user's key ") + mode);
            const std::string path = KeyPath(c.m_forAllUsers);
            std::filesystem::remove_all(std::filesystem::path(path).parent_path());
            KeyFileWrite(path, std::string(32, 'k'), c.m_mode);
            const std::string said =
                std::string("its mode is ") + mode +
                (c.m_forAllUsers ? ", and only its owner may change a machine key. Let only its owner change it: "
                                   "chmod 644 "
                                 : ", and only its owner may read or change a user's key. Let only its owner read "
                                   "and change it: chmod 600 ") +
                path;
            std::string plain;
            EXPECT_EQ((std::vector<std::string>{"DSSecretKeyFileError", path, said}),
                      KeyFileErrorOf([&]
                                     { DSEncryptionUtils::Decrypt(KeyFileSealedLooking(c.m_forAllUsers), plain,
                                                                  KeyFileProtection()); }));
            std::string stored;
            EXPECT_EQ((std::vector<std::string>{"DSSecretKeyFileError", path, said}),
                      KeyFileErrorOf([&]
                                     { DSEncryptionUtils::Encrypt("s", stored, KeyFileProtection(),
                                                                  c.m_forAllUsers); }));
            // The mend it names puts it right.
            ASSERT_EQ(0, ::chmod(path.c_str(), c.m_forAllUsers ? 0644 : 0600));
            EXPECT_EQ((std::vector<std::string>{"none"}),
                      KeyFileErrorOf([&]
                                     { DSEncryptionUtils::Encrypt("s", stored, KeyFileProtection(),
                                                                  c.m_forAllUsers); }));
        }
    }

    TEST_F(DSKeyFileTest, APartialKeyIsNamedWhenOpeningAndReplacedWhenSealing)
    {
        DrovoTest::RowsNotTried notTried;
        for (const bool forAllUsers : {false, true})
        {
            for (const std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{31}})
            {
                SCOPED_TRACE(std::string(forAllUsers ? "machine's key of " : "user's key of ") +
                             std::to_string(size) + " bytes");
                const std::string path = KeyPath(forAllUsers);
                std::filesystem::remove_all(std::filesystem::path(path).parent_path());
                KeyFileWrite(path, std::string(size, 'p'), forAllUsers ? 0644 : 0600);
                const std::string said = "it holds " + std::to_string(size) +
                                         " of the 32 bytes of a key: the save that made it was interrupted, so "
                                         "nothing was sealed with it; ";
                std::string plain;
                EXPECT_EQ((std::vector<std::string>{"DSSecretKeyFileError", path, said + "the next save replaces it"}),
                          KeyFileErrorOf([&]
                                         { DSEncryptionUtils::Decrypt(KeyFileSealedLooking(forAllUsers), plain,
                                                                      KeyFileProtection()); }));
                EXPECT_EQ(std::string(size, 'p'), KeyFileBytes(path));

                std::string stored;
                if (forAllUsers &&
                    !notTried.Runs("the machine's key of " + std::to_string(size) + " bytes replaced by a save",
                                   DrovoTest::MachineKeyUnavailable()))
                {
                    // Only root makes the machine's key: an ordinary account is told, and changes nothing.
                    EXPECT_EQ((std::vector<std::string>{"DSSecretKeyFileError", path,
                                                        said + "only the administrator can replace it"}),
                              KeyFileErrorOf([&]
                                             { DSEncryptionUtils::Encrypt("s", stored, KeyFileProtection(), true); }));
                    EXPECT_EQ(std::string(size, 'p'), KeyFileBytes(path));
                    continue;
                }
                DSEncryptionUtils::Encrypt("replaced", stored, KeyFileProtection(), forAllUsers);
                struct stat info
                {
                };
                ASSERT_EQ(0, ::lstat(path.c_str(), &info));
                EXPECT_EQ(32, info.st_size);
                EXPECT_EQ(forAllUsers ? 0644u : 0600u, info.st_mode & 0777);
                EXPECT_EQ(forAllUsers, DSEncryptionUtils::Decrypt(stored, plain, KeyFileProtection()));
                EXPECT_EQ("replaced", plain);
                // Nothing but the key in its folder: no temporary file is left.
                EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(
                                               std::filesystem::path(path).parent_path()),
                                           std::filesystem::directory_iterator()));
            }
        }
    }

    // Two saves that meet no key, or a partial one, at the same moment: each seals, and each value
    // opens with the one key left in place. Before, one of them read the key the other had made but
    // not yet filled, and was refused.
    struct KeyFileRaceCase
    {
        const char* m_name;
        bool m_forAllUsers;
        int m_plantedSize; // -1: no key
        bool m_processes;
        int m_trials;
    };

    const KeyFileRaceCase KEY_FILE_RACE_CASES[] = {
        {"first saves of a fresh account, threads", false, -1, false, 100},
        {"first saves of a fresh account, processes", false, -1, true, 100},
        {"saves that meet a key of 0 bytes, threads", false, 0, false, 30},
        {"saves that meet a key of 0 bytes, processes", false, 0, true, 30},
        {"saves that meet a key of 7 bytes, processes", false, 7, true, 30},
        {"first saves for all users, threads", true, -1, false, 30},
        {"first saves for all users, processes", true, -1, true, 30},
        {"saves for all users that meet a key of 0 bytes, processes", true, 0, true, 30},
    };

    // Seals in_plain; the stored text, or "refused: " and why.
    std::string KeyFileSealOrWhy(const std::string& in_plain, bool in_forAllUsers)
    {
        try
        {
            std::string stored;
            DSEncryptionUtils::Encrypt(in_plain, stored, KeyFileProtection(), in_forAllUsers);
            return stored;
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            std::string why = "refused: " + DrovoTest::KeyOf(e);
            for (const std::string& parameter : DrovoTest::ParametersOf(e))
            {
                why += " / " + parameter;
            }
            return why;
        }
    }

    // Both seals in threads released together by a latch.
    std::vector<std::string> KeyFileSealInThreads(bool in_forAllUsers)
    {
        std::vector<std::string> results(2);
        std::latch start(3);
        std::vector<std::thread> sealers;
        for (std::size_t i = 0; i < results.size(); ++i)
        {
            sealers.emplace_back(
                [&, i]
                {
                    start.arrive_and_wait();
                    results[i] = KeyFileSealOrWhy("secret " + std::to_string(i), in_forAllUsers);
                });
        }
        start.arrive_and_wait();
        for (std::thread& sealer : sealers)
        {
            sealer.join();
        }
        return results;
    }

    // A child process that seals on request, so that a hundred trials need two forks, not two
    // hundred: for each folder the parent sends (one line) it points the keys there as the fixture
    // does, seals, and answers with one line. The end of the requests ends it.
    class KeyFileSealerProcess
    {
    public:
        KeyFileSealerProcess(std::size_t in_index, bool in_forAllUsers)
        {
            int request[2] = {-1, -1};
            int answer[2] = {-1, -1};
            if ((0 != ::pipe2(request, O_CLOEXEC)) || (0 != ::pipe2(answer, O_CLOEXEC)))
            {
                return;
            }
            m_child = ::fork();
            if (0 == m_child)
            {
                ::close(request[1]);
                ::close(answer[0]);
                for (std::string folder; KeyFileReadLine(request[0], folder);)
                {
                    ::setenv("HOME", folder.c_str(), 1);
                    ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
                    ::setenv(DS_MACHINE_KEY_FILE_VARIABLE, (folder + "/machine/secret.key").c_str(), 1);
                    const std::string result =
                        KeyFileSealOrWhy("secret " + std::to_string(in_index), in_forAllUsers) + "\n";
                    if (static_cast<ssize_t>(result.size()) != ::write(answer[1], result.data(), result.size()))
                    {
                        ::_exit(1);
                    }
                }
                ::_exit(0);
            }
            ::close(request[0]);
            ::close(answer[1]);
            m_request = request[1];
            m_answer = answer[0];
        }
        ~KeyFileSealerProcess()
        {
            ::close(m_request);
            ::close(m_answer);
            if (m_child > 0)
            {
                ::waitpid(m_child, nullptr, 0);
            }
        }
        KeyFileSealerProcess(const KeyFileSealerProcess&) = delete;
        KeyFileSealerProcess& operator=(const KeyFileSealerProcess&) = delete;

        void Send(const std::string& in_folder) const
        {
            const std::string line = in_folder + "\n";
            if (static_cast<ssize_t>(line.size()) != ::write(m_request, line.data(), line.size()))
            {
                ADD_FAILURE() << "the sealer process is gone";
            }
        }
        std::string Receive() const
        {
            std::string line;
            return KeyFileReadLine(m_answer, line) ? line : "the sealer process gave no answer";
        }

    private:
        static bool KeyFileReadLine(int in_fd, std::string& out_line)
        {
            out_line.clear();
            for (char c = 0;;)
            {
                const ssize_t length = ::read(in_fd, &c, 1);
                if ((length < 0) && (EINTR == errno))
                {
                    continue;
                }
                if (length <= 0)
                {
                    return false;
                }
                if ('\n' == c)
                {
                    return true;
                }
                out_line += c;
            }
        }

        pid_t m_child = -1;
        int m_request = -1;
        int m_answer = -1;
    };

    // Ended newest first: a later child holds copies of the pipes of those made before it, so an
    // earlier one sees the end of its requests only once the later ones are gone.
    struct KeyFileSealers
    {
        std::vector<std::unique_ptr<KeyFileSealerProcess>> m_all;
        ~KeyFileSealers()
        {
            while (!m_all.empty())
            {
                m_all.pop_back();
            }
        }
    };

    TEST_F(DSKeyFileTest, SavesAtOnceThatMakeOrReplaceTheKeyAllSealWithTheOneKeyLeft)
    {
        DrovoTest::RowsNotTried notTried;
        for (const KeyFileRaceCase& c : KEY_FILE_RACE_CASES)
        {
            SCOPED_TRACE(c.m_name);
            if (!notTried.Runs(c.m_name, c.m_forAllUsers ? DrovoTest::MachineKeyUnavailable() : ""))
            {
                continue;
            }
            int refused = 0;
            std::string firstRefusal;
            KeyFileSealers sealerProcesses;
            std::vector<std::unique_ptr<KeyFileSealerProcess>>& sealers = sealerProcesses.m_all;
            for (std::size_t i = 0; c.m_processes && (i < 2); ++i)
            {
                sealers.push_back(std::make_unique<KeyFileSealerProcess>(i, c.m_forAllUsers));
            }
            for (int trial = 0; trial < c.m_trials; ++trial)
            {
                const std::string folder = m_folder.Path(std::to_string(&c - KEY_FILE_RACE_CASES) + "-" +
                                                         std::to_string(trial));
                PointKeysAt(folder);
                const std::string path = KeyPath(c.m_forAllUsers);
                if (c.m_plantedSize >= 0)
                {
                    KeyFileWrite(path, std::string(static_cast<std::size_t>(c.m_plantedSize), 'p'),
                                 c.m_forAllUsers ? 0644 : 0600);
                }
                std::vector<std::string> results;
                if (c.m_processes)
                {
                    for (const auto& sealer : sealers)
                    {
                        sealer->Send(folder);
                    }
                    for (const auto& sealer : sealers)
                    {
                        results.push_back(sealer->Receive());
                    }
                }
                else
                {
                    results = KeyFileSealInThreads(c.m_forAllUsers);
                }
                for (std::size_t i = 0; i < results.size(); ++i)
                {
                    std::string plain;
                    const std::vector<std::string> error = KeyFileErrorOf(
                        [&] { DSEncryptionUtils::Decrypt(results[i], plain, KeyFileProtection()); });
                    if ((std::vector<std::string>{"none"} != error) || ("secret " + std::to_string(i) != plain))
                    {
                        ++refused;
                        if (firstRefusal.empty())
                        {
                            firstRefusal = results[i];
                        }
                    }
                }
                struct stat info
                {
                };
                ASSERT_EQ(0, ::lstat(path.c_str(), &info));
                EXPECT_EQ(32, info.st_size);
                std::filesystem::remove_all(folder);
            }
            EXPECT_EQ(0, refused) << "first: " << firstRefusal;
        }
    }
}
