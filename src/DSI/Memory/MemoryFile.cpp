/*
 * Stores a file's bytes in a table of fixed-size blocks: position / block size picks the entry,
 * position % block size the byte in it. Write grows the table, gets missing blocks from the memory
 * manager through BlockAt and copies chunk by chunk; Read walks the same table but stops at an
 * empty entry. Between calls the position does not exceed the length: Write and Seek restore that
 * through LengthUpdater, Read stops at the length, and Extend only raises it. The error mode
 * decides whether a failure is thrown or returned.
 */
#include "DSI/Memory/MemoryFile.h"

#include "DSI/Exceptions/DSIException.h"
#include "DSI/Memory/MemoryManager.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/InvalidArgumentException.h"
#include "Support/Exceptions/ProductException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/SupportError.h"
#include "Tools/trace.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace Drovo::DSI::MemoryFileTexts
{
    const std::string& MemAllocErrorKey()
    {
        // The string is built on the first call and never deleted, so the reference stays valid
        // even while static objects are destroyed at exit.
        static const std::string& s_text = *new const std::string("DSIMemAllocErr");
        return s_text;
    }

    const std::string& SwapReadErrorKey()
    {
        static const std::string& s_text = *new const std::string("SwapReadError");
        return s_text;
    }

    const std::string& SwapSeekErrorKey()
    {
        static const std::string& s_text = *new const std::string("SwapSeekError");
        return s_text;
    }

    const std::string& LogClassName()
    {
        static const std::string& s_text = *new const std::string("MemoryFile");
        return s_text;
    }
}

namespace Drovo::DSI
{
    namespace
    {
        [[noreturn]] void ThrowInvalidArgument(int in_line)
        {
            DROVO_THROW(Support::InvalidArgumentException(
                Support::SupportError(Support::DV_ERR_INVALID_ARG),
                std::vector<Support::drovo_wstring>{Support::drovo_wstring("MemoryFile.cpp"),
                                                    Support::drovo_wstring::CreateFromUTF8(std::to_string(in_line))}));
        }

        Support::drovo_wstring Number(std::int64_t in_value)
        {
            return Support::drovo_wstring::CreateFromUTF8(std::to_string(in_value));
        }

        const char* DirectionName(Support::SeekDirection in_direction)
        {
            return (Support::DIRECTION_FORWARD == in_direction) ? "DIRECTION_FORWARD" : "DIRECTION_BACKWARD";
        }
    }

    // Keeps the length at least the position when a write or seek ends, also by an exception.
    class MemoryFile::LengthUpdater
    {
    public:
        explicit LengthUpdater(MemoryFile& io_file) : m_file(io_file)
        {
            DROVO_ASSERT(m_file.m_filePosition <= m_file.m_fileLength);
        }
        // Runs on each way out, so a write that stops halfway still counts the bytes it stored,
        // and a seek past the end lengthens the file: length 10 and position 25 give length 25.
        ~LengthUpdater() { m_file.m_fileLength = std::max(m_file.m_fileLength, m_file.m_filePosition); }

        LengthUpdater(const LengthUpdater&) = delete;
        LengthUpdater& operator=(const LengthUpdater&) = delete;

    private:
        MemoryFile& m_file;
    };

    // A new file starts in return mode with an empty table, so it costs no budget. The manager is
    // not owned and must outlive the file, whose destructor hands the blocks back to it.
    MemoryFile::MemoryFile(std::uint64_t in_blockSize, MemoryManager* in_manager)
        : m_filePosition(0), m_fileLength(0), m_blockSize(in_blockSize), m_errorMode(Support::ERRORMODE_RETURN),
          m_manager((nullptr != in_manager) ? in_manager : &MemoryManager::GetInstance())
    {
        DROVO_ASSERT(0 < in_blockSize);
    }

    MemoryFile::~MemoryFile()
    {
        for (MemoryFileBlock* block : m_blocks)
        {
            m_manager->ReleaseMemoryFileBlock(block);
        }
    }

    const Support::drovo_wstring& MemoryFile::GetName() const
    {
        static const Support::drovo_wstring& s_name = *new const Support::drovo_wstring("MemoryFile");
        return s_name;
    }

    std::int64_t MemoryFile::Fail(const char* in_trace)
    {
        DROVO_TR4CE(1, "%s", in_trace);
        if (Support::ERRORMODE_THROW == m_errorMode)
        {
            ThrowInvalidArgument(__LINE__);
        }
        return -1;
    }

    // The index must already lie inside the table; Write resizes first. A refused block leaves the
    // entry null, so a later write at the same place asks again. The caller sees null only in
    // return mode, since throw mode leaves by the exception.
    MemoryFileBlock* MemoryFile::BlockAt(std::size_t in_index)
    {
        if (nullptr == m_blocks[in_index])
        {
            // A fresh block comes zero-filled, so bytes that a seek skipped inside it read as 0.
            m_blocks[in_index] = m_manager->AllocateMemoryFileBlock(m_blockSize);
            if (nullptr == m_blocks[in_index])
            {
                DROVO_TR4CE(1, "Failed to allocate %zu bytes", static_cast<std::size_t>(m_blockSize));
                if (Support::ERRORMODE_THROW == m_errorMode)
                {
                    DROVO_THROW(DSIException(DSIMessage::DSIMemAllocErr));
                }
            }
        }
        return m_blocks[in_index];
    }

    std::int64_t MemoryFile::Write(const Support::WriteBuffer& in_writeBuffer)
    {
        LengthUpdater updater(*this);
        const unsigned char* source = static_cast<const unsigned char*>(in_writeBuffer.data());
        if (nullptr == source)
        {
            return Fail("null buffer");
        }
        if (0 == in_writeBuffer.size())
        {
            return 0;
        }
        // Tested by subtraction because the sum itself could overflow; the position is at least 0,
        // so the difference cannot.
        if (in_writeBuffer.size() > static_cast<std::uint64_t>(INT64_MAX - m_filePosition))
        {
            return Fail("Too much data, would cause overflow of file position.");
        }
        const std::uint64_t end = static_cast<std::uint64_t>(m_filePosition) + in_writeBuffer.size();
        // The table covers the entry the end position falls in, one more than needed when the end
        // is on a block boundary: with blocks of 4, a write ending at 9 gives 3 entries, and one
        // ending at 8 also gives 3, the last left null.
        const std::size_t entries = static_cast<std::size_t>(end / m_blockSize + 1);
        if (m_blocks.size() < entries)
        {
            m_blocks.resize(entries, nullptr);
        }
        std::uint64_t done = 0;
        while (done < in_writeBuffer.size())
        {
            const std::uint64_t position = static_cast<std::uint64_t>(m_filePosition);
            MemoryFileBlock* block = BlockAt(static_cast<std::size_t>(position / m_blockSize));
            if (nullptr == block)
            {
                // Chunks copied before the refusal stay in the file, with the position after them,
                // so the caller gets their count and can go on from there.
                return (0 == done) ? -1 : static_cast<std::int64_t>(done);
            }
            const std::uint64_t offset = position % m_blockSize;
            // A chunk ends with the block or with the data. With blocks of 4, 6 bytes written from
            // position 3 go as 1, 4 and 1 bytes into entries 0, 1 and 2.
            const std::uint64_t chunk = std::min(m_blockSize - offset, in_writeBuffer.size() - done);
            std::memcpy(block->Data() + offset, source + done, static_cast<std::size_t>(chunk));
            done += chunk;
            m_filePosition += static_cast<std::int64_t>(chunk);
        }
        return static_cast<std::int64_t>(done);
    }

    std::int64_t MemoryFile::Read(Support::ReadBuffer& io_readBuffer)
    {
        unsigned char* target = static_cast<unsigned char*>(io_readBuffer.data());
        if (nullptr == target)
        {
            return Fail("null buffer");
        }
        if ((0 == io_readBuffer.size()) || (m_filePosition >= m_fileLength))
        {
            return 0;
        }
        // The size is cut to what remains, so Read cannot move the position past the length and
        // needs no LengthUpdater.
        const std::uint64_t size =
            std::min(io_readBuffer.size(), static_cast<std::uint64_t>(m_fileLength - m_filePosition));
        std::uint64_t done = 0;
        while (done < size)
        {
            const std::uint64_t position = static_cast<std::uint64_t>(m_filePosition);
            const std::size_t index = static_cast<std::size_t>(position / m_blockSize);
            // After a seek or Extend the length can reach beyond the table, so the index is
            // checked before the entry is read.
            MemoryFileBlock* block = (index < m_blocks.size()) ? m_blocks[index] : nullptr;
            if (nullptr == block)
            {
                DROVO_TR4CE(1, "Trying to read non-existent data (should never happen in normal use)");
                // Bytes already copied are returned as a short read; the error comes only when the
                // first byte has no block. With blocks of 4, 4 bytes written and the length
                // extended to 10, reading 10 from position 0 gives 4, and the next read throws or
                // gives -1.
                if (0 != done)
                {
                    break;
                }
                if (Support::ERRORMODE_THROW == m_errorMode)
                {
                    DROVO_THROW(DSIException(DSIMessage::SwapReadError));
                }
                return -1;
            }
            const std::uint64_t offset = position % m_blockSize;
            const std::uint64_t chunk = std::min(m_blockSize - offset, size - done);
            std::memcpy(target + done, block->Data() + offset, static_cast<std::size_t>(chunk));
            done += chunk;
            m_filePosition += static_cast<std::int64_t>(chunk);
        }
        return static_cast<std::int64_t>(done);
    }

    std::int64_t MemoryFile::Seek(std::int64_t in_offset, Support::SeekDirection in_direction)
    {
        LengthUpdater updater(*this);
        std::int64_t position = 0;
        bool ok = true;
        switch (in_direction)
        {
            case Support::DIRECTION_FORWARD:
                ok = !__builtin_add_overflow(m_filePosition, in_offset, &position);
                break;
            case Support::DIRECTION_BACKWARD:
                ok = !__builtin_sub_overflow(m_filePosition, in_offset, &position);
                break;
            case Support::DIRECTION_FROM_BEGINNING:
                position = in_offset;
                break;
            case Support::DIRECTION_FROM_END:
                // With length 10, offset 3 gives 7 and offset -5 gives 15, past the end. An offset
                // above the length is refused, since the target would lie before the start.
                ok = (in_offset <= m_fileLength) && !__builtin_sub_overflow(m_fileLength, in_offset, &position);
                // From here on the direction only serves the refusal's trace and message; the
                // target is already in position.
                in_direction = Support::DIRECTION_BACKWARD;
                break;
            default:
                DROVO_INVALID_ENUM(in_direction);
        }
        // A negative position is refused like any other impossible move.
        if (!ok || (position < 0))
        {
            DROVO_TR4CE(1, "Seek(%lld, %s) from %lld refused", static_cast<long long>(in_offset),
                        DirectionName(in_direction), static_cast<long long>(m_filePosition));
            if (Support::ERRORMODE_THROW == m_errorMode)
            {
                DROVO_THROW(Support::MakeProductError(
                    Support::SupportMessage::MemFileSeekError,
                    {Number(in_offset), Support::drovo_wstring(DirectionName(in_direction)), Number(m_filePosition)}));
            }
            return -1;
        }
        // Stored only now, so a refused seek leaves the position as it was. Past the end, the
        // updater raises the length on return without allocating blocks.
        m_filePosition = position;
        return position;
    }

    std::int64_t MemoryFile::Extend(std::int64_t in_size)
    {
        if (in_size < 0)
        {
            DROVO_TR4CE(1, "Extend(%lld): negative size", static_cast<long long>(in_size));
            if (Support::ERRORMODE_THROW == m_errorMode)
            {
                DROVO_THROW(Support::MakeProductError(
                    Support::SupportMessage::BinaryFileNegSize,
                    {Support::drovo_wstring("Drovo::Support"), Support::drovo_wstring("BinaryFile"),
                     Support::drovo_wstring("Extend"), GetName(), Number(in_size)}));
            }
            return -1;
        }
        if (in_size < m_fileLength)
        {
            DROVO_TR4CE(1, "Extend(%lld): below the length %lld", static_cast<long long>(in_size),
                        static_cast<long long>(m_fileLength));
            if (Support::ERRORMODE_THROW == m_errorMode)
            {
                DROVO_THROW(Support::MakeProductError(Support::SupportMessage::BinaryFileExtendTooSmall,
                                                      {Support::drovo_wstring("Drovo::DSI::MemoryFile"), Number(in_size),
                                                       GetName(), Number(m_fileLength)}));
            }
            return -1;
        }
        m_fileLength = in_size;
        return in_size;
    }

    void MemoryFile::Clear()
    {
        for (auto it = m_blocks.rbegin(); it != m_blocks.rend(); ++it)
        {
            m_manager->ReleaseMemoryFileBlock(*it);
        }
        // The table must be emptied along with the releases, or the destructor would release the
        // same blocks again.
        m_blocks.clear();
        m_filePosition = 0;
        m_fileLength = 0;
    }

    bool MemoryFile::ReOpen(Support::FileOpenMode in_openMode)
    {
        // The other modes keep the content and also the position, so a reader may have to seek
        // first.
        if ((Support::OPENMODE_WRITE_NEW == in_openMode) || (Support::OPENMODE_READWRITE_NEW == in_openMode))
        {
            Clear();
        }
        return true;
    }

    void MemoryFile::SetErrorMode(Support::ErrorMode in_mode)
    {
        // A value outside the two modes throws even in return mode, and the old mode stays.
        if ((Support::ERRORMODE_RETURN != in_mode) && (Support::ERRORMODE_THROW != in_mode))
        {
            ThrowInvalidArgument(__LINE__);
        }
        m_errorMode = in_mode;
    }
}
