/*
 * Moves text between the application's narrow strings, the driver manager's wide buffers and the
 * driver's own string type, and answers a few questions about info types, catalog arguments and
 * handles. Rejected lengths raise one shared error, whereas text too long for a narrow or wide
 * copy is cut and reported through a flag. The wide buffer copies measure in the driver manager's
 * code unit, whose width is looked up at run time instead of being taken from SQLWCHAR. A null
 * catalog argument may be replaced by a filter before it joins the parameter list. No state is
 * kept here between calls.
 */
#include "ODBC/CInterface/CInterfaceUtilities.h"

#include "ODBC/Attributes/StatementAttributes.h"
#include "ODBC/CInterface/HandleLookup.h"
#include "ODBC/CatalogFunctions/CatalogFunctionUtilities.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/Descriptor/Descriptor.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/Statement/Statement.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/FitLength.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/IODBCStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/drovo_wstring.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace Drovo::ODBC
{
    using namespace Drovo::Support;

    namespace
    {
        [[noreturn]] void ThrowInvalidLength()
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidStrOrBuffLen));
        }

        // The converter belongs to the platform object, so callers borrow the reference. The
        // platform must have been set up before any text is converted.
        IODBCStringConverter& Converter()
        {
            Platform* platform = Platform::GetPlatform();
            DROVO_ASSERT(nullptr != platform);
            return *platform->GetODBCStringConverter();
        }

        // Width in bytes of one driver manager character unit, for example 2 for UTF-16 and 4 for
        // UTF-32. Buffer sizes must be computed with this and not with sizeof(SQLWCHAR), as the
        // two can differ.
        std::size_t DriverManagerUnit()
        {
            return EncodingInfo::GetNumBytesInCodeUnit(drovo_wstring::GetDriverManagerEncoding());
        }

        // One run of neighbouring info types that share a value type. Both ends are inclusive, so
        // a single id has m_first equal to m_last.
        struct InfoTypeRange
        {
            std::uint16_t m_first;
            std::uint16_t m_last;
            AttributeType m_type;
        };

        // The ranges ascend and do not overlap, so an id matches at most one row. Ids 0 to 173 are
        // covered without a gap; 174 to 9999, 10006 to 10020 and everything above 10025 have no
        // row and count as invalid. When a type in the middle of a range changes, the range has to
        // be split and the array size raised.
        constexpr std::array<InfoTypeRange, 63> s_infoTypes = {{
            {0, 1, ATTR_UINT16},          {2, 2, ATTR_WSTRING},         {3, 5, ATTR_UINT_NATIVE},
            {6, 7, ATTR_WSTRING},         {8, 8, ATTR_INT32},           {9, 9, ATTR_INT16},
            {10, 11, ATTR_WSTRING},       {12, 12, ATTR_INT16},         {13, 14, ATTR_WSTRING},
            {15, 15, ATTR_INT16},         {16, 21, ATTR_WSTRING},       {22, 24, ATTR_UINT16},
            {25, 25, ATTR_WSTRING},       {26, 26, ATTR_UINT32},        {27, 27, ATTR_WSTRING},
            {28, 28, ATTR_UINT16},        {29, 29, ATTR_WSTRING},       {30, 35, ATTR_UINT16},
            {36, 42, ATTR_WSTRING},       {43, 43, ATTR_INT32},         {44, 44, ATTR_UINT32},
            {45, 45, ATTR_WSTRING},       {46, 46, ATTR_UINT16},        {47, 47, ATTR_WSTRING},
            {48, 72, ATTR_UINT32},        {73, 73, ATTR_WSTRING},       {74, 75, ATTR_UINT16},
            {76, 76, ATTR_UINT_NATIVE},   {77, 77, ATTR_WSTRING},       {78, 80, ATTR_INT32},
            {81, 82, ATTR_UINT32},        {83, 83, ATTR_INT32},         {84, 85, ATTR_UINT16},
            {86, 86, ATTR_INT32},         {87, 87, ATTR_WSTRING},       {88, 88, ATTR_UINT16},
            {89, 90, ATTR_WSTRING},       {91, 92, ATTR_UINT32},        {93, 93, ATTR_UINT16},
            {94, 94, ATTR_WSTRING},       {95, 96, ATTR_UINT32},        {97, 101, ATTR_UINT16},
            {102, 102, ATTR_UINT32},      {103, 103, ATTR_WSTRING},     {104, 105, ATTR_UINT32},
            {106, 107, ATTR_UINT16},      {108, 110, ATTR_UINT32},      {111, 111, ATTR_WSTRING},
            {112, 112, ATTR_UINT32},      {113, 113, ATTR_WSTRING},     {114, 114, ATTR_UINT16},
            {115, 115, ATTR_UINT32},      {116, 116, ATTR_UINT16},      {117, 134, ATTR_UINT32},
            {135, 135, ATTR_UINT_NATIVE}, {136, 170, ATTR_UINT32},      {171, 171, ATTR_WSTRING},
            {172, 173, ATTR_UINT32},      {10000, 10000, ATTR_WSTRING}, {10001, 10001, ATTR_UINT32},
            {10002, 10004, ATTR_WSTRING}, {10005, 10005, ATTR_UINT16},  {10021, 10025, ATTR_UINT32},
        }};
        static_assert(s_infoTypes.size() == 63);
    }

    // Builds a driver string from the narrow text and lets the platform converter write it in the
    // driver manager's encoding. A null text returns 0 before the lengths are checked and leaves
    // out_buffer untouched. The failure flag is cleared first so that it has a defined value on
    // that path as well.
    std::int32_t CInterfaceUtilities::ConvertAnsiToWide(const SQLCHAR* in_text, std::int32_t in_length,
                                                        void* out_buffer, std::int32_t in_bufferLength,
                                                        bool in_lengthInBytes, bool& out_conversionFailed)
    {
        out_conversionFailed = false;
        if (nullptr == in_text)
        {
            return 0;
        }
        if (((in_length < 0) && (SQL_NTS != in_length)) || (in_bufferLength < 0))
        {
            ThrowInvalidLength();
        }
        // Translates ODBC's null-terminated marker into the string class's own, so the two
        // constants need not be equal.
        const drovo_wstring text(reinterpret_cast<const char*>(in_text),
                                 (SQL_NTS == in_length) ? DROVO_NTS : in_length);
        return Converter().ConvertWStringToSQLWCHARString(text, out_buffer, in_bufferLength, in_lengthInBytes,
                                                          out_conversionFailed);
    }

    // Goes through the driver's string type: wide text is decoded first, then encoded in the
    // process-wide application encoding. With a null out_buffer it returns at once and writes
    // neither out_length nor out_truncated, so the caller has to give both a value beforehand.
    void CInterfaceUtilities::ConvertWideToAnsi(const SQLWCHAR* in_text, std::int32_t in_length, SQLCHAR* out_buffer,
                                                std::int16_t in_bufferLength, std::int16_t* out_length,
                                                bool& out_truncated)
    {
        if (nullptr == out_buffer)
        {
            return;
        }
        if (in_bufferLength < 0)
        {
            ThrowInvalidLength();
        }
        if ((in_length < 0) && (SQL_NTS != in_length))
        {
            ThrowInvalidLength();
        }
        drovo_wstring text;
        Converter().ConvertSQLWCHARCharsToWString(in_text, in_length, false, text, false);
        const std::string narrow = text.GetAsAnsiString(drovo_wstring::GetAppCharEncoding());
        const std::size_t fullLength = narrow.size();
        // Reports the length of the whole text in bytes without the terminator, even when the copy
        // below is cut, so the caller can tell how large a buffer it needs.
        if (nullptr != out_length)
        {
            *out_length = FitLength<std::int16_t>(static_cast<std::int64_t>(fullLength));
        }
        // The capacity of a narrow buffer is its byte length, whatever the encoding.
        std::size_t n = fullLength + 1;
        // The terminator counts towards the space needed. For a text of 5 bytes n is 6; with a
        // buffer of 4 the text is truncated, n becomes 4, and 3 bytes plus the terminator are
        // written.
        out_truncated = static_cast<std::size_t>(in_bufferLength) < n;
        if (out_truncated)
        {
            n = static_cast<std::size_t>(in_bufferLength);
        }
        // n is 0 only for a buffer of length 0. Without this test n - 1 would wrap round to a huge
        // unsigned size.
        if (0 != n)
        {
            std::memcpy(out_buffer, narrow.data(), n - 1);
            out_buffer[n - 1] = 0;
        }
    }

    // Copies the text into a buffer the driver owns and returns its length in code units, without
    // a terminator. in_length also counts code units, not bytes. A null text is accepted with
    // SQL_NTS or length 0; with a positive length it must point to that many units.
    std::int32_t CInterfaceUtilities::CopySQLWCHARBufferFromDriverManager(const SQLWCHAR* in_text,
                                                                          std::int32_t in_length,
                                                                          SQLWCHARBuffer& io_buffer)
    {
        const std::size_t unit = DriverManagerUnit();
        std::size_t bytes = 0;
        if (SQL_NTS == in_length)
        {
            if (nullptr != in_text)
            {
                const auto* raw = reinterpret_cast<const std::uint8_t*>(in_text);
                static const std::uint8_t s_zero[4] = {};
                // Compares a whole code unit with zero. A test of single bytes would stop inside
                // an ordinary letter, since 'A' in little-endian UTF-16 is 41 00.
                while (0 != std::memcmp(raw + bytes, s_zero, unit))
                {
                    bytes += unit;
                }
            }
        }
        else
        {
            if (in_length < 0)
            {
                ThrowInvalidLength();
            }
            bytes = static_cast<std::size_t>(in_length) * unit;
        }
        // Storage of the right size is reused and simply overwritten. For empty text one byte is
        // still allocated, so data() has real storage behind it; m_sizeInBytes keeps the true size
        // of 0 and can therefore be smaller than m_bytes.size().
        if ((io_buffer.m_sizeInBytes != bytes) || io_buffer.m_bytes.empty())
        {
            io_buffer.m_bytes.assign(std::max<std::size_t>(bytes, 1), 0);
            io_buffer.m_sizeInBytes = bytes;
        }
        // Empty text may come with a null in_text, which must not reach memcpy.
        if (0 != bytes)
        {
            std::memcpy(io_buffer.m_bytes.data(), in_text, bytes);
        }
        return static_cast<std::int32_t>(bytes / unit);
    }

    // in_lengthInBytes sets the unit of both in_sourceLength and in_bufferLength: bytes when true,
    // code units when false. A null out_buffer counts as capacity 0, and its length is not
    // checked. When everything fits, the terminator is copied out of the source along with the
    // text, so the source has to hold one.
    void CInterfaceUtilities::CopySQLWCHARBufferToDriverManager(const SQLWCHARBuffer& in_source,
                                                                std::int32_t in_sourceLength, void* out_buffer,
                                                                std::int32_t in_bufferLength, bool in_lengthInBytes,
                                                                bool& out_truncated, bool in_terminate)
    {
        if ((in_sourceLength < 0) || ((nullptr != out_buffer) && (in_bufferLength < 0)))
        {
            ThrowInvalidLength();
        }
        const std::size_t unit = DriverManagerUnit();
        const std::size_t source = static_cast<std::size_t>(in_sourceLength);
        // Always a byte count. With 2-byte units and a terminator, 5 units give (5 + 1) * 2 = 12,
        // and the same text passed as 10 bytes gives 10 + 2 = 12.
        const std::size_t needed =
            in_lengthInBytes ? source + (in_terminate ? unit : 0) : (source + (in_terminate ? 1 : 0)) * unit;
        const std::size_t capacity = (nullptr == out_buffer)
                                         ? 0
                                         : (in_lengthInBytes ? static_cast<std::size_t>(in_bufferLength)
                                                             : static_cast<std::size_t>(in_bufferLength) * unit);
        // Limits the copy to the bytes the source really holds, so an overlong in_sourceLength
        // cannot read past its end.
        const std::size_t available = std::min(needed, in_source.m_bytes.size());
        if (needed <= capacity)
        {
            out_truncated = false;
            std::memcpy(out_buffer, in_source.m_bytes.data(), available);
            return;
        }
        // Set before the early returns below, so a null or tiny buffer is reported as truncated
        // although nothing is written.
        out_truncated = true;
        if (nullptr == out_buffer)
        {
            return;
        }
        const std::size_t terminator = in_terminate ? unit : 0;
        if (capacity < terminator)
        {
            // No room even for the terminator: leave the buffer alone.
            return;
        }
        // Whole code units only, so that the cut never splits one.
        const std::size_t copied = std::min(((capacity - terminator) / unit) * unit, available);
        std::memcpy(out_buffer, in_source.m_bytes.data(), copied);
        // The cut text has lost its own terminator, so one is written after the last whole unit.
        // With a capacity of 9 bytes and 2-byte units, 6 bytes of text are copied, the terminator
        // fills bytes 6 and 7, and byte 8 stays as it was.
        if (in_terminate)
        {
            std::memset(static_cast<std::uint8_t*>(out_buffer) + copied, 0, unit);
        }
    }

    // Scans the ranges in order; id 50, for instance, falls in 48 to 72 and gives ATTR_UINT32. An
    // id in a gap, such as 174, raises InvalidGetInfoField.
    AttributeType CInterfaceUtilities::GetInfoSqlType(std::uint16_t in_infoType)
    {
        for (const InfoTypeRange& range : s_infoTypes)
        {
            if ((range.m_first <= in_infoType) && (in_infoType <= range.m_last))
            {
                return range.m_type;
            }
        }
        DROVO_THROW(MakeError(ODBCMessage::InvalidGetInfoField));
    }

    // Replaces only a null catalog, and only when the connection reports "Y" for SQL_CATALOG_NAME,
    // meaning catalogs are supported, and SQL_ATTR_METADATA_ID is off. Otherwise the argument
    // comes back unchanged, null included.
    Support::drovo_wstring CInterfaceUtilities::ResolveCatalogParameter(std::int32_t in_catalogFunctionId,
                                                                        Statement& in_statement,
                                                                        const Support::drovo_wstring& in_catalogName,
                                                                        bool in_isPattern)
    {
        if (!in_catalogName.IsNull())
        {
            return in_catalogName;
        }
        Connection* connection = in_statement.GetParentConnection();
        DROVO_ASSERT(connection);
        const Support::AttributeData* catalogName = connection->GetInfoProperty(SQL_CATALOG_NAME);
        const Support::drovo_wstring* catalogText = (nullptr == catalogName) ? nullptr : catalogName->GetWStringValue();
        // GetAttributeData reads without taking the attribute lock, so the caller must already be
        // serialising work on this statement.
        const Support::AttributeData* metadataId = in_statement.GetAttributes()->GetAttributeData(SQL_ATTR_METADATA_ID);
        const bool metadataIdOn = (nullptr != metadataId) && (SQL_TRUE == metadataId->GetUIntNativeValue());
        if ((nullptr != catalogText) && (u"Y" == catalogText->GetAsPlatformWString()) && !metadataIdOn)
        {
            return CatalogFunctionUtilities::GetFilterForNullCatalog(in_catalogFunctionId, in_statement, in_isPattern);
        }
        return in_catalogName;
    }

    // Appends exactly one entry per call, so the order of calls fixes the position of each
    // parameter. The catalog is resolved before the list is touched, and an error there leaves the
    // list as it was.
    void CInterfaceUtilities::AddCatalogParameter(std::int32_t in_catalogFunctionId, Statement& in_statement,
                                                  const Support::drovo_wstring& in_catalogName, bool in_isPattern,
                                                  std::vector<Support::Variant>& io_parameters)
    {
        io_parameters.emplace_back(
            ResolveCatalogParameter(in_catalogFunctionId, in_statement, in_catalogName, in_isPattern));
    }

    // Finds the connection behind a connection, statement or descriptor handle and returns the
    // narrow encoding set for it. When no connection is found, the process-wide application
    // encoding is the fallback.
    Support::EncodingType CInterfaceUtilities::GetHandleAnsiEncoding(SQLSMALLINT in_handleType, SQLHANDLE in_handle,
                                                                     const char* in_functionName)
    {
        // Counted on until the connection's encoding is read: a statement's connection outlives
        // the statement, and a descriptor's its descriptor.
        EnteredHandle<Connection> enteredConnection;
        EnteredHandle<Statement> enteredStatement;
        EnteredDescriptor enteredDescriptor;
        Connection* connection = nullptr;
        switch (in_handleType)
        {
            case SQL_HANDLE_DBC:
                connection = EnterConnection(in_handle, in_functionName, enteredConnection);
                break;
            case SQL_HANDLE_STMT:
            {
                Statement* statement = EnterStatement(in_handle, in_functionName, enteredStatement);
                connection = (nullptr == statement) ? nullptr : statement->GetParentConnection();
                break;
            }
            case SQL_HANDLE_DESC:
            {
                Descriptor* descriptor = EnterDescriptor(in_handle, in_functionName, enteredDescriptor);
                connection = (nullptr == descriptor) ? nullptr : descriptor->GetParentConnection();
                break;
            }
            // Other handle types, such as an environment, lead to no single connection and take
            // the fallback.
            default:
                break;
        }
        return (nullptr == connection) ? Support::drovo_wstring::GetAppCharEncoding()
                                       : static_cast<Support::EncodingType>(connection->GetAppCharEncoding());
    }
}
