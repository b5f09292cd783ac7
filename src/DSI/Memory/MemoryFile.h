// MemoryFile: an in-memory file behind the file interface. What is written lives in fixed-size
// blocks budgeted by the memory manager, allocated on first write (a sparse file costs only the
// blocks written); reading never allocates. When the manager refuses a block, a write fails or
// throws, by the error mode; the memory file never writes to disk itself. One thread at a time.
//
// Also the fixed texts of the memory manager's spill-to-disk file: the message keys it raises
// and the class name it logs under.
#ifndef DROVO_DSI_MEMORYFILE_H
#define DROVO_DSI_MEMORYFILE_H

#include "Support/IFile.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Drovo::DSI::MemoryFileTexts
{
    // "DSIMemAllocErr": no block could be allocated for writing.
    const std::string& MemAllocErrorKey();
    // "SwapReadError": reading the swap file failed.
    const std::string& SwapReadErrorKey();
    // "SwapSeekError": positioning in the swap file failed.
    const std::string& SwapSeekErrorKey();
    // "MemoryFile": the log class name.
    const std::string& LogClassName();
}

namespace Drovo::DSI
{
    class MemoryFileBlock;
    class MemoryManager;

    class MemoryFile : public Support::IFile
    {
    public:
        // in_blockSize must be above 0 (else the process ends). Blocks come from in_manager, the
        // process's memory manager when null.
        explicit MemoryFile(std::uint64_t in_blockSize, MemoryManager* in_manager = nullptr);
        ~MemoryFile() override;

        using IFile::Read;
        using IFile::Write;

        bool IsOpen() const override { return true; }
        void Flush() override {}
        Support::ErrorMode GetErrorMode() const override { return m_errorMode; }
        // Always "MemoryFile".
        const Support::drovo_wstring& GetName() const override;
        std::int64_t GetPosition() override { return m_filePosition; }
        // The bytes read (at most what remains), 0 at the end, -1 on failure.
        std::int64_t Read(Support::ReadBuffer& io_readBuffer) override;
        // OPENMODE_WRITE_NEW and OPENMODE_READWRITE_NEW empty the file; every mode gives true.
        bool ReOpen(Support::FileOpenMode in_openMode) override;
        // DIRECTION_FROM_END counts back from the end (the length minus the offset).
        std::int64_t Seek(std::int64_t in_offset, Support::SeekDirection in_direction) override;
        void SetErrorMode(Support::ErrorMode in_mode) override;
        std::int64_t Write(const Support::WriteBuffer& in_writeBuffer) override;
        // Raises the length (no blocks are allocated); a smaller size fails.
        std::int64_t Extend(std::int64_t in_size) override;
        // Gives every block back; position and length become 0.
        void Clear() override;
        void Close() override {}

        std::int64_t GetLength() const { return m_fileLength; }
        // Entries of the block table (null where nothing was written).
        std::size_t GetBlockCount() const { return m_blocks.size(); }

    private:
        class LengthUpdater;

        MemoryFileBlock* BlockAt(std::size_t in_index);
        std::int64_t Fail(const char* in_trace);

        std::vector<MemoryFileBlock*> m_blocks;
        std::int64_t m_filePosition;
        std::int64_t m_fileLength;
        const std::uint64_t m_blockSize;
        Support::ErrorMode m_errorMode;
        MemoryManager* m_manager;
    };
}

#endif
