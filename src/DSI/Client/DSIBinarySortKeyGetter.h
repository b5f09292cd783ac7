// Sort-key getters of the binary collation. A key is the value's bytes packed 7 bits to a byte
// with the top bit set (no zero byte, byte order kept) followed by one terminating zero byte.
// DSIBinarySortKeyGetter keys the bytes as given; DSIBinaryCollationSortKeyGetter first removes
// trailing blanks of its encoding, so values equal under the binary collation get equal keys.
// A getter serves one thread at a time.
#ifndef DROVO_DSI_CLIENT_DSIBINARYSORTKEYGETTER_H
#define DROVO_DSI_CLIENT_DSIBINARYSORTKEYGETTER_H

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/ISortKeyGetter.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace Drovo::Support
{
    class RightTrimmer;
    class SqlData;
}

namespace Drovo::DSI
{
    class DSIBinarySortKeyGetter : public Support::ISortKeyGetter
    {
    public:
        DSIBinarySortKeyGetter() = default;
        ~DSIBinarySortKeyGetter() override = default;

        // floor(8n / 7), plus 1 when n is not a multiple of 7, plus 1 for the terminator.
        std::size_t GetSortKeyLength(const void* in_data, std::size_t in_length) const override;
        // Writes at most in_keyCapacity - 1 encoded bytes, then the zero byte; returns the bytes
        // written including it. A capacity of 0 writes nothing and returns 0.
        std::size_t GetSortKey(const void* in_data, std::size_t in_length, std::uint8_t* out_key,
                               std::size_t in_keyCapacity) const override;
        bool CanRetrieveData() const override { return true; }
        // Decodes the key (terminator included in in_keyLength) into at most in_dataCapacity
        // bytes; returns the value's full length.
        std::size_t RetrieveData(const std::uint8_t* in_key, std::size_t in_keyLength, void* out_data,
                                 std::size_t in_dataCapacity) const override;

        // Decodes the key and copies the value's bytes from in_offset into io_data (length set,
        // not NULL): all of them when in_maxSize is -1 or covers them, else in_maxSize. True when
        // the copy was cut short (more data remains).
        bool RetrieveData(const std::uint8_t* in_key, std::size_t in_keyLength, Support::SqlData& io_data,
                          std::size_t in_offset, std::int64_t in_maxSize) const;

        // Property 0: false; property 1: true; any other number ends the process.
        bool GetSortKeyProperty(std::int32_t in_property) const;

    protected:
        // The bytes to key; the binary getter keeps them as they are.
        virtual std::pair<const void*, std::size_t> Prepare(const void* in_data, std::size_t in_length) const;
    };

    class DSIBinaryCollationSortKeyGetter : public DSIBinarySortKeyGetter
    {
    public:
        // in_encoding must not be ENC_INVALID.
        explicit DSIBinaryCollationSortKeyGetter(Support::EncodingType in_encoding);
        ~DSIBinaryCollationSortKeyGetter() override;

    protected:
        std::pair<const void*, std::size_t> Prepare(const void* in_data, std::size_t in_length) const override;

    private:
        // Trimming may fill the trimmer's own buffer, hence mutable; one thread at a time.
        std::unique_ptr<Support::RightTrimmer> m_trimmer;
    };
}

#endif
