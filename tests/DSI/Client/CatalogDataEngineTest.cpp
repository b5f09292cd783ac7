// The data engine's catalog road and the connection's filter factory: arguments become filters
// and restrictions, the driver's source is filtered under the standard columns, SQLGetTypeInfo
// codes follow the application's ODBC version, failures leave nothing behind, schema-rowset
// adaptation applies only to client interface 3, and the factory is made once per connection.
#include "DSI/Client/DSIDefaultMetadataFilterFactory.h"
#include "DSI/Client/DSIMetadataFilterFactory.h"
#include "DSI/Client/FilteredMetadataResult.h"
#include "DSI/Client/OLEDB/ProviderTypesResultAdapter.h"
#include "DSI/Client/OLEDB/SchemaResultAdapter.h"
#include "DSI/Core/DSIDataEngine.h"
#include "DSI/Interfaces/IColumns.h"
#include "DSI/Results/DSIMetadataSource.h"
#include "DSI/StatementTestSupport.h"
#include "MetadataFilterFixture.h"
#include "Support/AttributeData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "TestSupport/DataStore/CatalogRowsSource.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

using namespace Drovo::DSI;
using namespace Drovo::DSI::TestSupport;
using Drovo::DSI::StatementTest::TestStatement;
using Drovo::Support::AttributeData;
using Drovo::Support::AutoPtr;
using Drovo::Support::drovo_wstring;
using Drovo::Support::SqlData;
using Drovo::Support::Variant;

namespace
{
    using TableRow = DrovoTest::CatalogRow;

    // Stands in for a driver's engine. It records what the base class asks for and serves the rows
    // a test has put in, so a test can check both the request that reaches the driver and the
    // result built on top of it.
    class CatalogEngine : public DSIDataEngine
    {
    public:
        explicit CatalogEngine(IStatement* in_statement) : DSIDataEngine(in_statement) {}

        // The two unnamed strings and the flag are ignored; only the table id and the restrictions
        // are recorded.
        AutoPtr<DSIMetadataSource> MakeNewMetadataTable(DSIMetadataTableID in_tableId,
                                                        const DSIMetadataRestrictions& in_restrictions,
                                                        const drovo_wstring&, const drovo_wstring&, bool) override
        {
            ++m_calls;
            m_tableId = in_tableId;
            // A copy, so that a test can inspect the restrictions after the call has returned.
            m_restrictions = in_restrictions;
            // An empty pointer is how a driver says that it does not serve this catalog function.
            // The call is counted all the same.
            if (!m_serves)
            {
                return AutoPtr<DSIMetadataSource>();
            }
            return AutoPtr<DSIMetadataSource>(new DrovoTest::CatalogRowsSource(in_restrictions, m_rows));
        }

        std::int32_t m_calls = 0;
        // -1 is no table id, so it shows that no request has arrived yet.
        std::int32_t m_tableId = -1;
        DSIMetadataRestrictions m_restrictions;
        bool m_serves = true;
        // Each row maps column tags to values, the same keys the restrictions use: 2 is the table
        // name and 3 the table type. Fill it before Call, because the source is made from it
        // during the call.
        std::vector<TableRow> m_rows;
    };

    // A connection whose factory hook yields nothing, counting the requests.
    class NoFactoryConnection : public TestConnection
    {
    public:
        using TestConnection::TestConnection;
        // Shows whether the connection asks the hook again after it has yielded nothing.
        std::int32_t m_hookCalls = 0;

    protected:
        AutoPtr<DSIMetadataFilterFactory> CreateMetadataFilterFactory() override
        {
            ++m_hookCalls;
            return AutoPtr<DSIMetadataFilterFactory>();
        }
    };

    class CatalogDataEngineTest : public MetadataFilterFixture
    {
    protected:
        void SetUp() override
        {
            MetadataFilterFixture::SetUp();
            // What the ODBC layer sets when it creates an environment.
            SetEnvironment(4, 0);
            // One reusable cell of type -9, the type of the catalog name columns, into which
            // Column retrieves its values. The metadata comes first because the cell is created
            // from it.
            m_holderMetadata = m_connection->GetTypeMetadataFactory()->CreateNewSqlTypeMetadata(-9, false);
            m_holder = m_connection->GetSqlDataFactory()->CreateNewSqlData(m_holderMetadata.Get());
        }

        void TearDown() override
        {
            // The cell is released before the metadata it was created from, and both before the
            // base class tears down.
            m_holder.Reset();
            m_holderMetadata.Reset();
            MetadataFilterFixture::TearDown();
        }

        // A statement and engine made after the environment properties of the test are set.
        CatalogEngine& MakeEngine()
        {
            // Each call replaces the statement and the engine, so a CatalogEngine reference from
            // an earlier call is no longer valid.
            m_statement.reset(new TestStatement(m_connection.Get(), m_connection->Script()));
            m_engine.reset(new CatalogEngine(m_statement.get()));
            return *m_engine;
        }

        // The tests use key 3 for the ODBC version and key 4 for the client interface. Set them
        // before MakeEngine.
        void SetEnvironment(std::int32_t in_key, std::int32_t in_value)
        {
            m_environment->SetProperty(in_key, AttributeData::MakeNewAttributeDataFromInt32(in_value));
        }

        // Needs an engine from MakeEngine. The escape is a single backslash and the identifier
        // quote a double quote; the caller owns the result.
        AutoPtr<IResult> Call(std::int32_t in_tableId, const std::vector<Variant>& in_parameters,
                              bool in_isMetadataId = false)
        {
            return m_engine->MakeNewMetadataResult(in_tableId, in_parameters, drovo_wstring(u"\\"),
                                                   drovo_wstring(u"\""), in_isMetadataId);
        }

        // Moves through the rows from the current position to the end, so one result can be read
        // this way only once, for one column.
        std::vector<std::string> Column(IResult& io_result, std::uint16_t in_column)
        {
            std::vector<std::string> values;
            while (io_result.Move(DSI_DIR_NEXT, 0))
            {
                io_result.RetrieveData(in_column, m_holder.Get(), std::uint64_t{0}, std::int64_t{-1});
                // A null is written out as a marker to keep it apart from an empty string. The
                // text is copied before the next row overwrites the shared cell.
                values.push_back(m_holder->IsNull() ? std::string("<NULL>") : drovo_wstring(*m_holder).GetAsUTF8());
            }
            return values;
        }

        static Variant S(const char16_t* in_text) { return Variant(drovo_wstring(in_text)); }

        // A catalog result with no columns and no rows.
        IResult* EmptyResult()
        {
            std::vector<DSIOutputMetadataColumn*> columns;
            DSIMetadataFilterList filters;
            // Returned as a raw pointer so that a test can remember the address; the caller has to
            // put it into an AutoPtr.
            return new FilteredMetadataResult(new DSIEmptyMetadataSource(DSIMetadataRestrictions()), columns, filters,
                                              nullptr, false);
        }

        // Declared before the engine, which was made with a pointer to it: members are destroyed
        // in reverse order, so the engine goes first.
        std::unique_ptr<TestStatement> m_statement;
        std::unique_ptr<CatalogEngine> m_engine;
        AutoPtr<Drovo::Support::SqlTypeMetadata> m_holderMetadata;
        AutoPtr<SqlData> m_holder;
    };

    TEST_F(CatalogDataEngineTest, TablesAreFilteredUnderTheStandardColumns)
    {
        CatalogEngine& engine = MakeEngine();
        // Each of the last two rows fails one filter only: "tb" matches t% but is a VIEW, and "xa"
        // is a TABLE but does not match t%. Only "ta" passes both. The rows give no schema, which
        // the pattern % must let through.
        engine.m_rows = {{{0, u"c"}, {2, u"ta"}, {3, u"TABLE"}},
                         {{0, u"c"}, {2, u"tb"}, {3, u"VIEW"}},
                         {{0, u"c"}, {2, u"xa"}, {3, u"TABLE"}}};
        AutoPtr<IResult> result = Call(0, {Variant(drovo_wstring()), S(u"%"), S(u"t%"), S(u"TABLE")});
        EXPECT_EQ(1, engine.m_calls);
        EXPECT_EQ(0, engine.m_tableId);
        // Patterns and the type list stay with the filters; the source is told nothing.
        EXPECT_TRUE(engine.m_restrictions.empty());
        ASSERT_NE(nullptr, dynamic_cast<FilteredMetadataResult*>(result.Get()));
        EXPECT_EQ(5, result->GetSelectColumns()->GetColumnCount());
        EXPECT_EQ(std::vector<std::string>{"ta"}, Column(*result, 2));
    }

    TEST_F(CatalogDataEngineTest, ExactNamesReachTheSourceAsRestrictions)
    {
        CatalogEngine& engine = MakeEngine();
        // No argument contains a wildcard, so each one can be passed on as an exact value.
        AutoPtr<IResult> result = Call(5, {S(u""), S(u"s"), S(u"tb"), S(u"ID")});
        // The keys are column tags, not argument positions: the fourth argument, the column name,
        // arrives under 10. The size is checked first because indexing a map adds a missing key.
        ASSERT_EQ(4u, engine.m_restrictions.size());
        // The empty catalog name is passed on as a null value, so its key is present with nothing
        // in it.
        EXPECT_TRUE(engine.m_restrictions[0].IsNull());
        EXPECT_EQ(u"s", engine.m_restrictions[1].GetAsPlatformWString());
        EXPECT_EQ(u"tb", engine.m_restrictions[2].GetAsPlatformWString());
        EXPECT_EQ(u"ID", engine.m_restrictions[10].GetAsPlatformWString());
    }

    TEST_F(CatalogDataEngineTest, TypeInfoCodesFollowTheApplicationsOdbcVersion)
    {
        struct Case
        {
            std::int32_t m_odbcVersion;
            std::int16_t m_asked;
            const char16_t* m_restriction;
        };
        // An ODBC 2 application asking for 91 makes the source see 9, and an ODBC 3 application
        // asking for 9 makes it see 91. The restriction is text, although the argument is a 16-bit
        // integer.
        const Case cases[] = {{2, 91, u"9"}, {3, 9, u"91"}, {2, 12, u"12"}, {3, 12, u"12"}, {3, 93, u"93"}};
        for (const Case& test : cases)
        {
            SCOPED_TRACE(std::to_string(test.m_odbcVersion) + "/" + std::to_string(test.m_asked));
            // Has to precede MakeEngine, which creates the statement and engine for this version.
            SetEnvironment(3, test.m_odbcVersion);
            CatalogEngine& engine = MakeEngine();
            // The result is dropped at once, since only the request recorded by the engine
            // matters.
            Call(13, {Variant(test.m_asked)});
            EXPECT_EQ(test.m_restriction, engine.m_restrictions[15].GetAsPlatformWString());
        }
        CatalogEngine& engine = MakeEngine();
        // 0 asks for all types, so it must give no restriction at all and not one with the text
        // "0".
        Call(13, {Variant(std::int16_t{0})});
        EXPECT_TRUE(engine.m_restrictions.empty());
    }

    TEST_F(CatalogDataEngineTest, AFunctionTheDriverDoesNotServeGivesStandardColumnsAndNoRows)
    {
        CatalogEngine& engine = MakeEngine();
        // The engine now returns no source, and the base class has to supply the standard columns
        // itself: the six of SQLPrimaryKeys, with the first Move finding no row.
        engine.m_serves = false;
        AutoPtr<IResult> result = Call(8, {S(u"c"), S(u"s"), S(u"t")});
        EXPECT_EQ(6, result->GetSelectColumns()->GetColumnCount());
        EXPECT_FALSE(result->Move(DSI_DIR_NEXT, 0));
    }

    TEST_F(CatalogDataEngineTest, ArgumentErrorsStopBeforeTheSourceIsAsked)
    {
        CatalogEngine& engine = MakeEngine();
        // This function takes four arguments, as in the tests above, and gets two.
        EXPECT_EQ("CatFnTooFewFilters", ErrorKey([&] { Call(5, {S(u"c"), S(u"s")}); }));
        // The third argument is the letter t and one backslash. That is the escape character
        // passed by Call, with nothing after it to escape.
        EXPECT_EQ("InvalidEscapeSequence", ErrorKey([&] { Call(5, {S(u"c"), S(u"s"), S(u"t\\"), S(u"%")}); }));
        // One check covers both calls: the arguments are examined before MakeNewMetadataTable is
        // reached.
        EXPECT_EQ(0, engine.m_calls);
    }

    TEST_F(CatalogDataEngineTest, OnlyIdentifierArgumentsOfClientInterfaceThreeAreAdapted)
    {
        struct Case
        {
            std::int32_t m_clientInterface;
            bool m_isMetadataId;
        };
        // Either condition alone must not be enough: identifier arguments with interface 0, or
        // interface 3 without them. The pair of both, 3 and true, is tested separately below.
        for (const Case test : {Case{0, true}, Case{0, false}, Case{3, false}})
        {
            SetEnvironment(4, test.m_clientInterface);
            CatalogEngine& engine = MakeEngine();
            for (std::int32_t tableId : {5, 13})
            {
                // SQLGetTypeInfo takes a single type code, the other function four names.
                const std::vector<Variant> parameters = (13 == tableId)
                                                            ? std::vector<Variant>{Variant(std::int16_t{0})}
                                                            : std::vector<Variant>{S(u"c"), S(u"s"), S(u"t"), S(u"x")};
                AutoPtr<IResult> result = Call(tableId, parameters, test.m_isMetadataId);
                EXPECT_NE(nullptr, dynamic_cast<FilteredMetadataResult*>(result.Get()))
                    << test.m_clientInterface << "/" << tableId;
            }
            // One call for each of the two table ids. The count starts at 0 because every case has
            // a new engine.
            EXPECT_EQ(2, engine.m_calls);
        }
    }

    TEST_F(CatalogDataEngineTest, AdaptationChoosesByClientInterfaceAndFunction)
    {
        MakeEngine();
        for (std::int32_t clientInterface : {0, 1, 2})
        {
            for (std::int32_t tableId = 0; tableId <= 13; ++tableId)
            {
                // The bare address is kept because ownership moves into the call. An unadapted
                // result must come back as the same object, not in a wrapper.
                IResult* const plain = EmptyResult();
                AutoPtr<IResult> adapted =
                    DSIDataEngine::AdaptMetadataResult(clientInterface, tableId, {}, AutoPtr<IResult>(plain));
                EXPECT_EQ(plain, adapted.Get()) << clientInterface << "/" << tableId;
            }
        }
        // Even for client interface 3 these functions have no adapter, so their results pass
        // through unchanged.
        for (std::int32_t tableId : {0, 1, 2, 3, 9, 10})
        {
            IResult* const plain = EmptyResult();
            AutoPtr<IResult> adapted = DSIDataEngine::AdaptMetadataResult(3, tableId, {}, AutoPtr<IResult>(plain));
            EXPECT_EQ(plain, adapted.Get()) << tableId;
        }
    }

    TEST_F(CatalogDataEngineTest, AnOledbClientsIdentifierCallsAreAdaptedForTheirFunctions)
    {
        SetEnvironment(4, 3);
        MakeEngine();
        // One value for each kind of argument: text, a signed and an unsigned 16-bit integer. They
        // are combined below into the argument list that each function expects.
        const Variant s = S(u"x");
        const Variant n(std::int16_t{1});
        const Variant u(std::uint16_t{0});
        struct Case
        {
            std::int32_t m_tableId;
            std::vector<Variant> m_parameters;
            bool m_isAdapted;
        };
        // The rows expecting no adapter, 0, 9 and 10, agree with the pass-through list of the test
        // above. Function 13 is absent because it gets a different adapter, which has its own
        // test.
        const Case cases[] = {
            {0, {s, s, s, s}, false},       {4, {s, s, s}, true},          {5, {s, s, s, s}, true},
            {6, {s, s, s, s}, true},        {7, {s, s, s, s, s, s}, true}, {8, {s, s, s}, true},
            {9, {n, s, s, s, n, n}, false}, {10, {s, s, s, u, u}, false},  {11, {s, s, s}, true},
            {12, {s, s, s, s}, true},
        };
        for (const Case& test : cases)
        {
            AutoPtr<IResult> result = Call(test.m_tableId, test.m_parameters, true);
            // A borrowed pointer into result, null when the result has another type.
            auto* const adapter = dynamic_cast<SchemaResultAdapter*>(result.Get());
            EXPECT_EQ(test.m_isAdapted, nullptr != adapter) << test.m_tableId;
            if (nullptr != adapter)
            {
                // The order of the layers matters: the rows are filtered first, and the adapter
                // then reshapes the filtered result.
                EXPECT_NE(nullptr, dynamic_cast<FilteredMetadataResult*>(adapter->GetWrappedResult()));
            }
        }
    }

    TEST_F(CatalogDataEngineTest, TypeInfoForAnOledbClientAsksTheSourceForEveryTypeAndAdaptsTheResult)
    {
        SetEnvironment(4, 3);
        CatalogEngine& engine = MakeEngine();
        engine.m_rows = {{{16, u"VARCHAR"}, {15, u"12"}}, {{16, u"INTEGER"}, {15, u"4"}}};
        // The type 12 is asked for, yet no restriction under tag 15 may reach the source. With
        // client interface 0 the same code would arrive there as "12".
        AutoPtr<IResult> result = Call(13, {Variant(std::int16_t{12}), Variant(true)}, true);
        EXPECT_EQ(1, engine.m_calls);
        EXPECT_EQ(0u, engine.m_restrictions.count(15));
        // Type information has an adapter of its own, not the SchemaResultAdapter of the other
        // functions.
        EXPECT_NE(nullptr, dynamic_cast<ProviderTypesResultAdapter*>(result.Get()));
    }

    TEST_F(CatalogDataEngineTest, TheConnectionMakesItsFilterFactoryOnce)
    {
        DSIMetadataFilterFactory* const factory = m_connection->GetMetadataFilterFactory();
        ASSERT_NE(nullptr, factory);
        // The second request must return the same object, so callers share one factory per
        // connection.
        EXPECT_EQ(factory, m_connection->GetMetadataFilterFactory());
        auto* defaultFactory = dynamic_cast<DSIDefaultMetadataFilterFactory*>(factory);
        ASSERT_NE(nullptr, defaultFactory);
        // The default factory refers back to the connection that made it.
        EXPECT_EQ(m_connection.Get(), defaultFactory->GetConnection());
    }

    TEST_F(CatalogDataEngineTest, AConnectionWithoutFactoryRaisesGenErr1)
    {
        NoFactoryConnection connection(m_environment.Get());
        // Caught by hand instead of through ErrorKey because the diagnostic state is checked as
        // well as the key.
        try
        {
            connection.GetMetadataFilterFactory();
            // Reached only if no exception was raised, which would otherwise pass unnoticed.
            ADD_FAILURE() << "no error";
        }
        catch (const DSIException& e)
        {
            EXPECT_EQ("GenErr1", e.GetMessageKeyOrText().GetAsUTF8());
            EXPECT_EQ(Drovo::Support::DIAG_GENERAL_ERROR, e.GetDiagState());
        }
        EXPECT_EQ(1, connection.m_hookCalls);
        // Asking again asks the hook again: nothing was cached.
        DSIMetadataFilterList filters;
        // This time the factory is needed indirectly: building the filter list asks the given
        // connection for it, and the same error must come through.
        EXPECT_EQ("GenErr1", ErrorKey(
                                 [&]
                                 {
                                     DSIMetadataFilterFactory::PopulateDSIMetadataFilterList(
                                         {S(u"c"), S(u"s"), S(u"t")}, 8, drovo_wstring(u"\\"), drovo_wstring(u"\""),
                                         false, filters, &connection);
                                 }));
        EXPECT_EQ(2, connection.m_hookCalls);
        // The failure must leave the caller's list as it was, with no partly built filters.
        EXPECT_TRUE(filters.empty());
    }
}
