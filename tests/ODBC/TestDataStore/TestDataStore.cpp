#include "ODBC/TestDataStore/TestDataStore.h"

#include "DSI/Core/DSIConnection.h"
#include "DSI/Core/DSIDataEngine.h"
#include "DSI/Core/DSIDriver.h"
#include "DSI/Core/DSIDriverFactory.h"
#include "DSI/Core/DSIEnvironment.h"
#include "DSI/Exceptions/DSIException.h"
#include "DSI/Core/DSIStatement.h"
#include "DSI/Interfaces/IQueryExecutor.h"
#include "Support/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/Gate.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace Drovo::ODBC::TestDataStore
{
namespace
{
    constinit std::atomic<std::int32_t> s_created{0};
    constinit std::atomic<std::int32_t> s_destroyed{0};
    constinit std::atomic<std::int32_t> s_connects{0};
    constinit std::atomic<std::int32_t> s_disconnects{0};

    // The gate of HoldWork, open until a test holds work: a function-local static, so that no
    // load order matters.
    DrovoTest::Gate& GetGate()
    {
        static DrovoTest::Gate* s_gate = new DrovoTest::Gate(true);
        return *s_gate;
    }

    void PassGate()
    {
        GetGate().Pass();
    }

    std::string Format(const char* in_format, va_list in_args)
    {
        char text[2048];
        std::vsnprintf(text, sizeof(text), in_format, in_args);
        return text;
    }

    // Catalog functions answer empty results over the base's standard columns; queries are not
    // part of this data store.
    class TestDataEngine : public DSI::DSIDataEngine
    {
    public:
        explicit TestDataEngine(DSI::IStatement* in_statement) : DSI::DSIDataEngine(in_statement) {}

        using DSI::DSIDataEngine::MakeNewMetadataTable;
        Support::AutoPtr<DSI::DSIMetadataSource> MakeNewMetadataTable(DSI::DSIMetadataTableID,
                                                                      const DSI::DSIMetadataRestrictions&,
                                                                      const Support::drovo_wstring&,
                                                                      const Support::drovo_wstring&, bool) override
        {
            PassGate();
            return Support::AutoPtr<DSI::DSIMetadataSource>();
        }

        using DSI::DSIDataEngine::Prepare;
        Support::AutoPtr<DSI::IQueryExecutor> Prepare(const Support::drovo_wstring&) override
        {
            DROVO_THROW(Support::ErrorException(Support::DIAG_OPTL_FEAT_NOT_IMPLD, Support::ODBC_ERROR,
                                                Support::drovo_wstring(u"FuncNotSupported")));
        }
    };

    class TestStatement : public DSI::DSIStatement
    {
    public:
        explicit TestStatement(DSI::IConnection* in_connection) : DSI::DSIStatement(in_connection, true) {}

        Support::AutoPtr<DSI::IDataEngine> CreateDataEngine() override
        {
            return Support::AutoPtr<DSI::IDataEngine>(new TestDataEngine(this));
        }
    };

    // Connects with whatever settings it is given (a "FAIL" setting of "1" makes the connect
    // fail), never prompts, and counts its connects.
    class TestConnection : public DSI::DSIConnection
    {
    public:
        explicit TestConnection(DSI::IEnvironment* in_environment) : DSI::DSIConnection(in_environment) {}

        using DSI::DSIConnection::Connect;
        void Connect(const DSI::DSIConnSettingRequestMap& in_settings) override
        {
            const Support::Variant fail =
                GetSettingFromMap(Support::drovo_wstring(u"FAIL"), in_settings, Support::Variant(std::string()));
            if ("1" == fail.GetStringValue())
            {
                DROVO_THROW(DSI::DSIException(Support::DIAG_GENERAL_ERROR, Support::drovo_wstring(u"FuncNotSupported")));
            }
            PassGate();
            Support::CriticalSectionLock lock(GetLock());
            GetConnectionSettingsMap() = in_settings;
            ++s_connects;
        }

        void Disconnect() override { ++s_disconnects; }

        Support::AutoPtr<DSI::IStatement> CreateStatement() override
        {
            return Support::AutoPtr<DSI::IStatement>(new TestStatement(this));
        }

        bool CanPrompt(const DSI::ConnectionSettingsRequest&) override { return false; }

        using DSI::DSIConnection::PromptDialog;
        bool PromptDialog(DSI::DSIConnSettingResponseMap&, DSI::DSIConnSettingRequestMap&, void*, bool) override
        {
            return false;
        }

        using DSI::DSIConnection::UpdateConnectionSettings;
        void UpdateConnectionSettings(const DSI::DSIConnSettingRequestMap&,
                                      DSI::DSIConnSettingResponseMap&) override
        {
        }

    protected:
        void DoReset() override {}
    };

    class TestEnvironment : public DSI::DSIEnvironment
    {
    public:
        explicit TestEnvironment(DSI::IDriver* in_driver) : DSI::DSIEnvironment(in_driver) {}

        Support::AutoPtr<DSI::IConnection> CreateConnection() override
        {
            return Support::AutoPtr<DSI::IConnection>(new TestConnection(this));
        }
    };

    class TestDriver : public DSI::DSIDriver
    {
    public:
        TestDriver() { ++s_created; }
        ~TestDriver() override { ++s_destroyed; }

        Support::AutoPtr<DSI::IEnvironment> CreateEnvironment() override
        {
            return Support::AutoPtr<DSI::IEnvironment>(new TestEnvironment(this));
        }

        Support::ILogger* GetDriverLog() override { return &GetLogger(); }
    };

    class TestDriverFactory : public DSI::IDriverFactory
    {
    public:
        DSI::IDriver* CreateDriver(void*& out_instanceHandle) override
        {
            out_instanceHandle = nullptr;
            return new TestDriver();
        }
    };

    // Installed when the unit is loaded; the factory itself needs no construction order.
    constinit TestDriverFactory s_factory;

    __attribute__((constructor)) void InstallFactory()
    {
        DSI::DSIDriverFactory::SetFactory(&s_factory);
    }
}

#define DROVO_RECORDING_LOGGER_CALL(in_method)                                                              \
    void RecordingLogger::in_method(const char*, const char*, const char* in_function, const char* in_format, \
                                    ...)                                                                    \
    {                                                                                                       \
        va_list args;                                                                                       \
        va_start(args, in_format);                                                                          \
        const std::string text = Format(in_format, args);                                                   \
        va_end(args);                                                                                       \
        Add(in_function, text);                                                                             \
    }
DROVO_RECORDING_LOGGER_CALL(LogDebug)
DROVO_RECORDING_LOGGER_CALL(LogError)
DROVO_RECORDING_LOGGER_CALL(LogFatal)
DROVO_RECORDING_LOGGER_CALL(LogInfo)
DROVO_RECORDING_LOGGER_CALL(LogTrace)
DROVO_RECORDING_LOGGER_CALL(LogWarning)
#undef DROVO_RECORDING_LOGGER_CALL

void RecordingLogger::LogError(const char*, const char*, const char* in_function, Support::ErrorException& in_exception)
{
    Add(in_function, "exception " + in_exception.GetMessageKeyOrText().GetAsUTF8());
}

void RecordingLogger::LogFunctionEntrance(const char*, const char*, const char* in_function)
{
    Add(in_function, "entrance");
}

std::vector<std::string> RecordingLogger::GetLines()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

void RecordingLogger::ClearLines()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

void RecordingLogger::Add(const char* in_function, const std::string& in_text)
{
    const std::string line = std::string((nullptr != in_function) ? in_function : "") + ": " + in_text;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(line);
    if (const char* path = std::getenv("DROVO_TEST_DRIVER_LOG"))
    {
        std::ofstream(path, std::ios::app) << line << '\n';
    }
}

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

std::int32_t GetHeldCount()
{
    return GetGate().Waiting();
}

bool WaitUntilHeld(std::int32_t in_count)
{
    return GetGate().AwaitWaitingFor(in_count, std::chrono::seconds(10));
}
}
