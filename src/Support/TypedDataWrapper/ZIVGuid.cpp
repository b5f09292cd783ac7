/*
 * Parses, prints, compares and hashes 16-byte identifiers. The text constructors and the Set
 * overloads all lead to the Set that takes a pointer and a length, which trims the text, checks
 * its shape and has FromBinaryHex turn each group into bytes. Printing runs the other way, through
 * ToLayoutBytes and ToBinaryHex. In both directions Data1 to Data3 are byte-reversed, because they
 * are numbers stored low byte first but written high digit first, while Data4 is a plain byte
 * sequence. A change to the order on one side needs the same change on the other.
 */
#include "Support/TypedDataWrapper/ZIVGuid.h"

#include "Support/DrovoAbort.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/PlatformAbstraction/TypeConverter.h"
#include "Support/TypedDataWrapper/MurmurHash3.h"
#include "Support/drovo_wstring.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        // Positions in the 36-character text.
        constexpr std::size_t DASH_POSITIONS[] = {8, 13, 18, 23};

        // Never returns, so Set goes on to clear IsValid only when the caller asked for no
        // exception.
        [[noreturn]] void ThrowInvalidGuid(const char* in_text, std::size_t in_length)
        {
            // The text as the application gave it; a null text becomes the null string.
            drovo_wstring text;
            if (nullptr != in_text)
            {
                const std::int32_t length = static_cast<std::int32_t>(in_length);
                try
                {
                    text = drovo_wstring(in_text, length);
                }
                catch (...)
                {
                    // Bytes the application encoding cannot read must not replace the GUID error
                    // with a conversion error: show them one character per byte instead.
                    text = drovo_wstring(static_cast<const void*>(in_text), length, ENC_LATIN1);
                }
            }
            DROVO_THROW(SupportException(SupportError(DV_ERR_INVALID_GUID_VALUE), std::vector<drovo_wstring>{text}));
        }

        // Returns 0 to 15, or -1 for anything else, so callers can test the sign. The fixed ranges
        // keep the result independent of the locale. 'b' gives 1 + 10 = 11.
        int HexValue(char in_char)
        {
            if (('0' <= in_char) && (in_char <= '9'))
            {
                return in_char - '0';
            }
            if (('a' <= in_char) && (in_char <= 'f'))
            {
                return in_char - 'a' + 10;
            }
            if (('A' <= in_char) && (in_char <= 'F'))
            {
                return in_char - 'A' + 10;
            }
            return -1;
        }

        // Data1..Data4 in SQLGUID layout on this little-endian machine.
        void ToLayoutBytes(const ZIVGuid& in_guid, std::uint8_t* out_bytes)
        {
            std::memcpy(out_bytes, &in_guid.Data1, 4);
            std::memcpy(out_bytes + 4, &in_guid.Data2, 2);
            std::memcpy(out_bytes + 6, &in_guid.Data3, 2);
            std::memcpy(out_bytes + 8, in_guid.Data4, 8);
        }
    }

    bool FromBinaryHex(const char* in_source, std::size_t in_sourceLength, std::uint8_t* in_target, bool in_reverse)
    {
        DROVO_ASSERT(in_source);
        DROVO_ASSERT(in_target);
        DROVO_ASSERT(0 == (in_sourceLength % 2));
        const std::size_t byteCount = in_sourceLength / 2;
        for (std::size_t i = 0; i < byteCount; ++i)
        {
            // Reversal swaps whole pairs, not single digits: "01234567" becomes the bytes 67 45 23
            // 01, which a little-endian machine reads as the number 0x01234567.
            const std::size_t pair = in_reverse ? (byteCount - 1 - i) : i;
            const int high = HexValue(in_source[2 * pair]);
            const int low = HexValue(in_source[2 * pair + 1]);
            if ((high < 0) || (low < 0))
            {
                return false;
            }
            // The first digit is the high half: "A3" gives (10 << 4) | 3 = 0xA3.
            in_target[i] = static_cast<std::uint8_t>((high << 4) | low);
        }
        return true;
    }

    void ToBinaryHex(const std::uint8_t* in_source, std::size_t in_length, char* in_target, bool in_reverse)
    {
        DROVO_ASSERT(in_source);
        DROVO_ASSERT(in_target);
        TypeConverter::ConvertToHexString(in_source, in_length, in_target, in_reverse);
    }

    ZIVGuid::ZIVGuid() : Data1(0), Data2(0), Data3(0), Data4{0, 0, 0, 0, 0, 0, 0, 0}, IsValid(false) {}

    ZIVGuid::ZIVGuid(std::uint32_t in_data1, std::uint16_t in_data2, std::uint16_t in_data3,
                     const std::uint8_t* in_data4)
        : Data1(in_data1), Data2(in_data2), Data3(in_data3), Data4{0, 0, 0, 0, 0, 0, 0, 0}, IsValid(true)
    {
        DROVO_ASSERT(in_data4);
        std::memcpy(Data4, in_data4, sizeof(Data4));
    }

    // Delegating to the default constructor first matters because Set writes only the fields it
    // manages to parse; the others would otherwise be indeterminate after bad text. The other text
    // constructors do the same.
    ZIVGuid::ZIVGuid(const std::string& in_value, bool in_throwOnError) : ZIVGuid()
    {
        Set(in_value, in_throwOnError);
    }

    ZIVGuid::ZIVGuid(const drovo_wstring& in_value, bool in_throwOnError) : ZIVGuid()
    {
        Set(in_value, in_throwOnError);
    }

    ZIVGuid::ZIVGuid(const char* in_value, std::size_t in_length, bool in_throwOnError) : ZIVGuid()
    {
        Set(in_value, in_length, in_throwOnError);
    }

    ZIVGuid::ZIVGuid(const char* in_value, bool in_throwOnError) : ZIVGuid()
    {
        Set(in_value, in_throwOnError);
    }

    void ZIVGuid::Set(const char* in_value, std::size_t in_length, bool in_throwOnError)
    {
        // Where the failing text starts and how long it is: the whole given text until the spaces are
        // gone, then what remains between them.
        const char* failText = in_value;
        std::size_t failLength = in_length;
        bool ok = false;
        if (nullptr != in_value)
        {
            std::size_t first = 0;
            // Only the space character is skipped; a tab or line break stays in the text and makes
            // the shape check fail.
            while ((first < in_length) && (' ' == in_value[first]))
            {
                ++first;
            }
            if (first < in_length)
            {
                std::size_t end = in_length;
                // Needs no lower bound: in_value[first] is known not to be a space, so the loop
                // stops there at the latest. Text of nothing but spaces never gets this far.
                while (' ' == in_value[end - 1])
                {
                    --end;
                }
                const char* text = in_value + first;
                std::size_t length = end - first;
                // Recorded before the braces are removed, so that the error shows them.
                failText = text;
                failLength = length;
                bool shapeOk = true;
                if ('{' == text[0])
                {
                    shapeOk = (length >= 2) && ('}' == text[length - 1]);
                    ++text;
                    // The length is unsigned, so a lone "{" must not have 2 taken from it. "{}"
                    // ends up with length 0 and fails the length check below.
                    length = (length >= 2) ? length - 2 : 0;
                }
                // The length must be checked before the dashes, as the loop reads up to index 23.
                // A closing brace without an opening one fails here too, since it makes the text
                // 37 characters long.
                if (shapeOk && (TEXT_LENGTH == length))
                {
                    for (std::size_t dash : DASH_POSITIONS)
                    {
                        shapeOk = shapeOk && ('-' == text[dash]);
                    }
                }
                else
                {
                    shapeOk = false;
                }
                if (shapeOk)
                {
                    std::uint8_t bytes[4];
                    // Each number is parsed into a buffer and copied only when all its digits are
                    // good. The offsets 0, 9, 14, 19 and 24 are the group starts, each just past a
                    // dash.
                    ok = FromBinaryHex(text, 8, bytes, true);
                    if (ok)
                    {
                        std::memcpy(&Data1, bytes, 4);
                        ok = FromBinaryHex(text + 9, 4, bytes, true);
                    }
                    if (ok)
                    {
                        std::memcpy(&Data2, bytes, 2);
                        ok = FromBinaryHex(text + 14, 4, bytes, true);
                    }
                    if (ok)
                    {
                        std::memcpy(&Data3, bytes, 2);
                        // Data4 is filled in place and in text order: four digits give its first
                        // two bytes, and the twelve after the last dash give the other six.
                        ok =
                            FromBinaryHex(text + 19, 4, Data4, false) && FromBinaryHex(text + 24, 12, Data4 + 2, false);
                    }
                }
            }
        }
        if (ok)
        {
            IsValid = true;
            return;
        }
        if (in_throwOnError)
        {
            ThrowInvalidGuid(failText, failLength);
        }
        // Groups parsed before the bad digit keep their new values, so IsValid alone tells that
        // the text was rejected.
        IsValid = false;
    }

    void ZIVGuid::Set(const char* in_value, bool in_throwOnError)
    {
        // Gives null a length of 0 because strlen must not be called on it; the Set called here
        // then rejects the null pointer.
        Set(in_value, (nullptr == in_value) ? 0 : std::strlen(in_value), in_throwOnError);
    }

    void ZIVGuid::Set(const std::string& in_value, bool in_throwOnError)
    {
        Set(in_value.data(), in_value.size(), in_throwOnError);
    }

    void ZIVGuid::Set(const drovo_wstring& in_value, bool in_throwOnError)
    {
        // The converted text is held in a local so that the pointer passed on stays valid for the
        // whole call.
        const std::string text = in_value.GetAsAnsiString(ENC_UTF8);
        Set(text.data(), text.size(), in_throwOnError);
    }

    void ZIVGuid::ToString(char* out_target, bool in_addTerminator) const
    {
        DROVO_ASSERT(out_target);
        std::uint8_t bytes[16];
        ToLayoutBytes(*this, bytes);
        // The numbers print most significant digit first, so their little-endian bytes go reversed.
        ToBinaryHex(bytes, 4, out_target, true);
        out_target[8] = '-';
        ToBinaryHex(bytes + 4, 2, out_target + 9, true);
        out_target[13] = '-';
        ToBinaryHex(bytes + 6, 2, out_target + 14, true);
        out_target[18] = '-';
        // Two bytes, a dash, then six bytes give the last two groups of 4 and 12 digits, in memory
        // order.
        ToBinaryHex(Data4, 2, out_target + 19, false);
        out_target[23] = '-';
        ToBinaryHex(Data4 + 2, 6, out_target + 24, false);
        if (in_addTerminator)
        {
            out_target[TEXT_LENGTH] = '\0';
        }
    }

    void ZIVGuid::ToString(char* out_target, std::size_t& out_length) const
    {
        ToString(out_target, true);
        out_length = TEXT_LENGTH;
    }

    char* ZIVGuid::ToString(std::size_t& out_length) const
    {
        // Must stay malloc, because the caller releases the buffer with free(). The extra byte
        // holds the NUL.
        char* text = static_cast<char*>(std::malloc(TEXT_LENGTH + 1));
        drovo_check_alloc(text);
        // out_length binds to the std::size_t& overload rather than converting to bool, so this
        // call writes the NUL and sets the length.
        ToString(text, out_length);
        return text;
    }

    std::string ZIVGuid::ToString() const
    {
        std::string text(TEXT_LENGTH, '\0');
        // Passing false keeps the write within the 36 characters the string holds.
        ToString(text.data(), false);
        return text;
    }

    std::uint64_t ZIVGuid::Hash(std::uint32_t in_seed) const
    {
        std::uint8_t bytes[16];
        // Hashing a packed copy rather than the struct leaves out IsValid and the three padding
        // bytes behind it, whose content is unspecified. Values equal under == therefore hash
        // alike.
        ToLayoutBytes(*this, bytes);
        return MurmurHash3_x64_128_First(bytes, sizeof(bytes), in_seed);
    }

    void ZIVGuid::CopyToBytes(std::uint8_t* out_bytes) const
    {
        DROVO_ASSERT(out_bytes);
        ToLayoutBytes(*this, out_bytes);
    }

    ZIVGuid ZIVGuid::FromBytes(const std::uint8_t* in_bytes)
    {
        DROVO_ASSERT(in_bytes);
        ZIVGuid guid;
        std::memcpy(&guid.Data1, in_bytes, 4);
        std::memcpy(&guid.Data2, in_bytes + 4, 2);
        std::memcpy(&guid.Data3, in_bytes + 6, 2);
        std::memcpy(guid.Data4, in_bytes + 8, 8);
        // Any 16 bytes count as valid, even all zeros, so that result differs from a
        // default-constructed ZIVGuid. CopyToBytes does not carry the flag, and a round trip
        // through bytes always ends up valid.
        guid.IsValid = true;
        return guid;
    }

    bool operator==(const ZIVGuid& in_left, const ZIVGuid& in_right)
    {
        // Compares field by field, since a memcmp over the whole struct would also read its
        // padding bytes.
        return (in_left.Data1 == in_right.Data1) && (in_left.Data2 == in_right.Data2) &&
               (in_left.Data3 == in_right.Data3) && (in_left.IsValid == in_right.IsValid) &&
               (0 == std::memcmp(in_left.Data4, in_right.Data4, sizeof(in_left.Data4)));
    }

    bool operator!=(const ZIVGuid& in_left, const ZIVGuid& in_right)
    {
        return !(in_left == in_right);
    }

    bool operator<(const ZIVGuid& in_left, const ZIVGuid& in_right)
    {
        // The first three fields compare as numbers, not as stored bytes: 1 sorts before 0x100,
        // although on a little-endian machine memcmp would put 0x100 first because its lowest byte
        // is 0.
        if (in_left.Data1 != in_right.Data1)
        {
            return in_left.Data1 < in_right.Data1;
        }
        if (in_left.Data2 != in_right.Data2)
        {
            return in_left.Data2 < in_right.Data2;
        }
        if (in_left.Data3 != in_right.Data3)
        {
            return in_left.Data3 < in_right.Data3;
        }
        return std::memcmp(in_left.Data4, in_right.Data4, sizeof(in_left.Data4)) < 0;
    }

    bool operator<=(const ZIVGuid& in_left, const ZIVGuid& in_right)
    {
        // IsValid counts here through ==, although < alone ignores it; the same holds for >=.
        return (in_left == in_right) || (in_left < in_right);
    }

    bool operator>(const ZIVGuid& in_left, const ZIVGuid& in_right)
    {
        return in_right < in_left;
    }

    bool operator>=(const ZIVGuid& in_left, const ZIVGuid& in_right)
    {
        return (in_left == in_right) || (in_right < in_left);
    }
}
