/*
 * Turns the outcome of a value conversion into a diagnostic that can be thrown. One constructor
 * takes severity and state from the caller; the other derives both from a conversion code through
 * SetDiagStateForConversionResult. The two truncation codes become warnings and the other failure
 * codes errors.
 */
#include "ODBC/ODBCDiagnostics/DataWarningOrError.h"

#include "Support/DrovoAbort.h"
#include "Support/LocalizableDiagnostic.h"

namespace Drovo::ODBC
{
    using namespace Drovo::Support;

    DataWarningOrError::DataWarningOrError(bool in_isError, DiagState in_diagState, const drovo_wstring& in_key,
                                           std::int64_t in_row, std::int32_t in_column)
        : ErrorException(in_diagState, ODBC_ERROR, in_key, in_row, in_column), m_isError(in_isError)
    {
    }

    // The values given to the base and to m_isError are only a start that the body overwrites:
    // DATA_CONV_STRING_TRUNCATED begins as an error and ends as a warning.
    DataWarningOrError::DataWarningOrError(DataConversionCode in_code, const drovo_wstring& in_key, std::int64_t in_row,
                                           std::int32_t in_column)
        : ErrorException(DIAG_GENERAL_ERROR, ODBC_ERROR, in_key, in_row, in_column), m_isError(true)
    {
        SetDiagStateForConversionResult(in_code);
    }

    // Each accepted code sets severity and state together, so a second call leaves nothing of the
    // first.
    void DataWarningOrError::SetDiagStateForConversionResult(DataConversionCode in_code)
    {
        switch (in_code)
        {
            case DATA_CONV_FAILED:
                m_isError = true;
                SetDiagState(DIAG_GENERAL_ERROR);
                return;
            case DATA_CONV_SUCCESS:
                // A success has no diagnostic to carry, so reaching this is a mistake in the
                // calling code.
                DROVO_ABORT("ZIV_CONV_SUCCESS was passed in");
            case DATA_CONV_INVALID_DATE:
            case DATA_CONV_INVALID_TIME:
                m_isError = true;
                SetDiagState(DIAG_INVALID_DATETIME_FORMAT);
                return;
            case DATA_CONV_INVALID_CHAR:
                m_isError = true;
                SetDiagState(DIAG_INVALID_CHAR_VAL_FOR_CAST);
                return;
            case DATA_CONV_OUT_OF_RANGE:
                m_isError = true;
                SetDiagState(DIAG_NUMERIC_VAL_OUT_OF_RANGE);
                return;
            case DATA_CONV_STRING_TRUNCATED:
                m_isError = false;
                SetDiagState(DIAG_STR_RIGHT_TRUNC_WARNING);
                return;
            case DATA_CONV_FRACTION_TRUNCATED:
                m_isError = false;
                SetDiagState(DIAG_FRACTIONAL_TRUNC);
                return;
            case DATA_CONV_OUT_OF_MEMORY:
                m_isError = true;
                SetDiagState(DIAG_MEM_ALLOC_ERR);
                return;
        }
        // Reached by a value outside the enumeration, since each accepted case returns.
        DROVO_INVALID_ENUM(in_code);
    }
}
