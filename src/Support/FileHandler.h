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
        /// from any thread: a line is formatted outside the lock, and only its finished bytes are
        /// written under it (with the size check and any rotation). Several processes may write and
        /// rotate one file: a name another rotation moved first is a gap, and a move never replaces
        /// a file. Files are opened by OpenLogFile (Tools/logfile.h): a file of another account is
        /// not written, and standard error says so once per path and process (once per folder and
        /// process when the folder itself refuses every file); its lines go nowhere else, for they
        /// hold what the other account must not read. A missing last folder of the path is made
        /// (0700). A write or size check that fails once the log has begun (a full volume, EIO)
        /// interrupts it only: later lines try again, and standard error hears once when it stops
        /// and once when it goes on. Every reason is worded from the system's error of the call
        /// that failed, never from an exception's text, which this layer cannot word without the
        /// message files.
        class FileHandler : public ThreadSafeSharedObject
        {
        public:
            /// Opens nothing yet. A file count of 0 raises InvalidArgumentException (DV_ERR_INVALID_ARG);
            /// a maximum size of 0 never rotates.
            FileHandler(const drovo_wstring& in_path, std::uint64_t in_maxFileSize, std::uint32_t in_maxFileCount);

            /// Opens the file in append mode on first use; true unless the log has stopped (an
            /// interrupted log answers true: the next line tries again). Never raises.
            bool CanWrite();

            /// Writes the formatted line with "\r\n" in one write, and rotates when the file is full. False
            /// when no file could be opened or the write failed; with in_throwOnError either raises
            /// instead.
            bool WriteFormattedLine(const char* in_format, va_list in_args, bool in_throwOnError);

            /// As WriteFormattedLine, for a line already finished: in_line ends with "\r\n".
            bool WriteLine(const std::string& in_line, bool in_throwOnError);

            /// The next CanWrite or WriteFormattedLine opens the new path in append mode.
            void SetFilePath(const drovo_wstring& in_path);

            bool IsOpen() const;

            /// True once the log has stopped (see above), until SetFilePath.
            bool IsStopped();

            /// True while writes fail and later lines try again.
            bool IsInterrupted();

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
            // After the log has begun: opens the path again in append mode; a refusal stops the log,
            // a plain failure interrupts it.
            bool Reopen();
            void CloseFile();
            void RotateLogFiles();
            // The rotation proper, once the full file is known to be the current one; the refusal
            // that stops the log, or empty.
            std::string MoveRotatedFiles();
            // Closes the file and keeps the reason; the first stop of a path says it on standard error.
            void Stop(const std::string& in_reason, bool in_folderRefused);
            // A failure that later lines try again: said once, when the log is interrupted.
            void Interrupt(const std::string& in_reason);
            // Said once, when a line is written again after an interruption.
            void Resume();
            void SplitLogPath(drovo_wstring& out_directory, drovo_wstring& out_baseName, drovo_wstring& out_extension);

            bool m_openCalled;
            bool m_cutLine; // a failed write left part of a line in the file
            std::uint64_t m_maxFileSize;
            std::uint32_t m_maxFileCount;
            std::string m_stopReason;   // empty while the log goes on
            std::string m_interruption; // empty while writes succeed
            // One of a fixed set of the log files' locks, which fork takes (Support/ProcessLocks.h):
            // a log file is written by the calls of every handle that logs to it, and a process
            // has one per connection.
            CriticalSection& m_lock;
            drovo_wstring m_filePath;
            int m_fd; // -1 while no file is open
        };
    }
}

#endif
