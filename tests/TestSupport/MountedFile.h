// A file mounted on its own, as a container mounts one (`docker run -v $PWD/odbc.ini:/srv/app/.odbc.ini`,
// a Kubernetes subPath): a child process in a mount namespace of its own binds one file onto
// another and runs the body there, so that the machine's mounts never change. Root makes the mount
// namespace alone; an ordinary account makes a user namespace with it that maps the account to
// itself, where the kernel lets it (unprivileged user namespaces); elsewhere the row cannot run and
// says why.
#ifndef DROVO_TESTS_TESTSUPPORT_MOUNTEDFILE_H
#define DROVO_TESTS_TESTSUPPORT_MOUNTEDFILE_H

#include "TestSupport/SystemCallStop.h"
#include "TestSupport/UserNamespaceMap.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace DrovoTest
{
    struct MountedFileRun
    {
        std::string m_unavailable; // why no file can be mounted here: the row cannot run
        int m_exitCode = -1;       // the body's exit code (0 when it returned), -1 when it did not exit
    };

    namespace MountedFileDetail
    {
        // A mount namespace of its own, private, for this process: "" or why not.
        inline std::string OwnMountNamespace()
        {
            if (0 != ::unshare(CLONE_NEWNS))
            {
                const uid_t uid = ::geteuid();
                const gid_t gid = ::getegid();
                if (0 != ::unshare(CLONE_NEWUSER | CLONE_NEWNS))
                {
                    return std::string("no mount namespace can be made by this account (") + std::strerror(errno) +
                           "; unprivileged user namespaces are off)";
                }
                if (!MapOwnIds(uid, gid))
                {
                    return std::string("the user namespace's map cannot be written (") + std::strerror(errno) + ")";
                }
            }
            if (0 != ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
            {
                return std::string("the mounts cannot be made private (") + std::strerror(errno) + ")";
            }
            return std::string();
        }
    }

    // Runs in_body in a child where in_source is bound onto in_target (both existing files).
    inline MountedFileRun RunWithFileMounted(const std::string& in_source, const std::string& in_target,
                                             const std::function<void()>& in_body)
    {
        const PreparedChildRun child = RunPreparedChild(
            [&]
            {
                std::string why = MountedFileDetail::OwnMountNamespace();
                if (why.empty() && (0 != ::mount(in_source.c_str(), in_target.c_str(), nullptr, MS_BIND, nullptr)))
                {
                    why = std::string("a file cannot be bound onto another (") + std::strerror(errno) + ")";
                }
                return why;
            },
            in_body);
        return {child.m_unavailable, WIFEXITED(child.m_status) ? WEXITSTATUS(child.m_status) : -1};
    }

    // Runs in_body in a child where no rename lands on the file: with in_renameAnswer 0, in_host
    // bound onto in_mounted (the kernel answers a rename onto it EBUSY); otherwise every rename
    // answers in_renameAnswer (EBUSY, EXDEV), for accounts that cannot mount.
    inline MountedFileRun RunWhereNoRenameLands(int in_renameAnswer, const std::string& in_host,
                                                const std::string& in_mounted, const std::function<void()>& in_body)
    {
        if (0 == in_renameAnswer)
        {
            return RunWithFileMounted(in_host, in_mounted, in_body);
        }
        const SystemCallStopRun run = RunStoppedAtSystemCalls(RenameSystemCalls(), in_body, in_renameAnswer);
        return {run.m_unavailable, run.m_exitCode};
    }
}

#endif
