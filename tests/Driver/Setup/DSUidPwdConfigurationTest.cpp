/*
 * Drives a password configuration object against an in-memory key map and checks what loading,
 * saving and warning do to the map, the log and the message boxes. The fixture owns the map,
 * logger, installer and dialog port, and Make hands most of them to a new object by address. A
 * test fills the map and sets the installer's mode first, then calls InitializeAfterLoad,
 * FinalizeBeforeSave or ShowPwdNotSavedInfoMsg, and reads the outcome through Value, Find, Texts
 * or the port's messages. The discard flag and the environment variables are process-wide, so the
 * fixture sets them before each test body runs.
 */
#include "Driver/Setup/DSUidPwdConfiguration.h"

#include "Driver/Setup/FakeDialogPort.h"
#include "Driver/Setup/FakeInstaller.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/FormattingLogger.h"
#include "TestSupport/MachineKey.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
    namespace DS = Drovo::DriverSupport;
    using DS::DSUidPwdConfiguration;
    using DS::DSUidPwdSettings;
    using Drovo::Support::drovo_wstring;
    using Drovo::Support::LogLevel;

    using DrovoTest::U8;
    using DrovoTest::W;

    // The literal has exactly 32 characters, and C++ wants room for its terminating NUL, so 33 is
    // the smallest size that compiles.
    const unsigned char PASS_PHRASE[33] = "a pass phrase of thirty-two byte";
    const unsigned char SALT[8] = {8, 7, 6, 5, 4, 3, 2, 1};

    // Keeps log calls in m_records in call order, so tests can check level, function name and text
    // after the fact. Finished messages arrive through Add, while exceptions and function
    // entrances are appended by their own overrides.
    class RecordingLogger : public DrovoTest::FormattingLogger
    {
    public:
        struct Record
        {
            LogLevel m_level;
            std::string m_function;
            std::string m_text;
        };

        std::string GetLocale() const override { return "en-US"; }
        // Reporting the trace level keeps entrance records coming from code that asks for the
        // level before logging. The construction test relies on them when it looks at the first
        // and last function names.
        LogLevel GetLogLevel() const override { return Drovo::Support::LOG_TRACE; }
        void SetLocale(const std::string&) override {}
        // Ignored, so code under test cannot raise the level and thin out the records.
        void SetLogLevel(LogLevel) override {}
        using DrovoTest::FormattingLogger::LogError;
        // The using-declaration above keeps the base class's other LogError overloads visible,
        // since declaring this one would hide them.
        void LogError(const char*, const char*, const char* in_function,
                      Drovo::Support::ErrorException& in_exception) override
        {
            m_records.push_back({Drovo::Support::LOG_ERROR, in_function, in_exception.GetMessageText().GetAsUTF8()});
        }
        // Stored at trace level with a fixed text, so entrances do not show up when a test asks
        // Texts for information or error messages.
        void LogFunctionEntrance(const char*, const char*, const char* in_function) override
        {
            m_records.push_back({Drovo::Support::LOG_TRACE, in_function, "enter"});
        }

        // Matches the level exactly instead of treating it as a threshold. Tests compare the whole
        // returned vector, so an extra message at that level fails them just as a missing one
        // does.
        std::vector<std::string> Texts(LogLevel in_level) const
        {
            std::vector<std::string> texts;
            for (const Record& record : m_records)
            {
                if (record.m_level == in_level)
                {
                    texts.push_back(record.m_text);
                }
            }
            return texts;
        }

        std::vector<Record> m_records;

    protected:
        void Add(LogLevel in_level, const char* in_function, const std::string& in_text) override
        {
            m_records.push_back({in_level, in_function, in_text});
        }
    };

    // AES under the test's pass phrase, or data protection under key files kept in the test's folder.
    DSUidPwdSettings KeyMaterialRecord()
    {
        return DSUidPwdSettings(PASS_PHRASE, SALT, 32);
    }

    // Spells out the same UID, PWD and EncryptedPWD keys that the tests use with
    // KeyMaterialRecord, so one test body serves both records. The round-trip test looks for
    // "CorvalynOdbc" at the end of a value saved for all users.
    DSUidPwdSettings DataProtectionRecord()
    {
        const DS::DSEncryptionSettings protection(nullptr, nullptr, DS::DSEncryptionUtils::METHOD_DATA_PROTECTION,
                                                  "", "CorvalynOdbc", false, "", 0, false);
        return DSUidPwdSettings(protection, W(u"UID"), W(u"PWD"), W(u"EncryptedPWD"), true, true);
    }

    class DSUidPwdConfigurationTest : public ::testing::Test
    {
    protected:
        DSUidPwdConfigurationTest() : m_installer(m_folder.Path("driver.ini"))
        {
            // Both variables have to point into the temporary folder before a data-protection save
            // or load, or the key files would be looked up outside the test's own folder.
            setenv("XDG_CONFIG_HOME", m_folder.Path("config").c_str(), 1);
            setenv(DS::DS_MACHINE_KEY_FILE_VARIABLE,
                   DrovoTest::MakeMachineKey(m_folder.Path("machine/secret.key")).c_str(), 1);
            // The flag is static and outlives the objects that read it. The last row of the save
            // table leaves it true, so it is cleared here and again in the destructor to keep
            // later tests independent.
            DSUidPwdConfiguration::SetDiscardPlainPwdOnSave(false);
        }
        ~DSUidPwdConfigurationTest() override
        {
            unsetenv(DS::DS_MACHINE_KEY_FILE_VARIABLE);
            DSUidPwdConfiguration::SetDiscardPlainPwdOnSave(false);
        }

        // The object receives addresses of the fixture's map, logger and installer, so the
        // returned pointer must be released before the fixture goes away. Locals in a test body
        // satisfy this.
        std::unique_ptr<DSUidPwdConfiguration> Make(std::int32_t in_type, const DSUidPwdSettings& in_record)
        {
            return std::make_unique<DSUidPwdConfiguration>(&m_map, &m_log, in_type, in_record, &m_installer);
        }

        // Uses find instead of operator[], which would insert the key and spoil the checks that
        // nothing was added. The map's comparator ignores case, so asking for PWD also finds an
        // entry written as pwd.
        const drovo_wstring* Find(const char16_t* in_key) const
        {
            const auto found = m_map.find(W(in_key));
            return (m_map.end() == found) ? nullptr : &found->second;
        }

        // The "<absent>" marker separates a missing key from one that is present with an empty
        // value, which comes back as "".
        std::string Value(const char16_t* in_key) const
        {
            const drovo_wstring* value = Find(in_key);
            return value ? U8(*value) : std::string("<absent>");
        }

        // Must stay declared ahead of m_installer, because members are initialised in declaration
        // order and the installer's path is built from this folder.
        DrovoTest::TempDir m_folder;
        DrovoTest::FakeInstaller m_installer;
        RecordingLogger m_log;
        // The comparator has to be passed in, and it decides that keys differing just in case are
        // one entry.
        DS::DSConfigMap m_map{Drovo::Support::CaseInsensitiveKeyLess(0)};
        DrovoTest::FakeDialogPort m_port;
    };

    TEST_F(DSUidPwdConfigurationTest, ConstructionSetsTheParentDialogByTypeAndStartsEncrypted)
    {
        struct Case
        {
            std::int32_t m_type;
            // Compared for types 1 and 2. For 0 and 3 no warning is expected, so their text goes
            // unchecked.
            const char* m_parent;
        };
        for (const Case& c : {Case{0, "Connection dialog"}, Case{1, "DSN Setup dialog"}, Case{2, "DSN Setup dialog"},
                              Case{3, ""}})
        {
            SCOPED_TRACE(c.m_type);
            auto config = Make(c.m_type, KeyMaterialRecord());
            EXPECT_TRUE(config->IsEncryptPwd());
            EXPECT_FALSE(config->IsDPAPIEncryptForAllUsers());
            EXPECT_EQ(c.m_type, config->GetConfigType());
            // The parent's name shows in the warning; turn encryption off to see it.
            config->SetEncryptPwd(false);
            // The port is shared by the loop's cases, so a message left from type 1 would make the
            // count for type 2 wrong.
            m_port.m_messages.clear();
            config->ShowPwdNotSavedInfoMsg(m_port);
            if ((1 == c.m_type) || (2 == c.m_type))
            {
                ASSERT_EQ(1u, m_port.m_messages.size());
                EXPECT_NE(std::string::npos,
                          m_port.m_messages[0].m_text.find("going to the " + std::string(c.m_parent) + " and"));
            }
            else
            {
                EXPECT_TRUE(m_port.m_messages.empty());
            }
        }
        // Each object dies at the end of its loop turn, so by now the type 3 object's destructor
        // has written the last record, and the type 0 object's constructor wrote the first.
        EXPECT_EQ("DSUidPwdConfiguration", m_log.m_records.front().m_function);
        EXPECT_EQ("~DSUidPwdConfiguration", m_log.m_records.back().m_function);
    }

    TEST_F(DSUidPwdConfigurationTest, LoadRoundTripsTheEncryptedPasswordForEachScopeAndMethod)
    {
        struct Case
        {
            const char* m_name;
            DSUidPwdSettings m_record;
            bool m_forAllUsers;
        };
        const Case cases[] = {
            {"key material", KeyMaterialRecord(), false},
            {"current user", DataProtectionRecord(), false},
            {"every user", DataProtectionRecord(), true},
        };
        for (const Case& c : cases)
        {
            for (std::int32_t type : {1, 2})
            {
                SCOPED_TRACE(std::string(c.m_name) + " type " + std::to_string(type));
                m_map.clear();
                // The key is lower case to show that the save finds it regardless of case. The
                // value mixes a non-ASCII letter with a semicolon and braces, which have a meaning
                // in connection strings, so damage from conversion or quoting would show after the
                // round trip.
                m_map[W(u"pwd")] = W(u"s3cr\u00e9t;{x}");
                auto saver = Make(type, c.m_record);
                saver->SetDPAPIEncryptForAllUsers(c.m_forAllUsers);
                saver->FinalizeBeforeSave();
                ASSERT_EQ(nullptr, Find(u"PWD"));
                const std::string stored = Value(u"EncryptedPWD");
                EXPECT_EQ(std::string::npos, stored.find("s3cr"));
                // Comparing with the flag checks both directions: the suffix has to be there for
                // the all-users row and must be missing from the other two.
                EXPECT_EQ(c.m_forAllUsers, stored.ends_with("CorvalynOdbc"));

                auto loader = Make(type, c.m_record);
                // Turned off on purpose, so that the IsEncryptPwd check below proves that loading
                // an encrypted value turns it on, and not merely that the constructor started that
                // way.
                loader->SetEncryptPwd(false);
                loader->InitializeAfterLoad();
                EXPECT_EQ("s3cr\u00e9t;{x}", Value(u"PWD"));
                EXPECT_EQ(nullptr, Find(u"EncryptedPWD"));
                EXPECT_TRUE(loader->IsEncryptPwd());
                // The loader was not told the scope, so a true result here has to come from the
                // stored value.
                EXPECT_EQ(c.m_forAllUsers, loader->IsDPAPIEncryptForAllUsers());

                // Saved again unchanged: encrypted under the same key for the same scope.
                loader->FinalizeBeforeSave();
                EXPECT_EQ(nullptr, Find(u"PWD"));
                EXPECT_EQ(c.m_forAllUsers, Value(u"EncryptedPWD").ends_with("CorvalynOdbc"));
            }
        }
    }

    TEST_F(DSUidPwdConfigurationTest, LoadLeavesBothKeysWhenThePlainPasswordIsThere)
    {
        // An empty password still counts as present: the key's existence decides precedence, not
        // the length of its value.
        m_map[W(u"PWD")] = W(u"");
        m_map[W(u"EncryptedPWD")] = W(u"ABCDEF");
        auto config = Make(2, KeyMaterialRecord());
        config->SetEncryptPwd(false);
        config->InitializeAfterLoad();
        EXPECT_EQ("", Value(u"PWD"));
        EXPECT_EQ("ABCDEF", Value(u"EncryptedPWD"));
        // Loading stops at the plain password, so the user's earlier choice of no encryption is
        // kept, unlike in the round-trip test.
        EXPECT_FALSE(config->IsEncryptPwd());
        EXPECT_EQ(std::vector<std::string>{"The PWD attribute exists. Since PWD connection attribute takes precedence "
                                           "over EncryptedPWD the EncryptedPWD attribute will not be read."},
                  m_log.Texts(Drovo::Support::LOG_INFO));
    }

    TEST_F(DSUidPwdConfigurationTest, LoadWithNeitherKeyChangesNothing)
    {
        m_map[W(u"UID")] = W(u"ann");
        auto config = Make(1, KeyMaterialRecord());
        config->InitializeAfterLoad();
        // The size check catches a load that looks up PWD or EncryptedPWD with operator[] and so
        // leaves empty entries behind.
        EXPECT_EQ(1u, m_map.size());
        EXPECT_EQ(std::vector<std::string>{"The EncryptedPWD attribute does not exist."},
                  m_log.Texts(Drovo::Support::LOG_INFO));
    }

    TEST_F(DSUidPwdConfigurationTest, AnUndecryptableValueIsDroppedAndLoggedWithoutThePassword)
    {
        // The first value fails as hex. The second is well-formed hex for 26 bytes, which is 16 +
        // 10 and so not a whole number of 16-byte AES blocks, and it fails later in decryption.
        for (const char16_t* stored : {u"not hex at all", u"00112233445566778899AABBCCDDEEFF00112233445566778899"})
        {
            m_map.clear();
            m_log.m_records.clear();
            m_map[W(u"EncryptedPWD")] = W(stored);
            auto config = Make(1, KeyMaterialRecord());
            config->SetEncryptPwd(false);
            EXPECT_NO_THROW(config->InitializeAfterLoad());
            // An empty map shows two things: the unusable entry was removed, and no partial PWD
            // was put in its place.
            EXPECT_TRUE(m_map.empty());
            EXPECT_TRUE(config->IsEncryptPwd());
            const auto errors = m_log.Texts(Drovo::Support::LOG_ERROR);
            ASSERT_EQ(1u, errors.size());
            // Searching backwards from position 0 can match just at the start, so a result of 0
            // means the text begins with this prefix. The rest of the message depends on the cause
            // and is left open.
            EXPECT_EQ(0u, errors[0].rfind("Error occurred while decrypting password. Error: ", 0));
        }
    }

    TEST_F(DSUidPwdConfigurationTest, SaveFollowsTheTypeTheEncryptionChoiceAndTheDataSourceKind)
    {
        struct Case
        {
            std::int32_t m_type;
            // 0: initial choice; 1: the user chose encryption; 2: the user chose clear text.
            int m_choice;
            // Returned by the installer's GetConfigMode. In the rows with clear text chosen and no
            // discard, modes 0 and 1 keep the password and mode 2 removes it.
            std::uint16_t m_mode;
            bool m_discard;
            const char* m_pwd;
            // "<absent>" is what Value returns for a missing key. "<encrypted>" is a marker for
            // the loop, which then decrypts the stored value instead of comparing it.
            const char* m_encrypted;
        };
        const Case cases[] = {
            // Only new and existing data sources are finalised.
            {0, 2, 1, false, "secret", "old"},
            {3, 1, 1, false, "secret", "old"},
            // Encryption on: the password moves to its encrypted twin.
            {1, 0, 1, false, "<absent>", "<encrypted>"},
            {2, 1, 2, false, "<absent>", "<encrypted>"},
            {2, 1, 1, true, "<absent>", "<encrypted>"},
            // Encryption off by the user's choice: clear text stays in a user data source only.
            {2, 2, 1, false, "secret", "<absent>"},
            {1, 2, 0, false, "secret", "<absent>"},
            {2, 2, 2, false, "<absent>", "<absent>"},
            {2, 2, 1, true, "<absent>", "<absent>"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "type " << c.m_type << " choice " << c.m_choice << " mode " << c.m_mode
                                            << " discard " << c.m_discard);
            m_map.clear();
            m_map[W(u"PWD")] = W(u"secret");
            // A stale twin shows what the save did with it. It stays "old" for types 0 and 3, is
            // replaced when encryption is on, and is removed when clear text was chosen.
            m_map[W(u"EncryptedPWD")] = W(u"old");
            m_installer.m_configMode = c.m_mode;
            DSUidPwdConfiguration::SetDiscardPlainPwdOnSave(c.m_discard);
            auto config = Make(c.m_type, KeyMaterialRecord());
            // Choice 0 must not call SetEncryptPwd at all, since an explicit choice and the
            // starting state can lead to different saves, as AnUnchosenClearTextIsNeverSaved
            // shows.
            if (0 != c.m_choice)
            {
                config->SetEncryptPwd(1 == c.m_choice);
            }
            config->FinalizeBeforeSave();
            EXPECT_EQ(c.m_pwd, Value(u"PWD"));
            const std::string encrypted = Value(u"EncryptedPWD");
            if (std::string("<encrypted>") == c.m_encrypted)
            {
                std::string plain;
                // A false result stands for success here. Decrypting with the same key material
                // checks the content without tying the test to particular encrypted text.
                EXPECT_FALSE(DS::DSEncryptionUtils::Decrypt(encrypted, plain, KeyMaterialRecord()));
                EXPECT_EQ("secret", plain);
            }
            else
            {
                EXPECT_EQ(c.m_encrypted, encrypted);
            }
        }
    }

    TEST_F(DSUidPwdConfigurationTest, AnUnchosenClearTextIsNeverSaved)
    {
        // The constructor from keys starts with encryption off without the user choosing it.
        m_map[W(u"KeyPwd")] = W(u"secret");
        m_map[W(u"KeyPwdEnc")] = W(u"old");
        // The key names are passed in the order encrypted password, password, user. Names unlike
        // the usual ones show that the object works with what it was given.
        DSUidPwdConfiguration config(&m_map, &m_log, 1, PASS_PHRASE, SALT, W(u"KeyPwdEnc"), W(u"KeyPwd"),
                                     W(u"KeyUser"), &m_installer);
        EXPECT_FALSE(config.IsEncryptPwd());
        config.FinalizeBeforeSave();
        // The installer's mode is 1, in which a chosen clear text would be kept. Here
        // SetEncryptPwd was not called, so the password goes, and the stale encrypted value goes
        // with it.
        EXPECT_TRUE(m_map.empty());
    }

    TEST_F(DSUidPwdConfigurationTest, AnEmptyPasswordIsStoredEncryptedAndAMissingOneLeavesTheTwin)
    {
        m_map[W(u"PWD")] = W(u"");
        // The temporary object is destroyed at the end of this statement, so the checks below see
        // the map after its whole lifetime.
        Make(1, KeyMaterialRecord())->FinalizeBeforeSave();
        EXPECT_EQ("<absent>", Value(u"PWD"));
        // The key is present with an empty value. Had it been dropped, Value would give
        // "<absent>", and a later load could not tell an empty password from none.
        EXPECT_EQ("", Value(u"EncryptedPWD"));

        m_map.clear();
        m_map[W(u"EncryptedPWD")] = W(u"kept");
        Make(2, KeyMaterialRecord())->FinalizeBeforeSave();
        // Without a PWD entry there is nothing to encrypt, and the save must not treat that as an
        // empty password and overwrite the stored value.
        EXPECT_EQ("kept", Value(u"EncryptedPWD"));
    }

    TEST_F(DSUidPwdConfigurationTest, AFailedEncryptionLeavesTheEntryAsItWas)
    {
        DSUidPwdSettings record = KeyMaterialRecord();
        // A missing salt makes the encryption throw, which gives a failure in the middle of a
        // save.
        record.m_salt = nullptr;
        m_map[W(u"PWD")] = W(u"secret");
        auto config = Make(1, record);
        EXPECT_THROW(config->FinalizeBeforeSave(), Drovo::Support::ErrorException);
        // The plain entry may be removed only once the encrypted one has been made. With the
        // reverse order a failed encryption would lose the user's password.
        EXPECT_EQ("secret", Value(u"PWD"));
        EXPECT_EQ(nullptr, Find(u"EncryptedPWD"));
    }

    TEST_F(DSUidPwdConfigurationTest, PrefixesAndFallbackKeysSelectTheKeys)
    {
        DSUidPwdSettings fallback = KeyMaterialRecord();
        fallback.m_keyPrefix = W(u"Proxy");
        DSUidPwdSettings record = KeyMaterialRecord();
        record.m_keyPrefix = W(u"Client");
        // The record points at fallback instead of holding a copy, so fallback has to outlive its
        // use. Being declared before config, it is destroyed after it.
        record.m_secondaryKeys = &fallback;
        auto config = Make(2, record);
        // The prefix goes in front of the record's own key name, so "Client" and "UID" give
        // "ClientUID", while the fallback getters apply the other record's "Proxy".
        EXPECT_EQ("ClientUID", U8(config->GetUidKey()));
        EXPECT_EQ("ClientEncryptedPWD", U8(config->GetEncryptedPwdKey()));
        EXPECT_EQ("ProxyPWD", U8(config->GetFallbackPwdKey()));
        EXPECT_EQ("ProxyUID", U8(config->GetFallbackUidKey()));

        // Neither key: an empty (not null) text, and nothing inserted.
        EXPECT_FALSE(config->GetPwd().IsNull());
        EXPECT_TRUE(config->GetPwd().IsEmpty());
        EXPECT_TRUE(m_map.empty());

        m_map[W(u"proxypwd")] = W(u"from fallback");
        m_map[W(u"PROXYUID")] = W(u"fallback user");
        EXPECT_EQ("from fallback", U8(config->GetPwd()));
        EXPECT_EQ("fallback user", U8(config->GetUid()));
        // Setters write to the object's own keys. From then on the getters prefer those values,
        // and the fallback entries stay as they were.
        config->SetPwd(W(u"own"));
        config->SetUid(W(u"me"));
        EXPECT_EQ("own", U8(config->GetPwd()));
        EXPECT_EQ("me", Value(u"ClientUID"));
        EXPECT_EQ("from fallback", Value(u"ProxyPWD"));

        config->FinalizeBeforeSave();
        EXPECT_EQ(nullptr, Find(u"ClientPWD"));
        EXPECT_NE(nullptr, Find(u"ClientEncryptedPWD"));
        // Saving encrypts the object's own password and leaves the fallback one alone, because
        // that entry belongs to another record.
        EXPECT_EQ("from fallback", Value(u"ProxyPWD"));

        // Without a fallback record the fallback keys are null.
        auto plain = Make(2, KeyMaterialRecord());
        EXPECT_TRUE(plain->GetFallbackPwdKey().IsNull());
    }

    TEST_F(DSUidPwdConfigurationTest, TheWarningNamesTheKeyTheDialogAndTheButton)
    {
        struct Case
        {
            const char* m_name;
            std::int32_t m_type;
            bool m_encrypt;
            // A required password warns whether or not it has a value. An optional one warns just
            // when there is text that would be lost, so absent and empty behave alike.
            bool m_optional;
            const char16_t* m_pwd;  // null: absent
            bool m_shown;
        };
        const Case cases[] = {
            {"required, absent", 1, false, false, nullptr, true},
            {"required, present", 2, false, false, u"x", true},
            {"optional, absent", 2, false, true, nullptr, false},
            {"optional, empty", 2, false, true, u"", false},
            {"optional, present", 2, false, true, u"x", true},
            {"encrypted", 2, true, false, u"x", false},
            {"connection dialog", 0, false, false, u"x", false},
            {"removal", 3, false, false, u"x", false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            m_map.clear();
            m_port.m_messages.clear();
            DSUidPwdSettings record = KeyMaterialRecord();
            record.m_keyPrefix = W(u"Client");
            if (c.m_pwd)
            {
                m_map[W(u"ClientPWD")] = W(c.m_pwd);
            }
            auto config = Make(c.m_type, record);
            config->SetEncryptPwd(c.m_encrypt);
            if (c.m_optional)
            {
                config->SetPwdOptional();
            }
            // Replaces the name the constructor picked from the type, so the expected text says
            // "SSL Options dialog" for types 1 and 2 alike.
            config->SetParentDlgName(W(u"SSL Options dialog"));
            config->ShowPwdNotSavedInfoMsg(m_port);
            ASSERT_EQ(c.m_shown ? 1u : 0u, m_port.m_messages.size());
            if (c.m_shown)
            {
                EXPECT_EQ(DS::DSMessageKind::Warning, m_port.m_messages[0].m_kind);
                EXPECT_EQ("Credentials Not Saved", m_port.m_messages[0].m_caption);
                EXPECT_EQ("The value of the ClientPWD configuration is not being saved. To save an encrypted version "
                          "of the ClientPWD configuration value, you must select one of the encryption options. You "
                          "can access the encryption options by going to the SSL Options dialog and selecting the "
                          "Password Options button.",
                          m_port.m_messages[0].m_text);
            }
        }
    }

    TEST_F(DSUidPwdConfigurationTest, TheKeysConstructorWarnsWithoutADialogName)
    {
        // The logger is null here, so construction and the warning also have to work without one.
        DSUidPwdConfiguration config(&m_map, nullptr, 2, PASS_PHRASE, SALT, W(u"EncryptedPWD"), W(u"PWD"), W(u"UID"),
                                     &m_installer);
        config.SetPasswordOptionsButtonName(W(u"Encryption button"));
        config.ShowPwdNotSavedInfoMsg(m_port);
        ASSERT_EQ(1u, m_port.m_messages.size());
        // The two spaces after "the" are where the dialog name would stand, as this constructor
        // leaves it empty. The button name is inserted as a whole phrase, which is why it carries
        // the word "button" itself.
        EXPECT_NE(std::string::npos,
                  m_port.m_messages[0].m_text.find("going to the  and selecting the Encryption button."));
    }

    TEST_F(DSUidPwdConfigurationTest, NoRecordCarriesThePassword)
    {
        m_map[W(u"PWD")] = W(u"pa55word-value");
        auto config = Make(1, KeyMaterialRecord());
        config->InitializeAfterLoad();
        (void)config->GetPwd();
        config->FinalizeBeforeSave();
        // This second load reads back the value the save has just encrypted, so the decryption
        // path adds its records to the ones checked below.
        config->InitializeAfterLoad();
        DS::DSDefaultList defaults;
        config->GetDefaultDriverProperties(defaults);
        EXPECT_TRUE(defaults.empty());
        // Without this check the loop would pass on an empty log and prove nothing.
        ASSERT_FALSE(m_log.m_records.empty());
        for (const RecordingLogger::Record& record : m_log.m_records)
        {
            EXPECT_EQ(std::string::npos, record.m_text.find("pa55word")) << record.m_text;
        }
    }

    // The switch is process-wide and cannot be cleared, so each case runs in a child process.
    TEST_F(DSUidPwdConfigurationTest, TheUserDataSourceRuleDecidesTheInitialChoice)
    {
        struct Case
        {
            std::int32_t m_type;
            std::uint16_t m_mode;
            // Expected starting choice once the switch is on. It is true for types 1 and 2 in mode
            // 1, while modes 0 and 2 and types 0 and 3 give false.
            bool m_encrypt;
        };
        for (const Case& c : {Case{0, 1, false}, Case{1, 1, true}, Case{2, 1, true}, Case{1, 0, false},
                              Case{2, 2, false}, Case{3, 1, false}})
        {
            SCOPED_TRACE(testing::Message() << "type " << c.m_type << " mode " << c.m_mode);
            // The switch is set before construction because the constructor fixes the starting
            // choice. The child reports through its exit code, 0 when both objects match, and
            // _Exit ends it without running destructors, so the fixture's cleanup is left to the
            // parent. The object built from keys has to start with encryption off even with the
            // switch on.
            EXPECT_EXIT(
                {
                    DSUidPwdConfiguration::SetEncryptPwdOnlyForUserDsn();
                    m_installer.m_configMode = c.m_mode;
                    auto config = Make(c.m_type, KeyMaterialRecord());
                    DSUidPwdConfiguration keys(&m_map, nullptr, 1, PASS_PHRASE, SALT, W(u"E"), W(u"P"), W(u"U"),
                                               &m_installer);
                    std::_Exit(((config->IsEncryptPwd() == c.m_encrypt) && !keys.IsEncryptPwd()) ? 0 : 1);
                },
                ::testing::ExitedWithCode(0), "");
        }
    }
}
