/*
 * Sends each log line to one target, the event trace or a rolling file, and lets a connection's
 * settings exchange that target while other threads log. A line passes the level and namespace
 * checks first, and then the target is chosen under the loggers' lock. Lines logged before a
 * connection's own log opens can be held in a small buffer; the next settings update takes them
 * out, builds and installs the new target, and replays those not already in the same file. The
 * event publisher is process-wide, sits under a lock of its own, and has to be set before the
 * loggers that should use it choose their target.
 */
#include "DriverSupport/Core/DSLogger.h"

#include "DSI/Core/DSIConnection.h"
#include "DSI/Core/DSIDriverServices.h"
#include "DSI/Core/DSIDriver.h"
#include "DSI/Logging/DSIFileLogger.h"
#include "DSI/Logging/ETWLogger.h"
#include "DriverSupport/Core/DSProductHelper.h"
#include "DriverSupport/GeneralUtils/DSModuleLocation.h"
#include "DriverSupport/GeneralUtils/DSStringUtils.h"
#include "Support/DrovoSettingReader.h"
#include "Support/Immortal.h"
#include "Support/ProcessLocks.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/RealNumberConverter.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <unistd.h>

namespace Drovo::DriverSupport
{
    namespace
    {
        using Support::drovo_wstring;

        // The static is made on the first call, so the lock is usable even when another file's
        // static initialisation gets here first.
        Support::OrderedMutex& PublisherLock()
        {
            static Support::OrderedMutex& s_lock =
                Support::MakeProcessMutex("log publisher", Support::ProcessLockRank::Logging);
            return s_lock;
        }

        Support::CriticalSection& LoggersLock()
        {
            static Support::CriticalSection& s_lock =
                Support::MakeProcessSection("loggers", Support::ProcessLockRank::Loggers);
            return s_lock;
        }

        // Made at load as well, so that fork knows them before any thread can hold them.
        [[maybe_unused]] Support::OrderedMutex& s_publisherLockAtLoad = PublisherLock();
        [[maybe_unused]] Support::CriticalSection& s_loggersLockAtLoad = LoggersLock();
        // Never destroyed: a call may log while the exit handlers run.
        Support::Immortal<std::string> s_publisher;

        // Returns a copy, so that the lock is let go before the caller builds a target from the
        // name.
        std::string Publisher()
        {
            std::lock_guard lock(PublisherLock());
            return *s_publisher;
        }

        // A missing key gives an empty string with out_found false, while a key set to empty text
        // gives the same string with out_found true; callers that must tell the two apart look at
        // the flag.
        std::string Setting(const DSI::DSIConnSettingRequestMap& in_settings, const char* in_key, bool& out_found)
        {
            const Support::Variant* value = nullptr;
            out_found = DSI::DSIConnection::GetSettingFromMap(drovo_wstring(in_key), in_settings, value);
            return out_found ? value->GetStringValue() : std::string();
        }

        // Keeps the files of different users and processes apart: user "app" in process 4711 gives
        // "app_4711_".
        drovo_wstring UserPrefix()
        {
            return drovo_wstring::CreateFromUTF8(GetCurrentUserName() + "_" + std::to_string(::getpid()) + "_");
        }
    }
}

namespace Drovo::DriverSupport
{
    // The event-trace target, whose records can carry the connection's activity id.
    class DSLogger::EtwTarget : public DSI::ETWLogger
    {
    public:
        explicit EtwTarget(const std::string& in_publisher) : ETWLogger(in_publisher) {}

        // The format attribute counts the hidden this as argument 1, which makes in_format number
        // 6; the 0 says that the arguments come as a va_list and cannot be checked here.
        void Forward(Support::LogLevel in_level, const char* in_namespace, const char* in_className,
                     const char* in_functionName, const char* in_format, va_list in_args)
            __attribute__((format(printf, 6, 0)))
        {
            LogMessage(Descriptor(in_level), in_namespace, in_className, in_functionName, in_format, in_args);
        }

        void SetPrefix(const std::string& in_prefix) { m_prefix = in_prefix; }

    protected:
        // Exchanges the standard start of a record for the activity prefix. With m_prefix "abc:",
        // a record of MESSAGE_PREFIX followed by "text" goes out as "abc:text". A record that
        // starts differently, or any record while no prefix is set, goes out unchanged.
        bool WriteEvent(const DSI::ETWEventDescriptor& in_descriptor, const std::string& in_record) override
        {
            const std::string initial = MESSAGE_PREFIX;
            // compare stops at the record's end, so a record shorter than the standard start
            // merely counts as different.
            if (m_prefix.empty() || (0 != in_record.compare(0, initial.size(), initial)))
            {
                return ETWLogger::WriteEvent(in_descriptor, in_record);
            }
            return ETWLogger::WriteEvent(in_descriptor, m_prefix + in_record.substr(initial.size()));
        }

    private:
        // Trace has no case of its own that returns: it leaves the switch and shares the final
        // return with any level not listed.
        const DSI::ETWEventDescriptor& Descriptor(Support::LogLevel in_level) const
        {
            switch (in_level)
            {
                case Support::LOG_FATAL:
                    return GetFatalEventDescriptor();
                case Support::LOG_ERROR:
                    return GetErrorEventDescriptor();
                case Support::LOG_WARNING:
                    return GetWarningEventDescriptor();
                case Support::LOG_INFO:
                    return GetInfoEventDescriptor();
                case Support::LOG_DEBUG:
                    return GetDebugEventDescriptor();
                case Support::LOG_TRACE:
                case Support::LOG_OFF:
                    break;
            }
            return GetTraceEventDescriptor();
        }

        std::string m_prefix;
    };

    class DSLogger::FileTarget : public DSI::DSIFileLogger
    {
    public:
        using DSIFileLogger::DSIFileLogger;

        void Forward(Support::LogLevel in_level, const char* in_namespace, const char* in_className,
                     const char* in_functionName, const char* in_format, va_list in_args)
            __attribute__((format(printf, 6, 0)))
        {
            LogMessage(in_level, in_namespace, in_className, in_functionName, in_format, in_args);
        }
    };

    namespace
    {
        // Two names of one log file: the same text once each folder is resolved (links, ".", "..").
        bool IsSameLogFile(const drovo_wstring& in_one, const drovo_wstring& in_other)
        {
            if (in_one.IsEqual(in_other))
            {
                return true;
            }
            // The error_code forms report a failure instead of throwing, and weakly_canonical
            // accepts a path whose last parts do not exist yet, such as a log file not created so
            // far.
            std::error_code oneError;
            std::error_code otherError;
            const std::filesystem::path one = std::filesystem::weakly_canonical(in_one.GetAsUTF8(), oneError);
            const std::filesystem::path other = std::filesystem::weakly_canonical(in_other.GetAsUTF8(), otherError);
            // A path that cannot be resolved counts as a different file. The caller then writes
            // the held line again, so the doubt costs a duplicate and not a lost line.
            return !oneError && !otherError && (one == other);
        }
    }

    // Chooses the first target from the driver-wide settings; UpdateLogSettings may replace it
    // later. No lock is taken on m_lock, as no other thread can know the object yet. With the
    // event trace the constructor returns early, leaving the file target null and the paths empty,
    // so m_isEtw has to be looked at before either is used.
    DSLogger::DSLogger(const drovo_wstring& in_name) : m_name(in_name), m_lock(LoggersLock())
    {
        const std::string publisher = Publisher();
        if (!publisher.empty() && ("ETW" == Support::DrovoSettingReader::GetLogType()))
        {
            m_isEtw = true;
            m_etwLogger = std::make_unique<EtwTarget>(publisher);
            return;
        }
        m_logFilePrefix = DSI::DSIDriver::GetLogFilePrefix();
        m_fileLogger = std::make_shared<FileTarget>(m_logFilePrefix + m_name);
        m_filePath = m_logFilePrefix + m_name;
        // Kept beside m_filePath because that one lacks the "LogPath" folder here; held lines
        // remember this joined path for the later same-file test.
        m_targetPath = DSI::DSIFileLogger::JoinLogPath(DSI::DSIDriverServices::ReadSetting("LogPath"), m_filePath);
    }

    // Defined here, where EtwTarget and FileTarget are complete types; the unique_ptr member could
    // not destroy its target from the header.
    DSLogger::~DSLogger() = default;

    std::unique_ptr<DSLogger> DSLogger::CreateDSLogger(const drovo_wstring& in_name)
    {
        return std::make_unique<DSLogger>(in_name);
    }

    // Loggers that already have a target keep it; the new name counts when a logger is constructed
    // or its settings are updated.
    void DSLogger::SetEtwPublisher(const char* in_publisherId)
    {
        std::lock_guard lock(PublisherLock());
        *s_publisher = (nullptr == in_publisherId) ? std::string() : std::string(in_publisherId);
    }

    bool DSLogger::IsEtw() const
    {
        Support::CriticalSectionLock lock(m_lock);
        return m_isEtw;
    }

    drovo_wstring DSLogger::GetLogFilePath() const
    {
        Support::CriticalSectionLock lock(m_lock);
        // The flag decides, not the path: after a change from file to event trace, m_filePath
        // still holds the old file's name.
        return m_isEtw ? drovo_wstring() : m_filePath;
    }

    void DSLogger::LogMessage(Support::LogLevel in_logLevel, const char* in_namespace, const char* in_className,
                              const char* in_functionName, const char* in_messageFormat, va_list in_args)
    {
        // Drops a level outside the range from fatal to trace before any lock is taken.
        if ((in_logLevel < Support::LOG_FATAL) || (in_logLevel > Support::LOG_TRACE))
        {
            return;
        }
        const std::string& filter = GetLogNamespace();
        // A plain prefix test on the text: the filter "Drovo::DSI" admits "Drovo::DSI::Core" and
        // also "Drovo::DSIExtra". An empty filter admits every namespace.
        if (!filter.empty() && (0 != std::string(in_namespace).compare(0, filter.size(), filter)))
        {
            return;
        }
        std::shared_ptr<FileTarget> file;
        {
            Support::CriticalSectionLock lock(m_lock);
            if (m_isEtw)
            {
                m_etwLogger->Forward(in_logLevel, in_namespace, in_className, in_functionName, in_messageFormat,
                                     in_args);
                return;
            }
            file = m_fileLogger;
        }
        // Outside the loggers' lock: the line is made and written by the target, which takes only
        // the log files' lock for the write.
        file->Forward(in_logLevel, in_namespace, in_className, in_functionName, in_messageFormat, in_args);
    }

    void DSLogger::HoldUntilOwnLogOpens(Support::LogLevel in_logLevel, const char* in_namespace,
                                        const char* in_className, const char* in_functionName,
                                        const std::string& in_text)
    {
        // Asked before the lock is taken; the answer tells whether the line also went to the
        // present target or is known only to this buffer.
        const bool written = IsAdmitted(in_logLevel, in_namespace);
        Support::CriticalSectionLock lock(m_lock);
        // m_heldBytes never exceeds HELD_BYTES, so the subtraction cannot wrap. With 65000 bytes
        // held there is room for 536: a text of 600 bytes is dropped, and a later one of 500 still
        // fits. Only the text counts towards the limit, not the three names.
        if ((m_heldLines.size() >= HELD_LINES) || (in_text.size() > HELD_BYTES - m_heldBytes))
        {
            return;
        }
        // The names are copied into strings, so the caller's pointers need not outlive the call.
        // An empty last field means that no file has the line, and it will be replayed whatever
        // file opens.
        m_heldLines.push_back({in_logLevel, in_namespace, in_className, in_functionName, in_text,
                               (written && !m_isEtw) ? m_targetPath : drovo_wstring()});
        m_heldBytes += in_text.size();
    }

    // The text is complete already and travels as the argument of "%s", so a percent sign in it is
    // not read as a format. A line held at the off level is written nowhere.
    void DSLogger::WriteHeldLine(const HeldLine& in_line)
    {
        // Through the entry of its level, which admits it or not and masks it as every line.
        const char* const ns = in_line.m_namespace.c_str();
        const char* const cls = in_line.m_className.c_str();
        const char* const function = in_line.m_functionName.c_str();
        const char* const text = in_line.m_text.c_str();
        switch (in_line.m_level)
        {
            case Support::LOG_FATAL:
                LogFatal(ns, cls, function, "%s", text);
                break;
            case Support::LOG_ERROR:
                LogError(ns, cls, function, "%s", text);
                break;
            case Support::LOG_WARNING:
                LogWarning(ns, cls, function, "%s", text);
                break;
            case Support::LOG_INFO:
                LogInfo(ns, cls, function, "%s", text);
                break;
            case Support::LOG_DEBUG:
                LogDebug(ns, cls, function, "%s", text);
                break;
            case Support::LOG_TRACE:
                LogTrace(ns, cls, function, "%s", text);
                break;
            case Support::LOG_OFF:
                break;
        }
    }

    // Swapping empties the buffer and takes its lines in one step under the lock, so no line is
    // taken twice. The byte count is reset with it, or the next collection would start with part
    // of its room gone.
    std::vector<DSLogger::HeldLine> DSLogger::TakeHeldLines()
    {
        std::vector<HeldLine> held;
        Support::CriticalSectionLock lock(m_lock);
        held.swap(m_heldLines);
        m_heldBytes = 0;
        return held;
    }

    void DSLogger::UpdateLogSettings(const DSI::DSIConnSettingRequestMap& in_settings)
    {
        // Let go whatever happens below: a line is held for the one log its connect opens.
        const std::vector<HeldLine> held = TakeHeldLines();
        bool found = false;
        const std::string levelText = Setting(in_settings, "LogLevel", found);
        if (!found)
        {
            // The connection logs where its lines went already.
            return;
        }
        const Support::LogLevel level = ParseLogLevel(levelText);
        // Sets the level of this logger; the new target gets the same level separately below,
        // through SetLogLevel or its constructor.
        SetLogLevel(level);
        // The new target is made before the logger's lock is taken, and the old one goes after it
        // is let go: lines are written under that lock from under nearly every other driver lock,
        // so nothing under it may take the publisher's, the settings', the product's or the event
        // log's locks (fork takes the locks in that order).
        std::unique_ptr<EtwTarget> etw;
        std::shared_ptr<FileTarget> file;
        drovo_wstring prefix;
        drovo_wstring path;
        const std::string publisher = Publisher();
        bool typeFound = false;
        // Without a publisher the first test fails and "LogType" is not even read, so a connection
        // that asks for ETW then logs to a file.
        if (!publisher.empty() && ("ETW" == Setting(in_settings, "LogType", typeFound)))
        {
            etw = std::make_unique<EtwTarget>(publisher);
            etw->SetLogLevel(level);
        }
        else
        {
            bool prefixFound = false;
            const std::string usePrefix = Setting(in_settings, "UseLogPrefix", prefixFound);
            // The prefix is off unless the setting is present and true. When it is on, the prefix
            // already in use is kept, and only an empty one is replaced by the user and process
            // prefix. An update with it off stores an empty prefix, so a later one with it on
            // builds the prefix anew.
            if (prefixFound && Support::Variant(drovo_wstring::CreateFromUTF8(usePrefix)).GetBoolValue())
            {
                {
                    Support::CriticalSectionLock lock(m_lock);
                    prefix = m_logFilePrefix;
                }
                if (prefix.IsEmpty())
                {
                    prefix = UserPrefix();
                }
            }
            bool pathFound = false;
            std::string directory = Setting(in_settings, "LogPath", pathFound);
            // Covers a missing and an empty setting alike and puts the file in the current folder;
            // it must also come before back(), which needs a non-empty string.
            if (directory.empty())
            {
                directory = ".";
            }
            // The parts are joined as plain text, so the slash must be there: "/var/log" becomes
            // "/var/log/", and with prefix "app_4711_" and name "driver.log" the path is
            // "/var/log/app_4711_driver.log".
            if ('/' != directory.back())
            {
                directory += "/";
            }
            bool countFound = false;
            bool sizeFound = false;
            const std::int32_t count = ParseLogFileCount(Setting(in_settings, "LogFileCount", countFound));
            // A missing "LogFileSize" arrives as empty text, for which the parser returns its
            // default.
            const std::uint64_t size = ParseLogFileSize(Setting(in_settings, "LogFileSize", sizeFound));
            path = drovo_wstring::CreateFromUTF8(directory) + prefix + m_name;
            file = std::make_shared<FileTarget>(path, level, Support::DrovoSettingReader::GetLogNamespace(), size,
                                                static_cast<std::uint32_t>(count));
        }
        {
            // Flag, pointers and paths change in one locked step, so no reader meets a flag that
            // does not fit its target. After the swaps the locals hold the old targets, and the
            // pointer of the kind not chosen is null.
            Support::CriticalSectionLock lock(m_lock);
            m_isEtw = (nullptr != etw);
            std::swap(m_etwLogger, etw);
            std::swap(m_fileLogger, file);
            if (!m_isEtw)
            {
                m_logFilePrefix = prefix;
                m_filePath = path;
                m_targetPath = path;
            }
        }
        // The old targets go before the first line is written to the new one. A thread still
        // writing to the old file holds its own reference, so that target ends only when the
        // thread is done.
        etw.reset();
        file.reset();
        DSProductHelper::LogProductInfo(this);
        for (const HeldLine& line : held)
        {
            // With the event trace, path is still empty and matches no file, so every held line is
            // offered to it. With a file, a line is skipped only when its earlier file resolves to
            // the same path.
            if (!line.m_writtenTo.IsEmpty() && IsSameLogFile(line.m_writtenTo, path))
            {
                continue;
            }
            // The try stands inside the loop, so one failing line does not keep the following ones
            // from being written.
            try
            {
                WriteHeldLine(line);
            }
            catch (...)
            {
                // A line that cannot be written now is lost as it would have been then; the
                // connect goes on.
            }
        }
    }

    // The prefix lives in the event-trace target. UpdateLogSettings makes a new target without
    // one, so the id has to be set after that call, not before.
    void DSLogger::SetActivityId(const drovo_wstring& in_activityId)
    {
        Support::CriticalSectionLock lock(m_lock);
        if (m_isEtw)
        {
            m_etwLogger->SetPrefix(in_activityId.GetAsUTF8() + ":");
        }
    }

    // Reads the text from its end: blanks, an optional b, an optional unit, blanks again, then the
    // number. "10 MB" loses its B, M sets the unit to 1048576, and the remaining "10" gives
    // 10485760.
    std::uint64_t DSLogger::ParseLogFileSize(const std::string& in_text)
    {
        std::string text = in_text;
        // For text of blanks only, find_last_not_of returns npos, and npos + 1 is 0, so the whole
        // text is erased.
        text.erase(text.find_last_not_of(DS_WHITE_SPACE) + 1);
        if (!text.empty() && (('b' == text.back()) || ('B' == text.back())))
        {
            text.pop_back();
        }
        double unit = 1;
        if (!text.empty())
        {
            switch (text.back())
            {
                case 'K':
                case 'k':
                    unit = 1024.0;
                    break;
                case 'M':
                case 'm':
                    unit = 1048576.0;
                    break;
                case 'G':
                case 'g':
                    unit = 1073741824.0;
                    break;
                default:
                    break;
            }
            // The exact comparison holds, since unit is only ever assigned these whole constants;
            // it removes the letter just when one was recognised.
            if (1 != unit)
            {
                text.pop_back();
            }
        }
        text.erase(text.find_last_not_of(DS_WHITE_SPACE) + 1);
        // Also reached by a unit with no number: "MB" ends up empty here.
        if (text.empty())
        {
            return DEFAULT_LOG_FILE_SIZE;
        }
        double number = 0;
        try
        {
            number = Support::RealNumberConverter::ConvertStringToDouble(text, true);
        }
        catch (const Support::ErrorException&)
        {
            return DEFAULT_LOG_FILE_SIZE;
        }
        // NaN is tested by name because it compares false with everything and would pass the
        // second test; converting it or a negative value to unsigned is undefined.
        if (std::isnan(number) || (number < 0))
        {
            return DEFAULT_LOG_FILE_SIZE;
        }
        // Multiplying before the cast keeps fractions useful: "1.5K" gives 1536. What is left
        // after the point is cut off.
        const double bytes = number * unit;
        // As a double this constant rounds to 2 to the power 64, the first value that no longer
        // fits. Larger results and infinity are capped here, as casting them would be undefined.
        if (bytes >= 18446744073709551615.0)
        {
            return std::numeric_limits<std::uint64_t>::max();
        }
        return static_cast<std::uint64_t>(bytes);
    }

    // The result is always positive, which UpdateLogSettings needs because it casts it to
    // unsigned. "7" gives 7, while "0", "-3" and text the converter refuses give 50.
    std::int32_t DSLogger::ParseLogFileCount(const std::string& in_text)
    {
        try
        {
            const std::int32_t count = Support::NumberConverter::ConvertStringToInt32(in_text, true);
            // A count below one would keep no file (or, as an unsigned count, almost endless ones).
            return (count > 0) ? count : DEFAULT_LOG_FILE_COUNT;
        }
        catch (const Support::ErrorException&)
        {
            return DEFAULT_LOG_FILE_COUNT;
        }
    }

    // Passes the id on to the member of the same name; in_logger is used unchecked and must not be
    // null.
    void SetActivityId(const drovo_wstring& in_activityId, DSLogger* in_logger)
    {
        in_logger->SetActivityId(in_activityId);
    }
}
