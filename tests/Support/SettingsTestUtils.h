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

#include "TestSupport/TempDir.h"

namespace SettingsTest
{

    // The shared folder, its path in the filesystem form the settings tests compose.
    class TempFolder : public DrovoTest::TempDir
    {
    public:
        using DrovoTest::TempDir::Path;
        std::filesystem::path Path() const { return DrovoTest::TempDir::Path(); }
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
