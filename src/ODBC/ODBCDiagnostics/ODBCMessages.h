// The ODBC layer's message catalogue (component ODBC_ERROR, package 1 of
// "ODBCMessages.xml"): one row per message the layer raises or posts, named
// after its key; a key raised with two states has one row per state. Raise by
// row: DROVO_THROW(MakeError(ODBCMessage::FuncSeqErr)). See
// Support/Exceptions/MessageCatalogue.h for the mechanism.
#ifndef DROVO_ODBC_ODBCDIAGNOSTICS_ODBCMESSAGES_H
#define DROVO_ODBC_ODBCDIAGNOSTICS_ODBCMESSAGES_H

#include "Support/Exceptions/MessageCatalogue.h"

#include <cstdint>
#include <span>

namespace Drovo::ODBC
{
    // No enumerator has an explicit value, so they number themselves from 0 (InvalidStrOrBuffLen)
    // upwards, and inserting or moving one shifts the numbers of those after it. Code should
    // therefore refer to a message by name and not by a stored number. As a scoped enum it does
    // not convert to an integer by itself; using one as an index takes a cast.
    enum class ODBCMessage : std::uint16_t
    {
        InvalidStrOrBuffLen,
        NullIndPtrNotSupplied,
        AttrTypeNotSupported,
        ProblemExtractingLength,
        UnknownAttribute,
        MetadataTableIDNotFoundForCatalogFunctionId,
        InvalidAttrVal,
        FuncSeqErr,
        CannotFindAttrType,
        AttrValNotFound,
        AllocNonConnInEnv,
        InvalidTransType,
        InvalidFreeHandleOperationInEnvAllocState,
        InvalidConn,
        MultipleTransNotSupported,
        TransNotSupported,
        ConnFactoryNotSet,
        InvalidNullPtr,
        NoBinaryDiagFields,
        InvalidDiagIdent,
        StrRightTruncWarn,
        // CurrentExceptionAsError uses this row for std::bad_alloc. Building the error may run out
        // of memory again, in which case PostCurrentException goes on to GenErr.
        MemAllocErr,
        // CurrentExceptionAsError passes one argument with this row, the text of the exception
        // that is neither an ErrorException nor std::bad_alloc.
        GenErr1,
        AttrDataTypeNotRecog,
        InvalidGetInfoField,
        InvalidConnStr,
        EmptyKeyNameInSettings,
        UnableToEstConn,
        DataSourceDidNotGiveProperResp,
        ConnAttrAlreadyPresent,
        NonRequestedConnAttr,
        // The last resort of PostCurrentException, built without arguments so that it does not
        // depend on reading the text of an exception that has already caused trouble.
        GenErr,
        SQLGetPrivateProfileStringGetKeysFailed,
        SQLGetPrivateProfileStringGetValueFailed,
        TooManyHandles,
        InputStringToUnicodeConvErr,
        InvalidTransState,
        InvalidTransStateGeneral,
        InvalidAttrIdent,
        CannotSetReadOnlyAttr,
        SetAsyncEnabNotSupported,
        OptAttrValChangedWarn,
        CannotSetImpDescHandle,
        ObtainCheckingConnAttrFailed,
        AutoPopIpdNotSupported,
        ExplAppDescHandleNotFromSameConn,
        ImplicitAppDescHandleNotOrig,
        ObtainDefaultStmtAttrValueFailed,
        RevertAttrValueToOrigFailed,
        CursorNameBeginWithReservedPrefix,
        InvalidCursorState,
        BookmarkColumnNotSupported,
        BookmarkColumnNotSupportedIndex,
        SqlCTypeNotSupported,
        SqlCTypeNotSupportedBufferType,
        SqlTypeNotSupported,
        InvalidArgumentValue,
        InvalidDescIndex,
        InvalidFreeStmtOptionIdent,
        InvalidQueryMgr,
        NoQueryExecutor,
        OperationCanceled,
        DropImplicitAppDesc,
        ExplAppDescNotFound,
        DSIStatementNotCreated,
        InvalidDescFieldIdent,
        CannotAssocNonExpDescWithDeleteListener,
        CannotDropRecOfImplRowDesc,
        InvalidDescFieldType,
        DescFieldNotSupported,
        InvalidOutputBuff,
        CannotGetStrDescFieldInNonStrMethod,
        CannotSetDescAllocType,
        InvalidDatetimeCodeIdent,
        InvalidIntervalCode,
        IllegalDescType,
        IllegalDescConciseType,
        InvalidDatetimeSubcodeIdent,
        InvalidIntevalSubcodeIdent,
        ReadOnlyDescField,
        DescRecNotSeq,
        InvalidNumPrecRadix,
        InvalidEncodingType,
        StmtNotPrep,
        InvalidDescCount,
        DescRecNotFound,
        DescFieldValueNotSupported,
        CannotModImpRowDesc,
        DescUnnamedNotAllowed,
        InvalidParameterType,
        NoEstConn,
        ConnAlreadyEst,
        AttrCantBeSetNow,
        InvalidCursorStateSetCatalog,
        GetInfoPropNotFound,
        FreeImplicitAppDesc,
        InvalidDSN,
        CredentialMissing,
        UnableToOpenPromptDialog,
        AllocNonStmtDescInConn,
        FreeStmtWithoutAllocStmt,
        FreeNonStmtDescInConn,
        InvalidStmt,
        InvalidAppDesc,
        InvalidExplAppDesc,
        OutstandingTransDuringDisconn,
        CursorNameTooLong,
        DuplicateCursorName,
        NotAllParamsPopulated,
        DataConvNotSupported,
        InvalidColAttrFieldIdent,
        // Not a message but the number of those above, at present 111, with values 0 to 110. It
        // has to stay last to keep that meaning, and it is not an id to raise or look up.
        Count
    };

    // Being noexcept, it has no way to report a bad id by throwing, so callers pass a real message
    // and not Count. NoDataException reads the component and the key from the returned row while
    // constructing its base class.
    const Support::MessageRow<ODBCMessage>& RowOf(ODBCMessage in_id) noexcept;
    // The span is a view that owns nothing, and its elements are const, so callers can walk the
    // rows but not change them through it.
    std::span<const Support::MessageRow<ODBCMessage>> ODBCCatalogue() noexcept;

    using Support::MakeError;
    using Support::PostErrorRow;
    using Support::PostWarningRow;
}

#endif
