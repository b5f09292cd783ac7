#ifndef DROVO_SUPPORT_IFILE_H
#define DROVO_SUPPORT_IFILE_H

#include "Support/FileOpenMode.h"
#include "Support/UnsafeSharedObject.h"

#include <cstdint>

namespace Drovo
{
    namespace Support
    {
        class drovo_wstring;

        /// How a file reports a failing operation.
        enum ErrorMode : std::int32_t
        {
            ERRORMODE_RETURN = 0, ///< log the failure and return -1, false or a short count
            ERRORMODE_THROW = 1   ///< raise an exception (as a rule a ProductException of SUPPORT_ERROR)
        };

        /// Meaning of the offset given to IFile::Seek.
        enum SeekDirection : std::int32_t
        {
            DIRECTION_FORWARD = 1,        ///< current position plus the offset
            DIRECTION_BACKWARD = 2,       ///< current position minus the offset
            DIRECTION_FROM_BEGINNING = 3, ///< the offset from the start
            DIRECTION_FROM_END = 4        ///< the end plus the offset
        };

        /// A writable byte range to read into; owns nothing.
        class ReadBuffer
        {
        public:
            ReadBuffer(void* in_data, std::uint64_t in_size) : m_data(in_data), m_size(in_size) {}
            void* data() const { return m_data; }
            std::uint64_t size() const { return m_size; }

        private:
            void* m_data;
            std::uint64_t m_size;
        };

        /// A read-only byte range to write from; owns nothing.
        class WriteBuffer
        {
        public:
            WriteBuffer(const void* in_data, std::uint64_t in_size) : m_data(in_data), m_size(in_size) {}
            const void* data() const { return m_data; }
            std::uint64_t size() const { return m_size; }

        private:
            const void* m_data;
            std::uint64_t m_size;
        };

        /// The abstract random-access file. Every file starts in ERRORMODE_RETURN; an implementation
        /// that supports ERRORMODE_THROW overrides GetErrorMode and SetErrorMode. Implementations
        /// override the buffer forms of Read and Write; the pointer forms and ReadFully are built on them.
        /// A file belongs to one thread at a time.
        class IFile : public UnsafeSharedObject
        {
        public:
            /// Puts a file into ERRORMODE_THROW for its scope and restores the earlier mode when it
            /// ends (also when an exception passes). Enablers nest: the outermost one restores.
            class ExceptionEnabler
            {
            public:
                explicit ExceptionEnabler(IFile& in_file);
                ~ExceptionEnabler();

                ExceptionEnabler(const ExceptionEnabler&) = delete;
                ExceptionEnabler& operator=(const ExceptionEnabler&) = delete;

            private:
                IFile* m_file;
                std::int32_t m_previousMode;
            };

            IFile() = default;
            virtual ~IFile() = default;

            virtual bool IsOpen() const = 0;
            virtual void Flush() = 0;

            /// ERRORMODE_RETURN unless overridden.
            virtual ErrorMode GetErrorMode() const;

            virtual const drovo_wstring& GetName() const = 0;

            /// The current position, -1 on failure.
            virtual std::int64_t GetPosition() = 0;

            /// Reads up to io_readBuffer.size() bytes; the count read, -1 on failure.
            virtual std::int64_t Read(ReadBuffer& io_readBuffer) = 0;

            /// As the buffer form; a negative size raises the narrowing error ("NumberCastError").
            virtual std::int64_t Read(void* io_buffer, std::int64_t in_size);

            /// Reads exactly the size asked for, raising whatever the error mode; a short read
            /// raises ProductException "ReadFullyEOF" (size, name, start position, bytes read).
            void ReadFully(ReadBuffer& io_readBuffer);
            void ReadFully(void* io_buffer, std::int64_t in_size);

            /// Reopens the same name in another mode; true when reopened.
            virtual bool ReOpen(FileOpenMode in_openMode) = 0;

            /// Moves the position; the new position, -1 on failure.
            virtual std::int64_t Seek(std::int64_t in_offset, SeekDirection in_direction) = 0;

            /// IFile itself accepts only ERRORMODE_RETURN; anything else raises
            /// InvalidArgumentException (DV_ERR_INVALID_ARG).
            virtual void SetErrorMode(ErrorMode in_mode);

            /// Writes the buffer; the count written, -1 on failure.
            virtual std::int64_t Write(const WriteBuffer& in_writeBuffer) = 0;

            /// As the buffer form; a negative size raises the narrowing error ("NumberCastError").
            virtual std::int64_t Write(const void* in_buffer, std::int64_t in_size);

            /// Grows the file to the size; the new size, -1 on failure.
            virtual std::int64_t Extend(std::int64_t in_size) = 0;

            /// Empties the file.
            virtual void Clear() = 0;

            /// Closes the file; closing a closed file does nothing.
            virtual void Close() = 0;
        };
    }
}

#endif
