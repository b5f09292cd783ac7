#pragma once
// Converts between ODBC application buffers and drovo_wstring: SQLCHAR text in the
// application's (or a given) encoding, SQLWCHAR text in the driver manager's wide encoding.
// Lengths follow ODBC: SQL_NTS (-3) measures a NUL-terminated buffer, lengths are in bytes or
// characters as the caller says, and truncation is reported by a flag.

#include <cstdint>

#include "Support/EncodingType.h"

namespace Drovo::Support
{
    class drovo_wstring;

    class IODBCStringConverter
    {
    public:
        virtual ~IODBCStringConverter() = default;

        // Writes as much of in_source as fits without splitting a character, NUL-terminated
        // whenever one code unit fits. Returns what was written, terminator not counted.
        virtual std::int32_t ConvertWStringToSQLWCHARString(const drovo_wstring& in_source, void* out_buffer,
                                                            std::int32_t in_bufferLength, bool in_isLengthInBytes,
                                                            bool& out_isTruncated) = 0;

        // Length of in_source as SQLWCHAR text, terminator not counted.
        virtual std::int32_t GetLengthAsSQLWCHARString(const drovo_wstring& in_source, bool in_isLengthInBytes) = 0;

        // Unless in_keepEmbeddedNul, the text ends at its first NUL code unit.
        virtual void ConvertSQLWCHARCharsToWString(const void* in_source, std::int32_t in_length,
                                                   bool in_isLengthInBytes, drovo_wstring& out_target,
                                                   bool in_keepEmbeddedNul) = 0;

        // Narrow text in the application's character encoding.
        virtual void ConvertSQLCHARCharsToWString(const void* in_source, std::int32_t in_length,
                                                  bool in_isLengthInBytes, drovo_wstring& out_target);

        // Narrow text in in_encoding; narrow lengths are always bytes, so the flag is ignored.
        virtual void ConvertSQLCHARCharsToWString(const void* in_source, EncodingType in_encoding,
                                                  std::int32_t in_length, bool in_isLengthInBytes,
                                                  drovo_wstring& out_target) = 0;

        // Worst-case SQLWCHAR buffer length for a SQLCHAR text of the given length.
        virtual std::int64_t GetSQLCHARToSQLWCHARMaxBufferLength(const void* in_source, std::int32_t in_length,
                                                                 bool in_isLengthInBytes, bool in_includeNul) = 0;
    };
}
