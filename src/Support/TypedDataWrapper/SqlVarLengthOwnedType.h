// SqlVarLengthOwnedType: a character or binary value in a buffer the holder owns and grows. The
// metadata must say ZIV_BUFFER_OWNED (else the process ends). The first buffer holds the
// metadata's length, at most 256 bytes. SetLength grows by half again while below 64 KiB (so a
// value fetched piece by piece is not reallocated for every piece) and exactly above; growth always
// keeps the bytes already written. AttachBuffer is refused (the SqlData base).
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLVARLENGTHOWNEDTYPE_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLVARLENGTHOWNEDTYPE_H

#include "Support/TypedDataWrapper/SqlVarLengthType.h"

#include <cstdint>

namespace Drovo::Support
{
    class SqlVarLengthOwnedType : public SqlVarLengthType
    {
    public:
        explicit SqlVarLengthOwnedType(SqlTypeMetadata* in_metadata);
        ~SqlVarLengthOwnedType() override;

        void SetLength(std::uint32_t in_length) override;

        std::uint64_t GetCapacity() const { return m_capacity; }

        // Grows the capacity geometrically (by half again) until it reaches in_size and keeps the
        // bytes; nothing happens when the capacity is 0 or a non-zero in_size fits. A size of 0
        // grows the buffer by half.
        void GrowBuffer(std::uint64_t in_size);

        // Hands the buffer (free with std::free) to the caller; capacity, length and pointer
        // become 0.
        std::uint8_t* DetachBuffer(std::uint64_t& out_capacity);
        // Takes over a malloc'ed buffer of in_capacity bytes, freeing the old one; the length is
        // cut to the new capacity.
        void AdoptBuffer(std::uint8_t* in_buffer, std::uint64_t in_capacity);

    private:
        // Reallocates to exactly in_capacity bytes, keeping the first min(old, new) bytes.
        void Reallocate(std::uint64_t in_capacity);

        std::uint64_t m_capacity;
    };
}

#endif
