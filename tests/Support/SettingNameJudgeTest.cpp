// The judge of a setting's name over a table shaped as the driver's: names read as a person
// reads them, and only the harmless ones shown.
#include "Support/SettingNameJudge.h"

#include <gtest/gtest.h>

#include <tuple>
#include <string>
#include <vector>

using namespace Drovo::Support;

namespace
{
    void RegisterJudgeTestTable()
    {
        RegisterSettingNames({"Timeout", "DefaultDataset", "ProxyUid", "OAuthMechanism", "KMSKeyName",
                              "ClientPrivateKey", "LogLevel", "UID", "DSN", "ClientSecret", "KeyFilePath"},
                             {"ProxyPwd", "ClientId", "BYOID_SubjectToken", "ClientSecret", "KeyFile", "KeyFilePath",
                              "P12CustomPwd", "RefreshToken", "ClientPrivateKeyPWD", "KerberosPassword"});
    }

    struct JudgeRow
    {
        const char16_t* m_name;
        SettingNameKind m_kind;
        // The table name it is or resembles ("" for none).
        const char* m_resembles;
    };

    std::string JudgeKindName(SettingNameKind in_kind)
    {
        switch (in_kind)
        {
            case SettingNameKind::Unknown:
                return "Unknown";
            case SettingNameKind::Read:
                return "Read";
            case SettingNameKind::Common:
                return "Common";
            case SettingNameKind::NearRead:
                return "NearRead";
            case SettingNameKind::Secret:
                return "Secret";
            case SettingNameKind::SecretLike:
                return "SecretLike";
        }
        return "?";
    }
}

TEST(SettingNameJudgeTest, ANameIsJudgedAsAPersonReadsIt)
{
    RegisterJudgeTestTable();
    using K = SettingNameKind;
    const JudgeRow rows[] = {
        // A secret's name however written: case, "_", "-", blanks (a no-break one too), width,
        // invisible characters, marks, look-alike letters of another script.
        {u"ClientSecret", K::Secret, ""},
        {u"client_secret", K::Secret, "ClientSecret"},
        {u"CLIENT-SECRET", K::Secret, "ClientSecret"},
        {u"Client Secret", K::Secret, "ClientSecret"},
        {u"\u00A0ClientSecret\u00A0", K::Secret, "ClientSecret"},
        {u"Client\u3000Secret", K::Secret, "ClientSecret"},
        {u"\uFF23\uFF4C\uFF49\uFF45\uFF4E\uFF54\uFF33\uFF45\uFF43\uFF52\uFF45\uFF54", K::Secret, "ClientSecret"},
        {u"ClientSecre\u200Bt", K::Secret, "ClientSecret"},
        {u"Client\u00ADSecret", K::Secret, "ClientSecret"},
        {u"ClientSecr\u00E9t", K::Secret, "ClientSecret"},
        {u"\u0421lientS\u0435cret", K::Secret, "ClientSecret"},
        {u"Client\u2013Secret", K::Secret, "ClientSecret"},
        {u"ClientSecret_Enc", K::Secret, ""},
        {u"client secret enc", K::Secret, "ClientSecret_Enc"},
        {u"PWD", K::Secret, ""},
        {u"Password", K::Secret, ""},
        {u"\u0420WD", K::Secret, "PWD"},
        {u"ClientPrivateKeyPWD", K::Secret, ""},
        // Near misses of a secret's name, counted in characters.
        {u"ClientSecert", K::SecretLike, "ClientSecret"},
        {u"ClinetScret", K::SecretLike, "ClientSecret"},
        {u"RefreshTokn", K::SecretLike, "RefreshToken"},
        {u"RefreshTkn", K::SecretLike, "RefreshToken"},
        {u"ProxyPdw", K::SecretLike, "ProxyPwd"},
        {u"K3yFilePath", K::SecretLike, "KeyFilePath"},
        {u"PDW", K::SecretLike, "PWD"},
        {u"ClientSecr\u00E9\u00E9t", K::SecretLike, "ClientSecret"},
        // Names that hold a secret's word.
        {u"Passwd", K::SecretLike, "PASSWORD"},
        {u"ProxyPass", K::SecretLike, ""},
        {u"Pass", K::SecretLike, ""},
        {u"Passphrase", K::SecretLike, ""},
        {u"Credential", K::SecretLike, ""},
        {u"Credentials", K::SecretLike, ""},
        {u"Bearer", K::SecretLike, ""},
        {u"Auth", K::SecretLike, ""},
        {u"MyPwd", K::SecretLike, ""},
        {u"ApiKey", K::SecretLike, ""},
        {u"OAuthClientSecret", K::SecretLike, ""},
        {u"\uFF30\uFF41\uFF53\uFF53", K::SecretLike, ""},
        {u"OAuthMechansim", K::SecretLike, "OAuthMechanism"},
        // What the driver reads, and near misses of it.
        {u"Timeout", K::Read, ""},
        {u"time_out", K::Read, "Timeout"},
        {u"KMSKeyName", K::Read, ""},
        {u"ClientPrivateKey", K::Read, ""},
        {u"OAuthMechanism", K::Read, ""},
        {u"DefaultDatset", K::NearRead, "DefaultDataset"},
        {u"LogLevle", K::NearRead, "LogLevel"},
        // Names applications pass to every driver.
        {u"APP", K::Common, ""},
        {u"Trusted_Connection", K::Common, ""},
        {u"Database", K::Common, ""},
        {u"Initial Catalog", K::Common, ""},
        // Anything else.
        {u"Foo", K::Unknown, ""},
        {u"Descripton2000", K::Unknown, ""},
        {u"", K::Unknown, ""},
        {u"\u200B", K::Unknown, ""},
    };
    for (const JudgeRow& row : rows)
    {
        const drovo_wstring name(row.m_name);
        const SettingNameVerdict verdict = JudgeSettingName(name);
        EXPECT_EQ(JudgeKindName(row.m_kind), JudgeKindName(verdict.m_kind)) << name.GetAsUTF8();
        EXPECT_EQ(row.m_resembles, verdict.Resembles(name)) << name.GetAsUTF8();
        EXPECT_EQ(verdict.IsSecret(), !verdict.IsHarmless() && (K::Unknown != verdict.m_kind)) << name.GetAsUTF8();
        // The UTF-8 road gives the same verdict.
        EXPECT_EQ(JudgeKindName(row.m_kind), JudgeKindName(JudgeSettingName(name.GetAsUTF8()).m_kind))
            << name.GetAsUTF8();
    }
    EXPECT_EQ(ReadSettingName(drovo_wstring(u"Client_Secret")), ReadSettingName(drovo_wstring(u"\u0421LIENT SECRET")));
}

// Only a harmless name's value is shown in its own line, and only a harmless name's is left out of
// the values every other line masks; a user's name and a read setting named as a key or a token
// are "***" in their own line but not held.
TEST(SettingNameJudgeTest, OnlyAHarmlessNamesValueIsShownAndEveryOtherIsHeld)
{
    RegisterJudgeTestTable();
    const std::tuple<const char16_t*, bool, bool> rows[] = {
        {u"Timeout", true, false},       {u"DefaultDatset", true, false}, {u"APP", true, false},
        {u"UID", false, false},          {u"uid", false, false},          {u"KMSKeyName", false, false},
        {u"ClientSecret", false, true},  {u"Passwd", false, true},        {u"Foo", false, true},
        {u"ClientSecert", false, true},  {u"PWD", false, true},
    };
    for (const auto& [name, isShown, isHeld] : rows)
    {
        const SettingNameVerdict verdict = JudgeSettingName(drovo_wstring(name));
        EXPECT_EQ(isShown, verdict.IsValueShown()) << drovo_wstring(name).GetAsUTF8();
        EXPECT_EQ(isHeld, verdict.IsValueHeld()) << drovo_wstring(name).GetAsUTF8();
    }
}

// A name of any length is judged at a bounded cost: a long one is never a near miss, a huge one is
// taken for a secret's without being read.
TEST(SettingNameJudgeTest, ALongNameIsJudgedAtABoundedCost)
{
    RegisterJudgeTestTable();
    EXPECT_EQ(SettingNameKind::SecretLike, JudgeSettingName(drovo_wstring(std::u16string(3000, u'a') + u"Secret")).m_kind);
    EXPECT_EQ(SettingNameKind::Unknown, JudgeSettingName(drovo_wstring(std::u16string(3000, u'a'))).m_kind);
    EXPECT_EQ(SettingNameKind::SecretLike, JudgeSettingName(drovo_wstring(std::u16string(5000, u'a'))).m_kind);
    EXPECT_EQ(SettingNameKind::SecretLike, JudgeSettingName(std::string(10u << 20, 'a')).m_kind);
}
