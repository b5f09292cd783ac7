/*
 * Keeps a list of poll entries and sorts the result of each wait into ready, writy and error
 * lists. Registration goes through one helper that keeps a single entry per socket. A second list
 * names the steady sockets, and the wait consults it to decide which fired entries remain. A fired
 * one-shot socket is therefore gone after the wait and must be registered again before the next
 * one.
 */
#include "Tools/swatch.h"

#include "Tools/tabort.h"
#include "Tools/trace.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace Drovo::Support
{
    struct swatch
    {
        // Sockets whose entry survives an event. The matching entry in m_entries carries the event
        // mask; this list only decides whether the entry stays.
        std::vector<SOCKET> m_steady;
        // Handed to poll as it is, so it must stay contiguous and hold one entry per socket.
        std::vector<pollfd> m_entries;
    };

    namespace
    {
        constexpr short READ_INTEREST = POLLIN | POLLPRI;
        constexpr short WRITE_INTEREST = POLLOUT;

        // The new mask replaces the old one and is not merged: a read need followed by a write
        // need for the same socket leaves only the write need. An existing entry keeps its
        // position.
        void add_fd(swatch* io_set, SOCKET in_socket, short in_events)
        {
            for (pollfd& entry : io_set->m_entries)
            {
                if (entry.fd == in_socket)
                {
                    entry.events = in_events;
                    entry.revents = 0;
                    return;
                }
            }
            io_set->m_entries.push_back(pollfd{in_socket, in_events, 0});
            DROVO_TR4CE(3, "nsockets: %zu, socket: %d", io_set->m_entries.size(), in_socket);
        }
    }

    swatch* swatch_new()
    {
        return new swatch();
    }

    void swatch_free(swatch* in_set)
    {
        delete in_set;
    }

    bool has_steady(const swatch* in_set, SOCKET in_socket)
    {
        return in_set->m_steady.end() != std::find(in_set->m_steady.begin(), in_set->m_steady.end(), in_socket);
    }

    void swatch_add(swatch* io_set, SOCKET in_socket, bool in_steady)
    {
        if (INVALID_SOCKET == in_socket)
        {
            TABORT("Assertion failed: %s", "INVALID_SOCKET != skt");
        }
        // With an empty mask poll still reports POLLERR, POLLHUP and POLLNVAL, which is how a
        // socket that is not steady gets its errors noticed.
        add_fd(io_set, in_socket, in_steady ? READ_INTEREST : 0);
        if (in_steady && !has_steady(io_set, in_socket))
        {
            io_set->m_steady.push_back(in_socket);
        }
        DROVO_TR4CE(2, "skt %d%s ", in_socket, in_steady ? " steady" : "");
    }

    void swatch_need(swatch* io_set, SOCKET in_socket, int32_t in_needs)
    {
        if (INVALID_SOCKET == in_socket)
        {
            TABORT("Assertion failed: %s", "INVALID_SOCKET != skt");
        }
        // A need would overwrite the read mask of the steady entry, so the two kinds of
        // registration must not mix.
        if (has_steady(io_set, in_socket))
        {
            TABORT("Assertion failed: %s", "!has_steady(my, skt)");
        }
        DROVO_TR4CE(3, "< skt %d need %d", in_socket, in_needs);
        short events = 0;
        if (0 != (in_needs & SWATCH_READ))
        {
            events |= READ_INTEREST;
        }
        if (0 != (in_needs & SWATCH_WRITE))
        {
            events |= WRITE_INTEREST;
        }
        add_fd(io_set, in_socket, events);
    }

    int32_t swatch_get(swatch* io_set, int32_t in_seconds, std::vector<SOCKET>& out_ready,
                       std::vector<SOCKET>& out_writy, std::vector<std::pair<SOCKET, int32_t>>* io_errors)
    {
        out_ready.clear();
        out_writy.clear();
        if (io_set->m_entries.empty())
        {
            return 0;
        }
        // The product is formed in 64 bits before the comparison. 3,000,000 seconds would be
        // 3,000,000,000 ms, above INT32_MAX, and is capped there; the 32-bit product is computed
        // only when it fits.
        const int timeout = (in_seconds < 0) ? -1 : static_cast<int>(static_cast<int64_t>(in_seconds) * 1000 > INT32_MAX
                                                                         ? INT32_MAX
                                                                         : in_seconds * 1000);
        int rc = 0;
        // A signal that interrupts poll is not an outcome for the caller, so the wait starts
        // again.
        do
        {
            errno = 0;
            rc = poll(io_set->m_entries.data(), io_set->m_entries.size(), timeout);
        } while ((rc < 0) && (EINTR == errno));
        DROVO_TR4CE(3, "poll(wait %d) > %d:", in_seconds, rc);
        if (rc < 0)
        {
            return getSockErr();
        }
        if (rc > 0)
        {
            // One stable compaction pass: fired one-shot entries leave, everything else keeps its order.
            size_t kept = 0;
            // kept never runs ahead of i, so writing back in place cannot overwrite an unread
            // entry. With sockets 5, 6, 7 where only the one-shot 6 fired, the result is 5, 7.
            for (size_t i = 0; i < io_set->m_entries.size(); ++i)
            {
                pollfd entry = io_set->m_entries[i];
                bool stays = true;
                if (0 != entry.revents)
                {
                    // One socket can land in both lists when both kinds of event arrived. Error
                    // bits that come together with a readable or writable event are not reported
                    // separately.
                    const bool readable = 0 != (entry.revents & READ_INTEREST);
                    const bool writable = 0 != (entry.revents & WRITE_INTEREST);
                    if (readable)
                    {
                        out_ready.push_back(entry.fd);
                    }
                    if (writable)
                    {
                        out_writy.push_back(entry.fd);
                    }
                    if (!readable && !writable)
                    {
                        DROVO_TR4CE(3, "eflags[%d], skt=%d", entry.revents, entry.fd);
                        if (nullptr != io_errors)
                        {
                            io_errors->emplace_back(entry.fd, static_cast<int32_t>(entry.revents));
                        }
                    }
                    // Entries without events never get here and stay, whether steady or not.
                    stays = has_steady(io_set, entry.fd);
                    entry.revents = 0;
                }
                if (stays)
                {
                    io_set->m_entries[kept++] = entry;
                }
            }
            io_set->m_entries.resize(kept);
        }
        DROVO_TR4CE(3, "secs:%d > nevents:%d ready:%zu writy:%zu errors:%zu :", in_seconds, rc, out_ready.size(),
                    out_writy.size(), (nullptr == io_errors) ? size_t(0) : io_errors->size());
        return rc;
    }

    void swatch_del(swatch* io_set, SOCKET in_socket)
    {
        auto& entries = io_set->m_entries;
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [in_socket](const pollfd& in_entry) { return in_entry.fd == in_socket; }),
                      entries.end());
        // Both lists must drop the socket; a leftover steady mark would make a later swatch_need
        // for the same number abort.
        auto& steady = io_set->m_steady;
        steady.erase(std::remove(steady.begin(), steady.end(), in_socket), steady.end());
    }

    void swatch_list(const swatch* in_set, std::vector<SOCKET>& out_sockets)
    {
        out_sockets.clear();
        for (auto it = in_set->m_entries.rbegin(); it != in_set->m_entries.rend(); ++it)
        {
            out_sockets.push_back(it->fd);
        }
    }
}
