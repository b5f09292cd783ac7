// Objects that turn a value into a byte-comparable sort key. Keys travel as NUL-terminated
// byte strings, so keys built from arbitrary bytes go through EncodeNulls, which re-encodes
// them 7 bits per byte with the top bit set: no zero byte, and byte-wise order is kept.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ISORTKEYGETTER_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ISORTKEYGETTER_H

#include <cstddef>
#include <cstdint>

namespace Drovo::Support
{
    class ISortKeyGetter
    {
    public:
        virtual ~ISortKeyGetter() = default;

        // Bytes the key of the given value needs, terminator included.
        virtual std::size_t GetSortKeyLength(const void* in_data, std::size_t in_length) const = 0;

        // Writes the key of the value (at most in_keyCapacity bytes) and returns its length.
        virtual std::size_t GetSortKey(const void* in_data, std::size_t in_length, std::uint8_t* out_key,
                                       std::size_t in_keyCapacity) const = 0;

        // True when RetrieveData can rebuild a value from its key; false in the base.
        virtual bool CanRetrieveData() const { return false; }

        // Rebuilds a value from its key; the base throws ErrorException "NotImplYet".
        virtual std::size_t RetrieveData(const std::uint8_t* in_key, std::size_t in_keyLength, void* out_data,
                                         std::size_t in_dataCapacity) const;

        // Writes GetEncodedLength(in_length) bytes, each in 0x80..0xFF; returns their number.
        static std::size_t EncodeNulls(const std::uint8_t* in_source, std::size_t in_length, std::uint8_t* out_target);

        // Inverse of EncodeNulls; writes at most GetDecodedLength(in_length) bytes and returns
        // their number. Input that EncodeNulls cannot have produced (non-zero padding bits, or a
        // lone byte in the last group) throws ErrorException "InvalidArgument".
        static std::size_t DecodeNulls(const std::uint8_t* in_source, std::size_t in_length, std::uint8_t* out_target);

        // ceil(8n / 7).
        static constexpr std::size_t GetEncodedLength(std::size_t in_length)
        {
            return (in_length / 7) * 8 + ((in_length % 7) * 8 + 6) / 7;
        }

        // floor(7m / 8).
        static constexpr std::size_t GetDecodedLength(std::size_t in_length)
        {
            return (in_length / 8) * 7 + ((in_length % 8) * 7) / 8;
        }
    };
}

#endif
