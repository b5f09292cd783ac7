/*
 * Loads real system libraries and checks symbol lookup, the search order for library files and the
 * errors raised when either fails. SharedLibrary takes one name, or a list of paths with a
 * predicate that decides which loaded library to keep. Failures arrive as exceptions with a
 * message key and parameter texts, which KeyOf and ParametersOf turn into plain strings for
 * comparison. The last tests cover small platform helpers: error texts, descriptor checks and
 * fopen mode strings.
 */
#include "Support/PlatformAbstraction/SharedLibrary.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/PlatformAbstraction/DrovoUtility.h"
#include "Support/PlatformAbstraction/FileUtils.h"
#include "Support/drovo_wstring.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Drovo::Support;

namespace
{
    std::string KeyOf(const ErrorException& in_exception)
    {
        return in_exception.GetMessageKeyOrText().GetAsUTF8();
    }

    // Keeps the order of the parameters, because the tests pick them out by index.
    std::vector<std::string> ParametersOf(const ErrorException& in_exception)
    {
        std::vector<std::string> texts;
        for (const drovo_wstring& text : in_exception.GetParameterTexts())
        {
            texts.push_back(text.GetAsUTF8());
        }
        return texts;
    }

    using CosFunction = double (*)(double);

    // Accepts a library when its path equals the given name, and records the path of each library
    // it is shown. The path is recorded before the comparison, so rejected libraries appear in
    // m_seen too and a test can tell which candidates were loaded and in what order.
    class NamePredicate : public ISharedLibraryPredicate
    {
    public:
        explicit NamePredicate(std::string in_accepted) : m_accepted(std::move(in_accepted)) {}
        bool IsAcceptable(SharedLibrary& in_library) override
        {
            m_seen.push_back(in_library.GetSharedLibraryPath().GetAsUTF8());
            return m_seen.back() == m_accepted;
        }
        std::vector<std::string> m_seen;

    private:
        std::string m_accepted;
    };
}

TEST(SharedLibraryTest, LoadsALibraryAndFindsItsSymbols)
{
    // A name without a slash makes the system loader search its own paths.
    SharedLibrary library(drovo_wstring("libm.so.6"), nullptr);
    EXPECT_EQ("libm.so.6", library.GetSharedLibraryPath().GetAsUTF8());

    // The lookup gives an untyped address, so the cast must state the function's real signature;
    // calling it proves that the address is the right one.
    auto cosine = reinterpret_cast<CosFunction>(library.GetSymbol("cos", true));
    ASSERT_NE(nullptr, cosine);
    EXPECT_DOUBLE_EQ(1.0, cosine(0.0));

    // With false a missing symbol is an ordinary null result; the same lookup with true throws.
    EXPECT_EQ(nullptr, library.GetSymbol("drovo_no_such_symbol", false));
    try
    {
        library.GetSymbol("drovo_no_such_symbol", true);
        FAIL() << "a missing symbol must throw when asked to";
    }
    catch (const SupportException& e)
    {
        EXPECT_EQ("LibFunctLoadErr", KeyOf(e));
        const std::vector<std::string> parameters = ParametersOf(e);
        ASSERT_EQ(3u, parameters.size());
        // The path is put in quotes, the symbol isn't. The third text comes from the loader, so
        // just the symbol name is looked for in it.
        EXPECT_EQ("\"libm.so.6\"", parameters[0]);
        EXPECT_EQ("drovo_no_such_symbol", parameters[1]);
        EXPECT_NE(std::string::npos, parameters[2].find("drovo_no_such_symbol"));
    }
}

TEST(SharedLibraryTest, FailedLoadNamesTheEscapedPathAndTheLoaderError)
{
    try
    {
        SharedLibrary library(drovo_wstring("libdrovo\"missing\".so"), nullptr);
        FAIL() << "a missing library must throw";
    }
    catch (const SupportException& e)
    {
        EXPECT_EQ("LibLoadErr", KeyOf(e));
        const std::vector<std::string> parameters = ParametersOf(e);
        ASSERT_EQ(2u, parameters.size());
        // Quotes inside the path are doubled and the whole is quoted again, which keeps the ends
        // of the path clear in the message.
        EXPECT_EQ("\"libdrovo\"\"missing\"\".so\"", parameters[0]);
        EXPECT_FALSE(parameters[1].empty());
    }
}

TEST(SharedLibraryTest, MainProgramSymbols)
{
    EXPECT_NE(nullptr, SharedLibrary::GetMainProgramSymbol("malloc", true, nullptr));
    EXPECT_EQ(nullptr, SharedLibrary::GetMainProgramSymbol("drovo_no_such_symbol", false, nullptr));
    try
    {
        SharedLibrary::GetMainProgramSymbol("drovo_no_such_symbol", true, nullptr);
        FAIL() << "a missing symbol must throw when asked to";
    }
    catch (const SupportException& e)
    {
        EXPECT_EQ("MainProcFunctLoadErr", KeyOf(e));
        const std::vector<std::string> parameters = ParametersOf(e);
        // Two parameters instead of GetSymbol's three, as there is no library path to name.
        ASSERT_EQ(2u, parameters.size());
        EXPECT_EQ("drovo_no_such_symbol", parameters[0]);
    }
}

TEST(SharedLibraryTest, PathListKeepsTheFirstLibraryThePredicateAccepts)
{
    NamePredicate predicate("libm.so.6");
    const std::vector<drovo_wstring> paths = {drovo_wstring("libdrovo_absent.so"), drovo_wstring("libc.so.6"),
                                              drovo_wstring("libm.so.6")};
    SharedLibrary library(paths, predicate, nullptr);
    // The absent library fails to load and so never reaches the predicate. libc loads but is
    // turned down, and libm is kept.
    EXPECT_EQ((std::vector<std::string>{"libc.so.6", "libm.so.6"}), predicate.m_seen);
    EXPECT_EQ("libm.so.6", library.GetSharedLibraryPath().GetAsUTF8());
    // sin is found in the library that was kept, so the handle belongs to libm and not to the
    // rejected candidate.
    EXPECT_NE(nullptr, library.GetSymbol("sin", true));
}

TEST(SharedLibraryTest, PathListWithNothingAcceptedNamesEveryPath)
{
    NamePredicate predicate("none");
    const std::vector<drovo_wstring> paths = {drovo_wstring("libdrovo_absent.so"), drovo_wstring("libm.so.6")};
    try
    {
        SharedLibrary library(paths, predicate, nullptr);
        FAIL() << "no accepted library must throw";
    }
    catch (const SupportException& e)
    {
        EXPECT_EQ("LibsLoadErr", KeyOf(e));
        // One parameter lists both paths, joined by a comma: the one that didn't load and the one
        // that loaded but was rejected.
        EXPECT_EQ((std::vector<std::string>{"\"libdrovo_absent.so\", \"libm.so.6\""}), ParametersOf(e));
    }
}

TEST(SharedLibraryTest, SecondAttemptLooksOnlyInTheModulesFolder)
{
    const std::string folder = GetModuleDirectory();
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ('/', folder[0]);
    EXPECT_TRUE(std::filesystem::exists(GetModulePath()));

    // A copy of libm that only this module's folder holds.
    Dl_info info{};
    // dladdr reports which file holds cos, and that file is the one copied. The inner cast picks
    // the double overload, since <cmath> declares several functions of that name.
    ASSERT_NE(0, dladdr(reinterpret_cast<void*>(static_cast<CosFunction>(&::cos)), &info));
    // The process id keeps test runs in the same folder from overwriting or removing each other's
    // copy.
    const std::string name = "libdrovo_beside_module_" + std::to_string(getpid()) + ".so";
    const std::filesystem::path copy = std::filesystem::path(folder) / name;
    std::filesystem::copy_file(info.dli_fname, copy, std::filesystem::copy_options::overwrite_existing);
    {
        // The loader doesn't find this bare name by itself, so the load succeeds through the
        // second attempt, in the module's folder.
        SharedLibrary library(drovo_wstring(name), nullptr);
        EXPECT_NE(nullptr, library.GetSymbol("cos", true));
    }
    // The block above has already destroyed the library object. With the file gone the same name
    // has to fail, which shows that the earlier load depended on this copy.
    std::filesystem::remove(copy);

    // Not beside the module and not on the search path: not found.
    EXPECT_THROW(SharedLibrary(drovo_wstring(name), nullptr), SupportException);
}

TEST(DrovoUtilityTest, ErrorTexts)
{
    EXPECT_EQ("No such file or directory", GetErrorText(ENOENT).GetAsUTF8());
    // GetLastErrorText takes no argument and reads errno, so the value must be set directly before
    // the call.
    errno = EACCES;
    EXPECT_EQ("Permission denied", GetLastErrorText().GetAsUTF8());
    EXPECT_EQ("Status Code: 3221225477", GetStatusCodeText(0xC0000005u).GetAsUTF8());
    // The status is a signed 32-bit value, widened with its sign and then printed as unsigned
    // 64-bit: -1073741819 becomes 2^64 - 1073741819. A positive status such as 5 prints unchanged.
    EXPECT_EQ("Unknown NTSTATUS 18446744072635809797",
              GetNtStatusText(static_cast<std::int32_t>(0xC0000005u)).GetAsUTF8());
    EXPECT_EQ("Unknown NTSTATUS 5", GetNtStatusText(5).GetAsUTF8());
}

TEST(DrovoUtilityTest, IsValidHandleKnowsOpenAndClosedDescriptors)
{
    const int descriptor = open("/dev/null", O_RDONLY);
    ASSERT_NE(-1, descriptor);
    EXPECT_TRUE(IsValidHandle(descriptor));
    close(descriptor);
    // Nothing may open a file between the close and this check, because the system hands out the
    // lowest free number again. Clearing errno first lets the last line show that the check leaves
    // it alone.
    errno = 0;
    EXPECT_FALSE(IsValidHandle(descriptor));
    EXPECT_EQ(0, errno);
}

TEST(FileUtilsTest, ModeStrings)
{
    const struct
    {
        FileOpenMode m_mode;
        const char* m_expected;
    } cases[] = {
        {OPENMODE_READONLY, "rb"},   {OPENMODE_WRITE_NEW, "wb"},      {OPENMODE_APPEND, "ab"},
        {OPENMODE_READWRITE, "r+b"}, {OPENMODE_READWRITE_NEW, "w+b"}, {OPENMODE_READAPPEND, "a+b"},
        {OPENMODE_SWAP, "w+b"},
    };
    for (const auto& c : cases)
    {
        // The longest modes have three characters, so with the terminator they fill these four
        // bytes exactly.
        char mode[4] = {'x', 'x', 'x', 'x'};
        FileUtils::GetModeString(c.m_mode, mode);
        EXPECT_STREQ(c.m_expected, mode) << "mode " << c.m_mode;
    }

    for (std::int32_t invalid : {0, 8, -1})
    {
        // Terminated beforehand this time: the call must throw without writing, and the buffer is
        // then read as a string to prove it.
        char mode[4] = {'x', 'x', 'x', '\0'};
        try
        {
            FileUtils::GetModeString(static_cast<FileOpenMode>(invalid), mode);
            FAIL() << "mode " << invalid << " must throw";
        }
        catch (const ProductException& e)
        {
            EXPECT_EQ("UnrecognizedOpenMode", KeyOf(e));
            EXPECT_STREQ("xxx", mode);
        }
    }
}
