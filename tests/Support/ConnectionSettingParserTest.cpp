#include "Support/ConnectionSettingParser.h"

#include "Support/Exceptions/SupportExceptions.h"
#include "Support/LocalizableDiagnostic.h"
#include "Support/LogMasking.h"
#include "Support/SupportError.h"

#include "TestSupport/SettingPairs.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace Drovo::Support;

namespace
{

    using DrovoTest::Pairs;
    using DrovoTest::ToPairs;

    void ExpectParseError(const drovo_wstring& in_text)
    {
        ConnSettingMap settings;
        ConnSettingMap raw;
        try
        {
            ConnectionSettingParser::ParseConnectionString(in_text, settings, raw);
            ADD_FAILURE() << "no error for: " << in_text.GetAsUTF8();
        }
        catch (const SupportException& in_exception)
        {
            EXPECT_EQ(SupportError(DV_ERR_PARSE_CONN_STR).GetMessageKey(), in_exception.GetMessage().GetMessageKey());
        }
    }

} // namespace

TEST(ConnectionSettingParserTest, ScannerDecodesAndKeepsRawValues)
{
    struct Case
    {
        const char16_t* m_text;
        bool m_isDriverFirst;
        Pairs m_decoded;
        Pairs m_raw;
    };
    const Case cases[] = {
        {u"DSN=a;DRIVER={x}", false, {{u"DRIVER", u"x"}, {u"DSN", u"a"}}, {{u"DRIVER", u"{x}"}, {u"DSN", u"a"}}},
        {u"DRIVER={x};DSN=a", true, {{u"DRIVER", u"x"}, {u"DSN", u"a"}}, {{u"DRIVER", u"{x}"}, {u"DSN", u"a"}}},
        {u"UID=u", false, {{u"UID", u"u"}}, {{u"UID", u"u"}}},
        {u"driver=x", true, {{u"driver", u"x"}}, {{u"driver", u"x"}}},
        // The first occurrence wins, keys compare case-insensitively and keep their first case.
        {u"A=1;a=2", false, {{u"A", u"1"}}, {{u"A", u"1"}}},
        // Blanks around the key go, the value keeps its trailing blanks but not leading ones.
        {u"  Key  =  v w  ;", false, {{u"Key", u"v w  "}}, {{u"Key", u"v w  "}}},
        {u"PWD={a;b}}c}", false, {{u"PWD", u"a;b}c"}}, {{u"PWD", u"{a;b}}c}"}}},
        {u"A={}", false, {{u"A", u""}}, {{u"A", u"{}"}}},
        {u"A=", false, {{u"A", u""}}, {{u"A", u""}}},
        {u"A=;", false, {{u"A", u""}}, {{u"A", u""}}},
        {u";;A=1;;", false, {{u"A", u"1"}}, {{u"A", u"1"}}},
        // After a closing brace the next key starts at once.
        {u"A={x}B=1", false, {{u"A", u"x"}, {u"B", u"1"}}, {{u"A", u"{x}"}, {u"B", u"1"}}},
        {u"A={x} y;B=1", false, {{u"A", u"x"}, {u"y;B", u"1"}}, {{u"A", u"{x}"}, {u"y;B", u"1"}}},
        // The key runs to the first "=" whatever it holds; the value keeps later "=".
        {u"{K}=a=b", false, {{u"{K}", u"a=b"}}, {{u"{K}", u"a=b"}}},
        // Characters beyond ASCII pass through.
        {u"NAME={\u00e9t\u00e9 \U0001F600}",
         false,
         {{u"NAME", u"\u00e9t\u00e9 \U0001F600"}},
         {{u"NAME", u"{\u00e9t\u00e9 \U0001F600}"}}},
    };
    for (const Case& testCase : cases)
    {
        ConnSettingMap settings;
        ConnSettingMap raw;
        const bool isDriverFirst =
            ConnectionSettingParser::ParseConnectionString(drovo_wstring(testCase.m_text), settings, raw);
        const std::string text = drovo_wstring(testCase.m_text).GetAsUTF8();
        EXPECT_EQ(testCase.m_isDriverFirst, isDriverFirst) << text;
        EXPECT_EQ(testCase.m_decoded, ToPairs(settings)) << text;
        EXPECT_EQ(testCase.m_raw, ToPairs(raw)) << text;
    }
}

TEST(ConnectionSettingParserTest, EmptyStringReturnsFalseAndAddsNothing)
{
    ConnSettingMap settings;
    ConnSettingMap raw;
    EXPECT_FALSE(ConnectionSettingParser::ParseConnectionString(drovo_wstring(u""), settings, raw));
    EXPECT_TRUE(settings.empty());
    EXPECT_TRUE(raw.empty());
}

TEST(ConnectionSettingParserTest, MalformedStringsThrow)
{
    ExpectParseError(drovo_wstring());
    for (const char16_t* text : {u"A={x", u"A={x}}", u"A=1;B", u"=1", u"A=1;=x", u"A=1; =x", u"B"})
    {
        ExpectParseError(drovo_wstring(text));
    }
}

TEST(ConnectionSettingParserTest, PairsBeforeAnErrorStay)
{
    ConnSettingMap settings;
    ConnSettingMap raw;
    EXPECT_THROW(ConnectionSettingParser::ParseConnectionString(drovo_wstring(u"A=1;B={2"), settings, raw),
                 SupportException);
    EXPECT_EQ((Pairs{{u"A", u"1"}}), ToPairs(settings));
}

// Lengths are not held in 16 bits: keys and values past 65,535 bytes come back whole.
TEST(ConnectionSettingParserTest, LongKeysAndValuesAreKeptWhole)
{
    const std::u16string longKey(70000, u'K');
    std::u16string longValue(200000, u'v');
    longValue[100] = u'}';
    longValue[101] = u'}';
    longValue[5000] = u';';
    std::u16string escaped;
    for (const char16_t unit : longValue)
    {
        escaped.push_back(unit);
        if (u'}' == unit)
        {
            escaped.push_back(u'}');
        }
    }
    const std::u16string text = longKey + u"={" + escaped + u"};B=1";

    ConnSettingMap settings;
    ConnSettingMap raw;
    ConnectionSettingParser::ParseConnectionString(drovo_wstring(text), settings, raw);
    ASSERT_EQ(2u, settings.size());
    const auto entry = settings.find(drovo_wstring(longKey));
    ASSERT_NE(settings.end(), entry);
    EXPECT_EQ(longValue, entry->second.GetWStringValue().GetAsPlatformWString());
    EXPECT_EQ(u"{" + escaped + u"}", raw.find(drovo_wstring(longKey))->second.GetWStringValue().GetAsPlatformWString());
    EXPECT_EQ(drovo_wstring(u"1"), settings.find(drovo_wstring(u"B"))->second.GetWStringValue());
}

TEST(ConnectionSettingParserTest, BuildConnectionStringPutsDriverOrDsnFirst)
{
    ConnSettingMap map;
    map[drovo_wstring(u"DSN")] = Variant(u"d");
    map[drovo_wstring(u"UID")] = Variant(u"u");
    map[drovo_wstring(u"A")] = Variant(u"1");
    EXPECT_EQ(drovo_wstring(u"DSN=d;A=1;UID=u;"), ConnectionSettingParser::BuildConnectionString(map, false));
    // Without a DRIVER entry nothing moves.
    EXPECT_EQ(drovo_wstring(u"A=1;DSN=d;UID=u;"), ConnectionSettingParser::BuildConnectionString(map, true));

    map[drovo_wstring(u"driver")] = Variant(u"{x}");
    EXPECT_EQ(drovo_wstring(u"driver={x};A=1;DSN=d;UID=u;"), ConnectionSettingParser::BuildConnectionString(map, true));

    const drovo_wstring empty = ConnectionSettingParser::BuildConnectionString(ConnSettingMap(), true);
    EXPECT_FALSE(empty.IsNull());
    EXPECT_TRUE(empty.IsEmpty());
}

// Parsing then writing the raw map gives a string that parses to the same settings.
TEST(ConnectionSettingParserTest, RoundTripThroughTheRawMap)
{
    for (const char16_t* text : {u"DRIVER={My Driver};UID=me;PWD={p;w}}d=};Extra= spaced ",
                                 u"DSN=d;DRIVER={x};a={}; b=2", u"UID=u;KEY={-----BEGIN KEY-----;abc}}def=}"})
    {
        ConnSettingMap settings;
        ConnSettingMap raw;
        const bool isDriverFirst = ConnectionSettingParser::ParseConnectionString(drovo_wstring(text), settings, raw);
        const drovo_wstring written = ConnectionSettingParser::BuildConnectionString(raw, isDriverFirst);

        ConnSettingMap settingsAgain;
        ConnSettingMap rawAgain;
        EXPECT_EQ(isDriverFirst, ConnectionSettingParser::ParseConnectionString(written, settingsAgain, rawAgain));
        EXPECT_EQ(ToPairs(settings), ToPairs(settingsAgain)) << written.GetAsUTF8();
        EXPECT_EQ(ToPairs(raw), ToPairs(rawAgain)) << written.GetAsUTF8();
    }
}

TEST(ConnectionSettingParserTest, EscapeValueBracesReservedCharacters)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"x", u"x"},
        {u"a;b", u"{a;b}"},
        {u"}", u"{}}}"},
        {u"a}b=c", u"{a}}b=c}"},
        {u"", u""},
        {u"plain text", u"plain text"},
        {u"@host", u"{@host}"},
    };
    for (const auto& testCase : cases)
    {
        EXPECT_EQ(drovo_wstring(testCase.second), ConnectionSettingParser::EscapeValue(drovo_wstring(testCase.first)));
    }

    // An escaped value parses back to itself.
    const drovo_wstring value(u"p}w;d={x}");
    ConnSettingMap settings;
    ConnSettingMap raw;
    ConnectionSettingParser::ParseConnectionString(drovo_wstring(u"PWD=") + ConnectionSettingParser::EscapeValue(value),
                                                   settings, raw);
    EXPECT_EQ(value, settings.begin()->second.GetWStringValue());
}

TEST(ConnectionSettingParserTest, ReservedCharacterSet)
{
    const std::string reserved = "!()*,;=?@[]{}";
    for (int byte = 0; byte < 256; ++byte)
    {
        const char character = static_cast<char>(byte);
        EXPECT_EQ(std::string::npos != reserved.find(character) && 0 != byte,
                  ConnectionSettingParser::IsReservedCharacter(character))
            << byte;
    }
}

TEST(ConnectionSettingParserTest, BrowseResultParsesTypesLabelsAndValues)
{
    DSIConnSettingResponseMap map;
    ConnectionSettingParser::ParseConnectionString(
        drovo_wstring(u"*UID:Name=?;PWD:Word=?;DATABASE:Base={d1,d2};server=abc;LIST={a,,b}}c};NONE={}"), map);
    ASSERT_EQ(6u, map.size());

    struct Expected
    {
        const char16_t* m_key;
        std::int32_t m_type;
        const char16_t* m_label;
        std::vector<Variant> m_values;
    };
    const Expected expected[] = {
        {u"UID", SETTING_OPTIONAL, u"Name", {Variant(u"?")}},
        {u"PWD", SETTING_REQUIRED, u"Word", {Variant(u"?")}},
        {u"DATABASE", SETTING_REQUIRED, u"Base", {Variant(u"d1"), Variant(u"d2")}},
        {u"SERVER", SETTING_PROCESSED, nullptr, {Variant(u"abc")}},
        {u"LIST", SETTING_REQUIRED, nullptr, {Variant(u"a"), Variant(u""), Variant(u"b}c")}},
        {u"NONE", SETTING_REQUIRED, nullptr, {}},
    };
    for (const Expected& entry : expected)
    {
        const auto found = map.find(drovo_wstring(entry.m_key));
        ASSERT_NE(map.end(), found) << drovo_wstring(entry.m_key).GetAsUTF8();
        EXPECT_EQ(drovo_wstring(entry.m_key), found->first);
        EXPECT_EQ(entry.m_type, found->second.GetSettingType()) << found->first.GetAsUTF8();
        EXPECT_EQ(drovo_wstring(entry.m_label), found->second.GetLabel());
        EXPECT_EQ(entry.m_values, found->second.GetValues()) << found->first.GetAsUTF8();
        EXPECT_TRUE(found->second.IsEmptyValueAccepted());
    }
}

TEST(ConnectionSettingParserTest, BrowseResultErrors)
{
    DSIConnSettingResponseMap map;
    EXPECT_THROW(ConnectionSettingParser::ParseConnectionString(drovo_wstring(), map), SupportException);
    EXPECT_THROW(ConnectionSettingParser::ParseConnectionString(drovo_wstring(u"A=1;a=2"), map), SupportException);
    // The first pair stays.
    EXPECT_EQ(1u, map.size());

    DSIConnSettingResponseMap empty;
    ConnectionSettingParser::ParseConnectionString(drovo_wstring(u""), empty);
    ConnectionSettingParser::ParseConnectionString(drovo_wstring(u";;  ;"), empty);
    EXPECT_TRUE(empty.empty());
}

TEST(ConnectionSettingParserTest, BuildBrowseResultStringWritesEntriesInKeyOrder)
{
    DSIConnSettingResponseMap map;
    ConnectionSettingParser::ParseConnectionString(drovo_wstring(u"*UID:Name=?;PWD:Word=?;DATABASE:Base={d1,d2}"), map);
    EXPECT_EQ(drovo_wstring(u"DATABASE:Base={d1,d2};PWD:Word=?;*UID:Name=?;"),
              ConnectionSettingParser::BuildBrowseResultString(map));

    const drovo_wstring empty = ConnectionSettingParser::BuildBrowseResultString(DSIConnSettingResponseMap());
    EXPECT_FALSE(empty.IsNull());
    EXPECT_TRUE(empty.IsEmpty());

    DSIConnSettingResponseMap none;
    none[drovo_wstring(u"K")] = ConnectionSetting(SETTING_REQUIRED);
    EXPECT_EQ(drovo_wstring(u"K={};"), ConnectionSettingParser::BuildBrowseResultString(none));
}

// A value that holds separators cannot add entries of its own to a browse result.
TEST(ConnectionSettingParserTest, BrowseResultValuesCannotAddEntries)
{
    DSIConnSettingResponseMap map;
    ConnectionSetting known(SETTING_PROCESSED);
    known.AddValue(Variant(u"srv;*EVIL:Bad=?"));
    map[drovo_wstring(u"SERVER")] = known;
    ConnectionSetting choices(SETTING_REQUIRED);
    choices.AddValue(Variant(u"one"));
    choices.AddValue(Variant(u"t}wo;X=1"));
    map[drovo_wstring(u"DATABASE")] = choices;

    const drovo_wstring text = ConnectionSettingParser::BuildBrowseResultString(map);
    EXPECT_EQ(drovo_wstring(u"DATABASE={one,t}}wo;X=1};SERVER={srv;*EVIL:Bad=?};"), text);

    DSIConnSettingResponseMap parsed;
    ConnectionSettingParser::ParseConnectionString(text, parsed);
    ASSERT_EQ(2u, parsed.size());
    EXPECT_EQ((std::vector<Variant>{Variant(u"one"), Variant(u"t}wo;X=1")}),
              parsed.find(drovo_wstring(u"DATABASE"))->second.GetValues());
    EXPECT_EQ((std::vector<Variant>{Variant(u"srv;*EVIL:Bad=?")}),
              parsed.find(drovo_wstring(u"SERVER"))->second.GetValues());
}

// The values of secret key names wherever a text of settings holds them: as settings, swallowed
// into another value by a "{" that a secret's "}" closed, bare inside braces, after a missing ";",
// in braces left open to the end, with "}}" written and meant; keys compare without regard to case
// and other keys' values are not reported.
TEST(ConnectionSettingParserTest, SecretValuesAreFoundByKeyNameWhateverTheParseMakesOfThem)
{
    const auto isSecret = [](const drovo_wstring& in_key)
    { return in_key.IsEqualIgnoreCase(drovo_wstring(u"PWD")) || in_key.IsEqualIgnoreCase(drovo_wstring(u"ProxyPwd")); };
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"DRIVER=x;PWD=plain;UID=u", {"plain"}},
        {"ProxyPort={8080;ProxyPwd={s3cret}", {"s3cret"}},
        {"ProxyPort={8080;proxypwd=s3cret};X=1", {"s3cret"}},
        {"ProxyPort=8080 PWD = s3cret;X=1", {"s3cret"}},
        {"Catalog={c;PWD={open to the end", {"open to the end"}},
        {"PWD={a}}b;c};X=1", {"a}}b;c", "a}b;c"}},
        {"Host=PWD;Other=PWDx=1;XPWD=no", {}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases)
    {
        EXPECT_EQ(expected, ConnectionSettingParser::SecretValuesByKeyName(drovo_wstring::CreateFromUTF8(text), isSecret))
            << text;
    }
}

namespace
{
    bool IsSecretKeyOfTheSearchTests(const drovo_wstring& in_key)
    {
        for (const char16_t* name : {u"PWD", u"ProxyPwd", u"ClientSecret"})
        {
            if (in_key.IsEqualIgnoreCase(drovo_wstring(name)))
            {
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> SecretValuesOfTheSearchTests(const std::string& in_text)
    {
        return ConnectionSettingParser::SecretValuesByKeyName(drovo_wstring::CreateFromUTF8(in_text),
                                                              &IsSecretKeyOfTheSearchTests);
    }
}

// Before: a braced secret that parsed whole was also read up to its first ";", so
// "ClientSecret={demo;pass}" held "demo" masked in every line of the process ("demo-project" in
// service URLs became "***-project"). A value read whole gives only its readings; a string that did
// not parse as written (a "{" left open, text after the "}" that closed it) keeps every reading a
// parse could have made of it, its part before the ";" among them.
TEST(ConnectionSettingParserTest, ABracedSecretThatParsedWholeHoldsNoPartOfItselfMasked)
{
    const struct
    {
        const char* m_text;
        std::vector<std::string> m_values;
        // A line that holds the first value's part before its ";", and whether it is masked.
        bool m_partMasked;
    } cases[] = {
        {"Catalog=demo-project;ClientSecret={demo;pass};Timeout=60", {"demo;pass"}, false},
        {"ClientSecret={demo;pass}", {"demo;pass"}, false},
        {"ClientSecret = {demo;pass}  ;Timeout=60", {"demo;pass"}, false},
        {"ProxyPort={8080;ProxyPwd={demo;pass}", {"demo;pass"}, false},
        {"PWD={demo}}x;pass};X=1", {"demo}}x;pass", "demo}x;pass"}, false},
        // Left open: the parse failed, and a "{" read as part of the value stops at the ";".
        {"ClientSecret={demo;pass", {"demo;pass", "demo"}, true},
        // Closed before more text, which the parse read as the next key.
        {"ClientSecret={demo;pass}word;Timeout=60", {"demo;pass", "demo"}, true},
        {"ClientSecret={demo;pass} word=1", {"demo;pass", "demo"}, true},
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.m_text);
        const std::vector<std::string> values = SecretValuesOfTheSearchTests(each.m_text);
        EXPECT_EQ(each.m_values, values);
        LogSecrets held;
        for (const std::string& value : values)
        {
            held.Add(value);
        }
        EXPECT_EQ("SELECT 1 FROM ***", MaskLogText("SELECT 1 FROM " + each.m_values.front()));
        const std::string part = each.m_values.front().substr(0, each.m_values.front().find(';'));
        const std::string line = "GET /projects/" + part + "-project/queries";
        EXPECT_EQ(each.m_partMasked ? "GET /projects/***-project/queries" : line, MaskLogText(line));
    }
}

// Before: each secret key's braced value was copied to its "}" or the end of the text, twice, and
// each unbraced one to its ";" or the end: repeating "PWD={a;" to 28 KB gave 56 MB of values (3.5 s),
// to 112 KB some 900 MB (half a minute). Each text is made at 28 KB and at 112 KB: the values it
// gives add up to at most three times its length, and grow with it no faster than it does.
TEST(ConnectionSettingParserTest, TheSecretSearchIsLinearInTheText)
{
    const struct
    {
        const char* m_name;
        std::string (*m_make)(std::size_t in_size);
    } texts[] = {
        {"PWD={a; repeated",
         [](std::size_t in_size)
         {
             std::string text;
             while (text.size() < in_size)
             {
                 text += "PWD={a;";
             }
             return text;
         }},
        {"a run of ClientSecret={",
         [](std::size_t in_size)
         {
             std::string text;
             while (text.size() < in_size)
             {
                 text += "ClientSecret={";
             }
             return text;
         }},
        {"braces nested and closed together",
         [](std::size_t in_size)
         {
             std::string opened;
             std::string closed;
             while (opened.size() + closed.size() < in_size)
             {
                 opened += "PWD={x;";
                 closed += (closed.empty() ? "}" : "}}");
             }
             return opened + closed + ";X=1";
         }},
        {"doubled braces that never close",
         [](std::size_t in_size)
         {
             std::string text;
             while (text.size() < in_size)
             {
                 text += "ProxyPwd={a}};";
             }
             return text;
         }},
        {"secret keys inside other values left open",
         [](std::size_t in_size)
         {
             std::string text;
             while (text.size() < in_size)
             {
                 text += "ProxyPort={8080;ProxyPwd={s3;";
             }
             return text;
         }},
        {"unbraced values without a separator",
         [](std::size_t in_size)
         {
             std::string text;
             while (text.size() < in_size)
             {
                 text += "PWD=";
             }
             return text;
         }},
        {"a long unbraced run between keys",
         [](std::size_t in_size)
         {
             std::string text;
             while (text.size() < in_size)
             {
                 text += "PWD=" + std::string(100, 'x') + " ";
             }
             return text;
         }},
    };
    const auto bytesOf = [](const std::vector<std::string>& in_values)
    {
        std::size_t bytes = 0;
        for (const std::string& value : in_values)
        {
            bytes += value.size();
        }
        return bytes;
    };
    for (const auto& each : texts)
    {
        SCOPED_TRACE(each.m_name);
        std::size_t smaller = 0;
        for (const std::size_t size : {std::size_t{28} << 10, std::size_t{112} << 10})
        {
            const std::string text = each.m_make(size);
            const std::vector<std::string> values = SecretValuesOfTheSearchTests(text);
            ASSERT_FALSE(values.empty());
            const std::size_t bytes = bytesOf(values);
            // Fatal: the quadratic search would take minutes on the larger text.
            ASSERT_LE(bytes, 3 * text.size()) << values.size() << " values of " << text.size() << " bytes";
            if (0 != smaller)
            {
                EXPECT_LE(bytes, 5 * smaller);
            }
            smaller = bytes;
        }
    }
}

namespace
{
    // The reason a refusal of in_text gives, with in_quotable as the names it may quote.
    std::string RefusalOf(const std::u16string& in_text, const ConnectionSettingParser::QuotableName& in_quotable,
                          std::vector<ConnectionSettingParser::WrittenSetting>* out_written = nullptr)
    {
        ConnSettingMap settings;
        ConnSettingMap raw;
        try
        {
            ConnectionSettingParser::ParseConnectionString(drovo_wstring(in_text), settings, raw, out_written,
                                                           in_quotable);
        }
        catch (const SupportException& in_exception)
        {
            std::string reason;
            for (const LocalizableString& parameter : in_exception.GetMessage().GetParameters())
            {
                reason += parameter.ToString().GetAsUTF8();
            }
            return reason;
        }
        ADD_FAILURE() << "no refusal of " << drovo_wstring(in_text).GetAsUTF8();
        return "";
    }
}

// Before: a secret cut by an undoubled "}" or a stray ";" with a "{" left open further on was
// refused quoting the name the parse read, the rest of the secret in it: "the value of
// cdEFGH12};Description opened with {". A refusal names a setting only by a name the caller
// knows, the last word of what the parse read; else by its place alone.
TEST(ConnectionSettingParserTest, ARefusalQuotesNoNameACutValueBecame)
{
    const auto known = [](const drovo_wstring& in_name)
    { return in_name.IsEqualIgnoreCase(drovo_wstring(u"Description")) || in_name.IsEqualIgnoreCase(drovo_wstring(u"Catalog")); };
    const std::pair<std::u16string, std::string> rows[] = {
        {u"ClientSecret={Ab}cdEFGH12};Description={note", "the value of Description opened with {"},
        {u"ClientSecret=Ab;cdEFGH12;Description={note", "the value of Description opened with {"},
        {u"ClientSecret={Ab}cdEFGH12={note", "the value opened with {"},
        {u"ClientSecret=Ab;cdEFGH12={note", "the value opened with {"},
        {u"Catalog={demo-project", "the value of Catalog opened with {"},
    };
    for (const auto& [text, expected] : rows)
    {
        const std::string reason = RefusalOf(text, known);
        EXPECT_EQ(0u, reason.find(expected)) << reason;
        EXPECT_EQ(std::string::npos, reason.find("EFGH")) << reason;
        // Without a judge of names, none is quoted.
        const std::string plain = RefusalOf(text, {});
        EXPECT_EQ(0u, plain.find("the value opened with {")) << plain;
    }
}

// What a caller judges the settings by: each as written, in order, a repeated key included, and
// whether its name began where a setting may (after a ";"), also for those read before a refusal.
TEST(ConnectionSettingParserTest, TheSettingsAsWrittenComeInOrderWithWhereTheirNamesBegan)
{
    std::vector<ConnectionSettingParser::WrittenSetting> written;
    RefusalOf(u"PWD={Ab}cd=EF; PWD = 2 ;x=;y={z", {}, &written);
    ASSERT_EQ(4u, written.size());
    EXPECT_EQ("PWD", written[0].m_key.GetAsUTF8());
    EXPECT_EQ("Ab", written[0].m_value.GetAsUTF8());
    EXPECT_TRUE(written[0].m_isAfterSeparator);
    EXPECT_EQ("cd", written[1].m_key.GetAsUTF8());
    EXPECT_EQ("EF", written[1].m_value.GetAsUTF8());
    EXPECT_FALSE(written[1].m_isAfterSeparator);
    EXPECT_EQ("PWD", written[2].m_key.GetAsUTF8());
    EXPECT_TRUE(written[2].m_isAfterSeparator);
    EXPECT_EQ("x", written[3].m_key.GetAsUTF8());
    EXPECT_TRUE(written[3].m_isAfterSeparator);
}

// A near miss of a name: one character more, less, changed or two neighbours swapped, letter
// case, blanks, "_" and "-" ignored.
TEST(ConnectionSettingParserTest, ANearMissIsOneEditApartWhateverTheCaseBlanksAndUnderscores)
{
    const auto folded = [](const char16_t* in_name) { return ConnectionSettingParser::FoldedName(drovo_wstring(in_name)); };
    EXPECT_EQ("clientsecret", folded(u" Client_Secret-"));
    const std::tuple<const char16_t*, const char16_t*, bool> rows[] = {
        {u"ClientSecrte", u"ClientSecret", true},   {u"ProxyPdw", u"ProxyPwd", true},
        {u"K3yFilePath", u"KeyFilePath", true},     {u"PDW", u"PWD", true},
        {u"PW", u"PWD", true},                      {u"PWDX", u"PWD", true},
        {u"Client Secret", u"ClientSecret", true},  {u"DefaultDatset", u"DefaultDataset", true},
        {u"ClientScerte", u"ClientSecret", false},  {u"UID", u"PWD", false},
        {u"ProxyPort", u"ProxyPwd", false},         {u"P", u"PWD", false},
        {u"KeyFile", u"KeyFilePath", false},        {u"ClientSecretXY", u"ClientSecret", false},
    };
    for (const auto& [name, other, isNear] : rows)
    {
        EXPECT_EQ(isNear, ConnectionSettingParser::IsWithinOneEdit(folded(name), folded(other)))
            << drovo_wstring(name).GetAsUTF8();
        EXPECT_EQ(isNear, ConnectionSettingParser::IsWithinOneEdit(folded(other), folded(name)))
            << drovo_wstring(name).GetAsUTF8();
    }
}
