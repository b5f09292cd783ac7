// Reading a result through the exported calls, the way row-at-a-time applications do: SQLFetch
// and SQLGetData per cell over the test data store. These calls take the dispatch's uncontended
// road, which marks the statement busy and cancelable in one operation; the tests hold the rules
// that road must keep (values, pieces of text with their offsets, SQL_NO_DATA after the last
// piece, diagnostics per call) and let SQLCancel and a close from other threads race it.
#include "ODBC/CInterface/DoTask.h"
#include "ODBC/CInterface/DriverState.h"
#include "ODBC/CInterface/EntryPoints.h"
#include "ODBC/CInterface/StatementTasks.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/EntryPointsTestSupport.h"
#include "ODBC/Statement/Statement.h"
#include "ODBC/Task/EventHandlerHelper.h"
#include "ODBC/Task/ODBCTaskContainer.h"
#include "ODBC/TestDataStore/TestDataStore.h"
#include "Support/Step/StepUtilities.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/StepChannelReader.h"
#include "Tools/step.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
    namespace FetchEP = Drovo::ODBC::EntryPoints;

    std::string FirstState(SQLSMALLINT in_handleType, SQLHANDLE in_handle)
    {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[256] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(FetchEP::SQLGetDiagRec(in_handleType, in_handle, 1, state, &native, message, 256, &length)))
        {
            return "";
        }
        return reinterpret_cast<const char*>(state);
    }

    std::string FetchTestState(SQLHANDLE in_statement)
    {
        return FirstState(SQL_HANDLE_STMT, in_statement);
    }

    // Paces the calling thread's recorded steps: each step waits until in_atStep(step) has run on
    // the pacing thread. Recording is on for this scope only.
    class PacedSteps
    {
    public:
        explicit PacedSteps(std::function<void(const std::string&)> in_atStep) : m_reader(std::move(in_atStep))
        {
            EXPECT_TRUE(m_reader.IsOpen());
            EXPECT_EQ(0, pthread_key_create(&m_key, nullptr));
            EXPECT_EQ(0, pthread_setspecific(m_key, &m_reader.Channel()));
            Drovo::Support::StepUtilities::SetStepKey(&m_key);
        }

        ~PacedSteps()
        {
            Drovo::Support::StepUtilities::SetStepKey(nullptr);
            pthread_setspecific(m_key, nullptr);
            pthread_key_delete(m_key);
        }

        PacedSteps(const PacedSteps&) = delete;
        PacedSteps& operator=(const PacedSteps&) = delete;

    private:
        DrovoTest::StepChannelReader m_reader;
        pthread_key_t m_key{};
    };

    // Each time the calling thread records in_step during in_call, runs in_work there on a thread of
    // its own and waits for it; how many times it ran.
    int RunAtStepOnAnotherThread(const char* in_step, const std::function<void()>& in_work,
                                 const std::function<void()>& in_call)
    {
        int runs = 0;
        {
            PacedSteps paced(
                [&](const std::string& in_recorded)
                {
                    if (in_step != in_recorded)
                    {
                        return;
                    }
                    ++runs;
                    std::thread other(in_work);
                    other.join();
                });
            in_call();
        }
        return runs;
    }

    // What runs on this thread when its next driver call on a descriptor starts (the start event the
    // driver sends once the call has found its descriptor, before it reads it).
    thread_local const std::function<void()>* t_atDescriptorCallStart = nullptr;

    void DescriptorCallStartHandler(std::int32_t in_code, const void*)
    {
        if ((Drovo::ODBC::EVENT_START_CONNECTION_FUNCTION == in_code) && (nullptr != t_atDescriptorCallStart))
        {
            const std::function<void()>* atStart = std::exchange(t_atDescriptorCallStart, nullptr);
            (*atStart)();
        }
    }

    // Starts in_work on a thread of its own and returns once in_work has ended or has recorded
    // in_waitStep (where it begins to wait for the calling thread). The thread is the caller's to
    // join, before in_work goes.
    std::thread StartUntilStep(const char* in_waitStep, const std::function<void()>& in_work)
    {
        // Shared with the thread, which tells of its end after this function has returned.
        struct Progress
        {
            std::mutex m_lock;
            std::condition_variable m_changed;
            bool m_goesOn = false;

            void LetGo()
            {
                const std::lock_guard<std::mutex> guard(m_lock);
                m_goesOn = true;
                m_changed.notify_all();
            }
        };
        const auto progress = std::make_shared<Progress>();
        std::thread worker(
            [progress, in_waitStep, &in_work]
            {
                {
                    PacedSteps paced(
                        [&](const std::string& in_recorded)
                        {
                            if (in_waitStep == in_recorded)
                            {
                                progress->LetGo();
                            }
                        });
                    in_work();
                }
                progress->LetGo();
            });
        std::unique_lock<std::mutex> guard(progress->m_lock);
        progress->m_changed.wait(guard, [&] { return progress->m_goesOn; });
        return worker;
    }

    // Runs in_call; once it has found its descriptor, in_free runs on another thread until it has
    // ended or has reached in_waitStep (where a free that waits for the call begins to wait), and
    // only then does in_call go on. Returns after both have ended.
    void RunFreeInsideDescriptorCall(const char* in_waitStep, const std::function<void()>& in_free,
                                     const std::function<void()>& in_call)
    {
        std::thread freeing;
        const std::function<void()> atStart = [&] { freeing = StartUntilStep(in_waitStep, in_free); };
        const Drovo::ODBC::DriverEventHandler previous = Drovo::ODBC::EventHandlerHelper::GetEventHandler();
        Drovo::ODBC::EventHandlerHelper::SetEventHandler(DescriptorCallStartHandler);
        t_atDescriptorCallStart = &atStart;
        in_call();
        t_atDescriptorCallStart = nullptr;
        Drovo::ODBC::EventHandlerHelper::SetEventHandler(previous);
        EXPECT_TRUE(freeing.joinable()) << "the call never found its descriptor";
        if (freeing.joinable())
        {
            freeing.join();
        }
    }

    // What runs on this thread when its next driver call ends (the end event, which the driver
    // sends after the call has let go of its handle and before it writes its exit line).
    thread_local const std::function<void()>* t_atCallEnd = nullptr;

    void CallEndHandler(std::int32_t in_code, const void*)
    {
        if ((Drovo::ODBC::EVENT_END_FUNCTION == in_code) && (nullptr != t_atCallEnd))
        {
            const std::function<void()>* atEnd = std::exchange(t_atCallEnd, nullptr);
            (*atEnd)();
        }
    }

    class FetchEntryPointsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &m_environment));
            ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION,
                                                          reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
            ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection));
            SQLCHAR input[] = "DRIVER={Drovo Test};UID=someone;";
            SQLCHAR output[256] = {};
            SQLSMALLINT length = 0;
            ASSERT_TRUE(SQL_SUCCEEDED(FetchEP::SQLDriverConnect(m_connection, nullptr, input, SQL_NTS, output, 256,
                                                                &length, SQL_DRIVER_NOPROMPT)));
            ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement));
        }

        void TearDown() override
        {
            EXPECT_EQ(SQL_SUCCESS, FetchEP::SQLFreeHandle(SQL_HANDLE_STMT, m_statement));
            EXPECT_EQ(SQL_SUCCESS, FetchEP::SQLDisconnect(m_connection));
            EXPECT_EQ(SQL_SUCCESS, FetchEP::SQLFreeHandle(SQL_HANDLE_DBC, m_connection));
            EXPECT_EQ(SQL_SUCCESS, FetchEP::SQLFreeHandle(SQL_HANDLE_ENV, m_environment));
        }

        SQLRETURN ExecPeople()
        {
            SQLCHAR query[] = "SELECT * FROM people";
            return FetchEP::SQLExecDirect(m_statement, query, SQL_NTS);
        }

        // After a call has returned, nothing of it may stay on the statement: not busy, no cancel
        // mark and no cancel request left.
        void ExpectStatementIdle()
        {
            Drovo::ODBC::Statement* statement =
                Drovo::ODBC::Driver::GetDriver()->GetStatementHandleMap().GetStatement(m_statement);
            ASSERT_NE(nullptr, statement);
            EXPECT_FALSE(statement->IsCancelRequested());
            Drovo::ODBC::ODBCTaskContainer::Locked state(*statement);
            EXPECT_FALSE(state.IsSynchronousOperationRunning());
        }

        // Reads every row with SQLGetData per cell; the texts of ID and NAME per row ("-" for NULL).
        std::vector<std::string> ReadAllRows()
        {
            std::vector<std::string> rows;
            for (;;)
            {
                const SQLRETURN fetched = FetchEP::SQLFetch(m_statement);
                if (SQL_NO_DATA == fetched)
                {
                    return rows;
                }
                EXPECT_EQ(SQL_SUCCESS, fetched) << FetchTestState(m_statement);
                if (SQL_SUCCESS != fetched)
                {
                    return rows;
                }
                char id[16] = {};
                char name[32] = {};
                SQLLEN idLength = 0;
                SQLLEN nameLength = 0;
                EXPECT_EQ(SQL_SUCCESS, FetchEP::SQLGetData(m_statement, 1, SQL_C_CHAR, id, sizeof id, &idLength));
                EXPECT_EQ(SQL_SUCCESS, FetchEP::SQLGetData(m_statement, 2, SQL_C_CHAR, name, sizeof name, &nameLength));
                rows.push_back(std::string(id) + ":" + ((SQL_NULL_DATA == nameLength) ? "-" : name));
            }
        }

        SQLHANDLE m_environment = nullptr;
        SQLHANDLE m_connection = nullptr;
        SQLHANDLE m_statement = nullptr;
    };

    TEST_F(FetchEntryPointsTest, GetDataPerCellReadsValuesAndTextInPiecesWithDiagnosticsPerCall)
    {
        ASSERT_EQ(SQL_SUCCESS, ExecPeople()) << FetchTestState(m_statement);
        ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLFetch(m_statement));
        ExpectStatementIdle();

        SQLINTEGER id = 0;
        SQLLEN length = 0;
        EXPECT_EQ(SQL_SUCCESS, FetchEP::SQLGetData(m_statement, 1, SQL_C_SLONG, &id, 0, &length));
        EXPECT_EQ(1, id);
        ExpectStatementIdle();

        // "grace hopper" on the third row; on the first, "ada" in pieces of two characters: each
        // piece is cut (01004, the length still to come), the last one ends the value, and a read
        // after it has no data.
        char piece[3] = {};
        EXPECT_EQ(SQL_SUCCESS_WITH_INFO, FetchEP::SQLGetData(m_statement, 2, SQL_C_CHAR, piece, sizeof piece, &length));
        EXPECT_STREQ("ad", piece);
        EXPECT_EQ(3, length);
        EXPECT_EQ("01004", FetchTestState(m_statement));
        EXPECT_EQ(SQL_SUCCESS, FetchEP::SQLGetData(m_statement, 2, SQL_C_CHAR, piece, sizeof piece, &length));
        EXPECT_STREQ("a", piece);
        EXPECT_EQ(1, length);
        // The warning belonged to the call before.
        EXPECT_EQ("", FetchTestState(m_statement));
        EXPECT_EQ(SQL_NO_DATA, FetchEP::SQLGetData(m_statement, 2, SQL_C_CHAR, piece, sizeof piece, &length));
        ExpectStatementIdle();

        double score = 0;
        EXPECT_EQ(SQL_SUCCESS, FetchEP::SQLGetData(m_statement, 3, SQL_C_DOUBLE, &score, 0, &length));
        EXPECT_DOUBLE_EQ(1.5, score);
        char big[32] = {};
        EXPECT_EQ(SQL_SUCCESS, FetchEP::SQLGetData(m_statement, 4, SQL_C_CHAR, big, sizeof big, &length));
        EXPECT_STREQ("10000000000", big);
        EXPECT_EQ(11, length);
        // A column past the last one is refused, and the statement stays usable.
        EXPECT_EQ(SQL_ERROR, FetchEP::SQLGetData(m_statement, 7, SQL_C_CHAR, big, sizeof big, &length));
        EXPECT_EQ("07009", FetchTestState(m_statement));

        // The next row starts every column afresh: a NULL needs its indicator.
        ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLFetch(m_statement));
        EXPECT_EQ("", FetchTestState(m_statement));
        EXPECT_EQ(SQL_SUCCESS, FetchEP::SQLGetData(m_statement, 1, SQL_C_SLONG, &id, 0, &length));
        EXPECT_EQ(2, id);
        EXPECT_EQ(SQL_SUCCESS, FetchEP::SQLGetData(m_statement, 2, SQL_C_CHAR, piece, sizeof piece, &length));
        EXPECT_EQ(SQL_NULL_DATA, length);

        ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLFetch(m_statement));
        char name[8] = {};
        EXPECT_EQ(SQL_SUCCESS, FetchEP::SQLGetData(m_statement, 1, SQL_C_SLONG, &id, 0, &length));
        EXPECT_EQ(SQL_SUCCESS_WITH_INFO, FetchEP::SQLGetData(m_statement, 2, SQL_C_CHAR, name, sizeof name, &length));
        EXPECT_STREQ("grace h", name);
        EXPECT_EQ(12, length);
        EXPECT_EQ(SQL_SUCCESS, FetchEP::SQLGetData(m_statement, 2, SQL_C_CHAR, name, sizeof name, &length));
        EXPECT_STREQ("opper", name);
        EXPECT_EQ(5, length);
        EXPECT_EQ(SQL_NO_DATA, FetchEP::SQLFetch(m_statement));
        ExpectStatementIdle();
    }

    // SQLCancel and SQLFreeStmt(SQL_CLOSE) from other threads while one thread reads row by row:
    // every call ends with a code of its own (a cancelled or closed read fails, it never hangs or
    // answers for a handle it does not know), nothing stays marked on the statement, and it reads
    // the whole result again afterwards. Run under ThreadSanitizer as well.
    TEST_F(FetchEntryPointsTest, CancelAndCloseFromOtherThreadsRaceTheReadsAndLeaveTheStatementUsable)
    {
        constexpr int ROUNDS = 200;
        std::atomic<bool> reading{true};
        std::atomic<int> unexpected{0};
        const auto check = [&unexpected](SQLRETURN in_result)
        {
            if ((SQL_SUCCESS != in_result) && (SQL_SUCCESS_WITH_INFO != in_result) && (SQL_NO_DATA != in_result) &&
                (SQL_ERROR != in_result))
            {
                ++unexpected;
            }
        };
        std::thread canceller(
            [&]
            {
                while (reading.load())
                {
                    check(FetchEP::SQLCancel(m_statement));
                }
            });
        std::thread closer(
            [&]
            {
                for (int i = 0; reading.load() && (i < ROUNDS); ++i)
                {
                    check(FetchEP::SQLFreeStmt(m_statement, SQL_CLOSE));
                }
            });
        for (int round = 0; round < ROUNDS; ++round)
        {
            check(FetchEP::SQLFreeStmt(m_statement, SQL_CLOSE));
            check(ExecPeople());
            for (int row = 0; row < 4; ++row)
            {
                check(FetchEP::SQLFetch(m_statement));
                char text[32] = {};
                SQLLEN length = 0;
                for (SQLUSMALLINT column = 1; column <= 2; ++column)
                {
                    check(FetchEP::SQLGetData(m_statement, column, SQL_C_CHAR, text, 2, &length));
                    check(FetchEP::SQLGetData(m_statement, column, SQL_C_CHAR, text, sizeof text, &length));
                }
            }
        }
        reading = false;
        canceller.join();
        closer.join();
        EXPECT_EQ(0, unexpected.load());

        // A cancel that found nothing running stays requested until the next call forgets it.
        EXPECT_EQ(SQL_SUCCESS, FetchEP::SQLFreeStmt(m_statement, SQL_CLOSE));
        ExpectStatementIdle();
        ASSERT_EQ(SQL_SUCCESS, ExecPeople()) << FetchTestState(m_statement);
        EXPECT_EQ((std::vector<std::string>{"1:ada", "2:-", "3:grace hopper"}), ReadAllRows());
        ExpectStatementIdle();
    }

    // Before: the free looked for calls in flight and only then took the handle out of the map
    // (after deleting the statement), so a fetch that came in between ran on the statement being
    // freed. Once the free has waited for the calls on the handle, a call that comes finds it gone.
    TEST_F(FetchEntryPointsTest, AFetchThatComesWhileTheStatementIsFreedFindsTheHandleGone)
    {
        ASSERT_EQ(SQL_SUCCESS, ExecPeople()) << FetchTestState(m_statement);
        const SQLHANDLE statement = m_statement;
        struct Reads
        {
            SQLRETURN m_fetched = SQL_SUCCESS;
            SQLRETURN m_gotData = SQL_SUCCESS;
            int m_count = 0;
        } reads;
        SQLRETURN freed = SQL_ERROR;
        {
            // The connection's part of the free, after the wait for the calls on the statement and
            // before its deletion: another thread reads from it there.
            reads.m_count = RunAtStepOnAnotherThread(
                "GetConnectionLock_SQLFreeHandle",
                [&]
                {
                    reads.m_fetched = FetchEP::SQLFetch(statement);
                    SQLINTEGER id = 0;
                    SQLLEN length = 0;
                    reads.m_gotData = FetchEP::SQLGetData(statement, 1, SQL_C_SLONG, &id, 0, &length);
                },
                [&] { freed = FetchEP::SQLFreeHandle(SQL_HANDLE_STMT, statement); });
        }
        EXPECT_EQ(SQL_SUCCESS, freed);
        EXPECT_EQ(1, reads.m_count);
        EXPECT_EQ(SQL_INVALID_HANDLE, reads.m_fetched);
        EXPECT_EQ(SQL_INVALID_HANDLE, reads.m_gotData);
        EXPECT_EQ(SQL_INVALID_HANDLE, FetchEP::SQLFetch(statement));
        // For the fixture's tear-down (the value may be given out again).
        ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement));
    }

    // Before: the disconnect deleted the connection's statements without looking whether a call
    // still ran on one of them, and the call went on inside the deleted statement. A statement
    // still executing makes the disconnect a function sequence error; the statement and its
    // handle stay usable.
    TEST_F(FetchEntryPointsTest, ADisconnectWhileACallRunsOnAStatementOnAnotherThreadIsRefusedWithHY010)
    {
        SQLRETURN disconnected = SQL_SUCCESS;
        std::string state;
        int disconnects = 0;
        SQLSMALLINT columns = -1;
        {
            // A call on the statement that takes no connection lock, inside its frame.
            disconnects = RunAtStepOnAnotherThread(
                "SetCancelable_SQLNumResultCols",
                [&]
                {
                    disconnected = FetchEP::SQLDisconnect(m_connection);
                    state = FirstState(SQL_HANDLE_DBC, m_connection);
                },
                // Before any execute the statement answers HY010 itself; what matters is that it
                // is still there to answer.
                [&] { EXPECT_EQ(SQL_ERROR, FetchEP::SQLNumResultCols(m_statement, &columns)); });
        }
        EXPECT_EQ(1, disconnects);
        EXPECT_EQ(SQL_ERROR, disconnected);
        EXPECT_EQ("HY010", state);
        EXPECT_EQ("HY010", FetchTestState(m_statement));
        ASSERT_EQ(SQL_SUCCESS, ExecPeople()) << FetchTestState(m_statement);
        EXPECT_EQ((std::vector<std::string>{"1:ada", "2:-", "3:grace hopper"}), ReadAllRows());
        ExpectStatementIdle();
    }

    // Before: the free of a connection waited for the calls on it but left its handle in the map
    // until the deletion, so a call that came meanwhile ran on the connection being freed. Once
    // the free has waited for the calls on the handle, a call that comes finds it gone.
    TEST_F(FetchEntryPointsTest, ACallThatComesWhileTheConnectionIsFreedFindsTheHandleGone)
    {
        SQLHANDLE connection = nullptr;
        ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &connection));
        SQLRETURN set = SQL_SUCCESS;
        int calls = 0;
        SQLRETURN freed = SQL_ERROR;
        {
            // The environment's part of the free, after the wait for the calls on the connection
            // and before its deletion: another thread calls on it there.
            calls = RunAtStepOnAnotherThread(
                "GetEnvironmentLock_SQLFreeHandle",
                [&]
                {
                    set = FetchEP::SQLSetConnectAttr(connection, SQL_ATTR_LOGIN_TIMEOUT,
                                                     reinterpret_cast<SQLPOINTER>(SQLULEN{5}), 0);
                },
                [&] { freed = FetchEP::SQLFreeHandle(SQL_HANDLE_DBC, connection); });
        }
        EXPECT_EQ(SQL_SUCCESS, freed);
        EXPECT_EQ(1, calls);
        EXPECT_EQ(SQL_INVALID_HANDLE, set);
        EXPECT_EQ(SQL_INVALID_HANDLE, FetchEP::SQLSetConnectAttr(connection, SQL_ATTR_LOGIN_TIMEOUT,
                                                                 reinterpret_cast<SQLPOINTER>(SQLULEN{5}), 0));
    }

    // Before: a call that had found its statement in the map and was held up, before it marked
    // itself on it, for the whole of a free, then marked a word inside the deleted statement (and
    // ran on it). The word a call marks now lives in the map's slot, which outlives the statement:
    // the late call finds the free's mark there and leaves without touching it (a slot given to
    // another object meanwhile: TaskDispatchTest). The stall sits between two loads of
    // the fetch's hot path, where no step is recorded, so the call's two halves run here with the
    // whole free between them.
    TEST_F(FetchEntryPointsTest, ACallHeldUpBetweenItsLookupAndItsMarkForAWholeFreeLeavesTheStatementAlone)
    {
        using Drovo::ODBC::Driver;
        using Drovo::ODBC::Statement;
        namespace Dispatch = Drovo::ODBC::TaskDispatchImpl;
        using Found = Dispatch::FoundHandle<Statement>;
        struct Late
        {
            const char* m_name;
            std::function<SQLRETURN(Driver&, const Found&)> m_dispatch;
        };
        const std::vector<Late> lates = {
            {"SQLFetch",
             [](Driver& io_driver, const Found& in_found)
             {
                 Drovo::ODBC::SQLFetchTask<>::Parameters parameters{};
                 return Dispatch::DispatchFound<Drovo::ODBC::SQLFetchTask<>>("SQLFetch", io_driver, in_found,
                                                                             &parameters);
             }},
            {"SQLGetData",
             [](Driver& io_driver, const Found& in_found)
             {
                 SQLINTEGER id = 0;
                 SQLLEN length = 0;
                 Drovo::ODBC::SQLGetDataTask<>::Parameters parameters{1, SQL_C_SLONG, &id, 0, &length};
                 return Dispatch::DispatchFound<Drovo::ODBC::SQLGetDataTask<>>("SQLGetData", io_driver, in_found,
                                                                               &parameters);
             }},
            // No mark of its own beside the busy bit.
            {"SQLNumResultCols",
             [](Driver& io_driver, const Found& in_found)
             {
                 SQLSMALLINT count = 0;
                 Drovo::ODBC::SQLNumResultColsTask<>::Parameters parameters{&count};
                 return Dispatch::DispatchFound<Drovo::ODBC::SQLNumResultColsTask<>>(
                     "SQLNumResultCols", io_driver, in_found, &parameters);
             }},
        };
        Driver& driver = *Driver::GetDriver();
        for (const Late& late : lates)
        {
            SCOPED_TRACE(late.m_name);
            ASSERT_EQ(SQL_SUCCESS, ExecPeople()) << FetchTestState(m_statement);
            ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLFetch(m_statement));
            const SQLHANDLE held = m_statement;
            const Found found = Dispatch::FindTaskHandle<Statement>(driver, held, late.m_name);
            ASSERT_NE(nullptr, found.m_object);
            ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLFreeHandle(SQL_HANDLE_STMT, held));
            EXPECT_EQ(SQL_INVALID_HANDLE, late.m_dispatch(driver, found));
            // The connection's next statement is untouched by the late call.
            ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement));
            EXPECT_EQ(SQL_INVALID_HANDLE, late.m_dispatch(driver, found));
            ExpectStatementIdle();
            ASSERT_EQ(SQL_SUCCESS, ExecPeople()) << FetchTestState(m_statement);
            EXPECT_EQ((std::vector<std::string>{"1:ada", "2:-", "3:grace hopper"}), ReadAllRows());
            EXPECT_EQ(SQL_SUCCESS, FetchEP::SQLFreeStmt(m_statement, SQL_CLOSE));
        }
    }

    // Before: a free that had withdrawn its statement's handle and waited for the calls on it went
    // on to the connection while a disconnect on another thread deleted the statement; the free,
    // failing, put the handle of the deleted statement back into the map. A statement being freed
    // now makes the disconnect a function sequence error (it cannot wait: the free needs the
    // connection lock the disconnect holds), and the free goes through.
    TEST_F(FetchEntryPointsTest, ADisconnectWhileAStatementIsBeingFreedIsRefusedWithHY010AndTheFreeGoesThrough)
    {
        ASSERT_EQ(SQL_SUCCESS, ExecPeople()) << FetchTestState(m_statement);
        const SQLHANDLE statement = m_statement;
        SQLRETURN disconnected = SQL_SUCCESS;
        std::string state;
        int disconnects = 0;
        SQLRETURN freed = SQL_ERROR;
        {
            // The free, once it owns the statement and has waited for its calls, before it takes
            // the connection lock: the disconnect runs whole there.
            disconnects = RunAtStepOnAnotherThread(
                "WithdrawnHandle_SQLFreeHandle",
                [&]
                {
                    disconnected = FetchEP::SQLDisconnect(m_connection);
                    state = FirstState(SQL_HANDLE_DBC, m_connection);
                },
                [&] { freed = FetchEP::SQLFreeHandle(SQL_HANDLE_STMT, statement); });
        }
        EXPECT_EQ(1, disconnects);
        EXPECT_EQ(SQL_SUCCESS, freed) << FirstState(SQL_HANDLE_STMT, statement);
        EXPECT_EQ(SQL_ERROR, disconnected);
        EXPECT_EQ("HY010", state);
        EXPECT_EQ(nullptr, Drovo::ODBC::Driver::GetDriver()->GetStatementHandleMap().GetStatement(statement));
        EXPECT_EQ(SQL_INVALID_HANDLE, FetchEP::SQLFetch(statement));
        // The connection is still connected and serves a new statement.
        ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement));
        ASSERT_EQ(SQL_SUCCESS, ExecPeople()) << FetchTestState(m_statement);
        EXPECT_EQ((std::vector<std::string>{"1:ada", "2:-", "3:grace hopper"}), ReadAllRows());
    }

    // Before: the free of a descriptor handle read the descriptor it had found to reach its
    // connection, while the free of the statement that owns the descriptor, on another thread,
    // could delete it meanwhile. The free now reads the connection while the map still holds the
    // descriptor and marks itself on the connection; the statement's free deletes the descriptor
    // all the same, and the descriptor's free then finds no descriptor to free.
    TEST_F(FetchEntryPointsTest, FreeingAStatementsDescriptorWhileTheStatementIsFreedFindsItGone)
    {
        SQLHANDLE rowDescriptor = nullptr;
        ASSERT_EQ(SQL_SUCCESS,
                  FetchEP::SQLGetStmtAttr(m_statement, SQL_ATTR_APP_ROW_DESC, &rowDescriptor, SQL_IS_POINTER, nullptr));
        ASSERT_NE(nullptr, rowDescriptor);
        const SQLHANDLE statement = m_statement;
        SQLRETURN statementFreed = SQL_ERROR;
        int frees = 0;
        SQLRETURN descriptorFreed = SQL_SUCCESS;
        {
            // The descriptor's free, once it has found the descriptor: the statement goes there.
            frees = RunAtStepOnAnotherThread(
                "FoundDescriptor_SQLFreeHandle",
                [&] { statementFreed = FetchEP::SQLFreeHandle(SQL_HANDLE_STMT, statement); },
                [&] { descriptorFreed = FetchEP::SQLFreeHandle(SQL_HANDLE_DESC, rowDescriptor); });
        }
        EXPECT_EQ(1, frees);
        EXPECT_EQ(SQL_SUCCESS, statementFreed);
        EXPECT_NE(SQL_SUCCESS, descriptorFreed);
        EXPECT_EQ(SQL_INVALID_HANDLE, FetchEP::SQLFreeHandle(SQL_HANDLE_DESC, rowDescriptor));
        // The connection is untouched and serves a new statement.
        ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement));
        ASSERT_EQ(SQL_SUCCESS, ExecPeople()) << FetchTestState(m_statement);
        EXPECT_EQ((std::vector<std::string>{"1:ada", "2:-", "3:grace hopper"}), ReadAllRows());
    }

    // Before: a directly executed call (no dispatch: SQLCancel, SQLBindCol, the attribute and
    // diagnostic functions, SQLAllocHandle on a connection) used the object it had found in the
    // map with no mark on it, so a free on another thread between the lookup and the use deleted
    // the object under it. The call now counts itself on the handle's slot before it reads
    // anything of the object: held up after its lookup for a whole free, it finds the free begun
    // and answers SQL_INVALID_HANDLE with the object untouched.
    TEST_F(FetchEntryPointsTest, ADirectCallHeldUpAfterItsLookupForAWholeFreeFindsTheHandleGone)
    {
        struct Direct
        {
            const char* m_name;
            SQLSMALLINT m_handleType;
            std::function<SQLRETURN(SQLHANDLE)> m_call;
        };
        SQLINTEGER boundId = 0;
        SQLLEN boundLength = 0;
        SQLULEN value = 0;
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLHANDLE allocated = nullptr;
        const std::vector<Direct> directs = {
            {"SQLCancel", SQL_HANDLE_STMT,
             [](SQLHANDLE in_handle)
             {
                 return FetchEP::SQLCancel(in_handle);
             }},
            {"SQLBindCol", SQL_HANDLE_STMT,
             [&](SQLHANDLE in_handle)
             {
                 return FetchEP::SQLBindCol(in_handle, 1, SQL_C_SLONG, &boundId, 0, &boundLength);
             }},
            {"SQLGetStmtAttr", SQL_HANDLE_STMT,
             [&](SQLHANDLE in_handle)
             {
                 return FetchEP::SQLGetStmtAttr(in_handle, SQL_ATTR_ROW_NUMBER, &value, 0, nullptr);
             }},
            {"SQLCloseCursor", SQL_HANDLE_STMT,
             [](SQLHANDLE in_handle)
             {
                 return FetchEP::SQLCloseCursor(in_handle);
             }},
            {"SQLFreeStmt", SQL_HANDLE_STMT,
             [](SQLHANDLE in_handle)
             {
                 return FetchEP::SQLFreeStmt(in_handle, SQL_CLOSE);
             }},
            {"SQLGetDiagRec", SQL_HANDLE_STMT,
             [&](SQLHANDLE in_handle)
             {
                 return FetchEP::SQLGetDiagRec(SQL_HANDLE_STMT, in_handle, 1, state, &native, nullptr, 0, &length);
             }},
            {"SQLGetConnectAttr", SQL_HANDLE_DBC,
             [&](SQLHANDLE in_handle)
             {
                 return FetchEP::SQLGetConnectAttr(in_handle, SQL_ATTR_LOGIN_TIMEOUT, &value, 0, nullptr);
             }},
            {"SQLGetDiagField", SQL_HANDLE_DBC,
             [&](SQLHANDLE in_handle)
             {
                 SQLINTEGER count = 0;
                 return FetchEP::SQLGetDiagField(SQL_HANDLE_DBC, in_handle, 0, SQL_DIAG_NUMBER, &count, 0, nullptr);
             }},
            {"SQLAllocHandle", SQL_HANDLE_DBC,
             [&](SQLHANDLE in_handle)
             {
                 return FetchEP::SQLAllocHandle(SQL_HANDLE_STMT, in_handle, &allocated);
             }},
        };
        for (const Direct& direct : directs)
        {
            SCOPED_TRACE(direct.m_name);
            SQLHANDLE held = nullptr;
            if (SQL_HANDLE_STMT == direct.m_handleType)
            {
                ASSERT_EQ(SQL_SUCCESS, ExecPeople()) << FetchTestState(m_statement);
                ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLFetch(m_statement));
                held = m_statement;
            }
            else
            {
                ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &held));
            }
            allocated = reinterpret_cast<SQLHANDLE>(1);
            SQLRETURN called = SQL_SUCCESS;
            SQLRETURN freed = SQL_ERROR;
            const int frees = RunAtStepOnAnotherThread(
                "FoundHandle_EnterHandle", [&] { freed = FetchEP::SQLFreeHandle(direct.m_handleType, held); },
                [&] { called = direct.m_call(held); });
            EXPECT_EQ(1, frees);
            EXPECT_EQ(SQL_SUCCESS, freed);
            EXPECT_EQ(SQL_INVALID_HANDLE, called);
            EXPECT_EQ(SQL_INVALID_HANDLE, direct.m_call(held));
            if (SQL_HANDLE_STMT == direct.m_handleType)
            {
                ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement));
            }
        }
        // Nothing was allocated on a connection being freed.
        EXPECT_EQ(nullptr, allocated);
        // The connection the statements belonged to is untouched and serves a new one.
        ASSERT_EQ(SQL_SUCCESS, ExecPeople()) << FetchTestState(m_statement);
        EXPECT_EQ((std::vector<std::string>{"1:ada", "2:-", "3:grace hopper"}), ReadAllRows());
    }

    // SQLCancel counts itself on the statement as every direct call does, yet never waits for the
    // call running there: it reaches a statement busy on another thread, and both calls end.
    TEST_F(FetchEntryPointsTest, SQLCancelReachesAStatementBusyOnAnotherThreadWithoutWaitingForTheCall)
    {
        Drovo::ODBC::Statement* statement =
            Drovo::ODBC::Driver::GetDriver()->GetStatementHandleMap().GetStatement(m_statement);
        ASSERT_NE(nullptr, statement);
        bool wasBusy = false;
        SQLRETURN cancelled = SQL_ERROR;
        SQLSMALLINT columns = -1;
        const int cancels = RunAtStepOnAnotherThread(
            "SetCancelable_SQLNumResultCols",
            [&]
            {
                {
                    Drovo::ODBC::ODBCTaskContainer::Locked state(*statement);
                    wasBusy = state.IsSynchronousOperationRunning();
                }
                cancelled = FetchEP::SQLCancel(m_statement);
            },
            // Before any execute the statement answers HY010 itself.
            [&] { EXPECT_EQ(SQL_ERROR, FetchEP::SQLNumResultCols(m_statement, &columns)); });
        EXPECT_EQ(1, cancels);
        EXPECT_TRUE(wasBusy);
        EXPECT_EQ(SQL_SUCCESS, cancelled);
        {
            Drovo::ODBC::ODBCTaskContainer::Locked state(*statement);
            EXPECT_FALSE(state.IsSynchronousOperationRunning());
        }
        // The cancel request the ended call left behind goes with the next call's start.
        ASSERT_EQ(SQL_SUCCESS, ExecPeople()) << FetchTestState(m_statement);
        EXPECT_EQ((std::vector<std::string>{"1:ada", "2:-", "3:grace hopper"}), ReadAllRows());
    }
    // Before: a call on a statement's own descriptor (IRD, ARD) used the descriptor it had found
    // with no count on anything, so the statement's free on another thread deleted the descriptor
    // under it (heap-use-after-free in the descriptor call). The call is now counted on the
    // statement: the free waits for it, and the handle is gone afterwards.
    TEST_F(FetchEntryPointsTest, ACallOnAStatementsOwnDescriptorEndsBeforeTheStatementFreedMeanwhileDeletesIt)
    {
        struct OwnDescriptorCall
        {
            const char* m_name;
            // The statement attribute that gives the descriptor's handle.
            SQLINTEGER m_descriptor;
            std::function<SQLRETURN(SQLHANDLE)> m_call;
        };
        SQLSMALLINT count = -1;
        SQLCHAR name[64] = {};
        SQLWCHAR wideName[64] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLHANDLE copyTarget = nullptr;
        ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLAllocHandle(SQL_HANDLE_DESC, m_connection, &copyTarget));
        const std::vector<OwnDescriptorCall> calls = {
            {"SQLGetDescField", SQL_ATTR_IMP_ROW_DESC,
             [&](SQLHANDLE in_handle) { return FetchEP::SQLGetDescField(in_handle, 0, SQL_DESC_COUNT, &count, 0, nullptr); }},
            {"SQLGetDescRec", SQL_ATTR_IMP_ROW_DESC,
             [&](SQLHANDLE in_handle)
             {
                 return FetchEP::SQLGetDescRec(in_handle, 1, name, sizeof name, &nameLength, &type, nullptr, nullptr,
                                               nullptr, nullptr, nullptr);
             }},
            {"SQLGetDescRecW", SQL_ATTR_IMP_ROW_DESC,
             [&](SQLHANDLE in_handle)
             {
                 return FetchEP::SQLGetDescRecW(in_handle, 1, wideName, 64, &nameLength, &type, nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
             }},
            {"SQLGetDescFieldW", SQL_ATTR_APP_ROW_DESC,
             [&](SQLHANDLE in_handle)
             { return FetchEP::SQLGetDescFieldW(in_handle, 0, SQL_DESC_COUNT, &count, 0, nullptr); }},
            {"SQLSetDescField", SQL_ATTR_APP_ROW_DESC,
             [&](SQLHANDLE in_handle)
             {
                 return FetchEP::SQLSetDescField(in_handle, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
             }},
            {"SQLCopyDesc", SQL_ATTR_APP_ROW_DESC,
             [&](SQLHANDLE in_handle) { return FetchEP::SQLCopyDesc(in_handle, copyTarget); }},
        };
        for (const OwnDescriptorCall& call : calls)
        {
            SCOPED_TRACE(call.m_name);
            ASSERT_EQ(SQL_SUCCESS, ExecPeople()) << FetchTestState(m_statement);
            SQLHANDLE descriptor = nullptr;
            ASSERT_EQ(SQL_SUCCESS,
                      FetchEP::SQLGetStmtAttr(m_statement, call.m_descriptor, &descriptor, SQL_IS_POINTER, nullptr));
            const SQLHANDLE statement = m_statement;
            SQLRETURN called = SQL_ERROR;
            SQLRETURN freed = SQL_ERROR;
            RunFreeInsideDescriptorCall(
                "ReleaseStatement_SQLFreeHandle", [&] { freed = FetchEP::SQLFreeHandle(SQL_HANDLE_STMT, statement); },
                [&] { called = call.m_call(descriptor); });
            EXPECT_EQ(SQL_SUCCESS, called);
            EXPECT_EQ(SQL_SUCCESS, freed);
            EXPECT_EQ(SQL_INVALID_HANDLE, call.m_call(descriptor));
            ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement));
        }
        EXPECT_EQ(SQL_SUCCESS, FetchEP::SQLFreeHandle(SQL_HANDLE_DESC, copyTarget));
        ASSERT_EQ(SQL_SUCCESS, ExecPeople()) << FetchTestState(m_statement);
        EXPECT_EQ((std::vector<std::string>{"1:ada", "2:-", "3:grace hopper"}), ReadAllRows());
    }

    // Before: a call on an explicitly allocated descriptor used it with no count, so its
    // SQLFreeHandle on another thread deleted it under the call. The free now waits for the calls
    // that found the descriptor; the statement that used it as its ARD falls back to its own.
    TEST_F(FetchEntryPointsTest, ACallOnAnExplicitDescriptorEndsBeforeItsFreeMeanwhileDeletesIt)
    {
        struct ExplicitDescriptorCall
        {
            const char* m_name;
            std::function<SQLRETURN(SQLHANDLE)> m_call;
        };
        SQLSMALLINT count = -1;
        SQLHANDLE copyTarget = nullptr;
        ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLAllocHandle(SQL_HANDLE_DESC, m_connection, &copyTarget));
        const std::vector<ExplicitDescriptorCall> calls = {
            {"SQLGetDescField",
             [&](SQLHANDLE in_handle) { return FetchEP::SQLGetDescField(in_handle, 0, SQL_DESC_COUNT, &count, 0, nullptr); }},
            {"SQLSetDescField",
             [&](SQLHANDLE in_handle)
             { return FetchEP::SQLSetDescField(in_handle, 1, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_SLONG), 0); }},
            {"SQLCopyDesc", [&](SQLHANDLE in_handle) { return FetchEP::SQLCopyDesc(in_handle, copyTarget); }},
        };
        for (const ExplicitDescriptorCall& call : calls)
        {
            SCOPED_TRACE(call.m_name);
            SQLHANDLE descriptor = nullptr;
            ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLAllocHandle(SQL_HANDLE_DESC, m_connection, &descriptor));
            ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLSetStmtAttr(m_statement, SQL_ATTR_APP_ROW_DESC, descriptor, 0));
            SQLRETURN called = SQL_ERROR;
            SQLRETURN freed = SQL_ERROR;
            RunFreeInsideDescriptorCall(
                "ReleaseDescriptor_SQLFreeHandle", [&] { freed = FetchEP::SQLFreeHandle(SQL_HANDLE_DESC, descriptor); },
                [&] { called = call.m_call(descriptor); });
            EXPECT_EQ(SQL_SUCCESS, called);
            EXPECT_EQ(SQL_SUCCESS, freed);
            EXPECT_EQ(SQL_INVALID_HANDLE, call.m_call(descriptor));
            // The statement reads through its own ARD again.
            SQLHANDLE rowDescriptor = nullptr;
            ASSERT_EQ(SQL_SUCCESS,
                      FetchEP::SQLGetStmtAttr(m_statement, SQL_ATTR_APP_ROW_DESC, &rowDescriptor, SQL_IS_POINTER, nullptr));
            EXPECT_NE(descriptor, rowDescriptor);
            EXPECT_EQ(SQL_SUCCESS, FetchEP::SQLGetDescField(rowDescriptor, 0, SQL_DESC_COUNT, &count, 0, nullptr));
        }
        EXPECT_EQ(SQL_SUCCESS, FetchEP::SQLFreeHandle(SQL_HANDLE_DESC, copyTarget));
        ASSERT_EQ(SQL_SUCCESS, ExecPeople()) << FetchTestState(m_statement);
        EXPECT_EQ((std::vector<std::string>{"1:ada", "2:-", "3:grace hopper"}), ReadAllRows());
    }

    // A descriptor call held up after its lookup for the whole of a deletion of the descriptor
    // (its statement freed, the descriptor freed, its connection disconnected or freed) finds the
    // handle gone and answers SQL_INVALID_HANDLE without touching the descriptor.
    TEST_F(FetchEntryPointsTest, ADescriptorCallHeldUpAfterItsLookupForAWholeDeletionFindsTheHandleGone)
    {
        const auto connectAnother = [&](SQLHANDLE& out_connection)
        {
            ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &out_connection));
            SQLCHAR input[] = "DRIVER={Drovo Test};UID=someone;";
            SQLCHAR output[256] = {};
            SQLSMALLINT length = 0;
            ASSERT_TRUE(SQL_SUCCEEDED(FetchEP::SQLDriverConnect(out_connection, nullptr, input, SQL_NTS, output, 256,
                                                                &length, SQL_DRIVER_NOPROMPT)));
        };
        const auto closeAnother = [](SQLHANDLE in_connection)
        {
            const SQLRETURN disconnected = FetchEP::SQLDisconnect(in_connection);
            const SQLRETURN freed = FetchEP::SQLFreeHandle(SQL_HANDLE_DBC, in_connection);
            return ((SQL_SUCCESS == disconnected) && (SQL_SUCCESS == freed)) ? SQL_SUCCESS : SQL_ERROR;
        };
        struct Deletion
        {
            const char* m_name;
            // Makes the descriptor; in_free deletes it.
            std::function<void(SQLHANDLE& out_descriptor, std::function<SQLRETURN()>& out_free)> m_prepare;
        };
        SQLHANDLE other = nullptr;
        SQLHANDLE otherStatement = nullptr;
        const std::vector<Deletion> deletions = {
            {"a statement's IRD, the statement freed",
             [&](SQLHANDLE& out_descriptor, std::function<SQLRETURN()>& out_free)
             {
                 ASSERT_EQ(SQL_SUCCESS, ExecPeople()) << FetchTestState(m_statement);
                 ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLGetStmtAttr(m_statement, SQL_ATTR_IMP_ROW_DESC, &out_descriptor,
                                                                SQL_IS_POINTER, nullptr));
                 const SQLHANDLE statement = std::exchange(m_statement, nullptr);
                 out_free = [statement] { return FetchEP::SQLFreeHandle(SQL_HANDLE_STMT, statement); };
             }},
            {"a statement's ARD, its connection disconnected",
             [&](SQLHANDLE& out_descriptor, std::function<SQLRETURN()>& out_free)
             {
                 connectAnother(other);
                 ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLAllocHandle(SQL_HANDLE_STMT, other, &otherStatement));
                 ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLGetStmtAttr(otherStatement, SQL_ATTR_APP_ROW_DESC,
                                                                &out_descriptor, SQL_IS_POINTER, nullptr));
                 out_free = [&] { return closeAnother(other); };
             }},
            {"an explicit descriptor, freed",
             [&](SQLHANDLE& out_descriptor, std::function<SQLRETURN()>& out_free)
             {
                 ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLAllocHandle(SQL_HANDLE_DESC, m_connection, &out_descriptor));
                 const SQLHANDLE descriptor = out_descriptor;
                 out_free = [descriptor] { return FetchEP::SQLFreeHandle(SQL_HANDLE_DESC, descriptor); };
             }},
            {"an explicit descriptor, its connection freed",
             [&](SQLHANDLE& out_descriptor, std::function<SQLRETURN()>& out_free)
             {
                 connectAnother(other);
                 ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLAllocHandle(SQL_HANDLE_DESC, other, &out_descriptor));
                 out_free = [&] { return closeAnother(other); };
             }},
        };
        SQLSMALLINT count = -1;
        SQLINTEGER records = -1;
        const std::vector<std::pair<const char*, std::function<SQLRETURN(SQLHANDLE)>>> calls = {
            {"SQLGetDescField",
             [&](SQLHANDLE in_handle) { return FetchEP::SQLGetDescField(in_handle, 0, SQL_DESC_COUNT, &count, 0, nullptr); }},
            {"SQLGetDiagField",
             [&](SQLHANDLE in_handle)
             { return FetchEP::SQLGetDiagField(SQL_HANDLE_DESC, in_handle, 0, SQL_DIAG_NUMBER, &records, 0, nullptr); }},
        };
        for (const Deletion& deletion : deletions)
        {
            for (const auto& [callName, call] : calls)
            {
                SCOPED_TRACE(std::string(deletion.m_name) + ", " + callName);
                SQLHANDLE descriptor = nullptr;
                std::function<SQLRETURN()> free;
                deletion.m_prepare(descriptor, free);
                ASSERT_NE(nullptr, descriptor);
                SQLRETURN called = SQL_SUCCESS;
                SQLRETURN freed = SQL_ERROR;
                const int frees = RunAtStepOnAnotherThread("FoundHandle_EnterHandle", [&] { freed = free(); },
                                                           [&] { called = call(descriptor); });
                EXPECT_EQ(1, frees);
                EXPECT_EQ(SQL_SUCCESS, freed);
                EXPECT_EQ(SQL_INVALID_HANDLE, called);
                EXPECT_EQ(SQL_INVALID_HANDLE, call(descriptor));
                if (nullptr == m_statement)
                {
                    ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement));
                }
            }
        }
        ASSERT_EQ(SQL_SUCCESS, ExecPeople()) << FetchTestState(m_statement);
        EXPECT_EQ((std::vector<std::string>{"1:ada", "2:-", "3:grace hopper"}), ReadAllRows());
    }

    // The handles of one application, each of a kind, with the driver's last environment among
    // them: freeing them all lets the driver go.
    class LastEnvironmentReleaseTest : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open()); }

        void TearDown() override
        {
            // A test that ended early leaves its handles: the next one needs the driver gone.
            if (Drovo::ODBC::Driver::HasDriver())
            {
                FreeAll();
            }
        }

        void Open()
        {
            ASSERT_FALSE(Drovo::ODBC::Driver::HasDriver()) << "another environment is left";
            ASSERT_NO_FATAL_FAILURE(DrovoTest::OpenEntryPointsQuery(m_environment, m_connection, m_statement));
            ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLGetStmtAttr(m_statement, SQL_ATTR_IMP_ROW_DESC, &m_rowDescriptor,
                                                           SQL_IS_POINTER, nullptr));
            ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLGetStmtAttr(m_statement, SQL_ATTR_APP_ROW_DESC, &m_appRowDescriptor,
                                                           SQL_IS_POINTER, nullptr));
            ASSERT_EQ(SQL_SUCCESS, FetchEP::SQLAllocHandle(SQL_HANDLE_DESC, m_connection, &m_explicitDescriptor));
        }

        // What an application does at its end, as a driver manager passes it on at the last
        // SQLDisconnect: SQL_SUCCESS when every step succeeded.
        SQLRETURN FreeAll()
        {
            const SQLRETURN results[] = {
                FetchEP::SQLFreeHandle(SQL_HANDLE_DESC, m_explicitDescriptor),
                FetchEP::SQLFreeHandle(SQL_HANDLE_STMT, m_statement), FetchEP::SQLDisconnect(m_connection),
                FetchEP::SQLFreeHandle(SQL_HANDLE_DBC, m_connection),
                FetchEP::SQLFreeHandle(SQL_HANDLE_ENV, m_environment)};
            for (const SQLRETURN result : results)
            {
                if (SQL_SUCCESS != result)
                {
                    return result;
                }
            }
            return SQL_SUCCESS;
        }

        struct HandleCall
        {
            const char* m_name;
            std::function<SQLRETURN()> m_call;
            // Where the call is held while the handles are freed on another thread.
            const char* m_heldAt = "PassedStateCheck_EnterDriver";
        };

        // Direct calls on a connection, a statement and descriptors (those the fault was first
        // seen with among them): each sends an end event once it has let go of its handle.
        std::vector<HandleCall> DirectCalls()
        {
            return {
                {"SQLGetConnectAttr",
                 [this]
                 { return FetchEP::SQLGetConnectAttr(m_connection, SQL_ATTR_AUTOCOMMIT, &m_integer, 0, nullptr); }},
                {"SQLGetStmtAttr",
                 [this]
                 { return FetchEP::SQLGetStmtAttr(m_statement, SQL_ATTR_QUERY_TIMEOUT, &m_integer, 0, nullptr); }},
                {"SQLGetDescField of an IRD",
                 [this]
                 { return FetchEP::SQLGetDescField(m_rowDescriptor, 0, SQL_DESC_COUNT, &m_count, 0, nullptr); }},
                {"SQLGetDescField of an explicit descriptor",
                 [this]
                 { return FetchEP::SQLGetDescField(m_explicitDescriptor, 0, SQL_DESC_COUNT, &m_count, 0, nullptr); }},
                {"SQLCopyDesc", [this] { return FetchEP::SQLCopyDesc(m_appRowDescriptor, m_explicitDescriptor); }},
            };
        }

        SQLHANDLE m_environment = nullptr;
        SQLHANDLE m_connection = nullptr;
        SQLHANDLE m_statement = nullptr;
        SQLHANDLE m_rowDescriptor = nullptr;
        SQLHANDLE m_appRowDescriptor = nullptr;
        SQLHANDLE m_explicitDescriptor = nullptr;
        SQLUINTEGER m_integer = 0;
        SQLSMALLINT m_count = 0;
    };

    // Before: a call that had let go of its handle still wrote its exit line through the driver's
    // log, and nothing kept the driver for it: the last environment's release on another thread
    // deleted the driver and the data store's log under it (heap-use-after-free in the exit line).
    // The release now waits for the calls inside the driver.
    TEST_F(LastEnvironmentReleaseTest, ACallStillInsideTheDriverEndsBeforeTheLastEnvironmentsReleaseDeletesIt)
    {
        const std::vector<HandleCall> calls = DirectCalls();
        for (std::size_t index = 0; index < calls.size(); ++index)
        {
            const HandleCall& call = calls[index];
            SCOPED_TRACE(call.m_name);
            if (0 != index)
            {
                ASSERT_NO_FATAL_FAILURE(Open());
            }
            SQLRETURN freed = SQL_ERROR;
            std::thread freeing;
            // The log as the release of the last environment left it: the call's exit line must be
            // there, written while the driver still was.
            std::vector<std::string> linesAtRelease;
            const std::function<void()> freeAll = [&]
            {
                freed = FreeAll();
                linesAtRelease = Drovo::ODBC::TestDataStore::GetLogger().GetLines();
            };
            const std::function<void()> atEnd = [&]
            { freeing = StartUntilStep("ReleaseDriver_TakeDriver", freeAll); };
            const Drovo::ODBC::DriverEventHandler previous = Drovo::ODBC::EventHandlerHelper::GetEventHandler();
            Drovo::ODBC::EventHandlerHelper::SetEventHandler(CallEndHandler);
            t_atCallEnd = &atEnd;
            Drovo::ODBC::TestDataStore::GetLogger().ClearLines();
            const SQLRETURN called = call.m_call();
            t_atCallEnd = nullptr;
            Drovo::ODBC::EventHandlerHelper::SetEventHandler(previous);
            ASSERT_TRUE(freeing.joinable()) << "the call sent no end event";
            freeing.join();
            EXPECT_EQ(SQL_SUCCESS, called);
            EXPECT_EQ(SQL_SUCCESS, freed);
            const std::string name = call.m_name;
            const std::string exitLine = name.substr(0, name.find(' ')) + ": ----- exit -----";
            EXPECT_NE(linesAtRelease.end(), std::find(linesAtRelease.begin(), linesAtRelease.end(), exitLine))
                << exitLine << " was written after the driver had gone";
            EXPECT_FALSE(Drovo::ODBC::Driver::HasDriver());
            EXPECT_EQ(Drovo::ODBC::DRIVER_NOT_INITIALIZED, Drovo::ODBC::GetDriverState());
        }
    }

    // Only a failure detector for a child that hangs: nothing in the test waits on time.
    constexpr std::chrono::seconds FORK_CHILD_BOUND(120);

    // Before: a child forked while another thread was inside a call held that thread's count of
    // calls, which no thread of the child would ever end, and the release of the child's last
    // environment waited for it for ever. The child counts only the forking thread's calls: it
    // frees its last environment (the driver goes), and the parent's call and handles go on.
    TEST_F(LastEnvironmentReleaseTest, AChildForkedWhileAnotherThreadIsInsideACallFreesItsLastEnvironment)
    {
        bool reachedEnd = false;
        bool childEnded = false;
        int childStatus = 0;
        // The call has let go of its connection and is still counted on the driver.
        const std::function<void()> atEnd = [&]
        {
            reachedEnd = true;
            std::thread forking(
                [&]
                {
                    const pid_t child = fork();
                    if (0 == child)
                    {
                        const bool freed = (SQL_SUCCESS == FreeAll()) && !Drovo::ODBC::Driver::HasDriver();
                        _exit(freed ? 0 : 1);
                    }
                    childEnded = (0 < child) && DrovoTest::WaitForChild(child, childStatus, FORK_CHILD_BOUND);
                });
            forking.join();
        };
        const Drovo::ODBC::DriverEventHandler previous = Drovo::ODBC::EventHandlerHelper::GetEventHandler();
        Drovo::ODBC::EventHandlerHelper::SetEventHandler(CallEndHandler);
        t_atCallEnd = &atEnd;
        const SQLRETURN called = FetchEP::SQLGetConnectAttr(m_connection, SQL_ATTR_AUTOCOMMIT, &m_integer, 0, nullptr);
        t_atCallEnd = nullptr;
        Drovo::ODBC::EventHandlerHelper::SetEventHandler(previous);
        ASSERT_TRUE(reachedEnd) << "the call sent no end event";
        EXPECT_EQ(SQL_SUCCESS, called);
        EXPECT_TRUE(childEnded) << "the child's release of its last environment still waited after "
                                << FORK_CHILD_BOUND.count() << " s";
        EXPECT_TRUE(WIFEXITED(childStatus));
        EXPECT_EQ(0, WEXITSTATUS(childStatus)) << "the child could not free its handles";
        EXPECT_EQ(SQL_SUCCESS, FreeAll());
        EXPECT_FALSE(Drovo::ODBC::Driver::HasDriver());
    }

    // Before: a call that had passed the driver state check as the last environment went looked
    // the driver up after it was gone, and the process ended in the lookup's assertion. It now
    // answers SQL_INVALID_HANDLE touching nothing, and a new environment starts a new driver.
    TEST_F(LastEnvironmentReleaseTest, ACallThatPassedTheStateCheckAsTheLastEnvironmentWentFindsTheHandleGone)
    {
        SQLHANDLE allocated = nullptr;
        std::vector<HandleCall> calls = DirectCalls();
        calls.push_back({"SQLGetEnvAttr", [this] {
                             return FetchEP::SQLGetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION, &m_integer, 0,
                                                           nullptr);
                         }});
        calls.push_back({"SQLNumResultCols", [this] { return FetchEP::SQLNumResultCols(m_statement, &m_count); }});
        calls.push_back({"SQLGetDiagRec",
                         [this]
                         {
                             SQLCHAR state[6] = {};
                             SQLINTEGER native = 0;
                             return FetchEP::SQLGetDiagRec(SQL_HANDLE_DBC, m_connection, 1, state, &native, nullptr, 0,
                                                           nullptr);
                         }});
        calls.push_back({"SQLAllocHandle of a statement",
                         [&] { return FetchEP::SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &allocated); }});
        calls.push_back({"SQLFreeHandle of a statement",
                         [this] { return FetchEP::SQLFreeHandle(SQL_HANDLE_STMT, m_statement); }});
        // Not counted on the driver: it waits for the environment lock the release holds.
        calls.push_back({"SQLFreeHandle of the environment, a second time",
                         [this] { return FetchEP::SQLFreeHandle(SQL_HANDLE_ENV, m_environment); },
                         "PassedStateCheck_GetEnvironmentLock"});
        for (std::size_t index = 0; index < calls.size(); ++index)
        {
            const HandleCall& call = calls[index];
            SCOPED_TRACE(call.m_name);
            if (0 != index)
            {
                ASSERT_NO_FATAL_FAILURE(Open());
            }
            SQLRETURN freed = SQL_ERROR;
            SQLRETURN called = SQL_SUCCESS;
            EXPECT_EQ(1, RunAtStepOnAnotherThread(call.m_heldAt, [&] { freed = FreeAll(); },
                                                  [&] { called = call.m_call(); }));
            EXPECT_EQ(SQL_SUCCESS, freed);
            EXPECT_EQ(SQL_INVALID_HANDLE, called);
            EXPECT_EQ(nullptr, allocated);
            EXPECT_FALSE(Drovo::ODBC::Driver::HasDriver());
        }
        // A driver starts again for the next environment.
        ASSERT_NO_FATAL_FAILURE(Open());
        EXPECT_EQ(SQL_SUCCESS, FetchEP::SQLNumResultCols(m_statement, &m_count));
        EXPECT_EQ(6, m_count);
        EXPECT_EQ(SQL_SUCCESS, FreeAll());
    }
}
