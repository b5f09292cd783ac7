// Helpers shared by the date, time and timestamp sources only: raising support errors with
// text parameters, reading fixed-width digit fields and writing big-endian sort-key fields.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVDATETIMEINTERNAL_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVDATETIMEINTERNAL_H

#include "Support/Exceptions/InvalidArgumentException.h"
#include "Support/Exceptions/InvalidOperationException.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/NarrowingCast.h"
#include "Support/SupportError.h"
#include "Support/drovo_wstring.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Drovo::Support::ZIVDateTimeInternal
{
    // The caller's narrow text as a message parameter.
    inline drovo_wstring TextParameter(const char* in_value, std::size_t in_length)
    {
        // A null pointer gives an empty parameter whatever the length says, so building an error
        // message does not itself read through null.
        if (nullptr == in_value)
        {
            return drovo_wstring();
        }
        // The text need not end in a zero byte, because the length goes along; it is narrowed
        // since the string class takes a 32-bit count.
        return drovo_wstring(in_value, DROVO_NARROWING_CAST(std::int32_t, in_length));
    }

    [[noreturn]] inline void ThrowError(SupportErrorType in_error)
    {
        DROVO_THROW(SupportException(SupportError(in_error)));
    }

    [[noreturn]] inline void ThrowError(SupportErrorType in_error, const drovo_wstring& in_parameter)
    {
        DROVO_THROW(SupportException(SupportError(in_error), std::vector<drovo_wstring>{in_parameter}));
    }

    // The parameters go in the order operation, file, line, with the line number turned into text
    // because message parameters are strings.
    [[noreturn]] inline void ThrowInvalidOperation(const char* in_operation, const char* in_file, std::int32_t in_line)
    {
        DROVO_THROW(
            InvalidOperationException(SupportError(DV_ERR_INVALID_OPR),
                                      std::vector<drovo_wstring>{drovo_wstring(in_operation), drovo_wstring(in_file),
                                                                 drovo_wstring(std::to_string(in_line))}));
    }

    [[noreturn]] inline void ThrowInvalidArgument(const char* in_file, std::int32_t in_line)
    {
        DROVO_THROW(InvalidArgumentException(
            SupportError(DV_ERR_INVALID_ARG),
            std::vector<drovo_wstring>{drovo_wstring(in_file), drovo_wstring(std::to_string(in_line))}));
    }

    // The value of in_count decimal digits; false when one of them is not '0'..'9'.
    inline bool ReadDigits(const char* in_text, std::size_t in_count, std::uint32_t& out_value)
    {
        // The sum is built in a local, so out_value keeps its old content when a later character
        // turns out not to be a digit.
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < in_count; ++i)
        {
            const char c = in_text[i];
            if ((c < '0') || ('9' < c))
            {
                return false;
            }
            // Each step moves the earlier digits up one place: "207" gives 2, 20, 207. Any nine
            // digits fit in 32 bits, but ten may not, so callers must keep in_count within that.
            value = (value * 10U) + static_cast<std::uint32_t>(c - '0');
        }
        out_value = value;
        return true;
    }

    inline void WriteBigEndian16(std::uint8_t* out_bytes, std::uint16_t in_value)
    {
        // With the high byte first, comparing keys byte by byte orders them as the numbers are
        // ordered: 0x0102 is stored as 01 02 and sorts before 0x0201.
        out_bytes[0] = static_cast<std::uint8_t>(in_value >> 8);
        out_bytes[1] = static_cast<std::uint8_t>(in_value);
    }

    inline void WriteBigEndian32(std::uint8_t* out_bytes, std::uint32_t in_value)
    {
        // The upper half goes first for the same reason: 0x01020304 becomes 01 02 03 04.
        WriteBigEndian16(out_bytes, static_cast<std::uint16_t>(in_value >> 16));
        WriteBigEndian16(out_bytes + 2, static_cast<std::uint16_t>(in_value));
    }

    inline std::uint16_t ReadBigEndian16(const std::uint8_t* in_bytes)
    {
        return static_cast<std::uint16_t>((static_cast<std::uint32_t>(in_bytes[0]) << 8) | in_bytes[1]);
    }

    inline std::uint32_t ReadBigEndian32(const std::uint8_t* in_bytes)
    {
        // The upper half is widened to unsigned 32 bits before the shift; as a promoted int,
        // 0x8000 shifted by 16 would run into the sign bit.
        return (static_cast<std::uint32_t>(ReadBigEndian16(in_bytes)) << 16) | ReadBigEndian16(in_bytes + 2);
    }

    inline void WriteLittleEndian16(std::uint8_t* out_bytes, std::uint16_t in_value)
    {
        // Low byte first, so 0x0102 is stored as 02 01. Fields written this way do not sort
        // bytewise.
        out_bytes[0] = static_cast<std::uint8_t>(in_value);
        out_bytes[1] = static_cast<std::uint8_t>(in_value >> 8);
    }

    inline void WriteLittleEndian32(std::uint8_t* out_bytes, std::uint32_t in_value)
    {
        WriteLittleEndian16(out_bytes, static_cast<std::uint16_t>(in_value));
        WriteLittleEndian16(out_bytes + 2, static_cast<std::uint16_t>(in_value >> 16));
    }

    // The sort key as the text parameter of an error: its bytes read as database wide
    // characters.
    inline drovo_wstring SortKeyParameter(const std::uint8_t* in_key, std::size_t in_length)
    {
        return drovo_wstring(DATABASE_WCHARS, in_key, DROVO_NARROWING_CAST(std::int32_t, in_length));
    }
}

#endif
