/*
 * Gives ODBC tests an in-memory data source with fixed answers. Loading the code registers a
 * driver factory; each driver it creates points its connections at one shared script, whose
 * callbacks take the connect, pick a query executor from the statement text and supply catalog
 * rows. The counters, the gate and the logger are shared by the whole process, and tests reach
 * them through the free functions. To catch work in progress, a test calls HoldWork(true) before
 * starting it, then WaitUntilHeld, and HoldWork(false) to let it go on.
 */
#include "ODBC/TestDataStore/TestDataStore.h"

#include "DSI/Client/DSIMetadataTableID.h"
#include "DSI/Client/DSIOutputMetadataColumnTag.h"
#include "DSI/Core/DSIConnection.h"
#include "DSI/Core/DSIDriverFactory.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "DSI/Properties/DSIPropertyUtilities.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/DataStore/FakeDataStore.h"
#include "TestSupport/DataStore/EchoQueryExecutor.h"
#include "TestSupport/DataStore/TableQueryExecutor.h"
#include "TestSupport/Gate.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sqlext.h>

namespace Drovo::ODBC::TestDataStore
{
    namespace
    {
        // Constant initialization makes the counters valid before any dynamic initializer runs,
        // and atomics allow connections on several threads to count at once. Nothing here resets
        // them, so a test should compare with a reading it took earlier rather than with an
        // absolute number.
        constinit std::atomic<std::int32_t> s_created{0};
        constinit std::atomic<std::int32_t> s_destroyed{0};
        constinit std::atomic<std::int32_t> s_connects{0};
        constinit std::atomic<std::int32_t> s_disconnects{0};

        // The gate of HoldWork, open until a test holds work: a function-local static, so that no
        // load order matters.
        DrovoTest::Gate& GetGate()
        {
            // Never deleted, so a thread that reaches the gate while the process is exiting does
            // not touch a destroyed object.
            static DrovoTest::Gate* s_gate = new DrovoTest::Gate(true);
            return *s_gate;
        }

        // Called by the connect and catalog callbacks. The prepare, execute and disconnect
        // callbacks do not call it, so a closed gate does not hold them here.
        void PassGate()
        {
            GetGate().Pass();
        }

        // Uses up in_args: the caller starts and ends the list and must not read from it again
        // after this call.
        std::string Format(const char* in_format, va_list in_args)
        {
            char text[2048];
            // Output beyond 2047 characters is cut, with the terminator still written. A recorded
            // parameter takes two digits per byte, so after the 20 characters of "set 1 parameter
            // 1 = " only 1013 whole bytes of a long value still fit in the log line.
            std::vsnprintf(text, sizeof(text), in_format, in_args);
            return text;
        }

        // The queries the store answers, by their exact text.
        const std::map<std::string, std::vector<DrovoTest::TableResult>>& GetQueries()
        {
            // Built once, on the first call, and never changed or freed, so references into the
            // map stay valid for the life of the process.
            static const auto* s_queries = []
            {
                using DrovoTest::TableResult;
                // The rows cover edge cases: BIG holds 10000000000, which does not fit in 32 bits,
                // and row 2 has nulls where row 3 has an empty BYTES value, which is not the same
                // as null. WIDE is written as UTF-8 bytes; the "t" after \xa9 ends the escape only
                // because it is not a hex digit, while a letter from a to f there would be read as
                // part of it.
                const TableResult people{{{"ID", SQL_INTEGER},
                                          {"NAME", SQL_VARCHAR},
                                          {"SCORE", SQL_DOUBLE},
                                          {"BIG", SQL_BIGINT},
                                          {"WIDE", SQL_WVARCHAR},
                                          {"BYTES", SQL_VARBINARY}},
                                         {{"1", "ada", "1.5", "10000000000", "\xc3\xa9t\xc3\xa9", "AB"},
                                          {"2", std::nullopt, "2.5", "-3", std::nullopt, std::nullopt},
                                          {"3", "grace hopper", "3.5", "0", "x", ""}},
                                         0};
                // A result without columns carries just a count of changed rows, so BATCH gives a
                // count of 2, then the people rows, then a count of 1. The map is sorted by text
                // and BATCH comes first; WAIT FOR CANCEL borrows the first entry, so adding a
                // query that sorts earlier changes what that statement answers.
                auto* queries = new std::map<std::string, std::vector<TableResult>>{
                    {"SELECT * FROM people", {people}},
                    {"SELECT * FROM empty", {TableResult{{{"ID", SQL_INTEGER}}, {}, 0}}},
                    {"UPDATE people", {TableResult{{}, {}, 3}}},
                    {"UPDATE nobody", {TableResult{{}, {}, 0}}},
                    {"BATCH", {TableResult{{}, {}, 2}, people, TableResult{{}, {}, 1}}}};
                return queries;
            }();
            return *s_queries;
        }

        // "RECORD" followed by parameter markers: one row changed per parameter set, and every
        // value the store receives logged as "Execute: set <n> parameter <m> = <hex bytes>" (or
        // "NULL"), so that a client in another process can see what its parameters became.
        Support::AutoPtr<DSI::IQueryExecutor> MakeRecordingExecutor(DSI::IConnection& in_connection,
                                                                   const std::string& in_text)
        {
            auto* executor = new DrovoTest::TableQueryExecutor(in_connection, {DrovoTest::TableResult{{}, {}, 1}});
            // Counts every question mark in the text, including one inside a quoted literal:
            // "RECORD ?, ?" gives 2.
            executor->m_numParams = static_cast<std::uint16_t>(std::count(in_text.begin(), in_text.end(), '?'));
            executor->m_recordParameters = true;
            // The callback is stored in the executor it captures, so a plain pointer is enough; an
            // owning one would make the executor keep itself alive.
            executor->m_onExecute = [executor]
            {
                for (std::size_t set = 0; set < executor->m_receivedSets.size(); ++set)
                {
                    const auto& values = executor->m_receivedSets[set];
                    for (std::size_t parameter = 0; parameter < values.size(); ++parameter)
                    {
                        // Null and empty stay distinguishable: a null value is logged as "NULL",
                        // an empty one as nothing after the equals sign.
                        std::string shown = "NULL";
                        if (values[parameter])
                        {
                            shown.clear();
                            // The bytes are read as unsigned so that values from 0x80 up give
                            // valid indexes: 0xc3 gives 12 and 3, shown as "c3". With a signed
                            // char the shift could yield a negative index.
                            for (const unsigned char byte : *values[parameter])
                            {
                                static constexpr char DIGITS[] = "0123456789abcdef";
                                shown.push_back(DIGITS[byte >> 4]);
                                shown.push_back(DIGITS[byte & 15]);
                            }
                        }
                        // Sets and parameters are numbered from 1 in the log. The text "ada" as
                        // second parameter of the first set becomes "Execute: set 1 parameter 2 =
                        // 616461".
                        GetLogger().LogInfo("", "", "Execute", "set %zu parameter %zu = %s", set + 1, parameter + 1,
                                            shown.c_str());
                    }
                }
            };
            return Support::AutoPtr<DSI::IQueryExecutor>(executor);
        }

        // The catalog of the small store: catalog "proj", schema "sales", the tables "people" and
        // "orders", the columns of "people", a unique index on people.ID sorted ascending, and the
        // types INTEGER and VARCHAR.
        std::vector<std::map<std::int32_t, std::u16string>> GetCatalogRows(DSI::DSIMetadataTableID in_table)
        {
            using namespace DSI;
            // The rows are written by hand and not derived from the query results, so a change to
            // the people table has to be made in both places. All values are text, numeric ones
            // included.
            switch (in_table)
            {
                case DSI_TABLES_METADATA:
                    return {{{DSI_CATALOG_NAME_COLUMN_TAG, u"proj"},
                             {DSI_SCHEMA_NAME_COLUMN_TAG, u"sales"},
                             {DSI_TABLE_NAME_COLUMN_TAG, u"orders"},
                             {DSI_TABLE_TYPE_COLUMN_TAG, u"TABLE"}},
                            {{DSI_CATALOG_NAME_COLUMN_TAG, u"proj"},
                             {DSI_SCHEMA_NAME_COLUMN_TAG, u"sales"},
                             {DSI_TABLE_NAME_COLUMN_TAG, u"people"},
                             {DSI_TABLE_TYPE_COLUMN_TAG, u"TABLE"}}};
                case DSI_COLUMNS_METADATA:
                    // Describes ID, which is not nullable, and NAME, which is. The data types are
                    // the ODBC codes as text: 4 is SQL_INTEGER and 12 is SQL_VARCHAR.
                    return {{{DSI_CATALOG_NAME_COLUMN_TAG, u"proj"},
                             {DSI_SCHEMA_NAME_COLUMN_TAG, u"sales"},
                             {DSI_TABLE_NAME_COLUMN_TAG, u"people"},
                             {DSI_COLUMN_NAME_COLUMN_TAG, u"ID"},
                             {DSI_DATA_TYPE_COLUMN_TAG, u"4"},
                             {DSI_TYPE_NAME_COLUMN_TAG, u"INTEGER"},
                             {DSI_NULLABLE_COLUMN_TAG, u"0"},
                             {DSI_ORDINAL_POSITION_COLUMN_TAG, u"1"}},
                            {{DSI_CATALOG_NAME_COLUMN_TAG, u"proj"},
                             {DSI_SCHEMA_NAME_COLUMN_TAG, u"sales"},
                             {DSI_TABLE_NAME_COLUMN_TAG, u"people"},
                             {DSI_COLUMN_NAME_COLUMN_TAG, u"NAME"},
                             {DSI_DATA_TYPE_COLUMN_TAG, u"12"},
                             {DSI_TYPE_NAME_COLUMN_TAG, u"VARCHAR"},
                             {DSI_NULLABLE_COLUMN_TAG, u"1"},
                             {DSI_ORDINAL_POSITION_COLUMN_TAG, u"2"}}};
                case DSI_STATISTICS_METADATA:
                    // The uniqueness column is worded in the negative, so "0" marks the index as
                    // unique.
                    return {{{DSI_CATALOG_NAME_COLUMN_TAG, u"proj"},
                             {DSI_SCHEMA_NAME_COLUMN_TAG, u"sales"},
                             {DSI_TABLE_NAME_COLUMN_TAG, u"people"},
                             {DSI_NON_UNIQUE_COLUMN_TAG, u"0"},
                             {DSI_INDEX_NAME_COLUMN_TAG, u"people_id"},
                             {DSI_INDEX_TYPE_COLUMN_TAG, u"3"},
                             {DSI_ORDINAL_POSITION_COLUMN_TAG, u"1"},
                             {DSI_COLUMN_NAME_COLUMN_TAG, u"ID"},
                             {DSI_ASC_OR_DESC_COLUMN_TAG, u"A"}}};
                case DSI_TYPE_INFO_METADATA:
                    return {{{DSI_TYPE_NAME_COLUMN_TAG, u"INTEGER"},
                             {DSI_DATA_TYPE_COLUMN_TAG, u"4"},
                             {DSI_COLUMN_SIZE_COLUMN_TAG, u"10"},
                             {DSI_NULLABLE_COLUMN_TAG, u"1"}},
                            {{DSI_TYPE_NAME_COLUMN_TAG, u"VARCHAR"},
                             {DSI_DATA_TYPE_COLUMN_TAG, u"12"},
                             {DSI_COLUMN_SIZE_COLUMN_TAG, u"65535"},
                             {DSI_NULLABLE_COLUMN_TAG, u"1"}}};
                // Any other metadata table yields no rows instead of an error.
                default:
                    return {};
            }
        }

        // What every connection of the test driver answers (each keeps its own copy): it connects
        // with whatever settings it is given (a "FAIL" setting of "1" makes the connect fail), keeps
        // them, never prompts and asks for nothing more; catalog functions answer the small catalog
        // above and a few fixed queries are answered. Connects and catalog functions pass the gate.
        const DrovoTest::DataStoreScript& GetConnectionScript()
        {
            static const DrovoTest::DataStoreScript* s_script = []
            {
                auto* script = new DrovoTest::DataStoreScript();
                script->m_acceptsConnect = true;
                // The gate comes first and the counter last, so a connect that is being held has
                // not yet stored its settings and does not show in GetConnectCount.
                script->m_onConnected =
                    [](DrovoTest::FakeConnection& io_connection, const DSI::DSIConnSettingRequestMap& in_settings)
                {
                    PassGate();
                    io_connection.KeepConnectionSettings(in_settings);
                    // "TXN" = "1": the connection keeps transactions (counted, not sent anywhere).
                    if ("1" == DSI::DSIConnection::GetSettingFromMap(Support::drovo_wstring(u"TXN"), in_settings,
                                                                      Support::Variant(std::string()))
                                   .GetStringValue())
                    {
                        // Changes the script copy of this connection only, so other connections
                        // keep working without transactions. The property set next makes the
                        // connection report that support as well.
                        io_connection.Script().m_keepsTransactions = true;
                        DSI::DSIPropertyUtilities::SetTransactionSupport(&io_connection, DSI::DSI_TC_DML);
                    }
                    // The catalog functions list the catalog of the small store when none is named.
                    io_connection.SetProperty(
                        DSI::DSI_CONN_CURRENT_CATALOG,
                        Support::AttributeData::MakeNewAttributeDataFromWString(Support::drovo_wstring(u"proj")));
                    ++s_connects;
                };
                // Does not pass the gate, so a connection can be closed and counted while other
                // work is held.
                script->m_onDisconnect = []
                {
                    ++s_disconnects;
                };
                script->m_answersSettings = true;
                script->m_canPrompt = false;
                script->m_hasDialog = true;
                script->m_dialogConfirms = false;
                // Chooses the executor by text, case-sensitively, and the order matters: the
                // RECORD and ECHO prefixes are tested before the fixed queries, so a fixed query
                // starting with either word would never be found. Unknown text fails here, at
                // prepare, not at execute.
                script->m_onPrepare = [](DSI::IConnection& in_connection,
                                         const Support::drovo_wstring& in_sql) -> Support::AutoPtr<DSI::IQueryExecutor>
                {
                    const std::string text = in_sql.GetAsUTF8();
                    // Searching backwards from position 0 can match only at the start, which makes
                    // this a prefix test; "RECORDED" passes too.
                    if (0 == text.rfind("RECORD", 0))
                    {
                        return MakeRecordingExecutor(in_connection, text);
                    }
                    if ("WAIT FOR CANCEL" == text)
                    {
                        // Runs until the application cancels it from another thread.
                        auto* executor = new DrovoTest::TableQueryExecutor(in_connection, GetQueries().begin()->second);
                        executor->m_onExecute = [executor]
                        {
                            // Logged before the wait starts, so a test can watch for this line to
                            // know that the statement is executing before it cancels.
                            GetLogger().LogInfo("Drovo::ODBC::TestDataStore", "TableQueryExecutor", "Execute",
                                                "waiting for a cancel");
                            // The limit keeps a test whose cancel never arrives from hanging:
                            // after ten seconds without one, nothing is thrown and the statement
                            // goes on to answer normally.
                            if (executor->WaitForCancel(std::chrono::seconds(10)))
                            {
                                DROVO_THROW(Support::ErrorException(Support::DIAG_OPER_CANCELED, Support::ODBC_ERROR,
                                                                    Support::drovo_wstring(u"OperationCanceled")));
                            }
                        };
                        return Support::AutoPtr<DSI::IQueryExecutor>(executor);
                    }
                    if (0 == text.rfind("ECHO", 0))
                    {
                        // Answers its parameters, one row per parameter set.
                        const auto markers = static_cast<std::uint16_t>(std::count(text.begin(), text.end(), '?'));
                        // One column is expected per question mark, so "ECHO ?, ?" is prepared
                        // with two parameters.
                        return Support::AutoPtr<DSI::IQueryExecutor>(
                            new DrovoTest::EchoQueryExecutor(in_connection, markers));
                    }
                    const auto found = GetQueries().find(text);
                    if (GetQueries().end() == found)
                    {
                        // Any other text is a query this small store cannot run.
                        DROVO_THROW(Support::ErrorException(Support::DIAG_OPTL_FEAT_NOT_IMPLD, Support::ODBC_ERROR,
                                                            Support::drovo_wstring(u"FuncNotSupported")));
                    }
                    return Support::AutoPtr<DSI::IQueryExecutor>(
                        new DrovoTest::TableQueryExecutor(in_connection, found->second));
                };
                script->m_onCatalogFunction = []
                {
                    PassGate();
                };
                // The function receives only the kind of metadata table, so it returns the full
                // list whatever names or patterns the application asked for.
                script->m_catalogRows = &GetCatalogRows;
                return script;
            }();
            return *s_script;
        }

        // Counts its own creation and destruction, so a test can compare the two totals to see
        // whether drivers are released.
        class TestDriver : public DrovoTest::FakeDriver
        {
        public:
            TestDriver()
            {
                ++s_created;
                // All drivers point at the same script object, which is never freed and therefore
                // outlives them.
                m_connectionPrototype = &GetConnectionScript();
                m_log = &GetLogger();
            }
            ~TestDriver() override { ++s_destroyed; }
        };

        // Makes a new driver on every call and hands ownership to the caller; no instance handle
        // is used, so it is set to null.
        class TestDriverFactory : public DSI::IDriverFactory
        {
        public:
            Support::AutoPtr<DSI::IDriver> CreateDriver(void*& out_instanceHandle) override
            {
                out_instanceHandle = nullptr;
                return Support::AutoPtr<DSI::IDriver>(new TestDriver());
            }
        };

        // Installed when the unit is loaded; the factory itself needs no construction order.
        constinit TestDriverFactory s_factory;

        // Runs when the binary is loaded, possibly before dynamic initializers elsewhere. It
        // therefore touches only the constant-initialized factory, which stays owned by this code.
        __attribute__((constructor)) void InstallFactory()
        {
            DSI::DSIDriverFactory::SetFactory(&s_factory);
        }
    }

// Defines one variadic logging method. Variadic arguments cannot be passed on as they are, so they
// are turned into text before Add is called. The first two arguments and the level are dropped:
// LogError and LogInfo with the same function and text leave identical lines.
#define DROVO_RECORDING_LOGGER_CALL(in_method)                                                                         \
    void RecordingLogger::in_method(const char*, const char*, const char* in_function, const char* in_format, ...)     \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, in_format);                                                                                     \
        const std::string text = Format(in_format, args);                                                              \
        va_end(args);                                                                                                  \
        Add(in_function, text);                                                                                        \
    }
    DROVO_RECORDING_LOGGER_CALL(LogDebug)
    DROVO_RECORDING_LOGGER_CALL(LogError)
    DROVO_RECORDING_LOGGER_CALL(LogFatal)
    DROVO_RECORDING_LOGGER_CALL(LogInfo)
    DROVO_RECORDING_LOGGER_CALL(LogTrace)
    DROVO_RECORDING_LOGGER_CALL(LogWarning)
#undef DROVO_RECORDING_LOGGER_CALL

    void RecordingLogger::LogError(const char*, const char*, const char* in_function,
                                   Support::ErrorException& in_exception)
    {
        // The prefix sets a logged exception apart from formatted text; what follows is the
        // message key or text, not the full diagnostic.
        Add(in_function, "exception " + in_exception.GetMessageKeyOrText().GetAsUTF8());
    }

    void RecordingLogger::LogFunctionEntrance(const char*, const char*, const char* in_function)
    {
        Add(in_function, "entrance");
    }

    // Returns a copy made under the lock, so a test can walk through the lines while other threads
    // go on logging.
    std::vector<std::string> RecordingLogger::GetLines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    // Empties the list in memory only; lines already appended to the log file remain there.
    void RecordingLogger::ClearLines()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

    void RecordingLogger::Add(const char* in_function, const std::string& in_text)
    {
        // A null function name becomes an empty one, since building a string from a null pointer
        // is undefined; the line then starts with ": ".
        const std::string line = std::string((nullptr != in_function) ? in_function : "") + ": " + in_text;
        std::lock_guard lock(m_mutex);
        m_lines.push_back(line);
        // Looked up for every line, so the file can be switched on or off while the process runs.
        // The lock is still held, which keeps the file in the same order as the list and stops
        // threads from mixing their lines.
        if (const char* path = std::getenv("DROVO_TEST_DRIVER_LOG"))
        {
            // The temporary stream is closed at the end of the statement, which flushes the line
            // so that another process can read it at once. If the file cannot be opened, the line
            // is kept in memory only and no error is raised.
            std::ofstream(path, std::ios::app) << line << '\n';
        }
    }

    // Created on first use and never deleted, because drivers keep a pointer to it and may still
    // log during process exit.
    RecordingLogger& GetLogger()
    {
        static RecordingLogger* s_logger = new RecordingLogger();
        return *s_logger;
    }

    std::int32_t GetCreatedDriverCount()
    {
        return s_created.load();
    }

    std::int32_t GetDestroyedDriverCount()
    {
        return s_destroyed.load();
    }
}

namespace Drovo::ODBC::TestDataStore
{
    // Counts connects that ran to the end of the callback, not attempts.
    std::int32_t GetConnectCount()
    {
        return s_connects.load();
    }

    std::int32_t GetDisconnectCount()
    {
        return s_disconnects.load();
    }
}

namespace Drovo::ODBC::TestDataStore
{
    // Acts on the single gate of the process, so it affects every connection. A test that closes
    // it must open it again, or later connects and catalog calls will be held too.
    void HoldWork(bool in_hold)
    {
        if (in_hold)
        {
            GetGate().Close();
        }
        else
        {
            GetGate().Open();
        }
    }

    // A momentary reading that may be outdated once returned; WaitUntilHeld suits a test that
    // needs a certain number.
    std::int32_t GetHeldCount()
    {
        return GetGate().Waiting();
    }

    // Waits at most ten seconds for in_count threads to be waiting at the gate. Callers should
    // check the result before relying on the work being held.
    bool WaitUntilHeld(std::int32_t in_count)
    {
        return GetGate().AwaitWaitingFor(in_count, std::chrono::seconds(10));
    }
}
