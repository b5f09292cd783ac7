#include "DSI/Logging/DSIFileLogger.h"

#include "DSI/Core/DSIDriverServices.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/FileHandler.h"
#include "Tools/trace.h"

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

        // Owns one va_copy for its scope.
        class ArgsCopy
        {
        public:
            explicit ArgsCopy(va_list in_args) { va_copy(m_args, in_args); }
            ~ArgsCopy() { va_end(m_args); }
            ArgsCopy(const ArgsCopy&) = delete;
            ArgsCopy& operator=(const ArgsCopy&) = delete;
            va_list& Get() { return m_args; }

        private:
            va_list m_args;
        };

        // Names become part of a printf format: their "%" must stay literal.
        void AppendEscaped(std::string& io_line, const char* in_text)
        {
            for (const char* p = (nullptr == in_text) ? "" : in_text; '\0' != *p; ++p)
            {
                if ('%' == *p)
                {
                    io_line += '%';
                }
                io_line += *p;
            }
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
        std::string line;
        line.reserve(271);
        BuildLogLine(in_logLevel, in_namespace, in_className, in_functionName, in_messageFormat, line);
        // The line is the caller's format behind an escaped prefix.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        WriteFormattedLine(line.c_str(), in_args);
#pragma GCC diagnostic pop
    }

    void DSIFileLogger::BuildLogLine(LogLevel in_logLevel, const char* in_namespace, const char* in_className,
                                     const char* in_functionName, const char* in_messageFormat, std::string& out_line)
    {
        const auto now = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
        std::tm local{};
        localtime_r(&seconds, &local);
        char stamp[64];
        const std::size_t stampLength = std::strftime(stamp, sizeof(stamp), "%b %d %H:%M:%S", &local);
        out_line.append(stamp, stampLength);
        char tail[32];
        std::snprintf(tail, sizeof(tail), ".%03d ", static_cast<int>(millis));
        out_line += tail;
        out_line += GetLogLevelName(in_logLevel);
        out_line += ' ';
        out_line += std::to_string(static_cast<long long>(gettid()));
        out_line += ' ';
        AppendEscaped(out_line, in_namespace);
        out_line += "::";
        AppendEscaped(out_line, in_className);
        out_line += "::";
        AppendEscaped(out_line, in_functionName);
        out_line += ": ";
        out_line += (nullptr == in_messageFormat) ? "" : in_messageFormat;
    }

    void DSIFileLogger::WriteFormattedLine(const char* in_format, va_list in_args)
    {
        // A line the file does not take is dropped, never written to standard error instead: it
        // would show there the SQL text, settings and paths the file was to keep. The handler has
        // said once why the file is not written.
        try
        {
            if (m_fileHandler->CanWrite())
            {
                ArgsCopy args(in_args);
                m_fileHandler->WriteFormattedLine(in_format, args.Get(), false);
            }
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
