#ifndef DROVO_SUPPORT_FILEHANDLER_H
#define DROVO_SUPPORT_FILEHANDLER_H

#include "Support/AutoPtr.h"
#include "Support/CriticalSection.h"
#include "Support/FileOpenMode.h"
#include "Support/SharedRef.h"
#include "Support/drovo_wstring.h"

#include <cstdarg>
#include <cstdint>
#include <string>

namespace Drovo
{
    namespace Support
    {
        /// Writes log lines to one file and rotates it when it reaches a size limit, keeping
        /// a fixed number of numbered older files: driver.log is current, driver.1.log the newest old
        /// one, and so on (app, app.1, ... for names without an extension). Shared and safe to call
        /// from any thread: CanWrite, WriteFormattedLine (rotation included) and SetFilePath hold the
        /// lock. Gaps in the numbering are skipped. Files are opened by OpenLogFile (Tools/logfile.h):
        /// a file of another account is not written, and standard error says so once per path and
        /// process; its lines go nowhere else, for they hold what the other account must not read. A
        /// missing last folder of the path is made (0700). Every reason a log stops for is worded from
        /// the system's error of the call that failed, never from an exception's text, which this layer
        /// cannot word without the message files.
        class FileHandler : public ThreadSafeSharedObject
        {
        public:
            /// Opens nothing yet. A file count of 0 raises InvalidArgumentException (DV_ERR_INVALID_ARG);
            /// a maximum size of 0 never rotates.
            FileHandler(const drovo_wstring& in_path, std::uint64_t in_maxFileSize, std::uint32_t in_maxFileCount);

            /// Opens the file in append mode on first use; true when a line can be written. Never raises.
            bool CanWrite();

            /// Writes the formatted line with "\r\n" in one write, and rotates when the file is full. False
            /// when no file could be opened or the write failed (which stops the log); with
            /// in_throwOnError either raises instead.
            bool WriteFormattedLine(const char* in_format, va_list in_args, bool in_throwOnError);

            /// The next CanWrite or WriteFormattedLine opens the new path in append mode.
            void SetFilePath(const drovo_wstring& in_path);

            bool IsOpen() const;

            /// True once the log has stopped (see above), until SetFilePath.
            bool IsStopped();

            /// "LogFileCount": decimal text; empty, bad or 0 gives the default.
            static std::uint32_t ParseLogFileCount(const std::string& in_text, std::uint32_t in_default);

            /// "LogFileSize": a real number with an optional unit K, M or G (powers of 1024) and an optional
            /// B, e.g. "20MB", "1.5G", "10 kb". Empty, bad or negative text gives the default; a value
            /// too large for 64 bits gives the largest one.
            static std::uint64_t ParseLogFileSize(const std::string& in_text, std::uint64_t in_default);

            /// The name of the file with rotation number in_number: base, ".n" unless 0, extension.
            static drovo_wstring MakeRotatedFileName(const drovo_wstring& in_basePath, std::int64_t in_number,
                                                     const drovo_wstring& in_extension);

            /// The rotation number that in_listedName carries for base name and extension, 0 when it
            /// is not a rotated file of them.
            static std::uint32_t GetRotationNumber(const drovo_wstring& in_listedName, const drovo_wstring& in_baseName,
                                                   const drovo_wstring& in_extension);

        protected:
            virtual ~FileHandler();

        private:
            bool OpenFile(FileOpenMode in_mode, bool in_throwOnError);
            void CloseFile();
            void RotateLogFiles();
            // Closes the file and keeps the reason; the first stop of a path says it on standard error.
            void Stop(const std::string& in_reason);
            // The highest rotation number in the folder; out_error is the listing's errno (0 when listed).
            std::int32_t FindOldestExistingFile(const drovo_wstring& in_directory, const drovo_wstring& in_baseName,
                                                const drovo_wstring& in_extension, int& out_error);
            void SplitLogPath(drovo_wstring& out_directory, drovo_wstring& out_baseName, drovo_wstring& out_extension);

            bool m_openCalled;
            std::uint64_t m_maxFileSize;
            std::uint32_t m_maxFileCount;
            std::int64_t m_lastFileNumber;
            std::string m_stopReason; // empty while the log goes on
            // Every log file's: a log file is written by the calls of every handle that logs to
            // it, a process has one per connection, and fork takes the lock (Support/ProcessLocks.h).
            CriticalSection& m_lock;
            drovo_wstring m_filePath;
            int m_fd; // -1 while no file is open
            std::string m_line; // the line being written, its room kept for the next
        };
    }
}

#endif
