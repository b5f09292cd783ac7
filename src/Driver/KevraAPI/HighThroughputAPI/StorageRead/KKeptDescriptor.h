// A descriptor that the module keeps by its number while the application's code runs: the socket to
// the broker that every child inherits, the broker's "ended" pipe, each helper's control and status
// sockets, each channel's socket and wake-up pipe. The number is the application's to take back: a
// daemon closes every descriptor above 2 after its fork, a server dup2()s onto a number, a library
// opens its own connection where ours was. So the number is proven to hold the object it was kept
// for (its device and inode, read as it was made) before each use; a number that no longer holds it
// is never read, written, waited on, shut down or closed, and its record is dropped: what it led to
// is taken as gone.
//
// Only for objects with an inode of their own (sockets, pipes, memory files): every eventfd or epoll
// descriptor of a process shares one inode, and cannot be told from another.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KKEPTDESCRIPTOR_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KKEPTDESCRIPTOR_H

#include <sys/types.h>

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    class KeptDescriptor
    {
    public:
        // None kept.
        constexpr KeptDescriptor() = default;

        // in_fd, made by this process just now; none kept when it cannot be looked at (in_fd is
        // left as it is).
        static KeptDescriptor Of(int in_fd) noexcept;

        // Whether a number is kept (proven or not).
        bool IsKept() const noexcept { return 0 <= m_fd; }
        // The number as it was kept, for messages (-1: none).
        int Number() const noexcept { return m_fd; }

        // The number, while it holds the object it was kept for; -1 otherwise (or when none is kept).
        int Proven() const noexcept;

        // Closes the number if it holds the object it was kept for; forgets it either way.
        void Close() noexcept;

        // Forgets the number without touching it.
        void Forget() noexcept { m_fd = -1; }

        // The same number kept for the same object.
        friend bool operator==(const KeptDescriptor&, const KeptDescriptor&) = default;

        // Whether in_fd holds the object kept here.
        bool Holds(int in_fd, dev_t in_device, ino_t in_inode) const noexcept
        {
            return (0 <= m_fd) && (in_fd == m_fd) && (in_device == m_device) && (in_inode == m_inode);
        }

    private:
        int m_fd = -1;
        dev_t m_device = 0;
        ino_t m_inode = 0;
    };

    // A kept descriptor that is closed (when proven) at its owner's end.
    class OwnedDescriptor
    {
    public:
        OwnedDescriptor() = default;
        explicit OwnedDescriptor(KeptDescriptor in_kept) noexcept : m_kept(in_kept) {}
        ~OwnedDescriptor() { m_kept.Close(); }
        OwnedDescriptor(const OwnedDescriptor&) = delete;
        OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

        int Proven() const noexcept { return m_kept.Proven(); }
        bool IsKept() const noexcept { return m_kept.IsKept(); }
        int Number() const noexcept { return m_kept.Number(); }
        // Closes what is kept (when proven), and keeps in_kept.
        void Reset(KeptDescriptor in_kept = KeptDescriptor()) noexcept
        {
            m_kept.Close();
            m_kept = in_kept;
        }

    private:
        KeptDescriptor m_kept;
    };
}

#endif
