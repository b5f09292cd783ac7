#include "ODBC/TestDataStore/TestDataStore.h"

#include "DSI/Core/DSIDriverFactory.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/DataStore/FakeDataStore.h"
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

    // What every connection of the test driver answers (each keeps its own copy): it connects
    // with whatever settings it is given (a "FAIL" setting of "1" makes the connect fail), keeps
    // them, never prompts and asks for nothing more; catalog functions answer empty results and
    // queries are not part of this data store. Connects and catalog functions pass the gate.
    const DrovoTest::DataStoreScript& GetConnectionScript()
    {
        static const DrovoTest::DataStoreScript* s_script = []
        {
            auto* script = new DrovoTest::DataStoreScript();
            script->m_acceptsConnect = true;
            script->m_onConnected = [](DrovoTest::FakeConnection& io_connection,
                                       const DSI::DSIConnSettingRequestMap& in_settings) {
                PassGate();
                io_connection.KeepConnectionSettings(in_settings);
                ++s_connects;
            };
            script->m_onDisconnect = [] { ++s_disconnects; };
            script->m_answersSettings = true;
            script->m_canPrompt = false;
            script->m_hasDialog = true;
            script->m_dialogConfirms = false;
            script->m_refusePrepare = true;
            script->m_onCatalogFunction = [] { PassGate(); };
            return script;
        }();
        return *s_script;
    }

    class TestDriver : public DrovoTest::FakeDriver
    {
    public:
        TestDriver()
        {
            ++s_created;
            m_connectionPrototype = &GetConnectionScript();
            m_log = &GetLogger();
        }
        ~TestDriver() override { ++s_destroyed; }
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
