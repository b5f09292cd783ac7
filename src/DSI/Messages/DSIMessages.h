// The data-store layer's message catalogue (component DSI_ERROR, package 2 of
// "ODBCMessages.xml"): one row per message of the package, named after its key; a key raised
// with two states has one row per state. Raise by row:
// DROVO_THROW(DSIException(DSIMessage::CustomPropNotFound, {name})) or Support::MakeError(...).
// See Support/Exceptions/MessageCatalogue.h for the mechanism.
#ifndef DROVO_DSI_MESSAGES_DSIMESSAGES_H
#define DROVO_DSI_MESSAGES_DSIMESSAGES_H

#include "Support/Exceptions/MessageCatalogue.h"

#include <cstdint>
#include <span>

namespace Drovo::DSI
{
    enum class DSIMessage : std::uint16_t
    {
        FuncNotSupported,
        FuncNotSupportedOptional,
        DuplicateComponentErr,
        InvalidColumnNum,
        InvalidColumnName,
        DSIMemAllocErr,
        DSIHexToBinaryConversionInvalidCharacterError,
        InvalidMultiFieldIntervalConversion,
        DSIDriverPropNotFound,
        DSIEnvPropNotFound,
        DSIConnPropNotFound,
        CustomPropNotFound,
        CustomPropNotFoundGeneral,
        DSIReqSettingNotFound,
        EnvAttrOutputNtsNotSupported,
        InvalidCurrentCatalog,
        DSIStmtPropNotFound,
        DSIStmtPropLimitNotFound,
        CannotPerformCursorOrDataRetrievalOperationOnRowCountResult,
        CellmarkingNotSupported,
        DSIHexToBinaryConversionOddLengthError,
        ExecuteBatchParameters,
        ExecuteBatchNoResults,
        ExecuteBatchResultSet,
        ExecuteBatchMultipleResults,
        ExecuteBatchUnknownError,
        InvalidMetadataTableID,
        InvalidColumnTag,
        CursorTypeNotSupported,
        ResultSetTraverseDirNotSupported,
        InvalidEscapeChar,
        InvalidEscapeSequence,
        InvalidFilterVal,
        CatFnTooFewFilters,
        InvalidFilterInMetadataRestrictionGenerator,
        MetadataSourceNotFound,
        GenErr1,
        DataConvNotSupported,
        SwapReadError,
        Count
    };

    const Support::MessageRow<DSIMessage>& RowOf(DSIMessage in_id) noexcept;
    std::span<const Support::MessageRow<DSIMessage>> DSICatalogue() noexcept;
}

#endif
