#pragma once
// The Avro binary encoding of the few shapes the storage read API carries, written straight into a
// caller's buffer: zig-zag varint int/long, little-endian double, one-byte boolean, length-prefixed
// bytes and strings, a union's branch index as a long, and fixed-width big-endian decimals.
//
// The pointer forms write at `at` and return the end; the caller guarantees room for the value
// (at most kMaxVarint bytes for a number, plus the payload for bytes). The string forms append.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace Drovo::Emulator::AvroBinary
{

    constexpr std::size_t kMaxVarint = 10;

    inline char* Long(char* at, std::int64_t value)
    {
        std::uint64_t zigzag = (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
        while (zigzag >= 0x80)
        {
            *at++ = static_cast<char>((zigzag & 0x7F) | 0x80);
            zigzag >>= 7;
        }
        *at++ = static_cast<char>(zigzag);
        return at;
    }

    inline char* Double(char* at, double value)
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 8; ++i, bits >>= 8)
            *at++ = static_cast<char>(bits & 0xFF);
        return at;
    }

    inline char* Bytes(char* at, std::string_view bytes)
    {
        at = Long(at, static_cast<std::int64_t>(bytes.size()));
        std::memcpy(at, bytes.data(), bytes.size());
        return at + bytes.size();
    }

    /// A decimal whose unscaled value fits 64 bits, as `width` (>= 8) big-endian two's-complement bytes.
    inline char* Decimal(char* at, std::int64_t unscaled, std::size_t width)
    {
        at = Long(at, static_cast<std::int64_t>(width));
        std::memset(at, unscaled < 0 ? 0xFF : 0x00, width - 8);
        at += width - 8;
        auto bits = static_cast<std::uint64_t>(unscaled);
        for (int shift = 56; shift >= 0; shift -= 8)
            *at++ = static_cast<char>((bits >> shift) & 0xFF);
        return at;
    }

    inline void AppendLong(std::string& out, std::int64_t value)
    {
        char buffer[kMaxVarint];
        out.append(buffer, static_cast<std::size_t>(Long(buffer, value) - buffer));
    }

    inline void AppendDouble(std::string& out, double value)
    {
        char buffer[8];
        out.append(buffer, static_cast<std::size_t>(Double(buffer, value) - buffer));
    }

    inline void AppendBoolean(std::string& out, bool value)
    {
        out.push_back(value ? '\1' : '\0');
    }

    inline void AppendBytes(std::string& out, std::string_view bytes)
    {
        AppendLong(out, static_cast<std::int64_t>(bytes.size()));
        out.append(bytes);
    }

} // namespace Drovo::Emulator::AvroBinary
