/*
 * Records the size of a value held in the derived object and finds its address from a stored
 * one-byte distance.
 */
#include "Support/TypedDataWrapper/SqlFixedLengthTypeBase.h"

namespace Drovo::Support
{
    SqlFixedLengthTypeBase::SqlFixedLengthTypeBase(std::uint32_t in_valueSize, std::uint8_t in_valuePosition,
                                                   SqlTypeMetadata* in_metadata)
        : SqlData(in_metadata), m_valuePosition(in_valuePosition)
    {
        m_length = in_valueSize;
    }

    SqlFixedLengthTypeBase::~SqlFixedLengthTypeBase() = default;

    void* SqlFixedLengthTypeBase::GetBuffer()
    {
        // A distance of 24 gives the address 24 bytes past this.
        return reinterpret_cast<std::uint8_t*>(this) + m_valuePosition;
    }
}
