// Narrowing fetched pages with a passed-down name pattern: order kept, everything or nothing kept,
// empty names tested as NULL; and reading a filter's own value.
#include "DSI/Client/IsNullOrEmptyMetadataFilter.h"
#include "Driver/DataEngine/MetadataEngine/V1/MetadataTestSupport.h"
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KPageNameFilter.h"

using namespace Drovo::Kevra::MetadataEngine::V1;
using namespace DrovoTest::Metadata;

using KPageNameFilterTest = MetadataTest;

// The cases run over three entry shapes: plain strings, table identifiers and pairs.
// ApplyNameFilter narrows the vector in place and returns how many entries it removed.
TEST_F(KPageNameFilterTest, KeptEntriesKeepTheirOrder)
{
    struct Case
    {
        const char* pattern;
        std::vector<std::string> kept;
    };
    // The empty name is kept by "%" alone; the other three patterns drop it.
    const std::vector<std::string> page{"ab", "xb", "ac", "", "ad"};
    const Case cases[] = {{"a%", {"ab", "ac", "ad"}}, {"%", {"ab", "xb", "ac", "", "ad"}}, {"zz", {}}, {"_b", {"ab", "xb"}}};
    for (const Case& c : cases)
    {
        AutoPtr<Drovo::DSI::DSIMetadataFilter> filter = Pattern(1, c.pattern);
        std::vector<std::string> datasets = page;
        // For "a%" three of the five names stay, so the call must return 5 - 3 = 2; for "%" it
        // must return 0.
        EXPECT_EQ(page.size() - c.kept.size(), ApplyNameFilter(*filter, datasets)) << c.pattern;
        EXPECT_EQ(c.kept, datasets) << c.pattern;
    }

    AutoPtr<Drovo::DSI::DSIMetadataFilter> tables = Pattern(2, "t_");
    std::vector<KTableIdentifier> identifiers{{"p", "d", "t1"}, {"p", "d", "u1"}, {"p", "d", "t2"}};
    ApplyNameFilter(*tables, identifiers);
    ASSERT_EQ(2u, identifiers.size());
    // "t_" drops "u1" from the middle, so "t2" has to move up from index 2 to index 1.
    EXPECT_EQ("t2", identifiers[1].GetTableId());

    AutoPtr<Drovo::DSI::DSIMetadataFilter> projects = Pattern(0, "b%");
    std::vector<std::pair<std::string, std::string>> pairs{{"a", "A"}, {"b", "B"}, {"bb", "BB"}};
    ApplyNameFilter(*projects, pairs);
    // Each pair is kept or dropped whole, so "B" and "BB" stay with their ids.
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"b", "B"}, {"bb", "BB"}}), pairs);
}

TEST_F(KPageNameFilterTest, AFiltersValueIsNullOnlyForANullArgument)
{
    EXPECT_TRUE(GetFilterValue(*Pattern(1, nullptr)).IsNull());
    EXPECT_EQ("s%", GetFilterValue(*Pattern(1, "s%")).GetAsUTF8());
    // This filter matches both NULL and empty, yet its value must not read as NULL, or it would
    // look like a null argument.
    Drovo::DSI::IsNullOrEmptyMetadataFilter empty(m_connection.Get(), 1, true);
    EXPECT_FALSE(GetFilterValue(empty).IsNull());
}
