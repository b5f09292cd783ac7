// No tracked file of the checkout names a folder of the machine it was written on: a script that
// defaulted its compiler cache to the folder of the machine that wrote it failed on every user's
// machine, where ccache cannot make that folder. The folders looked for are those of the machine
// running the test that no other machine shares: each folder the checkout lies in (past the
// standard top folders every Linux has, such as /home and /usr) and the homes of root and of the
// running account.
#include "DrovoTestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include <pwd.h>
#include <unistd.h>

namespace
{
    // The top folders of the file-system hierarchy every Linux machine has: a path under one names
    // no machine by itself (a home under /home is looked for on its own, as root's is).
    const std::set<std::string> MACHINE_FOLDER_STANDARD_TOPS = {
        "/bin", "/boot", "/dev", "/etc", "/home", "/lib", "/lib32", "/lib64", "/libx32", "/media", "/mnt",
        "/opt", "/proc", "/run", "/sbin", "/srv", "/sys", "/tmp", "/usr", "/var"};

    // Whether in_character can continue a path name, so that a folder's text followed by it is part
    // of another name ("/buildhostx" is not "/buildhost").
    bool MachineFolderNameCharacter(char in_character)
    {
        const auto byte = static_cast<unsigned char>(in_character);
        return (0 != std::isalnum(byte)) || ('.' == in_character) || ('_' == in_character) || ('-' == in_character) ||
               (byte >= 0x80);
    }

    // Whether a path begins at in_at of in_text: at its start, after a space or a mark that opens a
    // value ("=", "(", ...), after ":-" (a shell default), or after a quote that does not close a
    // value before it ("$root"/build is a folder of the checkout, not /build).
    bool MachineFolderPathStartsAt(const std::string& in_text, std::size_t in_at)
    {
        if (0 == in_at)
        {
            return true;
        }
        const char before = in_text[in_at - 1];
        if ((0 != std::isspace(static_cast<unsigned char>(before))) ||
            (std::string_view("=(:[{,;|<>`").find(before) != std::string_view::npos))
        {
            return true;
        }
        if ('-' == before)
        {
            return (in_at >= 2) && (':' == in_text[in_at - 2]);
        }
        if (('"' == before) || ('\'' == before))
        {
            if (in_at < 2)
            {
                return true;
            }
            const char quoted = in_text[in_at - 2];
            return !MachineFolderNameCharacter(quoted) && (std::string_view("})\"'").find(quoted) == std::string_view::npos);
        }
        return false;
    }

    // Where in_text names in_folder as a path of its own, followed by "/" or by a character that
    // ends a name; std::string::npos when nowhere.
    std::size_t MachineFolderNamedAt(const std::string& in_text, const std::string& in_folder)
    {
        for (std::size_t at = in_text.find(in_folder); std::string::npos != at; at = in_text.find(in_folder, at + 1))
        {
            const std::size_t end = at + in_folder.size();
            const bool endsThere = (end == in_text.size()) || ('/' == in_text[end]) ||
                                   !MachineFolderNameCharacter(in_text[end]);
            if (endsThere && MachineFolderPathStartsAt(in_text, at))
            {
                return at;
            }
        }
        return std::string::npos;
    }

    // The folders of this machine that a tracked file must not name.
    std::set<std::string> ThisMachinesFolders(const std::filesystem::path& in_checkout)
    {
        std::set<std::string> folders;
        for (std::filesystem::path folder = in_checkout; folder.has_relative_path(); folder = folder.parent_path())
        {
            if (0 == MACHINE_FOLDER_STANDARD_TOPS.count(folder.string()))
            {
                folders.insert(folder.string());
            }
        }
        for (const uid_t account : {uid_t{0}, ::geteuid()})
        {
            const passwd* entry = ::getpwuid(account);
            if ((nullptr != entry) && (nullptr != entry->pw_dir) && (std::string("/") != entry->pw_dir))
            {
                folders.insert(entry->pw_dir);
            }
        }
        return folders;
    }

    TEST(BuildMachineFoldersTest, AFolderIsNamedOnlyAsAPathOfItsOwn)
    {
        struct Case
        {
            const char* m_text;
            bool m_named;
        };
        const Case cases[] = {
            {"CCACHE_DIR=\"${CCACHE_DIR:-/buildhost/.ccache}\"", true},
            {"CCACHE_BASEDIR=\"${CCACHE_BASEDIR:-/buildhost}\"", true},
            {"/buildhost", true},
            {"cd '/buildhost' && make", true},
            {"/buildhostspace/drovo", false},
            {"/home/buildhost/x", false},
            {"$root/buildhost/bench", false},
            {"build/buildhost", false},
            {"/buildhost-tree", false},
            {"\"$root\"/buildhost/bench", false},
            {"${root}/buildhost", false},
            {"$(pwd)/buildhost", false},
            {"x:/buildhost", true},
            {"(\"/buildhost\")", true},
            {"a \"/buildhost\" b", true},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(c.m_named, std::string::npos != MachineFolderNamedAt(c.m_text, "/buildhost")) << c.m_text;
        }
    }

    TEST(BuildMachineFoldersTest, NoTrackedFileNamesAFolderOfTheMachineItWasWrittenOn)
    {
        const std::filesystem::path checkout = std::filesystem::weakly_canonical(
            std::filesystem::path(DROVO_TEST_SOURCE_DIR).parent_path());
        // The tracked files, as git lists them (NUL-separated: any name). A checkout another account
        // owns (a build tree shared with the account that runs the tests) is read all the same: only
        // the names of its files are taken from git.
        const std::string quoted = "'" + checkout.string() + "'";
        const std::string command =
            "git -c safe.directory=" + quoted + " -C " + quoted + " ls-files -z 2>/dev/null";
        FILE* listing = ::popen(command.c_str(), "r");
        ASSERT_NE(nullptr, listing);
        std::string names;
        std::array<char, 65536> chunk{};
        for (std::size_t read = 0; 0 != (read = std::fread(chunk.data(), 1, chunk.size(), listing));)
        {
            names.append(chunk.data(), read);
        }
        const int status = ::pclose(listing);
        if ((0 != status) || names.empty())
        {
            GTEST_SKIP() << "git lists no tracked file of " << checkout
                         << " (git is not installed, or the folder is a copy without its history)";
        }
        const std::set<std::string> folders = ThisMachinesFolders(checkout);
        std::size_t files = 0;
        std::istringstream list(names);
        for (std::string name; std::getline(list, name, '\0');)
        {
            std::ifstream stream(checkout / name, std::ios::binary);
            std::stringstream content;
            content << stream.rdbuf();
            const std::string text = content.str();
            if (std::string::npos != text.find('\0'))
            {
                continue; // not text
            }
            ++files;
            for (const std::string& folder : folders)
            {
                const std::size_t at = MachineFolderNamedAt(text, folder);
                if (std::string::npos != at)
                {
                    const std::size_t line = 1 + std::count(text.begin(), text.begin() + at, '\n');
                    const std::size_t start = text.rfind('\n', at) + 1;
                    ADD_FAILURE() << name << ":" << line << " names " << folder << ", a folder of this machine: "
                                  << text.substr(start, text.find('\n', at) - start);
                }
            }
        }
        EXPECT_LT(100u, files) << "the listing of " << checkout << " holds too few text files to be the checkout's";
    }
}
