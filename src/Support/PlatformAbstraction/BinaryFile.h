#ifndef DROVO_SUPPORT_BINARYFILE_H
#define DROVO_SUPPORT_BINARYFILE_H

#include "Support/IFile.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <cstdio>

namespace Drovo
{
    namespace Support
    {
        class ILogger;

        /// A file on disk: a POSIX file descriptor with a buffered C stream over it. Reads and writes
        /// go through the stream; size and truncation through the descriptor (the stream owns it).
        /// Files are created with mode 0600 (parent folder 0700) and a final symbolic link is never
        /// followed. Failures are raised or only logged (to the given logger and the developer trace)
        /// by the error mode; opening failures, Flush and GetSize raise in both modes.
        /// A BinaryFile belongs to one thread at a time.
        class BinaryFile : public IFile
        {
        public:
            /// Opens in_filename in in_openMode. With in_throwOnError every failure raises; without it
            /// a failure is logged and the object is not open (test IsOpen). in_restrictToCurrentUser
            /// is kept for callers; files are always created readable and writable by their owner only.
            BinaryFile(const drovo_wstring& in_filename, FileOpenMode in_openMode, ILogger* in_log,
                       bool in_throwOnError, bool in_restrictToCurrentUser = false);

            /// Adopts a duplicate of the caller's descriptor (the caller keeps and closes its own).
            /// Every failure raises; a directory raises "CannotOpenFileIsDir".
            BinaryFile(const drovo_wstring& in_filename, int in_handle, ILogger* in_log);

            virtual ~BinaryFile();

            using IFile::Read;
            using IFile::Write;

            bool IsOpen() const override { return nullptr != m_file; }
            void Flush() override;
            ErrorMode GetErrorMode() const override { return m_errorMode; }
            const drovo_wstring& GetName() const override { return m_fileName; }
            std::int64_t GetPosition() override;
            std::int64_t Read(ReadBuffer& io_readBuffer) override;

            /// Reopens the name in another mode. After a failed reopen the file is closed.
            /// Swap-mode files cannot be reopened.
            bool ReOpen(FileOpenMode in_openMode) override;

            std::int64_t Seek(std::int64_t in_offset, SeekDirection in_direction) override;
            void SetErrorMode(ErrorMode in_mode) override;
            std::int64_t Write(const WriteBuffer& in_writeBuffer) override;

            /// Grows the file; shrinking fails. The stream is left at the start of the file.
            std::int64_t Extend(std::int64_t in_size) override;

            /// Empties the file and leaves it at position 0; raises "CannotClearFile" on failure.
            void Clear() override;

            void Close() override;

            /// Closes the file and removes it from disk; a failure is logged, never raised.
            virtual void CloseAndDelete();

            /// The size on disk; bytes still buffered in the stream are not counted.
            /// Raises "BinaryFileGetSizeError" in both error modes.
            std::int64_t GetSize();

            /// Ends the file at the current position; raises "CannotClearFile" on failure.
            void TruncateAtCurrent();

            /// Stops the per-call trace lines of Read and Write.
            void SetQuiet() { m_isQuiet = true; }

            /// The descriptor under the stream, -1 when not open.
            int GetHandle() const { return m_fileHandle; }

            /// The buffered stream, null when not open (for the line operations of TextFile).
            std::FILE* GetStream() const { return m_file; }

            /// Call before using GetStream() directly: a C stream needs a positioning call between
            /// a write and a read in either order.
            void PrepareStreamFor(bool in_isRead);

            /// The logger given at construction (may be null, not owned).
            ILogger* GetLogger() const { return m_log; }

            /// OPENMODE_READONLY gives false, the other modes true; an invalid mode ends the process.
            static bool IsOpenedForWrite(FileOpenMode in_openMode);

            /// Checks the arguments of a read or write; true when it may go on. A size of 0 is logged
            /// and allowed; a null buffer, a negative size or a closed file fail by the error mode.
            static bool DoRWParamChecks(IFile& in_file, ILogger* in_log, const void* in_buffer, std::int64_t in_size,
                                        bool in_isForRead, bool in_isQuiet, const char* in_namespace,
                                        const char* in_class);

        protected:
            bool DoRWParamChecks(const void* in_buffer, std::int64_t in_size, bool in_isForRead,
                                 const char* in_namespace, const char* in_class);

        private:
            void OpenByName(FileOpenMode in_openMode, bool in_throwOnError);
            void AdoptHandle(int in_handle);
            void AttachStream(int in_fd, const char* in_streamMode);
            void ThrowIfDirectory();
            void ReportNotOpen(const char* in_operation);
            bool TruncateDescriptor(std::int64_t in_size, const char* in_operation, ErrorMode in_mode);
            void CloseStream();

            bool m_openedForWrite;
            drovo_wstring m_fileName;
            int m_fileHandle;
            std::FILE* m_file;
            ILogger* m_log;
            ErrorMode m_errorMode;
            bool m_shouldDeleteOnClose;
            bool m_isQuiet;

            // A C stream needs a positioning call between a write and a read (either way round).
            enum LastTransfer : std::int32_t
            {
                TRANSFER_NONE = 0,
                TRANSFER_READ = 1,
                TRANSFER_WRITE = 2
            };
            LastTransfer m_lastTransfer;
        };
    }
}

#endif
