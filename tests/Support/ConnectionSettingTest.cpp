/*
 * Pins down how a connection setting entry stores its values and how entries are keyed. Values
 * arrive through AddValue or SetValues, whose rules depend on the entry's type, and are read back
 * through GetValues for comparison with vectors made by the Values helper. The later tests cover
 * what copying and assigning carry over, and the key order that decides when two map keys are the
 * same.
 */
#include "Support/ConnectionSetting.h"

#include <gtest/gtest.h>

using namespace Drovo::Support;

namespace
{

    std::vector<Variant> Values(std::initializer_list<const char16_t*> in_texts)
    {
        std::vector<Variant> values;
        for (const char16_t* text : in_texts)
        {
            values.emplace_back(text);
        }
        return values;
    }

} // namespace

TEST(ConnectionSettingTest, DefaultAndTypedConstruction)
{
    const ConnectionSetting setting;
    EXPECT_TRUE(setting.IsOptional());
    EXPECT_FALSE(setting.IsRequired());
    EXPECT_FALSE(setting.IsProcessed());
    EXPECT_TRUE(setting.GetLabel().IsNull());
    EXPECT_TRUE(setting.GetValues().empty());
    EXPECT_TRUE(setting.IsEmptyValueAccepted());

    const ConnectionSetting required(SETTING_REQUIRED);
    EXPECT_TRUE(required.IsRequired());
    EXPECT_EQ(SETTING_REQUIRED, required.GetSettingType());
    const ConnectionSetting processed(SETTING_PROCESSED);
    EXPECT_TRUE(processed.IsProcessed());
}

TEST(ConnectionSettingTest, AddValueIgnoresNullAndKeepsOneProcessedValue)
{
    ConnectionSetting required(SETTING_REQUIRED);
    // A null Variant is dropped rather than stored, so the two adds that follow end up alone in
    // the list.
    required.AddValue(Variant());
    EXPECT_TRUE(required.GetValues().empty());
    required.AddValue(Variant(u"a"));
    required.AddValue(Variant(u"b"));
    EXPECT_EQ(Values({u"a", u"b"}), required.GetValues());

    ConnectionSetting processed(SETTING_PROCESSED);
    processed.AddValue(Variant(u"first"));
    // The first value stays and later adds are ignored. SetValues differs here: with a single new
    // value it replaces the old one.
    processed.AddValue(Variant(u"second"));
    EXPECT_EQ(Values({u"first"}), processed.GetValues());
}

TEST(ConnectionSettingTest, SetValuesRules)
{
    struct Case
    {
        std::int32_t m_type;
        std::vector<Variant> m_initial;
        std::vector<Variant> m_new;
        std::vector<Variant> m_expected;
    };
    // The null sits between two usable values, so storing "x" before noticing the null would show
    // up as a changed entry.
    const std::vector<Variant> withNull = {Variant(u"x"), Variant(), Variant(u"y")};
    const Case cases[] = {
        // An empty list changes nothing.
        {SETTING_REQUIRED, Values({u"a"}), {}, Values({u"a"})},
        // A list replaces the values.
        {SETTING_REQUIRED, Values({u"a"}), Values({u"b", u"c"}), Values({u"b", u"c"})},
        // A processed entry refuses two or more values but takes one.
        {SETTING_PROCESSED, Values({u"a"}), Values({u"b", u"c"}), Values({u"a"})},
        {SETTING_PROCESSED, Values({u"a"}), Values({u"b"}), Values({u"b"})},
        // A null Variant anywhere leaves the entry unchanged.
        {SETTING_OPTIONAL, Values({u"a"}), withNull, Values({u"a"})},
    };
    for (const Case& testCase : cases)
    {
        ConnectionSetting setting(testCase.m_type);
        for (const Variant& value : testCase.m_initial)
        {
            setting.AddValue(value);
        }
        setting.SetValues(testCase.m_new);
        EXPECT_EQ(testCase.m_expected, setting.GetValues());
    }

    ConnectionSetting own(SETTING_REQUIRED);
    own.SetValues(Values({u"a", u"b"}));
    // Feeds the entry its own list. Clearing the stored values before reading the new ones would
    // lose both if they are the same vector.
    own.SetValues(own.GetValues());
    EXPECT_EQ(Values({u"a", u"b"}), own.GetValues());
}

TEST(ConnectionSettingTest, CopyCarriesTheFlagButAssignmentKeepsTheTargets)
{
    ConnectionSetting source(SETTING_REQUIRED);
    source.SetLabel(drovo_wstring(u"Label"));
    source.AddValue(Variant(u"v"));
    // False is the opposite of a new entry's default, which lets the checks below tell a carried
    // flag from a kept one.
    source.SetEmptyValueAccepted(false);

    const ConnectionSetting copy(source);
    EXPECT_FALSE(copy.IsEmptyValueAccepted());
    EXPECT_EQ(drovo_wstring(u"Label"), copy.GetLabel());
    EXPECT_EQ(Values({u"v"}), copy.GetValues());

    ConnectionSetting target;
    ASSERT_TRUE(target.IsEmptyValueAccepted());
    // Type, label and values come from the source, but the flag stays the target's own: still
    // true, although the source holds false.
    target = source;
    EXPECT_TRUE(target.IsEmptyValueAccepted());
    EXPECT_TRUE(target.IsRequired());
    EXPECT_EQ(drovo_wstring(u"Label"), target.GetLabel());
    EXPECT_EQ(Values({u"v"}), target.GetValues());

    // The copy owns its values.
    source.GetValues().clear();
    EXPECT_EQ(Values({u"v"}), target.GetValues());
}

TEST(ConnectionSettingTest, KeyOrderIsCaseInsensitiveWithNullFirst)
{
    const CaseInsensitiveKeyLess less;
    // Keys count as equal when neither sorts before the other, so both directions are checked.
    EXPECT_FALSE(less(drovo_wstring(u"LogLevel"), drovo_wstring(u"LOGLEVEL")));
    EXPECT_FALSE(less(drovo_wstring(u"LOGLEVEL"), drovo_wstring(u"loglevel")));
    EXPECT_TRUE(less(drovo_wstring(u"abc"), drovo_wstring(u"ABD")));
    EXPECT_TRUE(less(drovo_wstring(), drovo_wstring(u"")));
    EXPECT_FALSE(less(drovo_wstring(u""), drovo_wstring()));
    EXPECT_FALSE(less(drovo_wstring(), drovo_wstring()));

    DSIConnSettingResponseMap map;
    map[drovo_wstring(u"Uid")] = ConnectionSetting(SETTING_REQUIRED);
    // "UID" finds the entry made for "Uid", so the label lands on it and the size stays 1. The map
    // keeps the spelling of the first insertion.
    map[drovo_wstring(u"UID")].SetLabel(drovo_wstring(u"User"));
    ASSERT_EQ(1u, map.size());
    EXPECT_EQ(drovo_wstring(u"Uid"), map.begin()->first);
}
