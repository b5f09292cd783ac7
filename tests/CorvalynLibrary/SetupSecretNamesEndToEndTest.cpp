// A secret a data source's setup is given under a key written another way than the driver's own:
// a key pasted with a no-break space beside it, the client key's pass phrase, and the lines a
// template leaves in clear under names that are a secret's in another form. Sealed, refused, or kept
// with a warning that names the line; never stored in clear without a word. Through unixODBC's
// installer and the driver's own setup entries, as an ordinary account (the system data sources in
// the suite's own folder, which ODBCSYSINI names).
#include "CorvalynLibrary/SecretLikeNames.h"
#include "CorvalynLibrary/SetupSuite.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace
{
    using DrovoTest::RunShell;
    using DrovoTest::SetupEndToEndTest;

    // Puts the driver-wide settings file back as it was at the end of a test.
    class SecretNamesSettingsKept
    {
    public:
        explicit SecretNamesSettingsKept(std::string in_file) : m_file(std::move(in_file))
        {
            std::ifstream stream(m_file, std::ios::binary);
            m_existed = stream.good();
            m_before.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        }
        ~SecretNamesSettingsKept()
        {
            if (m_existed)
            {
                std::ofstream(m_file, std::ios::binary | std::ios::trunc) << m_before;
            }
            else
            {
                std::remove(m_file.c_str());
            }
        }
        SecretNamesSettingsKept(const SecretNamesSettingsKept&) = delete;
        SecretNamesSettingsKept& operator=(const SecretNamesSettingsKept&) = delete;

    private:
        std::string m_file;
        bool m_existed = false;
        std::string m_before;
    };

    using SecretNamesCall = std::function<BOOL(WORD, const std::string&)>;

    // The four setup calls: unixODBC's SQLConfigDataSource and SQLConfigDataSourceW, the driver's
    // ConfigDSN and ConfigDSNW (its wide text made from the UTF-8 list).
    std::vector<SecretNamesCall> SecretNamesCalls(const std::function<BOOL(WORD, const std::string&)>& in_narrow,
                                                  const std::function<BOOL(WORD, const std::string&)>& in_wide,
                                                  const std::function<std::vector<SQLWCHAR>(const std::string&)>& in_utf16)
    {
        void* library = ::dlopen(DROVO_CORVALYN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(nullptr, library) << ::dlerror();
        using Narrow = BOOL (*)(void*, WORD, const char*, const char*);
        using Wide = BOOL (*)(void*, WORD, const char16_t*, const char16_t*);
        const auto configDsn = reinterpret_cast<Narrow>(::dlsym(library, "ConfigDSN"));
        const auto configDsnW = reinterpret_cast<Wide>(::dlsym(library, "ConfigDSNW"));
        EXPECT_NE(nullptr, configDsn);
        EXPECT_NE(nullptr, configDsnW);
        return {in_narrow, in_wide,
                [configDsn](WORD in_request, const std::string& in_list)
                { return configDsn(nullptr, in_request, DrovoTest::CORVALYN_DRIVER_NAME, in_list.c_str()); },
                [configDsnW, in_utf16](WORD in_request, const std::string& in_list)
                {
                    std::vector<SQLWCHAR> driver = in_utf16(DrovoTest::CORVALYN_DRIVER_NAME);
                    driver.push_back(0);
                    const std::vector<SQLWCHAR> list = in_utf16(in_list);
                    return configDsnW(nullptr, in_request, reinterpret_cast<const char16_t*>(driver.data()),
                                      reinterpret_cast<const char16_t*>(list.data()));
                }};
    }

    constexpr const char* SECRET_NAMES_CALLS[] = {"SQLConfigDataSource", "SQLConfigDataSourceW", "ConfigDSN",
                                                  "ConfigDSNW"};

    class SetupSecretNamesEndToEndTest : public SetupEndToEndTest
    {
    protected:
        static std::vector<SecretNamesCall> Calls()
        {
            return SecretNamesCalls([](WORD in_request, const std::string& in_list) { return Config(in_request, in_list); },
                                    [](WORD in_request, const std::string& in_list)
                                    { return ConfigWide(in_request, in_list); },
                                    [](const std::string& in_text) { return SetupUtf16(in_text); });
        }
    };

    // Before: a key pasted with a no-break space beside it ("\u00A0ClientSecret", "ClientSecret\u00A0")
    // was a key no rule knew: stored as written, in clear, and past the refusal of the passwords the
    // driver cannot seal (168 of 168). Seven kinds, the space before and after the key, by each of
    // the four setup calls, through an add, a change and an add of a system data source: sealed, or
    // refused as the tight key is (10714); never in clear.
    TEST_F(SetupSecretNamesEndToEndTest, ASetupKeyWithANoBreakSpaceBesideItIsSealedOrRefusedByEveryCall)
    {
        const std::vector<SecretNamesCall> calls = Calls();
        const std::pair<std::string, std::string> kinds[] = {
            {"ClientSecret", "nbsp-client-secret"}, {"ProxyPwd", "nbsp-proxy-pwd"},
            {"KeyFilePath", "/keys/nbsp-key.json"}, {"RefreshToken", "nbsp-refresh-token"},
            {"ClientPrivateKeyPWD", "nbsp-key-pass"}, {"PWD", "nbsp-pwd"},
            {"KerberosPassword", "nbsp-kerberos"}};
        const std::string noBreak = "\xC2\xA0";
        int row = 0;
        int inClear = 0;
        for (std::size_t kind = 0; kind < std::size(kinds); ++kind)
        {
            const auto& [key, value] = kinds[kind];
            const bool unsealable = (key == "PWD") || (key == "KerberosPassword");
            for (const bool before : {true, false})
            {
                const std::string written = before ? noBreak + key : key + noBreak;
                for (std::size_t call = 0; call < calls.size(); ++call)
                {
                    const std::string dsn = "SetupNbsp" + std::to_string(kind) + (before ? "b" : "a") + std::to_string(call);
                    for (const WORD request : {ODBC_ADD_DSN, ODBC_CONFIG_DSN, ODBC_ADD_SYS_DSN})
                    {
                        const std::string name = (ODBC_ADD_SYS_DSN == request) ? dsn + "S" : dsn;
                        const std::string secret = value + "-nb" + std::to_string(++row);
                        SCOPED_TRACE("\"" + written + "=" + secret + "\", " + SECRET_NAMES_CALLS[call] + ", request " +
                                     std::to_string(request));
                        const std::string sectionBefore = Section(name);
                        const BOOL result = calls[call](request, Pairs({"DSN=" + name, written + "=" + secret}));
                        const std::string ini = OdbcIni();
                        inClear += (std::string::npos != ini.find(secret)) ? 1 : 0;
                        EXPECT_EQ(std::string::npos, ini.find(secret)) << Section(name);
                        EXPECT_EQ(std::string::npos, Section(name).find(noBreak)) << Section(name);
                        if (unsealable)
                        {
                            EXPECT_FALSE(result);
                            EXPECT_EQ(sectionBefore, Section(name));
                            if (call < 2)
                            {
                                EXPECT_NE(std::string::npos, InstallerErrorWith("10714").second.find(key))
                                    << InstallerErrorWith("10714").second;
                            }
                            if (ODBC_ADD_DSN == request)
                            {
                                // The entry the change then changes.
                                ASSERT_TRUE(Config(ODBC_ADD_DSN, Pairs({"DSN=" + name, "Catalog=demo-project"})))
                                    << InstallerError().second;
                            }
                            continue;
                        }
                        EXPECT_TRUE(result) << InstallerError().second;
                        EXPECT_NE("<absent>", EntryValue(name, key + "_Enc")) << Section(name);
                        EXPECT_NE("", EntryValue(name, key + "_Enc")) << Section(name);
                    }
                    Config(ODBC_REMOVE_DSN, Pairs({"DSN=" + dsn}));
                    Config(ODBC_REMOVE_SYS_DSN, Pairs({"DSN=" + dsn + "S"}));
                }
            }
        }
        EXPECT_EQ(168, row);
        EXPECT_EQ(0, inClear);
    }

    // Before: the pass phrase of the client key was dropped by every setup call (which answered
    // success) and deleted by the sealing of a template. Each call stores it sealed, the sealing of
    // a template's line too, and the connect opens it: a statement that quotes it shows it masked in
    // the connection's log, as every secret the connection holds.
    TEST_F(SetupSecretNamesEndToEndTest, AClientKeyPassPhraseIsStoredSealedByEveryCallAndOpenedByTheConnect)
    {
        const std::vector<SecretNamesCall> calls = Calls();
        std::vector<std::pair<std::string, std::string>> made;
        for (std::size_t call = 0; call < calls.size(); ++call)
        {
            SCOPED_TRACE(SECRET_NAMES_CALLS[call]);
            const std::string dsn = "SetupKeyPass" + std::to_string(call);
            const std::string phrase = "KeyPh4se-" + std::to_string(call) + "-qz";
            ASSERT_TRUE(calls[call](ODBC_ADD_DSN, AttributeList(dsn, "ClientPrivateKeyPWD=" + phrase + ";")))
                << InstallerError().second;
            EXPECT_EQ("", EntryValue(dsn, "ClientPrivateKeyPWD")) << Section(dsn);
            EXPECT_NE("", EntryValue(dsn, "ClientPrivateKeyPWD_Enc")) << Section(dsn);
            EXPECT_EQ(std::string::npos, OdbcIni().find(phrase));
            made.emplace_back(dsn, phrase);
        }
        // A template's line, sealed by a change that gives the name alone.
        const std::string templateFile = s_folder + "/setup-key-pass.tmpl";
        std::ofstream(templateFile) << "[SetupKeyPassTemplate]\nDriver = " << DrovoTest::CORVALYN_DRIVER_NAME << "\n"
                                    << DrovoTest::OdbcIniLines(ServiceAccountConnection("Catalog=demo-project;"))
                                    << "ClientPrivateKeyPWD = KeyPh4se-t-qz\n";
        RunShell("odbcinst -i -s -l -f '" + templateFile + "' 2>&1");
        ASSERT_EQ("KeyPh4se-t-qz", EntryValue("SetupKeyPassTemplate", "ClientPrivateKeyPWD")) << OdbcIni();
        ASSERT_TRUE(Config(ODBC_CONFIG_DSN, Pairs({"DSN=SetupKeyPassTemplate"}))) << InstallerError().second;
        EXPECT_EQ("", EntryValue("SetupKeyPassTemplate", "ClientPrivateKeyPWD")) << Section("SetupKeyPassTemplate");
        EXPECT_NE("", EntryValue("SetupKeyPassTemplate", "ClientPrivateKeyPWD_Enc")) << Section("SetupKeyPassTemplate");
        EXPECT_EQ(std::string::npos, OdbcIni().find("KeyPh4se-t-qz"));
        made.emplace_back("SetupKeyPassTemplate", "KeyPh4se-t-qz");

        for (const auto& [dsn, phrase] : made)
        {
            SCOPED_TRACE(dsn);
            const std::string logs = s_folder + "/" + dsn + "-logs";
            RunShell("rm -rf '" + logs + "' && mkdir -p '" + logs + "'");
            const std::string input = s_folder + "/" + dsn + ".sql";
            std::ofstream(input) << "SELECT '" << phrase << "' AS s\n";
            const std::string output =
                RunShell(DrovoTest::SanitizerPreload() + "isql 'DSN=" + dsn + ";LogLevel=6;LogPath=" + logs +
                         "' -k -v -b < '" + input + "' 2>&1");
            // The service answers with the text as sent: the statement reached it whole.
            EXPECT_NE(std::string::npos, output.find(phrase)) << output;
            const std::string log = FolderText(logs);
            EXPECT_NE(std::string::npos, log.find("SELECT '***' AS s")) << log.substr(0, 3000);
            EXPECT_EQ(std::string::npos, log.find(phrase)) << "the pass phrase is in the connection's log";
            Config(ODBC_REMOVE_DSN, Pairs({"DSN=" + dsn}));
        }
    }

    // Before: the sealing a change request gives a template's entry left a line whose name is a
    // secret's in another form (client_secret, ClientSecrte, Passwd) in clear, without a word (6 of 6).
    // Each such line is sealed, or kept as it stood with the warning 10728 naming it in the
    // driver-wide log; the driver's own secrets are sealed beside them.
    TEST_F(SetupSecretNamesEndToEndTest, TheSealingOfATemplateLeavesNoSecretLineInClearWithoutAWord)
    {
        const std::string logs = s_folder + "/setup-template-names-logs";
        const std::string settingsFile = s_folder + "/corvalyn.ini";
        RunShell("rm -rf '" + logs + "' && mkdir -p '" + logs + "'");
        const SecretNamesSettingsKept kept(settingsFile);
        std::ofstream(settingsFile) << "[Driver]\nLogLevel=3\nLogPath=" << logs << "\n";
        const std::pair<const char*, const char*> lines[] = {{"client_secret", "Tmpl-cs-41ab"},
                                                             {"ClientSecrte", "Tmpl-cs-52cd"},
                                                             {"Passwd", "Tmpl-pw-63ef"}};
        const std::string templateFile = s_folder + "/setup-template-names.tmpl";
        {
            std::ofstream entry(templateFile);
            entry << "[SetupTemplateNames]\nDriver = " << DrovoTest::CORVALYN_DRIVER_NAME << "\n"
                  << DrovoTest::OdbcIniLines(ServiceAccountConnection("Catalog=demo-project;"))
                  << "ClientSecret = Tmpl-own-74aa\n";
            for (const auto& [name, value] : lines)
            {
                entry << name << " = " << value << "\n";
            }
        }
        RunShell("odbcinst -i -s -l -f '" + templateFile + "' 2>&1");
        ASSERT_EQ("Tmpl-pw-63ef", EntryValue("SetupTemplateNames", "Passwd")) << OdbcIni();
        ASSERT_TRUE(Config(ODBC_CONFIG_DSN, Pairs({"DSN=SetupTemplateNames"}))) << InstallerError().second;
        const std::string section = Section("SetupTemplateNames");
        EXPECT_EQ(std::string::npos, section.find("Tmpl-own")) << section;
        EXPECT_NE("", EntryValue("SetupTemplateNames", "ClientSecret_Enc")) << section;
        EXPECT_NE("", EntryValue("SetupTemplateNames", "KeyFilePath_Enc")) << section;
        const std::string log = FolderText(logs);
        std::string warnings;
        std::istringstream logLines(log);
        for (std::string line; std::getline(logLines, line);)
        {
            warnings += (std::string::npos != line.find("10728")) ? line + "\n" : "";
        }
        int unsaid = 0;
        for (const auto& [name, value] : lines)
        {
            SCOPED_TRACE(name);
            if (std::string::npos == section.find(value))
            {
                continue;
            }
            // Kept in clear: the warning names the line.
            const bool named = std::string::npos != warnings.find(name);
            unsaid += named ? 0 : 1;
            EXPECT_TRUE(named) << section << "\n" << log.substr(0, 3000);
        }
        EXPECT_EQ(0, unsaid);
        for (const auto& [name, value] : lines)
        {
            EXPECT_EQ(std::string::npos, log.find(value)) << name;
        }
        EXPECT_EQ(std::string::npos, log.find("Tmpl-own"));
        Config(ODBC_REMOVE_DSN, Pairs({"DSN=SetupTemplateNames"}));
    }

    // Before: the setup judged only exact names, and stored in clear the values of 60 of 71 names a
    // person gives a secret, 33 of them names the connect itself masked ("client_secret",
    // "ClientSecert", "MyPwd", "ApiKey"). Every name of the table, given to an add by each of the
    // four calls: sealed, or the request refused; the value is never in odbc.ini, nor in what the
    // installer is told.
    TEST_F(SetupSecretNamesEndToEndTest, ASecretUnderAnyNameAPersonGivesItIsNeverStoredInClearByAnyCall)
    {
        const std::vector<SecretNamesCall> calls = Calls();
        int row = 0;
        int inClear = 0;
        for (const char* name : DrovoTest::SECRET_LIKE_NAMES)
        {
            // unixODBC's SQLConfigDataSourceW hands the driver each UTF-16 unit's low byte, so a
            // name with a character beyond U+00FF (a UTF-8 lead byte from 0xC4) reaches the driver
            // as another name ("\uFF30\uFF37\uFF24" as "07$"), as the README says.
            const bool beyondLatin1 =
                std::string_view(name).find_first_of("\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD0\xD1"
                                                     "\xD2\xD3\xD4\xD5\xD6\xD7\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xDF"
                                                     "\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED"
                                                     "\xEE\xEF") != std::string_view::npos;
            for (std::size_t call = 0; call < calls.size(); ++call)
            {
                if (beyondLatin1 && (1 == call))
                {
                    continue;
                }
                const std::string dsn = "SetupLike" + std::to_string(row);
                const std::string secret = "like-secret-" + std::to_string(++row) + "-Zq";
                SCOPED_TRACE(std::string("\"") + name + "\", " + SECRET_NAMES_CALLS[call]);
                const BOOL result = calls[call](ODBC_ADD_DSN, Pairs({"DSN=" + dsn, std::string(name) + "=" + secret}));
                const std::string ini = OdbcIni();
                const std::string told = result ? std::string() : InstallerError().second;
                const bool shown = (std::string::npos != ini.find(secret)) || (std::string::npos != told.find(secret));
                inClear += shown ? 1 : 0;
                EXPECT_FALSE(shown) << Section(dsn) << told;
                Config(ODBC_REMOVE_DSN, Pairs({"DSN=" + dsn}));
            }
        }
        EXPECT_LE(180, row);
        EXPECT_EQ(0, inClear);
    }
}
