/*
 * Moves text between the application's buffers and buffers owned by the task classes, so that a
 * wide function can work on memory that outlasts the application's call. Inputs are copied or
 * converted once and handed on as pointers into the owning object, which must therefore live as
 * long as the function uses them. Outputs go in two steps: Capture or Prepare supplies the buffer
 * the function writes to, and CopyTo or CopyBack later moves the result to the application and
 * tells whether it was cut. Lengths are counted in bytes or in code units of the driver manager's
 * encoding, and both steps of a pair must use the same unit.
 */
#include "ODBC/CInterface/TaskStrings.h"

#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/DiagState.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/NarrowingCast.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/IODBCStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/drovo_wstring.h"
#include "Tools/trace.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace Drovo::ODBC::TaskStrings
{
    using namespace Drovo::Support;

    namespace
    {
        IODBCStringConverter& Converter()
        {
            Platform* platform = Platform::GetPlatform();
            DROVO_ASSERT(nullptr != platform);
            return *platform->GetODBCStringConverter();
        }

        [[noreturn]] void ThrowConversionFailure()
        {
            DROVO_THROW(MakeError(ODBCMessage::InputStringToUnicodeConvErr));
        }

        [[noreturn]] void ThrowInvalidLength()
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidStrOrBuffLen));
        }

        // Callback for NarrowingCast in NarrowLength. It returns quietly when the value fitted;
        // otherwise it throws, naming the value and both types, so a cut length does not get back
        // to the caller.
        void AnsiStepChecker(bool in_passed, const char* in_function, std::int32_t in_line, std::int32_t in_value,
                             const char* in_file, const char* in_message)
        {
            if (in_passed)
            {
                return;
            }
            Support::ThrowNarrowingFailure(std::to_string(in_value), "int", "SQLSMALLINT", in_message, in_function,
                                           in_line, in_file);
        }

        // Accepts 0 to 2147483647. Anything else raises the invalid length error, so a negative
        // size does not reach a buffer allocation as a huge unsigned number.
        std::int32_t ToInt32(std::int64_t in_value)
        {
            if ((in_value < 0) || (in_value > std::numeric_limits<std::int32_t>::max()))
            {
                ThrowInvalidLength();
            }
            return static_cast<std::int32_t>(in_value);
        }
    }

    std::int16_t NarrowLength(std::int32_t in_value, const char* in_functionName)
    {
        // For example 32767 passes, while 32768 is refused through AnsiStepChecker.
        return Support::NarrowingCast<std::int16_t, std::int32_t>(in_value, in_functionName, __FILE__, __LINE__,
                                                                  &AnsiStepChecker);
    }

    std::int32_t DriverManagerUnitSize()
    {
        return static_cast<std::int32_t>(
            EncodingInfo::GetNumBytesInCodeUnit(drovo_wstring::GetDriverManagerEncoding()));
    }

    SQLRETURN PostTruncation(DiagManager& io_diagnostics, SQLRETURN in_result)
    {
        PostWarningRow(io_diagnostics, ODBCMessage::StrRightTruncWarn);
        // Only a plain success is changed: SQL_ERROR or another code stays as it was, although the
        // warning has been posted.
        return (SQL_SUCCESS == in_result) ? SQL_SUCCESS_WITH_INFO : in_result;
    }

    // ---- WideInputCopy ----

    SQLWCHAR* WideInputCopy::Capture(SQLWCHAR* in_text, std::int32_t& io_length)
    {
        if (nullptr == in_text)
        {
            return nullptr;
        }
        // The returned count replaces the caller's length, so SQL_NTS becomes a real length here.
        // The next capture on the same object overwrites the buffer behind the pointer returned
        // below.
        io_length = CInterfaceUtilities::CopySQLWCHARBufferFromDriverManager(in_text, io_length, m_buffer);
        return reinterpret_cast<SQLWCHAR*>(m_buffer.m_bytes.data());
    }

    SQLWCHAR* WideInputCopy::Capture(SQLWCHAR* in_text, SQLSMALLINT& io_length)
    {
        std::int32_t length = io_length;
        SQLWCHAR* result = Capture(in_text, length);
        // For a null input the 16-bit length is left untouched and unchecked.
        if (nullptr != result)
        {
            io_length = NarrowLength(length, "WideInputCopy::Capture");
        }
        return result;
    }

    SQLPOINTER WideInputCopy::CaptureBytes(SQLPOINTER in_value, std::int32_t& io_lengthInBytes)
    {
        if (nullptr == in_value)
        {
            return nullptr;
        }
        const std::int32_t unit = DriverManagerUnitSize();
        // SQL_NTS is a marker, not a size, so it is kept out of the division: with 2-byte units -3
        // would turn into -1. For real sizes 11 bytes give 5 units, and the length handed back is
        // 10, the odd byte being dropped. Another negative size is divided too, but the check
        // below throws before the quotient is used.
        std::int32_t units = (SQL_NTS == io_lengthInBytes) ? SQL_NTS : io_lengthInBytes / unit;
        if ((SQL_NTS != io_lengthInBytes) && (io_lengthInBytes < 0))
        {
            ThrowInvalidLength();
        }
        units = CInterfaceUtilities::CopySQLWCHARBufferFromDriverManager(static_cast<const SQLWCHAR*>(in_value), units,
                                                                         m_buffer);
        io_lengthInBytes = units * unit;
        return m_buffer.m_bytes.data();
    }

    // ---- AnsiInput ----

    SQLWCHAR* AnsiInput::Convert(const SQLCHAR* in_text, std::int32_t& io_length, bool in_lengthInBytes)
    {
        if (nullptr == in_text)
        {
            return nullptr;
        }
        // Sizing also refuses a negative length other than SQL_NTS (HY090).
        const std::int32_t bytes =
            ToInt32(Converter().GetSQLCHARToSQLWCHARMaxBufferLength(in_text, io_length, true, true));
        // One zeroed SQLWCHAR is added beyond the capacity told to the converter, so the text
        // stays terminated even when the conversion fills all of that capacity.
        m_buffer.assign(static_cast<std::size_t>(bytes) + sizeof(SQLWCHAR), 0);
        bool failed = false;
        const std::int32_t written =
            CInterfaceUtilities::ConvertAnsiToWide(in_text, io_length, m_buffer.data(), bytes, true, failed);
        if (failed)
        {
            ThrowConversionFailure();
        }
        // The converter counts bytes: 12 written bytes with 2-byte units are reported as 6, or as
        // 12 when the caller asked for bytes.
        io_length = in_lengthInBytes ? written : written / DriverManagerUnitSize();
        return reinterpret_cast<SQLWCHAR*>(m_buffer.data());
    }

    SQLWCHAR* AnsiInput::Convert(const SQLCHAR* in_text, SQLSMALLINT& io_length, const char* in_functionName)
    {
        // Decides what happens to a long result. A terminated text that converts to 40000 units is
        // handed on as SQL_NTS, and the wide function finds its end itself; a text given with an
        // explicit length has no such way out and goes through NarrowLength.
        const bool terminated = (SQL_NTS == io_length);
        std::int32_t length = io_length;
        SQLWCHAR* result = Convert(in_text, length, false);
        if (nullptr != result)
        {
            // The converted text is terminated too: a terminated input longer than a 16-bit
            // length can say passes on as terminated.
            io_length = (terminated && (length > std::numeric_limits<SQLSMALLINT>::max()))
                            ? static_cast<SQLSMALLINT>(SQL_NTS)
                            : NarrowLength(length, in_functionName);
        }
        return result;
    }

    // ---- WideOutputCapture ----

    SQLPOINTER WideOutputCapture::Capture(SQLPOINTER in_buffer, std::int32_t in_bufferLength, bool in_lengthInBytes)
    {
        // With nothing to stand in for, the application's pointer is passed on unchanged. The flag
        // is cleared so that a reused object does not copy back an earlier capture.
        if ((nullptr == in_buffer) || (in_bufferLength <= 0))
        {
            m_isCaptured = false;
            return in_buffer;
        }
        // The capacity is turned into bytes: 100 code units of 2 bytes need 200, whereas 100 given
        // in bytes stays 100.
        const std::size_t bytes = in_lengthInBytes ? static_cast<std::size_t>(in_bufferLength)
                                                   : static_cast<std::size_t>(in_bufferLength) *
                                                         static_cast<std::size_t>(DriverManagerUnitSize());
        m_buffer.m_bytes.assign(bytes, 0);
        m_buffer.m_sizeInBytes = bytes;
        m_isCaptured = true;
        return m_buffer.m_bytes.data();
    }

    bool WideOutputCapture::CopyTo(SQLPOINTER out_buffer, std::int32_t in_bufferLength, std::int32_t in_capturedLength,
                                   bool in_lengthInBytes) const
    {
        if (!m_isCaptured)
        {
            return false;
        }
        // A 20-byte capture with 2-byte units has a capacity of 18 in bytes or 9 in units. If the
        // function reported 30 bytes, 18 are available to copy and the result counts as cut. A
        // capture smaller than one unit yields a negative capacity, which is raised to 0 because
        // std::clamp needs its bounds in order.
        const std::int32_t unit = DriverManagerUnitSize();
        // What the function could write: the capture's capacity less its terminator.
        const std::int32_t capacity =
            static_cast<std::int32_t>(in_lengthInBytes ? m_buffer.m_sizeInBytes - static_cast<std::size_t>(unit)
                                                       : m_buffer.m_sizeInBytes / static_cast<std::size_t>(unit) - 1);
        const std::int32_t available = std::clamp(in_capturedLength, 0, std::max(capacity, 0));
        bool truncated = false;
        CInterfaceUtilities::CopySQLWCHARBufferToDriverManager(m_buffer, available, out_buffer, in_bufferLength,
                                                               in_lengthInBytes, truncated, true);
        // Text can be lost in two places: in the collecting call's buffer, or earlier, when the
        // function had more to say than the capture could hold.
        return truncated || (in_capturedLength > available);
    }

    // ---- AnsiOutput ----

    SQLWCHAR* AnsiOutput::Prepare(SQLCHAR* in_buffer, std::int32_t in_bufferLength, bool in_lengthInBytes,
                                  std::int64_t in_limit)
    {
        // Emptied first, so that after a null buffer CopyBack finds nothing and returns 0 instead
        // of converting an older result.
        m_buffer.clear();
        m_wideLength = 0;
        if (nullptr == in_buffer)
        {
            return nullptr;
        }
        if (in_bufferLength < 0)
        {
            ThrowInvalidLength();
        }
        // The smaller of the caller's limit and the converter's estimate wins: an estimate of
        // 40000 with a limit of 32767 gives 32767. A negative outcome becomes 0.
        const std::int64_t wide = std::min(in_limit, Converter().GetSQLCHARToSQLWCHARMaxBufferLength(
                                                         in_buffer, in_bufferLength, in_lengthInBytes, false));
        m_wideLength = static_cast<std::int32_t>(std::max<std::int64_t>(wide, 0));
        const std::size_t unit = static_cast<std::size_t>(DriverManagerUnitSize());
        // Worked example with a 2-byte SQLWCHAR and 2-byte units: a wide length of 10 units is 20
        // bytes, and the buffer gets 10 + 2 + 1 = 13 zeroed elements.
        const std::size_t bytes =
            in_lengthInBytes ? static_cast<std::size_t>(m_wideLength) : static_cast<std::size_t>(m_wideLength) * unit;
        // Room for a terminator beyond the announced capacity keeps the buffer readable as text.
        m_buffer.assign(bytes / sizeof(SQLWCHAR) + 2 + unit / sizeof(SQLWCHAR), 0);
        return m_buffer.data();
    }

    std::int32_t AnsiOutput::CopyBack(SQLCHAR* out_buffer, std::int32_t in_bufferLength, bool& out_truncated) const
    {
        out_truncated = false;
        if ((nullptr == out_buffer) || m_buffer.empty())
        {
            return 0;
        }
        drovo_wstring text;
        // Reads up to the terminator, not up to a length reported by the function, which may
        // exceed what was written.
        Converter().ConvertSQLWCHARCharsToWString(m_buffer.data(), SQL_NTS, false, text, false);
        const std::string narrow = text.GetAsAnsiString(drovo_wstring::GetAppCharEncoding());
        // Counts the terminator. For "abcdef" n is 7; a 4-byte buffer is too small, so n drops to
        // 4, three characters and a terminator are written, and 6 is returned. With a length of 0
        // nothing is written, yet the text counts as cut and its full length is still returned.
        std::size_t n = narrow.size() + 1;
        out_truncated = static_cast<std::size_t>(std::max(in_bufferLength, 0)) < n;
        if (out_truncated)
        {
            n = static_cast<std::size_t>(std::max(in_bufferLength, 0));
        }
        if (0 != n)
        {
            std::memcpy(out_buffer, narrow.data(), n - 1);
            out_buffer[n - 1] = 0;
        }
        return static_cast<std::int32_t>(
            std::min<std::size_t>(narrow.size(), std::numeric_limits<std::int32_t>::max()));
    }
}
