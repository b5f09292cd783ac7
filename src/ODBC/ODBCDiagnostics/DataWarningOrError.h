// DataWarningOrError: what the fetch code raises for a value that could not be delivered
// cleanly. An ErrorException of the ODBC component that also says whether the diagnostics
// manager posts it as an error or as a warning.
#ifndef DROVO_ODBC_ODBCDIAGNOSTICS_DATAWARNINGORERROR_H
#define DROVO_ODBC_ODBCDIAGNOSTICS_DATAWARNINGORERROR_H

#include "Support/Exceptions/ErrorException.h"

#include <cstdint>

namespace Drovo::ODBC
{
    // Outcome of a value conversion, as the fetch code reports it.
    enum DataConversionCode : std::int32_t
    {
        DATA_CONV_FAILED = 0,
        DATA_CONV_SUCCESS = 1,
        DATA_CONV_INVALID_DATE = 2,
        DATA_CONV_INVALID_TIME = 3,
        DATA_CONV_INVALID_CHAR = 4,
        DATA_CONV_OUT_OF_RANGE = 5,
        DATA_CONV_STRING_TRUNCATED = 6,
        DATA_CONV_FRACTION_TRUNCATED = 7,
        DATA_CONV_OUT_OF_MEMORY = 8
    };

    class DataWarningOrError : public Support::ErrorException
    {
    public:
        DataWarningOrError(bool in_isError, Support::DiagState in_diagState, const Support::drovo_wstring& in_key,
                           std::int64_t in_row, std::int32_t in_column);

        // Starts as a general error, then takes the state of the code. DATA_CONV_SUCCESS or an
        // unknown code ends the process.
        DataWarningOrError(DataConversionCode in_code, const Support::drovo_wstring& in_key, std::int64_t in_row,
                           std::int32_t in_column);

        bool IsError() const { return m_isError; }

        void SetDiagStateForConversionResult(DataConversionCode in_code);

    private:
        bool m_isError;
    };
}

#endif
