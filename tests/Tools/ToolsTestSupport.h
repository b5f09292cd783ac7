// Small helpers for the Tools and Support runtime tests: a private temporary folder and a
// child process for code that changes process-wide state (the trace, the standard streams).
#ifndef DROVO_TESTS_TOOLS_TOOLSTESTSUPPORT_H
#define DROVO_TESTS_TOOLS_TOOLSTESTSUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport/TempDir.h"
#include "Tools/tools.h"

namespace DrovoTest
{
    using TempFolder = TempDir;

    inline std::string ReadFile(const std::string& in_path)
    {
        std::ifstream file(in_path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    inline void WriteFile(const std::string& in_path, const std::string& in_text)
    {
        std::ofstream file(in_path, std::ios::binary | std::ios::trunc);
        file << in_text;
    }

    // Runs in_body in a child process with standard error sent to in_stderrPath (when not
    // empty) and returns the child's exit status (-1 when it did not exit normally).
    inline int RunInChild(const std::function<void()>& in_body, const std::string& in_stderrPath = std::string())
    {
        std::fflush(nullptr);
        const pid_t child = fork();
        if (0 == child)
        {
            if (!in_stderrPath.empty())
            {
                const int fd = open(in_stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(fd, 2);
                close(fd);
            }
            in_body();
            std::fflush(nullptr);
            _exit(0);
        }
        int status = 0;
        if ((child < 0) || (waitpid(child, &status, 0) != child) || !WIFEXITED(status))
        {
            return -1;
        }
        return WEXITSTATUS(status);
    }
}

#endif
