// The string work of the task classes, shared by every function with character arguments:
//  - WideInputCopy: a task's own copy of an application's wide input (the application may
//    reuse its buffer while the task runs). A null input stays null whatever its length says:
//    it is an absent argument, never measured.
//  - AnsiInput: an ANSI input converted to the driver manager's wide form for the wide method;
//    a null input passes as null with its length unchanged.
//  - WideOutputCapture: an owned wide buffer standing in for the application's output buffer
//    while a task runs, copied back by the collecting call.
//  - AnsiOutput: the wide buffer an ANSI output is produced into and its conversion back into
//    the application's narrow buffer (full length reported, 01004 on truncation).
// Conversion failures raise HY000 "InputStringToUnicodeConvErr"; bad lengths HY090; a length
// that does not fit its 16-bit parameter raises the support layer's "NumberCastError".
#ifndef DROVO_ODBC_CINTERFACE_TASKSTRINGS_H
#define DROVO_ODBC_CINTERFACE_TASKSTRINGS_H

#include "ODBC/CInterface/CInterfaceUtilities.h"

#include <sql.h>
#include <sqlucode.h>

#include <cstdint>
#include <vector>

namespace Drovo::ODBC
{
    class DiagManager;

    namespace TaskStrings
    {
        // The checked 32-to-16-bit narrowing of an input length of the ANSI steps (a text that does
        // not fit is refused); lengths handed back and capacities handed on are clamped instead
        // (Support/FitLength.h).
        std::int16_t NarrowLength(std::int32_t in_value, const char* in_functionName);

        // Bytes in one code unit of the driver manager's wide encoding.
        std::int32_t DriverManagerUnitSize();

        // Posts 01004 "StrRightTruncWarn" on the handle and turns SQL_SUCCESS into
        // SQL_SUCCESS_WITH_INFO.
        SQLRETURN PostTruncation(DiagManager& io_diagnostics, SQLRETURN in_result);

        class WideInputCopy
        {
        public:
            // The pointer to hand on (the copy, or null) and the copy's length in code units
            // (unchanged for a null input).
            SQLWCHAR* Capture(SQLWCHAR* in_text, std::int32_t& io_length);
            SQLWCHAR* Capture(SQLWCHAR* in_text, SQLSMALLINT& io_length);
            // A value of in_bytes bytes (attribute values: lengths in bytes or SQL_NTS).
            SQLPOINTER CaptureBytes(SQLPOINTER in_value, std::int32_t& io_lengthInBytes);

        private:
            SQLWCHARBuffer m_buffer;
        };

        class AnsiInput
        {
        public:
            // Converts in_text (in_length bytes or SQL_NTS); in_lengthInBytes selects the unit of
            // the converted length. A null text gives null and leaves the length alone.
            SQLWCHAR* Convert(const SQLCHAR* in_text, std::int32_t& io_length, bool in_lengthInBytes = false);
            SQLWCHAR* Convert(const SQLCHAR* in_text, SQLSMALLINT& io_length, const char* in_functionName);

        private:
            std::vector<std::uint8_t> m_buffer;
        };

        class WideOutputCapture
        {
        public:
            // Replaces the application's buffer by an owned one of the same capacity when the
            // buffer is there and has room; in_lengthInBytes: in_bufferLength counts bytes.
            SQLPOINTER Capture(SQLPOINTER in_buffer, std::int32_t in_bufferLength, bool in_lengthInBytes);
            bool IsCaptured() const { return m_isCaptured; }
            // Copies in_capturedLength (same unit as the capture) into the collecting call's buffer,
            // terminated; true when it was cut.
            bool CopyTo(SQLPOINTER out_buffer, std::int32_t in_bufferLength, std::int32_t in_capturedLength,
                        bool in_lengthInBytes) const;

        private:
            SQLWCHARBuffer m_buffer;
            bool m_isCaptured = false;
        };

        class AnsiOutput
        {
        public:
            // The wide buffer for an ANSI buffer of in_bufferLength (bytes), sized in code units
            // (or bytes with in_lengthInBytes), limited to in_limit; null for a null buffer.
            SQLWCHAR* Prepare(SQLCHAR* in_buffer, std::int32_t in_bufferLength, bool in_lengthInBytes,
                              std::int64_t in_limit);
            // The wide capacity chosen by Prepare, in its unit.
            std::int32_t GetWideLength() const { return m_wideLength; }
            // Writes the wide result (terminated) as ANSI text into the application's buffer.
            // Returns the full ANSI length; out_truncated tells whether it was cut.
            std::int32_t CopyBack(SQLCHAR* out_buffer, std::int32_t in_bufferLength, bool& out_truncated) const;

        private:
            std::vector<SQLWCHAR> m_buffer;
            std::int32_t m_wideLength = 0;
        };
    }
}

#endif
