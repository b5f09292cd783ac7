#include "Support/SupportError.h"

#include "Support/DrovoAbort.h"

#include <array>

namespace Drovo::Support {
namespace {

struct SupportErrorRecord
{
    SupportErrorType m_errType;
    DiagState m_diagState;
    const char* m_messageKey;
};

// Indexed by SupportErrorType; every row carries its own type so that a gap or
// a swap is caught (at compile time below, and again by Init).
constexpr std::array<SupportErrorRecord, DV_ERR_COUNT> s_supportErrors = {{
    {DV_ERR_STR_RIGHT_TRUNC, DIAG_STR_RIGHT_TRUNC_WARNING, "StrRightTrunc"}, // 01004
    {DV_ERR_FRACTIONAL_TRUNC, DIAG_FRACTIONAL_TRUNC, "FractionalTrunc"}, // 01S07
    {DV_ERR_RESTRICTED_DATA_TYPE_ATTR_VIOLATION, DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION, "RestrictedDataTypeAttrViolation"}, // 07006
    {DV_ERR_INVALID_MULTI_FIELD_INTERVAL_CONVERSION, DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION, "InvalidMultiFieldIntervalConversion"}, // 07006
    {DV_ERR_STR_RIGHT_TRUNC_ERR, DIAG_STR_RIGHT_TRUNC_ERR, "StrRightTruncErr"}, // 22001
    {DV_ERR_NUMERIC_VAL_OUT_OF_RANGE, DIAG_NUMERIC_VAL_OUT_OF_RANGE, "NumericValOutOfRange"}, // 22003
    {DV_ERR_INVALID_DATETIME_FORMAT, DIAG_INVALID_DATETIME_FORMAT, "InvalidDatetimeFormat"}, // 22007
    {DV_ERR_INVALID_DATE_FORMAT, DIAG_INVALID_DATETIME_FORMAT, "InvalidDateFormat"}, // 22007
    {DV_ERR_INVALID_TIME_FORMAT, DIAG_INVALID_DATETIME_FORMAT, "InvalidTimeFormat"}, // 22007
    {DV_ERR_INVALID_TIMESTAMP_FORMAT, DIAG_INVALID_DATETIME_FORMAT, "InvalidTimestampFormat"}, // 22007
    {DV_ERR_INVALID_DATETIME_VALUE, DIAG_INVALID_DATETIME_FORMAT, "InvalidDatetimeValue"}, // 22007
    {DV_ERR_INVALID_DATE_VALUE, DIAG_INVALID_DATETIME_FORMAT, "InvalidDateValue"}, // 22007
    {DV_ERR_INVALID_TIME_VALUE, DIAG_INVALID_DATETIME_FORMAT, "InvalidTimeValue"}, // 22007
    {DV_ERR_INVALID_TIMESTAMP_VALUE, DIAG_INVALID_DATETIME_FORMAT, "InvalidTimestampValue"}, // 22007
    {DV_ERR_INVALID_YEARMONTH_INTERVAL_VALUE, DIAG_INVALID_DATETIME_FORMAT, "InvalidYearMonthIntervalValue"}, // 22007
    {DV_ERR_INVALID_DAYHOUR_INTERVAL_VALUE, DIAG_INVALID_DATETIME_FORMAT, "InvalidDayHourIntervalValue"}, // 22007
    {DV_ERR_INVALID_DAYMINUTE_INTERVAL_VALUE, DIAG_INVALID_DATETIME_FORMAT, "InvalidDayMinuteIntervalValue"}, // 22007
    {DV_ERR_INVALID_DAYSECOND_INTERVAL_VALUE, DIAG_INVALID_DATETIME_FORMAT, "InvalidDaySecondIntervalValue"}, // 22007
    {DV_ERR_INVALID_HOURMINUTE_INTERVAL_VALUE, DIAG_INVALID_DATETIME_FORMAT, "InvalidHourMinuteIntervalValue"}, // 22007
    {DV_ERR_INVALID_HOURSECOND_INTERVAL_VALUE, DIAG_INVALID_DATETIME_FORMAT, "InvalidHourSecondIntervalValue"}, // 22007
    {DV_ERR_INVALID_MINUTESECOND_INTERVAL_VALUE, DIAG_INVALID_DATETIME_FORMAT, "InvalidMinuteSecondIntervalValue"}, // 22007
    {DV_ERR_INVALID_SECOND_INTERVAL_VALUE, DIAG_INVALID_DATETIME_FORMAT, "InvalidSecondIntervalValue"}, // 22007
    {DV_ERR_INVALID_SINGLE_FIELD_INTERVAL_VALUE, DIAG_INVALID_DATETIME_FORMAT, "InvalidSingleFieldIntervalValue"}, // 22007
    {DV_ERR_INTERVAL_ARITH_OVERFLOW, DIAG_DATETIME_FIELD_OVERFLOW, "IntervalArithOverflow"}, // 22008
    {DV_ERR_DATETIME_FIELD_OVERFLOW, DIAG_DATETIME_FIELD_OVERFLOW, "DatetimeFieldOverflow"}, // 22008
    {DV_ERR_INTERVAL_FIELD_OVERFLOW, DIAG_INTERVAL_FIELD_OVERFLOW, "IntervalFieldOverflow"}, // 22015
    {DV_ERR_LEADING_PRECISION_EXCEEDED, DIAG_INTERVAL_FIELD_OVERFLOW, "LeadingPrecisionExceeded"}, // 22015
    {DV_ERR_FRACTIONAL_PRECISION_EXCEEDED, DIAG_INTERVAL_FIELD_OVERFLOW, "FractionalPrecisionExceeded"}, // 22015
    {DV_ERR_INVALID_CHAR_VAL_FOR_CAST, DIAG_INVALID_CHAR_VAL_FOR_CAST, "InvalidCharValForCast"}, // 22018
    {DV_ERR_INVALID_GUID_VALUE, DIAG_INVALID_CHAR_VAL_FOR_CAST, "InvalidGuidValue"}, // 22018
    {DV_ERR_CONV_INVALID_DATA, DIAG_GENERAL_ERROR, "ConvInvalidData"}, // HY000
    {DV_ERR_CONV_LOGIC_ERROR, DIAG_GENERAL_ERROR, "ConvLogicError"}, // HY000
    {DV_ERR_INVALID_ARG, DIAG_GENERAL_ERROR, "InvalidArgument"}, // HY000
    {DV_ERR_INVALID_ARG_PARAM, DIAG_GENERAL_ERROR, "InvalidArgumentParam"}, // HY000
    {DV_ERR_INVALID_OPR, DIAG_GENERAL_ERROR, "InvalidOperation"}, // HY000
    {DV_ERR_DATA_CONV_ALG_ERROR, DIAG_GENERAL_ERROR, "DataConvAlgorithmError"}, // HY000
    {DV_ERR_DATA_CONV_NOT_SUPPORTED, DIAG_GENERAL_ERROR, "DataConvNotSupported"}, // HY000
    {DV_ERR_DATA_CONV_ALG_NOT_SUPPORTED, DIAG_GENERAL_ERROR, "DataConvAlgorithmNotSupported"}, // HY000
    {DV_ERR_SEM_MAX_VALUE, DIAG_GENERAL_ERROR, "ErrSemaphoreMaxValue"}, // HY000
    {DV_ERR_SEM_INIT, DIAG_GENERAL_ERROR, "ErrSemaphoreInit"}, // HY000
    {DV_ERR_ZIV_C_TYPE_NOT_FOUND, DIAG_GENERAL_ERROR, "ZIVTypeNotFoundForCType"}, // HY000
    {DV_ERR_ZIV_NUMERIC_ARITHMETIC, DIAG_GENERAL_ERROR, "ZIVNumericArithmeticError"}, // HY000
    {DV_ERR_ZIV_NUMERIC_OPERATION_ON_INVALID, DIAG_GENERAL_ERROR, "ZIVNumericOperationOnInvalid"}, // HY000
    {DV_ERR_ZIV_NUMERIC_STRING, DIAG_INVALID_CHAR_VAL_FOR_CAST, "ZIVNumericStringError"}, // 22018
    {DV_ERR_ZIV_NUMERIC_VALUE, DIAG_GENERAL_ERROR, "ZIVNumericValueError"}, // HY000
    {DV_ERR_ZIV_NUMERIC_RANGE, DIAG_GENERAL_ERROR, "ZIVNumericOutOfRangeError"}, // HY000
    {DV_ERR_ZIV_SQL_TYPE_NOT_FOUND, DIAG_GENERAL_ERROR, "ZIVTypeNotFoundForSqlType"}, // HY000
    {DV_ERR_UNEXPECTED_BUFFER_END, DIAG_GENERAL_ERROR, "UnexpectedBufferEnd"}, // HY000
    {DV_ERR_BUFFER_DESCRIPTOR_LOOP, DIAG_GENERAL_ERROR, "DetectedBufferDescriptorLoop"}, // HY000
    {DV_ERR_CANNOT_GENERATE_HANDLE, DIAG_GENERAL_ERROR, "CannotGenerateHandle"}, // HY000
    {DV_ERR_WARNING_LISTENER_NOT_VALID, DIAG_GENERAL_ERROR, "WarningListenerNotValid"}, // HY000
    {DV_ERR_PREC_LESS_THAN_ZERO, DIAG_GENERAL_ERROR, "PrecLessThanZero"}, // HY000
    {DV_ERR_PREC_EXCEEDED, DIAG_GENERAL_ERROR, "MaxPrecisionExceeded"}, // HY000
    {DV_ERR_SCALE_LESS_THAN_ZERO, DIAG_GENERAL_ERROR, "ScaleLessThanZero"}, // HY000
    {DV_ERR_HANDLE_INSERTION_FAILED, DIAG_GENERAL_ERROR, "HandleInsertionFailed"}, // HY000
    {DV_ERR_INVALID_SQL_ZIV_TYPE, DIAG_GENERAL_ERROR, "SQLTDWTypeNotSupported"}, // HY000
    {DV_ERR_INVALID_SQL_TYPE, DIAG_GENERAL_ERROR, "SQLTypeNotSupported"}, // HY000
    {DV_ERR_INVALID_PARAM_SQL_TYPE, DIAG_INVALID_SQL_DATA_TYPE, "InvalidParamSqlDataType"}, // HY004
    {DV_ERR_OUT_OF_MEMORY, DIAG_MEM_MGMT_ERR, "OutOfMemoryError"}, // HY013
    {DV_ERR_OUT_OF_MEM_TO_SERIALIZE, DIAG_MEM_MGMT_ERR, "OutOfMemToSerialize"}, // HY013
    {DV_ERR_IS_AUTH_FAILED, DIAG_GENERAL_ERROR, "IntegratedSecurityAuthFailed"}, // HY000
    {DV_ERR_IS_ACQUIRE_CRED_FAILED, DIAG_GENERAL_ERROR, "FailedToAcquireCredentials"}, // HY000
    {DV_ERR_GSSAPI_LOAD_FAILED, DIAG_GENERAL_ERROR, "GSSAPILoadFailed"}, // HY000
    {DV_ERR_IS_IMPERSONATION_FAILED, DIAG_GENERAL_ERROR, "ThreadImpersonationFailed"}, // HY000
    {DV_ERR_FAILED_GET_USERNAME, DIAG_GENERAL_ERROR, "FailedToGetUsername"}, // HY000
    {DV_ERR_SEC_CONTEXT_IN_PROGRESS, DIAG_GENERAL_ERROR, "SecurityContextInProgress"}, // HY000
    {DV_ERR_NO_SECURITY_API, DIAG_GENERAL_ERROR, "NoSecurityAPI"}, // HY000
    {DV_ERR_INVALID_NUMERIC, DIAG_GENERAL_ERROR, "InvalidNumeric"}, // HY000
    {DV_ERR_LIB_LOAD, DIAG_GENERAL_ERROR, "LibLoadErr"}, // HY000
    {DV_ERR_LIBS_LOAD, DIAG_GENERAL_ERROR, "LibsLoadErr"}, // HY000
    {DV_ERR_LIB_FCT_LOAD, DIAG_GENERAL_ERROR, "LibFunctLoadErr"}, // HY000
    {DV_ERR_SWAP_ENCRYPT, DIAG_GENERAL_ERROR, "SwapFileEncryptErr"}, // HY000
    {DV_ERR_SWAP_LIMIT, DIAG_GENERAL_ERROR, "SwapLimitErr"}, // HY000
    {DV_ERR_SWAP_WRITE, DIAG_GENERAL_ERROR, "SwapWriteError"}, // HY000
    {DV_ERR_PARSE_CONN_STR, DIAG_GENERAL_ERROR, "InvalidConnStr"}, // HY000
    {DV_ERR_CHECK_VALIDITY_FAILED, DIAG_GENERAL_ERROR, "CheckValidityFailed"}, // HY000
    {DV_ERR_ICU, DIAG_GENERAL_ERROR, "ICUError"}, // HY000
    {DV_ERR_LOAD_FCT_MAIN_PROC, DIAG_GENERAL_ERROR, "MainProcFunctLoadErr"}, // HY000
    {DV_ERR_PROCESS_HANDLE, DIAG_GENERAL_ERROR, "ProcessHandleError"}, // HY000
}};

static_assert(s_supportErrors.size() == 79);

constexpr bool IsInEnumeratorOrder()
{
    for (std::size_t i = 0; i < s_supportErrors.size(); ++i)
    {
        if (static_cast<std::size_t>(s_supportErrors[i].m_errType) != i ||
            DIAG_INVALID == s_supportErrors[i].m_diagState)
        {
            return false;
        }
    }
    return true;
}
static_assert(IsInEnumeratorOrder(), "support errors must be listed in enumerator order, each with a state");

const SupportErrorRecord& GetRecord(SupportErrorType in_errType, const char* in_function)
{
    DROVO_ASSERT_NAMED(in_function, in_errType >= DV_ERR_MIN);
    DROVO_ASSERT_NAMED(in_function, in_errType <= DV_ERR_MAX);
    const SupportErrorRecord& rec = s_supportErrors[static_cast<std::size_t>(in_errType)];
    DROVO_ASSERT_NAMED(in_function, rec.m_errType == in_errType);
    return rec;
}

} // namespace

const char* GetSupportErrorKeyText(SupportErrorType in_errType)
{
    return GetRecord(in_errType, "GetSupportErrorKeyText").m_messageKey;
}

SupportError::SupportError(SupportErrorType in_errType)
{
    Init(in_errType);
    DROVO_ASSERT_NAMED("SupportError::SupportError", DIAG_INVALID != m_diagState);
}

SupportError::SupportError(SupportErrorType in_errType, std::int64_t in_rowNumber, std::int32_t in_columnNumber) :
    m_rowNumber(in_rowNumber),
    m_columnNumber(in_columnNumber)
{
    Init(in_errType);
    DROVO_ASSERT_NAMED("SupportError::SupportError", DIAG_INVALID != m_diagState);
}

void SupportError::Init(SupportErrorType in_errType)
{
    const SupportErrorRecord& rec = GetRecord(in_errType, "SupportError::Init");
    m_diagState = rec.m_diagState;
    // The keys are ASCII, so the narrow assignment is exact in any application
    // encoding (and accepted before it is initialised).
    m_messageKey = rec.m_messageKey;
}

} // namespace Drovo::Support
