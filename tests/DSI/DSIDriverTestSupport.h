// The data-store driver stack of the data-store tests (the shared fake data store) and a fixture
// holding one, a logger whose level can be changed and read, and a listener that counts what is
// posted to it.
#ifndef DROVO_TESTS_DSI_DSIDRIVERTESTSUPPORT_H
#define DROVO_TESTS_DSI_DSIDRIVERTESTSUPPORT_H

#include "DSI/Core/DSIConnection.h"
#include "DSI/Core/DSIDriver.h"
#include "DSI/Core/DSIDriverFactory.h"
#include "DSI/Core/DSIEnvironment.h"
#include "DSI/DSITestSupport.h"
#include "DSI/Exceptions/DSIException.h"
#include "Support/DrovoSettingReader.h"
#include "Support/ILogger.h"
#include "Support/IWarningListener.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "TestSupport/DataStore/FakeDataStore.h"
#include "TestSupport/FormattingLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Drovo::DSI::TestSupport
{
    // Records what it is asked to write, with the level it had at that moment.
    class LevelLogger : public DrovoTest::FormattingLogger
    {
    public:
        // Holds both the level of the call and the level the logger was set to, so a test can tell
        // what was in force when the entry was written.
        struct Entry
        {
            Support::LogLevel m_callLevel;
            Support::LogLevel m_loggerLevel;
            std::string m_function;
            std::string m_text;
        };

        explicit LevelLogger(Support::LogLevel in_level) : m_level(in_level) {}

        std::string GetLocale() const override { return "en-US"; }
        Support::LogLevel GetLogLevel() const override { return m_level; }
        void SetLocale(const std::string&) override {}
        // Affects later entries only; those already stored keep the level they were recorded with.
        void SetLogLevel(Support::LogLevel in_level) override { m_level = in_level; }

        using DrovoTest::FormattingLogger::LogError;

        // Stores the fixed text "exception" instead of the exception's own message, so tests can
        // tell such entries apart only by their function name. That name is turned into a
        // std::string and must not be null.
        void LogError(const char*, const char*, const char* in_function, Support::ErrorException&) override
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_entries.push_back({Support::LOG_ERROR, m_level, in_function, "exception"});
        }
        // Dropped on purpose: entrance traces leave no entry, so a test that counts entries need
        // not allow for them.
        void LogFunctionEntrance(const char*, const char*, const char*) override {}

        // Returns a copy made under the lock, so the caller can walk through it while other
        // threads go on logging.
        std::vector<Entry> GetEntries()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_entries;
        }

    protected:
        // Does not filter: an entry is stored whatever its level is compared with m_level. The
        // lock keeps entries from several threads whole and in the order in which they got it.
        void Add(Support::LogLevel in_level, const char* in_function, const std::string& in_text) override
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_entries.push_back({in_level, m_level, in_function, in_text});
        }

    private:
        Support::LogLevel m_level;
        std::mutex m_mutex;
        std::vector<Entry> m_entries;
    };

    // Counts what is posted to it.
    class CountingWarningListener : public Support::IWarningListener
    {
    public:
        // The six error overloads differ in the type of the state, in the parameter list and in
        // whether the text is preformatted. They all raise the same counter, so a test sees how
        // many errors came in but not by which overload.
        void PostError(const Support::SQLState&, std::int32_t, const Support::drovo_wstring&, std::int64_t,
                       std::int32_t) override
        {
            ++m_errors;
        }
        void PostError(const Support::SQLState&, std::int32_t, const Support::drovo_wstring&,
                       const Support::LocalizableParamList&, std::int64_t, std::int32_t) override
        {
            ++m_errors;
        }
        void PostError(Support::DiagState, std::int32_t, const Support::drovo_wstring&, std::int64_t,
                       std::int32_t) override
        {
            ++m_errors;
        }
        void PostError(Support::DiagState, std::int32_t, const Support::drovo_wstring&,
                       const Support::LocalizableParamList&, std::int64_t, std::int32_t) override
        {
            ++m_errors;
        }
        void PostPreformattedError(const Support::SQLState&, std::int32_t, const Support::drovo_wstring&, std::int64_t,
                                   std::int32_t) override
        {
            ++m_errors;
        }
        void PostPreformattedError(Support::DiagState, std::int32_t, const Support::drovo_wstring&, std::int64_t,
                                   std::int32_t) override
        {
            ++m_errors;
        }
        // Both warning overloads raise a counter of their own, so a warning never shows up among
        // the errors.
        void PostWarning(Support::DiagState, std::int32_t, const Support::drovo_wstring&, std::int64_t,
                         std::int32_t) override
        {
            ++m_warnings;
        }
        void PostPreformattedWarning(Support::DiagState, std::int32_t, const Support::drovo_wstring&, std::int64_t,
                                     std::int32_t) override
        {
            ++m_warnings;
        }

        // Totals since the listener was built. Nothing here sets them back, so a test that checks
        // one step must compare with the value before it or use a new listener.
        std::int32_t m_errors = 0;
        std::int32_t m_warnings = 0;
    };

    // The data-store driver stack of the suites is the shared fake data store.
    using TestConnection = DrovoTest::FakeConnection;
    using TestEnvironment = DrovoTest::FakeEnvironment;
    using TestDriver = DrovoTest::FakeDriver;
    using TestDriverFactory = DrovoTest::FakeDriverFactory;

    // A driver, environment and connection of the fake data store; the connection, and every one
    // the environment makes, shares m_script. Driver-wide settings come from an empty registry
    // folder of the test's own; with in_withPlatform the platform (string converters) runs for the
    // test.
    class DataStoreFixture : public ::testing::Test
    {
    protected:
        // A suite that needs the platform derives from this class and passes true from its own
        // default constructor, since TEST_F creates fixtures without arguments.
        explicit DataStoreFixture(bool in_withPlatform = false) : m_withPlatform(in_withPlatform) {}

        void SetUp() override
        {
            ::setenv("DROVO_REGISTRY_DIR", m_registry.Path().c_str(), 1);
            // Comes after the environment variable has been set, so that settings read from here
            // on are looked up with the test's own folder in place.
            Support::DrovoSettingReader::Clear();
            if (m_withPlatform)
            {
                // Runs before the driver stack is built, so the converters are ready when its
                // objects are made.
                Support::Platform::InitializePlatform(false, Support::Platform::ODBC);
            }
            Support::drovo_wstring::InitializeAppCharEncoding();
            // The stack is built from the driver outwards, because the environment is given a
            // plain pointer to the driver and the connection one to the environment.
            m_driver.Attach(new TestDriver());
            m_environment.Attach(new TestEnvironment(m_driver.Get(), &m_script));
            m_connection.Attach(new TestConnection(m_environment.Get(), m_script));
        }

        // Takes the stack down in the reverse order of SetUp, so no object outlives the one it was
        // given a pointer to.
        void TearDown() override
        {
            m_connection.Reset();
            m_environment.Reset();
            m_driver.Reset();
            // The platform goes last, once the connection, environment and driver that may use it
            // are gone. The flag is the one SetUp tested, so each start has its matching end.
            if (m_withPlatform)
            {
                Support::Platform::UninitializePlatform();
            }
        }

        TempFolder m_registry;
        ScopedSettings m_settings;
        // Declared before the stack and therefore destroyed after it, which matters because the
        // environment holds its address. A test changes this one object to steer the connections.
        DrovoTest::DataStoreScript m_script;
        Support::AutoPtr<TestDriver> m_driver;
        Support::AutoPtr<TestEnvironment> m_environment;
        Support::AutoPtr<TestConnection> m_connection;

    private:
        bool m_withPlatform;
    };
}

#endif
