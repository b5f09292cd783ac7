// A cgroup of the pids controller made for one run of a test program, beside the test's own: the
// program joins it and sets its pids.max, the limit the kernel holds every task of the cgroup to
// (threads and processes alike, whatever their account), as a container's runtime does. Only an
// account that may write the cgroup tree can make one: root, or an account given a subtree of its
// own (cgroup v2 with the pids controller enabled for its children); elsewhere the reason is told.
#ifndef DROVO_TESTS_TESTSUPPORT_PIDSCGROUP_H
#define DROVO_TESTS_TESTSUPPORT_PIDSCGROUP_H

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace DrovoTest
{
    // The folder of this process's cgroup in the hierarchy that holds the pids controller (v1's
    // pids hierarchy, else v2's where its children may have it), or empty with out_why.
    inline std::string OwnPidsCgroupFolder(std::string& out_why)
    {
        std::ifstream groups("/proc/self/cgroup");
        std::string line;
        std::string base;
        std::string path;
        bool unified = false;
        while (std::getline(groups, line))
        {
            const std::size_t first = line.find(':');
            const std::size_t second = line.find(':', first + 1);
            if ((std::string::npos == first) || (std::string::npos == second))
            {
                continue;
            }
            const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
            if (std::string::npos != controllers.find(",pids,"))
            {
                base = "/sys/fs/cgroup/pids";
                path = line.substr(second + 1);
                unified = false;
                break;
            }
            if ((",," == controllers) && (0 == line.rfind("0:", 0)))
            {
                unified = true;
                path = line.substr(second + 1);
                base = (0 == access("/sys/fs/cgroup/cgroup.controllers", F_OK)) ? "/sys/fs/cgroup"
                                                                                  : "/sys/fs/cgroup/unified";
            }
        }
        if (base.empty())
        {
            out_why = "this process is in no cgroup hierarchy of the pids controller";
            return std::string();
        }
        // A hierarchy mounted at a container's cgroup shows only the end of the path.
        while ((path.size() > 1) && (0 != access((base + path).c_str(), F_OK)))
        {
            const std::size_t next = path.find('/', 1);
            path = (std::string::npos == next) ? "/" : path.substr(next);
        }
        const std::string folder = base + ((path == "/") ? std::string() : path);
        if (unified)
        {
            std::ifstream control(folder + "/cgroup.subtree_control");
            std::string enabled;
            std::getline(control, enabled);
            if (std::string::npos == (" " + enabled + " ").find(" pids "))
            {
                out_why = "the pids controller is not given to the children of this process's cgroup " + folder;
                return std::string();
            }
        }
        return folder;
    }

    // Writes in_text to the cgroup file in_file; false with out_why.
    inline bool WriteCgroupFile(const std::string& in_file, const std::string& in_text, std::string& out_why)
    {
        std::ofstream file(in_file);
        file << in_text << std::flush;
        if (!file)
        {
            out_why = in_file + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

    // The tasks the cgroup at in_folder counts now, or -1.
    inline long PidsCurrent(const std::string& in_folder)
    {
        std::ifstream file(in_folder + "/pids.current");
        long current = -1;
        file >> current;
        return file ? current : -1;
    }

    // Holds the cgroup at in_folder to in_max tasks (-1: no limit).
    inline bool HoldPids(const std::string& in_folder, long in_max, std::string& out_why)
    {
        return WriteCgroupFile(in_folder + "/pids.max", (in_max < 0) ? std::string("max") : std::to_string(in_max),
                               out_why);
    }

    // Moves this process (all its threads: it has one yet) into the cgroup at in_folder.
    inline bool JoinPidsCgroup(const std::string& in_folder, std::string& out_why)
    {
        return WriteCgroupFile(in_folder + "/cgroup.procs", std::to_string(getpid()), out_why);
    }

    // A cgroup made beside this process's own; removed with whatever is left in it.
    class PidsCgroup
    {
    public:
        explicit PidsCgroup(const std::string& in_name)
        {
            const std::string own = OwnPidsCgroupFolder(m_why);
            if (own.empty())
            {
                return;
            }
            const std::string folder = own + "/" + in_name + "-" + std::to_string(getpid());
            if (0 != mkdir(folder.c_str(), 0755))
            {
                m_why = "no cgroup can be made in " + own + ": " + std::strerror(errno);
                return;
            }
            m_folder = folder;
        }

        // What was started in it and outlived its program (its helpers, which end with it) is
        // killed first: a cgroup with a task in it cannot be removed.
        ~PidsCgroup()
        {
            if (m_folder.empty())
            {
                return;
            }
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while ((0 != rmdir(m_folder.c_str())) && (EBUSY == errno) && (std::chrono::steady_clock::now() < bound))
            {
                std::ifstream procs(m_folder + "/cgroup.procs");
                for (pid_t task = 0; procs >> task;)
                {
                    kill(task, SIGKILL);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }

        PidsCgroup(const PidsCgroup&) = delete;
        PidsCgroup& operator=(const PidsCgroup&) = delete;

        // Its folder, or empty where it could not be made (Why() says why).
        const std::string& Folder() const
        {
            return m_folder;
        }

        const std::string& Why() const
        {
            return m_why;
        }

    private:
        std::string m_folder;
        std::string m_why;
    };
}

#endif
