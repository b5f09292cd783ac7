// TypeConverter: raw typed values as text. ConvertToHexString is the hexadecimal encoder of the
// whole system (upper case, two characters per byte, no terminator). ConvertToString (UTF-8),
// ConvertToWString and ConvertToUTF8String render a value of a standard SQL type given as its
// buffer in the typed-data layout of that type (integers, floats, SQL_NUMERIC as an exact numeric
// value, dates, times, timestamps, GUIDs, text, binary as hexadecimal).
// in_encoding -1 means the database (wide-)character encoding; in_scale is accepted and unused.
// An SQL type outside that set throws InvalidArgumentException (DV_ERR_INVALID_ARG_PARAM,
// "in_sqlType"); errors of the value types' own text forms propagate. Stateless.
#ifndef DROVO_SUPPORT_PLATFORMABSTRACTION_TYPECONVERTER_H
#define DROVO_SUPPORT_PLATFORMABSTRACTION_TYPECONVERTER_H

#include "Support/EncodingType.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class SqlData;
    class SqlDataTypeUtilities;
    class drovo_wstring;

    class TypeConverter
    {
    public:
        TypeConverter() = delete;

        // Writes 2 * in_length characters; with in_reverse the bytes are read last to first.
        static void ConvertToHexString(const void* in_source, std::size_t in_length, char* out_target, bool in_reverse);

        // Null in_data: "". Character types: the first min(in_length, in_maxLength) bytes
        // (wide ones re-encoded as UTF-8); binary: min(in_maxLength / 2 + 1, in_length) bytes as
        // hexadecimal; times and timestamps with in_precision fraction digits.
        static std::string ConvertToString(const SqlDataTypeUtilities& in_utilities, const void* in_data,
                                           std::int16_t in_sqlType, std::uint64_t in_length, std::uint64_t in_maxLength,
                                           std::int16_t in_precision, std::int16_t in_scale, bool in_isUnsigned,
                                           EncodingType in_encoding);

        // As ConvertToString, but: null in_data gives the null string; narrow text is decoded with
        // in_encoding (or the database character encoding); times have no fraction digits; binary
        // gives the first min(in_maxLength, 2 * in_length) hexadecimal characters.
        static drovo_wstring ConvertToWString(const SqlDataTypeUtilities& in_utilities, const void* in_data,
                                              std::int16_t in_sqlType, std::uint64_t in_length,
                                              std::uint64_t in_maxLength, std::int16_t in_precision,
                                              std::int16_t in_scale, bool in_isUnsigned, EncodingType in_encoding);

        // The holder's value as UTF-8: empty for a null or empty value, text re-encoded from its
        // metadata's encoding, anything else through ConvertToString. in_source must not be null.
        static void ConvertToUTF8String(const SqlDataTypeUtilities& in_utilities, SqlData* in_source,
                                        std::string& out_target);
    };
}

#endif
