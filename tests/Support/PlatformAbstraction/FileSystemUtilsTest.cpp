// FileSystemUtils on a private temporary folder.

#include "Support/PlatformAbstraction/FileSystemUtils.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

using namespace Drovo::Support;
using FileTest::Catch;
using FileTest::Key;
using FileTest::Params;
using FileTest::U8;

namespace
{
    // "<null>" marks the null string, which differs from the empty one.
    std::string Shown(const drovo_wstring& in_text)
    {
        // Makes null visible in a plain string comparison: splitting "file" gives a null
        // directory, while splitting "dir/" gives an empty file name.
        return in_text.IsNull() ? std::string("<null>") : U8(in_text);
    }
}

TEST(FileSystemUtilsTest, SplitPath)
{
    struct Case
    {
        const char* m_path;
        const char* m_directory;
        const char* m_file;
    };
    // The cut falls after the last slash, which stays with the directory, so "/abs.log" gives "/"
    // and "abs.log". A backslash is an ordinary character, and a path without a slash has a null
    // directory.
    const Case cases[] = {
        {"dir/sub/file", "dir/sub/", "file"}, {"file", "<null>", "file"}, {"dir/", "dir/", ""},
        {"/abs.log", "/", "abs.log"},         {"a\\b", "<null>", "a\\b"}, {"", "<null>", ""},
    };
    for (const Case& c : cases)
    {
        // The seeds prove that both outputs are overwritten, even when the result is null or
        // empty.
        drovo_wstring directory("seed");
        drovo_wstring file("seed");
        FileSystemUtils::SplitPath(drovo_wstring(c.m_path), directory, file);
        EXPECT_EQ(c.m_directory, Shown(directory)) << c.m_path;
        EXPECT_EQ(c.m_file, Shown(file)) << c.m_path;
    }
}

TEST(FileSystemUtilsTest, SplitFilenameExt)
{
    struct Case
    {
        const char* m_baseName;
        const char* m_name;
        const char* m_extension;
    };
    // The cut is at the last dot, and the dot stays with the extension: "x.tar.gz" gives ".gz",
    // and "name." gives ".". A dot at index 0 or 1 makes no cut, so ".log" and "a.b" stay whole
    // with a null extension.
    const Case cases[] = {
        {"driver.log", "driver", ".log"}, {"ab.c", "ab", ".c"},         {"a.b", "a.b", "<null>"},
        {".log", ".log", "<null>"},       {"x.tar.gz", "x.tar", ".gz"}, {"app", "app", "<null>"},
        {"name.", "name", "."},
    };
    for (const Case& c : cases)
    {
        drovo_wstring name;
        drovo_wstring extension("seed");
        FileSystemUtils::SplitFilenameExt(drovo_wstring(c.m_baseName), name, extension);
        EXPECT_EQ(c.m_name, Shown(name)) << c.m_baseName;
        EXPECT_EQ(c.m_extension, Shown(extension)) << c.m_baseName;
    }
}

// The argument must be a bare file name; a separator in it trips an assertion rather than an
// exception. EXPECT_DEATH runs the call in a child process, so the abort does not end the test
// program.
TEST(FileSystemUtilsDeathTest, SplitFilenameExtRefusesAPath)
{
    drovo_wstring name;
    drovo_wstring extension;
    EXPECT_DEATH(FileSystemUtils::SplitFilenameExt(drovo_wstring("dir/x.log"), name, extension), "Assertion Failed");
}

TEST(FileSystemUtilsTest, SeparatorsAndDotEntries)
{
    EXPECT_EQ("/", U8(FileSystemUtils::GetPathSeparator()));
    EXPECT_TRUE(FileSystemUtils::IsPathSeparator(u'/'));
    EXPECT_FALSE(FileSystemUtils::IsPathSeparator(u'\\'));
    EXPECT_FALSE(FileSystemUtils::IsPathSeparator(u'a'));

    struct Case
    {
        const char16_t* m_name;
        bool m_expected;
    };
    // Just the two exact names match; longer names that begin with a dot are ordinary entries.
    const Case cases[] = {{u".", true}, {u"..", true}, {u"...", false}, {u".a", false}, {u"a", false}, {u"", false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_expected, FileSystemUtils::IsDotOrDotDot(c.m_name));
    }
}

TEST(FileSystemUtilsTest, CreateDirectory)
{
    // Paths are used in two forms: WPath feeds the class under test, and Path serves the raw
    // checks that do not depend on it.
    FileTest::TempDir dir;
    EXPECT_TRUE(FileSystemUtils::CreateDirectoryW(dir.WPath("new")));
    EXPECT_EQ(0700u, FileTest::PermissionBits(dir.Path("new")));
    // An existing directory is reported by false, not by an exception.
    EXPECT_FALSE(FileSystemUtils::CreateDirectoryW(dir.WPath("new")));

    // One level is created per call, so a missing parent is an error. Its parameters are the path
    // and then the system's error text.
    const auto error = Catch([&] { FileSystemUtils::CreateDirectoryW(dir.WPath("absent/inner")); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("CannotOpenFile", Key(*error));
    EXPECT_EQ((std::vector<std::string>{dir.Path("absent/inner"), "No such file or directory"}), Params(*error));
}

TEST(FileSystemUtilsTest, CreateParentDirectoryMakesOneLevel)
{
    FileTest::TempDir dir;
    // A name without a directory part has no parent to create, and the call must simply return.
    FileSystemUtils::CreateParentDirectory(drovo_wstring("x.log"));
    FileSystemUtils::CreateParentDirectory(dir.WPath("a/x.log"));
    EXPECT_TRUE(FileTest::Exists(dir.Path("a")));
    FileSystemUtils::CreateParentDirectory(dir.WPath("a/b/x.log"));
    EXPECT_TRUE(FileTest::Exists(dir.Path("a/b")));
    // The parent exists by now, so repeating the call must be harmless.
    FileSystemUtils::CreateParentDirectory(dir.WPath("a/b/x.log"));

    // Two levels are missing here. The call must fail without leaving p behind.
    const auto error = Catch([&] { FileSystemUtils::CreateParentDirectory(dir.WPath("p/q/x.log")); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("CannotOpenFile", Key(*error));
    EXPECT_FALSE(FileTest::Exists(dir.Path("p")));
}

TEST(FileSystemUtilsTest, GetSubdirectories)
{
    FileTest::TempDir dir;
    // The earlier entry shows that the list is not cleared by the call and is left alone when the
    // result is false.
    std::vector<drovo_wstring> names{drovo_wstring("existing")};

    FileTest::WriteRaw(dir.Path("plain"), "x");
    EXPECT_FALSE(FileSystemUtils::GetSubdirectories(dir.WPath("plain"), names));
    EXPECT_FALSE(FileSystemUtils::GetSubdirectories(dir.WPath("missing"), names));
    ASSERT_EQ(1u, names.size());

    ASSERT_EQ(0, mkdir(dir.Path("empty").c_str(), 0700));
    // True with nothing added means an empty directory, which sets it apart from the false for a
    // missing path or a plain file.
    EXPECT_TRUE(FileSystemUtils::GetSubdirectories(dir.WPath("empty"), names));
    EXPECT_EQ(1u, names.size());

    ASSERT_EQ(0, mkdir(dir.Path("empty/one").c_str(), 0700));
    ASSERT_EQ(0, mkdir(dir.Path("empty/two").c_str(), 0700));
    FileTest::WriteRaw(dir.Path("empty/file"), "x");
    // A link to a directory is not reported as a subdirectory, nor is the plain file beside it.
    ASSERT_EQ(0, symlink(dir.Path("empty/one").c_str(), dir.Path("empty/link").c_str()));
    names.clear();
    EXPECT_TRUE(FileSystemUtils::GetSubdirectories(dir.WPath("empty"), names));
    std::vector<std::string> found;
    for (const drovo_wstring& name : names)
    {
        found.push_back(U8(name));
    }
    // Directory entries come in no guaranteed order, so they are sorted before comparing.
    std::sort(found.begin(), found.end());
    EXPECT_EQ((std::vector<std::string>{"one", "two"}), found);
}

TEST(FileSystemUtilsTest, RemoveFile)
{
    FileTest::TempDir dir;
    // A file that is already absent is a normal outcome, reported by false; failing to remove
    // something that exists throws.
    EXPECT_FALSE(FileSystemUtils::RemoveFile(dir.WPath("absent")));
    FileTest::WriteRaw(dir.Path("present"), "x");
    EXPECT_TRUE(FileSystemUtils::RemoveFile(dir.WPath("present")));
    EXPECT_FALSE(FileTest::Exists(dir.Path("present")));

    ASSERT_EQ(0, mkdir(dir.Path("folder").c_str(), 0700));
    const auto error = Catch([&] { FileSystemUtils::RemoveFile(dir.WPath("folder")); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("RemoveFileError", Key(*error));
    EXPECT_EQ(dir.Path("folder"), Params(*error).at(0));
}

TEST(FileSystemUtilsTest, RenameFileReplacesTheDestination)
{
    FileTest::TempDir dir;
    FileTest::WriteRaw(dir.Path("from"), "new");
    FileTest::WriteRaw(dir.Path("to"), "old");
    FileSystemUtils::RenameFile(dir.WPath("from"), dir.WPath("to"));
    EXPECT_FALSE(FileTest::Exists(dir.Path("from")));
    EXPECT_EQ("new", FileTest::ReadRaw(dir.Path("to")));

    // The first rename consumed the source, so the same call now fails. The parameters name
    // source, destination and system error text, in that order.
    const auto error = Catch([&] { FileSystemUtils::RenameFile(dir.WPath("from"), dir.WPath("to")); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("RenameFileError", Key(*error));
    EXPECT_EQ((std::vector<std::string>{dir.Path("from"), dir.Path("to"), "No such file or directory"}),
              Params(*error));
}

TEST(FileSystemUtilsTest, CurrentWorkingDirectory)
{
    char buffer[PATH_MAX];
    // The assertion ends the test if getcwd fails, before the buffer is read as a string.
    ASSERT_NE(nullptr, getcwd(buffer, sizeof(buffer)));
    EXPECT_EQ(std::string(buffer), U8(FileSystemUtils::GetCurrentWorkingDirectory()));
}
