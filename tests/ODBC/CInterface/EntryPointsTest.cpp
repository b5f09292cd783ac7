/*
 * Checks how the ODBC entry points behave as the driver goes through its life: before the first
 * environment, while it runs, after the last environment is freed and after the exit handler. The
 * driver instance, its state, the relaxed-unload flag and the test logger are shared by the whole
 * process, so the base fixture checks them before each test and puts the first three back
 * afterwards. One table of refused calls feeds several tests, which capture stderr to compare the
 * message as well as the return code. Some tests start the driver directly, while the life cycle
 * tests let the allocation and release of environments start it and take it down.
 */
#include "ODBC/CInterface/EntryPoints.h"
#include "ODBC/CInterface/DriverState.h"
#include "ODBC/Connection/ODBCFunctionsHelper.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/TestDataStore/TestDataStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
    namespace EP = Drovo::ODBC::EntryPoints;
    using Drovo::ODBC::Driver;
    using Drovo::ODBC::GetDriverState;
    using Drovo::ODBC::SetDriverState;

    // The driver hands out small numbers as handles, the first environment being 1, so a test can
    // name a handle by its number. Such a value points to no usable memory, and code that
    // dereferenced it would most likely crash.
    void* H(std::uintptr_t in_value)
    {
        return reinterpret_cast<void*>(in_value);
    }

    // Returns the text and hands the result back through the reference. The call is a plain
    // function pointer, so only lambdas without captures fit. GoogleTest allows one stderr capture
    // at a time, so this must not be used while another is open.
    std::string CapturedStderrOf(SQLRETURN& out_result, SQLRETURN (*in_call)())
    {
        testing::internal::CaptureStderr();
        out_result = in_call();
        return testing::internal::GetCapturedStderr();
    }

    // Calls refused by the driver state: they print one line naming the function and fail.
    struct RefusedCase
    {
        const char* m_name;
        SQLRETURN (*m_call)();
        // The colons on both sides pin the whole function name, so a longer name that merely
        // contains it does not match.
        const char* m_nameInMessage;
    };

    const std::vector<RefusedCase>& RefusedCases()
    {
        // The order and the names matter to the tests: the first entry is the one expected to
        // speak after the exit handler, and the relaxed-unload test picks its releases by name.
        // SQLFreeStmt with SQL_DROP reports the same inner function as SQLFreeHandle, whereas
        // SQL_CLOSE reports SQLFreeStmt itself.
        static const std::vector<RefusedCase> s_cases = {
            {"AllocConnection",
             []
             {
                 SQLHANDLE out = H(7);
                 return EP::SQLAllocHandle(SQL_HANDLE_DBC, nullptr, &out);
             },
             ":SQLAllocHandle:"},
            {"Execute", [] { return EP::SQLExecute(H(1)); }, ":SQLExecute:"},
            {"ExecDirectW", [] { return EP::SQLExecDirectW(H(1), nullptr, 0); }, ":SQLExecDirectW:"},
            {"SetEnvAttr", [] { return EP::SQLSetEnvAttr(H(1), SQL_ATTR_ODBC_VERSION, nullptr, 0); },
             ":SQLSetEnvAttr:"},
            {"FreeHandle", [] { return EP::SQLFreeHandle(SQL_HANDLE_ENV, H(1)); },
             ":`anonymous-namespace'::SQLFreeHandle_IMPL:"},
            {"FreeStmtDrop", [] { return EP::SQLFreeStmt(H(1), SQL_DROP); },
             ":`anonymous-namespace'::SQLFreeHandle_IMPL:"},
            {"FreeStmtClose", [] { return EP::SQLFreeStmt(H(1), SQL_CLOSE); }, ":SQLFreeStmt:"},
            {"Disconnect", [] { return EP::SQLDisconnect(H(1)); }, ":SQLDisconnect:"},
            {"GetDiagRecW",
             [] { return EP::SQLGetDiagRecW(SQL_HANDLE_ENV, H(1), 1, nullptr, nullptr, nullptr, 0, nullptr); },
             ":SQLGetDiagRecW:"},
        };
        return s_cases;
    }

    // Runs each test with no driver and the state restored afterwards.
    class EntryPointsTest : public ::testing::Test
    {
    protected:
        // Stops a test at once if an earlier one left a driver or a changed state behind, since
        // the results would then depend on the order of the tests.
        void SetUp() override
        {
            ASSERT_FALSE(Driver::HasDriver());
            ASSERT_EQ(Drovo::ODBC::DRIVER_NOT_INITIALIZED, GetDriverState());
            Drovo::ODBC::SetFakeCleanupDuringStaticDestructionFlag(false);
        }

        void TearDown() override
        {
            SetDriverState(Drovo::ODBC::DRIVER_NOT_INITIALIZED);
            Drovo::ODBC::SetFakeCleanupDuringStaticDestructionFlag(false);
            // Asks HasDriver first because GetDriver would create a driver just to have it
            // destroyed. TakeDriver hands over the ownership, so the reset destroys the instance
            // here.
            if (Driver::HasDriver())
            {
                Driver::TakeDriver().reset();
            }
        }

        // A running driver as the first environment allocation leaves it, for the calls that
        // need one; the environment itself is not needed to check handles.
        void StartDriver()
        {
            // GetDriver creates the instance when there is none. The state is set by hand because
            // no environment allocation runs here to do it.
            ASSERT_NE(nullptr, Driver::GetDriver());
            SetDriverState(Drovo::ODBC::DRIVER_INITIALIZED);
        }
    };

    TEST_F(EntryPointsTest, EveryCallBeforeTheFirstEnvironmentIsRefusedAsNotYetInitialized)
    {
        for (const RefusedCase& entry : RefusedCases())
        {
            SQLRETURN result = SQL_SUCCESS;
            const std::string output = CapturedStderrOf(result, entry.m_call);
            EXPECT_EQ(SQL_ERROR, result) << entry.m_name;
            EXPECT_NE(std::string::npos, output.find(entry.m_nameInMessage)) << entry.m_name << ": " << output;
            // The entry points are spread over EntryPoints.cpp, EntryPointsDirect.cpp and
            // EntryPointsDispatched.cpp; the message names whichever holds the export.
            EXPECT_NE(std::string::npos, output.find("/CInterface/EntryPoints")) << output;
            // Holds only if the output ends with the message: the suffix has 30 characters, so in
            // an output of 100 characters it must be found at position 70.
            EXPECT_EQ(output.size() - std::string(": Driver not yet initialized!\n").size(),
                      output.rfind(": Driver not yet initialized!\n"))
                << entry.m_name << ": " << output;
        }
        // The table includes the allocation of a connection, so this also shows that only an
        // environment can bring the driver up.
        EXPECT_FALSE(Driver::HasDriver());
    }

    // After the exit handler, every call of every thread still running is refused: the process
    // hears it once, by the function's name, without the build's source path. Before, each
    // refusal printed "<source path>:<function>:<line>: Driver already destroyed!", hundreds
    // of lines in a run.
    TEST_F(EntryPointsTest, AfterTheExitHandlerEveryCallIsRefusedAndOnlyTheFirstSaysSo)
    {
        // Setting this state stands in for the exit handler, which cannot run in the middle of a
        // test, and it also arms the single report.
        SetDriverState(Drovo::ODBC::DRIVER_DESTROYED);
        // Works on a copy, because the table is shared by the tests. The environment allocation is
        // added only here: before the first environment it would succeed and start the driver
        // instead of being refused.
        std::vector<RefusedCase> cases = RefusedCases();
        cases.push_back({"AllocEnvironment",
                         []
                         {
                             SQLHANDLE out = nullptr;
                             return EP::SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &out);
                         },
                         ":SQLAllocHandle:"});
        for (const RefusedCase& entry : cases)
        {
            SQLRETURN result = SQL_SUCCESS;
            const std::string output = CapturedStderrOf(result, entry.m_call);
            EXPECT_EQ(SQL_ERROR, result) << entry.m_name;
            // The loop variable refers to the element inside the vector, so comparing addresses
            // tells the first entry from the others.
            const bool first = (&entry == &cases.front());
            EXPECT_EQ(first ? "SQLAllocHandle: Driver already destroyed!\n" : "", output) << entry.m_name;
        }
        EXPECT_FALSE(Driver::HasDriver());

        // Another exit (another process, in production) says it again.
        SetDriverState(Drovo::ODBC::DRIVER_DESTROYED);
        SQLRETURN result = SQL_SUCCESS;
        // Setting the state again armed the report although the value did not change. The line
        // names SQLExecute, so the name comes from the call that is refused first and is not kept
        // from the earlier report.
        EXPECT_EQ("SQLExecute: Driver already destroyed!\n",
                  CapturedStderrOf(result, [] { return EP::SQLExecute(H(1)); }));
        EXPECT_EQ(SQL_ERROR, result);
    }

    // The refusals after the exit come from whatever threads were still calling, all at once.
    TEST_F(EntryPointsTest, AfterTheExitHandlerThreadsRefusedAtOnceSayItOnce)
    {
        SetDriverState(Drovo::ODBC::DRIVER_DESTROYED);
        constexpr int REFUSING_THREADS = 8;
        constexpr int REFUSALS_PER_THREAD = 50;
        std::atomic<int> errors{0};
        // Holds each thread until all eight have arrived, so that their first refusals overlap and
        // compete for the one report.
        std::latch start(REFUSING_THREADS);
        testing::internal::CaptureStderr();
        {
            // The inner block ends the life of the threads: each jthread joins in its destructor,
            // so the output and the error count are complete before they are read below. The latch
            // and the counter are declared outside the block because the threads use them by
            // reference.
            std::vector<std::jthread> threads;
            for (int thread = 0; thread < REFUSING_THREADS; ++thread)
            {
                threads.emplace_back(
                    [&]
                    {
                        start.arrive_and_wait();
                        for (int call = 0; call < REFUSALS_PER_THREAD; ++call)
                        {
                            if (SQL_ERROR == EP::SQLFetch(H(1)))
                            {
                                errors.fetch_add(1);
                            }
                        }
                    });
            }
        }
        const std::string output = testing::internal::GetCapturedStderr();
        // All 8 * 50 = 400 calls must fail, although only one of them prints a line.
        EXPECT_EQ(REFUSING_THREADS * REFUSALS_PER_THREAD, errors.load());
        EXPECT_EQ("SQLFetch: Driver already destroyed!\n", output);
    }

    // A connect that completes while the process exits is followed by the driver manager's
    // SQLGetFunctions; unixODBC calls through a null pointer when that fails. Once the exit handler
    // ran, the answer comes from the constant tables, for a handle the driver never made; before
    // the first environment the call is refused as every other.
    TEST_F(EntryPointsTest, AfterTheExitHandlerTheFunctionsAreAnsweredFromTheConstantTables)
    {
        using Drovo::ODBC::ODBCFunctionsHelper;
        SetDriverState(Drovo::ODBC::DRIVER_DESTROYED);
        testing::internal::CaptureStderr();
        // Each 16-bit word of this form covers 16 function ids, one bit per id.
        SQLUSMALLINT bitmap[ODBCFunctionsHelper::ODBC3_BITMAP_SIZE] = {};
        EXPECT_EQ(SQL_SUCCESS, EP::SQLGetFunctions(H(1), SQL_API_ODBC3_ALL_FUNCTIONS, bitmap));
        SQLUSMALLINT expectedBitmap[ODBCFunctionsHelper::ODBC3_BITMAP_SIZE] = {};
        ODBCFunctionsHelper::GetFunctionsODBC3(expectedBitmap);
        EXPECT_TRUE(std::equal(std::begin(bitmap), std::end(bitmap), std::begin(expectedBitmap)));
        // Two bitmaps left at zero would also compare equal, so one function known to be present
        // is checked on its own. The macro takes the word at id / 16 and the bit at id % 16: id 44
        // is bit 12 of word 2.
        EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLGETFUNCTIONS));

        // The older form has a whole element for each function instead of a bit.
        SQLUSMALLINT array[ODBCFunctionsHelper::ODBC2_ARRAY_SIZE] = {};
        EXPECT_EQ(SQL_SUCCESS, EP::SQLGetFunctions(H(1), SQL_API_ALL_FUNCTIONS, array));
        SQLUSMALLINT expectedArray[ODBCFunctionsHelper::ODBC2_ARRAY_SIZE] = {};
        ODBCFunctionsHelper::GetFunctionsODBC2(expectedArray);
        EXPECT_TRUE(std::equal(std::begin(array), std::end(array), std::begin(expectedArray)));

        // One id is answered as to an ODBC 3 application: no environment is read.
        for (SQLUSMALLINT id = 1; id < ODBCFunctionsHelper::ODBC3_BITMAP_SIZE * 16; ++id)
        {
            // This id asks for the complete bitmap, which would be written far past the single
            // variable below. The loop starts at 1 for a similar reason, as 0 is
            // SQL_API_ALL_FUNCTIONS and asks for the whole array.
            if (SQL_API_ODBC3_ALL_FUNCTIONS == id)
            {
                continue;
            }
            // The start values 99 and 98 differ, so two calls that both write nothing cannot look
            // like agreement.
            SQLUSMALLINT answer = 99;
            std::uint16_t expected = 98;
            ODBCFunctionsHelper::GetFunction(id, expected, SQL_OV_ODBC3);
            // Even a null connection is accepted in this state, since the answer does not depend
            // on a connection.
            ASSERT_EQ(SQL_SUCCESS, EP::SQLGetFunctions(nullptr, id, &answer)) << id;
            ASSERT_EQ(expected, answer) << id;
        }
        // A null output pointer is also accepted here and the call still succeeds.
        EXPECT_EQ(SQL_SUCCESS, EP::SQLGetFunctions(H(1), SQL_API_SQLEXECDIRECT, nullptr));
        // The capture spans all the calls above, so none of them used the single report that a
        // refused call would print.
        EXPECT_EQ("", testing::internal::GetCapturedStderr());
        EXPECT_FALSE(Driver::HasDriver());

        // The same call in the other state without a driver must fail, which shows that the
        // constant tables answer only after the exit handler.
        SetDriverState(Drovo::ODBC::DRIVER_NOT_INITIALIZED);
        SQLUSMALLINT untouched = 99;
        SQLRETURN result = SQL_SUCCESS;
        testing::internal::CaptureStderr();
        result = EP::SQLGetFunctions(H(1), SQL_API_SQLEXECDIRECT, &untouched);
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_EQ(SQL_ERROR, result);
        EXPECT_EQ(99, untouched);
        EXPECT_NE(std::string::npos, output.find(":SQLGetFunctions:")) << output;
        EXPECT_NE(std::string::npos, output.find(": Driver not yet initialized!\n")) << output;
    }

    // With the flag set, calls that release a handle or a connection succeed in silence when there
    // is no driver, while the rest of the table is refused as usual.
    TEST_F(EntryPointsTest, RelaxedUnloadLetsOnlyTheReleasesSucceedSilently)
    {
        Drovo::ODBC::SetFakeCleanupDuringStaticDestructionFlag(true);
        for (std::int32_t state : {Drovo::ODBC::DRIVER_NOT_INITIALIZED, Drovo::ODBC::DRIVER_DESTROYED})
        {
            SetDriverState(state);
            // After the exit handler only the first refusal speaks.
            bool destroyedReported = false;
            for (const RefusedCase& entry : RefusedCases())
            {
                const std::string name = entry.m_name;
                // FreeStmtClose is not among them: SQL_CLOSE only closes the cursor and keeps the
                // statement, so it is refused like an ordinary call.
                const bool relaxed = ("FreeHandle" == name) || ("FreeStmtDrop" == name) || ("Disconnect" == name);
                SQLRETURN result = SQL_ERROR;
                const std::string output = CapturedStderrOf(result, entry.m_call);
                EXPECT_EQ(relaxed ? SQL_SUCCESS : SQL_ERROR, result) << name << " in state " << state;
                // Of the nine entries three are relaxed and silent. The other six each print
                // before initialization, but after the exit handler only AllocConnection does,
                // being the first refused.
                const bool speaks = !relaxed && ((Drovo::ODBC::DRIVER_DESTROYED != state) || !destroyedReported);
                EXPECT_EQ(speaks, !output.empty()) << name << ": " << output;
                // Only a real refusal uses up the report; a relaxed call leaves it for the next
                // one.
                destroyedReported = destroyedReported || (!relaxed && (Drovo::ODBC::DRIVER_DESTROYED == state));
            }
        }
    }

    TEST_F(EntryPointsTest, UnknownHandlesOfEveryKindAreInvalidAndNeverDereferenced)
    {
        // No environment is allocated, so the driver holds no handles at all and even the value 1
        // is unknown.
        StartDriver();
        int local = 0;
        // Covers null, small numbers of the kind the driver hands out, and the valid address of
        // something that is not a handle.
        for (void* handle : {static_cast<void*>(nullptr), H(1), H(99), static_cast<void*>(&local)})
        {
            EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLExecute(handle));
            EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLFetch(handle));
            EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLDisconnect(handle));
            EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, nullptr, 0));
            EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLSetDescField(handle, 1, SQL_DESC_NAME, nullptr, 0));
            EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLFreeHandle(SQL_HANDLE_DBC, handle));
            EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLFreeHandle(SQL_HANDLE_STMT, handle));
            EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLFreeStmt(handle, SQL_DROP));
            EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLFreeHandle(SQL_HANDLE_ENV, handle));
            // Nothing could be posted, so there is nothing to read either.
            EXPECT_EQ(SQL_INVALID_HANDLE,
                      EP::SQLGetDiagRecW(SQL_HANDLE_STMT, handle, 1, nullptr, nullptr, nullptr, 0, nullptr));
            EXPECT_EQ(SQL_INVALID_HANDLE,
                      EP::SQLGetDiagRecW(SQL_HANDLE_ENV, handle, 1, nullptr, nullptr, nullptr, 0, nullptr));
        }
        // ODBC numbers its handle kinds from 1 to 4, so 5 names none of them. SQLFreeHandle
        // answers with SQL_ERROR because the kind is wrong before any handle is looked up.
        EXPECT_EQ(SQL_ERROR, EP::SQLFreeHandle(5, H(1)));
        // SQLEndTran takes only environments and connections: any other kind is an invalid handle.
        EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLEndTran(5, H(1), SQL_COMMIT));
        EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLEndTran(SQL_HANDLE_STMT, H(1), SQL_COMMIT));
    }

    TEST_F(EntryPointsTest, UnknownHandlesAreLoggedUnderTheCallsName)
    {
        StartDriver();
        auto& logger = Drovo::ODBC::TestDataStore::GetLogger();
        // Starting the driver has already written lines, which are dropped so that only the three
        // calls below are compared.
        logger.ClearLines();
        EP::SQLColumnsW(H(42), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
        EP::SQLSetStmtAttr(H(42), SQL_ATTR_ASYNC_ENABLE, nullptr, 0);
        EP::SQLFreeHandle(SQL_HANDLE_DESC, H(42));
        const std::vector<std::string> lines = logger.GetLines();
        // The texts are fixed as they are logged: the wide SQLColumnsW appears without its suffix,
        // and the attribute call uses SQLStmtAttr on entry and exit but SQLSetStmtAttr in its
        // error. The exit line follows even when the call is refused early.
        const std::vector<std::string> expected = {"SQLColumns: entrance",
                                                   "SQLColumns: Invalid statement handle.",
                                                   "SQLColumns: ----- exit -----",
                                                   "SQLStmtAttr: entrance",
                                                   "SQLSetStmtAttr: Invalid statement handle.",
                                                   "SQLStmtAttr: ----- exit -----",
                                                   "SQLFreeHandle: entrance",
                                                   "SQLFreeHandle: Freeing descriptor handle.",
                                                   "SQLFreeHandle: Invalid descriptor handle.",
                                                   "SQLFreeHandle: ----- exit -----"};
        std::vector<std::string> relevant;
        for (const std::string& line : lines)
        {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test. Lines that mention GetDescriptor are left out, so the comparison does
            // not depend on them.
            if ((0 == line.rfind("SQL", 0)) && (std::string::npos == line.find("GetDescriptor")))
            {
                relevant.push_back(line);
            }
        }
        EXPECT_EQ(expected, relevant);
    }

    TEST_F(EntryPointsTest, AllocHandleRefusesBadInputWithoutLeavingADriverBehind)
    {
        // Starts from a value that is not null, so the check below proves that the refused call
        // cleared it.
        SQLHANDLE output = H(77);
        // An environment has no parent, so any input handle other than null is invalid. The
        // refusal must come before the driver is created, as the next checks show.
        EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLAllocHandle(SQL_HANDLE_ENV, H(5), &output));
        EXPECT_EQ(nullptr, output);
        EXPECT_FALSE(Driver::HasDriver());
        EXPECT_EQ(Drovo::ODBC::DRIVER_NOT_INITIALIZED, GetDriverState());

        StartDriver();
        // The earlier refusal already cleared the variable, so it is filled again to make the next
        // check mean something.
        output = H(77);
        EXPECT_EQ(SQL_ERROR, EP::SQLAllocHandle(5, nullptr, &output));
        EXPECT_EQ(nullptr, output);
        // With the driver running, the parent is looked up for each kind, and 3 is neither an
        // environment nor a connection.
        EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLAllocHandle(SQL_HANDLE_DBC, H(3), &output));
        EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLAllocHandle(SQL_HANDLE_STMT, H(3), &output));
        EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLAllocHandle(SQL_HANDLE_DESC, H(3), &output));
        EXPECT_EQ(nullptr, output);
    }

    TEST_F(EntryPointsTest, TheDriverCanBeTakenDownAndStartedAgain)
    {
        // The counts include drivers made by other tests in the process, so only the difference is
        // compared.
        const std::int32_t createdBefore = Drovo::ODBC::TestDataStore::GetCreatedDriverCount();
        const std::int32_t destroyedBefore = Drovo::ODBC::TestDataStore::GetDestroyedDriverCount();
        for (int cycle = 0; cycle < 2; ++cycle)
        {
            Driver* driver = Driver::GetDriver();
            ASSERT_NE(nullptr, driver);
            // A second call returns the existing instance instead of making another.
            EXPECT_EQ(driver, Driver::GetDriver());
            EXPECT_NE(nullptr, driver->GetLog());
            // A fresh driver hands out handle values from 1 again.
            EXPECT_EQ(H(1), driver->GenerateStatementHandle());
            // Gives back the number just generated, so the driver goes down without a statement
            // handle in its map.
            driver->GetStatementHandleMap().DisassociateHandle(H(1));
            // Ownership moves to this local pointer, so the instance is destroyed at the end of
            // each pass and both are gone before the counts are read.
            std::unique_ptr<Driver> taken = Driver::TakeDriver();
            EXPECT_EQ(driver, taken.get());
            EXPECT_FALSE(Driver::HasDriver());
        }
        EXPECT_EQ(createdBefore + 2, Drovo::ODBC::TestDataStore::GetCreatedDriverCount());
        EXPECT_EQ(destroyedBefore + 2, Drovo::ODBC::TestDataStore::GetDestroyedDriverCount());
    }

    // Before: every start registered the exit handler again, 32 bytes that stayed with the C run
    // time until exit; the driver manager starts the driver anew at every connect after a last
    // disconnect (20,000 connect cycles kept 640 KB).
    TEST_F(EntryPointsTest, StartingTheDriverAgainRegistersTheExitHandlerOnlyOnce)
    {
        // Each pass is a complete start and stop, because freeing the only environment takes the
        // driver down again.
        for (int start = 0; start < 3; ++start)
        {
            SQLHANDLE environment = nullptr;
            ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &environment));
            EXPECT_EQ(Drovo::ODBC::DRIVER_INITIALIZED, GetDriverState());
            ASSERT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_ENV, environment));
            EXPECT_EQ(Drovo::ODBC::DRIVER_NOT_INITIALIZED, GetDriverState());
        }
        // An absolute count works whether an earlier test or this loop made the first start, as
        // the handler is registered once for the whole process.
        EXPECT_EQ(1, Drovo::ODBC::GetDriverStateExitHandlerRegistrations());
    }

    TEST_F(EntryPointsTest, StartUpLogsTheSevenBannerLinesInOrder)
    {
        auto& logger = Drovo::ODBC::TestDataStore::GetLogger();
        logger.ClearLines();
        // SetUp has checked that no driver exists, so this call creates one and thereby writes the
        // banner.
        ASSERT_NE(nullptr, Driver::GetDriver());
        std::vector<std::string> banner;
        for (const std::string& line : logger.GetLines())
        {
            if (0 == line.rfind("Initialize: ", 0))
            {
                // Cuts out the text between the prefix and the next colon. In "Initialize:
                // Bitness: 64-bit" the first space is at 11 and the colon at 19, so 19 - 11 - 1 =
                // 7 characters from position 12 give "Bitness".
                banner.push_back(line.substr(line.find(' ') + 1, line.find(':', 12) - line.find(' ') - 1));
            }
        }
        const std::vector<std::string> expected = {"Default Database CHAR Encoding",
                                                   "Default Database WCHAR Encoding",
                                                   "Driver ANSI CHAR Encoding",
                                                   "Driver Manager WCHAR Encoding",
                                                   "Detected Driver Manager",
                                                   "Locale name",
                                                   "Bitness"};
        EXPECT_EQ(expected, banner);
        // The lambda is called on the spot and returns a copy of the first line that mentions the
        // bitness, or an empty string that fails the comparison. The expected text holds for a
        // 64-bit build.
        EXPECT_EQ("Initialize: Bitness: 64-bit", logger.GetLines().empty() ? "" : [&] {
            for (const std::string& line : logger.GetLines())
            {
                if (std::string::npos != line.find("Bitness"))
                {
                    return line;
                }
            }
            return std::string();
        }());
    }
}

namespace
{
    // Here the driver is started by a real environment allocation and not by StartDriver, so the
    // state changes tested are those made by the entry points.
    class EnvironmentLifeCycleTest : public EntryPointsTest
    {
    protected:
        SQLHANDLE AllocEnvironment()
        {
            SQLHANDLE handle = nullptr;
            EXPECT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &handle));
            return handle;
        }
    };

    TEST_F(EnvironmentLifeCycleTest, TheLastEnvironmentTakesTheDriverDownAndTheNextOneStartsAFreshDriver)
    {
        SQLHANDLE first = AllocEnvironment();
        // Handle values count up from 1 in a driver that has just started.
        EXPECT_EQ(H(1), first);
        EXPECT_EQ(Drovo::ODBC::DRIVER_INITIALIZED, GetDriverState());
        SQLHANDLE second = AllocEnvironment();
        EXPECT_EQ(H(2), second);

        // One environment is still alive, so the driver must stay.
        EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_ENV, second));
        EXPECT_TRUE(Driver::HasDriver());
        EXPECT_EQ(Drovo::ODBC::DRIVER_INITIALIZED, GetDriverState());
        // A handle the driver does not hold changes nothing.
        EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLFreeHandle(SQL_HANDLE_ENV, second));
        EXPECT_TRUE(Driver::HasDriver());

        // Only now is the last environment gone. The repeated release above must not have been
        // counted, or the driver would already be down.
        EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_ENV, first));
        EXPECT_FALSE(Driver::HasDriver());
        EXPECT_EQ(Drovo::ODBC::DRIVER_NOT_INITIALIZED, GetDriverState());

        SQLRETURN refused = SQL_SUCCESS;
        // The value 1 was a live environment a moment ago, but the state is checked before any
        // handle, so the call is refused as if nothing had ever been started.
        const std::string output = CapturedStderrOf(refused, [] { return EP::SQLExecute(H(1)); });
        EXPECT_EQ(SQL_ERROR, refused);
        EXPECT_NE(std::string::npos, output.find(":SQLExecute:")) << output;
        EXPECT_NE(std::string::npos, output.find("Driver not yet initialized!")) << output;

        SQLHANDLE again = AllocEnvironment();
        // The number is 1 because the new driver begins its own count, not because the old driver
        // kept a list of freed numbers.
        EXPECT_EQ(H(1), again);
        EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_ENV, again));
        EXPECT_FALSE(Driver::HasDriver());
    }

    // Freed numbers queue up and the oldest is handed out first; a new number is made only when
    // the queue is empty.
    TEST_F(EnvironmentLifeCycleTest, FreedHandleNumbersAreReusedInTheOrderTheyWereFreed)
    {
        std::vector<SQLHANDLE> handles;
        for (int i = 0; i < 5; ++i)
        {
            handles.push_back(AllocEnvironment());
        }
        EXPECT_EQ(H(5), handles.back());
        EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_ENV, H(2)));
        EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_ENV, H(5)));
        // After 2 and then 5 were freed, the next allocations give 2, 5 and then the new number 6.
        // Taking the latest freed number first would give 5 here.
        EXPECT_EQ(H(2), AllocEnvironment());
        EXPECT_EQ(H(5), AllocEnvironment());
        EXPECT_EQ(H(6), AllocEnvironment());
        // The numbers 1 to 6 are all in use at this point, so each release succeeds and the last
        // one takes the driver down.
        for (std::uintptr_t handle = 1; handle <= 6; ++handle)
        {
            EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_ENV, H(handle))) << handle;
        }
        EXPECT_FALSE(Driver::HasDriver());
    }

    TEST_F(EnvironmentLifeCycleTest, AnEnvironmentHandleUsedAsAnotherKindIsInvalidAndPostsNothing)
    {
        SQLHANDLE environment = AllocEnvironment();
        SQLINTEGER version = 0;
        EXPECT_EQ(SQL_SUCCESS, EP::SQLGetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr));
        // The application has set no version, so this is the value an environment starts with.
        EXPECT_EQ(SQL_OV_ODBC3, version);

        // A handle is valid only for its own kind: the number is known as an environment, but not
        // as a statement or a connection.
        EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLExecute(environment));
        EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLDisconnect(environment));
        EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLFreeHandle(SQL_HANDLE_STMT, environment));
        EXPECT_EQ(SQL_INVALID_HANDLE,
                  EP::SQLGetDiagRecW(SQL_HANDLE_DBC, environment, 1, nullptr, nullptr, nullptr, 0, nullptr));
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        // SQL_NO_DATA means that the handle is valid and holds no record, so the misuse above was
        // not posted on the environment whose number was passed.
        EXPECT_EQ(SQL_NO_DATA, EP::SQLGetDiagRecW(SQL_HANDLE_ENV, environment, 1, state, &native, nullptr, 0, nullptr));
        EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_ENV, environment));
    }

    TEST_F(EnvironmentLifeCycleTest, TheAnsiDiagnosticRecordIsCutToTheBufferAndReportsItsFullLength)
    {
        SQLHANDLE environment = AllocEnvironment();
        // An invalid ODBC version is refused with a diagnostic on the environment.
        EXPECT_EQ(SQL_ERROR,
                  EP::SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(99), 0));
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR full[512] = {};
        SQLSMALLINT fullLength = 0;
        ASSERT_EQ(SQL_SUCCESS,
                  EP::SQLGetDiagRec(SQL_HANDLE_ENV, environment, 1, state, &native, full, sizeof(full), &fullLength));
        EXPECT_EQ(5u, std::string(reinterpret_cast<char*>(state)).size());
        // The message must be longer than the small buffer used below, otherwise nothing would be
        // cut and the second read would prove nothing.
        ASSERT_GT(fullLength, 10);
        SQLCHAR small[10] = {};
        SQLSMALLINT smallLength = 0;
        EXPECT_EQ(SQL_SUCCESS_WITH_INFO, EP::SQLGetDiagRec(SQL_HANDLE_ENV, environment, 1, state, &native, small,
                                                           sizeof(small), &smallLength));
        // The length reported is that of the whole message, not of the part copied, so an
        // application can size its buffer for a second read.
        EXPECT_EQ(fullLength, smallLength);
        // Of the ten bytes one goes to the terminator, which leaves the first nine characters of
        // the message.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(full), 9), std::string(reinterpret_cast<char*>(small)));
        // Reading did not post anything: the record is still the only one.
        EXPECT_EQ(SQL_NO_DATA, EP::SQLGetDiagRec(SQL_HANDLE_ENV, environment, 2, state, &native, small, sizeof(small),
                                                 &smallLength));
        EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_ENV, environment));
    }
}
