// Swap files: where and how they are created, the round trip of plain and encrypted data, and
// the process-wide accounting of their disk use against the limit.
#include <gtest/gtest.h>

#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/PlatformAbstraction/SwapFile.h"
#include "Support/drovo_wstring.h"
#include "TestSupport/TempDir.h"

#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace Drovo::Support;

namespace
{
    // The bool parameter decides whether the swap file is encrypted, so each TEST_P body runs once
    // per mode and has to hold for both. The disk total and its limit belong to the process, not
    // to one file, so the fixture resets the limit around each test and measures use as a
    // difference from m_baseUsed.
    class SwapFileTest : public ::testing::TestWithParam<bool>
    {
    protected:
        void SetUp() override
        {
            Platform::InitializePlatform(false, Platform::ODBC);
            // Create refuses a folder that others can enter, as the last test shows with 0755, so
            // the mode is set explicitly instead of relying on what TempDir chose.
            ASSERT_EQ(0, chmod(m_folder.Path().c_str(), 0700));
            SwapFile::SetSwapFileLimit(0);
            // Read before the test creates a file, so bytes still held elsewhere in the process
            // drop out of the checks.
            m_baseUsed = SwapFile::GetUsedSwapDiskSize();
        }

        void TearDown() override
        {
            // The limit outlives the test object. Without this reset a test that stopped halfway
            // would leave its limit to whatever runs next.
            SwapFile::SetSwapFileLimit(0);
            Platform::UninitializePlatform();
        }

        // Create returns a raw pointer that the caller owns. Wrapping it at once means the file is
        // destroyed, and so removed from the folder, even when an assertion leaves the test early.
        std::unique_ptr<SwapFile> Make(bool in_encrypt)
        {
            return std::unique_ptr<SwapFile>(
                SwapFile::Create(drovo_wstring::CreateFromUTF8(m_folder.Path()), in_encrypt, nullptr));
        }

        // Lists the folder without "." and "..", in whatever order readdir gives. A folder that
        // cannot be opened yields an empty list, the same as an empty folder.
        std::vector<std::string> Entries() const
        {
            std::vector<std::string> names;
            DIR* dir = opendir(m_folder.Path().c_str());
            while (dirent* entry = (nullptr != dir) ? readdir(dir) : nullptr)
            {
                const std::string name = entry->d_name;
                if (("." != name) && (".." != name))
                {
                    names.push_back(name);
                }
            }
            if (nullptr != dir)
            {
                closedir(dir);
            }
            return names;
        }

        // Reads the file by path through its own stream, bypassing SwapFile and any decryption, so
        // it shows what is really on disk. Call Flush first, or data still buffered in the
        // SwapFile may be missing. A file that cannot be opened gives an empty string.
        static std::string RawBytes(const SwapFile& in_file)
        {
            std::ifstream in(in_file.GetName().GetAsUTF8(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            return text.str();
        }

        // Each piece carries the offset where it starts, so misplaced blocks show up in a
        // comparison. For 41 bytes the pieces "spilled-row-0;", "spilled-row-14;" and
        // "spilled-row-29;" reach 44 characters, and the resize cuts the last three.
        static std::string Pattern(std::size_t in_size)
        {
            std::string text;
            while (text.size() < in_size)
            {
                text += "spilled-row-" + std::to_string(text.size()) + ";";
            }
            text.resize(in_size);
            return text;
        }

        // The subtraction is unsigned: giving back more than was reserved would wrap to a huge
        // number and fail the comparison instead of passing unnoticed.
        std::uint64_t Used() const { return SwapFile::GetUsedSwapDiskSize() - m_baseUsed; }

        DrovoTest::TempDir m_folder;
        std::uint64_t m_baseUsed = 0;
    };
}

TEST_P(SwapFileTest, RoundTripAndRemovedOnClose)
{
    const bool encrypt = GetParam();
    std::unique_ptr<SwapFile> file = Make(encrypt);
    ASSERT_TRUE(file->IsOpen());
    EXPECT_EQ(encrypt, file->IsEncrypted());
    ASSERT_EQ(1u, Entries().size());
    struct stat facts{};
    ASSERT_EQ(0, stat(file->GetName().GetAsUTF8().c_str(), &facts));
    // The mask drops the file type bits that st_mode also holds, leaving the permissions: read and
    // write for the owner alone.
    EXPECT_EQ(0600u, facts.st_mode & 0777u);

    const std::string data = Pattern(10000);
    EXPECT_EQ(10000, file->Write(data.data(), static_cast<std::int64_t>(data.size())));
    EXPECT_EQ(10000u, file->GetAccountedSize());
    EXPECT_EQ(10000u, Used());
    // Overwriting inside the file reserves nothing.
    EXPECT_EQ(5000, file->Seek(5000, DIRECTION_FROM_BEGINNING));
    EXPECT_EQ(4, file->Write("ABCD", 4));
    EXPECT_EQ(10000u, file->GetAccountedSize());
    // RawBytes opens the file a second time, so the overwritten bytes must have left this object's
    // buffers first.
    file->Flush();

    std::string expected = data;
    expected.replace(5000, 4, "ABCD");
    const std::string raw = RawBytes(*file);
    // One expectation serves both modes: the plain file must contain the text, the encrypted one
    // must not.
    EXPECT_EQ(!encrypt, std::string::npos != raw.find("spilled-row-")) << "plaintext on disk";
    EXPECT_EQ(!encrypt, std::string::npos != raw.find("ABCD"));

    EXPECT_EQ(0, file->Seek(0, DIRECTION_FROM_BEGINNING));
    std::string back(10000, '\0');
    EXPECT_EQ(10000, file->Read(back.data(), 10000));
    EXPECT_EQ(expected, back);
    EXPECT_EQ(10000, file->GetPosition());
    // At the end: nothing more, and the totals stay as they were.
    char more[8];
    // Reading at the end returns 0, not the -1 used for failures.
    EXPECT_EQ(0, file->Read(more, 8));
    EXPECT_EQ(10000u, Used());

    // Close alone removes the file and returns its bytes to the total; the object need not be
    // destroyed for that.
    file->Close();
    EXPECT_FALSE(file->IsOpen());
    EXPECT_EQ(0u, Used());
    EXPECT_TRUE(Entries().empty());
}

TEST_P(SwapFileTest, GrowingLeavesZerosAndAccountsTheNewSize)
{
    std::unique_ptr<SwapFile> file = Make(GetParam());
    EXPECT_EQ(3, file->Write("abc", 3));
    // Extending returns the new size, not the position it leaves.
    EXPECT_EQ(6000, file->Extend(6000));
    EXPECT_EQ(6000u, file->GetAccountedSize());
    // Extending to the current size succeeds and changes nothing, while a smaller size is an
    // error: Extend never shrinks a file.
    EXPECT_EQ(6000, file->Extend(6000));
    EXPECT_EQ(-1, file->Extend(10));
    EXPECT_EQ(6000u, file->GetAccountedSize());

    EXPECT_EQ(0, file->Seek(0, DIRECTION_FROM_BEGINNING));
    // Filled with 'x' so that the zeros found later must have come from Read. In encrypted mode
    // this also shows that the gap decrypts to zeros.
    std::string back(6000, 'x');
    EXPECT_EQ(6000, file->Read(back.data(), 6000));
    EXPECT_EQ("abc" + std::string(5997, '\0'), back);

    // Writing after a seek past the end accounts up to the end of what was written.
    EXPECT_EQ(9000, file->Seek(9000, DIRECTION_FROM_BEGINNING));
    EXPECT_EQ(2, file->Write("yz", 2));
    EXPECT_EQ(9002u, file->GetAccountedSize());
    // Position 8999 is the last byte of the gap, followed by "yz" at 9000 and 9001. Only three of
    // the four requested bytes exist, so Read returns 3.
    EXPECT_EQ(8999, file->Seek(8999, DIRECTION_FROM_BEGINNING));
    char tail[4] = {1, 1, 1, 1};
    EXPECT_EQ(3, file->Read(tail, 4));
    // The length is passed explicitly because the literal starts with a NUL and would otherwise
    // make an empty string.
    EXPECT_EQ(std::string("\0yz", 3), std::string(tail, 3));
    EXPECT_EQ(9002u, file->GetAccountedSize()) << "a read past the end reserves only while it runs";
}

TEST_P(SwapFileTest, ClearEmptiesTheFileAndItsAccounting)
{
    std::unique_ptr<SwapFile> file = Make(GetParam());
    EXPECT_EQ(5000, file->Write(Pattern(5000).data(), 5000));
    file->Clear();
    EXPECT_EQ(0, file->GetPosition());
    EXPECT_EQ(0u, file->GetAccountedSize());
    EXPECT_EQ(0u, Used());
    char byte = 0;
    EXPECT_EQ(0, file->Read(&byte, 1));
    EXPECT_EQ(2, file->Write("ok", 2));
    EXPECT_EQ(2u, Used());
    // Destroying a file gives its bytes back.
    file.reset();
    EXPECT_EQ(0u, Used());
    EXPECT_TRUE(Entries().empty());
}

TEST_P(SwapFileTest, ReopeningIsRefused)
{
    std::unique_ptr<SwapFile> file = Make(GetParam());
    // In the default error mode the refusal is just a false result; after SetErrorMode the same
    // call throws. In both modes the file stays open and usable.
    EXPECT_FALSE(file->ReOpen(OPENMODE_READWRITE));
    EXPECT_TRUE(file->IsOpen());
    file->SetErrorMode(ERRORMODE_THROW);
    try
    {
        file->ReOpen(OPENMODE_READWRITE);
        ADD_FAILURE() << "no exception";
    }
    catch (const ErrorException& error)
    {
        EXPECT_EQ("CannotReopenSwapFile", error.GetMessageKeyOrText().GetAsUTF8());
    }
    EXPECT_TRUE(file->IsOpen());
}

TEST_P(SwapFileTest, TheLimitIsNeverPassed)
{
    // Two files share one limit of 100 bytes above the baseline. With 60 used by the first, 41
    // more would make 101 and is refused whole, not cut short, while 40 lands exactly on the limit
    // and is accepted.
    std::unique_ptr<SwapFile> other = Make(GetParam());
    std::unique_ptr<SwapFile> file = Make(GetParam());
    ASSERT_EQ(60, other->Write(Pattern(60).data(), 60));
    SwapFile::SetSwapFileLimit(m_baseUsed + 100);

    EXPECT_EQ(-1, file->Write(Pattern(41).data(), 41));
    EXPECT_EQ(0u, file->GetAccountedSize());
    EXPECT_EQ(60u, Used());
    file->SetErrorMode(ERRORMODE_THROW);
    try
    {
        file->Write(Pattern(41).data(), 41);
        ADD_FAILURE() << "no exception";
    }
    catch (const ErrorException& error)
    {
        EXPECT_EQ("SwapLimitErr", error.GetMessageKeyOrText().GetAsUTF8());
    }
    EXPECT_EQ(60u, Used());
    EXPECT_EQ(40, file->Write(Pattern(40).data(), 40));
    EXPECT_EQ(100u, Used());
    // Within what is accounted, a file may still be rewritten.
    EXPECT_EQ(30, file->Seek(30, DIRECTION_FROM_BEGINNING));
    // Bytes 30 to 39 lie inside the 40 already accounted, so this write needs no new space
    // although the total stands at the limit.
    EXPECT_EQ(10, file->Write(Pattern(10).data(), 10));

    // A limit below what is in use is refused and the old one stays; equal is accepted; 0 lifts it.
    EXPECT_THROW(SwapFile::SetSwapFileLimit(m_baseUsed + 99), ErrorException);
    EXPECT_EQ(m_baseUsed + 100, SwapFile::GetSwapFileLimit());
    EXPECT_NO_THROW(SwapFile::SetSwapFileLimit(m_baseUsed + 100));
    SwapFile::SetSwapFileLimit(0);
    // The position is 40 after the rewrite, so this file grows to 1040 bytes. Closing the other
    // then takes its 60 off the total.
    EXPECT_EQ(1000, file->Write(Pattern(1000).data(), 1000));
    other->Close();
    EXPECT_EQ(1040u, Used());
}

TEST_P(SwapFileTest, WritingAcrossTheEndReservesOnlyTheGrowth)
{
    std::unique_ptr<SwapFile> file = Make(GetParam());
    ASSERT_EQ(100, file->Write(Pattern(100).data(), 100));
    SwapFile::SetSwapFileLimit(m_baseUsed + 105);
    EXPECT_EQ(95, file->Seek(95, DIRECTION_FROM_BEGINNING));
    // Writing 10 bytes at 95 ends at 105, a growth of 5. Reserving all 10 would ask for 110 and
    // break the limit of 105.
    EXPECT_EQ(10, file->Write(Pattern(10).data(), 10));
    EXPECT_EQ(105u, file->GetAccountedSize());
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, SwapFileTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& in_info) {
                             return in_info.param ? "Encrypted" : "Plain";
                         });

// Runs without the fixture, so it has to initialize and uninitialize the platform itself.
TEST(SwapFileFolder, OnlyAPrivateFolderOfTheUserTakesSwapFiles)
{
    Platform::InitializePlatform(false, Platform::ODBC);
    DrovoTest::TempDir folder;
    ASSERT_EQ(0, chmod(folder.Path().c_str(), 0755));
    EXPECT_THROW(SwapFile::Create(drovo_wstring::CreateFromUTF8(folder.Path()), false, nullptr), ErrorException);
    const std::string link = folder.Path() + "/link";
    // The mode is corrected before the link is tried, so the link itself is the only reason left
    // for a refusal.
    ASSERT_EQ(0, chmod(folder.Path().c_str(), 0700));
    ASSERT_EQ(0, symlink(folder.Path().c_str(), link.c_str()));
    EXPECT_THROW(SwapFile::Create(drovo_wstring::CreateFromUTF8(link), false, nullptr), ErrorException);
    EXPECT_THROW(SwapFile::Create(drovo_wstring::CreateFromUTF8(folder.Path() + "/missing"), false, nullptr),
                 ErrorException);
    // A trailing slash on the folder is accepted.
    std::unique_ptr<SwapFile> file(
        SwapFile::Create(drovo_wstring::CreateFromUTF8(folder.Path() + "/"), false, nullptr));
    EXPECT_TRUE(file->IsOpen());
    // The file has to go before the platform is shut down and before the folder is deleted at the
    // end of the scope.
    file.reset();
    Platform::UninitializePlatform();
}
