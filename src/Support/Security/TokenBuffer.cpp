/*
 * Keeps token bytes in a heap array that is wiped before it is deleted. The constructor and Assign
 * get their arrays from AllocateCopy, a move hands the array over and leaves the source empty, and
 * Clear does the wiping and deleting for the destructor, Assign and move assignment. While m_bytes
 * is set, m_length must match its allocation, because Clear wipes exactly that many bytes.
 */
#include "Support/Security/TokenBuffer.h"

#include "Support/DrovoAbort.h"

#include <cstring>
#include <limits>
#include <new>
#include <string.h>

namespace Drovo::Support
{
    namespace
    {
        // A null source gives null whatever the length; a non-null source of length 0 gives a
        // non-null empty array, so HasBytes still tells them apart.
        std::uint8_t* AllocateCopy(const void* in_bytes, std::uint64_t in_length)
        {
            if (nullptr == in_bytes)
            {
                return nullptr;
            }
            // Where size_t is narrower than 64 bits, the casts below would cut the length and
            // allocate too little.
            if (in_length > std::numeric_limits<std::size_t>::max())
            {
                throw std::bad_alloc();
            }
            std::uint8_t* bytes = new std::uint8_t[static_cast<std::size_t>(in_length)];
            if (0 != in_length)
            {
                std::memcpy(bytes, in_bytes, static_cast<std::size_t>(in_length));
            }
            return bytes;
        }
    }

    void WipeMemory(void* io_bytes, std::uint64_t in_length) noexcept
    {
        if ((nullptr != io_bytes) && (0 != in_length))
        {
            // explicit_bzero is never removed as a dead store.
            explicit_bzero(io_bytes, static_cast<std::size_t>(in_length));
        }
    }

    TokenBuffer::TokenBuffer(const void* in_bytes, std::uint64_t in_length)
        : m_bytes(AllocateCopy(in_bytes, in_length)), m_length(in_length)
    {
    }

    TokenBuffer::TokenBuffer(TokenBuffer&& io_other) noexcept : m_bytes(io_other.m_bytes), m_length(io_other.m_length)
    {
        io_other.m_bytes = nullptr;
        io_other.m_length = 0;
    }

    TokenBuffer& TokenBuffer::operator=(TokenBuffer&& io_other) noexcept
    {
        if (this != &io_other)
        {
            // Must come before m_length is overwritten, since the wipe needs the old array's
            // length.
            Clear();
            m_bytes = io_other.m_bytes;
            m_length = io_other.m_length;
            io_other.m_bytes = nullptr;
            io_other.m_length = 0;
        }
        return *this;
    }

    TokenBuffer::~TokenBuffer()
    {
        Clear();
    }

    void TokenBuffer::Assign(const void* in_bytes, std::uint64_t in_length)
    {
        DROVO_ASSERT((nullptr != in_bytes) || (0 == in_length));
        if ((nullptr != m_bytes) && (m_length == in_length))
        {
            if ((0 != in_length) && (m_bytes != in_bytes))
            {
                std::memmove(m_bytes, in_bytes, static_cast<std::size_t>(in_length));
            }
            return;
        }
        // Copying before Clear lets in_bytes point into the current array, and leaves the old
        // contents intact if the allocation throws.
        std::uint8_t* bytes = AllocateCopy(in_bytes, in_length);
        Clear();
        m_bytes = bytes;
        m_length = in_length;
    }

    void TokenBuffer::Clear() noexcept
    {
        if (nullptr != m_bytes)
        {
            WipeMemory(m_bytes, m_length);
            delete[] m_bytes;
            m_bytes = nullptr;
        }
        m_length = 0;
    }
}
