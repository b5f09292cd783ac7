/*
 * Tests the driver's Environment class against fakes for its two neighbours: a data-store
 * environment backed by a map, and a factory whose connections have scripted transactions. The
 * fixture installs the factory for the whole class, builds one Environment on the fake store, and
 * reads results through return codes, SQLSTATEs and the fakes' public fields. The first tests run
 * on one thread and cover attributes, states, transaction ends and listeners. The last two hold a
 * commit at a gate on one thread while other threads, and forked children, call the driver, to
 * prove which calls may wait and which may not. In those, the gate must be opened before the
 * threads are joined.
 */
#include "ODBCDiagTestSupport.h"

#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IEnvironment.h"
#include "ODBC/Environment/Environment.h"
#include "ODBC/Environment/EnvironmentAttributes.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/ForkWithLockHeld.h"
#include "TestSupport/Gate.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using namespace Drovo::Support;
        using TestSupport::Wide;

        // A data-store environment that keeps its properties in a map.
        class FakeDSIEnvironment : public DSI::IEnvironment
        {
        public:
            FakeDSIEnvironment()
            {
                // The store starts out with a version, yet the environment still refuses other
                // attributes until the application sets one, so having this property does not
                // count as the version being set.
                m_properties[DSI::DSI_ENV_ODBC_VERSION] = AttributeData::MakeNewAttributeDataFromInt32(SQL_OV_ODBC3);
                m_properties[DSI::DSI_ENV_OUTPUT_NTS] = AttributeData::MakeNewAttributeDataFromInt32(SQL_TRUE);
                m_properties[DSI::DSI_ENV_KEY_5] = AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u""));
                m_properties[DSI::DSI_ENV_KEY_6] = AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u""));
            }

            SharedRef<DSI::DSIMessageSource> GetMessageSource() override { return {}; }
            IWarningListener* GetWarningListener() override { return m_listener; }
            void SetWarningListener(IWarningListener* in_listener) override { m_listener = in_listener; }
            // An empty pointer is enough here, because FakeFactory ignores the data-store
            // connection it is given.
            AutoPtr<DSI::IConnection> CreateConnection(ICredentials*) override { return {}; }
            AutoPtr<DSI::IConnection> CreateConnection() override { return {}; }
            ILogger* GetLog() override { return nullptr; }
            DSI::IDriver* GetParentDriver() override { return nullptr; }

            // The pointer is borrowed from the map and stays good only until SetProperty replaces
            // the value for the same key. An unknown key gives null.
            const AttributeData* GetProperty(std::int32_t in_key) override
            {
                const auto found = m_properties.find(in_key);
                return (m_properties.end() == found) ? nullptr : found->second.get();
            }

            void SetProperty(std::int32_t in_key, Support::AutoPtr<AttributeData> in_value) override
            {
                m_properties[in_key] = std::move(in_value);
            }

            std::map<std::int32_t, std::unique_ptr<AttributeData>> m_properties;
            IWarningListener* m_listener = nullptr;
        };

        // A connection whose transaction state and end-of-transaction answer the test chooses. Like
        // the driver's connection, it ends its transaction under a lock of its own (which a
        // transaction's check takes too) and ends nothing when none is open; m_hold, when set, holds
        // the end inside that lock, where a commit waits on the service.
        class FakeConnection : public IEnvironmentConnection
        {
        public:
            // Since it takes m_lock, this call blocks for as long as a commit is held on the same
            // connection. Code that asks it while holding a wider lock would pass that wait on to
            // others.
            bool IsInTransaction() override
            {
                const std::lock_guard<std::mutex> guard(m_lock);
                return m_inTransaction;
            }

            SQLRETURN SQLEndTran(SQLSMALLINT in_handleType, SQLSMALLINT in_completionType) override
            {
                const std::lock_guard<std::mutex> guard(m_lock);
                // An end that finds no open transaction succeeds without being recorded, so the
                // size of m_calls counts the transactions really ended, not the calls made. The
                // test with two ends of one environment depends on this.
                if (!m_inTransaction)
                {
                    return SQL_SUCCESS;
                }
                m_calls.push_back({in_handleType, in_completionType});
                if (nullptr != m_hold)
                {
                    // Blocks with m_lock still held, so a second end or an IsInTransaction call on
                    // this connection queues behind it until the gate opens.
                    m_hold->Pass();
                }
                // A failed end leaves the transaction open; SQL_SUCCESS_WITH_INFO closes it just
                // as SQL_SUCCESS does.
                if (SQL_ERROR != m_answer)
                {
                    m_inTransaction = false;
                }
                return m_answer;
            }

            bool SupportsTransactions() override { return m_supportsTransactions; }
            bool SupportsMultipleActiveTransactions() override { return m_multiple; }

            // Reports the transaction state at the moment of destruction to a flag outside the
            // object, because the test cannot look at the connection once it is gone.
            ~FakeConnection() override
            {
                if (nullptr != m_leftOpen)
                {
                    m_leftOpen->store(m_inTransaction);
                }
            }

            // Guards the transaction state between threads. The tests set the fields below
            // directly, without the lock, so they must do it before another thread can reach the
            // connection.
            std::mutex m_lock;
            bool m_inTransaction = false;
            SQLRETURN m_answer = SQL_SUCCESS;
            bool m_supportsTransactions = true;
            bool m_multiple = false;
            DrovoTest::Gate* m_hold = nullptr;
            std::atomic<bool>* m_leftOpen = nullptr;
            std::vector<std::pair<SQLSMALLINT, SQLSMALLINT>> m_calls;
        };

        // Shared by the environments of a test, which may call it from several threads.
        class FakeFactory : public IConnectionFactory
        {
        public:
            // The caller receives ownership, while the map keeps a plain pointer for lookups. That
            // pointer is valid only as long as the caller keeps the connection, so it has to be
            // unregistered when the connection goes.
            std::unique_ptr<IEnvironmentConnection> CreateConnection(Environment&, AutoPtr<DSI::IConnection>,
                                                                     void*& out_handle) override
            {
                const std::lock_guard<std::mutex> guard(m_lock);
                auto connection = std::make_unique<FakeConnection>();
                out_handle = reinterpret_cast<void*>(++m_next);
                m_handles[out_handle] = connection.get();
                return connection;
            }

            // Takes the handle out of the map and returns the connection without deleting it, as
            // the factory does not own it. Null means that the handle is unknown or was already
            // unregistered.
            IEnvironmentConnection* UnregisterConnection(void* in_handle) override
            {
                const std::lock_guard<std::mutex> guard(m_lock);
                const auto found = m_handles.find(in_handle);
                if (m_handles.end() == found)
                {
                    return nullptr;
                }
                IEnvironmentConnection* connection = found->second;
                m_handles.erase(found);
                return connection;
            }

            // The cast is sound because CreateConnection is the only place that fills the map and
            // it makes nothing but FakeConnection objects. The lock covers the search only, not
            // later use of the result.
            FakeConnection* Find(void* in_handle)
            {
                const std::lock_guard<std::mutex> guard(m_lock);
                const auto found = m_handles.find(in_handle);
                return (m_handles.end() == found) ? nullptr : static_cast<FakeConnection*>(found->second);
            }

            bool IsRegistered(void* in_handle) { return nullptr != Find(in_handle); }

            std::mutex m_lock;
            // Incremented before use, so the first handle is 101. Small made-up handles such as
            // the 1 and 7 used below can therefore not match a registered connection.
            std::uintptr_t m_next = 100;
            std::map<void*, IEnvironmentConnection*> m_handles;
        };

        class EnvironmentTest : public TestSupport::PlatformTest
        {
        protected:
            void SetUp() override
            {
                PlatformTest::SetUp();
                Environment::SetConnectionFactory(&m_factory);
                // The AutoPtr given to the environment owns this object. The plain pointer is kept
                // for inspection and dangles once m_environment is reset.
                m_dsi = new FakeDSIEnvironment();
                m_environment = std::make_unique<Environment>(AutoPtr<DSI::IEnvironment>(m_dsi));
            }

            void TearDown() override
            {
                // The environment goes first, so that the factory is still installed while an
                // environment exists. Several tests end with connections still allocated.
                m_environment.reset();
                Environment::SetConnectionFactory(nullptr);
                PlatformTest::TearDown();
            }

            // Returns the SQLSTATE of the first diagnostic record, or "none" when there is no
            // record. The buffer holds the five characters and a terminator.
            std::string FirstState()
            {
                SQLWCHAR state[6] = {};
                if (SQL_SUCCESS !=
                    m_environment->GetDiagManager().SQLGetDiagRecW(1, state, nullptr, nullptr, 0, nullptr))
                {
                    return "none";
                }
                return drovo_wstring(Wide(state)).GetAsUTF8();
            }

            // Integer attributes travel in the pointer argument itself, so the number is cast
            // rather than its address passed.
            SQLRETURN SetVersion(std::intptr_t in_version)
            {
                return m_environment->SQLSetEnvAttr(SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(in_version), 0);
            }

            // A failed allocation is reported but does not stop the test, and the result is then
            // null, so a caller that goes on to use the connection should check it first.
            FakeConnection* Allocate(SQLHANDLE& out_handle)
            {
                EXPECT_EQ(SQL_SUCCESS, m_environment->SQLAllocHandle(SQL_HANDLE_DBC, nullptr, &out_handle));
                return m_factory.Find(out_handle);
            }

            FakeFactory m_factory;
            FakeDSIEnvironment* m_dsi = nullptr;
            std::unique_ptr<Environment> m_environment;
        };

        TEST_F(EnvironmentTest, AttributesBeforeAndAfterTheVersion)
        {
            // One table serves two passes, before and after the version is set, so each row
            // carries the expected answer for both.
            struct Case
            {
                std::int32_t m_attribute;
                std::intptr_t m_value;
                SQLRETURN m_before;
                const char* m_stateBefore;
                SQLRETURN m_after;
                const char* m_stateAfter;
            };
            // The last two rows fail in both passes but for different reasons: 12345 gives HY010
            // while the version is missing and HY000 afterwards. The missing version must
            // therefore be checked before the attribute itself.
            const Case cases[] = {
                {SQL_ATTR_OUTPUT_NTS, SQL_TRUE, SQL_ERROR, "HY010", SQL_SUCCESS, "none"},
                {SQL_ATTR_CONNECTION_POOLING, SQL_CP_ONE_PER_DRIVER, SQL_ERROR, "HY010", SQL_SUCCESS, "none"},
                {SQL_ATTR_CP_MATCH, SQL_CP_RELAXED_MATCH, SQL_ERROR, "HY010", SQL_SUCCESS, "none"},
                {SQL_ATTR_DRIVER_MANAGER_ENCODING, 1, SQL_ERROR, "HY010", SQL_ERROR, "HY000"},
                {12345, 1, SQL_ERROR, "HY010", SQL_ERROR, "HY000"},
            };
            for (const Case& c : cases)
            {
                EXPECT_EQ(c.m_before,
                          m_environment->SQLSetEnvAttr(c.m_attribute, reinterpret_cast<SQLPOINTER>(c.m_value), 0))
                    << c.m_attribute;
                EXPECT_EQ(c.m_stateBefore, FirstState()) << c.m_attribute;
            }
            ASSERT_EQ(SQL_SUCCESS, SetVersion(SQL_OV_ODBC3));
            for (const Case& c : cases)
            {
                EXPECT_EQ(c.m_after,
                          m_environment->SQLSetEnvAttr(c.m_attribute, reinterpret_cast<SQLPOINTER>(c.m_value), 0))
                    << c.m_attribute;
                // For the rows that succeed, "none" also requires that the HY010 records of the
                // first pass are gone.
                EXPECT_EQ(c.m_stateAfter, FirstState()) << c.m_attribute;
                if (SQL_SUCCESS == c.m_after)
                {
                    SQLUINTEGER value = 0;
                    SQLINTEGER length = 0;
                    // The buffer length is passed as 0 and the call still succeeds, since the size
                    // of an integer attribute is fixed; the reported length is its 4 bytes.
                    EXPECT_EQ(SQL_SUCCESS, m_environment->SQLGetEnvAttr(c.m_attribute, &value, 0, &length));
                    EXPECT_EQ(static_cast<SQLUINTEGER>(c.m_value), value);
                    EXPECT_EQ(4, length);
                }
            }
        }

        TEST_F(EnvironmentTest, InvalidVersionIsRejectedBeforeItIsStored)
        {
            // The values lie close to the accepted ones: 1 and 4 are just outside 2 and 3, and 381
            // is one above SQL_OV_ODBC3_80, which is 380. A range check instead of an exact
            // comparison would let some through.
            for (const std::intptr_t bad : {0, 1, 4, 381, -3})
            {
                EXPECT_EQ(SQL_ERROR, SetVersion(bad)) << bad;
                EXPECT_EQ("HY024", FirstState()) << bad;
                // The store must still hold the value from its constructor, which shows that the
                // check comes before anything is written.
                EXPECT_EQ(SQL_OV_ODBC3, m_dsi->GetProperty(DSI::DSI_ENV_ODBC_VERSION)->GetInt32Value()) << bad;
            }
            // Still unset: other attributes keep failing with HY010.
            EXPECT_EQ(SQL_ERROR, m_environment->SQLSetEnvAttr(SQL_ATTR_CP_MATCH, nullptr, 0));
            EXPECT_EQ("HY010", FirstState());

            // Without connections the version may be changed repeatedly. Each accepted value must
            // reach both the attribute and the diagnostics manager.
            for (const std::intptr_t good : {SQL_OV_ODBC2, SQL_OV_ODBC3_80, SQL_OV_ODBC3})
            {
                EXPECT_EQ(SQL_SUCCESS, SetVersion(good)) << good;
                SQLINTEGER version = 0;
                EXPECT_EQ(SQL_SUCCESS, m_environment->SQLGetEnvAttr(SQL_ATTR_ODBC_VERSION, &version, 0, nullptr));
                EXPECT_EQ(good, version);
                EXPECT_EQ(good, m_environment->GetDiagManager().GetODBCVersion());
            }
        }

        TEST_F(EnvironmentTest, ReadOnlyUnknownAndStringAttributes)
        {
            ASSERT_EQ(SQL_SUCCESS, SetVersion(SQL_OV_ODBC3));
            // Starts at a value that is not the expected one, so that a call that writes nothing
            // is noticed.
            SQLUINTEGER encoding = 99;
            EXPECT_EQ(SQL_SUCCESS,
                      m_environment->SQLGetEnvAttr(SQL_ATTR_DRIVER_MANAGER_ENCODING, &encoding, 0, nullptr));
            EXPECT_EQ(1u, encoding); // UTF-16
            SQLINTEGER value = 0;
            // Reading an unknown attribute gives SQL_NO_DATA and no record, whereas setting one is
            // an error with HY000.
            EXPECT_EQ(SQL_NO_DATA, m_environment->SQLGetEnvAttr(4321, &value, 0, nullptr));
            EXPECT_EQ("none", FirstState());

            const std::u16string key = u"application-key";
            ASSERT_EQ(SQL_SUCCESS, m_environment->SQLSetEnvAttr(ENV_ATTR_APPLICATION_KEY,
                                                                const_cast<char16_t*>(key.c_str()), SQL_NTS));
            // Room for four units, one of them the terminator, so "application-key" is cut to
            // "app". The length still reports the whole text, 15 characters or 30 bytes, so the
            // application can size a second buffer.
            SQLWCHAR small[4] = {};
            SQLINTEGER length = 0;
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
                      m_environment->SQLGetEnvAttr(ENV_ATTR_APPLICATION_KEY, small, sizeof(small), &length));
            EXPECT_TRUE(m_environment->GetDiagManager().HasSQLState(SQLState("01004")));
            EXPECT_EQ(static_cast<SQLINTEGER>(key.size() * 2), length);
            EXPECT_EQ(u"app", Wide(small));

            SQLWCHAR large[32] = {};
            EXPECT_EQ(SQL_SUCCESS,
                      m_environment->SQLGetEnvAttr(ENV_ATTR_APPLICATION_KEY, large, sizeof(large), &length));
            EXPECT_EQ(key, Wide(large));
            // A negative buffer length is refused with HY090 even though the buffer itself is
            // large enough.
            EXPECT_EQ(SQL_ERROR, m_environment->SQLGetEnvAttr(ENV_ATTR_APPLICATION_KEY, large, -7, &length));
            EXPECT_EQ("HY090", FirstState());
        }

        TEST_F(EnvironmentTest, StatesFollowConnections)
        {
            ASSERT_EQ(SQL_SUCCESS, SetVersion(SQL_OV_ODBC3));
            SQLHANDLE statement = nullptr;
            // An environment allocates connections only, so a statement is refused with HY000
            // here, without connections, and again below once one exists.
            EXPECT_EQ(SQL_ERROR, m_environment->SQLAllocHandle(SQL_HANDLE_STMT, nullptr, &statement));
            EXPECT_EQ("HY000", FirstState());
            EXPECT_EQ(SQL_ERROR, m_environment->SQLFreeHandle(SQL_HANDLE_DBC, reinterpret_cast<SQLHANDLE>(1)));
            EXPECT_EQ("HY000", FirstState());

            SQLHANDLE first = nullptr;
            SQLHANDLE second = nullptr;
            Allocate(first);
            EXPECT_EQ(2, m_environment->GetStateNumber());
            // The same call succeeded a few lines above. With a connection allocated the version
            // is fixed, and it is refused even though the value would not change.
            EXPECT_EQ(SQL_ERROR, SetVersion(SQL_OV_ODBC3));
            EXPECT_EQ("HY010", FirstState());
            EXPECT_EQ(SQL_ERROR, m_environment->SQLAllocHandle(SQL_HANDLE_STMT, nullptr, &statement));
            EXPECT_EQ("HY000", FirstState());
            Allocate(second);
            EXPECT_EQ(2u, m_environment->GetConnectionCount());
            // 2 is neither SQL_COMMIT (0) nor SQL_ROLLBACK (1), so it must be rejected as an
            // invalid completion type.
            EXPECT_EQ(SQL_ERROR, m_environment->SQLEndTran(2));
            EXPECT_EQ("HY012", FirstState());

            // A handle that the environment did not make is refused, and the two real connections
            // must survive the attempt, as the frees that follow show.
            EXPECT_EQ(SQL_ERROR, m_environment->SQLFreeHandle(SQL_HANDLE_DBC, reinterpret_cast<SQLHANDLE>(7)));
            EXPECT_EQ("HY000", FirstState());
            EXPECT_EQ(SQL_SUCCESS, m_environment->SQLFreeHandle(SQL_HANDLE_DBC, first));
            // State 2 means that at least one connection exists, so it outlasts the first free and
            // falls back to 1 only with the last.
            EXPECT_EQ(2, m_environment->GetStateNumber());
            EXPECT_EQ(SQL_SUCCESS, m_environment->SQLFreeHandle(SQL_HANDLE_DBC, second));
            EXPECT_EQ(1, m_environment->GetStateNumber());
            EXPECT_TRUE(m_factory.m_handles.empty());

            // Nothing to end without connections; attributes may be set again.
            EXPECT_EQ(SQL_SUCCESS, m_environment->SQLEndTran(SQL_COMMIT));
            EXPECT_EQ("none", FirstState());
            EXPECT_EQ(SQL_SUCCESS, SetVersion(SQL_OV_ODBC3_80));
        }

        TEST_F(EnvironmentTest, EndTranVisitsEveryConnectionAndReportsTheWorst)
        {
            // Each row scripts the answers of the first three connections and gives the combined
            // result. The greatest number would not do as the worst: SQL_ERROR is -1 and
            // SQL_SUCCESS_WITH_INFO is 1, so the third row would come out wrong.
            struct Case
            {
                std::vector<SQLRETURN> m_answers;
                SQLRETURN m_expected;
            };
            const Case cases[] = {
                {{SQL_SUCCESS, SQL_SUCCESS, SQL_SUCCESS}, SQL_SUCCESS},
                {{SQL_SUCCESS_WITH_INFO, SQL_SUCCESS, SQL_SUCCESS}, SQL_SUCCESS_WITH_INFO},
                {{SQL_ERROR, SQL_SUCCESS_WITH_INFO, SQL_SUCCESS}, SQL_ERROR},
                {{SQL_SUCCESS_WITH_INFO, SQL_SUCCESS, SQL_ERROR}, SQL_ERROR},
            };
            ASSERT_EQ(SQL_SUCCESS, SetVersion(SQL_OV_ODBC3));
            std::vector<FakeConnection*> connections;
            for (int i = 0; i < 4; ++i)
            {
                SQLHANDLE handle = nullptr;
                connections.push_back(Allocate(handle));
            }
            for (const SQLSMALLINT completion : {SQL_COMMIT, SQL_ROLLBACK})
            {
                for (const Case& c : cases)
                {
                    for (std::size_t i = 0; i < 3; ++i)
                    {
                        // Every round sets the state afresh, because a connection that answered
                        // SQL_ERROR in the last one still has its transaction open, and recorded
                        // calls would add up.
                        connections[i]->m_inTransaction = true;
                        connections[i]->m_answer = c.m_answers[i];
                        connections[i]->m_calls.clear();
                    }
                    connections[3]->m_inTransaction = false; // not in a transaction: left alone
                    connections[3]->m_calls.clear();
                    EXPECT_EQ(c.m_expected, m_environment->SQLEndTran(completion));
                    for (std::size_t i = 0; i < 3; ++i)
                    {
                        // Exactly one call each, also for the connections that come after a
                        // failing one: an error must not cut the round short.
                        ASSERT_EQ(1u, connections[i]->m_calls.size()) << "connection " << i;
                        // The connection is told that the end came through the environment handle,
                        // along with the completion type the application passed.
                        EXPECT_EQ(SQL_HANDLE_ENV, connections[i]->m_calls[0].first);
                        EXPECT_EQ(completion, connections[i]->m_calls[0].second);
                    }
                    EXPECT_TRUE(connections[3]->m_calls.empty());
                    // The failing connection's diagnostics stay on its own handle.
                    EXPECT_EQ("none", FirstState());
                }
            }
        }

        TEST_F(EnvironmentTest, TransactionCountRules)
        {
            // These connections live on the stack and are not registered with the environment; the
            // counting rules need only their two capability answers.
            FakeConnection single;
            FakeConnection multiple;
            multiple.m_multiple = true;
            FakeConnection none;
            none.m_supportsTransactions = false;

            m_environment->BeginTransaction(single);
            EXPECT_EQ(1, m_environment->GetOpenTransactionCount());
            // One transaction is already open and this connection does not support several, so the
            // call throws. It must not count either: the next begin brings the total to 2, not 3.
            EXPECT_THROW(m_environment->BeginTransaction(single), ErrorException);
            m_environment->BeginTransaction(multiple);
            EXPECT_EQ(2, m_environment->GetOpenTransactionCount());
            m_environment->EndTransaction();
            m_environment->EndTransaction();
            m_environment->EndTransaction(); // never below zero
            EXPECT_EQ(0, m_environment->GetOpenTransactionCount());
            try
            {
                // The refusal comes from the missing transaction support alone, as the count is
                // back at 0 here, and it has to leave the count there.
                m_environment->BeginTransaction(none);
                FAIL() << "no transaction support must be refused";
            }
            catch (const ErrorException& in_exception)
            {
                EXPECT_EQ(DIAG_OPTL_FEAT_NOT_IMPLD, in_exception.GetDiagState());
            }
            EXPECT_EQ(0, m_environment->GetOpenTransactionCount());
        }

        TEST_F(EnvironmentTest, ListenersHearAttributeChanges)
        {
            class Listener : public IAttributeListener
            {
            public:
                void OnAttributeChanged(std::int32_t in_attribute, SQLPOINTER, SQLINTEGER) override
                {
                    m_attributes.push_back(in_attribute);
                }
                std::vector<std::int32_t> m_attributes;
            } listener;
            m_environment->GetAttributes().RegisterListener(&listener);
            // The second registration of the same listener must have no effect. Otherwise each
            // change would be heard twice, and the expected list holds every attribute once.
            m_environment->GetAttributes().RegisterListener(&listener);
            ASSERT_EQ(SQL_SUCCESS, SetVersion(SQL_OV_ODBC3));
            EXPECT_EQ(SQL_SUCCESS, m_environment->SQLSetEnvAttr(SQL_ATTR_OUTPUT_NTS, nullptr, 0));
            m_environment->GetAttributes().UnregisterListener(&listener);
            // This change comes after the listener was removed, so it must be missing from the
            // list. One removal is enough in spite of the two registrations.
            EXPECT_EQ(SQL_SUCCESS, m_environment->SQLSetEnvAttr(SQL_ATTR_CP_MATCH, nullptr, 0));
            EXPECT_EQ((std::vector<std::int32_t>{SQL_ATTR_ODBC_VERSION, SQL_ATTR_OUTPUT_NTS}), listener.m_attributes);
        }

        // Only detects a call that waits for the held commit: such a call never ends while it is
        // held, and the test lets it go then.
        constexpr std::chrono::seconds ENV_CALL_HANG_BOUND(60);

        // Runs in_call on a thread of its own; true when it ended while io_held still held the
        // commit (opened here when the call waits, so that the test ends). Its answer goes to
        // out_answer.
        bool EnvCallEndsWhileCommitHeld(DrovoTest::Gate& io_held, const std::function<bool()>& in_call,
                                        bool& out_answer)
        {
            std::promise<bool> answer;
            std::future<bool> answered = answer.get_future();
            std::thread caller([&] { answer.set_value(in_call()); });
            const bool inTime = (std::future_status::ready == answered.wait_for(ENV_CALL_HANG_BOUND));
            if (!inTime)
            {
                // The call is stuck behind the held commit, so without opening the gate the join
                // below would not return. The late answer is still collected, but the function
                // returns false.
                io_held.Open();
            }
            caller.join();
            out_answer = answered.get();
            // Being in time proves something only if the commit was still held, so one thread must
            // still be waiting at the gate after the call has ended.
            return inTime && (1 == io_held.Waiting());
        }

        // A thread that ends an environment's transactions; the commit it holds is let go and the
        // thread joined however the test ends.
        class EnvEndOnThread
        {
        public:
            // The thread starts running here. Whatever in_end captures by reference must be
            // declared before this object, so that it still exists when the destructor joins.
            EnvEndOnThread(DrovoTest::Gate& io_commit, std::function<void()> in_end)
                : m_commit(io_commit), m_thread(std::move(in_end))
            {
            }

            ~EnvEndOnThread()
            {
                // Opening comes before joining: when an assertion leaves the test early, the
                // thread is still stopped at the gate and the join would otherwise wait forever.
                m_commit.Open();
                Join();
            }

            EnvEndOnThread(const EnvEndOnThread&) = delete;
            EnvEndOnThread& operator=(const EnvEndOnThread&) = delete;

            void Join()
            {
                // Tests join explicitly to read the results, and the destructor joins again;
                // joining a thread that was already joined would throw.
                if (m_thread.joinable())
                {
                    m_thread.join();
                }
            }

        private:
            DrovoTest::Gate& m_commit;
            std::thread m_thread;
        };

        // Runs in_inChild in a forked copy of the process and reports its answer through the exit
        // code, 0 for true. A failed fork, a child that overruns the bound and a child killed by a
        // signal all count as false.
        bool ForkedChildEnds(const std::function<bool()>& in_inChild)
        {
            const pid_t child = fork();
            if (0 == child)
            {
                Drovo::Support::StepUtilities::SetStepKey(nullptr);
                // Leaves without running exit handlers or static destructors, which belong to the
                // parent's test run. The child must not return into the test framework either.
                _exit(in_inChild() ? 0 : 1);
            }
            if (child < 0)
            {
                return false;
            }
            int status = 0;
            return DrovoTest::WaitForChild(child, status, DrovoTest::FORK_CHILD_BOUND) && WIFEXITED(status) &&
                   (0 == WEXITSTATUS(status));
        }

        // Before: an environment's SQLEndTran held the connection lock that every environment
        // shares across each connection's commit, so that every call below (and fork, which takes
        // that lock) waited for the commit, up to its Timeout.
        TEST_F(EnvironmentTest, AnotherEnvironmentsCallsAndForkEndWhileACommitIsHeld)
        {
            ASSERT_EQ(SQL_SUCCESS, SetVersion(SQL_OV_ODBC3));
            SQLHANDLE heldHandle = nullptr;
            FakeConnection* held = Allocate(heldHandle);
            ASSERT_NE(nullptr, held);
            DrovoTest::Gate commit;
            held->m_inTransaction = true;
            // Set before the ending thread starts, because nothing else protects this field.
            held->m_hold = &commit;
            SQLRETURN endResult = SQL_ERROR;
            EnvEndOnThread ender(commit, [&] { endResult = m_environment->SQLEndTran(SQL_COMMIT); });
            // From here on the commit is stopped inside the connection's own lock. Starting the
            // rows earlier could let them pass before there was anything to wait for.
            commit.AwaitWaiting(1);

            // Has a data store of its own but uses the same factory, which is installed for the
            // class and not for one environment.
            Environment other(AutoPtr<DSI::IEnvironment>(new FakeDSIEnvironment()));
            SQLHANDLE otherHandle = nullptr;
            SQLHANDLE laterHandle = nullptr;
            struct Row
            {
                const char* m_what;
                std::function<bool()> m_call;
            };
            // The rows build on each other and must keep their order: the version is set before
            // the connection is allocated, and the handle stored by one row is used and freed by
            // later ones.
            const Row rows[] = {
                {"SQLSetEnvAttr of another environment",
                 [&] {
                     // Differs from the version the fake store starts with, so the later
                     // SQLGetEnvAttr row can tell that this value was really stored.
                     return SQL_SUCCESS == other.SQLSetEnvAttr(SQL_ATTR_ODBC_VERSION,
                                                               reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3_80), 0);
                 }},
                {"SQLAllocHandle(DBC) of another environment",
                 [&] { return SQL_SUCCESS == other.SQLAllocHandle(SQL_HANDLE_DBC, nullptr, &otherHandle); }},
                {"SQLGetEnvAttr of another environment",
                 [&]
                 {
                     SQLINTEGER version = 0;
                     return (SQL_SUCCESS == other.SQLGetEnvAttr(SQL_ATTR_ODBC_VERSION, &version, 0, nullptr)) &&
                            (SQL_OV_ODBC3_80 == version);
                 }},
                {"SQLEndTran of another environment",
                 [&]
                 {
                     FakeConnection* connection = m_factory.Find(otherHandle);
                     connection->m_inTransaction = true;
                     return (SQL_SUCCESS == other.SQLEndTran(SQL_ROLLBACK)) && !connection->IsInTransaction() &&
                            (1u == connection->m_calls.size());
                 }},
                {"SQLFreeHandle(DBC) of another environment",
                 [&]
                 {
                     // The freed connection was the only one of this environment, so its state has
                     // to return to 1.
                     return (SQL_SUCCESS == other.SQLFreeHandle(SQL_HANDLE_DBC, otherHandle)) &&
                            !m_factory.IsRegistered(otherHandle) && (1 == other.GetStateNumber());
                 }},
                {"SQLGetEnvAttr of the committing environment",
                 [&]
                 {
                     SQLINTEGER version = 0;
                     return SQL_SUCCESS == m_environment->SQLGetEnvAttr(SQL_ATTR_ODBC_VERSION, &version, 0, nullptr);
                 }},
                // A connection made after the end took its list is not one the end visits.
                {"SQLAllocHandle(DBC) of the committing environment",
                 [&] { return SQL_SUCCESS == m_environment->SQLAllocHandle(SQL_HANDLE_DBC, nullptr, &laterHandle); }},
                {"SQLFreeHandle(DBC) of a connection made after the end began",
                 [&]
                 {
                     return (SQL_SUCCESS == m_environment->SQLFreeHandle(SQL_HANDLE_DBC, laterHandle)) &&
                            !m_factory.IsRegistered(laterHandle);
                 }},
                {"fork", [] { return ForkedChildEnds([] { return true; }); }},
            };
            for (const Row& row : rows)
            {
                bool answer = false;
                // Fatal, because a call that waited has made the helper open the gate, and with no
                // commit held the remaining rows would prove nothing. A wrong answer in time does
                // not spoil them, so that check lets the loop go on.
                ASSERT_TRUE(EnvCallEndsWhileCommitHeld(commit, row.m_call, answer))
                    << row.m_what << " waited for the commit of another connection's environment";
                EXPECT_TRUE(answer) << row.m_what;
            }
            commit.Open();
            ender.Join();
            EXPECT_EQ(SQL_SUCCESS, endResult);
            EXPECT_FALSE(held->IsInTransaction());
            // Only the connection whose commit was held is left; the one made during the commit
            // was freed by its row.
            EXPECT_EQ(1u, m_environment->GetConnectionCount());
        }

        // While ends of the environment still have to visit a connection, its free waits for them
        // (holding no lock), then goes: no end ever reaches a destroyed connection, every
        // transaction is ended once, and two ends of one environment both end. A child of fork
        // frees such a connection at once: the ends that held it are its parent's threads.
        TEST_F(EnvironmentTest, AFreeWaitsForTheEndsThatStillHaveToVisitItsConnection)
        {
            ASSERT_EQ(SQL_SUCCESS, SetVersion(SQL_OV_ODBC3));
            // Connection 0 holds the commit, 1 is freed by a thread of this process, and 2 is
            // freed in a forked child.
            constexpr int COUNT = 3;
            SQLHANDLE handles[COUNT] = {};
            FakeConnection* connections[COUNT] = {};
            for (int i = 0; i < COUNT; ++i)
            {
                connections[i] = Allocate(handles[i]);
                ASSERT_NE(nullptr, connections[i]);
                connections[i]->m_inTransaction = true;
            }
            // Whether the freed connection still had its transaction open when it was destroyed.
            std::atomic<bool> freedOpen{true};
            // The flag starts as true, so the last check fails both when the transaction was still
            // open and when the connection was not destroyed at all.
            connections[1]->m_leftOpen = &freedOpen;
            DrovoTest::Gate commit;
            // Neither end can finish while this commit is held, which keeps the environment's
            // connections in use for the steps that follow.
            connections[0]->m_hold = &commit;
            const DrovoTest::ForkStepKey key;

            // A thread whose driver steps are watched: the promise is kept at in_step.
            struct Watched
            {
                std::promise<void> m_reached;
                bool m_isSet = false;
                std::unique_ptr<DrovoTest::ForkStepChannel> m_channel;

                Watched(const DrovoTest::ForkStepKey& in_key, const char* in_step)
                {
                    const std::string step(in_step);
                    m_channel = std::make_unique<DrovoTest::ForkStepChannel>(
                        in_key,
                        [this, step](const std::string& in_recorded)
                        {
                            // A promise can be fulfilled only once and throws the second time, so
                            // just the first occurrence of the step counts.
                            if ((step == in_recorded) && !m_isSet)
                            {
                                m_isSet = true;
                                m_reached.set_value();
                            }
                        });
                }

                // Bounded, so a step that does not occur fails the test instead of hanging it.
                bool Reached(std::future<void>& io_future)
                {
                    return std::future_status::ready == io_future.wait_for(ENV_CALL_HANG_BOUND);
                }
            };

            SQLRETURN first = SQL_ERROR;
            // Takes the environment's connections and stops at connection 0, inside that
            // connection's lock.
            EnvEndOnThread firstEnd(commit, [&] { first = m_environment->SQLEndTran(SQL_COMMIT); });
            commit.AwaitWaiting(1);

            Watched secondSteps(key, "ConnectionsTaken_SQLEndTran");
            std::future<void> secondTook = secondSteps.m_reached.get_future();
            SQLRETURN second = SQL_ERROR;
            // The second end waits for the lock of connection 0, not at the gate. Once the first
            // end has closed that transaction, this one finds nothing open and succeeds without
            // recording a call.
            EnvEndOnThread secondEnd(commit,
                                     [&]
                                     {
                                         // Attached on the thread that makes the call and before
                                         // it, so that the step is not missed.
                                         secondSteps.m_channel->Attach();
                                         second = m_environment->SQLEndTran(SQL_COMMIT);
                                         secondSteps.m_channel->Detach();
                                     });
            // The step must be reached while the first end is still held, so taking the list of
            // connections may not depend on another end having finished.
            ASSERT_TRUE(secondSteps.Reached(secondTook)) << "a second end of the environment waited for the first";

            Watched freeSteps(key, "WaitForEnvironmentEnd_SQLFreeHandle");
            std::future<void> freeWaits = freeSteps.m_reached.get_future();
            std::atomic<bool> freed{false};
            SQLRETURN freeResult = SQL_ERROR;
            std::thread freer(
                [&]
                {
                    freeSteps.m_channel->Attach();
                    freeResult = m_environment->SQLFreeHandle(SQL_HANDLE_DBC, handles[1]);
                    freed = true;
                    freeSteps.m_channel->Detach();
                });
            // The outcome is kept and checked without leaving the test: returning before the join
            // below would destroy a running std::thread, which terminates the process.
            const bool freeWaited = freeSteps.Reached(freeWaits);
            EXPECT_TRUE(freeWaited) << "the free did not wait for the ends";
            EXPECT_FALSE(freed.load());
            // A waiting free must not have begun its work, so the handle has to be registered
            // still.
            EXPECT_TRUE(m_factory.IsRegistered(handles[1]));

            // The child has none of the threads whose ends hold the connections.
            EXPECT_TRUE(ForkedChildEnds(
                [&]
                {
                    // The child works on a copy of the memory, so 3 connections become 2 there
                    // while the parent still has all three. Waiting would not end in the child,
                    // since the threads it would wait for do not exist there.
                    return (SQL_SUCCESS == m_environment->SQLFreeHandle(SQL_HANDLE_DBC, handles[2])) &&
                           (2u == m_environment->GetConnectionCount());
                }))
                << "a child of fork waited for its parent's end";

            // The gate opens before any join, since all three threads depend on it: the first end
            // directly, the second through the connection's lock, and the free through both ends.
            commit.Open();
            firstEnd.Join();
            secondEnd.Join();
            freer.join();
            EXPECT_EQ(SQL_SUCCESS, first);
            EXPECT_EQ(SQL_SUCCESS, second);
            EXPECT_EQ(SQL_SUCCESS, freeResult);
            EXPECT_FALSE(m_factory.IsRegistered(handles[1]));
            EXPECT_EQ(2u, m_environment->GetConnectionCount());
            // Connection 1 is left out because it has been destroyed and its pointer must not be
            // used; its final state is known through freedOpen.
            for (const int i : {0, 2})
            {
                EXPECT_FALSE(connections[i]->IsInTransaction()) << "connection " << i;
                // Two ends ran over this connection but only one found the transaction open, so
                // one call is recorded and nothing was committed twice.
                EXPECT_EQ(1u, connections[i]->m_calls.size()) << "connection " << i;
            }
            EXPECT_FALSE(freedOpen.load()) << "the freed connection went before the end committed it";
        }
    }
}
