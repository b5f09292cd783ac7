/*
 * Gives the abstract file its shared behaviour on top of the buffer forms of Read and Write that
 * an implementation supplies. The pointer forms wrap their arguments in a buffer and dispatch to
 * those. ReadFully switches the file to raising errors through an ExceptionEnabler, makes a single
 * Read and turns a short count into an exception; the enabler puts the old mode back on either way
 * out. The default error-mode methods describe a file that can only return errors.
 */
#include "Support/IFile.h"

#include "Support/DrovoAbort.h"
#include "Support/Exceptions/InvalidArgumentException.h"
#include "Support/Exceptions/ProductException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/NarrowingCast.h"
#include "Support/SupportError.h"
#include "Support/drovo_wstring.h"

#include <string>
#include <vector>

namespace Drovo
{
    namespace Support
    {
        namespace
        {
            struct OpenModeName
            {
                FileOpenMode m_mode;
                const char* m_name;
            };

            // Searched by value, so the order of the rows is free. The assertion below checks only
            // their number: a new open mode needs its own row, or ToString ends in
            // DROVO_INVALID_ENUM for it.
            constexpr OpenModeName OPEN_MODE_NAMES[] = {
                {OPENMODE_READONLY, "OPENMODE_READONLY"},
                {OPENMODE_WRITE_NEW, "OPENMODE_WRITE_NEW"},
                {OPENMODE_APPEND, "OPENMODE_APPEND"},
                {OPENMODE_READWRITE, "OPENMODE_READWRITE"},
                {OPENMODE_READWRITE_NEW, "OPENMODE_READWRITE_NEW"},
                {OPENMODE_READAPPEND, "OPENMODE_READAPPEND"},
                {OPENMODE_SWAP, "OPENMODE_SWAP"},
            };
            static_assert(7 == sizeof(OPEN_MODE_NAMES) / sizeof(OPEN_MODE_NAMES[0]), "one name per open mode");

            // Runs the buffer form of Read and raises "ReadFullyEOF" unless it filled the buffer.
            // The caller has already switched the file to ERRORMODE_THROW.
            void ReadExactly(IFile& io_file, ReadBuffer& io_readBuffer, const std::string& in_requestedText)
            {
                // Taken before Read moves the position, since the error reports where the read
                // began. With 40 bytes left at position 60 and a buffer of 100, Read returns 40
                // and the exception carries 100, the name, 60 and 40.
                const std::int64_t startPosition = io_file.GetPosition();
                const std::int64_t bytesRead = io_file.Read(io_readBuffer);
                DROVO_ASSERT(bytesRead >= 0);
                DROVO_ASSERT(static_cast<std::uint64_t>(bytesRead) <= io_readBuffer.size());
                if (static_cast<std::uint64_t>(bytesRead) == io_readBuffer.size())
                {
                    return;
                }
                DROVO_THROW(
                    MakeProductError(SupportMessage::ReadFullyEOF,
                                     std::vector<drovo_wstring>{drovo_wstring(in_requestedText), io_file.GetName(),
                                                                drovo_wstring(std::to_string(startPosition)),
                                                                drovo_wstring(std::to_string(bytesRead))}));
            }
        }

        const char* ToString(FileOpenMode in_mode)
        {
            for (const OpenModeName& entry : OPEN_MODE_NAMES)
            {
                if (entry.m_mode == in_mode)
                {
                    return entry.m_name;
                }
            }
            DROVO_INVALID_ENUM(in_mode);
        }

        // Override together with SetErrorMode: ExceptionEnabler decides from this value what to
        // switch and restore. If it still said ERRORMODE_RETURN while the file raised, an inner
        // enabler would end the raising before the outer one's scope did.
        ErrorMode IFile::GetErrorMode() const
        {
            return ERRORMODE_RETURN;
        }

        std::int64_t IFile::Read(void* io_buffer, std::int64_t in_size)
        {
            // The cast stops a negative size before it can turn into a huge unsigned one.
            ReadBuffer buffer(io_buffer, DROVO_NARROWING_CAST(std::uint64_t, in_size));
            return Read(buffer);
        }

        std::int64_t IFile::Write(const void* in_buffer, std::int64_t in_size)
        {
            const WriteBuffer buffer(in_buffer, DROVO_NARROWING_CAST(std::uint64_t, in_size));
            return Write(buffer);
        }

        void IFile::ReadFully(ReadBuffer& io_readBuffer)
        {
            // Returns before the mode switch, so an empty request succeeds even on a file that
            // cannot raise errors.
            if (0 == io_readBuffer.size())
            {
                return;
            }
            // On a file that keeps the default SetErrorMode this raises InvalidArgumentException,
            // before any byte is read.
            ExceptionEnabler enabler(*this);
            ReadExactly(*this, io_readBuffer, std::to_string(io_readBuffer.size()));
        }

        void IFile::ReadFully(void* io_buffer, std::int64_t in_size)
        {
            DROVO_ASSERT(in_size >= 0);
            if (0 == in_size)
            {
                return;
            }
            ExceptionEnabler enabler(*this);
            ReadBuffer buffer(io_buffer, DROVO_NARROWING_CAST(std::uint64_t, in_size));
            ReadExactly(*this, buffer, std::to_string(in_size));
        }

        void IFile::SetErrorMode(ErrorMode in_mode)
        {
            if (ERRORMODE_RETURN == in_mode)
            {
                return;
            }
            DROVO_THROW(InvalidArgumentException(
                SupportError(DV_ERR_INVALID_ARG),
                std::vector<drovo_wstring>{drovo_wstring(__FILE__), drovo_wstring(std::to_string(__LINE__))}));
        }

        IFile::ExceptionEnabler::ExceptionEnabler(IFile& in_file)
            : m_file(&in_file), m_previousMode(in_file.GetErrorMode())
        {
            switch (m_previousMode)
            {
                // The mode was already set outside this scope, so neither constructor nor
                // destructor touches it.
                case ERRORMODE_THROW:
                    break;
                case ERRORMODE_RETURN:
                    m_file->SetErrorMode(ERRORMODE_THROW);
                    break;
                default:
                    DROVO_ABORT("Invalid error mode %d", static_cast<int>(m_previousMode));
            }
        }

        IFile::ExceptionEnabler::~ExceptionEnabler()
        {
            switch (m_previousMode)
            {
                case ERRORMODE_THROW:
                    break;
                case ERRORMODE_RETURN:
                    // Destructors are noexcept by default, so an override of SetErrorMode must
                    // accept ERRORMODE_RETURN without raising: an exception here would terminate
                    // the process.
                    m_file->SetErrorMode(ERRORMODE_RETURN);
                    break;
                default:
                    DROVO_ABORT("Invalid error mode %d", static_cast<int>(m_previousMode));
            }
        }
    }
}
