// The source families of the C-to-SQL table: each lists the creators of its C types' rows (the
// cells of C_TO_SQL_ROWS in CToSqlCells.h) and is compiled in its own source file. A family
// joins the table through one line in ConverterCreators.cpp. A family is a few shared bodies and
// rows of { C type, SQL type, creator } built by MakeCToSqlRow: a cell costs an entry of the
// table, not a class (CToSqlConverter.h says how a family is written).
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONFUNCTORS_CTOSQLCONVERTERFAMILIES_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONFUNCTORS_CTOSQLCONVERTERFAMILIES_H

#include "Support/TypedDataWrapper/ConverterCreators.h"

#include <span>

namespace Drovo::Support
{
    // SQL_C_CHAR and SQL_C_WCHAR to all 40 SQL types.
    std::span<const CToSqlCreatorEntry> GetCharacterToSqlCreators();
    // SQL_C_BINARY to all 40 SQL types.
    std::span<const CToSqlCreatorEntry> GetBinaryToSqlCreators();
    // SQL_C_BIT to the 26 number targets.
    std::span<const CToSqlCreatorEntry> GetBitToSqlCreators();
    // SQL_C_NUMERIC to the 26 number targets.
    std::span<const CToSqlCreatorEntry> GetNumericToSqlCreators();
    // The eleven C integer types (SQL_C_STINYINT to SQL_C_LONG) to the 26 number targets.
    std::span<const CToSqlCreatorEntry> GetIntegerToSqlCreators();
    // SQL_C_FLOAT and SQL_C_DOUBLE to the 26 number targets.
    std::span<const CToSqlCreatorEntry> GetFloatingPointToSqlCreators();
    // SQL_C_TYPE_DATE, SQL_C_TYPE_TIME and SQL_C_TYPE_TIMESTAMP to text and the date-time types.
    std::span<const CToSqlCreatorEntry> GetDateTimeToSqlCreators();
    // SQL_C_GUID to the character types and GUID.
    std::span<const CToSqlCreatorEntry> GetGuidToSqlCreators();
    // The thirteen C interval types to text, their single field as a number, and the intervals of
    // their class.
    std::span<const CToSqlCreatorEntry> GetIntervalToSqlCreators();

    // The creator of the twelve text-to-text cells: the converter is chosen by the two encodings.
    AutoPtr<ICToSqlConverter> CreateCToSqlCharConverter(SqlCTypeMetadata* in_source, SqlTypeMetadata* in_target,
                                                        IConversionFlagsSource* in_flags);
}

#endif
