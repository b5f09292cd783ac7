// Constant tables by EncodingType value and the arithmetic over them.
#include "Support/PlatformAbstraction/EncodingInfo.h"

#include "Support/Drovo.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/PlatformAbstraction/ICUUtils.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace Drovo::Support
{
    namespace
    {
        // Upper bounds, not exact widths: several single-byte code pages carry 2.
        constexpr std::array<std::uint8_t, ENC_COUNT> MAX_CODE_UNITS_PER_CHAR = {
            4, 2, 2, 1, 1, 1, 1, 1, 1, 1, //   0
            1, 1, 1, 1, 1, 1, 2, 6, 2, 3, //  10
            2, 2, 8, 2, 6, 6, 2, 8, 8, 1, //  20
            1, 1, 2, 2, 1, 2, 1, 2, 2, 2, //  30
            1, 1, 1, 1, 1, 2, 1, 1, 1, 1, //  40
            1, 2, 1, 2, 2, 2, 2, 2, 2, 2, //  50
            2, 2, 1, 2, 2, 2, 1, 4, 1, 1, //  60
            2, 2, 2, 2, 2, 2, 2, 2, 2, 2, //  70
            2, 2, 1, 1, 1, 1, 1, 1, 1, 2, //  80
            2, 1, 1, 1, 1, 1, 1, 1, 1, 1, //  90
            1, 1, 1, 1, 1, 1, 1, 1, 1, 2, // 100
            2, 2, 2, 2, 2, 2, 2, 2, 2, 3, // 110
            2, 2, 2, 2, 2, 3, 2, 3, 3, 3, // 120
            2, 2, 2, 3, 2, 2, 3, 2, 2, 2, // 130
            6                             // 140
        };
        // The array's size comes from its type, so this ties ENC_COUNT to ENC_MAX but does not
        // count the rows written above: missing ones would be filled with 0. A new encoding needs
        // its own row, and that row must be at least 1, because GetMaxNumCodeUnits divides by it.
        static_assert(MAX_CODE_UNITS_PER_CHAR.size() == static_cast<std::size_t>(ENC_MAX) + 1);

        // Encodings in which US-ASCII text is valid byte for byte.
        constexpr std::array<bool, ENC_COUNT> ASCII_COMPATIBLE = {
            true,  false, false, false, false, true,  true,  true,  true,  true,  //   0
            true,  true,  true,  true,  true,  true,  true,  false, false, false, //  10
            true,  false, false, false, false, false, false, false, false, true,  //  20
            true,  true,  false, true,  true,  true,  true,  false, false, false, //  30
            true,  false, false, false, false, false, false, false, false, false, //  40
            false, false, false, false, true,  true,  true,  true,  true,  true,  //  50
            true,  true,  false, false, false, false, false, false, true,  true,  //  60
            true,  false, false, false, false, false, false, false, false, false, //  70
            false, false, true,  true,  false, true,  true,  true,  true,  true,  //  80
            false, true,  true,  true,  true,  true,  true,  true,  true,  true,  //  90
            true,  true,  true,  true,  true,  true,  true,  true,  true,  false, // 100
            false, false, false, false, false, false, false, false, false, false, // 110
            false, false, false, false, false, false, false, false, false, false, // 120
            false, false, false, false, false, false, false, false, false, false, // 130
            true                                                                  // 140
        };
        // Rows follow the same order as the table above, so an encoding added in the middle shifts
        // both. A row left out would read as false.
        static_assert(ASCII_COMPATIBLE.size() == static_cast<std::size_t>(ENC_MAX) + 1);

        // Must not be 0 either, since it reaches the same divisions as the table's rows.
        constexpr std::uint8_t DEFAULT_MAX_CODE_UNITS_PER_CHAR = 2;

        // 2^64 as a double (exact).
        constexpr double TWO_POW_64 = 18446744073709551616.0;

        // Counts whole code units of in_width bytes up to the first unit whose bytes are all zero.
        // Units are read byte-wise, so the buffer needs no alignment.
        std::int64_t CountUnitsToZeroUnit(const unsigned char* in_buffer, std::size_t in_width)
        {
            // There is no upper limit to the scan, so the buffer must contain a zero unit.
            // Stepping by whole units keeps zeros of two neighbours apart: with width 2, the bytes
            // 41 00 00 42 00 00 are the units 41 00, 00 42 and 00 00, which gives 2.
            std::int64_t units = 0;
            for (const unsigned char* unit = in_buffer;; unit += in_width, ++units)
            {
                bool isZero = true;
                for (std::size_t i = 0; i < in_width; ++i)
                {
                    if (0 != unit[i])
                    {
                        isZero = false;
                        break;
                    }
                }
                if (isZero)
                {
                    return units;
                }
            }
        }
    }

    // ConvertByteLength divides by this result, so it must stay above 0 even for unknown values.
    std::uint8_t EncodingInfo::GetNumBytesInCodeUnit(EncodingType in_encoding)
    {
        if ((ENC_UTF16_LE == in_encoding) || (ENC_UTF16_BE == in_encoding))
        {
            return 2;
        }
        if ((ENC_UTF32_LE == in_encoding) || (ENC_UTF32_BE == in_encoding))
        {
            return 4;
        }
        // Every single-byte and multi-byte code page, and values outside the valid range.
        return 1;
    }

    std::uint8_t EncodingInfo::GetMaxCodeUnitsPerChar(EncodingType in_encoding)
    {
        // Tested before the table is indexed, as the value may lie outside the array.
        if (!IsValidEncodingType(in_encoding))
        {
            return DEFAULT_MAX_CODE_UNITS_PER_CHAR;
        }
        return MAX_CODE_UNITS_PER_CHAR[static_cast<std::size_t>(in_encoding)];
    }

    std::int32_t EncodingInfo::GetMaxBytesPerChar(EncodingType in_encoding)
    {
        return static_cast<std::int32_t>(GetNumBytesInCodeUnit(in_encoding)) *
               static_cast<std::int32_t>(GetMaxCodeUnitsPerChar(in_encoding));
    }

    std::size_t EncodingInfo::GetMaxNumCodeUnits(std::size_t in_numChars, EncodingType in_encoding)
    {
        const std::size_t perChar = GetMaxCodeUnitsPerChar(in_encoding);
        // Dividing the limit avoids a multiplication that could wrap round. With 3 units per
        // character and a 64-bit size_t, counts up to 6148914691236517205 are multiplied, and one
        // more gives the maximum.
        if (in_numChars > std::numeric_limits<std::size_t>::max() / perChar)
        {
            return std::numeric_limits<std::size_t>::max();
        }
        return in_numChars * perChar;
    }

    std::size_t EncodingInfo::ConvertByteLength(std::size_t in_byteLength, EncodingType in_sourceEncoding,
                                                EncodingType in_targetEncoding)
    {
        // Without a conversion the bytes stay as they are, so the worst-case factor would merely
        // inflate the result.
        if (in_sourceEncoding == in_targetEncoding)
        {
            return in_byteLength;
        }
        // Treats each source code unit as a whole character that takes the target's largest size.
        // From 2-byte units to a target of 1-byte units with at most 4 per character the ratio is
        // 1 * 4 / 2 = 2, so 10 bytes may become 20.
        const double ratio = (static_cast<double>(GetNumBytesInCodeUnit(in_targetEncoding)) *
                              static_cast<double>(GetMaxCodeUnitsPerChar(in_targetEncoding))) /
                             static_cast<double>(GetNumBytesInCodeUnit(in_sourceEncoding));
        const double length = static_cast<double>(in_byteLength);
        // Compared before multiplying, and saturated, because converting a double of 2^64 or more
        // to size_t is undefined.
        if (length > TWO_POW_64 / ratio)
        {
            return std::numeric_limits<std::size_t>::max();
        }
        // Rounded up so that a fraction still gets its byte: 5 source bytes at a ratio of 0.75
        // give 3.75, hence 4.
        const double bound = std::ceil(length * ratio);
        // Rounding may land exactly on 2^64, which no size_t holds.
        if (bound >= TWO_POW_64)
        {
            return std::numeric_limits<std::size_t>::max();
        }
        return static_cast<std::size_t>(bound);
    }

    std::int64_t EncodingInfo::GetNullTerminatedStringLength(const void* in_buffer, EncodingType in_encoding)
    {
        const std::size_t width = GetNumBytesInCodeUnit(in_encoding);
        // With one-byte units a zero byte is a whole unit, so strlen finds the same end as the
        // unit scan would.
        if (1 == width)
        {
            return static_cast<std::int64_t>(std::strlen(static_cast<const char*>(in_buffer)));
        }
        // UTF-16 and UTF-32 text holds zero bytes inside non-zero units ("A" in UTF-16BE is 00 41),
        // so only a unit that is zero as a whole ends the text.
        return CountUnitsToZeroUnit(static_cast<const unsigned char*>(in_buffer), width) *
               static_cast<std::int64_t>(width);
    }

    // For callers that must refuse an unknown value, where the size functions of this class
    // quietly fall back to defaults.
    void EncodingInfo::CheckEncodingType(EncodingType in_encoding)
    {
        if (!IsValidEncodingType(in_encoding))
        {
            DROVO_THROW(MakeError(SupportMessage::EncodingNotRecog));
        }
    }

    bool EncodingInfo::IsValidEncodingType(EncodingType in_encoding)
    {
        // The cast to unsigned turns a negative value into a very large one, so a single
        // comparison covers both ends of the range.
        return static_cast<std::uint32_t>(in_encoding) <= static_cast<std::uint32_t>(ENC_MAX);
    }

    bool EncodingInfo::IsAsciiCompatible(EncodingType in_encoding)
    {
        // The range test has to stand first: it keeps an invalid value from indexing the table,
        // and such a value answers false.
        return IsValidEncodingType(in_encoding) && ASCII_COMPATIBLE[static_cast<std::size_t>(in_encoding)];
    }

    EncodingType EncodingInfo::GetEncodingType(const std::string& in_name)
    {
        return ICUUtils::GetEncodingEnum(in_name);
    }
}
