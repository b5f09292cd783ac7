// TokenBuffer: an owned byte array with an unsigned 64-bit length in which security tokens travel.
// Move-only; the bytes are wiped before they are released, so no token outlives its holder in
// memory. A buffer may carry a length without bytes (a caller's malformed input); such a buffer
// counts as empty.
#ifndef DROVO_SUPPORT_SECURITY_TOKENBUFFER_H
#define DROVO_SUPPORT_SECURITY_TOKENBUFFER_H

#include <cstdint>

namespace Drovo::Support
{
    class TokenBuffer
    {
    public:
        TokenBuffer() noexcept = default;
        // A copy of in_length bytes (in_bytes null: a length without bytes).
        TokenBuffer(const void* in_bytes, std::uint64_t in_length);
        TokenBuffer(TokenBuffer&& io_other) noexcept;
        TokenBuffer& operator=(TokenBuffer&& io_other) noexcept;
        TokenBuffer(const TokenBuffer&) = delete;
        TokenBuffer& operator=(const TokenBuffer&) = delete;
        ~TokenBuffer();

        std::uint64_t GetLength() const noexcept { return m_length; }
        const std::uint8_t* GetBytes() const noexcept { return m_bytes; }
        std::uint8_t* GetBytes() noexcept { return m_bytes; }
        bool HasBytes() const noexcept { return nullptr != m_bytes; }

        // Copies in_length bytes in; the array is replaced unless it already has that length.
        void Assign(const void* in_bytes, std::uint64_t in_length);
        // Wipes and releases the bytes; the length becomes 0.
        void Clear() noexcept;

    private:
        std::uint8_t* m_bytes = nullptr;
        std::uint64_t m_length = 0;
    };

    // Overwrites memory in a way the optimiser keeps.
    void WipeMemory(void* io_bytes, std::uint64_t in_length) noexcept;
}

#endif
