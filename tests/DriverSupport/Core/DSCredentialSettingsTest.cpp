/*
 * Checks how connection settings become credentials, a user agent entry and a locale. The
 * credential tests encrypt a password with the key and salt below and read it back through the
 * same key set, which decides the setting names and the order in which sources are tried. The user
 * agent cases run through one parameterised test, with a separate test for reading the setting.
 * The locale tests change driver-wide state, so their fixture saves it beforehand and restores it
 * afterwards.
 */
#include "DriverSupport/Core/DSConnectionUtils.h"

#include "DriverSupport/Core/DSUidPwdSettingKeys.h"
#include "DriverSupport/DriverSupportTestSupport.h"
#include "Support/DrovoSettingReader.h"

#include <string>
#include <vector>

namespace
{
    using namespace Drovo::DriverSupport;
    using DrovoTest::Settings;

    const unsigned char KEY[] = "key material for the stored passwords";
    const unsigned char SALT[8] = {9, 8, 7, 6, 5, 4, 3, 2};

    // Produces the text a stored password setting would hold. It has to use the same key, salt and
    // length as the tests that read it, or decryption would not give the password back.
    std::string Stored(const std::string& in_plain)
    {
        std::string stored;
        // The length leaves out the zero that ends the string literal, so the key is just its
        // visible characters.
        DSEncryptionUtils::Encrypt(in_plain, stored, DSUidPwdSettingKeys(KEY, SALT, sizeof(KEY) - 1), false);
        return stored;
    }

    // Starts from empty credentials on each call, so a value in the result was read from the
    // settings given.
    DSConnectionUtils::Credentials Read(const DSConnectionUtils::SettingsMap& in_settings,
                                        const DSUidPwdSettingKeys& in_keys)
    {
        DSConnectionUtils::Credentials credentials;
        DSConnectionUtils::ReadUidPwdConnectionSettings(in_settings, credentials, nullptr, in_keys,
                                                        DSSettingReadOptions());
        return credentials;
    }

    // The sources are tried in order: PWD, then EncryptedPWD, then an error because a required
    // setting is missing. The expected values stand in an extra pair of parentheses because the
    // macro would otherwise split them at the comma inside the braces.
    TEST(DSCredentialSettingsTest, APlainPasswordWinsOverTheStoredOne)
    {
        const DSUidPwdSettingKeys keys(KEY, SALT, sizeof(KEY) - 1);
        const std::string stored = Stored("fromstore");
        EXPECT_EQ((DSConnectionUtils::Credentials{"u", "plain"}),
                  Read(Settings({{"UID", "u"}, {"PWD", "plain"}, {"EncryptedPWD", stored.c_str()}}), keys));
        EXPECT_EQ((DSConnectionUtils::Credentials{"u", "fromstore"}),
                  Read(Settings({{"UID", "u"}, {"EncryptedPWD", stored.c_str()}}), keys));
        EXPECT_DS_ERROR(Read(Settings({{"UID", "u"}}), keys), "DSIReqSettingNotFound");
    }

    TEST(DSCredentialSettingsTest, ASecondarySetIsTriedAfterThePrimaryOne)
    {
        DSUidPwdSettingKeys secondary(KEY, SALT, sizeof(KEY) - 1);
        secondary.m_keyPrefix = "Alt_";
        DSUidPwdSettingKeys keys(KEY, SALT, sizeof(KEY) - 1);
        // A plain pointer, so the secondary set is declared first and outlives the set that refers
        // to it.
        keys.m_secondaryKeys = &secondary;
        // User and password are looked up separately, so one result can mix both sets: no plain
        // UID exists and Alt_UID supplies "alt", while PWD is found in the primary set and hides
        // Alt_PWD.
        EXPECT_EQ((DSConnectionUtils::Credentials{"alt", "primary"}),
                  Read(Settings({{"Alt_UID", "alt"}, {"Alt_PWD", "secondary"}, {"PWD", "primary"}}), keys));
        EXPECT_EQ((DSConnectionUtils::Credentials{"alt", "secondary"}),
                  Read(Settings({{"Alt_UID", "alt"}, {"Alt_PWD", "secondary"}}), keys));
        // The prefix applies to the name of the encrypted setting too.
        const std::string stored = Stored("kept");
        EXPECT_EQ((DSConnectionUtils::Credentials{"alt", "kept"}),
                  Read(Settings({{"Alt_UID", "alt"}, {"Alt_EncryptedPWD", stored.c_str()}}), keys));
    }

    // Having EncryptedPWD among the settings is enough to make PWD optional. PWD still appears in
    // the responses, so a user can enter another one, and UID stays required because it was not
    // given. With no settings at all, PWD is required again.
    TEST(DSCredentialSettingsTest, AStoredPasswordIsNeverAskedForAgain)
    {
        DSConnectionUtils::ResponseMap responses{Drovo::Support::CaseInsensitiveKeyLess(0)};
        DSConnectionUtils::UpdateUidPwdConnectionSettings(Settings({{"EncryptedPWD", "00"}}), responses, nullptr);
        EXPECT_TRUE(responses.at(Drovo::Support::drovo_wstring("UID")).IsRequired());
        EXPECT_FALSE(responses.at(Drovo::Support::drovo_wstring("PWD")).IsRequired());
        DSConnectionUtils::ResponseMap bare{Drovo::Support::CaseInsensitiveKeyLess(0)};
        DSConnectionUtils::UpdateUidPwdConnectionSettings(Settings({}), bare, nullptr);
        EXPECT_TRUE(bare.at(Drovo::Support::drovo_wstring("PWD")).IsRequired());
    }

    // One entry and its expected outcome. When m_character is set, it must be the error's only
    // parameter; null leaves the parameters unchecked.
    struct UserAgentCase
    {
        const char* m_entry;
        const char* m_error; // null: accepted
        const char* m_character;
    };

    class UserAgentTest : public ::testing::TestWithParam<UserAgentCase>
    {
    };

    TEST_P(UserAgentTest, FollowsTheProductTokenAndCommentGrammar)
    {
        const UserAgentCase& c = GetParam();
        if (nullptr == c.m_error)
        {
            EXPECT_NO_THROW(DSConnectionUtils::ValidateUserAgentEntry(c.m_entry)) << c.m_entry;
            return;
        }
        try
        {
            DSConnectionUtils::ValidateUserAgentEntry(c.m_entry);
            // Reached only when no exception came, so an entry that is wrongly accepted fails
            // here.
            FAIL() << c.m_entry;
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            EXPECT_EQ(c.m_error, DrovoTest::KeyOf(e)) << c.m_entry;
            if (nullptr != c.m_character)
            {
                EXPECT_EQ(std::vector<std::string>{c.m_character}, DrovoTest::ParametersOf(e));
            }
        }
    }

    // The accepted entries show that the version, the comments and even the product can be left
    // out, and that several comments may follow each other. Once a slash appears, both sides need
    // text. Comments do not nest, and text between two comments counts as a bad comment character.
    // The first offending character is the one reported: "[" for "[MyApp]/1.0".
    INSTANTIATE_TEST_SUITE_P(
        Cases, UserAgentTest,
        ::testing::Values(UserAgentCase{"MyApp/1.0 (Windows)", nullptr, nullptr},
                          UserAgentCase{"(comment)", nullptr, nullptr},
                          UserAgentCase{"MyApp (a) (b)", nullptr, nullptr},
                          UserAgentCase{"MyApp/", "UserAgentEmptyProductVer", nullptr},
                          UserAgentCase{"/1.0", "UserAgentEmptyProductName", nullptr},
                          UserAgentCase{"My;App/1.0", "InvalidCharacterInUserAgentProductName", ";"},
                          UserAgentCase{"[MyApp]/1.0", "InvalidCharacterInUserAgentProductName", "["},
                          UserAgentCase{"MyApp/1.0;", "InvalidCharacterInUserAgentProductVer", ";"},
                          UserAgentCase{"MyApp/1.0 (abc", "UserAgentCommentNotEnclosedInParen", nullptr},
                          UserAgentCase{"MyApp (a(b))", "InvalidCharacterInUserAgentComment", "("},
                          UserAgentCase{"MyApp (a)x(b)", "InvalidCharacterInUserAgentComment", "x"}));

    // The result tells whether the setting was present, not whether it held text: a blank entry
    // returns true and stores an empty string. The entry is checked before it is stored, so a
    // refused one leaves the caller's string as it was, and so does a missing setting.
    TEST(UserAgentSettingTest, TheEntryIsTrimmedCheckedAndStored)
    {
        std::string entry = "unchanged";
        EXPECT_TRUE(DSConnectionUtils::ReadUserAgentSettings(Settings({{"UserAgentEntry", "   "}}), entry, false,
                                                             nullptr, DSSettingReadOptions()));
        EXPECT_EQ("", entry);
        entry = "unchanged";
        EXPECT_THROW(DSConnectionUtils::ReadUserAgentSettings(Settings({{"UserAgentEntry", "/1"}}), entry, false,
                                                              nullptr, DSSettingReadOptions()),
                     Drovo::Support::ErrorException);
        EXPECT_EQ("unchanged", entry);
        EXPECT_FALSE(
            DSConnectionUtils::ReadUserAgentSettings(Settings({}), entry, false, nullptr, DSSettingReadOptions()));
    }

    // Puts the driver-wide locale back for the tests that follow.
    class LocaleSettingTest : public ::testing::Test
    {
    protected:
        void TearDown() override { Drovo::Support::DrovoSettingReader::SetDriverLocale(m_driverLocale); }
        // Read while the fixture is constructed, before the test body can change the locale.
        // TearDown puts it back even when a check in the body has failed.
        const std::string m_driverLocale = Drovo::Support::DrovoSettingReader::GetDriverLocale();
    };

    // The callback records what each holder of the locale contains at the moment it is called,
    // which turns the order of the updates into one comparable string.
    TEST_F(LocaleSettingTest, TheLocaleReachesTheTargetBeforeTheDriverSettingsAndTheLogger)
    {
        DrovoTest::LevelLineLogger log;
        std::string locale = "unchanged";
        std::vector<std::string> seen;
        const DSConnectionUtils::LocaleTarget target = [&](const std::string& in_locale)
        {
            // At this point the text is stored, but neither the driver nor the logger has it yet.
            seen.push_back(in_locale + " out=" + locale +
                           " driver=" + Drovo::Support::DrovoSettingReader::GetDriverLocale() + " log=" + log.m_locale);
        };
        // A known starting value that differs from the one read later, so an early update of the
        // driver locale would show up in the recorded text.
        Drovo::Support::DrovoSettingReader::SetDriverLocale("en-US");
        // Without the setting nothing happens: the target is not called and the output keeps its
        // text.
        EXPECT_FALSE(DSConnectionUtils::ReadLocaleSetting(Settings({}), target, &log, locale));
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ("unchanged", locale);
        EXPECT_TRUE(DSConnectionUtils::ReadLocaleSetting(Settings({{"LOCALE", "de-DE"}}), target, &log, locale));
        EXPECT_EQ(std::vector<std::string>{"de-DE out=de-DE driver=en-US log="}, seen);
        EXPECT_EQ("de-DE", locale);
        EXPECT_EQ("de-DE", Drovo::Support::DrovoSettingReader::GetDriverLocale());
        EXPECT_EQ("de-DE", log.m_locale);
    }

    // Both a null pointer and empty braces mean no target, and the other three places are still
    // updated. The second call uses a different locale so that its check cannot pass on what the
    // first one left behind.
    TEST_F(LocaleSettingTest, TheTargetMayBeLeftOut)
    {
        DrovoTest::LevelLineLogger log;
        std::string locale;
        EXPECT_TRUE(DSConnectionUtils::ReadLocaleSetting(Settings({{"LOCALE", "fr-FR"}}), nullptr, &log, locale));
        EXPECT_EQ("fr-FR", locale);
        EXPECT_EQ("fr-FR", Drovo::Support::DrovoSettingReader::GetDriverLocale());
        EXPECT_EQ("fr-FR", log.m_locale);
        EXPECT_TRUE(DSConnectionUtils::ReadLocaleSetting(Settings({{"LOCALE", "it-IT"}}), {}, &log, locale));
        EXPECT_EQ("it-IT", log.m_locale);
    }
}
