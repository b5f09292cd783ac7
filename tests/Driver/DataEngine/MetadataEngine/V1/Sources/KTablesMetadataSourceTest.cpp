// The catalog, schema and table walks against the emulator: projects, datasets and tables in
// listing order across two projects, exact names, patterns passed down, the default dataset,
// additional projects, many small pages, and failures of a page.
#include "Driver/DataEngine/MetadataEngine/V1/KMetadataTables.h"
#include "Driver/DataEngine/MetadataEngine/V1/MetadataTestSupport.h"
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KTablesMetadataSource.h"

#include <algorithm>

using namespace Drovo::Kevra::MetadataEngine::V1;
using namespace DrovoTest::Metadata;
using Drovo::DSI::DSIMetadataRestrictions;

namespace
{
    class KTablesMetadataSourceTest : public MetadataTest
    {
    protected:
        // The restrictions map a column tag to an exact name: 0 is the catalog, 1 the schema and 2
        // the table.
        AutoPtr<Drovo::DSI::DSIMetadataSource> Make(Drovo::DSI::DSIMetadataTableID in_table,
                                                    const DSIMetadataRestrictions& in_restrictions = {},
                                                    bool in_isMetadataId = false)
        {
            // The source is built from m_settings as it stands at this call, so a test changes the
            // settings before it calls Make.
            return MakeNewMetadataSource(in_table, in_restrictions, in_isMetadataId, nullptr, m_settings, Manager(),
                                         true);
        }

        // The rows after handing the source the filters, as the catalog result does.
        std::vector<std::string> RowsWith(Drovo::DSI::DSIMetadataSource& io_source,
                                          std::vector<AutoPtr<Drovo::DSI::DSIMetadataFilter>>& io_filters,
                                          const std::vector<std::int32_t>& in_tags)
        {
            // PassdownFilters takes raw pointers. The filters stay owned by io_filters, which the
            // caller keeps until the walk is over.
            std::vector<Drovo::DSI::DSIMetadataFilter*> filters;
            for (auto& filter : io_filters)
            {
                filters.push_back(filter.Get());
            }
            // The patterns have to be handed over before the first row is read, because they are
            // applied to pages as these are fetched.
            io_source.PassdownFilters(filters);
            return Rows(io_source, in_tags);
        }

        static std::vector<std::string> WithPrefix(const std::vector<std::string>& in_rows, const std::string& in_prefix)
        {
            std::vector<std::string> kept;
            // rfind with start position 0 can match at the front only, so this is a prefix test.
            // "demo-project|sales" would also match a dataset whose name merely starts with
            // "sales"; a closing bar, as in "demo-project|many|", rules that out.
            std::copy_if(in_rows.begin(), in_rows.end(), std::back_inserter(kept),
                         [&](const std::string& in_row) { return 0 == in_row.rfind(in_prefix, 0); });
            return kept;
        }
    };
}

TEST_F(KTablesMetadataSourceTest, CatalogsAndSchemasComeInListingOrder)
{
    AutoPtr<Drovo::DSI::DSIMetadataSource> catalogs = Make(Drovo::DSI::DSI_CATALOGONLY_METADATA);
    EXPECT_EQ((std::vector<std::string>{"analytics-project", "demo-project"}), Rows(*catalogs, {0}));

    AutoPtr<Drovo::DSI::DSIMetadataSource> schemas = Make(Drovo::DSI::DSI_SCHEMAONLY_METADATA);
    // The order is project by project, then by dataset: "events" belongs to analytics-project and
    // comes first, and the four datasets of demo-project follow. A sort over all the names would
    // put "events" after "demo".
    EXPECT_EQ((std::vector<std::string>{"events", "bench", "demo", "many", "sales"}), Rows(*schemas, {1}));
    EXPECT_EQ("InvalidColumnNum", ErrorKey([&] { Cell(*schemas, 0); }));

    AutoPtr<Drovo::DSI::DSIMetadataSource> exact = Make(
        Drovo::DSI::DSI_SCHEMAONLY_METADATA, {{0, drovo_wstring("demo-project")}, {1, drovo_wstring("sales")}});
    // With project and dataset both named, the source knows the full path of its single candidate.
    // The cast to a reference throws if the factory returns another class, which also fails the
    // test.
    EXPECT_TRUE(dynamic_cast<KDatasetsMetadataSource&>(*exact).IsExactPath());
    EXPECT_EQ((std::vector<std::string>{"sales"}), Rows(*exact, {1}));
}

TEST_F(KTablesMetadataSourceTest, TablesCarryTheirTypesAndTheProjectAsRemarks)
{
    AutoPtr<Drovo::DSI::DSIMetadataSource> tables = Make(Drovo::DSI::DSI_TABLES_METADATA);
    const std::vector<std::string> rows = Rows(*tables, {0, 1, 2, 3, 4});
    // The last field repeats the project: REMARKS holds the project id, not a description of the
    // table.
    EXPECT_EQ((std::vector<std::string>{"analytics-project|events|page_views|TABLE|analytics-project"}),
              WithPrefix(rows, "analytics-project"));
    EXPECT_EQ((std::vector<std::string>{"demo-project|sales|order_totals|VIEW|demo-project",
                                        "demo-project|sales|orders|TABLE|demo-project",
                                        "demo-project|sales|wide|TABLE|demo-project"}),
              WithPrefix(rows, "demo-project|sales"));
    // The many small tables are only counted here; their names and order are checked in the paging
    // test below.
    EXPECT_EQ(static_cast<std::size_t>(MANY_TABLES), WithPrefix(rows, "demo-project|many|").size());
    EXPECT_EQ("InvalidColumnNum", ErrorKey([&] { Cell(*tables, 5); }));
}

TEST_F(KTablesMetadataSourceTest, ExactNamesNarrowTheListingUnlessTheyAreIdentifiers)
{
    const DSIMetadataRestrictions restrictions{
        {0, drovo_wstring("demo-project")}, {1, drovo_wstring("sales")}, {2, drovo_wstring("orders")}};
    AutoPtr<Drovo::DSI::DSIMetadataSource> exact = Make(Drovo::DSI::DSI_TABLES_METADATA, restrictions);
    EXPECT_EQ((std::vector<std::string>{"demo-project|sales|orders"}), Rows(*exact, {0, 1, 2}));
    // Both names reach the walk before it asks for anything, so only the tables of "sales" are
    // requested. Walking all the datasets and filtering afterwards would give the same row but
    // more requests.
    EXPECT_EQ(1u, Service().Journal(Drovo::Emulator::Route::TablesList).size());

    // With SQL_ATTR_METADATA_ID the map is ignored: every table of every dataset is listed.
    AutoPtr<Drovo::DSI::DSIMetadataSource> identifiers = Make(Drovo::DSI::DSI_TABLES_METADATA, restrictions, true);
    // The same restrictions gave one row above. More than 20 rows show that neither the project,
    // the dataset nor the table name narrowed the walk.
    EXPECT_LT(20u, Rows(*identifiers, {2}).size());
}

TEST_F(KTablesMetadataSourceTest, PassedDownPatternsNarrowEveryPage)
{
    AutoPtr<Drovo::DSI::DSIMetadataSource> tables = Make(Drovo::DSI::DSI_TABLES_METADATA);
    std::vector<AutoPtr<Drovo::DSI::DSIMetadataFilter>> filters;
    filters.push_back(Pattern(0, "demo%"));
    // '_' stands for exactly one character, so "s_les" finds "sales". Each pattern works at its
    // own level: tag 0 on projects, tag 1 on datasets, tag 2 on tables, where "o%" drops "wide".
    filters.push_back(Pattern(1, "s_les"));
    filters.push_back(Pattern(2, "o%"));
    EXPECT_EQ((std::vector<std::string>{"sales|order_totals", "sales|orders"}), RowsWith(*tables, filters, {1, 2}));

    // An escaped '_' matches itself only.
    AutoPtr<Drovo::DSI::DSIMetadataSource> escaped = Make(Drovo::DSI::DSI_TABLES_METADATA);
    std::vector<AutoPtr<Drovo::DSI::DSIMetadataFilter>> underscore;
    // The C++ literal yields order\_%. Without the escape '_' would match any character, and
    // "orders" would be kept as well, its final 's' taken by '_' and nothing left for '%'.
    underscore.push_back(Pattern(2, "order\\_%"));
    EXPECT_EQ((std::vector<std::string>{"order_totals"}), RowsWith(*escaped, underscore, {2}));
}

TEST_F(KTablesMetadataSourceTest, TheDefaultDatasetStandsInForANullSchemaOnly)
{
    // The default dataset takes effect only with both settings in place: the switch and the name.
    m_settings.m_filterTablesOnDefaultDataset = true;
    m_settings.m_defaultDataset = "demo";
    AutoPtr<Drovo::DSI::DSIMetadataSource> onDefault = Make(Drovo::DSI::DSI_TABLES_METADATA);
    std::vector<AutoPtr<Drovo::DSI::DSIMetadataFilter>> nullSchema;
    // A null argument means the application named no schema, and that is the case in which "demo"
    // is put in its place. Only the two tables of that dataset may come back.
    nullSchema.push_back(Pattern(1, nullptr));
    EXPECT_EQ((std::vector<std::string>{"demo|all_types", "demo|customers"}), RowsWith(*onDefault, nullSchema, {1, 2}));

    AutoPtr<Drovo::DSI::DSIMetadataSource> withPattern = Make(Drovo::DSI::DSI_TABLES_METADATA);
    std::vector<AutoPtr<Drovo::DSI::DSIMetadataFilter>> schema;
    // A schema pattern from the application wins over the default. "even%" finds "events" in the
    // other project, which a walk held to "demo" could not reach.
    schema.push_back(Pattern(1, "even%"));
    EXPECT_EQ((std::vector<std::string>{"events|page_views"}), RowsWith(*withPattern, schema, {1, 2}));
}

TEST_F(KTablesMetadataSourceTest, ManySmallPagesListEveryTableOnceInOrder)
{
    // A block of five rows becomes the page size of the listing requests, which forces the walk to
    // follow page tokens.
    m_settings.m_rowsFetchedPerBlock = 5;
    AutoPtr<Drovo::DSI::DSIMetadataSource> tables =
        Make(Drovo::DSI::DSI_TABLES_METADATA, {{0, drovo_wstring("demo-project")}, {1, drovo_wstring("many")}});
    const std::vector<std::string> rows = Rows(*tables, {2});
    ASSERT_EQ(static_cast<std::size_t>(MANY_TABLES), rows.size());
    // Sorted order together with the exact count shows that no page was skipped and that pages
    // were joined in sequence. The names have padded numbers, such as "t00", so text order is also
    // number order.
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    EXPECT_EQ("t00", rows.front());
    const auto pages = Service().Journal(Drovo::Emulator::Route::TablesList);
    // Five pages of five rows hold at most 25 tables. This count depends on MANY_TABLES and on the
    // block size above, so a change to either may need a new number here.
    ASSERT_EQ(5u, pages.size());
    EXPECT_EQ("5", pages.front().Query("maxResults"));
    // The first request must carry no token, since a token continues an earlier page; the last one
    // must carry the token handed back before it.
    EXPECT_FALSE(pages.front().HasQuery("pageToken"));
    EXPECT_TRUE(pages.back().HasQuery("pageToken"));
}

TEST_F(KTablesMetadataSourceTest, AdditionalProjectsAreValidatedAndListedOnceAfterTheListing)
{
    // The listing shows one project only; the others come from "AdditionalProjects".
    Drovo::Emulator::Fault listing;
    // A fault of kind Status with status 200 replaces the body of a successful answer, so the walk
    // sees a listing that has lost analytics-project although the emulator still serves that
    // project.
    listing.kind = Drovo::Emulator::Fault::Kind::Status;
    listing.status = 200;
    listing.body = R"({"projects":[{"id":"demo-project","projectReference":{"projectId":"demo-project"},)"
                   R"("friendlyName":"Demo"}]})";
    // The count is set well above what the test needs, so that both walks below get the scripted
    // listing.
    listing.times = 100;
    Service().AddFault(Drovo::Emulator::Route::ProjectsList, listing);
    // The list mixes spaces, a tab, an empty entry, a repeated id and an id the listing already
    // holds. Trimmed and without repeats it leaves nope-project, analytics-project and
    // demo-project, hence three validation requests. Only analytics-project adds a row: the first
    // is rejected and the last is already listed.
    m_settings.m_additionalProjects = " nope-project ,analytics-project,, demo-project,analytics-project\t";

    AutoPtr<Drovo::DSI::DSIMetadataSource> catalogs = Make(Drovo::DSI::DSI_CATALOGONLY_METADATA);
    EXPECT_EQ((std::vector<std::string>{"demo-project", "analytics-project"}), Rows(*catalogs, {0}));
    // Each distinct id is validated once; the rejected one raises nothing.
    EXPECT_EQ(3u, Service().Journal(Drovo::Emulator::Route::DatasetsList).size());

    // A catalog name validates only that additional project.
    Service().ClearJournal();
    AutoPtr<Drovo::DSI::DSIMetadataSource> named =
        Make(Drovo::DSI::DSI_CATALOGONLY_METADATA, {{0, drovo_wstring("analytics-project")}});
    // The scripted listing does not contain this project, so the row can only come from the
    // additional projects.
    EXPECT_EQ((std::vector<std::string>{"analytics-project"}), Rows(*named, {0}));
    EXPECT_EQ(1u, Service().Journal(Drovo::Emulator::Route::DatasetsList).size());
}

TEST_F(KTablesMetadataSourceTest, AFailedPageFailsTheCallAndEmptyFunctionsHaveNoRows)
{
    Drovo::Emulator::Fault denied;
    denied.kind = Drovo::Emulator::Fault::Kind::Status;
    denied.status = 403;
    denied.reason = "accessDenied";
    // The refusal is armed for 100 requests, so repeating the request cannot get past it.
    denied.times = 100;
    Service().AddFault(Drovo::Emulator::Route::TablesList, denied);
    AutoPtr<Drovo::DSI::DSIMetadataSource> tables = Make(Drovo::DSI::DSI_TABLES_METADATA);
    // Making the source succeeds; the error comes out of the first Move, when a page is needed. A
    // failed page must not pass for an empty result.
    EXPECT_EQ("KHttpError", ErrorKey([&] { tables->Move(); }));
    tables.Reset();

    for (const auto table : {Drovo::DSI::DSI_TABLE_PRIVILEGES_METADATA, Drovo::DSI::DSI_COLUMN_PRIVILEGES_METADATA,
                             Drovo::DSI::DSI_FOREIGN_KEYS_METADATA, Drovo::DSI::DSI_PRIMARY_KEYS_METADATA,
                             Drovo::DSI::DSI_SPECIAL_COLUMNS_METADATA, Drovo::DSI::DSI_STATISTICS_METADATA})
    {
        // These functions have a source with no rows, not an error: the first Move already reports
        // the end. The temporary source lives until the end of the statement.
        EXPECT_FALSE(Make(table)->Move()) << table;
    }
}
