#include "DSI/Logging/DSIFileLogger.h"

#include "DSI/Core/DSIDriverServices.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/FileHandler.h"
#include "Support/ProcessLocks.h"
#include "Tools/buf.h"
#include "Tools/trace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace Drovo::DSI
{

    using Support::drovo_wstring;
    using Support::FileHandler;
    using Support::LogLevel;

    namespace
    {

        // A line longer than this gives its room back once written; shorter ones keep it for the
        // thread's next line.
        constexpr std::size_t KEPT_LINE_ROOM = 64 * 1024;

        // The caller's format and arguments after the line's prefix, then "\r\n". False when the
        // formatting failed (the line is not written).
        __attribute__((format(printf, 2, 0))) bool AppendFormatted(std::string& io_line, const char* in_format,
                                                                   va_list in_args)
        {
            // A record that is one text (what DSILogger writes) is copied once into room of its size,
            // neither measured by a first formatting nor set to zeros first.
            Support::LoneStringFormat lone;
            if (Support::ReadLoneStringFormat(in_format, in_args, lone))
            {
                io_line.reserve(io_line.size() + lone.Length() + 2);
                io_line.append(lone.m_before).append(lone.m_argument).append(lone.m_after).append("\r\n");
                return true;
            }
            const std::size_t at = io_line.size();
            io_line.resize(std::max(io_line.capacity(), at + 256));
            va_list copy;
            va_copy(copy, in_args);
            const int length = std::vsnprintf(io_line.data() + at, io_line.size() - at, in_format, copy);
            va_end(copy);
            if (length < 0)
            {
                io_line.resize(at);
                return false;
            }
            const std::size_t end = at + static_cast<std::size_t>(length);
            if (end >= io_line.size())
            {
                // Room for the line's end too, so that it does not move the line again.
                io_line.resize(end + 3);
                va_copy(copy, in_args);
                std::vsnprintf(io_line.data() + at, io_line.size() - at, in_format, copy);
                va_end(copy);
            }
            io_line.resize(end);
            io_line += "\r\n";
            return true;
        }

        // "Mar 03 09:05:07" of the second a line is written in, made again only when the second
        // changes: the conversion to local time takes the C library's lock of the time zone, which
        // every logging thread would otherwise take for every line.
        struct SecondStamp
        {
            std::time_t m_second = -1;
            char m_text[64] = {};
            std::size_t m_length = 0;
        };

        void AppendStamp(std::string& io_line)
        {
            thread_local SecondStamp t_stamp;
            const auto now = std::chrono::system_clock::now();
            const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
            if (seconds != t_stamp.m_second)
            {
                std::tm local{};
                localtime_r(&seconds, &local);
                t_stamp.m_length = std::strftime(t_stamp.m_text, sizeof(t_stamp.m_text), "%b %d %H:%M:%S", &local);
                t_stamp.m_second = seconds;
            }
            io_line.append(t_stamp.m_text, t_stamp.m_length);
            const auto millis =
                std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
            char tail[8] = {'.', '0', '0', '0', ' ', '\0'};
            tail[1] = static_cast<char>('0' + millis / 100);
            tail[2] = static_cast<char>('0' + (millis / 10) % 10);
            tail[3] = static_cast<char>('0' + millis % 10);
            io_line.append(tail, 5);
        }

        // The calling thread's id, asked of the system once per thread (and again in a child of
        // fork, whose thread has an id of its own).
        const std::string& ThreadIdText()
        {
            thread_local std::uint64_t t_generation = UINT64_MAX;
            thread_local std::string t_text;
            const std::uint64_t generation = Support::GetForkGeneration();
            if (generation != t_generation)
            {
                t_text = std::to_string(static_cast<long long>(gettid()));
                t_generation = generation;
            }
            return t_text;
        }

        std::uint64_t SettingFileSize()
        {
            return FileHandler::ParseLogFileSize(DSIDriverServices::ReadSetting("LogFileSize"),
                                                 DSIFileLogger::DEFAULT_MAX_FILE_SIZE);
        }

        std::uint32_t SettingFileCount()
        {
            return FileHandler::ParseLogFileCount(DSIDriverServices::ReadSetting("LogFileCount"),
                                                  DSIFileLogger::DEFAULT_MAX_FILE_COUNT);
        }

    } // namespace

    DSIFileLogger::DSIFileLogger(const drovo_wstring& in_fileName)
        : DSILogger(),
          m_fileHandler(new FileHandler(JoinLogPath(DSIDriverServices::ReadSetting("LogPath"), in_fileName),
                                        SettingFileSize(), SettingFileCount()))
    {
    }

    DSIFileLogger::DSIFileLogger(const drovo_wstring& in_path, LogLevel in_logLevel, const std::string& in_logNamespace)
        : DSILogger(in_logLevel, in_logNamespace),
          m_fileHandler(new FileHandler(in_path, SettingFileSize(), SettingFileCount()))
    {
    }

    DSIFileLogger::DSIFileLogger(const drovo_wstring& in_path, LogLevel in_logLevel, const std::string& in_logNamespace,
                                 std::uint64_t in_maxFileSize, std::uint32_t in_maxFileCount)
        : DSILogger(in_logLevel, in_logNamespace),
          m_fileHandler(new FileHandler(in_path, in_maxFileSize, in_maxFileCount))
    {
    }

    DSIFileLogger::~DSIFileLogger() = default;

    void DSIFileLogger::SetFilePath(const drovo_wstring& in_path)
    {
        m_fileHandler->SetFilePath(in_path);
    }

    drovo_wstring DSIFileLogger::JoinLogPath(const std::string& in_folder, const drovo_wstring& in_fileName)
    {
        if (in_folder.empty())
        {
            return in_fileName;
        }
        std::string folder = in_folder;
        if ('/' != folder.back())
        {
            folder += '/';
        }
        return drovo_wstring::CreateFromUTF8(folder) + in_fileName;
    }

    void DSIFileLogger::LogMessage(LogLevel in_logLevel, const char* in_namespace, const char* in_className,
                                   const char* in_functionName, const char* in_messageFormat, va_list in_args)
    {
        // The line is finished in the thread's own room, outside every lock that other handles
        // share: only its bytes are written under the log files' lock.
        thread_local std::string t_line;
        t_line.clear();
        BuildLinePrefix(in_logLevel, in_namespace, in_className, in_functionName, t_line);
        if (AppendFormatted(t_line, (nullptr == in_messageFormat) ? "" : in_messageFormat, in_args))
        {
            WriteLine(t_line);
        }
        if (t_line.capacity() > KEPT_LINE_ROOM)
        {
            std::string().swap(t_line);
        }
    }

    void DSIFileLogger::BuildLinePrefix(LogLevel in_logLevel, const char* in_namespace, const char* in_className,
                                        const char* in_functionName, std::string& io_line)
    {
        AppendStamp(io_line);
        io_line += GetLogLevelName(in_logLevel);
        io_line += ' ';
        io_line += ThreadIdText();
        io_line += ' ';
        io_line += (nullptr == in_namespace) ? "" : in_namespace;
        io_line += "::";
        io_line += (nullptr == in_className) ? "" : in_className;
        io_line += "::";
        io_line += (nullptr == in_functionName) ? "" : in_functionName;
        io_line += ": ";
    }

    void DSIFileLogger::WriteLine(const std::string& in_line)
    {
        // A line the file does not take is dropped, never written to standard error instead: it
        // would show there the SQL text, settings and paths the file was to keep. The handler has
        // said once why the file is not written.
        try
        {
            m_fileHandler->WriteLine(in_line, false);
        }
        catch (...)
        {
            if (0 != Support::drovo_trace_verbosity())
            {
                try
                {
                    Support::Impl::TraceException(__func__, __FILE__, __LINE__,
                                                  Support::ErrorException::GetCurrentExceptionAsErrorException());
                }
                catch (...)
                {
                    Support::drovo_trace(
                        1, __func__, __FILE__, __LINE__, "%s",
                        "DROVO_ERROR_TRACE(ErrorException::GetCurrentExceptionAsErrorException()) threw!");
                }
            }
        }
    }

} // namespace Drovo::DSI
