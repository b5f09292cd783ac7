/*
 * Keeps a variable-length value in one malloc-family buffer, tracked by pointer, capacity and
 * length. SetLength is the usual entry: it chooses between geometric growth in GrowBuffer and an
 * exact resize, and both end in Reallocate. The buffer can also be handed out or replaced whole.
 * Growth may move the bytes, so a pointer taken earlier from GetBuffer must be fetched again.
 */
#include "Support/TypedDataWrapper/SqlVarLengthOwnedType.h"

#include "Support/Drovo.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <algorithm>
#include <cstdlib>

namespace Drovo::Support
{
    namespace
    {
        constexpr std::uint64_t INITIAL_CAPACITY_LIMIT = 256;
        // Below this size the buffer grows geometrically; above it, to the exact size asked for.
        constexpr std::uint64_t GEOMETRIC_GROWTH_LIMIT = 65536;
        // Two thirds of 2^64: growing past it by half again would overflow.
        constexpr double GROWTH_CEILING = 1.2297829382473034e19;
    }

    // The length starts equal to the capacity, though the bytes are not initialised. A metadata
    // length of 4000 gives 256 for both; a length of 0 leaves a null buffer.
    SqlVarLengthOwnedType::SqlVarLengthOwnedType(SqlTypeMetadata* in_metadata)
        : SqlVarLengthType(in_metadata), m_capacity(0)
    {
        DROVO_ASSERT(ZIV_BUFFER_OWNED == in_metadata->GetBufferOwnership());
        const std::uint64_t capacity = std::min(in_metadata->GetLengthOrIntervalPrecision(), INITIAL_CAPACITY_LIMIT);
        Reallocate(capacity);
        m_length = static_cast<std::uint32_t>(capacity);
    }

    SqlVarLengthOwnedType::~SqlVarLengthOwnedType()
    {
        std::free(m_buffer);
    }

    // Never shrinks the buffer. From a capacity of 256, a length of 300 grows it to 384, while
    // 70000 allocates exactly 70000.
    void SqlVarLengthOwnedType::SetLength(std::uint32_t in_length)
    {
        if (in_length > m_capacity)
        {
            // A capacity of 0 must take the exact path, because GrowBuffer returns at once for it.
            if ((0 < m_capacity) && (in_length < GEOMETRIC_GROWTH_LIMIT))
            {
                GrowBuffer(in_length);
            }
            else
            {
                // Exact growth still keeps what was written: a value assembled piece by piece must
                // not lose its first pieces when it passes the geometric range.
                Reallocate(in_length);
            }
        }
        m_length = in_length;
    }

    void SqlVarLengthOwnedType::GrowBuffer(std::uint64_t in_size)
    {
        if ((0 == m_capacity) || ((0 != in_size) && (in_size <= m_capacity)))
        {
            return;
        }
        // A double keeps the fraction, so a capacity of 1 still advances to 1.5 and then 2.25.
        // From 100 with a request of 300 the steps are 150, 225 and 337.5, giving 337 bytes.
        double grown = static_cast<double>(m_capacity);
        if (0 == in_size)
        {
            grown *= 1.5;
        }
        else
        {
            const double target = std::min(static_cast<double>(in_size), GROWTH_CEILING);
            while (static_cast<std::uint64_t>(grown) < static_cast<std::uint64_t>(target))
            {
                grown *= 1.5;
            }
        }
        // The larger value wins, so neither truncation nor the ceiling can leave less than
        // in_size.
        Reallocate(std::max(in_size, static_cast<std::uint64_t>(grown)));
    }

    std::uint8_t* SqlVarLengthOwnedType::DetachBuffer(std::uint64_t& out_capacity)
    {
        std::uint8_t* buffer = static_cast<std::uint8_t*>(m_buffer);
        out_capacity = m_capacity;
        m_buffer = nullptr;
        m_capacity = 0;
        m_length = 0;
        return buffer;
    }

    // The length is never raised here: after DetachBuffer it stays 0 until SetLength is called.
    void SqlVarLengthOwnedType::AdoptBuffer(std::uint8_t* in_buffer, std::uint64_t in_capacity)
    {
        // Adopting the pointer already held must not free it.
        if (in_buffer != m_buffer)
        {
            std::free(m_buffer);
        }
        m_buffer = in_buffer;
        m_capacity = in_capacity;
        if (m_length > in_capacity)
        {
            m_length = static_cast<std::uint32_t>(in_capacity);
        }
    }

    void SqlVarLengthOwnedType::Reallocate(std::uint64_t in_capacity)
    {
        // What realloc does with size 0 depends on the implementation, so the empty state is set
        // by hand.
        if (0 == in_capacity)
        {
            std::free(m_buffer);
            m_buffer = nullptr;
            m_capacity = 0;
            return;
        }
        m_buffer = drovo_check_alloc(std::realloc(m_buffer, static_cast<std::size_t>(in_capacity)));
        m_capacity = in_capacity;
    }
}
