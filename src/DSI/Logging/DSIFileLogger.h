// DSIFileLogger: writes log records to a file through the rotating writer
// FileHandler (size limit and file count). A line reads
// "Mar 03 09:05:07.042 INFO  <thread id> <namespace>::<class>::<function>: <text>".
// A line is made whole in the calling thread's own room, outside every lock other handles share,
// and only its bytes are written under the log files' lock. When the file cannot be opened,
// written or rotated, the log stops (or, for a passing write failure, is interrupted): its lines
// are dropped, never sent to standard error instead, and standard error gets one line naming the
// file and the reason. Log calls never throw for file trouble.
#ifndef DROVO_DSI_DSIFILELOGGER_H
#define DROVO_DSI_DSIFILELOGGER_H

#include "DSI/Logging/DSILogger.h"
#include "Support/SharedRef.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class FileHandler;
}

namespace Drovo::DSI
{

    class DSIFileLogger : public DSILogger
    {
    public:
        static constexpr std::uint64_t DEFAULT_MAX_FILE_SIZE = 20971520;
        static constexpr std::uint32_t DEFAULT_MAX_FILE_COUNT = 50;

        // Level, namespace and locale from the settings; the file is in_fileName
        // inside the folder of the setting "LogPath"; size and count from
        // "LogFileSize" and "LogFileCount".
        explicit DSIFileLogger(const Support::drovo_wstring& in_fileName);

        // The path as given; size and count from the settings.
        DSIFileLogger(const Support::drovo_wstring& in_path, Support::LogLevel in_logLevel,
                      const std::string& in_logNamespace);

        DSIFileLogger(const Support::drovo_wstring& in_path, Support::LogLevel in_logLevel,
                      const std::string& in_logNamespace, std::uint64_t in_maxFileSize, std::uint32_t in_maxFileCount);

        ~DSIFileLogger() override;

        // The next write opens the file at the new path.
        void SetFilePath(const Support::drovo_wstring& in_path);

        // The folder and the file name joined with one "/" (none added when the
        // folder is empty or already ends in "/").
        static Support::drovo_wstring JoinLogPath(const std::string& in_folder,
                                                  const Support::drovo_wstring& in_fileName);

    protected:
        __attribute__((format(printf, 6, 0))) void LogMessage(Support::LogLevel in_logLevel, const char* in_namespace,
                                                              const char* in_className, const char* in_functionName,
                                                              const char* in_messageFormat, va_list in_args) override;

        // Appends the line's prefix, up to and with the ": " before the caller's text.
        virtual void BuildLinePrefix(Support::LogLevel in_logLevel, const char* in_namespace, const char* in_className,
                                     const char* in_functionName, std::string& io_line);

    private:
        void WriteLine(const std::string& in_line);

        Support::SharedRef<Support::FileHandler> m_fileHandler;
    };

} // namespace Drovo::DSI

#endif
