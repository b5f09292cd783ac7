// What the connect and the data-source setup say of a secret key file they cannot use. Before, a key
// file of the wrong kind or mode (a FIFO, a folder, mode 0660) failed the connect with "(10706) ...
// Enter the secret again in the data-source setup", and entering it again was refused with
// (11032): the user was sent round in a circle. Now both name the file, say what is wrong with it
// and what mends it, and the mend they name lets the data source connect again.
#include "CorvalynLibrary/EmulatorSuite.h"

#include <gtest/gtest.h>

#include <odbcinstext.h>
#include <sql.h>
#include <sqlext.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
    class KeyFileMessageEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        static void SetUpTestSuite()
        {
            StartSuite();
            // The per-user key stays in the suite's folder; isql, a child, inherits the variable.
            setenv("XDG_CONFIG_HOME", (s_folder + "/config").c_str(), 1);
        }

        static std::string UserKey() { return s_folder + "/config/drovo/secret.key"; }

        static BOOL KeyMessageConfig(WORD in_request, const std::string& in_dsn)
        {
            std::string list = "DSN=" + in_dsn + '\0';
            std::istringstream lines(DrovoTest::OdbcIniLines(ServiceAccountConnection()));
            std::string line;
            while (std::getline(lines, line))
            {
                const std::size_t separator = line.find(" = ");
                list += line.substr(0, separator) + "=" + line.substr(separator + 3) + '\0';
            }
            list += '\0';
            return SQLConfigDataSource(nullptr, in_request, DrovoTest::CORVALYN_DRIVER_NAME, list.c_str());
        }

        static std::string KeyMessageInstallerError()
        {
            DWORD code = 0;
            char message[SQL_MAX_MESSAGE_LENGTH] = {};
            WORD length = 0;
            if (SQL_SUCCESS != SQLInstallerError(1, &code, message, sizeof(message), &length))
            {
                return std::string();
            }
            return message;
        }

        static std::string KeyMessageQuery(const std::string& in_dsn)
        {
            const std::string input = s_folder + "/key-message-input.sql";
            std::ofstream(input) << "SELECT name FROM `demo.customers` WHERE customer_id = 2\n";
            return DrovoTest::RunShell(DrovoTest::SanitizerPreload() + "isql " + in_dsn + " -v -b -d'|' -c < '" +
                                       input + "' 2>&1");
        }
    };

    TEST_F(KeyFileMessageEndToEndTest, AKeyFileOfTheWrongModeIsNamedWithItsMendAtConnectAndAtSave)
    {
        ASSERT_TRUE(KeyMessageConfig(ODBC_ADD_DSN, "KeyMessageMode")) << KeyMessageInstallerError();
        const std::string key = UserKey();
        ASSERT_EQ(0, ::chmod(key.c_str(), 0660));
        const std::string wrong = "its mode is 0660, and only its owner may read or change a user's key. Let only "
                                  "its owner read and change it: chmod 600 " +
                                  key;

        const std::string connect = KeyMessageQuery("KeyMessageMode");
        EXPECT_NE(std::string::npos,
                  connect.find("(10706) The protected value stored under KeyFilePath_Enc cannot be read, for the "
                               "secret key file " +
                               key + " cannot be used: " + wrong + "."))
            << connect;
        EXPECT_EQ(std::string::npos, connect.find("Enter the secret again")) << connect;
        EXPECT_EQ(std::string::npos, connect.find("Grace Hopper")) << connect;

        // Entering the secret again meets the same file, and says the same.
        EXPECT_FALSE(KeyMessageConfig(ODBC_CONFIG_DSN, "KeyMessageMode"));
        const std::string saved = KeyMessageInstallerError();
        EXPECT_NE(std::string::npos, saved.find("The secret key file " + key + " cannot be used: " + wrong)) << saved;

        // The mend named is enough.
        ASSERT_EQ(0, ::chmod(key.c_str(), 0600));
        const std::string mended = KeyMessageQuery("KeyMessageMode");
        EXPECT_NE(std::string::npos, mended.find("Grace Hopper")) << mended;
    }

    TEST_F(KeyFileMessageEndToEndTest, AFifoOrFolderInTheKeysPlaceIsNamedWithItsMend)
    {
        ASSERT_TRUE(KeyMessageConfig(ODBC_ADD_DSN, "KeyMessageKind")) << KeyMessageInstallerError();
        const std::string key = UserKey();
        const std::string kept = key + ".kept";
        ASSERT_EQ(0, ::rename(key.c_str(), kept.c_str()));
        const struct
        {
            const char* m_kind;
            bool m_folder;
        } cases[] = {{"a FIFO", false}, {"a folder", true}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.m_kind);
            ASSERT_EQ(0, c.m_folder ? ::mkdir(key.c_str(), 0700) : ::mkfifo(key.c_str(), 0600));
            const std::string connect = KeyMessageQuery("KeyMessageKind");
            EXPECT_NE(std::string::npos,
                      connect.find("(10706) The protected value stored under KeyFilePath_Enc cannot be read, for "
                                   "the secret key file " +
                                   key + " cannot be used: it is " + c.m_kind +
                                   ", not a regular file. Remove it; the next save in the data-source setup makes "
                                   "a new key, and each secret sealed with the former one is entered again there."))
                << connect;
            EXPECT_EQ(std::string::npos, connect.find("Enter the secret again")) << connect;
            ASSERT_EQ(0, c.m_folder ? ::rmdir(key.c_str()) : ::unlink(key.c_str()));
        }
        // The key put back in its place, behind a link as a dotfile manager keeps it.
        ASSERT_EQ(0, ::symlink(kept.c_str(), key.c_str()));
        const std::string linked = KeyMessageQuery("KeyMessageKind");
        EXPECT_NE(std::string::npos, linked.find("Grace Hopper")) << linked;
    }
}
