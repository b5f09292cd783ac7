/*
 * Copies driver strings into the buffers an ODBC caller supplies and reports truncation and full
 * length. The DoExtract overloads all pass through one local Write, which checks the buffer
 * length, converts the text and posts the truncation warning. The overloads with a length argument
 * then measure the whole source string, whatever the buffer could take. An exception from Write
 * leaves the caller's length and truncation flag unwritten.
 */
#include "ODBC/DrovoWStringHelper.h"

#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "Support/FitLength.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/InvalidArgumentException.h"
#include "Support/PlatformAbstraction/IODBCStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/SupportError.h"

#include <sql.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Drovo::ODBC
{
    using namespace Drovo::Support;

    namespace
    {
        // Looks the converter up on each call, so the platform must be set before the first
        // extraction that does not bring its own converter.
        IODBCStringConverter& Converter()
        {
            Platform* platform = Platform::GetPlatform();
            DROVO_ASSERT(nullptr != platform);
            return *platform->GetODBCStringConverter();
        }

        // Writes the value and reports truncation; the caller reports the full length.
        void Write(IODBCStringConverter& in_converter, const drovo_wstring& in_string, bool in_lengthInChars,
                   void* out_buffer, std::int32_t in_bufferLength, DiagManager* io_diags, bool* out_truncated)
        {
            // Stays false for a null buffer: a call that only asks for the length reports no
            // truncation and posts no warning.
            bool truncated = false;
            if (nullptr != out_buffer)
            {
                // Runs only for a non-null buffer. SQL_NTS (-3) is let through to the next check,
                // which gives it a different error; -1, for example, throws here, while 0 goes on
                // to the converter.
                if ((in_bufferLength < 0) && (SQL_NTS != in_bufferLength))
                {
                    DROVO_THROW(InvalidArgumentException(
                        SupportError(DV_ERR_INVALID_ARG),
                        std::vector<drovo_wstring>{drovo_wstring("ODBC/DrovoWStringHelper"), drovo_wstring("106")}));
                }
                if (SQL_NTS == in_bufferLength)
                {
                    // An output buffer has no terminated length: refuse it as ODBC does.
                    DROVO_THROW(MakeError(ODBCMessage::InvalidStrOrBuffLen));
                }
                // The converter's flag has the opposite sense to in_lengthInChars, hence the
                // negation here and in the length queries.
                in_converter.ConvertWStringToSQLWCHARString(in_string, out_buffer, in_bufferLength, !in_lengthInChars,
                                                            truncated);
                if (truncated && (nullptr != io_diags))
                {
                    const Support::MessageRow<ODBCMessage>& row = RowOf(ODBCMessage::StrRightTruncWarn);
                    io_diags->PostWarning(row.m_state, row.m_component, row.Key(), LocalizableParamList(), -1, -1);
                }
            }
            // Written on success even when false, so the caller need not initialise the flag.
            if (nullptr != out_truncated)
            {
                *out_truncated = truncated;
            }
        }
    }

    // The 16-bit buffer length widens to 32 bits with its sign kept, so -3 still compares equal to
    // SQL_NTS in Write.
    void DrovoWStringHelper::DoExtract(const drovo_wstring& in_string, bool in_lengthInChars, void* out_buffer,
                                       std::int16_t in_bufferLength, std::int16_t* out_length, DiagManager* io_diags,
                                       bool* out_truncated)
    {
        IODBCStringConverter& converter = Converter();
        Write(converter, in_string, in_lengthInChars, out_buffer, in_bufferLength, io_diags, out_truncated);
        if (nullptr != out_length)
        {
            // A text longer than a 16-bit length can count did not fit the buffer either (01004):
            // its length reads as the largest the argument holds.
            *out_length =
                FitLength<std::int16_t>(converter.GetLengthAsSQLWCHARString(in_string, !in_lengthInChars));
        }
    }

    void DrovoWStringHelper::DoExtract(const drovo_wstring& in_string, bool in_lengthInChars, void* out_buffer,
                                       std::int32_t in_bufferLength, std::int32_t* out_length, DiagManager* io_diags,
                                       bool* out_truncated)
    {
        IODBCStringConverter& converter = Converter();
        Write(converter, in_string, in_lengthInChars, out_buffer, in_bufferLength, io_diags, out_truncated);
        // Measured from in_string, not from what was written, so a caller can pass a null buffer
        // first to learn the size.
        if (nullptr != out_length)
        {
            *out_length = converter.GetLengthAsSQLWCHARString(in_string, !in_lengthInChars);
        }
    }

    // Uses the caller's converter without touching the platform, and returns no length.
    void DrovoWStringHelper::DoExtract(IODBCStringConverter& in_converter, const drovo_wstring& in_string,
                                       bool in_lengthInChars, void* out_buffer, std::int32_t in_bufferLength,
                                       DiagManager* io_diags, bool* out_truncated)
    {
        Write(in_converter, in_string, in_lengthInChars, out_buffer, in_bufferLength, io_diags, out_truncated);
    }
}
