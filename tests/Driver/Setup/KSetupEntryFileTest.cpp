// Configure requests through the setup entry on the process's own odbc.ini files (ODBCINI, and the
// system's under ODBCSYSINI), as unixODBC's installer runs them: a change of one setting leaves every
// other byte of the file as it stood, whatever its encoding; a line holding a NUL, a tab or a carriage
// return that the change leaves alone stops nothing; and a change of a data source only the system's
// odbc.ini defines keeps every setting it held.
#include "DSI/Core/DSIDriverFactory.h"
#include "Driver/Core/KDriver.h"
#include "Driver/Setup/DSInstaller.h"
#include "Driver/Setup/FakeInstaller.h"
#include "Driver/Setup/KSetupEntry.h"
#include "Support/PlatformAbstraction/ODBCInstaller.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <dlfcn.h>

namespace
{
    namespace DS = Drovo::DriverSupport;
    namespace Inst = Drovo::Support::ODBCInstaller;
    using Drovo::Support::drovo_wstring;

    std::string EntryFileText(const std::string& in_path)
    {
        std::ifstream stream(in_path, std::ios::binary);
        std::stringstream content;
        content << stream.rdbuf();
        return content.str();
    }

    void WriteEntryFile(const std::string& in_path, const std::string& in_text)
    {
        std::ofstream(in_path, std::ios::binary | std::ios::trunc) << in_text;
    }

    // unixODBC's configuration mode, which SQLConfigDataSource sets to the user's files for
    // ODBC_CONFIG_DSN; put back to both when the case ends.
    bool SetInstallerMode(std::uint16_t in_mode)
    {
        void* library = ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NOLOAD);
        if (nullptr == library)
        {
            library = ::dlopen("libodbcinst.so.2", RTLD_NOW);
        }
        using SetMode = int (*)(std::uint16_t);
        const auto set = (nullptr == library) ? nullptr : reinterpret_cast<SetMode>(::dlsym(library, "SQLSetConfigMode"));
        return (nullptr != set) && (0 != set(in_mode));
    }

    class KSetupEntryFileTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            static Drovo::Kevra::KDriverFactory s_factory;
            Drovo::DSI::DSIDriverFactory::SetFactory(&s_factory);
        }

        void SetUp() override
        {
            const char* userIni = std::getenv("ODBCINI");
            const char* systemFolder = std::getenv("ODBCSYSINI");
            if ((nullptr == userIni) || (nullptr == systemFolder))
            {
                GTEST_SKIP() << "the process's odbc.ini files are not named (ODBCINI, ODBCSYSINI)";
            }
            m_user = userIni;
            m_system = std::string(systemFolder) + "/odbc.ini";
            m_userWas = std::filesystem::exists(m_user);
            m_systemWas = std::filesystem::exists(m_system);
            m_userBefore = EntryFileText(m_user);
            m_systemBefore = EntryFileText(m_system);
            std::filesystem::create_directories(std::filesystem::path(m_user).parent_path());
            std::filesystem::create_directories(systemFolder);
            setenv("XDG_CONFIG_HOME", m_folder.Path("config").c_str(), 1);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        }

        void TearDown() override
        {
            if (!m_user.empty())
            {
                // Put back as they were, or removed where they were not there.
                m_userWas ? WriteEntryFile(m_user, m_userBefore) : static_cast<void>(std::filesystem::remove(m_user));
                m_systemWas ? WriteEntryFile(m_system, m_systemBefore)
                            : static_cast<void>(std::filesystem::remove(m_system));
                SetInstallerMode(Inst::ODBC_BOTH_DSN);
                Inst::ForgetCachedProfiles();
            }
        }

        // A request without a window, as SQLConfigDataSource makes it, and the installer's error, if any.
        static std::pair<std::int32_t, std::string> Request(std::uint16_t in_request,
                                                           std::initializer_list<std::u16string> in_pairs)
        {
            Inst::ForgetCachedProfiles();
            const std::int32_t result = DS::ConfigDSNInternal(nullptr, in_request, drovo_wstring(u"Corvalyn ODBC Driver"),
                                                              DrovoTest::Attributes(in_pairs), &DS::GetSystemInstaller());
            using ErrorFunction = short (*)(unsigned short, unsigned int*, char*, unsigned short, unsigned short*);
            void* library = ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NOLOAD);
            const auto error =
                (nullptr == library) ? nullptr : reinterpret_cast<ErrorFunction>(::dlsym(library, "SQLInstallerError"));
            unsigned int code = 0;
            char message[1024] = {};
            unsigned short length = 0;
            if ((0 == result) && (nullptr != error))
            {
                error(1, &code, message, sizeof(message), &length);
            }
            return {result, message};
        }

        DrovoTest::TempDir m_folder;
        std::string m_user;
        std::string m_system;
        std::string m_userBefore;
        std::string m_systemBefore;
        bool m_userWas = false;
        bool m_systemWas = false;
    };

    // Before: every line of the changed entry was written afresh from what the request had read of
    // it, as text: a byte that is no UTF-8 came back as U+FFFD (EF BF BD), in a value or a key; and a
    // value or key holding a NUL, a tab or a carriage return refused every change of the entry, as if
    // the request had given it. Now one setting changed changes its one line.
    TEST_F(KSetupEntryFileTest, AChangeOfOneSettingLeavesEveryOtherByteWhateverItsEncoding)
    {
        const struct
        {
            const char* m_name;
            std::string m_bytes;
        } encodings[] = {
            {"UTF-8", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
            {"Latin-1", "Caf\xE9 Stra\xDF" "e"},
            {"a two-byte sequence cut", "ab\xC3"},
            {"a three-byte sequence cut", "\xE2\x82 x"},
            {"a four-byte sequence cut", "x \xF0\x9F\x98"},
            {"CP1252 quotes and euro", "\x93quoted\x94 \x80 \x85"},
            {"an overlong slash", "\xC0\xAF and \xE0\x80\xAF"},
            {"a UTF-16 surrogate in UTF-8", "\xED\xA0\x80"},
            {"lone continuation bytes", "\x80\xBF"},
            {"a NUL", std::string("before\0after", 12)},
            {"a tab inside", "a\tb"},
            {"a carriage return inside", "a\rb"},
        };
        // The data source as a request leaves it, every default in place.
        WriteEntryFile(m_user, "");
        ASSERT_EQ(1, (Request(1, {u"DSN=Sales", u"Catalog=old"}).first));
        const std::string made = EntryFileText(m_user);
        ASSERT_NE(std::string::npos, made.find("Catalog=old\n")) << made;
        for (const auto& encoding : encodings)
        {
            for (const bool inKey : {false, true})
            {
                SCOPED_TRACE(std::string(encoding.m_name) + (inKey ? ", in a key" : ", in a value"));
                const std::string line = inKey ? ("K" + encoding.m_bytes + "=v\n") : ("Description=" + encoding.m_bytes + "\n");
                // In the changed entry, after its name and before its last key, and in another entry.
                std::string before = "[Other]\nDriver=Corvalyn ODBC Driver\n" + line + "\n" + made;
                const std::size_t header = before.find("[Sales]\n") + std::string("[Sales]\n").size();
                before.insert(header, line);
                before.insert(before.find("Catalog=old\n"), "; " + encoding.m_bytes + "\n");
                WriteEntryFile(m_user, before);
                const auto [result, error] = Request(2, {u"DSN=Sales", u"Catalog=new"});
                EXPECT_EQ(1, result) << error;
                std::string expected = before;
                expected.replace(expected.find("Catalog=old\n"), std::string("Catalog=old\n").size(), "Catalog=new\n");
                EXPECT_EQ(expected, EntryFileText(m_user));
            }
        }
    }

    // Before: an ordinary account's change of a data source only the system's odbc.ini defines (the
    // user mode, as SQLConfigDataSource runs ODBC_CONFIG_DSN) read no entry and wrote a user entry
    // of the defaults and the change, which hides the system's: its Catalog and ProjectId were gone
    // at the next connect, its Timeout 300 again. Now the user's entry holds what the system's held,
    // line for line, with the change; the system's file stays as it was.
    TEST_F(KSetupEntryFileTest, AChangeOfADataSourceOnlyTheSystemDefinesKeepsEverySettingItHeld)
    {
        if (m_user == m_system)
        {
            GTEST_SKIP() << "the user's and the system's odbc.ini are one file here";
        }
        const std::string system = "[Shared]\nDriver=Corvalyn ODBC Driver\nCatalog=sys-project\n"
                                   "ProjectId=billing-42\n  Timeout = 77\n; kept by the administrator\n"
                                   "Description=Caf\xE9 de l'\xE9quipe\nDefaultDataset=sales\n\n[Other]\nDriver=x\n";
        WriteEntryFile(m_system, system);
        WriteEntryFile(m_user, "[Mine]\nDriver=Corvalyn ODBC Driver\n");
        for (const std::uint16_t mode : {Inst::ODBC_USER_DSN, Inst::ODBC_BOTH_DSN})
        {
            SCOPED_TRACE((Inst::ODBC_USER_DSN == mode) ? "user mode" : "both");
            WriteEntryFile(m_user, "[Mine]\nDriver=Corvalyn ODBC Driver\n");
            ASSERT_TRUE(SetInstallerMode(mode));
            const auto [result, error] = Request(2, {u"DSN=Shared", u"DefaultDataset=changed"});
            EXPECT_EQ(1, result) << error;
            EXPECT_EQ(system, EntryFileText(m_system));
            const std::string user = EntryFileText(m_user);
            // The entry copied as it stood, the change in its place, the defaults it lacked after.
            EXPECT_TRUE(user.starts_with("[Mine]\nDriver=Corvalyn ODBC Driver\n\n[Shared]\nDriver=Corvalyn ODBC Driver\n"
                                         "Catalog=sys-project\nProjectId=billing-42\n  Timeout = 77\n"
                                         "; kept by the administrator\nDescription=Caf\xE9 de l'\xE9quipe\n"
                                         "DefaultDataset=changed\n"))
                << user;
            // What a connect of the account then finds.
            ASSERT_TRUE(SetInstallerMode(Inst::ODBC_BOTH_DSN));
            Inst::ForgetCachedProfiles();
            std::vector<std::pair<std::u16string, std::u16string>> found;
            ASSERT_TRUE(DS::GetSystemInstaller().ReadDataSourceEntry(u"Shared", found));
            const auto value = [&found](const std::u16string& in_key)
            {
                for (const auto& [key, text] : found)
                {
                    if (key == in_key)
                    {
                        return drovo_wstring(text).GetAsUTF8();
                    }
                }
                return std::string("<absent>");
            };
            EXPECT_EQ("sys-project", value(u"Catalog"));
            EXPECT_EQ("billing-42", value(u"ProjectId"));
            EXPECT_EQ("77", value(u"Timeout"));
            EXPECT_EQ("changed", value(u"DefaultDataset"));
        }
    }
}
