/*
 * Remembers a descriptor's device and inode and compares them with a fresh fstat before the number
 * is handed out or closed, so a number that now holds another object yields -1.
 */
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KKeptDescriptor.h"

#include <sys/stat.h>
#include <unistd.h>

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    KeptDescriptor KeptDescriptor::Of(int in_fd) noexcept
    {
        KeptDescriptor kept;
        struct stat identity{};
        if ((0 <= in_fd) && (0 == ::fstat(in_fd, &identity)))
        {
            kept.m_fd = in_fd;
            kept.m_device = identity.st_dev;
            kept.m_inode = identity.st_ino;
        }
        return kept;
    }

    int KeptDescriptor::Proven() const noexcept
    {
        struct stat now{};
        return ((0 <= m_fd) && (0 == ::fstat(m_fd, &now)) && (now.st_dev == m_device) && (now.st_ino == m_inode))
                   ? m_fd
                   : -1;
    }

    void KeptDescriptor::Close() noexcept
    {
        const int fd = Proven();
        if (0 <= fd)
        {
            ::close(fd);
        }
        // Dropped even when unproven, so a second Close does nothing.
        m_fd = -1;
    }
}
