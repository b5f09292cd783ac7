// The support library's message catalogue (component SUPPORT_ERROR, package 3 of
// "ODBCMessages.xml"): one row per message of the package, named after its key. The
// support-error types (SupportError.h) name rows of this table. Raise by row:
// DROVO_THROW(MakeError(SupportMessage::NumberCastError, {...})); the general errors of the
// file, thread and number classes with DROVO_THROW(MakeProductError(SupportMessage::X, {...})).
// A second table lists the messages of upper layers' packages that the support runtime raises.
// See MessageCatalogue.h.
#ifndef DROVO_SUPPORT_EXCEPTIONS_SUPPORTMESSAGES_H
#define DROVO_SUPPORT_EXCEPTIONS_SUPPORTMESSAGES_H

#include "Support/Exceptions/MessageCatalogue.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace Drovo::Support
{

    enum class SupportMessage : std::uint16_t
    {
        StrRightTrunc,
        FractionalTrunc,
        RestrictedDataTypeAttrViolation,
        InvalidMultiFieldIntervalConversion,
        StrRightTruncErr,
        NumericValOutOfRange,
        InvalidDatetimeFormat,
        InvalidDateFormat,
        InvalidTimeFormat,
        InvalidTimestampFormat,
        InvalidDatetimeValue,
        InvalidDateValue,
        InvalidTimeValue,
        InvalidTimestampValue,
        InvalidYearMonthIntervalValue,
        InvalidDayHourIntervalValue,
        InvalidDayMinuteIntervalValue,
        InvalidDaySecondIntervalValue,
        InvalidHourMinuteIntervalValue,
        InvalidHourSecondIntervalValue,
        InvalidMinuteSecondIntervalValue,
        InvalidSecondIntervalValue,
        InvalidSingleFieldIntervalValue,
        IntervalArithOverflow,
        DatetimeFieldOverflow,
        IntervalFieldOverflow,
        LeadingPrecisionExceeded,
        FractionalPrecisionExceeded,
        InvalidCharValForCast,
        InvalidGuidValue,
        ConvInvalidData,
        ConvLogicError,
        InvalidArgument,
        InvalidArgumentParam,
        InvalidOperation,
        DataConvAlgorithmError,
        DataConvNotSupported,
        DataConvAlgorithmNotSupported,
        ErrSemaphoreMaxValue,
        ErrSemaphoreInit,
        ZIVTypeNotFoundForCType,
        ZIVNumericArithmeticError,
        ZIVNumericOperationOnInvalid,
        ZIVNumericStringError,
        ZIVNumericValueError,
        ZIVNumericOutOfRangeError,
        ZIVTypeNotFoundForSqlType,
        UnexpectedBufferEnd,
        DetectedBufferDescriptorLoop,
        CannotGenerateHandle,
        WarningListenerNotValid,
        PrecLessThanZero,
        MaxPrecisionExceeded,
        ScaleLessThanZero,
        HandleInsertionFailed,
        SQLTDWTypeNotSupported,
        SQLTypeNotSupported,
        InvalidParamSqlDataType,
        OutOfMemoryError,
        OutOfMemToSerialize,
        IntegratedSecurityAuthFailed,
        FailedToAcquireCredentials,
        GSSAPILoadFailed,
        ThreadImpersonationFailed,
        FailedToGetUsername,
        SecurityContextInProgress,
        NoSecurityAPI,
        InvalidNumeric,
        LibLoadErr,
        LibsLoadErr,
        LibFunctLoadErr,
        SwapFileEncryptErr,
        SwapLimitErr,
        SwapWriteError,
        InvalidConnStr,
        CheckValidityFailed,
        ICUError,
        MainProcFunctLoadErr,
        ProcessHandleError,
        WrapperMessage,
        NumberCastError,
        NumToStrConvFailed,
        StrToNumConvFailed,
        StrToNumConvFailedOverflow,
        StrToNumConvFailedUnderflow,
        StrToNumConvFailedUnsigned,
        NotImplYet,
        CannotPostTaskToInactiveThreadPool,
        CannotAssignLocalizableStringToLocalizableDiagnostic,
        GenErr1,
        ICUCreateUConverterErr,
        ICUConvError,
        ICUBadInputErr,
        ICUBadInputLength,
        ICUEncodingError,
        ICURegexError,
        EncodingNotRecog,
        InvalidBuffPos,
        InvalidNumCodePtInBuffer,
        StrByteAlignErr,
        InvalidNullParam,
        IniParseError,
        RegKeyNotFound,
        UnrecognizedOpenMode,
        ReadFullyEOF,
        CannotOpenFile,
        CannotOpenFileIsDir,
        CannotClearFile,
        InvalidFileName,
        TextFileShortWrite,
        GetFileErr,
        GetSubdirectoriesErr,
        RenameFileError,
        RemoveFileError,
        FreopenFailed,
        IOErrorWContext,
        VFPrintFError,
        BinaryFileNotOpen,
        BinaryFileRWNullBuffer,
        BinaryFileNegSize,
        BinaryFileRWError,
        BinaryFileSeekError,
        BinaryFileSeekCannotNegateINT64MIN,
        BinaryFileGetPosError,
        BinaryFileGetSizeError,
        BinaryFileSetEndOfFileError,
        BinaryFileExtendTooSmall,
        BinaryFileReOpenSwapFile,
        ThreadCreationFailed,
        ThreadAlreadyStarted,
        IllegalArgument,
        FuncNotSupported,
        InvalidFractionalPrecision,
        InvalidLeadingPrecision,
        EscapeNestingTooDeep,
        CannotReopenSwapFile,
        MemFileSeekError,
        Count
    };

    const MessageRow<SupportMessage>& RowOf(SupportMessage in_id) noexcept;
    std::span<const MessageRow<SupportMessage>> SupportCatalogue() noexcept;

    // Messages of the ODBC and data-store packages that the support runtime raises where it does
    // the upper layer's work (attribute values, application string lengths, conversion results):
    // the key, state and component stay the upper layer's, so the user sees the same diagnostic
    // whichever layer found the fault.
    enum class UpperLayerMessage : std::uint16_t
    {
        InvalidStrOrBuffLen,
        AttrTypeNotSupported,
        ProblemExtractingLength,
        NullIndPtrNotSupplied,
        InvalidMultiFieldIntervalConversion,
        Count
    };

    const MessageRow<UpperLayerMessage>& RowOf(UpperLayerMessage in_id) noexcept;
    std::span<const MessageRow<UpperLayerMessage>> UpperLayerCatalogue() noexcept;

    class ProductException;

    // A general error of the ProductException family (the class fixes the state; the row gives the
    // key and component), with the parameter texts in order.
    template <typename E = ProductException>
    E MakeProductError(SupportMessage in_id, const std::vector<drovo_wstring>& in_parameterTexts = {})
    {
        const MessageRow<SupportMessage>& row = RowOf(in_id);
        return E(LocalizableDiagnostic(row.m_component, row.Key(), in_parameterTexts));
    }

    // The error of a row whose parameters keep their own types (numbers are formatted as numbers):
    // any type LocalizableParamList::Add takes.
    template <typename Id, typename... Params>
    ErrorException MakeErrorWith(Id in_id, Params&&... in_parameters)
    {
        const auto& row = RowOf(in_id);
        return ErrorException(
            row.m_state, Impl::MakeLocalizableDiag(row.m_component, row.Key(), std::forward<Params>(in_parameters)...));
    }

} // namespace Drovo::Support

#endif
