/*
 * Turns values into byte keys and back. A key is the value passed through EncodeNulls, with one
 * zero byte added as terminator. Prepare selects the bytes that go in, whole in one getter and
 * right-trimmed in the other, and the length and key methods size their work from its result.
 * Going back, both RetrieveData forms use DecodeKey, which drops the terminator and undoes the
 * encoding; one copies to a plain buffer, the other puts a chosen slice into a SqlData.
 */
#include "DSI/Client/DSIBinarySortKeyGetter.h"

#include "Support/DrovoAbort.h"
#include "Support/PlatformAbstraction/RightTrimmer.h"
#include "Support/TypedDataWrapper/SqlData.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Drovo::Support;

namespace Drovo::DSI
{
    namespace
    {
        // The decoded value of a key whose last byte is the terminator.
        std::vector<std::uint8_t> DecodeKey(const std::uint8_t* in_key, std::size_t in_keyLength)
        {
            DROVO_ASSERT((nullptr != in_key) || (0 == in_keyLength));
            // Drops the terminator by position, without looking at its value; an empty key decodes
            // to an empty value.
            const std::size_t encoded = (0 == in_keyLength) ? 0 : in_keyLength - 1;
            std::vector<std::uint8_t> value(ISortKeyGetter::GetDecodedLength(encoded));
            value.resize(ISortKeyGetter::DecodeNulls(in_key, encoded, value.data()));
            return value;
        }

        std::unique_ptr<RightTrimmer> CreateTrimmer(EncodingType in_encoding)
        {
            DROVO_ASSERT(in_encoding != ENC_INVALID);
            return RightTrimmer::Create(in_encoding);
        }
    }

    std::pair<const void*, std::size_t> DSIBinarySortKeyGetter::Prepare(const void* in_data,
                                                                        std::size_t in_length) const
    {
        return {in_data, (nullptr == in_data) ? 0 : in_length};
    }

    std::size_t DSIBinarySortKeyGetter::GetSortKeyLength(const void* in_data, std::size_t in_length) const
    {
        return GetEncodedLength(Prepare(in_data, in_length).second) + 1;
    }

    std::size_t DSIBinarySortKeyGetter::GetSortKey(const void* in_data, std::size_t in_length, std::uint8_t* out_key,
                                                   std::size_t in_keyCapacity) const
    {
        // Checked before out_key, so a null key pointer is accepted when there is no capacity.
        if (0 == in_keyCapacity)
        {
            return 0;
        }
        DROVO_ASSERT(nullptr != out_key);

        const auto [bytes, length] = Prepare(in_data, in_length);
        const std::size_t encodedLength = GetEncodedLength(length);
        // One byte is held back for the terminator. With 10 encoded bytes and a capacity of 6,
        // room is 5, so the key is 5 bytes and a 0 and the return is 6, while GetSortKeyLength
        // reports 11.
        const std::size_t room = in_keyCapacity - 1;
        std::size_t written = 0;
        if (encodedLength <= room)
        {
            written = EncodeNulls(static_cast<const std::uint8_t*>(bytes), length, out_key);
        }
        else
        {
            // EncodeNulls writes the whole encoding; cut it to the caller's room.
            std::vector<std::uint8_t> encoded(encodedLength);
            EncodeNulls(static_cast<const std::uint8_t*>(bytes), length, encoded.data());
            std::memcpy(out_key, encoded.data(), room);
            written = room;
        }
        out_key[written] = 0;
        return written + 1;
    }

    std::size_t DSIBinarySortKeyGetter::RetrieveData(const std::uint8_t* in_key, std::size_t in_keyLength,
                                                     void* out_data, std::size_t in_dataCapacity) const
    {
        const std::vector<std::uint8_t> value = DecodeKey(in_key, in_keyLength);
        const std::size_t count = std::min(value.size(), in_dataCapacity);
        if (0 != count)
        {
            DROVO_ASSERT(nullptr != out_data);
            std::memcpy(out_data, value.data(), count);
        }
        // Returns the full decoded length even when less was copied, so a caller sees truncation
        // by comparing it with its capacity.
        return value.size();
    }

    bool DSIBinarySortKeyGetter::RetrieveData(const std::uint8_t* in_key, std::size_t in_keyLength, SqlData& io_data,
                                              std::size_t in_offset, std::int64_t in_maxSize) const
    {
        const std::vector<std::uint8_t> value = DecodeKey(in_key, in_keyLength);
        // An offset at or past the end leaves nothing to copy rather than reading past the value.
        const std::size_t remaining = (in_offset < value.size()) ? value.size() - in_offset : 0;
        // -1 means no limit. For a 10-byte value, offset 4 and limit 3, remaining is 6, so 3 bytes
        // are copied and true is returned; a limit of 6 takes everything and returns false.
        const bool limited = (-1 != in_maxSize) && (static_cast<std::uint64_t>(in_maxSize) < remaining);
        const std::size_t count = limited ? static_cast<std::size_t>(in_maxSize) : remaining;

        DROVO_ASSERT(count <= UINT32_MAX);
        io_data.SetLength(static_cast<std::uint32_t>(count));
        // A decoded key yields a non-null value even when no bytes are left to copy.
        io_data.SetNull(false);
        if (0 != count)
        {
            // A fixed-size holder ignores SetLength; never write past what it holds.
            DROVO_ASSERT(io_data.GetLength() >= count);
            std::memcpy(io_data.GetBuffer(), value.data() + in_offset, count);
        }
        return limited;
    }

    bool DSIBinarySortKeyGetter::GetSortKeyProperty(std::int32_t in_property) const
    {
        switch (in_property)
        {
            case 0:
                return false;
            case 1:
                return true;
            default:
                // No value is returned after this, so it relies on DROVO_ABORT not coming back.
                DROVO_ABORT("Invalid Sort Key Property.");
        }
    }

    DSIBinaryCollationSortKeyGetter::DSIBinaryCollationSortKeyGetter(EncodingType in_encoding)
        : m_trimmer(CreateTrimmer(in_encoding))
    {
    }

    DSIBinaryCollationSortKeyGetter::~DSIBinaryCollationSortKeyGetter() = default;

    std::pair<const void*, std::size_t> DSIBinaryCollationSortKeyGetter::Prepare(const void* in_data,
                                                                                 std::size_t in_length) const
    {
        if ((nullptr == in_data) || (0 == in_length))
        {
            return {in_data, 0};
        }
        DROVO_ASSERT(in_length <= UINT32_MAX);
        // The result may point into the trimmer's own buffer, so it has to be used before the next
        // call to Prepare on this object.
        const RightTrimmer::Result trimmed = m_trimmer->RightTrim(in_data, static_cast<std::uint32_t>(in_length));
        return {trimmed.first, trimmed.second};
    }
}
