// Diagnostic states: the internal classification of every diagnostic, turned
// into a five-character SQLSTATE only when a diagnostic record is built.
// The values are numbered in ascending order of their SQLSTATEs; the table
// that maps them lives in SQLState.cpp (see GetSQLStateText in SQLState.h).
#ifndef DROVO_SUPPORT_DIAGSTATE_H
#define DROVO_SUPPORT_DIAGSTATE_H

#include <cstdint>

namespace Drovo::Support
{

    // The numbers run without a gap from 0 to 106, so a state can serve directly as an index into
    // a table of DIAG_STATE_COUNT entries. A state inserted in SQLSTATE order shifts the number of
    // each later one, so the mapping table and the four range names at the end must move with it.
    // The enum is unscoped: its names land in the namespace itself and its values convert to
    // integers without a cast.
    enum DiagState : std::int32_t
    {
        // Lies below both ranges and outside DIAG_STATE_COUNT. Exclude it before using a state as
        // an index, since -1 would address the entry before the first.
        DIAG_INVALID = -1, // not a state: a SupportError before its initialisation

        // Warnings, SQLSTATE class 01.
        DIAG_GENERAL_WARNING = 0,                // 01000
        DIAG_CURSOR_OP_CONFLICT = 1,             // 01001
        DIAG_DISCONNECT_ERR = 2,                 // 01002
        DIAG_NULL_ELIM_IN_SET_FUNC = 3,          // 01003
        // Truncated character data has two states: this warning, and DIAG_STR_RIGHT_TRUNC_ERR
        // (22001) among the errors. The one chosen decides on which side of the warning boundary
        // the diagnostic falls.
        DIAG_STR_RIGHT_TRUNC_WARNING = 4,        // 01004
        // The SQLSTATEs have gaps where the numbers have none: 01004 is 4 and 01006 is 5. A number
        // therefore cannot be computed from the digits of its SQLSTATE or the other way round;
        // only the table links them.
        DIAG_PRIV_NOT_REVOKED = 5,               // 01006
        DIAG_PRIV_NOT_GRANTED = 6,               // 01007
        DIAG_INVALID_CONN_STR_ATTR = 7,          // 01S00
        DIAG_ERROR_IN_ROW = 8,                   // 01S01
        DIAG_OPT_VAL_CHANGED = 9,                // 01S02
        DIAG_CANCEL_TREATED_AS_CLOSE = 10,       // 01S05
        DIAG_FETCH_BEFORE_FIRST_RESULT_SET = 11, // 01S06
        DIAG_FRACTIONAL_TRUNC = 12,              // 01S07
        DIAG_ERR_SAVING_FILE_DSN = 13,           // 01S08
        // The end of the warnings. A warning added behind it takes number 15, which pushes
        // DIAG_WRONG_NUM_PARAMS up by one and requires LAST_WARNING to name the new entry.
        DIAG_INVALID_KEYWORD = 14,               // 01S09

        // Errors.
        DIAG_WRONG_NUM_PARAMS = 15,                    // 07001
        DIAG_WRONG_COUNT_FIELD = 16,                   // 07002
        DIAG_PREPD_STMT_NOT_CURSOR_SPEC = 17,          // 07005
        DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION = 18, // 07006
        DIAG_INVALID_DSCPTR_INDEX = 19,                // 07009
        DIAG_INVALID_DFLT_PARAM = 20,                  // 07S01
        DIAG_UNABLE_TO_CONNECT = 21,                   // 08001
        DIAG_CONN_NAME_IN_USE = 22,                    // 08002
        DIAG_CONN_NOT_OPEN = 23,                       // 08003
        DIAG_SERVER_REJECTED_CONN = 24,                // 08004
        DIAG_CONN_FAIL_IN_TRANSACTION = 25,            // 08007
        // Sorted as text, where letters follow digits: 08S01 comes after 08007. The same rule puts
        // 25S01 after 25000. Unlike 08001, which reports a connection that could not be
        // established, this one reports a link that failed while in use.
        DIAG_COMM_LINK_FAILURE = 26,                   // 08S01
        DIAG_CARDINALITY_VIOLATION = 27,               // 21000
        DIAG_INSERT_VAL_LIST_MISMATCH = 28,            // 21S01
        DIAG_DERIVED_TABLE_DEGREE_MISMATCH = 29,       // 21S02
        DIAG_STR_RIGHT_TRUNC_ERR = 30,                 // 22001
        DIAG_IND_VAR_REQUIRED = 31,                    // 22002
        DIAG_NUMERIC_VAL_OUT_OF_RANGE = 32,            // 22003
        DIAG_INVALID_DATETIME_FORMAT = 33,             // 22007
        DIAG_DATETIME_FIELD_OVERFLOW = 34,             // 22008
        DIAG_DIVISION_BY_ZERO = 35,                    // 22012
        DIAG_INTERVAL_FIELD_OVERFLOW = 36,             // 22015
        DIAG_INVALID_CHAR_VAL_FOR_CAST = 37,           // 22018
        DIAG_INVALID_ESC_CHAR = 38,                    // 22019
        DIAG_INVALID_ESC_SQNCE = 39,                   // 22025
        DIAG_STR_LENGTH_MISMATCH = 40,                 // 22026
        DIAG_INTEGRITY_CONSTRAINT_VIOLATION = 41,      // 23000
        DIAG_INVALID_CURSOR_STATE = 42,                // 24000
        DIAG_INVALID_TRANSACTION_STATE = 43,           // 25000
        DIAG_TRANSACTION_STATE_UNKNOWN = 44,           // 25S01
        DIAG_TRANSACTION_STILL_ACTIVE = 45,            // 25S02
        DIAG_TRANSACTION_ROLLED_BACK = 46,             // 25S03
        DIAG_INVALID_AUTH_SPEC = 47,                   // 28000
        DIAG_INVALID_CURSOR_NAME = 48,                 // 34000
        // The order compares character by character, so 3C000 follows 34000 because "C" sorts
        // after "4", and 40001 comes only after the 3D and 3F classes.
        DIAG_DUPLICATE_CURSOR_NAME = 49,               // 3C000
        DIAG_INVALID_CATALOG_NAME = 50,                // 3D000
        DIAG_INVALID_SCHEMA_NAME = 51,                 // 3F000
        DIAG_SERIALIZATION_FAILURE = 52,               // 40001
        DIAG_TRANSACTION_INTEGRITY_VIOLATION = 53,     // 40002
        DIAG_STMT_COMPLETION_UNKNOWN = 54,             // 40003
        DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION = 55,      // 42000
        DIAG_TABLE_ALREADY_EXISTS = 56,                // 42S01
        DIAG_TABLE_NOT_FOUND = 57,                     // 42S02
        DIAG_INDEX_ALREADY_EXISTS = 58,                // 42S11
        DIAG_INDEX_NOT_FOUND = 59,                     // 42S12
        DIAG_COLUMN_ALREADY_EXISTS = 60,               // 42S21
        DIAG_COLUMN_NOT_FOUND = 61,                    // 42S22
        DIAG_WITH_CHECK_OPTION_VIOLATION = 62,         // 44000
        // The catch-all for errors that have no more specific SQLSTATE. It is an ordinary member
        // of the error range, not a default: its value is 63, so a zero-initialised state reads as
        // DIAG_GENERAL_WARNING instead.
        DIAG_GENERAL_ERROR = 63,                       // HY000
        DIAG_MEM_ALLOC_ERR = 64,                       // HY001
        DIAG_INVALID_APP_BUFFER_TYPE = 65,             // HY003
        DIAG_INVALID_SQL_DATA_TYPE = 66,               // HY004
        DIAG_STMT_NOT_PREPARED = 67,                   // HY007
        DIAG_OPER_CANCELED = 68,                       // HY008
        DIAG_INVALID_NULL_PTR = 69,                    // HY009
        DIAG_FUNC_SQNCE_ERR = 70,                      // HY010
        DIAG_ATTR_CANT_BE_SET_NOW = 71,                // HY011
        DIAG_INVALID_TRANSACTION_OPCODE = 72,          // HY012
        DIAG_MEM_MGMT_ERR = 73,                        // HY013
        DIAG_HANDLE_LIMIT_EXCEEDED = 74,               // HY014
        DIAG_NO_CURSOR_NAME_AVAIL = 75,                // HY015
        DIAG_CANT_MODIFY_ROW_DSCPTR = 76,              // HY016
        DIAG_INVALID_USE_OF_AUTO_DSCPTR = 77,          // HY017
        DIAG_SERVER_DECLINED_CANCEL = 78,              // HY018
        DIAG_NON_CHAR_NON_BINARY_SENT_IN_PIECES = 79,  // HY019
        DIAG_NULL_CONCAT = 80,                         // HY020
        DIAG_INCONSISTENT_DSCPTR_INFO = 81,            // HY021
        DIAG_INVALID_ATTR_VAL = 82,                    // HY024
        DIAG_INVALID_STR_OR_BUFFER_LENGTH = 83,        // HY090
        DIAG_INVALID_DSCPTR_FIELD_IDENT = 84,          // HY091
        DIAG_INVALID_ATTR_OPT_IDENT = 85,              // HY092
        DIAG_FUNC_TYPE_OUT_OF_RANGE = 86,              // HY095
        DIAG_INVALID_INFO_TYPE = 87,                   // HY096
        DIAG_COLUMN_TYPE_OUT_OF_RANGE = 88,            // HY097
        DIAG_SCOPE_TYPE_OUT_OF_RANGE = 89,             // HY098
        DIAG_NULLABLE_TYPE_OUT_OF_RANGE = 90,          // HY099
        DIAG_UNIQUENESS_OPT_OUT_OF_RANGE = 91,         // HY100
        DIAG_ACCURACY_OPT_OUT_OF_RANGE = 92,           // HY101
        DIAG_INVALID_RETRIEVAL_CODE = 93,              // HY103
        DIAG_INVALID_PRECISION_OR_SCALE = 94,          // HY104
        DIAG_INVALID_PARAM_TYPE = 95,                  // HY105
        DIAG_FETCH_TYPE_OUT_OF_RANGE = 96,             // HY106
        DIAG_ROW_VAL_OUT_OF_RANGE = 97,                // HY107
        DIAG_INVALID_CURSOR_POS = 98,                  // HY109
        DIAG_INVALID_DRIVER_COMPLETION = 99,           // HY110
        DIAG_INVALID_BOOKMARK_VAL = 100,               // HY111
        // HYC00 sorts behind HY111 because its third character is a letter, and HYT00 follows for
        // the same reason.
        DIAG_OPTL_FEAT_NOT_IMPLD = 101,                // HYC00
        DIAG_TIMEOUT_EXPIRED = 102,                    // HYT00
        DIAG_CONN_TIMEOUT_EXPIRED = 103,               // HYT01
        DIAG_DIALOG_PROHIBITED = 104,                  // IM007
        DIAG_DIALOG_FAILED = 105,                      // IM008
        DIAG_UNABLE_TO_LOAD_TRANSLATION_LIB = 106,     // IM009

        // These four are aliases, not further states: each equals an enumerator above, so a switch
        // that lists both the alias and that enumerator does not compile. They make the class of a
        // state a range test: 4 lies in 0 to 14 and is a warning, 30 lies in 15 to 106 and is an
        // error.
        FIRST_WARNING = DIAG_GENERAL_WARNING,
        LAST_WARNING = DIAG_INVALID_KEYWORD,
        // Has to stay exactly one above LAST_WARNING (15 after 14), or a state would belong to
        // neither range or to both.
        FIRST_ERROR = DIAG_WRONG_NUM_PARAMS,
        // DIAG_STATE_COUNT is derived from this, 106 + 1 = 107. A state appended behind the last
        // one without changing this name would fall outside both the error range and the count.
        LAST_ERROR = DIAG_UNABLE_TO_LOAD_TRANSLATION_LIB
    };

    // Number of real states (0 .. LAST_ERROR).
    inline constexpr std::int32_t DIAG_STATE_COUNT = LAST_ERROR + 1;

} // namespace Drovo::Support

#endif
