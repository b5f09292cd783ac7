#ifndef DROVO_TESTS_SETTINGSTESTUTILS_H
#define DROVO_TESTS_SETTINGSTESTUTILS_H

// Small helpers of the settings tests: a private temporary folder (under $DROVO_TEST_TMPDIR
// when set) removed at the end, files written into it, and scoped environment variables.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace SettingsTest {

class TempFolder
{
public:
    TempFolder()
    {
        const char* base = std::getenv("DROVO_TEST_TMPDIR");
        std::filesystem::path root = (nullptr != base && '\0' != base[0]) ? base : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(root);
        std::string pattern = (root / "settings-XXXXXX").string();
        if (nullptr == ::mkdtemp(pattern.data()))
        {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = std::filesystem::absolute(pattern);
    }

    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

    // Writes the bytes as they are (no line-end translation) and returns the full path.
    std::string Write(const std::string& in_name, const std::string& in_content) const
    {
        const std::filesystem::path file = m_path / in_name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream stream(file, std::ios::binary | std::ios::trunc);
        stream << in_content;
        return file.string();
    }

private:
    std::filesystem::path m_path;
};

// Sets (or, with nullopt, removes) an environment variable for its scope.
class ScopedEnv
{
public:
    ScopedEnv(const char* in_name, const std::optional<std::string>& in_value) : m_name(in_name)
    {
        const char* old = std::getenv(in_name);
        if (nullptr != old)
        {
            m_old = old;
        }
        if (in_value)
        {
            ::setenv(in_name, in_value->c_str(), 1);
        }
        else
        {
            ::unsetenv(in_name);
        }
    }

    ~ScopedEnv()
    {
        if (m_old)
        {
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        }
        else
        {
            ::unsetenv(m_name.c_str());
        }
    }

    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

} // namespace SettingsTest

#endif
