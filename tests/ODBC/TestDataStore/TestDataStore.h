// A small data-store driver that the front door can start on in tests: a driver and an
// environment on the data-store base classes, connections that connect with any settings
// (a "FAIL" setting of "1" refuses; a "TXN" setting of "1" makes the connection keep transactions)
// and never prompt, statements on the base data engine whose catalog functions answer a small
// catalog (tables "people" and "orders" of schema "sales", the columns and index of "people", two
// types) and which answer a few fixed queries (by their exact
// text: "SELECT * FROM people", "SELECT * FROM empty", "UPDATE people", "UPDATE nobody", "BATCH", and
// "WAIT FOR CANCEL", which runs until it is cancelled and then fails with HY008; a text beginning with
// "ECHO" takes a parameter per question mark and answers their values, a row per parameter set)
// and refuse any other text (HYC00), and a logger that
// records every function entrance and line it is given, in memory and, when
// DROVO_TEST_DRIVER_LOG names a file, appended to that file (so a test that drives the library
// through the driver manager can see which calls arrived).
// While work is held (HoldWork), data-store connects and catalog functions wait at a gate, so
// that a test can observe a function that is still running.
// Linking this unit installs its factory at load time.
#ifndef DROVO_TESTS_ODBC_TESTDATASTORE_H
#define DROVO_TESTS_ODBC_TESTDATASTORE_H

#include "Support/ILogger.h"
#include "Support/ProcessLocks.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Drovo::ODBC::TestDataStore
{
    class RecordingLogger : public Support::ILogger
    {
    public:
        std::string GetLocale() const override { return "en-US"; }
        Support::LogLevel GetLogLevel() const override { return Support::LOG_TRACE; }
        void SetLocale(const std::string&) override {}
        void SetLogLevel(Support::LogLevel) override {}

        void LogDebug(const char*, const char*, const char* in_function, const char* in_format, ...) override
            __attribute__((format(printf, 5, 6)));
        void LogError(const char*, const char*, const char* in_function, const char* in_format, ...) override
            __attribute__((format(printf, 5, 6)));
        void LogFatal(const char*, const char*, const char* in_function, const char* in_format, ...) override
            __attribute__((format(printf, 5, 6)));
        void LogInfo(const char*, const char*, const char* in_function, const char* in_format, ...) override
            __attribute__((format(printf, 5, 6)));
        void LogTrace(const char*, const char*, const char* in_function, const char* in_format, ...) override
            __attribute__((format(printf, 5, 6)));
        void LogWarning(const char*, const char*, const char* in_function, const char* in_format, ...) override
            __attribute__((format(printf, 5, 6)));
        void LogError(const char*, const char*, const char* in_function, Support::ErrorException&) override;
        void LogFunctionEntrance(const char*, const char* in_class, const char* in_function) override;

        // Lines "<function>: <text>"; entrances read "<function>: entrance".
        std::vector<std::string> GetLines();
        void ClearLines();

    private:
        void Add(const char* in_function, const std::string& in_text);

        Support::OrderedMutex m_mutex;
        // Calls of every handle log here, so a thread of the parent may be inside Add when another
        // forks: fork takes the lock, as it does the driver's own loggers'.
        Support::ProcessLock m_mutexEntry{"test data store log", Support::ProcessLockRank::Loggers, m_mutex};
        std::vector<std::string> m_lines;
    };

    // The logger of the running test driver (shared by every driver the process starts).
    RecordingLogger& GetLogger();

    // How many test drivers were created and destroyed so far.
    std::int32_t GetCreatedDriverCount();
    std::int32_t GetDestroyedDriverCount();

    // How many data-store connects and disconnects ran so far.
    std::int32_t GetConnectCount();
    std::int32_t GetDisconnectCount();

    // Closes (true) or opens (false) the gate of connects and catalog functions. Opening it lets
    // every waiting call go on.
    void HoldWork(bool in_hold);

    // How many calls are waiting at the gate now.
    std::int32_t GetHeldCount();

    // Waits until at least in_count calls wait at the gate (at most about ten seconds); true when
    // they do.
    bool WaitUntilHeld(std::int32_t in_count);
}

#endif
