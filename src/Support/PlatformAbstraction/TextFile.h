#ifndef DROVO_SUPPORT_TEXTFILE_H
#define DROVO_SUPPORT_TEXTFILE_H

#include "Support/PlatformAbstraction/BinaryFile.h"

#include <cstdarg>
#include <cstdint>
#include <string>

namespace Drovo
{
    namespace Support
    {
        /// A line-oriented file over a BinaryFile (held by value; error mode and position live there).
        /// Text is bytes: lines are read into narrow strings and written with "\r\n"; wide strings are
        /// written in the application character encoding. ReadLine, WriteFormattedString, short writes
        /// and the lock operations raise ProductException in both error modes; Extend always returns -1.
        ///
        /// A file opened OPENMODE_READONLY is a data source (configuration, imported definitions): it
        /// must be a regular file of at most MAX_SOURCE_FILE_SIZE bytes (else it is not opened, as any
        /// other open failure). ReadLine refuses a line longer than MAX_LINE_LENGTH bytes. Together they
        /// keep a hostile or runaway file (a device, a FIFO, a huge file) from hanging the reader or
        /// exhausting memory.
        class TextFile : public IFile
        {
        public:
            static constexpr std::uint64_t MAX_LINE_LENGTH = 1024 * 1024;
            static constexpr std::int64_t MAX_SOURCE_FILE_SIZE = 64 * 1024 * 1024;

            TextFile(const drovo_wstring& in_fileName, FileOpenMode in_openMode, ILogger* in_log, bool in_throwOnError,
                     bool in_restrictToCurrentUser = false);

            /// Adopts a duplicate of the caller's descriptor.
            TextFile(const drovo_wstring& in_fileName, int in_handle, ILogger* in_log);

            /// Closes (unlocking first); a failure there ends the process.
            virtual ~TextFile();

            using IFile::Read;
            using IFile::Write;

            bool IsOpen() const override { return m_file.IsOpen(); }
            void Flush() override { m_file.Flush(); }
            ErrorMode GetErrorMode() const override { return m_file.GetErrorMode(); }
            const drovo_wstring& GetName() const override { return m_file.GetName(); }
            std::int64_t GetPosition() override { return m_file.GetPosition(); }
            std::int64_t Read(ReadBuffer& io_readBuffer) override { return m_file.Read(io_readBuffer); }
            /// A lock held does not survive the reopen: it is released first.
            bool ReOpen(FileOpenMode in_openMode) override;
            std::int64_t Seek(std::int64_t in_offset, SeekDirection in_direction) override
            {
                return m_file.Seek(in_offset, in_direction);
            }
            void SetErrorMode(ErrorMode in_mode) override { m_file.SetErrorMode(in_mode); }
            std::int64_t Write(const WriteBuffer& in_writeBuffer) override { return m_file.Write(in_writeBuffer); }

            /// A text file cannot be extended (the new bytes would need padding characters): logs and
            /// returns -1 in either error mode.
            std::int64_t Extend(std::int64_t in_size) override;

            void Clear() override { m_file.Clear(); }
            void Close() override;

            /// Reads one line into out_line without its "\n" (and a "\r" just before it). True when a
            /// line was read (possibly empty), false at the end of the file with nothing read. A line
            /// longer than MAX_LINE_LENGTH raises "IOErrorWContext".
            bool ReadLine(std::string& out_line);

            /// Writes the bytes; a short write raises "TextFileShortWrite".
            void WriteString(const void* in_data, std::uint64_t in_length);
            void WriteString(const std::string& in_string);
            void WriteString(const char* in_string);
            void WriteString(const drovo_wstring& in_string);

            /// The text, then "\r\n".
            void WriteLine(const void* in_data, std::uint64_t in_length);
            void WriteLine(const std::string& in_string);
            void WriteLine(const char* in_string);
            void WriteLine(const drovo_wstring& in_string);
            void WriteLine();

            /// printf-style text straight into the stream; the byte count. Raises "VFPrintFError".
            std::int32_t WriteFormattedString(const char* in_format, va_list in_args);
            std::int32_t WriteFormattedString(const std::string& in_format, va_list in_args);
            std::int32_t WriteFormattedString(const char* in_format, ...) __attribute__((format(printf, 2, 3)));

            /// An exclusive advisory lock on the whole file, waiting until it is granted; locking twice
            /// raises. Close releases a lock still held.
            void LockFile();
            void UnlockFile() { DoUnlockFile(false); }
            void DoUnlockFile(bool in_abortOnError);
            void EnsureFileUnlocked();
            bool IsLocked() const { return m_isLocked; }

            std::int64_t GetSize() { return m_file.GetSize(); }
            void TruncateAtCurrent() { m_file.TruncateAtCurrent(); }

            /// The wrapped file, e.g. to make it quiet.
            BinaryFile& GetBinaryFile() { return m_file; }

        private:
            void CheckDataSource(bool in_throwOnError);
            [[noreturn]] void ThrowLineTooLong(std::string& io_line);

            BinaryFile m_file;
            bool m_isLocked;
        };
    }
}

#endif
