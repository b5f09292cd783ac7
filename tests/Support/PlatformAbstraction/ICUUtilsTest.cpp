/*
 * Verifies the mapping between encoding values and converter names in both directions.
 * GetEncodingEnum_Internal consults just the name map and reports a miss as ENC_INVALID, while
 * GetEncodingEnum goes on to ICU's aliases and throws when those fail too; several tests run both
 * to show which step answered. The default encoding is derived from ICU's process-wide default
 * converter name, so its test changes that name and restores it.
 */
#include "Support/PlatformAbstraction/ICUUtils.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <array>
#include <cctype>
#include <set>
#include <string>

using namespace Drovo::Support;

namespace
{
    EncodingType Enc(std::int32_t in_value)
    {
        return static_cast<EncodingType>(in_value);
    }

    // Returns an empty string when the expected exception arrives, and otherwise a description of
    // what differed, which the caller's comparison then prints.
    std::string ExpectEncodingNotRecog(const std::string& in_name)
    {
        try
        {
            const EncodingType encoding = ICUUtils::GetEncodingEnum(in_name);
            return "no exception, got " + std::to_string(encoding);
        }
        catch (const ErrorException& e)
        {
            if (drovo_wstring(u"EncodingNotRecog") != e.GetMessageKeyOrText())
            {
                return "wrong key: " + e.GetMessageKeyOrText().GetAsUTF8();
            }
            if ((DIAG_GENERAL_ERROR != e.GetDiagState()) || (SUPPORT_ERROR != e.GetComponentId()))
            {
                return "wrong state or component";
            }
            return "";
        }
    }
}

TEST(ICUUtils, NameTableBoundariesAndSamples)
{
    // Fixed positions across the table, so an entry inserted or dropped in the middle shows up as
    // a shifted name.
    const std::array<std::pair<std::int32_t, const char*>, 12> samples = {{{0, "UTF-8"},
                                                                           {1, "UTF-16LE"},
                                                                           {5, "latin1"},
                                                                           {6, "cp1252"},
                                                                           {7, "US-ASCII"},
                                                                           {17, "ISO_2022,locale=ja,version=1"},
                                                                           {20, "ISO_646.irv:1991"},
                                                                           {96, "ibm-5348"},
                                                                           {112, "ibm-1363_P11B-1998"},
                                                                           {119, "td_kanjieuc_0u"},
                                                                           {139, "td_tchinese950_8r0"},
                                                                           {140, "CESU-8"}}};
    for (const auto& [value, name] : samples)
    {
        EXPECT_STREQ(name, ICUUtils::GetEncoding(Enc(value))) << value;
    }
    EXPECT_EQ(153u, ICUUtils::NUM_ENCODING_NAMES);
}

TEST(ICUUtils, EveryConverterNameRoundTripsAndNamesAreDistinct)
{
    std::set<std::string> upperNames;
    for (std::int32_t value = 0; value <= ENC_MAX; ++value)
    {
        const std::string name = ICUUtils::GetEncoding(Enc(value));
        std::string upper = name;
        for (char& c : upper)
        {
            // toupper is undefined for negative values other than EOF, and a plain char may be
            // negative, hence the cast through unsigned char.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        upperNames.insert(upper);
        EXPECT_EQ(value, ICUUtils::GetEncodingEnum_Internal(name)) << name;
        // The upper-case form must give the same value as the original spelling, and the next
        // check goes once more from name to value and back.
        EXPECT_EQ(value, ICUUtils::GetEncodingEnum(upper)) << upper;
        EXPECT_STREQ(name.c_str(), ICUUtils::GetEncoding(ICUUtils::GetEncodingEnum(name)));
    }
    // Names are gathered in upper case, so two that differ only in case would shrink the set.
    // Lookup ignores case, so such a pair could not map back to two values.
    EXPECT_EQ(static_cast<std::size_t>(ENC_MAX) + 1, upperNames.size());
}

TEST(ICUUtils, NamesAndAliasesIgnoreAsciiCase)
{
    // Several names may share one value: SJIS and SHIFT-JIS are both 18, JIS_Encoding and
    // ISO-2022-JP-1 both 17. The map-only lookup knows them all, so none depends on ICU's aliases.
    const std::array<std::pair<const char*, std::int32_t>, 20> cases = {
        {{"utf-16le", 1},       {"uTf-8", 0},          {"SHIFT-JIS", 18},    {"shift-jis", 18},    {"Shift-Jis", 18},
         {"SJIS", 18},          {"JIS_Encoding", 17},  {"JIS_ENCODING", 17}, {"jis_encoding", 17}, {"ISO-2022-JP", 24},
         {"ISO-2022-JP-1", 17}, {"iso-2022-jp-2", 25}, {"ISO-646-IRV", 20},  {"ISO-2022-KR", 22},  {"tis-620", 90},
         {"Windows-949", 111},  {"IBM-1363", 112},     {"windows-936", 113}, {"WINDOWS-950", 115}, {"ibm-1252", 95}}};
    for (const auto& [name, value] : cases)
    {
        EXPECT_EQ(value, ICUUtils::GetEncodingEnum_Internal(name)) << name;
        EXPECT_EQ(value, ICUUtils::GetEncodingEnum(name)) << name;
    }
}

TEST(ICUUtils, NamesOutsideTheMapResolveThroughIcuAliases)
{
    // Not keys themselves; the first ICU alias that is a key wins, in ICU's order.
    EXPECT_EQ(ENC_INVALID, ICUUtils::GetEncodingEnum_Internal("ISO-8859-1"));
    // The map-only lookup has just missed this name; the full lookup succeeds because latin1 is
    // among its ICU aliases.
    EXPECT_EQ(ENC_LATIN1, ICUUtils::GetEncodingEnum("ISO-8859-1"));
    EXPECT_EQ(ENC_US_ASCII, ICUUtils::GetEncodingEnum("ANSI_X3.4-1968"));
    EXPECT_EQ(ENC_UTF8, ICUUtils::GetEncodingEnum("utf8"));
    // ICU lists ibm-5348 before cp1252 among the aliases of windows-1252.
    EXPECT_EQ(Enc(96), ICUUtils::GetEncodingEnum("windows-1252"));
    EXPECT_EQ(Enc(31), ICUUtils::GetEncodingEnum("latin-9"));
}

TEST(ICUUtils, UnknownNamesThrowEncodingNotRecog)
{
    EXPECT_EQ(ENC_INVALID, ICUUtils::GetEncodingEnum_Internal(""));
    // "UTF-16" is rejected here, although DrovoSettingReader accepts it: that shorthand belongs to
    // the reader, not to this lookup.
    for (const char* name : {"", "no-such-encoding", "td_", "UTF-16"})
    {
        EXPECT_EQ("", ExpectEncodingNotRecog(name)) << '"' << name << '"';
    }
}

TEST(ICUUtils, DefaultEncodingFollowsIcuDefaultConverterName)
{
    // ICU built for UTF-8-only platforms may pin its default name; follow whatever it reports.
    const std::string saved = ucnv_getDefaultName();
    // The saved name is a std::string copy because ICU owns the returned pointer, which may not
    // stay valid once the default is changed.
    for (const char* name : {"ISO-8859-15", "windows-1252"})
    {
        ucnv_setDefaultName(name);
        EXPECT_EQ(ICUUtils::GetEncodingEnum(ucnv_getDefaultName()), ICUUtils::GetDefaultEncoding()) << name;
    }
    // The default is shared by the whole process, so later tests would otherwise inherit the last
    // name set in the loop.
    ucnv_setDefaultName(saved.c_str());
    EXPECT_EQ(ICUUtils::GetEncodingEnum(saved), ICUUtils::GetDefaultEncoding());
}

TEST(ICUUtilsDeathTest, GetEncodingOutOfRangeStopsTheProcess)
{
    // A value outside the table breaks a precondition and stops the process, unlike an unknown
    // name, which throws. One call trips the upper bound and the other the lower.
    EXPECT_DEATH(ICUUtils::GetEncoding(Enc(ENC_MAX + 1)), "Assertion Failed: ENC_MAX >= in_encType");
    // The expected text is a regular expression matched against the child's standard error, so the
    // literal parentheses have to be escaped.
    EXPECT_DEATH(ICUUtils::GetEncoding(ENC_INVALID),
                 "Assertion Failed: 0 <= static_cast<std::int32_t>\\(in_encType\\)");
}
