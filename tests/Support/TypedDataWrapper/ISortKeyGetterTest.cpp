/*
 * Checks a byte encoding that turns arbitrary data into keys without zero bytes, along with its
 * decoding, its length formulas and the retrieval that a key getter inherits. Encode and Decode
 * wrap the static functions and size their buffers from the length formulas, so a wrong formula
 * shows up in the tests built on them. ExpectInvalid passes malformed input through Decode and
 * checks the exception that comes out. NoRetrieval is a minimal concrete getter that leaves
 * retrieval to the base class.
 */
#include "Support/TypedDataWrapper/ISortKeyGetter.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/drovo_wstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Drovo::Support;

namespace
{
    std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& in_bytes)
    {
        // The spare byte keeps its 0xEE unless EncodeNulls writes past the promised length. It
        // also makes data() point at real storage when the input is empty.
        std::vector<std::uint8_t> encoded(ISortKeyGetter::GetEncodedLength(in_bytes.size()) + 1, 0xEE);
        const std::size_t written = ISortKeyGetter::EncodeNulls(in_bytes.data(), in_bytes.size(), encoded.data());
        EXPECT_EQ(ISortKeyGetter::GetEncodedLength(in_bytes.size()), written);
        EXPECT_EQ(0xEE, encoded[written]) << "wrote past the computed length";
        encoded.resize(written);
        return encoded;
    }

    std::vector<std::uint8_t> Decode(const std::vector<std::uint8_t>& in_encoded)
    {
        // The spare byte gives DecodeNulls real storage even for a decoded length of zero; resize
        // then cuts the buffer to the count reported.
        std::vector<std::uint8_t> decoded(ISortKeyGetter::GetDecodedLength(in_encoded.size()) + 1);
        decoded.resize(ISortKeyGetter::DecodeNulls(in_encoded.data(), in_encoded.size(), decoded.data()));
        return decoded;
    }

    void ExpectInvalid(const std::vector<std::uint8_t>& in_encoded)
    {
        // An exception that is not an ErrorException leaves this helper and fails the calling
        // test.
        try
        {
            (void)Decode(in_encoded);
            ADD_FAILURE() << "accepted an encoding EncodeNulls cannot produce";
        }
        catch (const ErrorException& e)
        {
            EXPECT_EQ("InvalidArgument", e.GetMessageKeyOrText().GetAsUTF8());
            EXPECT_EQ(DIAG_GENERAL_ERROR, e.GetDiagState());
            EXPECT_EQ(SUPPORT_ERROR, e.GetComponentId());
        }
    }

    class NoRetrieval : public ISortKeyGetter
    {
    public:
        std::size_t GetSortKeyLength(const void*, std::size_t in_length) const override
        {
            // One byte more than the encoding, for the terminator. GetSortKey ignores its buffer
            // size, so a caller has to provide this many bytes.
            return GetEncodedLength(in_length) + 1;
        }
        std::size_t GetSortKey(const void* in_data, std::size_t in_length, std::uint8_t* out_key,
                               std::size_t) const override
        {
            const std::size_t written = EncodeNulls(static_cast<const std::uint8_t*>(in_data), in_length, out_key);
            // Encoded bytes are 0x80 or above, so a closing 0 cannot be mistaken for data and
            // sorts below them.
            out_key[written] = 0;
            return written + 1;
        }
    };
}

TEST(ISortKeyGetter, KnownEncodings)
{
    struct Case
    {
        std::vector<std::uint8_t> input;
        std::vector<std::uint8_t> encoded;
    };
    // Each encoded byte carries seven input bits under a set high bit, and the last group is
    // filled with zero bits. 0x81 0x02 is 10000001 00000010, which splits into 1000000, 1000000
    // and 10 plus five zeros, giving 0xC0 three times.
    const Case cases[] = {
        {{}, {}},
        {{0x00}, {0x80, 0x80}},
        {{0xFF}, {0xFF, 0xC0}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
        {{0x81, 0x02}, {0xC0, 0xC0, 0xC0}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.encoded, Encode(c.input));
        EXPECT_EQ(c.input, Decode(c.encoded));
    }
}

TEST(ISortKeyGetter, LengthFormulas)
{
    // The length is n plus n/7 rounded up: 7 gives 8 and 8 gives 10, so no input encodes to 1 or 9
    // bytes.
    const std::size_t encoded[] = {0, 2, 3, 4, 5, 6, 7, 8, 10, 11};
    for (std::size_t n = 0; n < 10; ++n)
    {
        EXPECT_EQ(encoded[n], ISortKeyGetter::GetEncodedLength(n)) << n;
        EXPECT_EQ(n, ISortKeyGetter::GetDecodedLength(ISortKeyGetter::GetEncodedLength(n))) << n;
    }
}

TEST(ISortKeyGetter, RoundTripHasNoZeroAndKeepsOrder)
{
    // Every length up to 20 with varied bytes, zeros and 0xFF included.
    std::vector<std::vector<std::uint8_t>> inputs;
    for (std::size_t length = 0; length <= 20; ++length)
    {
        for (std::uint32_t seed : {0U, 1U, 0x5AU, 0xFFU, 0x80U})
        {
            std::vector<std::uint8_t> bytes(length);
            for (std::size_t i = 0; i < length; ++i)
            {
                // Seeds 0 and 0xFF give constant runs; the others give mixed bytes, for seed 1
                // starting with 131, 167, 217.
                bytes[i] =
                    static_cast<std::uint8_t>((seed == 0 || seed == 0xFF) ? seed : (seed * 131 + i * 29 + (i * i) * 7));
            }
            inputs.push_back(bytes);
        }
    }
    std::vector<std::vector<std::uint8_t>> keys;
    for (const std::vector<std::uint8_t>& input : inputs)
    {
        const std::vector<std::uint8_t> encoded = Encode(input);
        EXPECT_EQ(encoded.end(), std::find(encoded.begin(), encoded.end(), 0));
        for (std::uint8_t byte : encoded)
        {
            EXPECT_LE(0x80, byte);
        }
        EXPECT_EQ(input, Decode(encoded));
        keys.push_back(encoded);
    }
    // Byte-wise order of keys follows the order of the values for same-length values.
    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        for (std::size_t j = 0; j < inputs.size(); ++j)
        {
            if (inputs[i].size() == inputs[j].size())
            {
                // Both (i, j) and (j, i) are visited, so equal inputs must also give equal keys.
                EXPECT_EQ(inputs[i] < inputs[j], keys[i] < keys[j]);
            }
        }
    }
}

TEST(ISortKeyGetter, RejectsWhatTheEncoderCannotProduce)
{
    // One data byte leaves six padding bits in the second encoded byte, and here the lowest is
    // set. The next two inputs have the impossible lengths 1 and 9, and the last one has a stray
    // padding bit again.
    ExpectInvalid({0x80, 0x81});
    ExpectInvalid({0x80});
    ExpectInvalid({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80});
    ExpectInvalid({0xFF, 0xC1});
}

TEST(ISortKeyGetter, BaseRetrievalIsNotImplemented)
{
    const NoRetrieval getter;
    EXPECT_FALSE(getter.CanRetrieveData());
    std::uint8_t key[4] = {};
    const std::uint8_t value = 0x41;
    // 0x41 is 0100000 and 1 in groups of seven bits, so the key is 0xA0, 0xC0 and the terminating
    // 0.
    EXPECT_EQ(3U, getter.GetSortKey(&value, 1, key, sizeof(key)));
    std::uint8_t out = 0;
    try
    {
        // The length 2 covers the encoded bytes without the terminator.
        getter.RetrieveData(key, 2, &out, 1);
        ADD_FAILURE() << "no exception";
    }
    catch (const ErrorException& e)
    {
        EXPECT_EQ("NotImplYet", e.GetMessageKeyOrText().GetAsUTF8());
    }
}
