/*
 * Exercises how an SSL configuration object reads and rewrites the connection settings held in a
 * string map. The fixture owns that map, the settings record and the client key record, and hands
 * the object pointers to them, so a test prepares the map, drives the object and then inspects the
 * map. Load and save steps are called directly, in the order a setup session would use. Most tests
 * are tables of cases run against a freshly built object, with the map cleared between cases where
 * it is written.
 */
#include "Driver/Setup/DSSSLConfiguration.h"

#include "Driver/Setup/FakeDialogPort.h"
#include "Driver/Setup/FakeInstaller.h"
#include "DriverSupport/Core/DSSslSettings.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
    namespace DS = Drovo::DriverSupport;
    using DS::DSSSLConfiguration;
    using DS::DSSSLConfigurationSettings;
    using Drovo::Support::drovo_wstring;

    using DrovoTest::U8;
    using DrovoTest::W;

    // The text is 32 characters long; the 33rd element holds the terminating zero that C++
    // requires room for. The constructor below passes 32, leaving that zero out.
    const unsigned char PASS_PHRASE[33] = "a pass phrase of thirty-two byte";
    const unsigned char SALT[8] = {1, 1, 2, 3, 5, 8, 13, 21};

    // GoogleTest builds a new fixture for each test, so map contents, record changes and collected
    // messages do not carry over from one test to the next. Within one test they do, which is why
    // the loops clear what they reuse.
    class DSSSLConfigurationTest : public ::testing::Test
    {
    protected:
        DSSSLConfigurationTest() : m_installer(m_folder.Path("driver.ini")), m_keyPwd(PASS_PHRASE, SALT, 32)
        {
            // The last argument makes setenv replace a value that is already set, so each test
            // points at its own folder even though the environment belongs to the whole process.
            setenv("XDG_CONFIG_HOME", m_folder.Path("config").c_str(), 1);
            m_keyPwd.m_uidKey = W(u"ClientPrivateKeyUID");
            m_keyPwd.m_pwdKey = W(u"ClientPrivateKeyPWD");
            m_keyPwd.m_encryptedPwdKey = W(u"EncryptedClientPrivateKeyPWD");
            m_keyPwd.m_isPwdRequired = false;
            // The record refers to the key record by pointer. Both are members of the fixture, so
            // a configuration built from them can use either for the length of the test.
            m_settings.m_clientKeyPwdSettings = &m_keyPwd;
            m_settings.m_isTwoWaySSLEnabled = true;
        }

        // Every object made here works on the same m_map, so what one writes the next one reads.
        // The object must not outlive the fixture or the record passed in. A null in_settings
        // stands for a driver that supplies no record.
        std::unique_ptr<DSSSLConfiguration> Make(const DSSSLConfigurationSettings* in_settings, std::int32_t in_type = 2)
        {
            return std::make_unique<DSSSLConfiguration>(&m_map, nullptr, true, in_settings, in_type, &m_installer);
        }

        // Flattens the defaults to "key=value" texts in list order, so comparing the result checks
        // the order and the number of entries as well as their values.
        std::vector<std::string> Defaults(DSSSLConfiguration& in_config)
        {
            DS::DSDefaultList list;
            in_config.GetDefaultDriverProperties(list);
            std::vector<std::string> texts;
            for (const auto& [key, value] : list)
            {
                texts.push_back(U8(key) + "=" + U8(value));
            }
            return texts;
        }

        // Returns a marker for a missing key, so that a key that was removed can be told from one
        // stored with an empty value.
        std::string Value(const char16_t* in_key) const
        {
            const auto found = m_map.find(W(in_key));
            return (m_map.end() == found) ? std::string("<absent>") : U8(found->second);
        }

        // Members are initialised in declaration order, and m_installer takes a path from
        // m_folder, so the folder has to stay declared first.
        DrovoTest::TempDir m_folder;
        DrovoTest::FakeInstaller m_installer;
        DS::DSUidPwdSettings m_keyPwd;
        DSSSLConfigurationSettings m_settings;
        DS::DSConfigMap m_map{Drovo::Support::CaseInsensitiveKeyLess(0)};
        DrovoTest::FakeDialogPort m_port;
    };

    TEST_F(DSSSLConfigurationTest, DefaultsFollowTheSettingsRecord)
    {
        struct Case
        {
            const char* m_name;
            // When false, Make gets a null pointer and the other switches of the row have no
            // effect.
            bool m_record;
            bool m_twoWay;
            bool m_sslOn;
            const char* m_prefix;
            std::vector<std::string> m_expected;
        };
        const std::vector<std::string> tail{"AllowHostNameCNMismatch=0", "AllowSelfSignedServerCert=0",
                                            "UseSystemTrustStore=0", "CheckCertRevocation=1", "AllowInvalidCACert=0"};
        // Builds the expected list. For ("Proxy", "1", true) it gives ProxySSL=1, the five tail
        // entries with the same prefix, ProxyTwoWaySSL=0 and ProxyMin_TLS=1.2, eight entries in
        // all; without two-way SSL there are seven.
        const auto with = [&](const char* in_prefix, const char* in_ssl, bool in_twoWay)
        {
            const std::string prefix(in_prefix);
            // No trust file: a default resolved here would be frozen into every entry saved.
            std::vector<std::string> list{prefix + "SSL=" + in_ssl};
            for (const std::string& pair : tail)
            {
                list.push_back(prefix + pair);
            }
            // The record's switch decides whether the key is offered at all. Its default is still
            // 0, so enabling the feature does not turn it on for an entry.
            if (in_twoWay)
            {
                list.push_back(prefix + "TwoWaySSL=0");
            }
            list.push_back(prefix + "Min_TLS=1.2");
            return list;
        };
        const Case cases[] = {
            {"no record", false, false, false, "", with("", "0", false)},
            {"record, defaults", true, false, false, "", with("", "0", false)},
            {"SSL on by default", true, false, true, "", with("", "1", false)},
            {"two-way SSL", true, true, false, "", with("", "0", true)},
            {"prefixed", true, true, true, "Proxy", with("Proxy", "1", true)},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            // Declared before the configuration in the loop body, so it is destroyed after it and
            // the pointer given to Make stays valid.
            DSSSLConfigurationSettings settings;
            settings.m_isTwoWaySSLEnabled = c.m_twoWay;
            settings.m_isSSLOnByDefault = c.m_sslOn;
            settings.m_keyPrefix = drovo_wstring::CreateFromUTF8(c.m_prefix);
            // The password part adds no defaults of its own.
            settings.m_clientKeyPwdSettings = &m_keyPwd;
            auto config = Make(c.m_record ? &settings : nullptr);
            EXPECT_EQ(c.m_expected, Defaults(*config));
            EXPECT_EQ(c.m_record && c.m_twoWay, nullptr != config->GetClientKeyPwdConfiguration());
        }
    }

    TEST_F(DSSSLConfigurationTest, LoadAndSaveLeaveTheTrustFileAsTheEntryHasIt)
    {
        // The default file was filled in: "/usr/lib/ssl/cert.pem" on Debian, a symbolic link that
        // every connect then refused as not canonical.
        const std::pair<const char*, const char16_t*> cases[] = {
            {"absent", nullptr}, {"empty", u""}, {"chosen", u"/etc/corvalyn/ca.pem"}};
        // A null stored value means the key is not in the map at all, which has to stay distinct
        // from the empty string through both load and save.
        for (const auto& [name, stored] : cases)
        {
            SCOPED_TRACE(name);
            m_map.clear();
            if (nullptr != stored)
            {
                m_map[W(u"TrustedCerts")] = W(stored);
            }
            auto config = Make(nullptr);
            config->InitializeAfterLoad();
            config->FinalizeBeforeSave();
            EXPECT_EQ((nullptr == stored) ? std::string("<absent>") : U8(W(stored)), Value(u"TrustedCerts"));
        }
        // What a dialog may show as a hint is what a connection would trust now.
        EXPECT_EQ(Drovo::DriverSupport::DefaultTrustedCertsFile(), U8(DSSSLConfiguration::GetDefaultTrustedCerts()));
    }

    // A new object is built for each expectation, so the result does not depend on whether the
    // flag is read at construction or at the call.
    TEST_F(DSSSLConfigurationTest, ForcedSslComesFromTheRecord)
    {
        EXPECT_FALSE(Make(nullptr)->IsForcedSSL());
        EXPECT_FALSE(Make(&m_settings)->IsForcedSSL());
        m_settings.m_isSSLForced = true;
        EXPECT_TRUE(Make(&m_settings)->IsForcedSSL());
    }

    // With prefix New and alternate Old, NewSSL is missing at first, so the getter returns
    // OldSSL's "1". The unprefixed SSL entry holds "bare" to show that it is not a further
    // fallback.
    TEST_F(DSSSLConfigurationTest, GettersFallBackToTheAlternatePrefixAndSettersWriteThePrimaryKey)
    {
        const drovo_wstring alternate(u"Old");
        m_settings.m_keyPrefix = W(u"New");
        m_settings.m_alternateKeyPrefix = &alternate;
        m_map[W(u"OldSSL")] = W(u"1");
        m_map[W(u"SSL")] = W(u"bare");
        auto config = Make(&m_settings);
        EXPECT_EQ("1", U8(config->GetSsl()));
        EXPECT_TRUE(config->GetTwoWaySSL().IsEmpty());
        // Still the two entries put in above: a getter that finds nothing must not insert an empty
        // entry.
        EXPECT_EQ(2u, m_map.size());
        config->SetSsl(W(u"0"), false);
        EXPECT_EQ("0", Value(u"NewSSL"));
        EXPECT_EQ("1", Value(u"OldSSL"));
        EXPECT_EQ("bare", Value(u"SSL"));

        // The load step remembers only the primary key's value.
        config->InitializeAfterLoad();
        // The load step has just remembered NewSSL as "0". Changing it to "1" gives the restore
        // something to undo, and the "0" expected afterwards can then come from the remembered
        // value alone.
        config->SetSsl(W(u"1"), false);
        config->LoadLastUserSelectedSslConfig();
        EXPECT_EQ("0", Value(u"NewSSL"));
        // No trust file was stored under the primary key, so restoring must not create one.
        EXPECT_EQ("<absent>", Value(u"NewTrustedCerts"));
    }

    // Three conditions must hold together: a record, two-way SSL enabled in it, and a client key
    // record. Each of the first three rows drops one of them, and a null part is the expected
    // answer there.
    TEST_F(DSSSLConfigurationTest, TheClientKeyPasswordPartIsCreatedOnlyWhenAskedFor)
    {
        struct Case
        {
            const char* m_name;
            bool m_record;
            bool m_twoWay;
            bool m_keySettings;
            bool m_created;
        };
        for (const Case& c : {Case{"no record", false, true, true, false}, Case{"two-way off", true, false, true, false},
                              Case{"no key record", true, true, false, false}, Case{"asked for", true, true, true, true}})
        {
            SCOPED_TRACE(c.m_name);
            DSSSLConfigurationSettings settings;
            settings.m_isTwoWaySSLEnabled = c.m_twoWay;
            settings.m_clientKeyPwdSettings = c.m_keySettings ? &m_keyPwd : nullptr;
            // Type 1 differs from Make's default of 2, so the check on the part below shows that
            // the type is handed on.
            auto config = Make(c.m_record ? &settings : nullptr, 1);
            DS::DSUidPwdConfiguration* part = config->GetClientKeyPwdConfiguration();
            ASSERT_EQ(c.m_created, nullptr != part);
            if (part)
            {
                EXPECT_EQ(1, part->GetConfigType());
                EXPECT_EQ("ClientPrivateKeyPWD", U8(part->GetPwdKey()));
            }
        }
    }

    // Saving swaps the plain key for the encrypted one, and loading swaps them back. The stored
    // text is checked by decrypting it with the same key record instead of comparing it with a
    // fixed string.
    TEST_F(DSSSLConfigurationTest, SaveAndLoadForwardTheClientKeyPasswordToItsPart)
    {
        m_map[W(u"ClientPrivateKeyPWD")] = W(u"key secret");
        auto saver = Make(&m_settings);
        saver->FinalizeBeforeSave();
        EXPECT_EQ("<absent>", Value(u"ClientPrivateKeyPWD"));
        const std::string stored = Value(u"EncryptedClientPrivateKeyPWD");
        EXPECT_EQ(std::string::npos, stored.find("key secret"));
        std::string plain;
        DS::DSEncryptionUtils::Decrypt(stored, plain, m_keyPwd);
        EXPECT_EQ("key secret", plain);

        // A second object on the same map has no state from the saver, so the password it returns
        // has to come from the encrypted entry.
        auto loader = Make(&m_settings);
        loader->InitializeAfterLoad();
        EXPECT_EQ("key secret", U8(loader->GetClientPrivateKeyPassword()));
        EXPECT_EQ("<absent>", Value(u"EncryptedClientPrivateKeyPWD"));
    }

    // Each row starts with both password keys present and counts what a save leaves: 0 when both
    // are dropped, 1 when the owner seals the password, 2 when they are kept. In the prefixed row
    // the key record's names have no prefix, so the removal has to follow the record's prefix.
    TEST_F(DSSSLConfigurationTest, SaveWithoutTwoWaySslOrItsPartHandlesThePasswordKeys)
    {
        struct Case
        {
            const char* m_name;
            bool m_record;
            bool m_twoWay;
            bool m_keySettings;
            const char* m_prefix;
            bool m_kept;
            // The default lets the rows that do not concern sealing leave this value out.
            bool m_sealedByOwner = false;
        };
        const Case cases[] = {
            {"no record", false, false, false, "", false},
            {"two-way off", true, false, true, "", false},
            {"two-way off, prefixed", true, false, true, "Proxy", false},
            // Two-way SSL without a password part leaves both keys as they are.
            {"two-way without part", true, true, false, "", true},
            // An owner that seals the password keeps its key (the other form still goes).
            {"sealed by the owner", true, false, false, "", false, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            const std::string prefix(c.m_prefix);
            m_map.clear();
            m_map[drovo_wstring::CreateFromUTF8(prefix + "ClientPrivateKeyPWD")] = W(u"p");
            m_map[drovo_wstring::CreateFromUTF8(prefix + "EncryptedClientPrivateKeyPWD")] = W(u"e");
            DSSSLConfigurationSettings settings;
            settings.m_isTwoWaySSLEnabled = c.m_twoWay;
            settings.m_keyPrefix = drovo_wstring::CreateFromUTF8(c.m_prefix);
            settings.m_clientKeyPwdSettings = c.m_keySettings ? &m_keyPwd : nullptr;
            settings.m_isClientKeyPwdSealedByOwner = c.m_sealedByOwner;
            Make(c.m_record ? &settings : nullptr)->FinalizeBeforeSave();
            EXPECT_EQ(c.m_kept ? 2u : (c.m_sealedByOwner ? 1u : 0u), m_map.size());
            // The count alone would not tell which key survived; in the sealed row it must be the
            // plain one.
            EXPECT_EQ(c.m_kept || c.m_sealedByOwner,
                      m_map.end() != m_map.find(drovo_wstring::CreateFromUTF8(prefix + "ClientPrivateKeyPWD")));
            EXPECT_EQ(m_map.end(), m_map.find(drovo_wstring::CreateFromUTF8(prefix + "TrustedCerts")));
        }
    }

    // Both switches must hold exactly "1". The row with "true" shows that other spellings do not
    // count as on.
    TEST_F(DSSSLConfigurationTest, TheWarningIsForwardedOnlyWithSslAndTwoWaySslOn)
    {
        struct Case
        {
            const char16_t* m_ssl;
            const char16_t* m_twoWay;
            bool m_shown;
        };
        for (const Case& c : {Case{u"1", u"1", true}, Case{u"1", u"true", false}, Case{u"1", nullptr, false},
                              Case{u"0", u"1", false}})
        {
            SCOPED_TRACE(U8(W(c.m_ssl)) + "/" + (c.m_twoWay ? U8(W(c.m_twoWay)) : "absent"));
            m_map.clear();
            m_port.m_messages.clear();
            m_map[W(u"SSL")] = W(c.m_ssl);
            if (c.m_twoWay)
            {
                m_map[W(u"TwoWaySSL")] = W(c.m_twoWay);
            }
            // A password has to be present, since the last part of this test expects silence
            // without one.
            m_map[W(u"ClientPrivateKeyPWD")] = W(u"x");
            auto config = Make(&m_settings);
            // Set the same way in every row, so that only the two switches decide the outcome. The
            // part exists here because m_settings enables two-way SSL and names a key record.
            config->GetClientKeyPwdConfiguration()->SetEncryptPwd(false);
            config->ShowPwdNotSavedInfoMsg(m_port);
            // ASSERT leaves the test on a mismatch, so the first message is not indexed when there
            // is none.
            ASSERT_EQ(c.m_shown ? 1u : 0u, m_port.m_messages.size());
            if (c.m_shown)
            {
                EXPECT_EQ("Credentials Not Saved", m_port.m_messages[0].m_caption);
                EXPECT_NE(std::string::npos, m_port.m_messages[0].m_text.find(
                                                 "of the ClientPrivateKeyPWD configuration is not being saved"));
                EXPECT_NE(std::string::npos,
                          m_port.m_messages[0].m_text.find("going to the SSL Options dialog and selecting the "
                                                           "Password Options button."));
            }
        }

        // The optional client key password: no warning without a value; none at all without a part.
        m_map.erase(W(u"ClientPrivateKeyPWD"));
        // The last row left SSL at "0", which would silence the warning by itself. With both
        // switches on, the missing password is what keeps it quiet.
        m_map[W(u"TwoWaySSL")] = W(u"1");
        m_map[W(u"SSL")] = W(u"1");
        auto optional = Make(&m_settings);
        optional->GetClientKeyPwdConfiguration()->SetEncryptPwd(false);
        optional->ShowPwdNotSavedInfoMsg(m_port);
        Make(nullptr)->ShowPwdNotSavedInfoMsg(m_port);
        EXPECT_TRUE(m_port.m_messages.empty());
    }
}
