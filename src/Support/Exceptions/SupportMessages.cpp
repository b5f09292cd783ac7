/*
 * Holds two constant message tables and hands out their rows by enum value. A raise such as
 * MakeError(id) calls RowOf, which uses the id as an array index, and then builds the exception
 * from the row's state, component and key. That works only while each row stands at the position
 * of its id, so static_asserts check both tables during compilation and no lookup has to search or
 * verify. The first table belongs to the support component alone; the second holds messages raised
 * under other components. Both are constexpr with static lifetime, so they are ready before any
 * dynamic initialization runs.
 */
#include "Support/Exceptions/SupportMessages.h"

#include <array>

namespace Drovo::Support
{
    namespace
    {

        using Id = SupportMessage;

        // The row order must follow the enum: StrRightTrunc is row 0 and FractionalTrunc row 1, so
        // MakeError(SupportMessage::FractionalTrunc) reads s_rows[1] and gets
        // DIAG_FRACTIONAL_TRUNC. To add a message, insert the enumerator before Count and the row
        // at the same position. Many ids share a state, as the date, time and interval value
        // errors share DIAG_INVALID_DATETIME_FORMAT, so the key is what tells them apart.
        // StrRightTrunc and StrRightTruncErr are separate rows because one carries the warning
        // state and the other the error state.
        constexpr std::array<MessageRow<SupportMessage>, static_cast<std::size_t>(SupportMessage::Count)> s_rows{{
            {Id::StrRightTrunc, u"StrRightTrunc", DIAG_STR_RIGHT_TRUNC_WARNING, SUPPORT_ERROR},
            {Id::FractionalTrunc, u"FractionalTrunc", DIAG_FRACTIONAL_TRUNC, SUPPORT_ERROR},
            {Id::RestrictedDataTypeAttrViolation, u"RestrictedDataTypeAttrViolation",
             DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION, SUPPORT_ERROR},
            {Id::InvalidMultiFieldIntervalConversion, u"InvalidMultiFieldIntervalConversion",
             DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION, SUPPORT_ERROR},
            {Id::StrRightTruncErr, u"StrRightTruncErr", DIAG_STR_RIGHT_TRUNC_ERR, SUPPORT_ERROR},
            {Id::NumericValOutOfRange, u"NumericValOutOfRange", DIAG_NUMERIC_VAL_OUT_OF_RANGE, SUPPORT_ERROR},
            {Id::InvalidDatetimeFormat, u"InvalidDatetimeFormat", DIAG_INVALID_DATETIME_FORMAT, SUPPORT_ERROR},
            {Id::InvalidDateFormat, u"InvalidDateFormat", DIAG_INVALID_DATETIME_FORMAT, SUPPORT_ERROR},
            {Id::InvalidTimeFormat, u"InvalidTimeFormat", DIAG_INVALID_DATETIME_FORMAT, SUPPORT_ERROR},
            {Id::InvalidTimestampFormat, u"InvalidTimestampFormat", DIAG_INVALID_DATETIME_FORMAT, SUPPORT_ERROR},
            {Id::InvalidDatetimeValue, u"InvalidDatetimeValue", DIAG_INVALID_DATETIME_FORMAT, SUPPORT_ERROR},
            {Id::InvalidDateValue, u"InvalidDateValue", DIAG_INVALID_DATETIME_FORMAT, SUPPORT_ERROR},
            {Id::InvalidTimeValue, u"InvalidTimeValue", DIAG_INVALID_DATETIME_FORMAT, SUPPORT_ERROR},
            {Id::InvalidTimestampValue, u"InvalidTimestampValue", DIAG_INVALID_DATETIME_FORMAT, SUPPORT_ERROR},
            {Id::InvalidYearMonthIntervalValue, u"InvalidYearMonthIntervalValue", DIAG_INVALID_DATETIME_FORMAT,
             SUPPORT_ERROR},
            {Id::InvalidDayHourIntervalValue, u"InvalidDayHourIntervalValue", DIAG_INVALID_DATETIME_FORMAT,
             SUPPORT_ERROR},
            {Id::InvalidDayMinuteIntervalValue, u"InvalidDayMinuteIntervalValue", DIAG_INVALID_DATETIME_FORMAT,
             SUPPORT_ERROR},
            {Id::InvalidDaySecondIntervalValue, u"InvalidDaySecondIntervalValue", DIAG_INVALID_DATETIME_FORMAT,
             SUPPORT_ERROR},
            {Id::InvalidHourMinuteIntervalValue, u"InvalidHourMinuteIntervalValue", DIAG_INVALID_DATETIME_FORMAT,
             SUPPORT_ERROR},
            {Id::InvalidHourSecondIntervalValue, u"InvalidHourSecondIntervalValue", DIAG_INVALID_DATETIME_FORMAT,
             SUPPORT_ERROR},
            {Id::InvalidMinuteSecondIntervalValue, u"InvalidMinuteSecondIntervalValue", DIAG_INVALID_DATETIME_FORMAT,
             SUPPORT_ERROR},
            {Id::InvalidSecondIntervalValue, u"InvalidSecondIntervalValue", DIAG_INVALID_DATETIME_FORMAT,
             SUPPORT_ERROR},
            {Id::InvalidSingleFieldIntervalValue, u"InvalidSingleFieldIntervalValue", DIAG_INVALID_DATETIME_FORMAT,
             SUPPORT_ERROR},
            {Id::IntervalArithOverflow, u"IntervalArithOverflow", DIAG_DATETIME_FIELD_OVERFLOW, SUPPORT_ERROR},
            {Id::DatetimeFieldOverflow, u"DatetimeFieldOverflow", DIAG_DATETIME_FIELD_OVERFLOW, SUPPORT_ERROR},
            {Id::IntervalFieldOverflow, u"IntervalFieldOverflow", DIAG_INTERVAL_FIELD_OVERFLOW, SUPPORT_ERROR},
            {Id::LeadingPrecisionExceeded, u"LeadingPrecisionExceeded", DIAG_INTERVAL_FIELD_OVERFLOW, SUPPORT_ERROR},
            {Id::FractionalPrecisionExceeded, u"FractionalPrecisionExceeded", DIAG_INTERVAL_FIELD_OVERFLOW,
             SUPPORT_ERROR},
            {Id::InvalidCharValForCast, u"InvalidCharValForCast", DIAG_INVALID_CHAR_VAL_FOR_CAST, SUPPORT_ERROR},
            {Id::InvalidGuidValue, u"InvalidGuidValue", DIAG_INVALID_CHAR_VAL_FOR_CAST, SUPPORT_ERROR},
            {Id::ConvInvalidData, u"ConvInvalidData", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ConvLogicError, u"ConvLogicError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::InvalidArgument, u"InvalidArgument", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::InvalidArgumentParam, u"InvalidArgumentParam", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::InvalidOperation, u"InvalidOperation", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::DataConvAlgorithmError, u"DataConvAlgorithmError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::DataConvNotSupported, u"DataConvNotSupported", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::DataConvAlgorithmNotSupported, u"DataConvAlgorithmNotSupported", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ErrSemaphoreMaxValue, u"ErrSemaphoreMaxValue", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ErrSemaphoreInit, u"ErrSemaphoreInit", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ZIVTypeNotFoundForCType, u"ZIVTypeNotFoundForCType", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ZIVNumericArithmeticError, u"ZIVNumericArithmeticError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ZIVNumericOperationOnInvalid, u"ZIVNumericOperationOnInvalid", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ZIVNumericStringError, u"ZIVNumericStringError", DIAG_INVALID_CHAR_VAL_FOR_CAST, SUPPORT_ERROR},
            {Id::ZIVNumericValueError, u"ZIVNumericValueError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ZIVNumericOutOfRangeError, u"ZIVNumericOutOfRangeError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ZIVTypeNotFoundForSqlType, u"ZIVTypeNotFoundForSqlType", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::UnexpectedBufferEnd, u"UnexpectedBufferEnd", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::DetectedBufferDescriptorLoop, u"DetectedBufferDescriptorLoop", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::CannotGenerateHandle, u"CannotGenerateHandle", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::WarningListenerNotValid, u"WarningListenerNotValid", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::PrecLessThanZero, u"PrecLessThanZero", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::MaxPrecisionExceeded, u"MaxPrecisionExceeded", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ScaleLessThanZero, u"ScaleLessThanZero", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::HandleInsertionFailed, u"HandleInsertionFailed", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::SQLTDWTypeNotSupported, u"SQLTDWTypeNotSupported", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::SQLTypeNotSupported, u"SQLTypeNotSupported", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::InvalidParamSqlDataType, u"InvalidParamSqlDataType", DIAG_INVALID_SQL_DATA_TYPE, SUPPORT_ERROR},
            {Id::OutOfMemoryError, u"OutOfMemoryError", DIAG_MEM_MGMT_ERR, SUPPORT_ERROR},
            {Id::OutOfMemToSerialize, u"OutOfMemToSerialize", DIAG_MEM_MGMT_ERR, SUPPORT_ERROR},
            {Id::IntegratedSecurityAuthFailed, u"IntegratedSecurityAuthFailed", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::FailedToAcquireCredentials, u"FailedToAcquireCredentials", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::GSSAPILoadFailed, u"GSSAPILoadFailed", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ThreadImpersonationFailed, u"ThreadImpersonationFailed", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::FailedToGetUsername, u"FailedToGetUsername", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::SecurityContextInProgress, u"SecurityContextInProgress", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::NoSecurityAPI, u"NoSecurityAPI", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::InvalidNumeric, u"InvalidNumeric", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::LibLoadErr, u"LibLoadErr", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::LibsLoadErr, u"LibsLoadErr", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::LibFunctLoadErr, u"LibFunctLoadErr", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::SwapFileEncryptErr, u"SwapFileEncryptErr", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::SwapLimitErr, u"SwapLimitErr", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::SwapWriteError, u"SwapWriteError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::InvalidConnStr, u"InvalidConnStr", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::CheckValidityFailed, u"CheckValidityFailed", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ICUError, u"ICUError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::MainProcFunctLoadErr, u"MainProcFunctLoadErr", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ProcessHandleError, u"ProcessHandleError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::WrapperMessage, u"WrapperMessage", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::NumberCastError, u"NumberCastError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::NumToStrConvFailed, u"NumToStrConvFailed", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::StrToNumConvFailed, u"StrToNumConvFailed", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::StrToNumConvFailedOverflow, u"StrToNumConvFailedOverflow", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::StrToNumConvFailedUnderflow, u"StrToNumConvFailedUnderflow", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::StrToNumConvFailedUnsigned, u"StrToNumConvFailedUnsigned", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::NotImplYet, u"NotImplYet", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::CannotPostTaskToInactiveThreadPool, u"CannotPostTaskToInactiveThreadPool", DIAG_GENERAL_ERROR,
             SUPPORT_ERROR},
            {Id::CannotAssignLocalizableStringToLocalizableDiagnostic,
             u"CannotAssignLocalizableStringToLocalizableDiagnostic", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::GenErr1, u"GenErr1", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ICUCreateUConverterErr, u"ICUCreateUConverterErr", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ICUConvError, u"ICUConvError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ICUBadInputErr, u"ICUBadInputErr", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ICUBadInputLength, u"ICUBadInputLength", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ICUEncodingError, u"ICUEncodingError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ICURegexError, u"ICURegexError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::EncodingNotRecog, u"EncodingNotRecog", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::InvalidBuffPos, u"InvalidBuffPos", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::InvalidNumCodePtInBuffer, u"InvalidNumCodePtInBuffer", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::StrByteAlignErr, u"StrByteAlignErr", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::InvalidNullParam, u"InvalidNullParam", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::IniParseError, u"IniParseError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::RegKeyNotFound, u"RegKeyNotFound", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::UnrecognizedOpenMode, u"UnrecognizedOpenMode", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ReadFullyEOF, u"ReadFullyEOF", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::CannotOpenFile, u"CannotOpenFile", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::CannotOpenFileIsDir, u"CannotOpenFileIsDir", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::CannotClearFile, u"CannotClearFile", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::InvalidFileName, u"InvalidFileName", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::TextFileShortWrite, u"TextFileShortWrite", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::GetFileErr, u"GetFileErr", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::GetSubdirectoriesErr, u"GetSubdirectoriesErr", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::RenameFileError, u"RenameFileError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::RemoveFileError, u"RemoveFileError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::FreopenFailed, u"FreopenFailed", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::IOErrorWContext, u"IOErrorWContext", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::VFPrintFError, u"VFPrintFError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::BinaryFileNotOpen, u"BinaryFileNotOpen", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::BinaryFileRWNullBuffer, u"BinaryFileRWNullBuffer", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::BinaryFileNegSize, u"BinaryFileNegSize", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::BinaryFileRWError, u"BinaryFileRWError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::BinaryFileSeekError, u"BinaryFileSeekError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::BinaryFileSeekCannotNegateINT64MIN, u"BinaryFileSeekCannotNegateINT64MIN", DIAG_GENERAL_ERROR,
             SUPPORT_ERROR},
            {Id::BinaryFileGetPosError, u"BinaryFileGetPosError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::BinaryFileGetSizeError, u"BinaryFileGetSizeError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::BinaryFileSetEndOfFileError, u"BinaryFileSetEndOfFileError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::BinaryFileExtendTooSmall, u"BinaryFileExtendTooSmall", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::BinaryFileReOpenSwapFile, u"BinaryFileReOpenSwapFile", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ThreadCreationFailed, u"ThreadCreationFailed", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::ThreadAlreadyStarted, u"ThreadAlreadyStarted", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::IllegalArgument, u"IllegalArgument", DIAG_INVALID_DSCPTR_INDEX, SUPPORT_ERROR},
            {Id::FuncNotSupported, u"FuncNotSupported", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::InvalidFractionalPrecision, u"InvalidFractionalPrecision", DIAG_INTERVAL_FIELD_OVERFLOW,
             SUPPORT_ERROR},
            {Id::InvalidLeadingPrecision, u"InvalidLeadingPrecision", DIAG_INTERVAL_FIELD_OVERFLOW, SUPPORT_ERROR},
            {Id::EscapeNestingTooDeep, u"EscapeNestingTooDeep", DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION, SUPPORT_ERROR},
            {Id::CannotReopenSwapFile, u"CannotReopenSwapFile", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
            {Id::MemFileSeekError, u"MemFileSeekError", DIAG_GENERAL_ERROR, SUPPORT_ERROR},
        }};
        // Stops the build when a row is misplaced, a key is malformed, a component differs or a
        // key and state pair occurs twice. Swapping the first two rows would put id 1 at position
        // 0 and fail. A forgotten row fails too: the array is sized by Count, so its last element
        // would be value-initialized with id 0 and an empty key. Rows 2 and 3 share a state but
        // pass, since their keys differ. The spelling of a key is not compared with its
        // enumerator, so a renamed id needs its key checked by hand.
        static_assert(IsCatalogue(s_rows, SUPPORT_ERROR));

        using Upper = UpperLayerMessage;

        // A separate table with its own enum, because these rows mix ODBC_ERROR and DSI_ERROR
        // while IsCatalogue accepts a single component. The component decides under which messages
        // a key is looked up, so it must be kept with the key when a row is edited.
        // InvalidMultiFieldIntervalConversion exists in both tables: here it has DSI_ERROR and
        // DIAG_GENERAL_ERROR, in s_rows SUPPORT_ERROR and
        // DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION. The enum type used at the raise therefore
        // selects which of the two is reported. As above, position equals id, AttrTypeNotSupported
        // being row 1.
        constexpr std::array<MessageRow<UpperLayerMessage>, static_cast<std::size_t>(UpperLayerMessage::Count)>
            s_upperRows{{
                {Upper::InvalidStrOrBuffLen, u"InvalidStrOrBuffLen", DIAG_INVALID_STR_OR_BUFFER_LENGTH, ODBC_ERROR},
                {Upper::AttrTypeNotSupported, u"AttrTypeNotSupported", DIAG_GENERAL_ERROR, ODBC_ERROR},
                {Upper::ProblemExtractingLength, u"ProblemExtractingLength", DIAG_GENERAL_ERROR, ODBC_ERROR},
                {Upper::NullIndPtrNotSupplied, u"NullIndPtrNotSupplied", DIAG_IND_VAR_REQUIRED, ODBC_ERROR},
                {Upper::InvalidMultiFieldIntervalConversion, u"InvalidMultiFieldIntervalConversion", DIAG_GENERAL_ERROR,
                 DSI_ERROR},
            }};

        // Every id at its own position, keys of letters and digits, never the support component.
        constexpr bool IsUpperLayerTable()
        {
            // No size check is needed, since the array type already has Count elements. If Count
            // grew to 6 with five rows written, row 5 would be value-initialized, and its id 0
            // would not equal position 5. Rows are not compared with each other, so unlike in
            // IsCatalogue one key may appear twice, for instance under two components.
            for (std::size_t i = 0; i < s_upperRows.size(); ++i)
            {
                const auto& row = s_upperRows[i];
                // Three conditions reject a row. The id must equal the index, or RowOf would
                // return another message. The key must start with a capital letter and go on with
                // ASCII letters and digits, so an empty key or one with a space or underscore
                // fails. A row with SUPPORT_ERROR belongs in s_rows, where the stricter
                // IsCatalogue check covers it.
                if ((static_cast<std::size_t>(row.m_id) != i) || !Impl::IsKeyText(row.m_key) ||
                    (SUPPORT_ERROR == row.m_component))
                {
                    return false;
                }
            }
            return true;
        }
        // Evaluated by the compiler, so a wrong row ends the build and nothing is checked at run
        // time. It has to stand after the function's definition, because a constexpr function
        // cannot be evaluated before it is defined.
        static_assert(IsUpperLayerTable());

    } // namespace

    // MakeError, PostErrorRow and PostWarningRow call RowOf unqualified and find this overload by
    // argument-dependent lookup, so it must stay in the namespace of the enum. The index is not
    // range checked: in_id must be a real message, and Count, which is one past the last row, must
    // not be passed. The cast is valid as an index only because the static_assert has tied every
    // id to its position. The returned reference points into static storage and stays valid while
    // the program runs.
    const MessageRow<SupportMessage>& RowOf(SupportMessage in_id) noexcept
    {
        return s_rows[static_cast<std::size_t>(in_id)];
    }

    // Gives a view of the whole table in id order, without copying, for code that must visit every
    // message, such as a test comparing the keys with the message file. The table has internal
    // linkage, so outside code reaches it through this function or RowOf.
    std::span<const MessageRow<SupportMessage>> SupportCatalogue() noexcept
    {
        return s_rows;
    }

    // The enum type alone picks the overload and with it the table. The number 4 is
    // StrRightTruncErr as a SupportMessage but InvalidMultiFieldIntervalConversion as an
    // UpperLayerMessage, so an id must not be cast from one enum to the other. The same
    // precondition holds as for the support table: a real id, not Count.
    const MessageRow<UpperLayerMessage>& RowOf(UpperLayerMessage in_id) noexcept
    {
        return s_upperRows[static_cast<std::size_t>(in_id)];
    }

    // Kept apart from SupportCatalogue because the rows span several components: a caller matching
    // keys to message packages has to read m_component from each row instead of assuming one for
    // the whole span.
    std::span<const MessageRow<UpperLayerMessage>> UpperLayerCatalogue() noexcept
    {
        return s_upperRows;
    }

} // namespace Drovo::Support
