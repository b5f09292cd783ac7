// The id maps of a user namespace this process has just made (unshare(CLONE_NEWUSER)): its user and
// group as they were outside, and no setgroups, which an ordinary account must give up to map a group.
#ifndef DROVO_TESTS_TESTSUPPORT_USERNAMESPACEMAP_H
#define DROVO_TESTS_TESTSUPPORT_USERNAMESPACEMAP_H

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace DrovoTest
{
    // Whether in_text went into in_path in one write, as the kernel takes a map.
    inline bool WriteWholeOnce(const char* in_path, const std::string& in_text)
    {
        const int fd = ::open(in_path, O_WRONLY | O_CLOEXEC);
        if (fd < 0)
        {
            return false;
        }
        const bool written = (static_cast<ssize_t>(in_text.size()) == ::write(fd, in_text.data(), in_text.size()));
        ::close(fd);
        return written;
    }

    // in_uid and in_gid are this process's ids from before the unshare (inside, until mapped, it
    // has the overflow ids). False, errno set, when a map is refused.
    inline bool MapOwnIds(uid_t in_uid, gid_t in_gid)
    {
        return WriteWholeOnce("/proc/self/setgroups", "deny") &&
               WriteWholeOnce("/proc/self/uid_map", std::to_string(in_uid) + " " + std::to_string(in_uid) + " 1\n") &&
               WriteWholeOnce("/proc/self/gid_map", std::to_string(in_gid) + " " + std::to_string(in_gid) + " 1\n");
    }
}

#endif
