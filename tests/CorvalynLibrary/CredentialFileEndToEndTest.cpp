// Credential files the user names, through the unixODBC driver manager and the Corvalyn driver
// library against the emulator. Before, a KeyFilePath or TrustedCerts that was a FIFO no process
// writes held the connect for ever (31 minutes and more), and a KeyFilePath linked to /dev/zero was
// read until memory ran out (1 GB in 12 to 17 s). Now such a file is read within the connection's
// Timeout and a bounded size, the connect fails with the bound it met, and a pipe a helper writes
// is read as a file.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/LinkLayouts.h"
#include "TestSupport/OdbcDiagnostics.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace
{
    using DrovoTest::DiagnosticState;
    using DrovoTest::DiagnosticText;

    // Far below the for-ever of an unbounded read, far above a Timeout of 2 s on a loaded machine.
    constexpr std::chrono::seconds CREDENTIAL_CONNECT_CEILING{60};

    class CredentialFileEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env)));
            SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc)));
            m_files = s_folder + "/credential-files-" + std::to_string(++s_round);
            ASSERT_EQ(0, mkdir(m_files.c_str(), 0700));
        }

        void TearDown() override
        {
            SQLDisconnect(m_dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
            SQLFreeHandle(SQL_HANDLE_ENV, m_env);
            DrovoTest::RunShell("rm -rf '" + m_files + "'");
        }

        // The service-account connection with the setting in_name (KeyFilePath or TrustedCerts)
        // naming in_path, and a Timeout of in_timeout seconds.
        static std::string ConnectionNaming(const char* in_name, const std::string& in_path, int in_timeout = 2)
        {
            std::string text = ServiceAccountConnection("Timeout=" + std::to_string(in_timeout) + ";");
            const std::string key = std::string(in_name) + "=";
            const std::size_t begin = text.find(key);
            const std::size_t end = text.find(';', begin);
            return text.replace(begin, end + 1 - begin, key + in_path + ";");
        }

        // The file the emulator's settings name for in_name.
        static std::string NamedFile(const char* in_name)
        {
            const std::string text = ServiceAccountConnection();
            const std::string key = std::string(in_name) + "=";
            const std::size_t begin = text.find(key) + key.size();
            return text.substr(begin, text.find(';', begin) - begin);
        }

        struct TimedConnect
        {
            SQLRETURN m_result;
            std::string m_state;
            std::string m_text;
            std::chrono::steady_clock::duration m_took;
        };

        TimedConnect Connect(const std::string& in_text)
        {
            SQLDisconnect(m_dbc);
            const auto start = std::chrono::steady_clock::now();
            const SQLRETURN result =
                SQLDriverConnect(m_dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_text.c_str())),
                                 SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
            const auto took = std::chrono::steady_clock::now() - start;
            return {result, DiagnosticState(SQL_HANDLE_DBC, m_dbc), DiagnosticText(SQL_HANDLE_DBC, m_dbc), took};
        }

        static inline int s_round = 0;
        std::string m_files;
        SQLHENV m_env = SQL_NULL_HENV;
        SQLHDBC m_dbc = SQL_NULL_HDBC;
    };

    // How a diagnostic names the file: KeyFilePath is a secret setting (it may hold the key's text),
    // whose value every log and every diagnostic masks; TrustedCerts is shown.
    std::string CredentialShownPath(const std::string& in_setting, const std::string& in_path)
    {
        return ("KeyFilePath" == in_setting) ? std::string("***") : in_path;
    }

    std::string CredentialFileText(const std::string& in_path)
    {
        std::ifstream stream(in_path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    }

    // A FIFO no process writes, as KeyFilePath and as TrustedCerts: the connect ends with the
    // Timeout it waited.
    TEST_F(CredentialFileEndToEndTest, AFifoNoOneWritesFailsTheConnectAfterItsTimeout)
    {
        for (const char* setting : {"KeyFilePath", "TrustedCerts"})
        {
            SCOPED_TRACE(setting);
            const std::string fifo = m_files + "/" + setting + "-silent.json";
            ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
            const TimedConnect connect = Connect(ConnectionNaming(setting, fifo));
            EXPECT_EQ(SQL_ERROR, connect.m_result);
            EXPECT_EQ("HYT00", connect.m_state) << connect.m_text;
            EXPECT_NE(std::string::npos,
                      connect.m_text.find("(10724) The file " + CredentialShownPath(setting, fifo) + " that " +
                                          setting +
                                          " names was not read to its end within the connection's Timeout of 2 "
                                          "seconds"))
                << connect.m_text;
            EXPECT_GE(connect.m_took, std::chrono::seconds(2));
            EXPECT_LT(connect.m_took, CREDENTIAL_CONNECT_CEILING);
        }
    }

    // A pipe that never ends, as KeyFilePath and as TrustedCerts: the connect ends at the size
    // bound, having kept no more than it.
    TEST_F(CredentialFileEndToEndTest, APipeThatNeverEndsFailsTheConnectAtTheSizeBound)
    {
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        struct sigaction before
        {
        };
        ASSERT_EQ(0, sigaction(SIGPIPE, &ignore, &before));
        const struct
        {
            const char* m_setting;
            const char* m_bound;
        } cases[] = {{"KeyFilePath", "1048576"}, {"TrustedCerts", "16777216"}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.m_setting);
            const std::string fifo = m_files + "/" + c.m_setting + "-endless.json";
            ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
            // As `cat /dev/zero > fifo` would: until the reader has gone.
            std::thread writer(
                [&fifo]
                {
                    const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                    ASSERT_NE(-1, fd);
                    const std::string zeros(65536, '\0');
                    while (write(fd, zeros.data(), zeros.size()) > 0)
                    {
                    }
                    close(fd);
                });
            // A Timeout the size bound meets long before, however loaded the machine: reading 16 MiB
            // through a pipe under the sanitizers took more than 2 s on a busy one.
            const TimedConnect connect = Connect(ConnectionNaming(c.m_setting, fifo, 300));
            // A connect that did not open the pipe leaves the writer waiting in its open: open it once
            // to end that. The end is closed before the join: held open, it would be a reader that
            // never reads, and a writer that had not yet seen the connect close its end would wait
            // for room in the pipe for ever (met on a loaded machine).
            const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (-1 != unblock)
            {
                close(unblock);
            }
            writer.join();
            EXPECT_EQ(SQL_ERROR, connect.m_result);
            EXPECT_EQ("HY000", connect.m_state) << connect.m_text;
            EXPECT_NE(std::string::npos,
                      connect.m_text.find("(10725) The file " + CredentialShownPath(c.m_setting, fifo) + " that " +
                                          c.m_setting + " names is longer than " + c.m_bound + " bytes"))
                << connect.m_text;
            EXPECT_LT(connect.m_took, CREDENTIAL_CONNECT_CEILING);
        }
        sigaction(SIGPIPE, &before, nullptr);
    }

    // /dev/zero, behind a link as the issue met it: refused before it is opened.
    TEST_F(CredentialFileEndToEndTest, ALinkToADeviceFailsTheConnectAtOnce)
    {
        const struct
        {
            const char* m_setting;
            const char* m_said;
        } cases[] = {{"KeyFilePath", "it is a device, not a regular file"},
                     {"TrustedCerts", "cannot be used: it is a device, not a regular file"}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.m_setting);
            const std::string zero = m_files + "/" + c.m_setting + "-zero.json";
            ASSERT_EQ(0, symlink("/dev/zero", zero.c_str()));
            const TimedConnect connect = Connect(ConnectionNaming(c.m_setting, zero));
            EXPECT_EQ(SQL_ERROR, connect.m_result);
            EXPECT_NE(std::string::npos, connect.m_text.find(CredentialShownPath(c.m_setting, zero))) << connect.m_text;
            EXPECT_NE(std::string::npos, connect.m_text.find(c.m_said)) << connect.m_text;
            EXPECT_LT(connect.m_took, CREDENTIAL_CONNECT_CEILING);
        }
    }

    // A secrets helper writing the key and the certificates into FIFOs as the driver reads them:
    // the connect succeeds, and connects after it that meet the certificates' pipe again (its
    // writer gone) go on trusting what it gave.
    TEST_F(CredentialFileEndToEndTest, PipesAHelperWritesAreReadAsFiles)
    {
        const struct
        {
            const char* m_setting;
            std::string m_content;
        } cases[] = {{"KeyFilePath", CredentialFileText(NamedFile("KeyFilePath"))},
                     {"TrustedCerts", CredentialFileText(NamedFile("TrustedCerts"))}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.m_setting);
            ASSERT_FALSE(c.m_content.empty());
            const std::string fifo = m_files + "/" + c.m_setting + "-helper.json";
            ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
            std::thread helper(
                [&fifo, &c]
                {
                    const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                    ASSERT_NE(-1, fd);
                    EXPECT_EQ(static_cast<ssize_t>(c.m_content.size()),
                              write(fd, c.m_content.data(), c.m_content.size()));
                    close(fd);
                });
            const TimedConnect connect = Connect(ConnectionNaming(c.m_setting, fifo));
            helper.join();
            EXPECT_TRUE(SQL_SUCCEEDED(connect.m_result)) << connect.m_text;
        }
    }
}

namespace
{
    // Before: a KeyFilePath or TrustedCerts of another ordinary account was used whatever its mode
    // (that account may rewrite it at will), and a bundle refused for its mode failed the connect
    // with only "(11058) The trusted certificates file could not be loaded: PATH", the words of a
    // file without PEM. Now another account's file, and one any other account may write, fail the
    // connect naming the file and the reason; the user's own files, for all to read or not, and
    // root's, connect.
    TEST_F(CredentialFileEndToEndTest, ACredentialFileOfAnotherAccountOrThatOthersMayWriteFailsTheConnectWithTheReason)
    {
        const DrovoTest::OtherAccountFacts& other = DrovoTest::OtherAccount();
        const std::string everyone = "every account may write it (mode 0666); let only its owner write it (chmod go-w)";
        const std::string otherOwner = DrovoTest::FilledReason(DrovoTest::OTHER_ACCOUNTS_FILE_REASON);
        const struct
        {
            const char* m_name;
            mode_t m_mode;
            bool m_otherAccounts;
            const std::string* m_reason; // null: the connect succeeds
        } cases[] = {
            {"own-0600", 0600, false, nullptr},
            {"own-0644", 0644, false, nullptr},
            {"own-0666", 0666, false, &everyone},
            {"other-0644", 0644, true, &otherOwner},
        };
        DrovoTest::RowsNotTried notTried;
        for (const char* setting : {"KeyFilePath", "TrustedCerts"})
        {
            for (const auto& c : cases)
            {
                SCOPED_TRACE(std::string(setting) + " " + c.m_name);
                if (!notTried.Runs(std::string(setting) + " " + c.m_name,
                                   c.m_otherAccounts ? other.m_unavailable : std::string()))
                {
                    continue;
                }
                const std::string path = m_files + "/" + setting + "-" + c.m_name + ".json";
                {
                    std::ofstream(path, std::ios::binary) << CredentialFileText(NamedFile(setting));
                }
                ASSERT_EQ(0, chmod(path.c_str(), c.m_mode));
                if (c.m_otherAccounts)
                {
                    ASSERT_EQ(0, chown(path.c_str(), other.m_uid, other.m_gid));
                }
                const TimedConnect connect = Connect(ConnectionNaming(setting, path));
                if (nullptr == c.m_reason)
                {
                    EXPECT_TRUE(SQL_SUCCEEDED(connect.m_result)) << connect.m_text;
                    continue;
                }
                EXPECT_EQ(SQL_ERROR, connect.m_result);
                const std::string said = ("KeyFilePath" == std::string(setting))
                                             ? "the key file *** cannot be read: " + *c.m_reason
                                             : "(10727) The trusted certificates file " + path +
                                                   " cannot be used: " + *c.m_reason + ".";
                EXPECT_NE(std::string::npos, connect.m_text.find(said)) << connect.m_text;
            }
        }
    }
}

namespace
{
    // Before: TrustedCerts naming a bundle through links failed every connect with "(10110) Invalid
    // file path ...: Filepath is not canonical.", the bundle a Kubernetes volume mounts
    // (ca.pem -> ..data/ca.pem, ..data -> ..2026_12_17_...) and the user's own link to root's bundle
    // alike, while KeyFilePath through the same links was read, and through another account's link
    // too. Both are now judged by one rule: each link the user's or root's, the file the user's or
    // root's. Where it allows, the connect succeeds, and a large result reads its rows over the
    // storage read road, which trusts the same bundle; another account's link fails the connect
    // naming it. Where this account cannot make a bundle of root's, the links lead to the machine's
    // bundle, which is read but holds no authority of the emulator's.
    TEST_F(CredentialFileEndToEndTest,
           ACredentialFileThroughLinksOfTheUserOrRootIsReadAndThroughAnotherAccountsIsRefused)
    {
        DrovoTest::RowsNotTried notTried;
        for (const char* setting : {"TrustedCerts", "KeyFilePath"})
        {
            const bool bundle = ("TrustedCerts" == std::string(setting));
            for (const DrovoTest::LinkLayoutRow& row : DrovoTest::LINK_LAYOUT_ROWS)
            {
                const std::string name = std::string(setting) + ": " + row.m_name;
                SCOPED_TRACE(name);
                const std::string folder = m_files + "/" + std::to_string(&row - DrovoTest::LINK_LAYOUT_ROWS) + setting;
                ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
                const DrovoTest::LinkLayoutPlant plant = DrovoTest::PlantLinkLayout(
                    folder, row, bundle ? "ca.pem" : "key.json", CredentialFileText(NamedFile(setting)), bundle);
                if (!notTried.Runs(name, plant.m_unavailable))
                {
                    continue;
                }
                Service().ClearJournal();
                const TimedConnect connect =
                    Connect(ConnectionNaming(setting, plant.m_path) + "RowsFetchedPerBlock=1;");
                if (!plant.m_otherLink.empty())
                {
                    EXPECT_EQ(SQL_ERROR, connect.m_result);
                    const std::string reason = DrovoTest::OtherAccountsLinkReason(plant.m_otherLink);
                    const std::string said = bundle ? "(10727) The trusted certificates file " + plant.m_path +
                                                          " cannot be used: " + reason + "."
                                                    : "the key file *** cannot be read: it is reached through the "
                                                      "symbolic link ";
                    EXPECT_NE(std::string::npos, connect.m_text.find(said)) << connect.m_text;
                    EXPECT_NE(std::string::npos,
                              connect.m_text.find(DrovoTest::FilledReason("which belongs to another account (uid %o)")))
                        << connect.m_text;
                    EXPECT_TRUE(Service().Journal().empty()) << "a call was made with the refused file";
                    continue;
                }
                if (plant.m_machineBundle)
                {
                    // Read, and trusted for what it holds: no authority of the emulator's.
                    EXPECT_EQ(SQL_ERROR, connect.m_result);
                    EXPECT_NE(std::string::npos, connect.m_text.find("(11057)")) << connect.m_text;
                    continue;
                }
                EXPECT_TRUE(SQL_SUCCEEDED(connect.m_result)) << connect.m_text;
                if (!bundle || !SQL_SUCCEEDED(connect.m_result))
                {
                    continue;
                }
                SQLHSTMT stmt = SQL_NULL_HSTMT;
                ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt)));
                SQLRETURN result = SQLExecDirect(
                    stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT * FROM `demo-project.bench.rows_4`")),
                    SQL_NTS);
                int rows = 0;
                while (SQL_SUCCEEDED(result) && SQL_SUCCEEDED(result = SQLFetch(stmt)))
                {
                    ++rows;
                }
                EXPECT_EQ(SQL_NO_DATA, result) << DiagnosticText(SQL_HANDLE_STMT, stmt);
                EXPECT_EQ(4, rows);
                EXPECT_FALSE(Service().Journal(Drovo::Emulator::Route::CreateReadSession).empty())
                    << "the rows did not take the storage read road";
                SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            }
        }
    }
}
