// DSLogger: the logger the driver hands to every layer: the driver log and each connection's log.
// It writes nothing itself but forwards each admitted message to one target: the event-trace
// logger (chosen by "LogType" ETW when an event publisher is set) or a rolling file logger.
// A connection reconfigures its log from its own "LogLevel", "LogType", "UseLogPrefix",
// "LogPath", "LogFileCount" and "LogFileSize" (only when "LogLevel" is given).
//
// The loggers' lock (one for all, which fork takes) guards the choice of target: a message takes
// the file target under it and writes outside it, so that a line is made and masked outside any
// lock other connections share; the file target lives until its last message is written, also
// when reconfiguration replaced it meanwhile. The event-trace target writes under the lock (its
// activity id changes under it). A new target is made, and the old one destroyed, outside it.
#ifndef DROVO_DRIVERSUPPORT_CORE_DSLOGGER_H
#define DROVO_DRIVERSUPPORT_CORE_DSLOGGER_H

#include "DSI/Logging/DSILogger.h"
#include "DSI/Logging/IOwnLogHold.h"
#include "DSI/Properties/ConnectionSettingsRequest.h"
#include "Support/CriticalSection.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Drovo::DriverSupport
{
    class DSLogger : public DSI::DSILogger, public DSI::IOwnLogHold
    {
    public:
        static constexpr std::uint64_t DEFAULT_LOG_FILE_SIZE = 20971520;
        static constexpr std::int32_t DEFAULT_LOG_FILE_COUNT = 50;

        // in_name: the base name of the log file.
        explicit DSLogger(const Support::drovo_wstring& in_name);
        ~DSLogger() override;

        static std::unique_ptr<DSLogger> CreateDSLogger(const Support::drovo_wstring& in_name);

        // Does nothing unless the settings hold "LogLevel"; a target that cannot be created
        // propagates its error and leaves the previous target (the level has changed already).
        // Either way the held lines (HoldUntilOwnLogOpens) are let go; a new target gets those it
        // admits first, after the product's lines, unless one was written to that file already.
        void UpdateLogSettings(const DSI::DSIConnSettingRequestMap& in_settings);

        // Held until the next UpdateLogSettings, with the file the line went to when it was made
        // (none where the level dropped it): the first HELD_LINES lines, HELD_BYTES in all.
        void HoldUntilOwnLogOpens(Support::LogLevel in_logLevel, const char* in_namespace, const char* in_className,
                                  const char* in_functionName, const std::string& in_text) override;

        // Event-trace records then begin with the id and ":"; no effect on a file target.
        void SetActivityId(const Support::drovo_wstring& in_activityId);

        // The event provider; set once at start, before any logger exists. Null or empty: none.
        static void SetEtwPublisher(const char* in_publisherId);

        bool IsEtw() const;
        // The file logger's full path (empty with the event-trace target).
        Support::drovo_wstring GetLogFilePath() const;

        // "LogFileSize": a number with an optional unit K, M or G and an optional "b"; the default
        // for anything else.
        static std::uint64_t ParseLogFileSize(const std::string& in_text);
        // "LogFileCount": a positive number, else the default.
        static std::int32_t ParseLogFileCount(const std::string& in_text);

    protected:
        void LogMessage(Support::LogLevel in_logLevel, const char* in_namespace, const char* in_className,
                        const char* in_functionName, const char* in_messageFormat, va_list in_args) override
            __attribute__((format(printf, 6, 0)));

    private:
        class EtwTarget;
        class FileTarget;

        struct HeldLine
        {
            Support::LogLevel m_level;
            std::string m_namespace;
            std::string m_className;
            std::string m_functionName;
            std::string m_text;
            // The file the line was written to when it was made; empty for none.
            Support::drovo_wstring m_writtenTo;
        };
        static constexpr std::size_t HELD_LINES = 64;
        static constexpr std::size_t HELD_BYTES = 65536;

        // Takes the held lines (under the lock).
        std::vector<HeldLine> TakeHeldLines();
        void WriteHeldLine(const HeldLine& in_line);

        Support::drovo_wstring m_name;
        Support::drovo_wstring m_logFilePrefix;
        std::unique_ptr<EtwTarget> m_etwLogger;
        std::shared_ptr<FileTarget> m_fileLogger;
        Support::drovo_wstring m_filePath;
        // The file the present file target writes to, its folder resolved as the target resolves it.
        Support::drovo_wstring m_targetPath;
        // Every logger's: a process has one logger per connection, and fork takes the lock
        // (Support/ProcessLocks.h).
        Support::CriticalSection& m_lock;
        bool m_isEtw = false;
        std::vector<HeldLine> m_heldLines;
        std::size_t m_heldBytes = 0;
    };

    void SetActivityId(const Support::drovo_wstring& in_activityId, DSLogger* in_logger);
}

#endif
