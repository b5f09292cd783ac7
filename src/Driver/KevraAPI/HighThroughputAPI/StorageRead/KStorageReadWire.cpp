/*
 * Builds, parses and moves length-prefixed frames over a stream socket. Writer holds room for the
 * length and fills it in when the frame is asked for; Send or SendWithTail then pushes the bytes
 * out, looping over short writes. At the other end Receive checks the length and fills a buffer
 * with the rest, which Reader walks field by field. Reader's texts are views into that buffer, so
 * it must outlive them and stay unchanged while they are used.
 */
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KStorageReadWire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Drovo::Kevra::HighThroughputAPI::StorageRead::Wire
{
    Writer::Writer(Kind in_kind)
    {
        // Four bytes held for the length, which is known only once the fields are in; Frame or
        // HeadOf overwrites them.
        m_frame.assign(sizeof(std::uint32_t), '\0');
        m_frame.push_back(static_cast<char>(in_kind));
    }

    void Writer::Text(std::string_view in_text)
    {
        const std::uint32_t length = static_cast<std::uint32_t>(in_text.size());
        m_frame.append(reinterpret_cast<const char*>(&length), sizeof(length));
        m_frame.append(in_text);
    }

    void Writer::Number(std::int64_t in_number)
    {
        m_frame.append(reinterpret_cast<const char*>(&in_number), sizeof(in_number));
    }

    const std::string& Writer::Frame()
    {
        // The length leaves its own four bytes out: a kind and one number make 13 bytes in m_frame
        // and a length of 9.
        const std::uint32_t length = static_cast<std::uint32_t>(m_frame.size() - sizeof(std::uint32_t));
        std::memcpy(m_frame.data(), &length, sizeof(length));
        return m_frame;
    }

    const std::string& Writer::HeadOf(std::size_t in_tailSize)
    {
        // This adds a field to m_frame, so call it once and last. With a kind, one number and a
        // tail of 100 bytes, m_frame grows to 17 bytes and the length is 17 - 4 + 100 = 113.
        const std::uint32_t tail = static_cast<std::uint32_t>(in_tailSize);
        m_frame.append(reinterpret_cast<const char*>(&tail), sizeof(tail));
        const std::uint32_t length = static_cast<std::uint32_t>(m_frame.size() - sizeof(std::uint32_t) + in_tailSize);
        std::memcpy(m_frame.data(), &length, sizeof(length));
        return m_frame;
    }

    Reader::Reader(std::string_view in_frame) : m_rest(in_frame)
    {
        std::string_view kind;
        if (Take(1, kind))
        {
            m_kind = static_cast<Kind>(kind[0]);
        }
    }

    bool Reader::Take(std::size_t in_count, std::string_view& out_bytes) noexcept
    {
        // One failed read makes the later ones fail too, so a caller may read all its fields and
        // check Whole() once at the end.
        if (!m_whole || (m_rest.size() < in_count))
        {
            m_whole = false;
            return false;
        }
        out_bytes = m_rest.substr(0, in_count);
        m_rest.remove_prefix(in_count);
        return true;
    }

    std::string_view Reader::Text() noexcept
    {
        std::string_view bytes;
        if (!Take(sizeof(std::uint32_t), bytes))
        {
            return {};
        }
        std::uint32_t length = 0;
        std::memcpy(&length, bytes.data(), sizeof(length));
        return Take(length, bytes) ? bytes : std::string_view();
    }

    std::int64_t Reader::Number() noexcept
    {
        std::string_view bytes;
        std::int64_t number = 0;
        if (Take(sizeof(number), bytes))
        {
            std::memcpy(&number, bytes.data(), sizeof(number));
        }
        return number;
    }

    bool Send(int in_fd, std::string_view in_frame) noexcept
    {
        while (!in_frame.empty())
        {
            const ssize_t sent = ::send(in_fd, in_frame.data(), in_frame.size(), MSG_NOSIGNAL);
            if (sent < 0)
            {
                if (EINTR == errno)
                {
                    continue;
                }
                return false;
            }
            in_frame.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    bool SendWithTail(int in_fd, std::string_view in_head, std::string_view in_tail) noexcept
    {
        while (!in_head.empty())
        {
            iovec parts[2] = {{const_cast<char*>(in_head.data()), in_head.size()},
                              {const_cast<char*>(in_tail.data()), in_tail.size()}};
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = 2;
            const ssize_t sent = ::sendmsg(in_fd, &message, MSG_NOSIGNAL);
            if (sent < 0)
            {
                if (EINTR == errno)
                {
                    continue;
                }
                return false;
            }
            // One write can end inside either part: with a head of 17 bytes, a tail of 100 and 50
            // sent, the head is used up, 33 bytes come off the tail and Send writes the other 67.
            const std::size_t fromHead = std::min(in_head.size(), static_cast<std::size_t>(sent));
            in_head.remove_prefix(fromHead);
            in_tail.remove_prefix(static_cast<std::size_t>(sent) - fromHead);
        }
        return Send(in_fd, in_tail);
    }

    namespace
    {
        bool ReceiveWhole(int in_fd, char* out_bytes, std::size_t in_count) noexcept
        {
            while (0 < in_count)
            {
                const ssize_t got = ::recv(in_fd, out_bytes, in_count, 0);
                if (got < 0)
                {
                    if (EINTR == errno)
                    {
                        continue;
                    }
                    return false;
                }
                // Zero means the other end closed; without this return the loop would spin, as
                // in_count would no longer shrink.
                if (0 == got)
                {
                    return false;
                }
                out_bytes += got;
                in_count -= static_cast<std::size_t>(got);
            }
            return true;
        }
    }

    bool Receive(int in_fd, std::string& io_frame) noexcept
    {
        std::uint32_t length = 0;
        // Checked before the buffer is sized; zero is refused because a frame has at least its
        // kind byte.
        if (!ReceiveWhole(in_fd, reinterpret_cast<char*>(&length), sizeof(length)) || (0 == length) ||
            (MOST_FRAME < length))
        {
            return false;
        }
        // resize can throw when memory runs out, and an exception leaving this noexcept function
        // would end the process.
        try
        {
            io_frame.resize(length);
        }
        catch (...)
        {
            return false;
        }
        return ReceiveWhole(in_fd, io_frame.data(), length);
    }
}
