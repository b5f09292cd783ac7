#include "DSI/Core/DSIDriverFactory.h"
#include "DSI/Core/SharedSingletonManager.h"
#include "Driver/Core/KDriver.h"
#include "Driver/Setup/FakeInstaller.h"
#include "Driver/Setup/KSetupEntry.h"
#include "Driver/Utils/KDriverConstants.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
    using Drovo::DriverSupport::ConfigDSNInternal;
    using Drovo::Support::drovo_wstring;

    // A window handle for the requests that would show a dialog; nothing reads through it.
    int s_window = 0;

    class KSetupEntryTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            static Drovo::Kevra::KDriverFactory s_factory;
            Drovo::DSI::DSIDriverFactory::SetFactory(&s_factory);
        }

        KSetupEntryTest() : m_installer(m_folder.Path("driver.ini"))
        {
            setenv("XDG_CONFIG_HOME", m_folder.Path("config").c_str(), 1);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        }

        std::int32_t Request(std::uint16_t in_request, std::initializer_list<std::u16string> in_pairs,
                             void* in_window = nullptr)
        {
            return ConfigDSNInternal(in_window, in_request, drovo_wstring(u"Corvalyn ODBC Driver"),
                                     DrovoTest::Attributes(in_pairs), &m_installer);
        }

        DrovoTest::TempDir m_folder;
        DrovoTest::FakeInstaller m_installer;
    };

    TEST_F(KSetupEntryTest, AnUnknownRequestPostsInvalidRequestType)
    {
        for (const std::uint16_t request : {0, 7})
        {
            m_installer.m_errors.clear();
            EXPECT_EQ(0, Request(request, {u"DSN=a"}));
            ASSERT_EQ(1u, m_installer.m_errors.size());
            EXPECT_EQ(5u, m_installer.m_errors[0].first);
            EXPECT_EQ("Invalid type of request.", m_installer.m_errors[0].second);
        }
    }

    TEST_F(KSetupEntryTest, ASilentAddStoresTheEntryWithItsDefaults)
    {
        EXPECT_EQ(1, Request(1, {u"DSN=a", u"DESCRIPTION=First", u"Catalog=proj"}));
        EXPECT_TRUE(m_installer.m_errors.empty());
        EXPECT_EQ(u"Corvalyn ODBC Driver", *m_installer.Value(u"a", u"Driver"));
        EXPECT_EQ(u"First", *m_installer.Value(u"a", u"DESCRIPTION"));
        EXPECT_EQ(u"proj", *m_installer.Value(u"a", u"Catalog"));
        EXPECT_EQ(u"300", *m_installer.Value(u"a", u"Timeout"));
        EXPECT_EQ(u"0", *m_installer.Value(u"a", u"AllowInvalidCACert"));
    }

    TEST_F(KSetupEntryTest, ASystemAddMovesPlainSecretsToTheirProtectedForm)
    {
        EXPECT_EQ(1, Request(4, {u"DSN=a", u"RefreshToken=tok", u"KeyFile={\"k\":1}"}));
        EXPECT_EQ(u"", *m_installer.Value(u"a", u"RefreshToken"));
        EXPECT_EQ(u"", *m_installer.Value(u"a", u"KeyFile"));
        EXPECT_FALSE(m_installer.Value(u"a", u"RefreshToken_Enc")->empty());
        EXPECT_FALSE(m_installer.Value(u"a", u"KeyFile_Enc")->empty());
    }

    // A dialog that renames the data source and confirms (or cancels).
    std::u16string s_newName;
    bool s_confirm = true;
    bool RenamingDialog(void*, Drovo::Kevra::KDSNConfiguration& io_configuration)
    {
        io_configuration.SetDSN(drovo_wstring(s_newName));
        return s_confirm;
    }

    class KSetupEntryDialogTest : public KSetupEntryTest
    {
    protected:
        KSetupEntryDialogTest() { Drovo::Kevra::SetDSNDialogPresenter(&RenamingDialog); }
        ~KSetupEntryDialogTest() override { Drovo::Kevra::SetDSNDialogPresenter(nullptr); }
    };

    TEST_F(KSetupEntryDialogTest, ARenameSavesTheNewNameAndThenRemovesTheOldOne)
    {
        m_installer.m_sections[u"old"] = {{u"Driver", u"Corvalyn ODBC Driver"}, {u"Catalog", u"p"}};
        s_newName = u"new";
        s_confirm = true;
        EXPECT_EQ(1, Request(2, {u"DSN=old"}, &s_window));
        EXPECT_EQ(0u, m_installer.m_sections.count(u"old"));
        EXPECT_EQ(u"p", *m_installer.Value(u"new", u"Catalog"));
    }

    TEST_F(KSetupEntryDialogTest, ARenameWhoseNewEntryIsRefusedKeepsTheOldOne)
    {
        // The old entry was removed after a refused write: the data source was lost.
        m_installer.m_sections[u"old"] = {{u"Driver", u"Corvalyn ODBC Driver"}, {u"Catalog", u"p"}};
        m_installer.m_failWriteDsn = true;
        s_newName = u"new";
        s_confirm = true;
        EXPECT_EQ(0, Request(2, {u"DSN=old"}, &s_window));
        ASSERT_NE(nullptr, m_installer.Value(u"old", u"Catalog"));
        EXPECT_EQ(u"p", *m_installer.Value(u"old", u"Catalog"));
        ASSERT_EQ(1u, m_installer.m_errors.size());
        EXPECT_EQ(11u, m_installer.m_errors[0].first);
    }

    TEST_F(KSetupEntryDialogTest, ACaseOnlyRenameRemovesNothingAndCancelWritesNothing)
    {
        m_installer.m_sections[u"Src"] = {{u"Driver", u"Corvalyn ODBC Driver"}, {u"Catalog", u"p"}};
        s_newName = u"SRC";
        s_confirm = false;
        EXPECT_EQ(1, Request(2, {u"DSN=Src", u"Catalog=q"}, &s_window));
        EXPECT_EQ(u"p", *m_installer.Value(u"Src", u"Catalog"));
        s_confirm = true;
        EXPECT_EQ(1, Request(2, {u"DSN=Src", u"Catalog=q"}, &s_window));
        EXPECT_EQ(u"q", *m_installer.Value(u"SRC", u"Catalog"));
    }

    TEST_F(KSetupEntryTest, ACaseOnlyChangeOfTheNameRemovesNothing)
    {
        m_installer.m_sections[u"Src"] = {{u"Driver", u"Corvalyn ODBC Driver"}, {u"Catalog", u"p"}};
        EXPECT_EQ(1, Request(2, {u"DSN=Src", u"Catalog=q"}));
        EXPECT_EQ(u"q", *m_installer.Value(u"Src", u"Catalog"));
    }

    TEST_F(KSetupEntryTest, ARefusedEntryFailsTheRequestAndKeepsTheStoredOne)
    {
        m_installer.m_sections[u"a"] = {{u"Driver", u"Corvalyn ODBC Driver"}, {u"Catalog", u"p"}};
        m_installer.m_failWriteDsn = true;
        EXPECT_EQ(0, Request(2, {u"DSN=a", u"SQLDialect=0"}));
        ASSERT_EQ(1u, m_installer.m_errors.size());
        EXPECT_EQ(11u, m_installer.m_errors[0].first);
        EXPECT_EQ("Request failed.", m_installer.m_errors[0].second);
        EXPECT_EQ(u"p", *m_installer.Value(u"a", u"Catalog"));
    }

    TEST_F(KSetupEntryTest, ARemovalRemovesTheEntryAndShowsNoDialogEvenWithAWindow)
    {
        m_installer.m_sections[u"a"] = {{u"Driver", u"Corvalyn ODBC Driver"}};
        EXPECT_EQ(1, Request(3, {u"DSN=a"}, &s_window));
        EXPECT_TRUE(m_installer.m_errors.empty());
        EXPECT_EQ(0u, m_installer.m_sections.count(u"a"));
        // Removing what is not there is the installer's answer, with no error of the setup's own.
        EXPECT_EQ(0, Request(6, {u"DSN=a"}));
        EXPECT_TRUE(m_installer.m_errors.empty());
    }

    TEST_F(KSetupEntryTest, AWindowWithoutADisplayFailsWithInvalidWindowHandle)
    {
        EXPECT_EQ(0, Request(1, {u"DSN=a"}, &s_window));
        ASSERT_EQ(1u, m_installer.m_errors.size());
        EXPECT_EQ(3u, m_installer.m_errors[0].first);
        EXPECT_EQ("Invalid window handle.", m_installer.m_errors[0].second);
        EXPECT_EQ(0u, m_installer.m_sections.count(u"a"));
    }

    TEST_F(KSetupEntryTest, UnwritableDriverSettingsFailNoRequestSinceARequestLeavesThemAlone)
    {
        // A request changes no driver-wide value (its own logging keys are the entry's): every
        // system request failed with 10721 where the settings could not be written, and every
        // request made the settings file where none was.
        for (const char* settings : {"missing/driver.ini", "driver.ini"})
        {
            SCOPED_TRACE(settings);
            m_installer.m_settingsFile = m_folder.Path(settings);
            for (const std::uint16_t mode : {std::uint16_t{2}, std::uint16_t{1}})
            {
                m_installer.m_configMode = mode;
                m_installer.m_sections.clear();
                EXPECT_EQ(1, Request((2 == mode) ? 4 : 1, {u"DSN=a", u"Catalog=ventes-été", u"LogLevel=4"}));
                EXPECT_EQ(1, Request((2 == mode) ? 5 : 2, {u"DSN=a", u"Description=Änderung"}));
                EXPECT_TRUE(m_installer.m_errors.empty()) << m_installer.m_errors.front().second;
                ASSERT_NE(nullptr, m_installer.Value(u"a", u"LogLevel"));
                EXPECT_EQ(u"4", *m_installer.Value(u"a", u"LogLevel"));
                EXPECT_FALSE(std::filesystem::exists(m_installer.m_settingsFile));
            }
        }
    }

    TEST_F(KSetupEntryTest, AnInvalidNameInTheAttributesIsReportedByItsKey)
    {
        EXPECT_EQ(0, Request(1, {u"DSN=a*"}));
        EXPECT_EQ(11u, m_installer.m_errors.back().first);
        EXPECT_EQ(0u, m_installer.m_errors.back().second.find("Data Source Name value cannot contain"));
        EXPECT_EQ(0, Request(1, {u"dsn=a*"}));
        EXPECT_EQ(8u, m_installer.m_errors.back().first);
        EXPECT_EQ("Invalid keyword-value pairs.", m_installer.m_errors.back().second);
    }

    TEST_F(KSetupEntryTest, ASecretThatCannotBeProtectedFailsTheRequestBeforeAnythingIsWritten)
    {
        // The per-user key cannot be made under a folder that is a file.
        setenv("XDG_CONFIG_HOME", m_folder.Write("not-a-folder", "x").c_str(), 1);
        EXPECT_EQ(0, Request(1, {u"DSN=a", u"RefreshToken=tok"}));
        ASSERT_EQ(1u, m_installer.m_errors.size());
        EXPECT_EQ(11u, m_installer.m_errors[0].first);
        EXPECT_FALSE(m_installer.m_errors[0].second.empty());
        EXPECT_EQ(0u, m_installer.m_sections.count(u"a"));
    }

    bool Names(const std::string& in_message, const std::string& in_text)
    {
        return std::string::npos != in_message.find(in_text);
    }

    TEST_F(KSetupEntryTest, AValueOrNameHoldingAControlCharacterWritesNothingAndNamesTheKey)
    {
        // A line break wrote extra lines: a clear KeyFilePath the next connect used, or a section.
        struct Case
        {
            const char* m_name;
            std::u16string m_pair;
            const char* m_key;
        };
        const Case cases[] = {
            {"a key line", u"Description=one\nKeyFilePath=evil.json", "Description"},
            {"a section", u"Description=one\n[Evil]\nDriver=x", "Description"},
            {"carriage return", u"Description=one\rtwo", "Description"},
            {"tab", u"Catalog=demo\tproject", "Catalog"},
            // What unixODBC's SQLConfigDataSourceW makes of U+2713.
            {"narrowed check mark", u"Description=done \x13", "Description"},
            {"delete", u"Description=a\x7F", "Description"},
            {"in the name", u"Description\nKeyFilePath=evil.json", "Description<U+000A>KeyFilePath"},
        };
        for (const std::uint16_t request : {1, 2})
        {
            for (const Case& c : cases)
            {
                SCOPED_TRACE(std::string(c.m_name) + ", request " + std::to_string(request));
                m_installer.m_sections.clear();
                m_installer.m_errors.clear();
                if (2 == request)
                {
                    m_installer.m_sections[u"a"] = {{u"Driver", u"Corvalyn ODBC Driver"}, {u"Catalog", u"p"}};
                }
                EXPECT_EQ(0, Request(request, {u"DSN=a", c.m_pair}));
                ASSERT_EQ(1u, m_installer.m_errors.size());
                EXPECT_EQ(11u, m_installer.m_errors[0].first);
                EXPECT_TRUE(Names(m_installer.m_errors[0].second, c.m_key)) << m_installer.m_errors[0].second;
                if (1 == request)
                {
                    EXPECT_EQ(0u, m_installer.m_sections.count(u"a"));
                }
                else
                {
                    EXPECT_EQ((DrovoTest::FakeInstaller::Section{{u"Driver", u"Corvalyn ODBC Driver"}, {u"Catalog", u"p"}}),
                              m_installer.m_sections[u"a"]);
                }
                EXPECT_EQ(0u, m_installer.m_sections.count(u"Evil"));
            }
        }
    }

    TEST_F(KSetupEntryTest, ASecretHoldingALineBreakIsStoredSealed)
    {
        EXPECT_EQ(1, Request(1, {u"DSN=a", u"ProxyPwd=pass\nword", u"ClientSecret=a\tb"}));
        EXPECT_TRUE(m_installer.m_errors.empty());
        for (const std::u16string key : {u"ProxyPwd", u"ClientSecret"})
        {
            EXPECT_EQ(u"", *m_installer.Value(u"a", key));
            const std::u16string sealed = *m_installer.Value(u"a", key + u"_Enc");
            EXPECT_EQ(std::u16string::npos, sealed.find_first_of(u"\n\t"));
        }
        Drovo::Kevra::KDSNConfiguration configuration(drovo_wstring(u"Corvalyn ODBC Driver"), nullptr, 2, true,
                                                      &m_installer);
        configuration.Load(DrovoTest::Attributes({u"DSN=a"}));
        drovo_wstring password;
        configuration.GetDecryptedValue(drovo_wstring(u"ProxyPwd"), password, drovo_wstring(u""));
        EXPECT_EQ("pass\nword", password.GetAsUTF8());
    }

    TEST_F(KSetupEntryTest, ARefusedNameSaysWhyItIsRefused)
    {
        // An empty name and one beyond 32 bytes were reported as holding a forbidden character.
        // Without message files an error names its message key and parameters; once a test of this
        // executable has started the driver (its messages loaded), the text. Either names the cause.
        struct Case
        {
            const char* m_name;
            std::u16string m_pair;
            const char* m_keyForm;
            const char* m_textForm;
            std::uint32_t m_code;
        };
        const Case cases[] = {
            {"empty", u"DSN=", "KDataSourceNameEmpty", "cannot be empty", 11},
            {"33 bytes", u"DSN=" + std::u16string(33, u'n'), "KDataSourceNameTooLong", "longer than 32 bytes", 11},
            {"33 bytes, key in lower case", u"dsn=" + std::u16string(33, u'n'), "'33 bytes'", "takes 33 bytes", 11},
            {"17 characters, 34 bytes", u"DSN=" + std::u16string(17, u'\u00FC'), "'34 bytes'", "takes 34 bytes", 11},
            {"a line break", u"DSN=a\nb", "['DSN', 'U+000A']", "DSN holds the control character U+000A", 11},
            {"forbidden character", u"DSN=a*", "Data Source Name value cannot contain",
             "Data Source Name value cannot contain", 11},
            {"forbidden, key in lower case", u"dsn=a*", "Invalid keyword-value pairs.", "Invalid keyword-value pairs.",
             8},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            m_installer.m_errors.clear();
            EXPECT_EQ(0, Request(1, {c.m_pair, u"Catalog=p"}));
            ASSERT_EQ(1u, m_installer.m_errors.size());
            EXPECT_EQ(c.m_code, m_installer.m_errors[0].first);
            const std::string& message = m_installer.m_errors[0].second;
            EXPECT_TRUE(Names(message, c.m_keyForm) || Names(message, c.m_textForm)) << message;
            EXPECT_TRUE(m_installer.m_sections.empty());
        }
        // The longest name unixODBC takes: 32 bytes.
        EXPECT_EQ(1, Request(1, {u"DSN=" + std::u16string(16, u'\u00FC'), u"Catalog=p"}));
    }

    // Before: a ProxyHost with user information was stored in clear in odbc.ini (the connect
    // refuses it, but the password stayed in the entry). Refused as the connect refuses it, in
    // every form, before anything is written, and the message quotes nothing of the value.
    TEST_F(KSetupEntryTest, AProxyHostWithUserInformationIsRefusedAndNothingIsWritten)
    {
        const std::u16string hosts[] = {
            u"http://bob:H0st/Pw9@proxy.example",
            u"bob:H0st#Pw9@proxy.example",
            u"http://bob:H0st%40Pw9@proxy.example",
            u"http:/bob:H0stPw9@proxy.example",
            u"HTTP://bob:H0stPw9@[::1]",
            u"http://proxy.example/H0st@Pw9",
        };
        const DrovoTest::FakeInstaller::Section stored{{u"Driver", u"Corvalyn ODBC Driver"}, {u"Catalog", u"p"}};
        for (const std::uint16_t request : {1, 2})
        {
            for (const std::u16string& host : hosts)
            {
                SCOPED_TRACE(std::string(host.begin(), host.end()) + ", request " + std::to_string(request));
                m_installer.m_sections.clear();
                m_installer.m_errors.clear();
                if (2 == request)
                {
                    m_installer.m_sections[u"a"] = stored;
                }
                EXPECT_EQ(0, Request(request, {u"DSN=a", u"ProxyHost=" + host, u"ProxyPort=3128", u"ProxyUid=bob",
                                               u"ProxyPwd=Other1"}));
                ASSERT_EQ(1u, m_installer.m_errors.size());
                const std::string& message = m_installer.m_errors[0].second;
                EXPECT_TRUE(Names(message, "DSProxyHostUserInfo") || Names(message, "ProxyHost holds a user name"))
                    << message;
                for (const char* secret : {"H0st", "Pw9", "Other1"})
                {
                    EXPECT_FALSE(Names(message, secret)) << message;
                }
                if (1 == request)
                {
                    EXPECT_EQ(0u, m_installer.m_sections.count(u"a"));
                }
                else
                {
                    EXPECT_EQ(stored, m_installer.m_sections[u"a"]);
                }
            }
        }
        // The host alone is stored, and the password only sealed.
        m_installer.m_errors.clear();
        EXPECT_EQ(1, Request(1, {u"DSN=a", u"ProxyHost=HTTP://proxy.example", u"ProxyPort=3128", u"ProxyUid=bob",
                                 u"ProxyPwd=Other1"}));
        EXPECT_TRUE(m_installer.m_errors.empty());
        EXPECT_EQ(u"HTTP://proxy.example", *m_installer.Value(u"a", u"ProxyHost"));
        EXPECT_EQ(u"", *m_installer.Value(u"a", u"ProxyPwd"));
        EXPECT_FALSE(m_installer.Value(u"a", u"ProxyPwd_Enc")->empty());
    }

    // Before: a value that swallowed a secret setting ("Timeout=60;ClientSecret=s", a list written
    // with ";" separators) was stored in clear as that key's value, where every secret is promised
    // sealed. Each name a secret is given under, in each shape a value may swallow it in, through an
    // add and a change, and a change over an entry that holds the shape written by hand: refused,
    // naming the key and the secret setting with its value masked, and nothing is written. Values
    // that only look like settings are stored as given.
    TEST_F(KSetupEntryTest, AValueThatSwallowedASecretSettingIsRefusedAndNeverStoredInClear)
    {
        std::vector<std::u16string> names;
        for (const std::string_view key : Drovo::Kevra::SECRET_KEYS)
        {
            names.emplace_back(key.begin(), key.end());
        }
        names.insert(names.end(), {u"PWD", u"password", u"ProxyPwd_Enc"});
        struct Shape
        {
            const char* m_name;
            std::u16string m_key;
            std::u16string (*m_value)(const std::u16string& in_name, const std::u16string& in_secret);
        };
        const Shape shapes[] = {
            {"after a ;", u"Timeout", [](const std::u16string& n, const std::u16string& v) { return u"60;" + n + u"=" + v; }},
            {"a brace left open", u"ProxyPort",
             [](const std::u16string& n, const std::u16string& v) { return u"{8080;" + n + u"={" + v + u"}"; }},
            {"inside braces", u"Description",
             [](const std::u16string& n, const std::u16string& v) { return u"{note " + n + u"=" + v + u"}"; }},
            {"after a word", u"Description",
             [](const std::u16string& n, const std::u16string& v) { return u"note " + n + u"=" + v; }},
            {"blanks beside its = after a ;", u"Description",
             [](const std::u16string& n, const std::u16string& v) { return u"note; " + n + u" = " + v; }},
            {"braced in the middle", u"DefaultDataset",
             [](const std::u16string& n, const std::u16string& v) { return u"demo;" + n + u"={" + v + u"};Timeout=60"; }},
            {"in a logging value", u"LogPath",
             [](const std::u16string& n, const std::u16string& v) { return u"/tmp/logs;" + n + u"=" + v; }},
            {"in lower case", u"AdditionalProjects",
             [](const std::u16string& n, const std::u16string& v)
             {
                 std::u16string lower = n;
                 for (char16_t& c : lower)
                 {
                     c = ((c >= u'A') && (c <= u'Z')) ? static_cast<char16_t>(c - u'A' + u'a') : c;
                 }
                 return u"p1,p2;" + lower + u"=" + v;
             }},
        };
        const DrovoTest::FakeInstaller::Section stored{{u"Driver", u"Corvalyn ODBC Driver"}, {u"Catalog", u"p"}};
        int row = 0;
        for (const Shape& shape : shapes)
        {
            for (const std::u16string& name : names)
            {
                // Beyond ASCII, and one of its own per row.
                const std::string tag = "S3cr-" + std::to_string(++row) + "-";
                const std::u16string secret = std::u16string(tag.begin(), tag.end()) + u"Grüße";
                const std::u16string value = shape.m_value(name, secret);
                for (const std::uint16_t request : {1, 2, 5})
                {
                    SCOPED_TRACE(std::string(shape.m_name) + ", " + DrovoTest::U8(DrovoTest::W(name)) + ", request " + std::to_string(request));
                    m_installer.m_sections.clear();
                    m_installer.m_errors.clear();
                    // The change of 5 finds the value written by hand in the entry.
                    if (1 != request)
                    {
                        m_installer.m_sections[u"a"] = stored;
                    }
                    if (5 == request)
                    {
                        m_installer.m_sections[u"a"].emplace_back(shape.m_key, value);
                    }
                    const DrovoTest::FakeInstaller::Section before =
                        (1 == request) ? DrovoTest::FakeInstaller::Section{} : m_installer.m_sections[u"a"];
                    EXPECT_EQ(0, (5 == request) ? Request(2, {u"DSN=a", u"SQLDialect=0"})
                                                : Request(request, {u"DSN=a", shape.m_key + u"=" + value}));
                    ASSERT_EQ(1u, m_installer.m_errors.size());
                    EXPECT_EQ(11u, m_installer.m_errors[0].first);
                    const std::string& message = m_installer.m_errors[0].second;
                    EXPECT_TRUE(Names(message, DrovoTest::U8(DrovoTest::W(shape.m_key)))) << message;
                    EXPECT_TRUE(Names(message, "=***")) << message;
                    EXPECT_FALSE(Names(message, tag)) << message;
                    if (1 == request)
                    {
                        EXPECT_EQ(0u, m_installer.m_sections.count(u"a"));
                    }
                    else
                    {
                        EXPECT_EQ(before, m_installer.m_sections[u"a"]);
                    }
                }
            }
        }

        // What only looks like a setting is stored as given; a secret key's own value is sealed
        // whole, whatever it holds.
        const std::u16string kept[] = {
            u"QueryProperties=priority=BATCH,labels=team:data",
            u"Description=region=eu; tier=gold (key=analytics, monkey=3, token_count=2)",
            u"Description=the ClientSecret is kept in the vault",
            u"Description=set ClientSecret=",
            u"KMSKeyName=projects/p/locations/l/keyRings/r/cryptoKeys/k",
            u"LogPath=/var/log/a=b;c",
            u"AdditionalProjects=token-project,key-project",
        };
        for (const std::u16string& pair : kept)
        {
            SCOPED_TRACE(DrovoTest::U8(DrovoTest::W(pair)));
            m_installer.m_sections.clear();
            m_installer.m_errors.clear();
            EXPECT_EQ(1, Request(1, {u"DSN=a", pair}));
            EXPECT_TRUE(m_installer.m_errors.empty()) << (m_installer.m_errors.empty() ? "" : m_installer.m_errors[0].second);
            const std::size_t equals = pair.find(u'=');
            ASSERT_NE(nullptr, m_installer.Value(u"a", pair.substr(0, equals)));
            EXPECT_EQ(pair.substr(equals + 1), *m_installer.Value(u"a", pair.substr(0, equals)));
        }
        m_installer.m_sections.clear();
        EXPECT_EQ(1, Request(1, {u"DSN=a", u"ProxyPwd=Own4;ClientSecret=Sw4l"}));
        EXPECT_EQ(u"", *m_installer.Value(u"a", u"ProxyPwd"));
        EXPECT_FALSE(m_installer.Value(u"a", u"ProxyPwd_Enc")->empty());
    }

    // A password the driver has no sealed form for, given as a setting of its own (add, change), is
    // refused naming its key and never stored; an empty one is stored as given. Before, "PWD=..."
    // went into odbc.ini as typed. (One the stored entry already holds is kept as it stood by a
    // change that does not give it: APasswordLineLeftByATemplateBlocksNoSave.)
    TEST_F(KSetupEntryTest, APasswordTheDriverCannotSealIsRefusedAndNeverStoredInClear)
    {
        const DrovoTest::FakeInstaller::Section stored{{u"Driver", u"Corvalyn ODBC Driver"}, {u"Catalog", u"p"}};
        for (const std::u16string key : {u"PWD", u"password", u"KerberosPassword"})
        {
            for (const std::uint16_t request : {1, 2})
            {
                SCOPED_TRACE(DrovoTest::U8(DrovoTest::W(key)) + ", request " + std::to_string(request));
                m_installer.m_sections.clear();
                m_installer.m_errors.clear();
                if (1 != request)
                {
                    m_installer.m_sections[u"a"] = stored;
                }
                const DrovoTest::FakeInstaller::Section before =
                    (1 == request) ? DrovoTest::FakeInstaller::Section{} : m_installer.m_sections[u"a"];
                EXPECT_EQ(0, Request(request, {u"DSN=a", key + u"=Pl41n-Grüße"}));
                ASSERT_EQ(1u, m_installer.m_errors.size());
                const std::string& message = m_installer.m_errors[0].second;
                EXPECT_TRUE(Names(message, DrovoTest::U8(DrovoTest::W(key)))) << message;
                EXPECT_FALSE(Names(message, "Pl41n")) << message;
                if (1 == request)
                {
                    EXPECT_EQ(0u, m_installer.m_sections.count(u"a"));
                }
                else
                {
                    EXPECT_EQ(before, m_installer.m_sections[u"a"]);
                }
            }
            m_installer.m_sections.clear();
            m_installer.m_errors.clear();
            EXPECT_EQ(1, Request(1, {u"DSN=a", key + u"="}));
            EXPECT_TRUE(m_installer.m_errors.empty());
        }
        // One the driver seals is stored sealed, as before.
        m_installer.m_sections.clear();
        EXPECT_EQ(1, Request(1, {u"DSN=a", u"ClientPrivateKeyPWD=Pl41n-Grüße"}));
        for (const auto& [key, value] : m_installer.m_sections[u"a"])
        {
            EXPECT_EQ(std::u16string::npos, value.find(u"Pl41n")) << DrovoTest::U8(DrovoTest::W(key));
        }
    }

    // The driver's secret settings, and the passwords it has no sealed form for.
    std::vector<std::u16string> SecretKinds()
    {
        std::vector<std::u16string> kinds;
        for (const std::string_view key : Drovo::Kevra::SECRET_KEYS)
        {
            kinds.emplace_back(key.begin(), key.end());
        }
        kinds.insert(kinds.end(), {u"PWD", u"PASSWORD", u"KerberosPassword"});
        return kinds;
    }

    bool IsUnsealable(const std::u16string& in_kind)
    {
        return (u"PWD" == in_kind) || (u"PASSWORD" == in_kind) || (u"KerberosPassword" == in_kind);
    }

    // Before: a key written with a blank beside it (" ClientSecret = s", as odbc.ini lines and a
    // provisioning script's "Key = Value" lines are written) was compared with its blanks, so neither
    // the sealing nor the refusal of a password saw it: every such request stored the secret in clear.
    // Each kind, in each blank shape, through an add and a change: sealed, or refused as its tight
    // form is, and no key is stored with a blank.
    TEST_F(KSetupEntryTest, ASetupKeyWrittenWithABlankBesideItIsJudgedAsItsTightForm)
    {
        const std::u16string shapes[][2] = {{u" ", u" = "}, {u"", u" ="}, {u" ", u"="}, {u"", u"\t= "}, {u"\t", u" =\t"}};
        const DrovoTest::FakeInstaller::Section stored{{u"Driver", u"Corvalyn ODBC Driver"}, {u"Catalog", u"p"}};
        int row = 0;
        for (const std::u16string& kind : SecretKinds())
        {
            for (const auto& shape : shapes)
            {
                for (const std::uint16_t request : {1, 2})
                {
                    const std::string tag = "Bl4nk-" + std::to_string(++row) + "-";
                    const std::u16string secret = std::u16string(tag.begin(), tag.end()) + u"Grüße";
                    const std::u16string pair = shape[0] + kind + shape[1] + secret;
                    SCOPED_TRACE("\"" + DrovoTest::U8(DrovoTest::W(pair)) + "\", request " + std::to_string(request));
                    m_installer.m_sections.clear();
                    m_installer.m_errors.clear();
                    if (2 == request)
                    {
                        m_installer.m_sections[u"a"] = stored;
                    }
                    const DrovoTest::FakeInstaller::Section before = m_installer.m_sections[u"a"];
                    const std::int32_t result = Request(request, {u"DSN=a", pair});
                    for (const auto& [key, value] : m_installer.m_sections[u"a"])
                    {
                        EXPECT_EQ(std::u16string::npos, value.find(u"Bl4nk")) << DrovoTest::U8(DrovoTest::W(key));
                        EXPECT_EQ(std::u16string::npos, key.find_first_of(u" \t")) << DrovoTest::U8(DrovoTest::W(key));
                    }
                    if (IsUnsealable(kind))
                    {
                        EXPECT_EQ(0, result);
                        ASSERT_EQ(1u, m_installer.m_errors.size());
                        EXPECT_TRUE(Names(m_installer.m_errors[0].second, "(10714)")) << m_installer.m_errors[0].second;
                        EXPECT_EQ(before, m_installer.m_sections[u"a"]);
                        continue;
                    }
                    EXPECT_EQ(1, result) << (m_installer.m_errors.empty() ? "" : m_installer.m_errors[0].second);
                    const std::u16string* sealed = m_installer.Value(u"a", kind + u"_Enc");
                    ASSERT_NE(nullptr, sealed);
                    EXPECT_FALSE(sealed->empty());
                }
            }
        }
        // The sealed value is what the tight line's value reads as: blanks beside the "=" are no part
        // of it, a blank within it is.
        m_installer.m_sections.clear();
        EXPECT_EQ(1, Request(1, {u"DSN=a", u" ClientSecret = s3cr et \t", u"KeyFilePath =~/keys/sa.json"}));
        Drovo::Kevra::KDSNConfiguration configuration(drovo_wstring(u"Corvalyn ODBC Driver"), nullptr, 2, true,
                                                      &m_installer);
        configuration.Load(DrovoTest::Attributes({u"DSN=a"}));
        drovo_wstring value;
        configuration.GetDecryptedValue(drovo_wstring(u"ClientSecret"), value, drovo_wstring(u""));
        EXPECT_EQ("s3cr et", value.GetAsUTF8());
        configuration.GetDecryptedValue(drovo_wstring(u"KeyFilePath"), value, drovo_wstring(u""));
        EXPECT_EQ("~/keys/sa.json", value.GetAsUTF8());
        // A data-source name written so names the same entry.
        m_installer.m_sections.clear();
        EXPECT_EQ(1, Request(1, {u" DSN = b", u"Catalog = p"}));
        ASSERT_NE(nullptr, m_installer.Value(u"b", u"Catalog"));
        EXPECT_EQ(u"p", *m_installer.Value(u"b", u"Catalog"));
    }

    // Before: only ASCII blanks went from a key, so a key pasted with a no-break space or another
    // blank a reader does not see ("\u00A0ClientSecret", "ClientSecret\u00A0") was a key no rule
    // knew: stored as written, in clear, and past the refusal of PWD and KerberosPassword. Each
    // Unicode white space and invisible character, before and after each kind's key, through an add,
    // a change and a system add: sealed or refused as the tight key is, never stored with the blank.
    TEST_F(KSetupEntryTest, AKeyWithAUnicodeBlankBesideItIsJudgedAsItsTightForm)
    {
        const std::u16string blanks[] = {u"\u00A0", u"\u1680", u"\u2000", u"\u2001", u"\u2002", u"\u2003",
                                         u"\u2004", u"\u2005", u"\u2006", u"\u2007", u"\u2008", u"\u2009",
                                         u"\u200A", u"\u2028", u"\u2029", u"\u202F", u"\u205F", u"\u3000",
                                         u"\u0085", u"\uFEFF", u"\u200B", u"\u200C", u"\u200D", u"\u2060",
                                         u"\u00A0\u200B \u3000"};
        const DrovoTest::FakeInstaller::Section stored{{u"Driver", u"Corvalyn ODBC Driver"}, {u"Catalog", u"p"}};
        const std::uint16_t requests[] = {1, 2, 4};
        int row = 0;
        int inClear = 0;
        for (const std::u16string& blank : blanks)
        {
            for (const std::u16string& kind : SecretKinds())
            {
                for (const bool before : {true, false})
                {
                    const std::uint16_t request = requests[static_cast<std::size_t>(row) % std::size(requests)];
                    const std::string tag = "Nb5p-" + std::to_string(++row) + "-";
                    const std::u16string secret = std::u16string(tag.begin(), tag.end()) + u"Grüße";
                    const std::u16string pair = (before ? blank + kind : kind + blank) + u"=" + secret;
                    SCOPED_TRACE("\"" + DrovoTest::U8(DrovoTest::W(pair)) + "\", request " + std::to_string(request));
                    m_installer.m_sections.clear();
                    m_installer.m_errors.clear();
                    if (2 == request)
                    {
                        m_installer.m_sections[u"a"] = stored;
                    }
                    const DrovoTest::FakeInstaller::Section beforeRequest = m_installer.m_sections[u"a"];
                    const std::int32_t result = Request(request, {u"DSN=a", pair});
                    for (const auto& [key, value] : m_installer.m_sections[u"a"])
                    {
                        inClear += (std::u16string::npos != value.find(u"Nb5p")) ? 1 : 0;
                        EXPECT_EQ(std::u16string::npos, value.find(u"Nb5p")) << DrovoTest::U8(DrovoTest::W(key));
                        EXPECT_EQ(std::u16string::npos, key.find(blank.substr(0, 1))) << DrovoTest::U8(DrovoTest::W(key));
                    }
                    if (IsUnsealable(kind))
                    {
                        EXPECT_EQ(0, result);
                        ASSERT_EQ(1u, m_installer.m_errors.size());
                        EXPECT_TRUE(Names(m_installer.m_errors[0].second, "(10714)")) << m_installer.m_errors[0].second;
                        EXPECT_EQ(beforeRequest, m_installer.m_sections[u"a"]);
                        continue;
                    }
                    EXPECT_EQ(1, result) << (m_installer.m_errors.empty() ? "" : m_installer.m_errors[0].second);
                    const std::u16string* sealed = m_installer.Value(u"a", kind + u"_Enc");
                    ASSERT_NE(nullptr, sealed);
                    EXPECT_FALSE(sealed->empty());
                }
            }
        }
        EXPECT_EQ(0, inClear);
        // A no-break space within a value is part of it: sealed whole, and opened as given.
        m_installer.m_sections.clear();
        EXPECT_EQ(1, Request(1, {u"DSN=a", u"\u00A0ClientSecret\u00A0=\u00A0s3cr\u00A0et"}));
        Drovo::Kevra::KDSNConfiguration configuration(drovo_wstring(u"Corvalyn ODBC Driver"), nullptr, 2, true,
                                                      &m_installer);
        configuration.Load(DrovoTest::Attributes({u"DSN=a"}));
        drovo_wstring value;
        configuration.GetDecryptedValue(drovo_wstring(u"ClientSecret"), value, drovo_wstring(u""));
        EXPECT_EQ(u"\u00A0s3cr\u00A0et", value.GetAsPlatformWString());
    }

    // Before: an entry holding a PWD, PASSWORD or KerberosPassword line (an odbcinst template in
    // another driver's habit, or a line written by hand) refused every change with 10714, the
    // sealing of the entry's own secrets included. A change that does not give such a password now
    // saves, seals what it can and keeps the line as it stood, saying so once; one that gives it, or
    // changes the kept value, is still refused.
    TEST_F(KSetupEntryTest, APasswordLineLeftByATemplateBlocksNoSave)
    {
        const auto ValueOf = [this](const std::u16string& in_section, const std::u16string& in_key)
        {
            const std::u16string* value = m_installer.Value(in_section, in_key);
            return (nullptr == value) ? std::u16string(u"<absent>") : *value;
        };
        for (const std::u16string key : {u"PWD", u"PASSWORD", u"KerberosPassword"})
        {
            SCOPED_TRACE(DrovoTest::U8(DrovoTest::W(key)));
            const DrovoTest::FakeInstaller::Section stored{{u"Driver", u"Corvalyn ODBC Driver"},
                                                           {u"Catalog", u"p"},
                                                           {key, u"T3mpl4te-pass"},
                                                           {u"KeyFilePath", u"/keys/Cl34r-key.json"},
                                                           {u"ClientSecret", u"Cl34r-secret"}};
            m_installer.m_sections.clear();
            m_installer.m_errors.clear();
            m_installer.m_sections[u"a"] = stored;
            EXPECT_EQ(1, Request(2, {u"DSN=a", u"DefaultDataset=sales"}))
                << (m_installer.m_errors.empty() ? "" : m_installer.m_errors[0].second);
            EXPECT_TRUE(m_installer.m_errors.empty());
            EXPECT_EQ(u"sales", ValueOf(u"a", u"DefaultDataset"));
            EXPECT_EQ(u"T3mpl4te-pass", ValueOf(u"a", key));
            for (const std::u16string sealed : {u"KeyFilePath", u"ClientSecret"})
            {
                EXPECT_EQ(u"", ValueOf(u"a", sealed));
                EXPECT_FALSE(ValueOf(u"a", sealed + u"_Enc").empty());
            }
            for (const auto& [name, value] : m_installer.m_sections[u"a"])
            {
                EXPECT_EQ(std::u16string::npos, value.find(u"Cl34r")) << DrovoTest::U8(DrovoTest::W(name));
            }

            // The save says that the line stayed in clear, naming it (in the driver's words, which
            // its singletons read).
            std::string note;
            {
                struct Singletons
                {
                    Singletons() { Drovo::DSI::SharedSingletonManager::InitializeOrRelease(std::int32_t{2}); }
                    ~Singletons() { Drovo::DSI::SharedSingletonManager::Uninitialize(); }
                } singletons;
                Drovo::Kevra::KDSNConfiguration configuration(drovo_wstring(u"Corvalyn ODBC Driver"), nullptr, 2,
                                                              true, &m_installer);
                configuration.Load(DrovoTest::Attributes({u"DSN=a", u"Timeout=60"}));
                EXPECT_NO_THROW(configuration.Save());
                note = configuration.GetPasswordLinesKeptMessage().GetAsUTF8();
            }
            EXPECT_TRUE(Names(note, DrovoTest::U8(DrovoTest::W(key)))) << note;
            EXPECT_TRUE(Names(note, "in clear")) << note;
            EXPECT_FALSE(Names(note, "T3mpl4te")) << note;
            EXPECT_EQ(u"60", ValueOf(u"a", u"Timeout"));

            // Given by the request, the same or another value, it is refused and nothing is written.
            for (const std::u16string given : {u"T3mpl4te-pass", u"N3w-pass"})
            {
                m_installer.m_errors.clear();
                const DrovoTest::FakeInstaller::Section before = m_installer.m_sections[u"a"];
                EXPECT_EQ(0, Request(2, {u"DSN=a", u"DefaultDataset=other", key + u"=" + given}));
                ASSERT_EQ(1u, m_installer.m_errors.size());
                EXPECT_TRUE(Names(m_installer.m_errors[0].second, "(10714)")) << m_installer.m_errors[0].second;
                EXPECT_EQ(before, m_installer.m_sections[u"a"]);
            }
            // A change that empties it takes it out of the clear.
            m_installer.m_errors.clear();
            EXPECT_EQ(1, Request(2, {u"DSN=a", key + u"="}));
            EXPECT_EQ(u"", ValueOf(u"a", key));
        }
        // A save that keeps nothing has nothing to say.
        m_installer.m_sections.clear();
        m_installer.m_sections[u"a"] = {{u"Driver", u"Corvalyn ODBC Driver"}, {u"Catalog", u"p"}};
        Drovo::Kevra::KDSNConfiguration configuration(drovo_wstring(u"Corvalyn ODBC Driver"), nullptr, 2, true,
                                                      &m_installer);
        configuration.Load(DrovoTest::Attributes({u"DSN=a", u"Timeout=60"}));
        configuration.Save();
        EXPECT_TRUE(configuration.GetPasswordLinesKeptMessage().IsEmpty());
    }

    // Before: the sealing of a template's entry (a change that gives the name alone) left a line under
    // a secret's name written another way (client_secret, ClientSecrte, Passwd) in clear, without a
    // word, beside the entry's own secrets it sealed. Each such line is sealed, or kept as it stood
    // with the note that names it (10728); given by a request, it is refused and nothing is written.
    TEST_F(KSetupEntryTest, ALineUnderASecretsNameWrittenAnotherWayIsNeverLeftInClearWithoutAWord)
    {
        const std::pair<std::u16string, std::u16string> lines[] = {
            {u"client_secret", u"Tmpl-41ab"}, {u"CLIENT-SECRET", u"Tmpl-42ab"}, {u"Client Secret", u"Tmpl-43ab"},
            {u"ClientSecrte", u"Tmpl-52cd"},  {u"RefreshTokn", u"Tmpl-53cd"},   {u"Passwd", u"Tmpl-63ef"},
            {u"ProxyPass", u"Tmpl-64ef"},     {u"ApiKey", u"Tmpl-65ef"}};
        DrovoTest::FakeInstaller::Section stored{{u"Driver", u"Corvalyn ODBC Driver"},
                                                 {u"Catalog", u"p"},
                                                 {u"ClientSecret", u"Tmpl-own-74aa"}};
        for (const auto& [name, value] : lines)
        {
            stored.emplace_back(name, value);
        }
        m_installer.m_sections[u"a"] = stored;
        std::string note;
        {
            struct Singletons
            {
                Singletons() { Drovo::DSI::SharedSingletonManager::InitializeOrRelease(std::int32_t{2}); }
                ~Singletons() { Drovo::DSI::SharedSingletonManager::Uninitialize(); }
            } singletons;
            Drovo::Kevra::KDSNConfiguration configuration(drovo_wstring(u"Corvalyn ODBC Driver"), nullptr, 2, true,
                                                          &m_installer);
            configuration.Load(DrovoTest::Attributes({u"DSN=a"}));
            EXPECT_NO_THROW(configuration.Save());
            note = configuration.GetPasswordLinesKeptMessage().GetAsUTF8();
        }
        const DrovoTest::FakeInstaller::Section& saved = m_installer.m_sections[u"a"];
        int unsaid = 0;
        for (const auto& [name, value] : lines)
        {
            SCOPED_TRACE(DrovoTest::U8(DrovoTest::W(name)));
            bool inClear = false;
            for (const auto& [key, text] : saved)
            {
                inClear = inClear || (std::u16string::npos != text.find(value));
            }
            if (inClear)
            {
                const bool named = Names(note, DrovoTest::U8(DrovoTest::W(name)));
                unsaid += named ? 0 : 1;
                EXPECT_TRUE(named) << note;
            }
            EXPECT_FALSE(Names(note, DrovoTest::U8(DrovoTest::W(value)))) << note;
        }
        EXPECT_EQ(0, unsaid);
        for (const auto& [key, text] : saved)
        {
            EXPECT_EQ(std::u16string::npos, text.find(u"Tmpl-own")) << DrovoTest::U8(DrovoTest::W(key));
        }
        // Given by a request, such a line is refused as a password the driver cannot seal.
        for (const auto& [name, value] : lines)
        {
            SCOPED_TRACE(DrovoTest::U8(DrovoTest::W(name)));
            m_installer.m_errors.clear();
            const DrovoTest::FakeInstaller::Section before = m_installer.m_sections[u"a"];
            EXPECT_EQ(0, Request(2, {u"DSN=a", name + u"=Given-" + value}));
            ASSERT_EQ(1u, m_installer.m_errors.size());
            EXPECT_FALSE(Names(m_installer.m_errors[0].second, "Given-")) << m_installer.m_errors[0].second;
            EXPECT_EQ(before, m_installer.m_sections[u"a"]);
        }
    }

    // Before: a description that mentions a secret's name in prose was refused with 10713, as if it
    // had swallowed a secret setting (4 of 14). Only what a reader of the entry takes for a setting
    // is refused: after a ";", or ending the text (or its braces) as a setting ends, written tight
    // after a word. Both ways, through a request and by the judgement itself.
    TEST_F(KSetupEntryTest, ADescriptionThatMentionsASecretInProseIsStoredAndASwallowedSettingRefused)
    {
        const std::u16string prose[] = {
            u"Password=none (OAuth)",
            u"set PWD=... at connect",
            u"ClientSecret=<ask IT>",
            u"uses KeyFilePath = /etc/keys/sa.json",
            u"the ClientSecret is kept in the vault",
            u"set ClientSecret=",
            u"sales dashboards (PWD=see wiki)",
            u"KeyFilePath=/etc/keys/sa.json is mounted by the pod",
            u"ask for a RefreshToken = one per user, then connect",
            u"ClientSecret={} until IT sends one",
            u"region=eu, key=analytics, token_count=2",
            u"ProxyPwd: ask the network team",
            u"a=b; c=d; note PWD = later",
            u"ClientSecret = rotated monthly; ask IT",
        };
        const std::u16string settings[] = {
            u"60;ClientSecret=s3cret",
            u"{8080;ProxyPwd={s3cret}",
            u"{note ProxyPwd=s3cret}",
            u"note PWD=s3cret",
            u"demo; PWD = s3cret",
            u"ClientSecret=s3cret",
            u"ClientSecret = s3cret",
            u"{ClientSecret = s3cret}",
            u"KeyFilePath={/etc/keys/sa.json} ",
            u"p1,p2;refreshtoken=s3cret words after it",
            u"Timeout=60;ProxyPwd={s3 cr;et};x=y",
            u"note ClientSecret=s3cret;Timeout=60",
            u"{unclosed ClientSecret={s3cret",
            u"note PWD=s3cret }",
        };
        for (const std::u16string& text : prose)
        {
            SCOPED_TRACE(DrovoTest::U8(DrovoTest::W(text)));
            EXPECT_TRUE(Drovo::Kevra::FindSecretSettingWrittenIn(DrovoTest::W(text)).IsNull());
            m_installer.m_sections.clear();
            m_installer.m_errors.clear();
            EXPECT_EQ(1, Request(1, {u"DSN=a", u"Description=" + text}))
                << (m_installer.m_errors.empty() ? "" : m_installer.m_errors[0].second);
            ASSERT_NE(nullptr, m_installer.Value(u"a", u"Description"));
            EXPECT_EQ(text.substr(0, text.find_last_not_of(u" ") + 1), *m_installer.Value(u"a", u"Description"));
        }
        for (const std::u16string& text : settings)
        {
            SCOPED_TRACE(DrovoTest::U8(DrovoTest::W(text)));
            EXPECT_FALSE(Drovo::Kevra::FindSecretSettingWrittenIn(DrovoTest::W(text)).IsNull());
            m_installer.m_sections.clear();
            m_installer.m_errors.clear();
            EXPECT_EQ(0, Request(1, {u"DSN=a", u"Description=" + text}));
            ASSERT_EQ(1u, m_installer.m_errors.size());
            EXPECT_TRUE(Names(m_installer.m_errors[0].second, "(10713)")) << m_installer.m_errors[0].second;
            EXPECT_EQ(0u, m_installer.m_sections.count(u"a"));
        }
    }

    TEST_F(KSetupEntryTest, AnUnwritableDataSourceFileIsNamedWithItsReason)
    {
        // Every such request answered only "Request failed.".
        const std::string folder = m_folder.Path("odbc-folder");
        std::filesystem::create_directories(folder);
        // A link another account put at its ~/.odbc.ini, to a file of root's that a save run as root
        // with that account's HOME followed and changed.
        const DrovoTest::OtherAccountFacts& other = DrovoTest::OtherAccount();
        const std::string planted = m_folder.Path("home/.odbc.ini");
        const std::string rootsFile = m_folder.Write("etc/odbc.ini", "[a]\nDriver=Corvalyn ODBC Driver\n");
        if (other.m_unavailable.empty())
        {
            std::filesystem::create_directories(m_folder.Path("home"));
            ASSERT_EQ(0, ::symlink("../etc/odbc.ini", planted.c_str()));
            ASSERT_EQ(0, ::lchown(planted.c_str(), other.m_uid, other.m_gid));
        }
        struct Case
        {
            const char* m_name;
            std::string m_file;
            std::string m_reason;
            std::string m_unavailable;
        };
        const Case cases[] = {
            {"a folder", folder, "Is a directory", ""},
            {"in a missing folder", m_folder.Path("missing/odbc.ini"), "No such file or directory", ""},
            {"another account's link to a file of root's", planted,
             "reached through the symbolic link " + planted + " of the account", other.m_unavailable},
        };
        m_installer.m_failWriteDsn = true;
        DrovoTest::RowsNotTried notTried;
        for (const Case& c : cases)
        {
            if (!notTried.Runs(c.m_name, c.m_unavailable))
            {
                continue;
            }
            SCOPED_TRACE(c.m_name);
            // An addition and a removal.
            for (const std::uint16_t request : {std::uint16_t{1}, std::uint16_t{3}})
            {
                SCOPED_TRACE(request);
                m_installer.m_errors.clear();
                m_installer.m_dataSourceFile = c.m_file;
                EXPECT_EQ(0, Request(request, {u"DSN=a", u"Catalog=p"}));
                ASSERT_EQ(1u, m_installer.m_errors.size());
                EXPECT_EQ(11u, m_installer.m_errors[0].first);
                const std::string& message = m_installer.m_errors[0].second;
                EXPECT_TRUE(Names(message, c.m_file)) << message;
                EXPECT_TRUE(Names(message, c.m_reason)) << message;
                EXPECT_TRUE(Names(message, "a")) << message;
            }
        }
        std::ifstream kept(rootsFile, std::ios::binary);
        EXPECT_EQ("[a]\nDriver=Corvalyn ODBC Driver\n",
                  std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()));
        // An installer that cannot say where it writes refuses: its refusal as it was.
        m_installer.m_errors.clear();
        m_installer.m_dataSourceFile.clear();
        EXPECT_EQ(0, Request(1, {u"DSN=a", u"Catalog=p"}));
        ASSERT_EQ(1u, m_installer.m_errors.size());
        EXPECT_EQ("Request failed.", m_installer.m_errors[0].second);
    }

    TEST_F(KSetupEntryTest, APlantedLinkFailsEveryRequestBeforeAnythingOpensTheDataSourceFile)
    {
        // unixODBC's profile read opens odbc.ini for appending: through another account's dangling
        // link at its ~/.odbc.ini it made an empty file of root's wherever the link pointed.
        const DrovoTest::OtherAccountFacts& other = DrovoTest::OtherAccount();
        if (!other.m_unavailable.empty())
        {
            GTEST_SKIP() << other.m_unavailable;
        }
        std::filesystem::create_directories(m_folder.Path("home"));
        std::filesystem::create_directories(m_folder.Path("etc"));
        const std::string planted = m_folder.Path("home/.odbc.ini");
        const std::string pointedAt = m_folder.Path("etc/nologin");
        ASSERT_EQ(0, ::symlink(pointedAt.c_str(), planted.c_str()));
        ASSERT_EQ(0, ::lchown(planted.c_str(), other.m_uid, other.m_gid));
        m_installer.m_sections[u"a"] = {{u"Driver", u"Corvalyn ODBC Driver"}};
        m_installer.m_dataSourceFile = planted;
        // An addition, a change and a removal; with and without a window.
        for (const std::uint16_t request : {std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{3}})
        {
            SCOPED_TRACE(request);
            m_installer.m_errors.clear();
            m_installer.m_profileReads = 0;
            EXPECT_EQ(0, Request(request, {u"DSN=a", u"Catalog=p"}, &s_window));
            EXPECT_EQ(0, m_installer.m_profileReads);
            ASSERT_EQ(1u, m_installer.m_errors.size());
            const std::string& message = m_installer.m_errors[0].second;
            EXPECT_TRUE(Names(message, planted)) << message;
            EXPECT_TRUE(Names(message, "reached through the symbolic link " + planted + " of the account")) << message;
            EXPECT_TRUE(Names(message, "where that account cannot make it")) << message;
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(pointedAt)));
        }
        // The account's own dangling link into its own dotfiles is followed, as before.
        ASSERT_EQ(0, ::lchown(planted.c_str(), ::geteuid(), ::getegid()));
        m_installer.m_errors.clear();
        EXPECT_EQ(1, Request(2, {u"DSN=a", u"Catalog=p"}));
        EXPECT_TRUE(m_installer.m_errors.empty());
    }

    TEST(KSetupAttributeListTest, TheListEndsAtTheFirstEmptyPair)
    {
        const char16_t wide[] = u"A=1\0B=2\0\0C=3\0";
        EXPECT_EQ(std::u16string(u"A=1\0B=2\0", 8), Drovo::DriverSupport::ReadAttributeList(wide));
        EXPECT_EQ(std::u16string(), Drovo::DriverSupport::ReadAttributeList(static_cast<const char16_t*>(nullptr)));
        const char narrow[] = "A=1\0\0";
        EXPECT_EQ(std::string("A=1\0", 4), Drovo::DriverSupport::ReadAttributeList(narrow));
        EXPECT_EQ(std::string(), Drovo::DriverSupport::ReadAttributeList(""));
    }

    // A request whose start-up fails (an application encoding that cannot be used) tells the
    // installer why and leaves nothing counted: it once left the shared objects half built, and a
    // later request or environment allocation of the process ran on them.
    TEST_F(KSetupEntryTest, ARequestWhoseStartUpFailsSaysWhyAndTheNextOneWorks)
    {
        const std::int32_t held = Drovo::DSI::SharedSingletonManager::GetInitCount();
        setenv("DROVO_APP_ANSI_ENCODING", "td_kanjieuc_0u", 1);
        EXPECT_EQ(0, Request(1, {u"DSN=refused", u"Catalog=p"}));
        unsetenv("DROVO_APP_ANSI_ENCODING");
        EXPECT_EQ(held, Drovo::DSI::SharedSingletonManager::GetInitCount());
        ASSERT_EQ(1u, m_installer.m_errors.size());
        EXPECT_EQ(11u, m_installer.m_errors[0].first);
        EXPECT_NE(std::string::npos, m_installer.m_errors[0].second.find("ICUCreateUConverterErr"))
            << m_installer.m_errors[0].second;
        EXPECT_NE(std::string::npos, m_installer.m_errors[0].second.find("td_kanjieuc_0u"))
            << m_installer.m_errors[0].second;
        EXPECT_EQ(0u, m_installer.m_sections.count(u"refused"));

        EXPECT_EQ(1, Request(1, {u"DSN=added", u"Catalog=p"}));
        EXPECT_EQ(u"p", *m_installer.Value(u"added", u"Catalog"));
        EXPECT_EQ(held, Drovo::DSI::SharedSingletonManager::GetInitCount());
    }
}
