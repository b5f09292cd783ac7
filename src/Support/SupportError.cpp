/*
 * Turns a SupportErrorType into the diagnostic state and message key an error carries. A constant
 * table maps each type to a row of the message catalogue, and GetRecord is the checked way into it
 * by type. Both constructors go through Init, which copies state and key out of that catalogue
 * row, while GetSupportErrorKeyText serves the key as narrow text from a table built on its first
 * call. A row's position is its type's number, so a new enumerator needs its row at the matching
 * place, and the build stops when the two disagree.
 */
#include "Support/SupportError.h"

#include "Support/DrovoAbort.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/Immortal.h"

#include <array>
#include <string>

namespace Drovo::Support
{
    namespace
    {

        // Pairs a type with its message instead of storing the state and key again, so the
        // catalogue stays their single source; the states beside the rows below are comments, not
        // input to the lookup.
        struct SupportErrorRecord
        {
            // Repeats the row's own index: DV_ERR_NUMERIC_VAL_OUT_OF_RANGE has the value 5 and
            // stands in row 5, after five others.
            SupportErrorType m_errType;
            // The catalogue row that holds the type's state and key.
            SupportMessage m_message;
        };

        // Indexed by SupportErrorType; every row carries its own type so that a gap or
        // a swap is caught (at compile time below, and again by Init).
        constexpr std::array<SupportErrorRecord, DV_ERR_COUNT> s_supportErrors = {{
            {DV_ERR_STR_RIGHT_TRUNC, SupportMessage::StrRightTrunc},                                       // 01004
            {DV_ERR_FRACTIONAL_TRUNC, SupportMessage::FractionalTrunc},                                    // 01S07
            {DV_ERR_RESTRICTED_DATA_TYPE_ATTR_VIOLATION, SupportMessage::RestrictedDataTypeAttrViolation}, // 07006
            {DV_ERR_INVALID_MULTI_FIELD_INTERVAL_CONVERSION,
             SupportMessage::InvalidMultiFieldIntervalConversion},                                          // 07006
            {DV_ERR_STR_RIGHT_TRUNC_ERR, SupportMessage::StrRightTruncErr},                                 // 22001
            {DV_ERR_NUMERIC_VAL_OUT_OF_RANGE, SupportMessage::NumericValOutOfRange},                        // 22003
            {DV_ERR_INVALID_DATETIME_FORMAT, SupportMessage::InvalidDatetimeFormat},                        // 22007
            {DV_ERR_INVALID_DATE_FORMAT, SupportMessage::InvalidDateFormat},                                // 22007
            {DV_ERR_INVALID_TIME_FORMAT, SupportMessage::InvalidTimeFormat},                                // 22007
            {DV_ERR_INVALID_TIMESTAMP_FORMAT, SupportMessage::InvalidTimestampFormat},                      // 22007
            {DV_ERR_INVALID_DATETIME_VALUE, SupportMessage::InvalidDatetimeValue},                          // 22007
            {DV_ERR_INVALID_DATE_VALUE, SupportMessage::InvalidDateValue},                                  // 22007
            {DV_ERR_INVALID_TIME_VALUE, SupportMessage::InvalidTimeValue},                                  // 22007
            {DV_ERR_INVALID_TIMESTAMP_VALUE, SupportMessage::InvalidTimestampValue},                        // 22007
            {DV_ERR_INVALID_YEARMONTH_INTERVAL_VALUE, SupportMessage::InvalidYearMonthIntervalValue},       // 22007
            {DV_ERR_INVALID_DAYHOUR_INTERVAL_VALUE, SupportMessage::InvalidDayHourIntervalValue},           // 22007
            {DV_ERR_INVALID_DAYMINUTE_INTERVAL_VALUE, SupportMessage::InvalidDayMinuteIntervalValue},       // 22007
            {DV_ERR_INVALID_DAYSECOND_INTERVAL_VALUE, SupportMessage::InvalidDaySecondIntervalValue},       // 22007
            {DV_ERR_INVALID_HOURMINUTE_INTERVAL_VALUE, SupportMessage::InvalidHourMinuteIntervalValue},     // 22007
            {DV_ERR_INVALID_HOURSECOND_INTERVAL_VALUE, SupportMessage::InvalidHourSecondIntervalValue},     // 22007
            {DV_ERR_INVALID_MINUTESECOND_INTERVAL_VALUE, SupportMessage::InvalidMinuteSecondIntervalValue}, // 22007
            {DV_ERR_INVALID_SECOND_INTERVAL_VALUE, SupportMessage::InvalidSecondIntervalValue},             // 22007
            {DV_ERR_INVALID_SINGLE_FIELD_INTERVAL_VALUE, SupportMessage::InvalidSingleFieldIntervalValue},  // 22007
            {DV_ERR_INTERVAL_ARITH_OVERFLOW, SupportMessage::IntervalArithOverflow},                        // 22008
            {DV_ERR_DATETIME_FIELD_OVERFLOW, SupportMessage::DatetimeFieldOverflow},                        // 22008
            {DV_ERR_INTERVAL_FIELD_OVERFLOW, SupportMessage::IntervalFieldOverflow},                        // 22015
            {DV_ERR_LEADING_PRECISION_EXCEEDED, SupportMessage::LeadingPrecisionExceeded},                  // 22015
            {DV_ERR_FRACTIONAL_PRECISION_EXCEEDED, SupportMessage::FractionalPrecisionExceeded},            // 22015
            {DV_ERR_INVALID_CHAR_VAL_FOR_CAST, SupportMessage::InvalidCharValForCast},                      // 22018
            {DV_ERR_INVALID_GUID_VALUE, SupportMessage::InvalidGuidValue},                                  // 22018
            {DV_ERR_CONV_INVALID_DATA, SupportMessage::ConvInvalidData},                                    // HY000
            {DV_ERR_CONV_LOGIC_ERROR, SupportMessage::ConvLogicError},                                      // HY000
            {DV_ERR_INVALID_ARG, SupportMessage::InvalidArgument},                                          // HY000
            {DV_ERR_INVALID_ARG_PARAM, SupportMessage::InvalidArgumentParam},                               // HY000
            {DV_ERR_INVALID_OPR, SupportMessage::InvalidOperation},                                         // HY000
            {DV_ERR_DATA_CONV_ALG_ERROR, SupportMessage::DataConvAlgorithmError},                           // HY000
            {DV_ERR_DATA_CONV_NOT_SUPPORTED, SupportMessage::DataConvNotSupported},                         // HY000
            {DV_ERR_DATA_CONV_ALG_NOT_SUPPORTED, SupportMessage::DataConvAlgorithmNotSupported},            // HY000
            {DV_ERR_SEM_MAX_VALUE, SupportMessage::ErrSemaphoreMaxValue},                                   // HY000
            {DV_ERR_SEM_INIT, SupportMessage::ErrSemaphoreInit},                                            // HY000
            {DV_ERR_ZIV_C_TYPE_NOT_FOUND, SupportMessage::ZIVTypeNotFoundForCType},                         // HY000
            {DV_ERR_ZIV_NUMERIC_ARITHMETIC, SupportMessage::ZIVNumericArithmeticError},                     // HY000
            {DV_ERR_ZIV_NUMERIC_OPERATION_ON_INVALID, SupportMessage::ZIVNumericOperationOnInvalid},        // HY000
            {DV_ERR_ZIV_NUMERIC_STRING, SupportMessage::ZIVNumericStringError},                             // 22018
            {DV_ERR_ZIV_NUMERIC_VALUE, SupportMessage::ZIVNumericValueError},                               // HY000
            {DV_ERR_ZIV_NUMERIC_RANGE, SupportMessage::ZIVNumericOutOfRangeError},                          // HY000
            {DV_ERR_ZIV_SQL_TYPE_NOT_FOUND, SupportMessage::ZIVTypeNotFoundForSqlType},                     // HY000
            {DV_ERR_UNEXPECTED_BUFFER_END, SupportMessage::UnexpectedBufferEnd},                            // HY000
            {DV_ERR_BUFFER_DESCRIPTOR_LOOP, SupportMessage::DetectedBufferDescriptorLoop},                  // HY000
            {DV_ERR_CANNOT_GENERATE_HANDLE, SupportMessage::CannotGenerateHandle},                          // HY000
            {DV_ERR_WARNING_LISTENER_NOT_VALID, SupportMessage::WarningListenerNotValid},                   // HY000
            {DV_ERR_PREC_LESS_THAN_ZERO, SupportMessage::PrecLessThanZero},                                 // HY000
            {DV_ERR_PREC_EXCEEDED, SupportMessage::MaxPrecisionExceeded},                                   // HY000
            {DV_ERR_SCALE_LESS_THAN_ZERO, SupportMessage::ScaleLessThanZero},                               // HY000
            {DV_ERR_HANDLE_INSERTION_FAILED, SupportMessage::HandleInsertionFailed},                        // HY000
            {DV_ERR_INVALID_SQL_ZIV_TYPE, SupportMessage::SQLTDWTypeNotSupported},                          // HY000
            {DV_ERR_INVALID_SQL_TYPE, SupportMessage::SQLTypeNotSupported},                                 // HY000
            {DV_ERR_INVALID_PARAM_SQL_TYPE, SupportMessage::InvalidParamSqlDataType},                       // HY004
            {DV_ERR_OUT_OF_MEMORY, SupportMessage::OutOfMemoryError},                                       // HY013
            {DV_ERR_OUT_OF_MEM_TO_SERIALIZE, SupportMessage::OutOfMemToSerialize},                          // HY013
            {DV_ERR_IS_AUTH_FAILED, SupportMessage::IntegratedSecurityAuthFailed},                          // HY000
            {DV_ERR_IS_ACQUIRE_CRED_FAILED, SupportMessage::FailedToAcquireCredentials},                    // HY000
            {DV_ERR_GSSAPI_LOAD_FAILED, SupportMessage::GSSAPILoadFailed},                                  // HY000
            {DV_ERR_IS_IMPERSONATION_FAILED, SupportMessage::ThreadImpersonationFailed},                    // HY000
            {DV_ERR_FAILED_GET_USERNAME, SupportMessage::FailedToGetUsername},                              // HY000
            {DV_ERR_SEC_CONTEXT_IN_PROGRESS, SupportMessage::SecurityContextInProgress},                    // HY000
            {DV_ERR_NO_SECURITY_API, SupportMessage::NoSecurityAPI},                                        // HY000
            {DV_ERR_INVALID_NUMERIC, SupportMessage::InvalidNumeric},                                       // HY000
            {DV_ERR_LIB_LOAD, SupportMessage::LibLoadErr},                                                  // HY000
            {DV_ERR_LIBS_LOAD, SupportMessage::LibsLoadErr},                                                // HY000
            {DV_ERR_LIB_FCT_LOAD, SupportMessage::LibFunctLoadErr},                                         // HY000
            {DV_ERR_SWAP_ENCRYPT, SupportMessage::SwapFileEncryptErr},                                      // HY000
            {DV_ERR_SWAP_LIMIT, SupportMessage::SwapLimitErr},                                              // HY000
            {DV_ERR_SWAP_WRITE, SupportMessage::SwapWriteError},                                            // HY000
            {DV_ERR_PARSE_CONN_STR, SupportMessage::InvalidConnStr},                                        // HY000
            {DV_ERR_CHECK_VALIDITY_FAILED, SupportMessage::CheckValidityFailed},                            // HY000
            {DV_ERR_ICU, SupportMessage::ICUError},                                                         // HY000
            {DV_ERR_LOAD_FCT_MAIN_PROC, SupportMessage::MainProcFunctLoadErr},                              // HY000
            {DV_ERR_PROCESS_HANDLE, SupportMessage::ProcessHandleError},                                    // HY000
        }};

        // The array's length is DV_ERR_COUNT, so this pins the number of enumerators: adding or
        // removing one stops the build here until the number is changed too. The length alone
        // can't show a forgotten row, because places without an initialiser are filled with zeros;
        // the order check finds that.
        static_assert(s_supportErrors.size() == 79);

        // Runs at compile time for the assertion below. It looks at the types only; which message
        // a type is paired with has to be checked by reading the row.
        constexpr bool IsInEnumeratorOrder()
        {
            for (std::size_t i = 0; i < s_supportErrors.size(); ++i)
            {
                // With the first two rows swapped, row 0 would carry DV_ERR_FRACTIONAL_TRUNC,
                // which is 1, and the result is false. A forgotten last row fails too: 80
                // enumerators with 79 rows leave row 79 zero-filled, so its type reads 0 instead
                // of 79.
                if (static_cast<std::size_t>(s_supportErrors[i].m_errType) != i)
                {
                    return false;
                }
            }
            return true;
        }
        static_assert(IsInEnumeratorOrder(), "support errors must be listed in enumerator order");

        // in_function is the caller's name, handed to the assertions so that a failure can be
        // traced to the function that was given the bad type. The reference returned points into
        // the constant table and stays valid for the life of the process.
        const SupportErrorRecord& GetRecord(SupportErrorType in_errType, const char* in_function)
        {
            // Both bounds are tested before the lookup, because operator[] of std::array promises
            // no check of its own and the cast would turn a negative value into a huge index.
            DROVO_ASSERT_NAMED(in_function, in_errType >= DV_ERR_MIN);
            DROVO_ASSERT_NAMED(in_function, in_errType <= DV_ERR_MAX);
            const SupportErrorRecord& rec = s_supportErrors[static_cast<std::size_t>(in_errType)];
            DROVO_ASSERT_NAMED(in_function, rec.m_errType == in_errType);
            return rec;
        }

    } // namespace

    // The pointer returned belongs to the static table: the caller must not free it, and repeated
    // calls for one type give the same address, as the strings are not changed once built.
    const char* GetSupportErrorKeyText(SupportErrorType in_errType)
    {
        // The keys are ASCII: each narrow copy is exact.
        static const Support::Immortal<std::array<std::string, DV_ERR_COUNT>> s_keys = []
        {
            // The lambda runs once, on the first call; the language makes other threads that
            // arrive meanwhile wait until the array is complete, so reading it needs no lock.
            std::array<std::string, DV_ERR_COUNT> keys;
            for (std::size_t i = 0; i < keys.size(); ++i)
            {
                // Place i of the keys matches row i of the error table, and so the type whose
                // value is i. The view only looks at the UTF-16 key; the copy is made next.
                const std::u16string_view key = RowOf(s_supportErrors[i].m_message).m_key;
                // Each UTF-16 unit is narrowed to one char: 0x0041 becomes 0x41, "A". A unit such
                // as 0x0141 would also end as 0x41, which is why the keys have to stay ASCII.
                keys[i].assign(key.begin(), key.end());
            }
            return keys;
        }();
        // Going through GetRecord rather than using in_errType directly puts the range assertions
        // ahead of the index into s_keys.
        return (*s_keys)[static_cast<std::size_t>(GetRecord(in_errType, "GetSupportErrorKeyText").m_errType)].c_str();
    }

    // For an error with no position: the row and column members are not set here.
    SupportError::SupportError(SupportErrorType in_errType)
    {
        Init(in_errType);
        // Init has just overwritten the state, so this tests the catalogue row: one whose state is
        // DIAG_INVALID is caught when the error is built, not later when it is reported.
        DROVO_ASSERT_NAMED("SupportError::SupportError", DIAG_INVALID != m_diagState);
    }

    // The position is stored exactly as given, and Init leaves it alone.
    SupportError::SupportError(SupportErrorType in_errType, std::int64_t in_rowNumber, std::int32_t in_columnNumber)
        : m_rowNumber(in_rowNumber), m_columnNumber(in_columnNumber)
    {
        Init(in_errType);
        DROVO_ASSERT_NAMED("SupportError::SupportError", DIAG_INVALID != m_diagState);
    }

    // Shared by both constructors. State and key come from one catalogue row, so they can't drift
    // apart: DV_ERR_NUMERIC_VAL_OUT_OF_RANGE selects row 5, whose NumericValOutOfRange leads to
    // state 22003 and that message's key.
    void SupportError::Init(SupportErrorType in_errType)
    {
        const MessageRow<SupportMessage>& row = RowOf(GetRecord(in_errType, "SupportError::Init").m_message);
        m_diagState = row.m_state;
        // Only the key is kept; no message text is put together here.
        m_messageKey = row.Key();
    }

} // namespace Drovo::Support
