// String routines of the call interface: the ANSI entry points' conversions between narrow text
// (application ANSI encoding) and the driver manager's wide buffers, the asynchronous tasks'
// copies of wide arguments and results, and the value type of each SQLGetInfo information
// type. Stateless and reentrant. Bad lengths are refused with HY090 "InvalidStrOrBuffLen".
#ifndef DROVO_ODBC_CINTERFACE_CINTERFACEUTILITIES_H
#define DROVO_ODBC_CINTERFACE_CINTERFACEUTILITIES_H

#include "Support/AttributeData.h"
#include "Support/EncodingType.h"
#include "Support/Variant.h"
#include "Support/drovo_wstring.h"

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Drovo::ODBC
{
    class Statement;

    // A task's own copy of a wide argument or result, in the driver manager's encoding.
    struct SQLWCHARBuffer
    {
        std::size_t m_sizeInBytes = 0;
        std::vector<std::uint8_t> m_bytes;
    };

    class CInterfaceUtilities
    {
    public:
        // Decodes the narrow text and writes it, terminated, into the wide buffer; returns the
        // length written (bytes or code units) and reports a cut value in out_conversionFailed.
        // A null text gives 0 and writes nothing.
        static std::int32_t ConvertAnsiToWide(const SQLCHAR* in_text, std::int32_t in_length, void* out_buffer,
                                              std::int32_t in_bufferLength, bool in_lengthInBytes,
                                              bool& out_conversionFailed);

        // Writes the wide text as narrow text into a buffer of in_bufferLength bytes, terminated,
        // reporting the full narrow length and whether it was cut. A null buffer writes nothing
        // and touches no out argument; a negative buffer length raises HY090.
        static void ConvertWideToAnsi(const SQLWCHAR* in_text, std::int32_t in_length, SQLCHAR* out_buffer,
                                      std::int16_t in_bufferLength, std::int16_t* out_length, bool& out_truncated);

        // Copies a wide argument (length in code units or SQL_NTS) into the buffer, with no
        // terminator; returns its length in code units. A negative length raises HY090.
        static std::int32_t CopySQLWCHARBufferFromDriverManager(const SQLWCHAR* in_text, std::int32_t in_length,
                                                                SQLWCHARBuffer& io_buffer);

        // Copies a captured wide result (in_sourceLength in bytes or code units, terminator in the
        // buffer when in_terminate) to the application's buffer, cutting it when it does not fit.
        static void CopySQLWCHARBufferToDriverManager(const SQLWCHARBuffer& in_source, std::int32_t in_sourceLength,
                                                      void* out_buffer, std::int32_t in_bufferLength,
                                                      bool in_lengthInBytes, bool& out_truncated, bool in_terminate);

        // The value type of an information type; an unknown one raises HY000 "InvalidGetInfoField".
        static Support::AttributeType GetInfoSqlType(std::uint16_t in_infoType);

        // The catalog argument of a catalog call: a present name as it is; a null one becomes the
        // driver's default catalog when the connection has catalogs (SQL_CATALOG_NAME "Y") and
        // SQL_ATTR_METADATA_ID is off, else stays null. in_isPattern: the argument is a pattern.
        static Support::drovo_wstring ResolveCatalogParameter(std::int32_t in_catalogFunctionId,
                                                              Statement& in_statement,
                                                              const Support::drovo_wstring& in_catalogName,
                                                              bool in_isPattern);
        // The encoding of ANSI text produced for a handle: its connection's (a statement's and a
        // descriptor's owner's), else, for other handle kinds or an unknown handle, the process's.
        static Support::EncodingType GetHandleAnsiEncoding(SQLSMALLINT in_handleType, SQLHANDLE in_handle,
                                                           const char* in_functionName);

        // Appends ResolveCatalogParameter's answer to the argument list.
        static void AddCatalogParameter(std::int32_t in_catalogFunctionId, Statement& in_statement,
                                        const Support::drovo_wstring& in_catalogName, bool in_isPattern,
                                        std::vector<Support::Variant>& io_parameters);
    };
}

#endif
