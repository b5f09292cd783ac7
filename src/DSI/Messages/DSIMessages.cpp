/*
 * Holds the fixed table that ties each data-store diagnostic to its message key, its diagnostic
 * state and the component DSI_ERROR. A DSIMessage value doubles as an index into the table: RowOf
 * picks one row by that index, and DSICatalogue hands out the whole table as a span. The table is
 * constexpr, so both functions read constant data and need no locking. The rows carry keys rather
 * than texts; the wording is looked up elsewhere by key and component.
 */
#include "DSI/Messages/DSIMessages.h"

#include <array>

namespace Drovo::DSI
{
    namespace
    {
        using namespace Support;
        using Id = DSIMessage;

        // The position of a row must equal the value of its enumerator, because RowOf indexes by
        // value and does not search. A new message therefore goes at the same place in the enum
        // and here, ahead of Count, which sets the array size. Too many rows fail to compile,
        // while too few would leave value-initialised rows at the end. A key raised with two
        // states takes two rows: CustomPropNotFound (value 11) and CustomPropNotFoundGeneral
        // (value 12) share a key but differ in state.
        constexpr std::array<MessageRow<DSIMessage>, static_cast<std::size_t>(DSIMessage::Count)> s_rows{{
            {Id::FuncNotSupported, u"FuncNotSupported", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::FuncNotSupportedOptional, u"FuncNotSupported", DIAG_OPTL_FEAT_NOT_IMPLD, DSI_ERROR},
            {Id::DuplicateComponentErr, u"DuplicateComponentErr", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::InvalidColumnNum, u"InvalidColumnNum", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::InvalidColumnName, u"InvalidColumnName", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::DSIMemAllocErr, u"DSIMemAllocErr", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::DSIHexToBinaryConversionInvalidCharacterError, u"DSIHexToBinaryConversionInvalidCharacterError",
             DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::InvalidMultiFieldIntervalConversion, u"InvalidMultiFieldIntervalConversion",
             DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION, DSI_ERROR},
            {Id::DSIDriverPropNotFound, u"DSIDriverPropNotFound", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::DSIEnvPropNotFound, u"DSIEnvPropNotFound", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::DSIConnPropNotFound, u"DSIConnPropNotFound", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::CustomPropNotFound, u"CustomPropNotFound", DIAG_INVALID_ATTR_OPT_IDENT, DSI_ERROR},
            {Id::CustomPropNotFoundGeneral, u"CustomPropNotFound", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::DSIReqSettingNotFound, u"DSIReqSettingNotFound", DIAG_INVALID_AUTH_SPEC, DSI_ERROR},
            {Id::EnvAttrOutputNtsNotSupported, u"EnvAttrOutputNtsNotSupported", DIAG_OPTL_FEAT_NOT_IMPLD, DSI_ERROR},
            {Id::InvalidCurrentCatalog, u"InvalidCurrentCatalog", DIAG_INVALID_CATALOG_NAME, DSI_ERROR},
            {Id::DSIStmtPropNotFound, u"DSIStmtPropNotFound", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::DSIStmtPropLimitNotFound, u"DSIStmtPropLimitNotFound", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::CannotPerformCursorOrDataRetrievalOperationOnRowCountResult,
             u"CannotPerformCursorOrDataRetrievalOperationOnRowCountResult", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::CellmarkingNotSupported, u"CellmarkingNotSupported", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::DSIHexToBinaryConversionOddLengthError, u"DSIHexToBinaryConversionOddLengthError", DIAG_GENERAL_ERROR,
             DSI_ERROR},
            {Id::ExecuteBatchParameters, u"ExecuteBatchParameters", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::ExecuteBatchNoResults, u"ExecuteBatchNoResults", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::ExecuteBatchResultSet, u"ExecuteBatchResultSet", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::ExecuteBatchMultipleResults, u"ExecuteBatchMultipleResults", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::ExecuteBatchUnknownError, u"ExecuteBatchUnknownError", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::InvalidMetadataTableID, u"InvalidMetadataTableID", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::InvalidColumnTag, u"InvalidColumnTag", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::CursorTypeNotSupported, u"CursorTypeNotSupported", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::ResultSetTraverseDirNotSupported, u"ResultSetTraverseDirNotSupported", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::InvalidEscapeChar, u"InvalidEscapeChar", DIAG_INVALID_ESC_CHAR, DSI_ERROR},
            {Id::InvalidEscapeSequence, u"InvalidEscapeSequence", DIAG_INVALID_ESC_SQNCE, DSI_ERROR},
            {Id::InvalidFilterVal, u"InvalidFilterVal", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::CatFnTooFewFilters, u"CatFnTooFewFilters", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::InvalidFilterInMetadataRestrictionGenerator, u"InvalidFilterInMetadataRestrictionGenerator",
             DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::MetadataSourceNotFound, u"MetadataSourceNotFound", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::GenErr1, u"GenErr1", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::DataConvNotSupported, u"DataConvNotSupported", DIAG_GENERAL_ERROR, DSI_ERROR},
            {Id::SwapReadError, u"SwapReadError", DIAG_GENERAL_ERROR, DSI_ERROR},
        }};
        // Evaluated by the compiler over the finished table, so rows that IsCatalogue rejects stop
        // the build instead of surfacing when a diagnostic is raised.
        static_assert(IsCatalogue(s_rows, DSI_ERROR));
    }

    const Support::MessageRow<DSIMessage>& RowOf(DSIMessage in_id) noexcept
    {
        // The subscript is not range checked, so in_id must be a real message: Count, or a larger
        // number cast to the enum, would read past the end. CustomPropNotFoundGeneral has value 12
        // and yields the thirteenth row.
        return s_rows[static_cast<std::size_t>(in_id)];
    }

    std::span<const Support::MessageRow<DSIMessage>> DSICatalogue() noexcept
    {
        // The span views s_rows without copying it; static storage keeps the view valid after the
        // return.
        return s_rows;
    }
}
