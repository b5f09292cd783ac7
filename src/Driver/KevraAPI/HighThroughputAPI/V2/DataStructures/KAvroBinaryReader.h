// KAvroBinaryReader: a cursor over the Avro binary encoding of a row block that never reads past
// the block: every read checks the bytes left and raises KAvroDecodeError (a short reason) when the
// block ends early or holds a value the encoding cannot have. Texts and byte strings are handed out
// as views into the block, so reading allocates nothing.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_V2_DATASTRUCTURES_KAVROBINARYREADER_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_V2_DATASTRUCTURES_KAVROBINARYREADER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Drovo::Kevra::HighThroughputAPI::V2
{
    struct KAvroDecodeError
    {
        const char* m_reason;
    };

    class KAvroBinaryReader
    {
    public:
        KAvroBinaryReader() = default;
        KAvroBinaryReader(const void* in_data, std::size_t in_length)
            : m_cursor(static_cast<const std::uint8_t*>(in_data)), m_end(m_cursor + in_length)
        {
        }

        std::size_t Remaining() const { return static_cast<std::size_t>(m_end - m_cursor); }

        // A zig-zag variable-length long of at most ten bytes.
        std::int64_t ReadLong()
        {
            if ((m_cursor != m_end) && (*m_cursor < 0x80))
            {
                return Unzig(*m_cursor++);
            }
            std::uint64_t value = 0;
            for (unsigned shift = 0; shift < 70; shift += 7)
            {
                if (m_cursor == m_end)
                {
                    Fail(TRUNCATED);
                }
                const std::uint8_t byte = *m_cursor++;
                value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
                if (0 == (byte & 0x80))
                {
                    return Unzig(value);
                }
            }
            Fail("a variable-length number is longer than ten bytes");
        }

        std::int32_t ReadInt()
        {
            const std::int64_t value = ReadLong();
            if ((value < INT32_MIN) || (value > INT32_MAX))
            {
                Fail("an int value does not fit 32 bits");
            }
            return static_cast<std::int32_t>(value);
        }

        bool ReadBoolean()
        {
            Need(1);
            const std::uint8_t byte = *m_cursor++;
            if (byte > 1)
            {
                Fail("a boolean byte is neither 0 nor 1");
            }
            return 1 == byte;
        }

        double ReadDouble()
        {
            Need(8);
            // The encoding is little-endian, as are the hosts the driver runs on.
            double value = 0;
            std::memcpy(&value, m_cursor, sizeof value);
            m_cursor += 8;
            return value;
        }

        float ReadFloat()
        {
            Need(4);
            float value = 0;
            std::memcpy(&value, m_cursor, sizeof value);
            m_cursor += 4;
            return value;
        }

        // Bytes and strings: a length, then that many bytes, viewed in place.
        std::string_view ReadBytes()
        {
            const std::int64_t length = ReadLong();
            if (length < 0)
            {
                Fail("a byte string has a negative length");
            }
            Need(static_cast<std::uint64_t>(length));
            const std::string_view view(reinterpret_cast<const char*>(m_cursor), static_cast<std::size_t>(length));
            m_cursor += length;
            return view;
        }

        void Skip(std::uint64_t in_count)
        {
            Need(in_count);
            m_cursor += in_count;
        }

        static constexpr const char* TRUNCATED = "the block ends inside a value";

        [[noreturn]] static void Fail(const char* in_reason) { throw KAvroDecodeError{in_reason}; }

    private:
        static std::int64_t Unzig(std::uint64_t in_value)
        {
            return static_cast<std::int64_t>(in_value >> 1) ^ -static_cast<std::int64_t>(in_value & 1);
        }

        void Need(std::uint64_t in_count) const
        {
            if (in_count > Remaining())
            {
                Fail(TRUNCATED);
            }
        }

        const std::uint8_t* m_cursor = nullptr;
        const std::uint8_t* m_end = nullptr;
    };
}

#endif
