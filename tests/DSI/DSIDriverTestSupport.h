// A small data-store driver for tests: a driver, environment and connection built on the base
// classes, a factory that start-up can use, and a logger whose level can be changed and read.
#ifndef DROVO_TESTS_DSI_DSIDRIVERTESTSUPPORT_H
#define DROVO_TESTS_DSI_DSIDRIVERTESTSUPPORT_H

#include "DSI/Core/DSIConnection.h"
#include "DSI/Core/DSIDriver.h"
#include "DSI/Core/DSIDriverFactory.h"
#include "DSI/Core/DSIEnvironment.h"
#include "DSI/Exceptions/DSIException.h"
#include "Support/ILogger.h"
#include "Support/IWarningListener.h"
#include "TestSupport/FormattingLogger.h"

#include <atomic>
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
        void SetLogLevel(Support::LogLevel in_level) override { m_level = in_level; }

        using DrovoTest::FormattingLogger::LogError;

        void LogError(const char*, const char*, const char* in_function, Support::ErrorException&) override
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_entries.push_back({Support::LOG_ERROR, m_level, in_function, "exception"});
        }
        void LogFunctionEntrance(const char*, const char*, const char*) override {}

        std::vector<Entry> GetEntries()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_entries;
        }

    protected:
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
        void PostError(const Support::SQLState&, std::int32_t, const Support::drovo_wstring&, std::int64_t,
                       std::int32_t) override { ++m_errors; }
        void PostError(const Support::SQLState&, std::int32_t, const Support::drovo_wstring&,
                       const Support::LocalizableParamList&, std::int64_t, std::int32_t) override { ++m_errors; }
        void PostError(Support::DiagState, std::int32_t, const Support::drovo_wstring&, std::int64_t,
                       std::int32_t) override { ++m_errors; }
        void PostError(Support::DiagState, std::int32_t, const Support::drovo_wstring&,
                       const Support::LocalizableParamList&, std::int64_t, std::int32_t) override { ++m_errors; }
        void PostPreformattedError(const Support::SQLState&, std::int32_t, const Support::drovo_wstring&,
                                   std::int64_t, std::int32_t) override { ++m_errors; }
        void PostPreformattedError(Support::DiagState, std::int32_t, const Support::drovo_wstring&, std::int64_t,
                                   std::int32_t) override { ++m_errors; }
        void PostWarning(Support::DiagState, std::int32_t, const Support::drovo_wstring&, std::int64_t,
                         std::int32_t) override { ++m_warnings; }
        void PostPreformattedWarning(Support::DiagState, std::int32_t, const Support::drovo_wstring&, std::int64_t,
                                     std::int32_t) override { ++m_warnings; }

        std::int32_t m_errors = 0;
        std::int32_t m_warnings = 0;
    };

    class TestConnection : public DSIConnection
    {
    public:
        explicit TestConnection(IEnvironment* in_environment, bool in_setDefaults = true) :
            DSIConnection(in_environment, in_setDefaults)
        {
        }

        Support::AutoPtr<IStatement> CreateStatement() override
        {
            DROVO_THROW(DSIException(Support::DIAG_GENERAL_ERROR, Support::drovo_wstring(u"FuncNotSupported")));
        }
        void Disconnect() override {}

        bool IsCurrentCatalogValid(const Support::drovo_wstring& in_catalog) override
        {
            return !m_refuseCatalog || (in_catalog != m_refusedCatalog);
        }

        void DoReset() override
        {
            ++m_resetCount;
            if (m_onReset)
            {
                m_onReset(*this);
            }
        }

        // Lets a test fill the settings the base reads ("DSN", "LOCALE").
        void SetConnectionSetting(const Support::drovo_wstring& in_key, const Support::Variant& in_value)
        {
            GetConnectionSettingsMap().insert_or_assign(in_key, in_value);
        }

        void RefuseCatalog(const Support::drovo_wstring& in_catalog)
        {
            m_refuseCatalog = true;
            m_refusedCatalog = in_catalog;
        }

        std::int32_t m_resetCount = 0;
        std::function<void(TestConnection&)> m_onReset;

    private:
        bool m_refuseCatalog = false;
        Support::drovo_wstring m_refusedCatalog;
    };

    class TestEnvironment : public DSIEnvironment
    {
    public:
        explicit TestEnvironment(IDriver* in_driver) : DSIEnvironment(in_driver) {}

        Support::AutoPtr<IConnection> CreateConnection() override
        {
            return Support::AutoPtr<IConnection>(new TestConnection(this));
        }
    };

    class TestDriver : public DSIDriver
    {
    public:
        TestDriver() = default;
        ~TestDriver() override
        {
            if (nullptr != m_destroyed)
            {
                *m_destroyed = true;
            }
            if (nullptr != m_wasShutDown)
            {
                *m_wasShutDown = IsShutDown();
            }
        }

        Support::AutoPtr<IEnvironment> CreateEnvironment() override
        {
            return Support::AutoPtr<IEnvironment>(new TestEnvironment(this));
        }

        // With a log of its own, the driver log is that one instead of the file logger.
        Support::ILogger* GetDriverLog() override
        {
            return (nullptr != m_log) ? m_log : DSIDriver::GetDriverLog();
        }

        Support::ThreadCallback GetThreadPoolHook() override { return m_hook; }

        void ShutDown() override
        {
            ++m_shutDownCount;
            DSIDriver::ShutDown();
        }

        void SetSpillFolderPath(const Support::drovo_wstring& in_path) override
        {
            ++m_spillFolderNotifications;
            DSIDriver::SetSpillFolderPath(in_path);
        }

        Support::ILogger* m_log = nullptr;
        bool* m_destroyed = nullptr;
        bool* m_wasShutDown = nullptr;
        Support::ThreadCallback m_hook = nullptr;
        std::atomic<std::int32_t> m_shutDownCount{0};
        std::int32_t m_spillFolderNotifications = 0;
    };

    // Makes TestDrivers for start-up and remembers the last one; a hook may adjust each driver
    // before start-up sees it.
    class TestDriverFactory : public IDriverFactory
    {
    public:
        TestDriverFactory() { DSIDriverFactory::SetFactory(this); }
        ~TestDriverFactory() override { DSIDriverFactory::SetFactory(nullptr); }

        IDriver* CreateDriver(void*& out_instanceHandle) override
        {
            ++m_createCount;
            m_lastDriver = new TestDriver();
            m_lastDriver->m_destroyed = &m_lastDriverDestroyed;
            m_lastDriverDestroyed = false;
            if (m_prepare)
            {
                m_prepare(*m_lastDriver);
            }
            out_instanceHandle = &m_createCount;
            return m_lastDriver;
        }

        std::int32_t m_createCount = 0;
        TestDriver* m_lastDriver = nullptr;
        bool m_lastDriverDestroyed = false;
        std::function<void(TestDriver&)> m_prepare;
    };
}

#endif
