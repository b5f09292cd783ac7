// DrovoWStringHelper: writes a string result of a wide ODBC function into the application's
// buffer in the driver manager's wide encoding, always terminated. Lengths count bytes unless
// the characters flag is set. The full length is reported whether or not the value fit; a cut
// value posts 01004 "StrRightTruncWarn" to the given diagnostics (when there are any).
#ifndef DROVO_ODBC_DROVOWSTRINGHELPER_H
#define DROVO_ODBC_DROVOWSTRINGHELPER_H

#include "Support/drovo_wstring.h"

#include <cstdint>

namespace Drovo::Support
{
    class IODBCStringConverter;
}

namespace Drovo::ODBC
{
    class DiagManager;

    class DrovoWStringHelper
    {
    public:
        // With a non-null buffer, SQL_NTS as its length raises HY090 "InvalidStrOrBuffLen" and any
        // other negative length InvalidArgumentException. Out arguments may be null.
        static void DoExtract(const Support::drovo_wstring& in_string, bool in_lengthInChars, void* out_buffer,
                              std::int16_t in_bufferLength, std::int16_t* out_length, DiagManager* io_diags,
                              bool* out_truncated);
        static void DoExtract(const Support::drovo_wstring& in_string, bool in_lengthInChars, void* out_buffer,
                              std::int32_t in_bufferLength, std::int32_t* out_length, DiagManager* io_diags,
                              bool* out_truncated);
        // With an explicit converter and no length out argument.
        static void DoExtract(Support::IODBCStringConverter& in_converter, const Support::drovo_wstring& in_string,
                              bool in_lengthInChars, void* out_buffer, std::int32_t in_bufferLength,
                              DiagManager* io_diags, bool* out_truncated);
    };
}

#endif
