// DSITypeUtilities: piecewise output of values into typed data holders, and hexadecimal text.
// A piecewise retrieval asks from a byte offset (in the holder's encoding) for at most
// in_maxSize bytes (RETRIEVE_ALL_DATA: the rest); the answer is true only while bytes remain
// after the piece, and the caller calls again at offset + length until it is false. A piece of
// zero bytes never answers true unless bytes remain, so no caller loops forever. Broken
// preconditions (null holder, wrong buffer ownership, negative offset) are fatal.
#ifndef DROVO_DSI_DSITYPEUTILITIES_H
#define DROVO_DSI_DSITYPEUTILITIES_H

#include "Support/EncodingType.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class SqlData;
}

namespace Drovo::DSI
{
    inline constexpr std::int64_t RETRIEVE_ALL_DATA = -1;
    inline constexpr std::int32_t ENCODINGINFO_MAX_BYTES_IN_CODEPOINT = 4;

    class DSITypeUtilities
    {
    public:
        // Two upper-case digits per byte; out_buffer holds 2 * in_length characters, no NUL.
        static void BinaryToHexString(const void* in_buffer, std::size_t in_length, char* out_buffer);
        // in_length / 2 bytes. Odd length: "DSIHexToBinaryConversionOddLengthError" before any
        // write; a bad digit: "DSIHexToBinaryConversionInvalidCharacterError" with the character.
        static void HexStringToBinary(const char* in_hexString, std::size_t in_length, void* out_buffer);

        static void GetSqlTypeName(std::int16_t in_sqlType, Support::drovo_wstring& out_name);

        // Copies a piece into a holder that owns its buffer. Null in_data sets NULL.
        static bool OutputBinaryData(const void* in_data, std::int64_t in_length, Support::SqlData* io_data,
                                     std::int64_t in_offset, std::int64_t in_maxSize);
        static bool OutputBinaryData(const std::string& in_data, Support::SqlData* io_data, std::int64_t in_offset,
                                     std::int64_t in_maxSize);

        // Points a holder with an attached buffer at a piece of in_data, without copying.
        static bool AttachData(const void* in_data, std::int64_t in_length, Support::SqlData* io_data,
                               std::int64_t in_offset, std::int64_t in_maxSize);

        // Converts character data into the holder's encoding and outputs one piece; a piece
        // always ends on a whole character (or code unit for the same encoding). Conversion
        // errors propagate.
        static bool OutputConvertedStringData(const void* in_data, std::int64_t in_length,
                                              Support::EncodingType in_sourceEncoding, Support::SqlData* io_data,
                                              std::int64_t in_offset, std::int64_t in_maxSize);

        // A null pointer or null string sets NULL; both forms are the same operation.
        static bool OutputWVarCharStringData(const Support::drovo_wstring* in_string, Support::SqlData* io_data,
                                             std::int64_t in_offset, std::int64_t in_maxSize);
        static bool OutputVarCharStringData(const Support::drovo_wstring* in_string, Support::SqlData* io_data,
                                            std::int64_t in_offset, std::int64_t in_maxSize);
    };
}

#endif
