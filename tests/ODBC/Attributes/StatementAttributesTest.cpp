// Statement attributes over a real data-store statement and connection attributes: defaults,
// value rules, read-only refusals, substitutions with 01S02 and their revert, connection
// defaults and changes, descriptor routes and custom properties.
#include "ODBC/Attributes/StatementAttributes.h"

#include "DSI/Core/DSIStatement.h"
#include "DSI/Interfaces/IDataEngine.h"
#include "DSI/Interfaces/IQueryExecutor.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "DSI/Properties/DSIStmtProperties.h"
#include "ODBC/Connection/ConnectionAttributes.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/ODBCDiagnostics/NoDataException.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/SQLState.h"

#include "ODBC/Connection/FakeConnectionHost.h"
#include "ODBC/ODBCDiagTestSupport.h"
#include "TestSupport/DataStore/FakeDataStore.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using Support::AttributeData;
        using Support::drovo_wstring;
        using Support::ErrorException;
        using Support::SQLState;

        // Serves both as the property key given to the fake statement and as the attribute number
        // that the tests pass to the store.
        constexpr std::int32_t CUSTOM_KEY = 30001;
        // Shares the int result of SetState with the diagnostic states, so it has to stay a number
        // that none of those states uses.
        constexpr int ACCEPTED = -1;

        // ODBC passes integer attributes in the pointer argument itself. The result carries a
        // number and must not be dereferenced unless that number began as an address.
        SQLPOINTER Value(std::uintptr_t in_value)
        {
            return reinterpret_cast<SQLPOINTER>(in_value);
        }

        // The fake data-store statement with one driver-defined property.
        DrovoTest::DataStoreScript StatementScript()
        {
            DrovoTest::DataStoreScript script;
            script.m_customStatementKey = CUSTOM_KEY;
            return script;
        }

        // One recorded descriptor header call, used for reads and writes alike. For a read
        // m_pointee is stored as 0 and has no meaning; for a write it holds the number found
        // behind the pointer during the call.
        struct HeaderCall
        {
            StatementDescriptorKind m_kind;
            SQLSMALLINT m_field;
            SQLPOINTER m_pointer;
            SQLULEN m_pointee;
        };

        // Stands in for the statement that owns the attributes. Questions are answered from public
        // fields that a test sets beforehand, and commands are appended to vectors that it
        // inspects afterwards, so a test can tell "called with this" from "not called at all".
        class StatementHost : public IStatementAttributesHost
        {
        public:
            explicit StatementHost(DSI::IConnection& io_connection)
                : m_connection(io_connection), m_script(StatementScript()), m_dsiStatement(&io_connection, m_script),
                  m_diag(&m_source, drovo_wstring(u"srv"), drovo_wstring(u"stmt"))
            {
            }

            DSI::IStatement& GetDSIStatement() override { return m_dsiStatement; }
            DSI::IConnection& GetDSIConnection() override { return m_connection; }
            DiagManager& GetDiagManager() override { return m_diag; }
            Support::ILogger* GetLog() override { return nullptr; }
            // The map keeps ownership of the returned data. An information type that was not put
            // into m_info gives null, and m_info starts empty, so the store meets the null case
            // unless a test fills it.
            const AttributeData* GetConnectionInfoProperty(std::uint16_t in_infoType) override
            {
                const auto found = m_info.find(in_infoType);
                return (m_info.end() == found) ? nullptr : found->second.get();
            }
            bool IsAutoIPDPopulationConfirmed() override { return m_confirmsAutoIPD; }
            std::optional<SQLULEN> GetDefaultQueryTimeout() override { return m_defaultTimeout; }
            void SetAsyncEnabled(bool in_isEnabled) override { m_asyncFlags.push_back(in_isEnabled); }
            // Makes a distinct made-up handle for each descriptor kind, 0x1000 plus the
            // enumerator. The tests expect 0x1000 for the ARD, 0x1001 for the APD, 0x1002 for the
            // IRD and 0x1003 for the IPD, so reordering the enumeration changes their
            // expectations. The handles are compared, not dereferenced.
            SQLHANDLE GetDescriptorHandle(StatementDescriptorKind in_kind) override
            {
                return reinterpret_cast<SQLHANDLE>(static_cast<std::uintptr_t>(0x1000 + in_kind));
            }
            // Records the call but writes nothing to out_value. Tests can therefore check which
            // field was asked for and that the caller's own buffer was forwarded, but not a value
            // read back.
            void GetDescriptorHeaderField(StatementDescriptorKind in_kind, SQLSMALLINT in_field, SQLPOINTER out_value,
                                          SQLINTEGER, SQLINTEGER*) override
            {
                m_gets.push_back({in_kind, in_field, out_value, 0});
            }
            // The number is copied out at once because the pointer may lead to a temporary of the
            // caller that is gone by the time the test looks at m_sets. A null or a bare integer
            // in in_value would crash here.
            void SetDescriptorHeaderField(StatementDescriptorKind in_kind, SQLSMALLINT in_field,
                                          SQLPOINTER in_value) override
            {
                // Every value in these tests points at a real SQLULEN, so it can be read here.
                m_sets.push_back({in_kind, in_field, in_value, *static_cast<const SQLULEN*>(in_value)});
            }
            // A handle that a test did not enter in m_known counts as unknown, so the refusal of
            // stray handles needs no setup.
            AppDescriptorMatch MatchAppDescriptor(SQLHANDLE in_handle) override
            {
                const auto found = m_known.find(in_handle);
                return (m_known.end() == found) ? APP_DESC_UNKNOWN : found->second;
            }
            void UseAppDescriptor(StatementDescriptorKind in_kind, SQLHANDLE in_handle) override
            {
                m_used.emplace_back(in_kind, in_handle);
            }

            DSI::IConnection& m_connection;
            // Has to stay declared above m_dsiStatement: members are initialised in declaration
            // order, and the constructor passes this script to the fake statement.
            DrovoTest::DataStoreScript m_script;
            DrovoTest::FakeStatement m_dsiStatement;
            TestSupport::SpellingMessageSource m_source;
            DiagManager m_diag;
            std::map<std::uint16_t, std::unique_ptr<AttributeData>> m_info;
            bool m_confirmsAutoIPD = true;
            // Empty means that the connection settings name no timeout, which is a different
            // answer from a timeout of 0.
            std::optional<SQLULEN> m_defaultTimeout;
            std::vector<bool> m_asyncFlags;
            std::vector<HeaderCall> m_gets;
            std::vector<HeaderCall> m_sets;
            std::map<SQLHANDLE, AppDescriptorMatch> m_known;
            std::vector<std::pair<StatementDescriptorKind, SQLHANDLE>> m_used;
        };

        // Keeps each notification as a pair of attribute and raw value. The pointer is stored as a
        // number, since for the attributes reported here it carries an integer.
        class RecordingListener : public IAttributeListener
        {
        public:
            void OnAttributeChanged(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER) override
            {
                m_changes.emplace_back(in_attribute, reinterpret_cast<std::uintptr_t>(in_value));
            }
            std::vector<std::pair<std::int32_t, std::uintptr_t>> m_changes;
        };

        // Builds the connection side and the host for each test but leaves the store to MakeStore,
        // because the store takes its defaults while it is constructed. A test arranges limits,
        // connection values and settings first, then calls MakeStore, then works through SetState
        // and Read.
        class StatementAttributesTest : public TestSupport::PlatformTest
        {
        protected:
            void SetUp() override
            {
                PlatformTest::SetUp();
                // The connection has statements, and runs them asynchronously when asked.
                m_connection = std::make_unique<TestSupport::FakeConnectionHost>();
                m_connection->m_hasStatements = true;
                // This fills the connection's own information map. The statement host has a
                // separate m_info, which stays empty, so the two can disagree about the
                // asynchronous mode.
                m_connection->m_info[SQL_ASYNC_MODE] = AttributeData::MakeNewAttributeDataFromUInt32(SQL_AM_STATEMENT);
                SetDataStoreAutoIPD(1);
                m_connectionAttributes = std::make_unique<ConnectionAttributes>(*m_connection);
                m_host = std::make_unique<StatementHost>(m_connection->m_store.m_connection);
            }

            // Frees in the reverse order of creation. The store was built on the host and the
            // connection attributes, and the host holds a reference into the connection, so each
            // user goes before what it uses. It also frees the store while m_listener still
            // exists; left to the member destructors, the listener, declared last, would go first.
            void TearDown() override
            {
                m_store.reset();
                m_host.reset();
                m_connectionAttributes.reset();
                m_connection.reset();
                PlatformTest::TearDown();
            }

            // The listener is registered after construction, so values adopted as defaults are not
            // recorded as changes. Tests that need a second store reset m_store first; otherwise
            // the assignment would build the new store while the old one is still alive on the
            // same host.
            void MakeStore()
            {
                m_store = std::make_unique<StatementAttributes>(*m_host, m_connectionAttributes.get());
                m_store->RegisterListener(&m_listener);
            }

            // Both steps are needed. DropDataStoreAutoIPD only lists the key as absent and leaves
            // the stored value in place, so setting a value without erasing that entry would not
            // undo an earlier drop.
            void SetDataStoreAutoIPD(std::uint32_t in_value)
            {
                m_connection->m_store.m_connection.SetProperty(DSI::DSI_CONN_AUTO_IPD,
                                                               AttributeData::MakeNewAttributeDataFromUInt32(in_value));
                m_connection->m_store.m_script.m_absentProperties.erase(DSI::DSI_CONN_AUTO_IPD);
            }

            // The data store no longer has SQL_ATTR_AUTO_IPD's property.
            void DropDataStoreAutoIPD()
            {
                m_connection->m_store.m_script.m_absentProperties.insert(DSI::DSI_CONN_AUTO_IPD);
            }

            // Limits are properties of the fake statement, not of the connection, so m_host must
            // exist. They are stored pointer-sized.
            void SetDataStoreLimit(std::int32_t in_limit, std::uint64_t in_value)
            {
                m_host->m_dsiStatement.SetProperty(in_limit,
                                                   AttributeData::MakeNewAttributeDataFromUIntNative(in_value));
            }

            // The diagnostic state that SetAttribute raised, or ACCEPTED.
            int SetState(std::int32_t in_attribute, std::uintptr_t in_value)
            {
                // Only ErrorException is turned into a number. An exception of another type leaves
                // the helper and fails the test, so it cannot pass for a refusal.
                try
                {
                    m_store->SetAttribute(in_attribute, Value(in_value), 0);
                    return ACCEPTED;
                }
                catch (const ErrorException& in_error)
                {
                    return in_error.GetDiagState();
                }
            }

            // The value SQLGetStmtAttr would return, read as an 8-byte number.
            std::uint64_t Read(std::int32_t in_attribute)
            {
                // The pattern exposes a write that is too short. If the store wrote only four
                // bytes of the value 1, a little-endian machine would read back 0xAAAAAAAA00000001
                // and the caller's comparison would fail.
                std::uint64_t value = 0xAAAAAAAAAAAAAAAAull;
                SQLINTEGER length = 0;
                m_store->GetAttribute(in_attribute, &value, 0, &length);
                // Ties this helper to attributes that are handed out pointer-sized. The custom
                // attribute is four bytes long and is read without it.
                EXPECT_EQ(8, length) << in_attribute;
                return value;
            }

            // The fixture itself does not clear the diagnostics, so a test that expects no warning
            // has to check that before it provokes the first substitution.
            bool HasOptionValueChanged() { return m_host->m_diag.HasSQLState(SQLState("01S02")); }

            std::unique_ptr<TestSupport::FakeConnectionHost> m_connection;
            std::unique_ptr<ConnectionAttributes> m_connectionAttributes;
            std::unique_ptr<StatementHost> m_host;
            std::unique_ptr<StatementAttributes> m_store;
            RecordingListener m_listener;
        };

        TEST_F(StatementAttributesTest, FreshStatementAnswersTheOdbcDefaults)
        {
            MakeStore();
            // The automatic IPD row is true only because SetUp gives the data store the value 1
            // and the host confirms by default. Without that support the answer is 0, as the next
            // test shows.
            const std::pair<std::int32_t, std::uint64_t> expected[] = {
                {SQL_ATTR_CURSOR_SENSITIVITY, SQL_UNSPECIFIED},
                {SQL_ATTR_CURSOR_SCROLLABLE, SQL_NONSCROLLABLE},
                {SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_OFF},
                {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY},
                {SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY},
                {SQL_ROWSET_SIZE, 1},
                {SQL_ATTR_USE_BOOKMARKS, SQL_UB_OFF},
                {SQL_ATTR_ROW_NUMBER, 0},
                {SQL_ATTR_ENABLE_AUTO_IPD, SQL_TRUE},
                {SQL_ATTR_METADATA_ID, SQL_FALSE},
                // The data store's own defaults.
                {SQL_ATTR_QUERY_TIMEOUT, 0},
                {SQL_ATTR_MAX_ROWS, 0},
                {SQL_ATTR_NOSCAN, SQL_NOSCAN_OFF},
                {SQL_ATTR_MAX_LENGTH, 0},
                {SQL_ATTR_RETRIEVE_DATA, SQL_RD_ON},
            };
            for (const auto& [attribute, value] : expected)
            {
                EXPECT_EQ(value, Read(attribute)) << attribute;
            }
            EXPECT_EQ(Support::ATTR_UINT_NATIVE, m_store->GetAttribute(SQL_ATTR_METADATA_ID)->GetAttributeType());
            EXPECT_FALSE(m_host->m_diag.HasWarning());
        }

        TEST_F(StatementAttributesTest, AutomaticIpdDefaultNeedsTheDataStoreAndTheSemantics)
        {
            // An empty m_dataStore means that the property is missing altogether, which must give
            // the same 0 as a property that is present and off. Only a data store value of 1
            // together with the host's confirmation gives 1.
            struct Case
            {
                std::optional<std::uint32_t> m_dataStore;
                bool m_confirmed;
                std::uint64_t m_expected;
            };
            const Case cases[] = {
                {1, true, 1},
                {1, false, 0},
                {0, true, 0},
                {std::nullopt, true, 0},
            };
            for (const Case& testCase : cases)
            {
                // The default is worked out during construction, so each case needs a new store,
                // made after the data store and the host have been changed.
                m_store.reset();
                if (testCase.m_dataStore)
                {
                    SetDataStoreAutoIPD(*testCase.m_dataStore);
                }
                else
                {
                    DropDataStoreAutoIPD();
                }
                m_host->m_confirmsAutoIPD = testCase.m_confirmed;
                MakeStore();
                EXPECT_EQ(testCase.m_expected, Read(SQL_ATTR_ENABLE_AUTO_IPD))
                    << testCase.m_dataStore.value_or(99) << " " << testCase.m_confirmed;
            }
        }

        // m_expectedState is compared directly with the result of SetState, so it holds either a
        // diagnostic state or ACCEPTED.
        struct ValueCase
        {
            std::int32_t m_attribute;
            std::uintptr_t m_value;
            int m_expectedState;
        };

        TEST_F(StatementAttributesTest, LocalAttributesAcceptOnlyTheirValidValues)
        {
            MakeStore();
            // The rows run in order on one store and build on each other: SQL_ATTR_METADATA_ID is
            // first set to 1, so the refused 2 must leave 1 behind, not the default 0.
            // SQL_UNSPECIFIED is refused although it is the initial sensitivity. The value 2 for
            // SQL_ATTR_ASYNC_ENABLE is reported as invalid even though the host names no
            // asynchronous mode, so the value rule is applied before the feature check.
            const ValueCase cases[] = {
                {SQL_ATTR_CURSOR_SENSITIVITY, SQL_INSENSITIVE, ACCEPTED},
                {SQL_ATTR_CURSOR_SENSITIVITY, SQL_UNSPECIFIED, Support::DIAG_INVALID_ATTR_VAL},
                {SQL_ATTR_CURSOR_SENSITIVITY, SQL_SENSITIVE, Support::DIAG_INVALID_ATTR_VAL},
                {SQL_ATTR_CURSOR_SCROLLABLE, SQL_NONSCROLLABLE, ACCEPTED},
                {SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, Support::DIAG_INVALID_ATTR_VAL},
                {SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY, ACCEPTED},
                {SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, Support::DIAG_INVALID_ATTR_VAL},
                {SQL_ATTR_USE_BOOKMARKS, SQL_UB_OFF, ACCEPTED},
                {SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, Support::DIAG_INVALID_ATTR_VAL},
                {SQL_ATTR_ASYNC_ENABLE, 2, Support::DIAG_INVALID_ATTR_VAL},
                {SQL_ATTR_METADATA_ID, SQL_TRUE, ACCEPTED},
                {SQL_ATTR_METADATA_ID, 2, Support::DIAG_INVALID_ATTR_VAL},
                {SQL_ATTR_ENABLE_AUTO_IPD, SQL_FALSE, ACCEPTED},
                {SQL_ATTR_ENABLE_AUTO_IPD, 5, Support::DIAG_INVALID_ATTR_VAL},
                {SQL_ROWSET_SIZE, 250, ACCEPTED},
            };
            for (const ValueCase& testCase : cases)
            {
                const std::uint64_t before = Read(testCase.m_attribute);
                // Drops what earlier rows recorded, so that the counts below belong to this row
                // alone.
                m_listener.m_changes.clear();
                EXPECT_EQ(testCase.m_expectedState, SetState(testCase.m_attribute, testCase.m_value))
                    << testCase.m_attribute << " = " << testCase.m_value;
                if (ACCEPTED == testCase.m_expectedState)
                {
                    EXPECT_EQ(testCase.m_value, Read(testCase.m_attribute)) << testCase.m_attribute;
                    // Exactly one notification is expected even when the value does not change, as
                    // when SQL_NONSCROLLABLE is set over the same default.
                    ASSERT_EQ(1u, m_listener.m_changes.size());
                    EXPECT_EQ(testCase.m_attribute, m_listener.m_changes[0].first);
                }
                else
                {
                    EXPECT_EQ(before, Read(testCase.m_attribute)) << testCase.m_attribute;
                    EXPECT_TRUE(m_listener.m_changes.empty()) << testCase.m_attribute;
                }
            }
            EXPECT_FALSE(m_host->m_diag.HasWarning());
        }

        // Calls the static rule directly, without a store, so neither data store limits nor
        // connection features take part in the answer.
        TEST_F(StatementAttributesTest, ValueRuleTableOfTheLocalAttributes)
        {
            // Read as an unsigned pointer-sized number, whatever the value's width.
            const std::pair<std::int32_t, std::vector<std::uint64_t>> accepted[] = {
                {SQL_ATTR_NOSCAN, {0, 1}},          {SQL_ATTR_ASYNC_ENABLE, {0, 1}},   {SQL_ATTR_RETRIEVE_DATA, {0, 1}},
                {SQL_ATTR_ENABLE_AUTO_IPD, {0, 1}}, {SQL_ATTR_METADATA_ID, {0, 1}},    {SQL_ATTR_CURSOR_TYPE, {0}},
                {SQL_ATTR_USE_BOOKMARKS, {0}},      {SQL_ATTR_CURSOR_SCROLLABLE, {0}}, {SQL_ATTR_CONCURRENCY, {1}},
                {SQL_ATTR_CURSOR_SENSITIVITY, {1}},
            };
            for (const auto& [attribute, values] : accepted)
            {
                // 0x100000000 has 32 zero low bits. A rule that cut the value down to 32 bits
                // would see 0 and accept it for the attributes that allow 0; here it must be
                // refused for all ten.
                for (std::uint64_t candidate : {0ull, 1ull, 2ull, 0x100000000ull})
                {
                    std::unique_ptr<AttributeData> value(AttributeData::MakeNewAttributeDataFromUIntNative(candidate));
                    const bool expected = std::find(values.begin(), values.end(), candidate) != values.end();
                    EXPECT_EQ(expected, StatementAttributes::IsValidODBCSpecValue(attribute, value.get()))
                        << attribute << " = " << candidate;
                }
            }
            std::unique_ptr<AttributeData> narrow(AttributeData::MakeNewAttributeDataFromUInt32(1));
            EXPECT_TRUE(StatementAttributes::IsValidODBCSpecValue(SQL_ATTR_METADATA_ID, narrow.get()));
            // These two attributes have no fixed list of values, so a large number passes the
            // rule. Whether the data store can take it is settled later: for SQL_ATTR_MAX_ROWS,
            // SetAttribute clamps to the data store's limit.
            std::unique_ptr<AttributeData> large(AttributeData::MakeNewAttributeDataFromUIntNative(123456));
            EXPECT_TRUE(StatementAttributes::IsValidODBCSpecValue(SQL_ROWSET_SIZE, large.get()));
            EXPECT_TRUE(StatementAttributes::IsValidODBCSpecValue(SQL_ATTR_MAX_ROWS, large.get()));
        }

        TEST_F(StatementAttributesTest, OdbcDefaultsTable)
        {
            // This is the fixed table, asked without a store or a data store. It can differ from
            // what a fresh statement reports: SQL_ATTR_ENABLE_AUTO_IPD is 0 here, but 1 on a store
            // whose data store supports it.
            const std::pair<std::int32_t, std::uint64_t> defaults[] = {
                {SQL_ATTR_QUERY_TIMEOUT, 0},
                {SQL_ATTR_MAX_ROWS, 0},
                {SQL_ATTR_NOSCAN, 0},
                {SQL_ATTR_MAX_LENGTH, 0},
                {SQL_ATTR_ASYNC_ENABLE, 0},
                {SQL_ATTR_CURSOR_TYPE, 0},
                {SQL_ATTR_USE_BOOKMARKS, 0},
                {SQL_ATTR_ROW_NUMBER, 0},
                {SQL_ATTR_ENABLE_AUTO_IPD, 0},
                {SQL_ATTR_METADATA_ID, 0},
                {SQL_ATTR_CURSOR_SCROLLABLE, 0},
                {SQL_ATTR_CURSOR_SENSITIVITY, 0},
                {SQL_ATTR_CONCURRENCY, 1},
                {SQL_ROWSET_SIZE, 1},
                {SQL_ATTR_RETRIEVE_DATA, 1},
            };
            for (const auto& [attribute, expected] : defaults)
            {
                std::unique_ptr<AttributeData> value(StatementAttributes::GetNewODBCSpecDefaultValue(attribute));
                EXPECT_EQ(Support::ATTR_UINT_NATIVE, value->GetAttributeType());
                EXPECT_EQ(expected, value->GetUIntNativeValue()) << attribute;
            }
            try
            {
                // The row array size is kept in the ARD, not in the store, so asking for its
                // default has to throw. The unique_ptr takes ownership should a value come back
                // after all.
                std::unique_ptr<AttributeData> value(
                    StatementAttributes::GetNewODBCSpecDefaultValue(SQL_ATTR_ROW_ARRAY_SIZE));
                FAIL() << "a descriptor attribute has no store default";
            }
            catch (const ErrorException& in_error)
            {
                EXPECT_EQ(Support::DIAG_GENERAL_ERROR, in_error.GetDiagState());
                EXPECT_EQ(drovo_wstring(u"ObtainDefaultStmtAttrValueFailed"), in_error.GetMessageKeyOrText());
            }
        }

        TEST_F(StatementAttributesTest, ReadOnlyAttributesAreRefusedAndNobodyIsTold)
        {
            MakeStore();
            // 0x1002 and 0x1003 are the very handles that the host reports for the IRD and the
            // IPD. Setting an implementation descriptor is refused even when the handle is the one
            // already in use, and with a different state from the read-only row number.
            const ValueCase cases[] = {
                {SQL_ATTR_ROW_NUMBER, 3, Support::DIAG_INVALID_ATTR_OPT_IDENT},
                {SQL_ATTR_IMP_ROW_DESC, 0x1002, Support::DIAG_INVALID_USE_OF_AUTO_DSCPTR},
                {SQL_ATTR_IMP_PARAM_DESC, 0x1003, Support::DIAG_INVALID_USE_OF_AUTO_DSCPTR},
            };
            for (const ValueCase& testCase : cases)
            {
                EXPECT_EQ(testCase.m_expectedState, SetState(testCase.m_attribute, testCase.m_value))
                    << testCase.m_attribute;
            }
            EXPECT_EQ(0u, Read(SQL_ATTR_ROW_NUMBER));
            EXPECT_TRUE(m_listener.m_changes.empty());
            EXPECT_TRUE(m_host->m_used.empty());
        }

        TEST_F(StatementAttributesTest, StaticCursorTypeWarnsAndStaysForwardOnly)
        {
            MakeStore();
            // The call succeeds although the value rule allows only forward-only for this
            // attribute: a static cursor is replaced, not refused. The application learns of it
            // from the warning alone.
            EXPECT_EQ(ACCEPTED, SetState(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC));
            EXPECT_TRUE(HasOptionValueChanged());
            EXPECT_EQ(static_cast<std::uint64_t>(SQL_CURSOR_FORWARD_ONLY), Read(SQL_ATTR_CURSOR_TYPE));
            // Nothing is announced, because the attribute kept its value. This differs from a
            // clamped data store value, which listeners do hear about.
            EXPECT_TRUE(m_listener.m_changes.empty());
        }

        TEST_F(StatementAttributesTest, DataStoreValueBeyondItsLimitIsClampedWarnedAndRevertedLater)
        {
            SetDataStoreLimit(DSI::DSI_STMT_MAX_ROWS_MAX_LIMIT, 100);
            MakeStore();

            EXPECT_EQ(ACCEPTED, SetState(SQL_ATTR_MAX_ROWS, 40));
            EXPECT_EQ(40u, Read(SQL_ATTR_MAX_ROWS));
            EXPECT_FALSE(m_host->m_diag.HasWarning());

            // 5000 is over the limit of 100, so 100 takes effect and the 40 set before it is saved
            // for the revert.
            EXPECT_EQ(ACCEPTED, SetState(SQL_ATTR_MAX_ROWS, 5000));
            EXPECT_TRUE(HasOptionValueChanged());
            EXPECT_EQ(100u, Read(SQL_ATTR_MAX_ROWS));
            // Listeners hear the application's value, not the substitute.
            ASSERT_FALSE(m_listener.m_changes.empty());
            EXPECT_EQ(5000u, m_listener.m_changes.back().second);

            // The cursor closes: the value from before the substitution comes back, once.
            m_store->RevertToSavedSettings();
            EXPECT_EQ(40u, Read(SQL_ATTR_MAX_ROWS));
            // Checks that the first revert used up the saved 40. 70 is within the limit and saves
            // nothing, so the second revert must leave it alone; a leftover entry would bring 40
            // back.
            EXPECT_EQ(ACCEPTED, SetState(SQL_ATTR_MAX_ROWS, 70));
            m_store->RevertToSavedSettings();
            EXPECT_EQ(70u, Read(SQL_ATTR_MAX_ROWS));
        }

        TEST_F(StatementAttributesTest, DataStoreValueWithoutSubstituteIsInvalid)
        {
            MakeStore();
            // NOSCAN takes 0 or 1 and has no limits to clamp to.
            EXPECT_EQ(Support::DIAG_INVALID_ATTR_VAL, SetState(SQL_ATTR_NOSCAN, 2));
            EXPECT_EQ(static_cast<std::uint64_t>(SQL_NOSCAN_OFF), Read(SQL_ATTR_NOSCAN));
            EXPECT_EQ(ACCEPTED, SetState(SQL_ATTR_NOSCAN, SQL_NOSCAN_ON));
            EXPECT_EQ(static_cast<std::uint64_t>(SQL_NOSCAN_ON), Read(SQL_ATTR_NOSCAN));
            EXPECT_FALSE(m_host->m_diag.HasWarning());
        }

        TEST_F(StatementAttributesTest, AsyncEnableFollowsTheConnectionsAsyncMode)
        {
            MakeStore();
            // The host's m_info is still empty, so its answer is null, and that counts as no
            // support. SetUp's SQL_AM_STATEMENT sits in the connection host's map and does not
            // help here.
            EXPECT_EQ(Support::DIAG_OPTL_FEAT_NOT_IMPLD, SetState(SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON));

            m_host->m_info[SQL_ASYNC_MODE] = AttributeData::MakeNewAttributeDataFromUInt32(SQL_AM_NONE);
            EXPECT_EQ(Support::DIAG_OPTL_FEAT_NOT_IMPLD, SetState(SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON));
            // A refused request must stop before the host is told, or the statement would run
            // asynchronously while the attribute still reads as off.
            EXPECT_TRUE(m_host->m_asyncFlags.empty());

            m_host->m_info[SQL_ASYNC_MODE] = AttributeData::MakeNewAttributeDataFromUInt32(SQL_AM_STATEMENT);
            EXPECT_EQ(ACCEPTED, SetState(SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON));
            EXPECT_EQ(static_cast<std::uint64_t>(SQL_ASYNC_ENABLE_ON), Read(SQL_ATTR_ASYNC_ENABLE));
            EXPECT_EQ(ACCEPTED, SetState(SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_OFF));
            // Switching on and switching off are both passed to the host, once each and in that
            // order.
            EXPECT_EQ((std::vector<bool>{true, false}), m_host->m_asyncFlags);
        }

        TEST_F(StatementAttributesTest, EnablingAutomaticIpdNeedsTheDataStoresAutoIpd)
        {
            SetDataStoreAutoIPD(0);
            MakeStore();
            // With a data store value of 0 only switching on is refused; switching off asks for
            // nothing that the data store lacks.
            EXPECT_EQ(Support::DIAG_OPTL_FEAT_NOT_IMPLD, SetState(SQL_ATTR_ENABLE_AUTO_IPD, SQL_TRUE));
            EXPECT_EQ(ACCEPTED, SetState(SQL_ATTR_ENABLE_AUTO_IPD, SQL_FALSE));

            // Once the property is missing, even SQL_FALSE fails, so the data store is consulted
            // whatever value is requested. Construction is more lenient: there a missing property
            // simply gives a default of 0.
            DropDataStoreAutoIPD();
            EXPECT_EQ(Support::DIAG_GENERAL_ERROR, SetState(SQL_ATTR_ENABLE_AUTO_IPD, SQL_FALSE));
        }

        TEST_F(StatementAttributesTest, DriverDefinedAttributesAreCustomPropertiesOfTheDataStore)
        {
            MakeStore();
            EXPECT_TRUE(m_store->IsCustomAttribute(CUSTOM_KEY));
            EXPECT_EQ(Support::ATTR_INT32, m_store->GetCustomAttributeType(CUSTOM_KEY));
            // The property is a signed 32-bit number, so the 32 set bits that arrive in the
            // pointer argument must be stored as -1, not as 4294967295.
            EXPECT_EQ(ACCEPTED, SetState(CUSTOM_KEY, 0xFFFFFFFFu));
            ASSERT_NE(nullptr, m_host->m_dsiStatement.GetCustomProperty(CUSTOM_KEY));
            EXPECT_EQ(-1, m_host->m_dsiStatement.GetCustomProperty(CUSTOM_KEY)->GetInt32Value());
            std::int32_t read = 0;
            SQLINTEGER length = 0;
            m_store->GetAttribute(CUSTOM_KEY, &read, 0, &length);
            EXPECT_EQ(-1, read);
            EXPECT_EQ(4, length);

            // SQL_ATTR_KEYSET_SIZE is no attribute of this driver.
            constexpr std::int32_t unknown = SQL_ATTR_KEYSET_SIZE;
            EXPECT_FALSE(m_store->IsCustomAttribute(unknown));
            // Runs one call and checks the state, the message key and the single parameter, which
            // is the attribute number as text: SQL_ATTR_KEYSET_SIZE is 8. A failed ASSERT leaves
            // only the lambda, so the remaining calls are still tried.
            auto expectInvalidIdent = [&](auto in_call)
            {
                try
                {
                    in_call();
                    ADD_FAILURE() << "accepted";
                }
                catch (const ErrorException& in_error)
                {
                    EXPECT_EQ(Support::DIAG_INVALID_ATTR_OPT_IDENT, in_error.GetDiagState());
                    EXPECT_EQ(drovo_wstring(u"InvalidAttrIdent"), in_error.GetMessageKeyOrText());
                    ASSERT_EQ(1u, in_error.GetParameterTexts().size());
                    EXPECT_EQ(drovo_wstring(u"8"), in_error.GetParameterTexts()[0]);
                }
            };
            // Setting, reading and asking for the type must all report the unknown number in the
            // same way.
            expectInvalidIdent([&] { m_store->SetAttribute(unknown, Value(1), 0); });
            expectInvalidIdent([&] { m_store->GetAttribute(unknown); });
            expectInvalidIdent([&] { m_store->GetCustomAttributeType(unknown); });
        }

        TEST_F(StatementAttributesTest, ConnectionValuesSetBeforehandBecomeTheStatementsDefaults)
        {
            // These values are set while no statement store exists, so they can reach the
            // statement only when MakeStore constructs it.
            m_connectionAttributes->SetAttribute(SQL_ROWSET_SIZE, Value(20), 0);
            m_connectionAttributes->SetAttribute(SQL_ATTR_METADATA_ID, Value(SQL_TRUE), 0);
            m_connectionAttributes->SetAttribute(SQL_ATTR_CURSOR_SENSITIVITY, Value(SQL_INSENSITIVE), 0);
            m_connectionAttributes->SetAttribute(SQL_ATTR_MAX_LENGTH, Value(4096), 0);
            // Beyond the data store's limit: dropped silently at creation.
            SetDataStoreLimit(DSI::DSI_STMT_MAX_ROWS_MAX_LIMIT, 100);
            m_connectionAttributes->SetAttribute(SQL_ATTR_MAX_ROWS, Value(500), 0);

            MakeStore();
            EXPECT_EQ(20u, Read(SQL_ROWSET_SIZE));
            EXPECT_EQ(static_cast<std::uint64_t>(SQL_TRUE), Read(SQL_ATTR_METADATA_ID));
            EXPECT_EQ(Support::ATTR_UINT_NATIVE, m_store->GetAttribute(SQL_ATTR_METADATA_ID)->GetAttributeType());
            EXPECT_EQ(static_cast<std::uint64_t>(SQL_INSENSITIVE), Read(SQL_ATTR_CURSOR_SENSITIVITY));
            EXPECT_EQ(4096u, Read(SQL_ATTR_MAX_LENGTH));
            // The 500 from the connection is neither adopted nor clamped to 100: the data store's
            // default 0 stays, and no 01S02 is posted. The same value given to the statement's own
            // SetAttribute would be clamped with a warning.
            EXPECT_EQ(0u, Read(SQL_ATTR_MAX_ROWS));
            EXPECT_FALSE(m_host->m_diag.HasWarning());
        }

        TEST_F(StatementAttributesTest, LaterConnectionChangesReachTheStatementButAsyncEnable)
        {
            MakeStore();
            // The store already exists, so these values arrive as change notifications from the
            // connection attributes and not as defaults. One is kept by the store, the other
            // belongs to the data store.
            m_connectionAttributes->SetAttribute(SQL_ROWSET_SIZE, Value(33), 0);
            m_connectionAttributes->SetAttribute(SQL_ATTR_QUERY_TIMEOUT, Value(15), 0);
            m_connectionAttributes->SetAttribute(SQL_ATTR_ASYNC_ENABLE, Value(SQL_ASYNC_ENABLE_ON), 0);

            EXPECT_EQ(33u, Read(SQL_ROWSET_SIZE));
            EXPECT_EQ(15u, Read(SQL_ATTR_QUERY_TIMEOUT));
            // The connection itself turns asynchronous execution on statement by statement.
            EXPECT_EQ(static_cast<std::uint64_t>(SQL_ASYNC_ENABLE_OFF), Read(SQL_ATTR_ASYNC_ENABLE));
            EXPECT_TRUE(m_host->m_asyncFlags.empty());

            // Once freed, the statement is no longer told.
            m_store.reset();
            // Destroying the store must have ended its registration with the connection
            // attributes; otherwise this call would notify a dead object. The new store then picks
            // up 44 as a default.
            m_connectionAttributes->SetAttribute(SQL_ROWSET_SIZE, Value(44), 0);
            MakeStore();
            EXPECT_EQ(44u, Read(SQL_ROWSET_SIZE));
        }

        TEST_F(StatementAttributesTest, QueryTimeoutFromTheConnectionSettingsIsApplied)
        {
            // The timeout is read while the store is constructed, so it has to be set before
            // MakeStore.
            m_host->m_defaultTimeout = 45;
            MakeStore();
            EXPECT_EQ(45u, Read(SQL_ATTR_QUERY_TIMEOUT));

            m_store.reset();
            // A settings value of 0 must not override the connection's value: with 0 from the
            // settings and 12 from the connection, the statement ends up with 12.
            m_host->m_defaultTimeout = 0;
            m_connectionAttributes->SetAttribute(SQL_ATTR_QUERY_TIMEOUT, Value(12), 0);
            MakeStore();
            EXPECT_EQ(12u, Read(SQL_ATTR_QUERY_TIMEOUT));
        }

        TEST_F(StatementAttributesTest, DescriptorHeaderAttributesGoToTheirDescriptorField)
        {
            MakeStore();
            // m_isInteger tells whether the attribute carries a number or an application address.
            // It decides both what is passed in and how the recorded call is checked.
            struct Case
            {
                std::int32_t m_attribute;
                StatementDescriptorKind m_kind;
                SQLSMALLINT m_field;
                bool m_isInteger;
            };
            const Case cases[] = {
                {SQL_ATTR_ROW_BIND_TYPE, STMT_DESC_ARD, SQL_DESC_BIND_TYPE, true},
                {SQL_ATTR_PARAM_BIND_OFFSET_PTR, STMT_DESC_APD, SQL_DESC_BIND_OFFSET_PTR, false},
                {SQL_ATTR_PARAM_BIND_TYPE, STMT_DESC_APD, SQL_DESC_BIND_TYPE, true},
                {SQL_ATTR_PARAM_OPERATION_PTR, STMT_DESC_APD, SQL_DESC_ARRAY_STATUS_PTR, false},
                {SQL_ATTR_PARAM_STATUS_PTR, STMT_DESC_IPD, SQL_DESC_ARRAY_STATUS_PTR, false},
                {SQL_ATTR_PARAMS_PROCESSED_PTR, STMT_DESC_IPD, SQL_DESC_ROWS_PROCESSED_PTR, false},
                {SQL_ATTR_PARAMSET_SIZE, STMT_DESC_APD, SQL_DESC_ARRAY_SIZE, true},
                {SQL_ATTR_ROW_BIND_OFFSET_PTR, STMT_DESC_ARD, SQL_DESC_BIND_OFFSET_PTR, false},
                {SQL_ATTR_ROW_OPERATION_PTR, STMT_DESC_ARD, SQL_DESC_ARRAY_STATUS_PTR, false},
                {SQL_ATTR_ROW_STATUS_PTR, STMT_DESC_IRD, SQL_DESC_ARRAY_STATUS_PTR, false},
                {SQL_ATTR_ROWS_FETCHED_PTR, STMT_DESC_IRD, SQL_DESC_ROWS_PROCESSED_PTR, false},
                {SQL_ATTR_ROW_ARRAY_SIZE, STMT_DESC_ARD, SQL_DESC_ARRAY_SIZE, true},
            };
            // A real SQLULEN is needed because the host reads through the pointer it receives. For
            // the address attributes that pointer is this one.
            SQLULEN applicationBuffer = 77;
            for (const Case& testCase : cases)
            {
                m_host->m_sets.clear();
                m_host->m_gets.clear();
                const std::uintptr_t value =
                    testCase.m_isInteger ? 10 : reinterpret_cast<std::uintptr_t>(&applicationBuffer);
                EXPECT_EQ(ACCEPTED, SetState(testCase.m_attribute, value)) << testCase.m_attribute;
                // An ASSERT, not an EXPECT, because the next line indexes the vector and would be
                // invalid on an empty one.
                ASSERT_EQ(1u, m_host->m_sets.size()) << testCase.m_attribute;
                const HeaderCall& set = m_host->m_sets[0];
                EXPECT_EQ(testCase.m_kind, set.m_kind) << testCase.m_attribute;
                EXPECT_EQ(testCase.m_field, set.m_field) << testCase.m_attribute;
                if (testCase.m_isInteger)
                {
                    // Integers travel as the address of a pointer-sized copy.
                    EXPECT_EQ(10u, set.m_pointee) << testCase.m_attribute;
                }
                else
                {
                    EXPECT_EQ(static_cast<SQLPOINTER>(&applicationBuffer), set.m_pointer) << testCase.m_attribute;
                }

                // The host writes nothing into this buffer, so the check is on its address: the
                // store must pass the caller's own pointer on, not that of a buffer in between.
                SQLULEN out = 0;
                m_store->GetAttribute(testCase.m_attribute, &out, 0, nullptr);
                ASSERT_EQ(1u, m_host->m_gets.size()) << testCase.m_attribute;
                EXPECT_EQ(testCase.m_kind, m_host->m_gets[0].m_kind);
                EXPECT_EQ(testCase.m_field, m_host->m_gets[0].m_field);
                EXPECT_EQ(static_cast<SQLPOINTER>(&out), m_host->m_gets[0].m_pointer);
            }
            // Descriptor fields are not passed on.
            EXPECT_TRUE(m_listener.m_changes.empty());
        }

        TEST_F(StatementAttributesTest, DescriptorHandlesReadBackTheDescriptorsInUse)
        {
            MakeStore();
            // The expected handles follow from GetDescriptorHandle in StatementHost, 0x1000 plus
            // the descriptor kind.
            const std::pair<std::int32_t, std::uintptr_t> expected[] = {
                {SQL_ATTR_APP_ROW_DESC, 0x1000},
                {SQL_ATTR_APP_PARAM_DESC, 0x1001},
                {SQL_ATTR_IMP_ROW_DESC, 0x1002},
                {SQL_ATTR_IMP_PARAM_DESC, 0x1003},
            };
            for (const auto& [attribute, handle] : expected)
            {
                SQLHANDLE out = nullptr;
                m_store->GetAttribute(attribute, &out, 0, nullptr);
                EXPECT_EQ(reinterpret_cast<SQLHANDLE>(handle), out) << attribute;
            }
        }

        TEST_F(StatementAttributesTest, ApplicationDescriptorHandlesAreCheckedBeforeUse)
        {
            MakeStore();
            // Made-up handles that serve as keys in m_known and are compared, not dereferenced.
            // The handle named unknown is left out of the map on purpose, so the host answers
            // APP_DESC_UNKNOWN for it.
            const SQLHANDLE explicitHere = Value(0x2001);
            const SQLHANDLE explicitElsewhere = Value(0x2002);
            const SQLHANDLE ownArd = Value(0x2003);
            const SQLHANDLE ownApd = Value(0x2004);
            const SQLHANDLE foreignImplicit = Value(0x2005);
            const SQLHANDLE unknown = Value(0x2006);
            m_host->m_known = {
                {explicitHere, APP_DESC_EXPLICIT_SAME_CONNECTION},
                {explicitElsewhere, APP_DESC_EXPLICIT_OTHER_CONNECTION},
                {ownArd, APP_DESC_OWN_IMPLICIT_ARD},
                {ownApd, APP_DESC_OWN_IMPLICIT_APD},
                {foreignImplicit, APP_DESC_OTHER_IMPLICIT},
            };
            struct Case
            {
                std::int32_t m_attribute;
                SQLHANDLE m_handle;
                int m_expectedState;
                SQLHANDLE m_used; // what the statement is told to use when accepted
            };
            // Giving a statement its own implicit descriptor works like giving null, so the host
            // is told null and not the handle, but only in the matching role: its ARD is refused
            // as a parameter descriptor and its APD as a row descriptor. Misused implicit
            // descriptors get DIAG_INVALID_USE_OF_AUTO_DSCPTR; an explicit one from another
            // connection and an unknown handle get DIAG_INVALID_ATTR_VAL.
            const Case cases[] = {
                {SQL_ATTR_APP_ROW_DESC, explicitHere, ACCEPTED, explicitHere},
                {SQL_ATTR_APP_PARAM_DESC, explicitHere, ACCEPTED, explicitHere},
                {SQL_ATTR_APP_ROW_DESC, nullptr, ACCEPTED, nullptr},
                {SQL_ATTR_APP_ROW_DESC, ownArd, ACCEPTED, nullptr},
                {SQL_ATTR_APP_PARAM_DESC, ownApd, ACCEPTED, nullptr},
                {SQL_ATTR_APP_PARAM_DESC, ownArd, Support::DIAG_INVALID_USE_OF_AUTO_DSCPTR, nullptr},
                {SQL_ATTR_APP_ROW_DESC, ownApd, Support::DIAG_INVALID_USE_OF_AUTO_DSCPTR, nullptr},
                {SQL_ATTR_APP_ROW_DESC, foreignImplicit, Support::DIAG_INVALID_USE_OF_AUTO_DSCPTR, nullptr},
                {SQL_ATTR_APP_PARAM_DESC, explicitElsewhere, Support::DIAG_INVALID_ATTR_VAL, nullptr},
                {SQL_ATTR_APP_ROW_DESC, unknown, Support::DIAG_INVALID_ATTR_VAL, nullptr},
            };
            for (const Case& testCase : cases)
            {
                m_host->m_used.clear();
                EXPECT_EQ(testCase.m_expectedState,
                          SetState(testCase.m_attribute, reinterpret_cast<std::uintptr_t>(testCase.m_handle)))
                    << testCase.m_attribute << " " << testCase.m_handle;
                if (ACCEPTED == testCase.m_expectedState)
                {
                    ASSERT_EQ(1u, m_host->m_used.size());
                    const StatementDescriptorKind kind =
                        (SQL_ATTR_APP_ROW_DESC == testCase.m_attribute) ? STMT_DESC_ARD : STMT_DESC_APD;
                    EXPECT_EQ(kind, m_host->m_used[0].first);
                    EXPECT_EQ(testCase.m_used, m_host->m_used[0].second);
                }
                else
                {
                    // A refused handle must not reach the host, so the statement keeps the
                    // descriptor it had.
                    EXPECT_TRUE(m_host->m_used.empty());
                }
            }
        }

        TEST_F(StatementAttributesTest, DescriptorFunctionsRefuseIdsThatAreNotTheirs)
        {
            MakeStore();
            SQLULEN out = 0;
            // Each function is given an id of the wrong family: a handle attribute to the header
            // getter, a plain statement attribute to the header setter and a header attribute to
            // the handle getter. All must throw and not forward the call to the host.
            EXPECT_THROW(m_store->GetDescHeaderAttr(SQL_ATTR_APP_ROW_DESC, &out, 0, nullptr), ErrorException);
            EXPECT_THROW(m_store->SetDescHeaderAttr(SQL_ATTR_MAX_ROWS, &out), ErrorException);
            EXPECT_THROW(m_store->GetDescHandleAttr(SQL_ATTR_ROW_ARRAY_SIZE, &out), ErrorException);
            try
            {
                // Called directly, the handle setter treats the IRD as an id it does not serve and
                // raises a general error. Through SetAttribute the same attribute is refused with
                // DIAG_INVALID_USE_OF_AUTO_DSCPTR.
                m_store->SetDescHandleAttr(SQL_ATTR_IMP_ROW_DESC, nullptr);
                FAIL() << "the IRD handle was accepted";
            }
            catch (const ErrorException& in_error)
            {
                EXPECT_EQ(Support::DIAG_GENERAL_ERROR, in_error.GetDiagState());
            }
        }

        TEST_F(StatementAttributesTest, RevertPutsBackEverySavedValueInOneGo)
        {
            SetDataStoreLimit(DSI::DSI_STMT_MAX_ROWS_MAX_LIMIT, 100);
            SetDataStoreLimit(DSI::DSI_STMT_QUERY_TIMEOUT_MAX_LIMIT, 60);
            MakeStore();
            // Two attributes are substituted before a single revert. The timeout goes from 30 to
            // 60 in place of 600 and saves 30; the row limit goes from its default 0 to 100 in
            // place of 1000 and saves 0.
            EXPECT_EQ(ACCEPTED, SetState(SQL_ATTR_QUERY_TIMEOUT, 30));
            EXPECT_EQ(ACCEPTED, SetState(SQL_ATTR_QUERY_TIMEOUT, 600));
            EXPECT_EQ(ACCEPTED, SetState(SQL_ATTR_MAX_ROWS, 1000));
            EXPECT_EQ(60u, Read(SQL_ATTR_QUERY_TIMEOUT));
            EXPECT_EQ(100u, Read(SQL_ATTR_MAX_ROWS));

            m_store->RevertToSavedSettings();
            EXPECT_EQ(30u, Read(SQL_ATTR_QUERY_TIMEOUT));
            // The saved value may be a default that the application never set, and a saved 0 has
            // to be restored like any other value, not taken for "nothing saved".
            EXPECT_EQ(0u, Read(SQL_ATTR_MAX_ROWS));
        }
    }
}
