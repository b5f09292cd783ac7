/*
 * Tells ODBC's own diagnostic subclasses from the ISO SQL ones by looking the state up in one
 * constant table. GetSubclassOrigin asks IsODBCDefinedSubclass and turns its answer into an origin
 * string. The table is fixed at compile time and nothing here writes to it, so the calls need no
 * particular order.
 */
#include "ODBC/ODBCDiagnostics/DiagStateOrigin.h"

#include "ODBC/ODBCDiagnostics/SQLStateTranslator.h"

#include <algorithm>
#include <array>

namespace Drovo::ODBC
{
    namespace
    {
        using namespace Drovo::Support;

        // The length comes from ODBC_DEFINED_SUBCLASS_COUNT in the header, so an entry and that
        // count change together; one entry too many does not compile.
        constexpr std::array<DiagState, ODBC_DEFINED_SUBCLASS_COUNT> s_odbcDefined = {
            DIAG_INVALID_CONN_STR_ATTR,         // 01S00
            DIAG_ERROR_IN_ROW,                  // 01S01
            DIAG_OPT_VAL_CHANGED,               // 01S02
            DIAG_FETCH_BEFORE_FIRST_RESULT_SET, // 01S06
            DIAG_FRACTIONAL_TRUNC,              // 01S07
            DIAG_INVALID_DFLT_PARAM,            // 07S01
            DIAG_COMM_LINK_FAILURE,             // 08S01
            DIAG_INSERT_VAL_LIST_MISMATCH,      // 21S01
            DIAG_DERIVED_TABLE_DEGREE_MISMATCH, // 21S02
            DIAG_TRANSACTION_STATE_UNKNOWN,     // 25S01
            DIAG_TRANSACTION_STILL_ACTIVE,      // 25S02
            DIAG_TRANSACTION_ROLLED_BACK,       // 25S03
            DIAG_TABLE_ALREADY_EXISTS,          // 42S01
            DIAG_TABLE_NOT_FOUND,               // 42S02
            DIAG_INDEX_ALREADY_EXISTS,          // 42S11
            DIAG_INDEX_NOT_FOUND,               // 42S12
            DIAG_COLUMN_ALREADY_EXISTS,         // 42S21
            DIAG_COLUMN_NOT_FOUND,              // 42S22
            DIAG_FUNC_TYPE_OUT_OF_RANGE,        // HY095
            DIAG_COLUMN_TYPE_OUT_OF_RANGE,      // HY097
            DIAG_SCOPE_TYPE_OUT_OF_RANGE,       // HY098
            DIAG_NULLABLE_TYPE_OUT_OF_RANGE,    // HY099
            DIAG_UNIQUENESS_OPT_OUT_OF_RANGE,   // HY100
            DIAG_ACCURACY_OPT_OUT_OF_RANGE,     // HY101
            DIAG_INVALID_PARAM_TYPE,            // HY105
            DIAG_ROW_VAL_OUT_OF_RANGE,          // HY107
            DIAG_INVALID_CURSOR_POS,            // HY109
            DIAG_INVALID_DRIVER_COMPLETION,     // HY110
            DIAG_INVALID_BOOKMARK_VAL,          // HY111
            DIAG_TIMEOUT_EXPIRED,               // HYT00
            DIAG_CONN_TIMEOUT_EXPIRED,          // HYT01
            DIAG_DIALOG_PROHIBITED,             // IM007
            DIAG_DIALOG_FAILED                  // IM008
        };
        static_assert(s_odbcDefined.size() == ODBC_DEFINED_SUBCLASS_COUNT);
    }

    bool IsODBCDefinedSubclass(Support::DiagState in_state)
    {
        // A linear search, so the order of the entries does not affect the answer. An unlisted
        // value runs to end() and gives false without a range check.
        return std::find(s_odbcDefined.begin(), s_odbcDefined.end(), in_state) != s_odbcDefined.end();
    }

    const char* GetSubclassOrigin(Support::DiagState in_state)
    {
        // Separate from the class origin: DIAG_TABLE_NOT_FOUND (42S02) gives CLASS_ORIGIN_ODBC
        // here, while SQLStateTranslator::GetClassOrigin gives CLASS_ORIGIN_ISO for 42S02, which
        // does not begin with "IM".
        return IsODBCDefinedSubclass(in_state) ? CLASS_ORIGIN_ODBC : CLASS_ORIGIN_ISO;
    }
}
