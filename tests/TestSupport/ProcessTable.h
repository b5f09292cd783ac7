// Readers of the kernel's process table (/proc) for tests and benchmarks that look at the processes
// the driver starts: a process's children, its command line, its exit signal. Each answers what it
// could read; a process that is gone (or another account's, where /proc hides it) reads as empty.
#ifndef DROVO_TESTS_TESTSUPPORT_PROCESSTABLE_H
#define DROVO_TESTS_TESTSUPPORT_PROCESSTABLE_H

#include <dirent.h>
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace DrovoTest
{
    // The command line of in_process, its arguments joined by spaces.
    inline std::string CommandOf(pid_t in_process)
    {
        std::ifstream file("/proc/" + std::to_string(in_process) + "/cmdline");
        std::string command((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::replace(command.begin(), command.end(), '\0', ' ');
        return command;
    }

    // Whether in_process runs the storage read helper program.
    inline bool IsHelperProgram(pid_t in_process)
    {
        return std::string::npos != CommandOf(in_process).find("kevra_storage_read_helper");
    }

    // The children of in_process, from every one of its threads (each thread lists only those it
    // started).
    inline std::vector<pid_t> ChildrenOf(pid_t in_process)
    {
        std::vector<pid_t> children;
        const std::string tasks = "/proc/" + std::to_string(in_process) + "/task";
        DIR* folder = opendir(tasks.c_str());
        if (nullptr == folder)
        {
            return children;
        }
        while (const dirent* entry = readdir(folder))
        {
            if ('.' == entry->d_name[0])
            {
                continue;
            }
            std::ifstream file(tasks + "/" + entry->d_name + "/children");
            long child = 0;
            while (file >> child)
            {
                children.push_back(static_cast<pid_t>(child));
            }
        }
        closedir(folder);
        return children;
    }

    // The exit signal of in_process (the 38th field of its stat line; -1 when unknown).
    inline int ExitSignalOf(pid_t in_process)
    {
        std::ifstream file("/proc/" + std::to_string(in_process) + "/stat");
        const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The name, second, may hold spaces and parentheses: the fields go on after the last ')'.
        const std::size_t afterName = line.rfind(')');
        if ((std::string::npos == afterName) || (line.size() < afterName + 2))
        {
            return -1;
        }
        std::istringstream fields(line.substr(afterName + 2));
        std::string field;
        // From the third field on.
        for (int index = 3; (index <= 38) && (fields >> field); ++index)
        {
            if (38 == index)
            {
                return std::atoi(field.c_str());
            }
        }
        return -1;
    }

    // The broker of in_process's storage read helpers: its child that signals nothing at its end
    // (0 when there is none).
    inline pid_t BrokerOf(pid_t in_process)
    {
        for (const pid_t child : ChildrenOf(in_process))
        {
            if (0 == ExitSignalOf(child))
            {
                return child;
            }
        }
        return 0;
    }

    // The system call the thread or process at in_folder (/proc/<pid> or /proc/self/task/<tid>)
    // waits in; -1 when it runs, or cannot be read.
    inline long SystemCallAt(const std::string& in_folder)
    {
        std::ifstream calls(in_folder + "/syscall");
        long call = -1;
        calls >> call;
        return call;
    }
}

#endif
