// A private folder for one test: made fresh under $DROVO_TEST_TMPDIR (the system temporary
// folder when unset), so that parallel runs never share files, and removed with its contents at
// the end. FileContentIfAny reads back what a file a test made holds.
#ifndef DROVO_TESTS_TESTSUPPORT_TEMPDIR_H
#define DROVO_TESTS_TESTSUPPORT_TEMPDIR_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <unistd.h>

namespace DrovoTest
{
    class TempDir
    {
    public:
        TempDir()
        {
            const char* base = std::getenv("DROVO_TEST_TMPDIR");
            const std::filesystem::path root =
                ((nullptr != base) && ('\0' != base[0])) ? base : std::filesystem::temp_directory_path();
            std::filesystem::create_directories(root);
            std::string pattern = (root / "drovo-test-XXXXXX").string();
            if (nullptr == ::mkdtemp(pattern.data()))
            {
                throw std::runtime_error("mkdtemp failed under " + root.string());
            }
            m_path = std::filesystem::absolute(pattern).string();
        }

        ~TempDir()
        {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }

        TempDir(const TempDir&) = delete;
        TempDir& operator=(const TempDir&) = delete;

        const std::string& Path() const { return m_path; }

        // The path of an entry of the folder, which need not exist.
        std::string Path(const std::string& in_name) const { return m_path + "/" + in_name; }

        // Writes the bytes as they are (no line-end translation), making the folders on the way,
        // and returns the full path.
        std::string Write(const std::string& in_relativePath, const std::string& in_content) const
        {
            const std::filesystem::path file = std::filesystem::path(m_path) / in_relativePath;
            std::filesystem::create_directories(file.parent_path());
            std::ofstream stream(file, std::ios::binary | std::ios::trunc);
            stream << in_content;
            return file.string();
        }

    private:
        std::string m_path;
    };

    // What the file at in_path holds; nothing where it cannot be opened (there is none).
    inline std::optional<std::string> FileContentIfAny(const std::string& in_path)
    {
        std::ifstream stream(in_path, std::ios::binary);
        if (!stream)
        {
            return std::nullopt;
        }
        std::stringstream content;
        content << stream.rdbuf();
        return content.str();
    }
}

#endif
