// The converter families of the SQL-to-C table: each lists the creators of its source SQL types
// (the cells of the conversion matrix in SqlToCFunctorState.h) and is instantiated in its own
// source file.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_SQLTOCCONVERTERFAMILIES_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_SQLTOCCONVERTERFAMILIES_H

#include "Support/TypedDataWrapper/ConverterCreators.h"

#include <span>

namespace Drovo::Support
{
    // CHAR .. LONGVARCHAR, then WCHAR .. WLONGVARCHAR.
    std::span<const SqlToCCreatorEntry> GetNarrowCharacterToCCreators();
    std::span<const SqlToCCreatorEntry> GetWideCharacterToCCreators();
    // BIT, BINARY .. LONGVARBINARY, DATE, TIME, TIMESTAMP and GUID.
    std::span<const SqlToCCreatorEntry> GetBitBinaryDateTimeGuidToCCreators();
    // NUMERIC and DECIMAL.
    std::span<const SqlToCCreatorEntry> GetExactToCCreators();
    // STINYINT .. USMALLINT, then SINTEGER .. UBIGINT.
    std::span<const SqlToCCreatorEntry> GetSmallIntegerToCCreators();
    std::span<const SqlToCCreatorEntry> GetLargeIntegerToCCreators();
    // REAL, FLOAT and DOUBLE.
    std::span<const SqlToCCreatorEntry> GetApproxToCCreators();
    // The interval types DAY .. HOUR TO SECOND, then MINUTE .. YEAR TO MONTH.
    std::span<const SqlToCCreatorEntry> GetDayHourIntervalToCCreators();
    std::span<const SqlToCCreatorEntry> GetMinuteYearIntervalToCCreators();

    // The creator of the twelve text-to-text cells: the converter is chosen by the two encodings.
    AutoPtr<ISqlToCConverter> CreateCharacterCopyConverter(SqlTypeMetadata* in_sourceMetadata,
                                                           SqlCTypeMetadata* in_targetMetadata,
                                                           IConversionFlagsSource* in_flags);
}

#endif
