// SupportError: one entry of the support-error catalogue (its diagnostic state
// and message key of the SUPPORT_ERROR component) plus the row and column the
// error concerns; the support exceptions are built from it.
#ifndef DROVO_SUPPORT_SUPPORTERROR_H
#define DROVO_SUPPORT_SUPPORTERROR_H

#include "Support/DiagState.h"
#include "Support/drovo_wstring.h"

#include <cstdint>

namespace Drovo::Support
{

    // Selects a support error by number and carries the chosen entry to whoever reports it. A
    // SupportErrorType value goes into a SupportError constructor or Init, which load its
    // diagnostic state and message key; the getters then hand these out with the row and column.
    // The type itself is not stored, so it cannot be read back from the object. The numbers run
    // from 0 to 78 without a gap, but the fixed underlying type lets a cast bring in any 32-bit
    // value, so a type needs a range check before it picks a row.
    enum SupportErrorType : std::int32_t
    {
        // Lower bound of the range, not an error of its own. It shares the value 0 with the first
        // entry, so a switch cannot list both as cases.
        DV_ERR_MIN = 0,
        DV_ERR_STR_RIGHT_TRUNC = 0,
        DV_ERR_FRACTIONAL_TRUNC = 1,
        DV_ERR_RESTRICTED_DATA_TYPE_ATTR_VIOLATION = 2,
        DV_ERR_INVALID_MULTI_FIELD_INTERVAL_CONVERSION = 3,
        DV_ERR_STR_RIGHT_TRUNC_ERR = 4,
        DV_ERR_NUMERIC_VAL_OUT_OF_RANGE = 5,
        DV_ERR_INVALID_DATETIME_FORMAT = 6,
        DV_ERR_INVALID_DATE_FORMAT = 7,
        DV_ERR_INVALID_TIME_FORMAT = 8,
        DV_ERR_INVALID_TIMESTAMP_FORMAT = 9,
        DV_ERR_INVALID_DATETIME_VALUE = 10,
        DV_ERR_INVALID_DATE_VALUE = 11,
        DV_ERR_INVALID_TIME_VALUE = 12,
        DV_ERR_INVALID_TIMESTAMP_VALUE = 13,
        DV_ERR_INVALID_YEARMONTH_INTERVAL_VALUE = 14,
        DV_ERR_INVALID_DAYHOUR_INTERVAL_VALUE = 15,
        DV_ERR_INVALID_DAYMINUTE_INTERVAL_VALUE = 16,
        DV_ERR_INVALID_DAYSECOND_INTERVAL_VALUE = 17,
        DV_ERR_INVALID_HOURMINUTE_INTERVAL_VALUE = 18,
        DV_ERR_INVALID_HOURSECOND_INTERVAL_VALUE = 19,
        DV_ERR_INVALID_MINUTESECOND_INTERVAL_VALUE = 20,
        DV_ERR_INVALID_SECOND_INTERVAL_VALUE = 21,
        DV_ERR_INVALID_SINGLE_FIELD_INTERVAL_VALUE = 22,
        DV_ERR_INTERVAL_ARITH_OVERFLOW = 23,
        DV_ERR_DATETIME_FIELD_OVERFLOW = 24,
        DV_ERR_INTERVAL_FIELD_OVERFLOW = 25,
        DV_ERR_LEADING_PRECISION_EXCEEDED = 26,
        DV_ERR_FRACTIONAL_PRECISION_EXCEEDED = 27,
        DV_ERR_INVALID_CHAR_VAL_FOR_CAST = 28,
        DV_ERR_INVALID_GUID_VALUE = 29,
        DV_ERR_CONV_INVALID_DATA = 30,
        DV_ERR_CONV_LOGIC_ERROR = 31,
        DV_ERR_INVALID_ARG = 32,
        DV_ERR_INVALID_ARG_PARAM = 33,
        DV_ERR_INVALID_OPR = 34,
        DV_ERR_DATA_CONV_ALG_ERROR = 35,
        DV_ERR_DATA_CONV_NOT_SUPPORTED = 36,
        DV_ERR_DATA_CONV_ALG_NOT_SUPPORTED = 37,
        DV_ERR_SEM_MAX_VALUE = 38,
        DV_ERR_SEM_INIT = 39,
        DV_ERR_ZIV_C_TYPE_NOT_FOUND = 40,
        DV_ERR_ZIV_NUMERIC_ARITHMETIC = 41,
        DV_ERR_ZIV_NUMERIC_OPERATION_ON_INVALID = 42,
        DV_ERR_ZIV_NUMERIC_STRING = 43,
        DV_ERR_ZIV_NUMERIC_VALUE = 44,
        DV_ERR_ZIV_NUMERIC_RANGE = 45,
        DV_ERR_ZIV_SQL_TYPE_NOT_FOUND = 46,
        DV_ERR_UNEXPECTED_BUFFER_END = 47,
        DV_ERR_BUFFER_DESCRIPTOR_LOOP = 48,
        DV_ERR_CANNOT_GENERATE_HANDLE = 49,
        DV_ERR_WARNING_LISTENER_NOT_VALID = 50,
        DV_ERR_PREC_LESS_THAN_ZERO = 51,
        DV_ERR_PREC_EXCEEDED = 52,
        DV_ERR_SCALE_LESS_THAN_ZERO = 53,
        DV_ERR_HANDLE_INSERTION_FAILED = 54,
        DV_ERR_INVALID_SQL_ZIV_TYPE = 55,
        DV_ERR_INVALID_SQL_TYPE = 56,
        DV_ERR_INVALID_PARAM_SQL_TYPE = 57,
        DV_ERR_OUT_OF_MEMORY = 58,
        DV_ERR_OUT_OF_MEM_TO_SERIALIZE = 59,
        DV_ERR_IS_AUTH_FAILED = 60,
        DV_ERR_IS_ACQUIRE_CRED_FAILED = 61,
        DV_ERR_GSSAPI_LOAD_FAILED = 62,
        DV_ERR_IS_IMPERSONATION_FAILED = 63,
        DV_ERR_FAILED_GET_USERNAME = 64,
        DV_ERR_SEC_CONTEXT_IN_PROGRESS = 65,
        DV_ERR_NO_SECURITY_API = 66,
        DV_ERR_INVALID_NUMERIC = 67,
        DV_ERR_LIB_LOAD = 68,
        DV_ERR_LIBS_LOAD = 69,
        DV_ERR_LIB_FCT_LOAD = 70,
        DV_ERR_SWAP_ENCRYPT = 71,
        DV_ERR_SWAP_LIMIT = 72,
        DV_ERR_SWAP_WRITE = 73,
        DV_ERR_PARSE_CONN_STR = 74,
        DV_ERR_CHECK_VALIDITY_FAILED = 75,
        DV_ERR_ICU = 76,
        DV_ERR_LOAD_FCT_MAIN_PROC = 77,
        DV_ERR_PROCESS_HANDLE = 78,
        // Equals the last entry, not one past it, so DV_ERR_COUNT adds 1: 78 + 1 gives 79 rows. An
        // entry appended at the end has to raise this bound too, or it would count as outside the
        // catalogue.
        DV_ERR_MAX = 78
    };

    // Number of catalogue rows (DV_ERR_MIN .. DV_ERR_MAX).
    inline constexpr std::int32_t DV_ERR_COUNT = DV_ERR_MAX + 1;

    // The catalogue's message key of a type, a static ASCII text; a type outside
    // DV_ERR_MIN..DV_ERR_MAX ends the process.
    const char* GetSupportErrorKeyText(SupportErrorType in_errType);

    // Declaring the constructors below suppresses the default one, so an object has to start from
    // a catalogue type.
    class SupportError
    {
    public:
        // Row and column -1. A type outside the catalogue ends the process.
        explicit SupportError(SupportErrorType in_errType);

        // Sets the position along with the type. No setter exists for it, so it stays until the
        // whole object is assigned.
        SupportError(SupportErrorType in_errType, std::int64_t in_rowNumber, std::int32_t in_columnNumber);

        // Loads the catalogue row of a type (state and key); the row and column
        // are kept.
        void Init(SupportErrorType in_errType);

        DiagState GetDiagState() const { return m_diagState; }
        std::int64_t GetRowNumber() const { return m_rowNumber; }
        std::int32_t GetColumnNumber() const { return m_columnNumber; }
        // Refers to the member itself: the reference ends with the object, and a later Init
        // changes what it shows.
        const drovo_wstring& GetMessageKey() const { return m_messageKey; }

    private:
        DiagState m_diagState = DIAG_INVALID;
        // -1 means that no row was given. Rows are 64 bits wide and columns 32, so a row must not
        // pass through the column's type.
        std::int64_t m_rowNumber = -1;
        std::int32_t m_columnNumber = -1;
        drovo_wstring m_messageKey;
    };

} // namespace Drovo::Support

#endif
