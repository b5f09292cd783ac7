// The memory file over a small budget: block layout, reads and writes across blocks, seeks,
// growth, refusal when the budget is spent (and the spill to a swap file that follows), and the
// error modes.
#include <gtest/gtest.h>

#include "DSI/Exceptions/DSIException.h"
#include "DSI/Memory/MemoryFile.h"
#include "DSI/Memory/MemoryManager.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/PlatformAbstraction/SwapFile.h"
#include "Support/drovo_wstring.h"
#include "TestSupport/TempDir.h"

#include <memory>
#include <string>
#include <sys/stat.h>

using namespace Drovo::DSI;
using Drovo::Support::ErrorException;
namespace Support = Drovo::Support;

namespace
{
    // The threshold of 100 percent equals the whole budget, so blocks are refused when the budget
    // is spent and not before.
    MemoryManagerSettings FileBudget(std::uint64_t in_bytes)
    {
        MemoryManagerSettings settings;
        settings.m_maximumMemorySize = in_bytes;
        settings.m_thresholdPercent = 100;
        return settings;
    }

    // Tests compare this value instead of the exception type alone, because different failures
    // share a type.
    std::string FileErrorKey(const ErrorException& in_error)
    {
        return in_error.GetMessageKeyOrText().GetAsUTF8();
    }
}

TEST(MemoryFileTest, WritesSpanBlocksAndReadsStopAtTheEnd)
{
    MemoryManager manager(FileBudget(1 << 20));
    {
        // The inner scope destroys the file before the manager, so the count after it shows what
        // the destructor gave back.
        MemoryFile file(4096, &manager);
        EXPECT_EQ("MemoryFile", file.GetName().GetAsUTF8());
        EXPECT_TRUE(file.IsOpen());
        // Ten bytes from 4090 cross a block edge: 6 fill block 0 up to 4095 and 4 go to block 1,
        // which makes the length 4100.
        EXPECT_EQ(4090, file.Seek(4090, Support::DIRECTION_FROM_BEGINNING));
        EXPECT_EQ(10, file.Write("0123456789", 10));
        EXPECT_EQ(2u, file.GetBlockCount());
        EXPECT_EQ(4100, file.GetLength());
        // A block is charged with 32 bytes of bookkeeping on top of its data: 4096 + 32 = 4128.
        EXPECT_EQ(2u * 4128, manager.GetAllocatedMemorySize());

        // Position 4095 holds '5', the last byte of block 0. The read goes on into block 1 and
        // stops at length 4100, after 5 of the 100 bytes asked for.
        EXPECT_EQ(4095, file.Seek(4095, Support::DIRECTION_FROM_BEGINNING));
        char buffer[100];
        EXPECT_EQ(5, file.Read(buffer, 100));
        EXPECT_EQ("56789", std::string(buffer, 5));
        // At the end of the file a read gives 0; -1 is kept for errors.
        EXPECT_EQ(0, file.Read(buffer, 100));
        // The unwritten start of block 0 reads as zeros.
        EXPECT_EQ(0, file.Seek(0, Support::DIRECTION_FROM_BEGINNING));
        EXPECT_EQ(100, file.Read(buffer, 100));
        EXPECT_EQ(std::string(100, '\0'), std::string(buffer, 100));
        EXPECT_EQ(0, file.Write(buffer, 0));
    }
    EXPECT_EQ(0u, manager.GetAllocatedMemorySize()) << "the file gives its blocks back";
}

TEST(MemoryFileTest, SeeksInEveryDirection)
{
    MemoryManager manager(FileBudget(1 << 20));
    MemoryFile file(16, &manager);
    EXPECT_EQ(100, file.Seek(100, Support::DIRECTION_FROM_BEGINNING));
    EXPECT_EQ(100, file.GetLength()) << "a seek beyond the end raises the length";
    // The distance is taken off the position: 100 - 10 = 90, then forward 5 to 95. From the end it
    // counts back from the length: 100 - 30 = 70.
    EXPECT_EQ(90, file.Seek(10, Support::DIRECTION_BACKWARD));
    EXPECT_EQ(95, file.Seek(5, Support::DIRECTION_FORWARD));
    EXPECT_EQ(70, file.Seek(30, Support::DIRECTION_FROM_END));
    // 100 - 101 would land before the start, so the seek is refused.
    EXPECT_EQ(-1, file.Seek(101, Support::DIRECTION_FROM_END));
    EXPECT_EQ(3, file.Seek(3, Support::DIRECTION_FROM_BEGINNING));
    EXPECT_EQ(-1, file.Seek(5, Support::DIRECTION_BACKWARD));
    EXPECT_EQ(3, file.GetPosition());
    EXPECT_EQ(-1, file.Seek(-4, Support::DIRECTION_FORWARD));
    // 3 + INT64_MAX does not fit in a signed 64-bit position. The seek must fail here and not wrap
    // to a negative value.
    EXPECT_EQ(-1, file.Seek(INT64_MAX, Support::DIRECTION_FORWARD));
    EXPECT_EQ(3, file.GetPosition());

    file.SetErrorMode(Support::ERRORMODE_THROW);
    try
    {
        file.Seek(5, Support::DIRECTION_BACKWARD);
        // Reached when the call returns normally; without it a missing exception would let the
        // test pass.
        ADD_FAILURE() << "no exception";
    }
    catch (const ErrorException& error)
    {
        EXPECT_EQ("MemFileSeekError", FileErrorKey(error));
    }
    // A refused seek leaves the position alone in both error modes.
    EXPECT_EQ(3, file.GetPosition());
}

TEST(MemoryFileTest, ExtendRaisesTheLengthWithoutBlocks)
{
    MemoryManager manager(FileBudget(1 << 20));
    MemoryFile file(4096, &manager);
    // The length grows to two blocks' worth, yet nothing is charged to the manager, because blocks
    // come with writes.
    EXPECT_EQ(8192, file.Extend(8192));
    EXPECT_EQ(0u, manager.GetAllocatedMemorySize());
    char buffer[16];
    // Nothing was ever written there.
    EXPECT_EQ(-1, file.Read(buffer, 16));
    // Extend does not shrink: 100 is below the present length of 8192 and is refused, as is a
    // negative length.
    EXPECT_EQ(-1, file.Extend(100));
    EXPECT_EQ(-1, file.Extend(-1));
    file.SetErrorMode(Support::ERRORMODE_THROW);
    try
    {
        file.Read(buffer, 16);
        ADD_FAILURE() << "no exception";
    }
    catch (const DSIException& error)
    {
        // A range with no block behind it is an error, unlike an unwritten gap inside an existing
        // block, which reads as zeros.
        EXPECT_EQ("SwapReadError", FileErrorKey(error));
    }
    try
    {
        file.Extend(100);
        ADD_FAILURE() << "no exception";
    }
    catch (const ErrorException& error)
    {
        EXPECT_EQ("BinaryFileExtendTooSmall", FileErrorKey(error));
    }
    EXPECT_THROW(file.Extend(-1), ErrorException);
}

TEST(MemoryFileTest, ReopeningForANewFileEmptiesIt)
{
    MemoryManager manager(FileBudget(1 << 20));
    MemoryFile file(64, &manager);
    // 100 bytes need two blocks of 64. The temporary string lives until the end of the statement,
    // so its pointer stays valid during the write.
    EXPECT_EQ(100, file.Write(std::string(100, 'a').data(), 100));
    // Reopening for reading and writing keeps the contents; the mode for a new file drops length,
    // position and blocks, and returns the memory at once.
    EXPECT_TRUE(file.ReOpen(Support::OPENMODE_READWRITE));
    EXPECT_EQ(100, file.GetLength());
    EXPECT_TRUE(file.ReOpen(Support::OPENMODE_WRITE_NEW));
    EXPECT_EQ(0, file.GetLength());
    EXPECT_EQ(0, file.GetPosition());
    EXPECT_EQ(0u, file.GetBlockCount());
    EXPECT_EQ(0u, manager.GetAllocatedMemorySize());
    // The emptied file can still be written, and Clear gives the new block back while the file
    // object lives on.
    EXPECT_EQ(10, file.Write("abcdefghij", 10));
    file.Clear();
    EXPECT_EQ(0u, manager.GetAllocatedMemorySize());
}

TEST(MemoryFileTest, ErrorModesAndNullBuffers)
{
    MemoryManager manager(FileBudget(1 << 20));
    MemoryFile file(64, &manager);
    EXPECT_EQ(Support::ERRORMODE_RETURN, file.GetErrorMode());
    // A null pointer with a length of 4 is an error in either direction: -1 in return mode, an
    // exception in throw mode.
    EXPECT_EQ(-1, file.Write(Support::WriteBuffer(nullptr, 4)));
    Support::ReadBuffer nothing(nullptr, 4);
    EXPECT_EQ(-1, file.Read(nothing));
    file.SetErrorMode(Support::ERRORMODE_THROW);
    EXPECT_EQ(Support::ERRORMODE_THROW, file.GetErrorMode());
    EXPECT_THROW(file.Write(Support::WriteBuffer(nullptr, 4)), ErrorException);
    // An unknown mode is refused by exception, and the mode set before stays in force.
    EXPECT_THROW(file.SetErrorMode(static_cast<Support::ErrorMode>(2)), ErrorException);
    EXPECT_EQ(Support::ERRORMODE_THROW, file.GetErrorMode());
}

TEST(MemoryFileTest, ARefusedBlockEndsTheWriteAndTheRestSpillsToASwapFile)
{
    // Room for two blocks of 100 and their bookkeeping.
    MemoryManager manager(FileBudget(2 * (100 + MemoryManager::BLOCK_OVERHEAD)));
    MemoryFile file(100, &manager);
    const std::string data(250, 'r');
    // Blocks 0 and 1 take 200 bytes and the third block is refused. A write that stored something
    // reports that count, not an error.
    EXPECT_EQ(200, file.Write(data.data(), 250)) << "what fits is kept";
    EXPECT_EQ(200, file.GetLength());
    // The position is now 200, at the start of the refused block, so no byte can be stored and the
    // result is -1.
    EXPECT_EQ(-1, file.Write(data.data(), 50));
    file.SetErrorMode(Support::ERRORMODE_THROW);
    try
    {
        file.Write(data.data(), 50);
        ADD_FAILURE() << "no exception";
    }
    catch (const DSIException& error)
    {
        EXPECT_EQ("DSIMemAllocErr", FileErrorKey(error));
    }

    // The caller spills what did not fit and reads it all back.
    Support::Platform::InitializePlatform(false, Support::Platform::ODBC);
    {
        // This scope ends the swap file first and the folder after it, both before the platform is
        // uninitialized.
        DrovoTest::TempDir folder;
        ASSERT_EQ(0, chmod(folder.Path().c_str(), 0700));
        std::unique_ptr<Support::SwapFile> spill(
            Support::SwapFile::Create(Support::drovo_wstring::CreateFromUTF8(folder.Path()), true, nullptr));
        // Bytes 200 to 249 are the part the memory file refused.
        EXPECT_EQ(50, spill->Write(data.data() + 200, 50));
        // Both files stand at the end of what was written, so both must go back to 0 before
        // reading.
        EXPECT_EQ(0, file.Seek(0, Support::DIRECTION_FROM_BEGINNING));
        EXPECT_EQ(0, spill->Seek(0, Support::DIRECTION_FROM_BEGINNING));
        std::string back(250, '\0');
        // The memory file has 200 of the 250 bytes asked for; the swap file fills the rest from
        // offset 200.
        EXPECT_EQ(200, file.Read(back.data(), 250));
        EXPECT_EQ(50, spill->Read(back.data() + 200, 50));
        EXPECT_EQ(data, back);
    }
    Support::Platform::UninitializePlatform();
    // The file outlives the check below, so its blocks must be returned by hand first.
    file.Clear();
    EXPECT_EQ(0u, manager.GetAllocatedMemorySize());
}
