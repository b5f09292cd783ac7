/*
 * Checks the table that gives a support error type its diagnostic state, SQLSTATE and message key.
 * A hand-written sample of rows is compared field by field, and a loop from DV_ERR_MIN to
 * DV_ERR_MAX then checks the rules that hold for the whole range. The SQLSTATE is reached in two
 * steps, from type to state through SupportError and from state to text through SQLState. The
 * remaining tests cover the row and column an error carries, what Init changes, and the assertions
 * that end the process for a type out of range.
 */
#include "Support/SupportError.h"

#include "Support/SQLState.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace Drovo::Support
{
    namespace
    {

        // One expected result. The state and its text are given apart, so that a wrong state for
        // the type can be told from a wrong text for the state.
        struct ErrorRow
        {
            SupportErrorType m_type;
            DiagState m_state;
            const char* m_sqlState;
            const char* m_key;
        };

        // Twenty of the 79 types, with the first and the last among them. Types may share a state,
        // as the two out-of-memory rows share HY013, and then only the key tells them apart. A key
        // cannot be derived from the type's name: DV_ERR_INVALID_SQL_ZIV_TYPE has
        // "SQLTDWTypeNotSupported".
        constexpr ErrorRow s_errorRows[] = {
            {DV_ERR_STR_RIGHT_TRUNC, DIAG_STR_RIGHT_TRUNC_WARNING, "01004", "StrRightTrunc"},
            {DV_ERR_FRACTIONAL_TRUNC, DIAG_FRACTIONAL_TRUNC, "01S07", "FractionalTrunc"},
            {DV_ERR_INVALID_MULTI_FIELD_INTERVAL_CONVERSION, DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION, "07006",
             "InvalidMultiFieldIntervalConversion"},
            {DV_ERR_STR_RIGHT_TRUNC_ERR, DIAG_STR_RIGHT_TRUNC_ERR, "22001", "StrRightTruncErr"},
            {DV_ERR_NUMERIC_VAL_OUT_OF_RANGE, DIAG_NUMERIC_VAL_OUT_OF_RANGE, "22003", "NumericValOutOfRange"},
            {DV_ERR_INVALID_SINGLE_FIELD_INTERVAL_VALUE, DIAG_INVALID_DATETIME_FORMAT, "22007",
             "InvalidSingleFieldIntervalValue"},
            {DV_ERR_DATETIME_FIELD_OVERFLOW, DIAG_DATETIME_FIELD_OVERFLOW, "22008", "DatetimeFieldOverflow"},
            {DV_ERR_FRACTIONAL_PRECISION_EXCEEDED, DIAG_INTERVAL_FIELD_OVERFLOW, "22015",
             "FractionalPrecisionExceeded"},
            {DV_ERR_INVALID_GUID_VALUE, DIAG_INVALID_CHAR_VAL_FOR_CAST, "22018", "InvalidGuidValue"},
            {DV_ERR_INVALID_OPR, DIAG_GENERAL_ERROR, "HY000", "InvalidOperation"},
            {DV_ERR_ZIV_NUMERIC_OPERATION_ON_INVALID, DIAG_GENERAL_ERROR, "HY000", "ZIVNumericOperationOnInvalid"},
            {DV_ERR_ZIV_NUMERIC_STRING, DIAG_INVALID_CHAR_VAL_FOR_CAST, "22018", "ZIVNumericStringError"},
            {DV_ERR_ZIV_NUMERIC_RANGE, DIAG_GENERAL_ERROR, "HY000", "ZIVNumericOutOfRangeError"},
            {DV_ERR_INVALID_SQL_ZIV_TYPE, DIAG_GENERAL_ERROR, "HY000", "SQLTDWTypeNotSupported"},
            {DV_ERR_INVALID_PARAM_SQL_TYPE, DIAG_INVALID_SQL_DATA_TYPE, "HY004", "InvalidParamSqlDataType"},
            {DV_ERR_OUT_OF_MEMORY, DIAG_MEM_MGMT_ERR, "HY013", "OutOfMemoryError"},
            {DV_ERR_OUT_OF_MEM_TO_SERIALIZE, DIAG_MEM_MGMT_ERR, "HY013", "OutOfMemToSerialize"},
            {DV_ERR_LIB_FCT_LOAD, DIAG_GENERAL_ERROR, "HY000", "LibFunctLoadErr"},
            {DV_ERR_PARSE_CONN_STR, DIAG_GENERAL_ERROR, "HY000", "InvalidConnStr"},
            {DV_ERR_PROCESS_HANDLE, DIAG_GENERAL_ERROR, "HY000", "ProcessHandleError"},
        };

        TEST(SupportErrorTable, CountAndBounds)
        {
            EXPECT_EQ(0, DV_ERR_MIN);
            EXPECT_EQ(78, DV_ERR_MAX);
            // Both ends count: 78 - 0 + 1 = 79. A type added at the end moves this number, the
            // maximum and the 79 used in the death test.
            EXPECT_EQ(79, DV_ERR_COUNT);
            EXPECT_EQ(DV_ERR_MIN, DV_ERR_STR_RIGHT_TRUNC);
            EXPECT_EQ(DV_ERR_MAX, DV_ERR_PROCESS_HANDLE);
        }

        TEST(SupportErrorTable, SampleRows)
        {
            for (const ErrorRow& row : s_errorRows)
            {
                SCOPED_TRACE(row.m_key);
                const SupportError error(row.m_type);
                EXPECT_EQ(row.m_state, error.GetDiagState());
                // Both sides are C strings here, so the text must be compared; EXPECT_EQ would
                // compare the pointers.
                EXPECT_STREQ(row.m_sqlState, SQLState(error.GetDiagState()).GetState());
                EXPECT_EQ(row.m_key, error.GetMessageKey().GetAsUTF8());
                EXPECT_STREQ(row.m_key, GetSupportErrorKeyText(row.m_type));
                // An error made without a position reports -1 for both row and column.
                EXPECT_EQ(-1, error.GetRowNumber());
                EXPECT_EQ(-1, error.GetColumnNumber());
            }
        }

        TEST(SupportErrorTable, EveryRowHasAStateAndADistinctKey)
        {
            std::set<std::string> keys;
            // Counts in an integer, because an unscoped enum has no ++ of its own; the cast below
            // turns it back into a type.
            for (std::int32_t type = DV_ERR_MIN; type <= DV_ERR_MAX; ++type)
            {
                const SupportError error(static_cast<SupportErrorType>(type));
                const DiagState state = error.GetDiagState();
                EXPECT_TRUE((FIRST_WARNING <= state) && (LAST_ERROR >= state)) << type;
                EXPECT_FALSE(error.GetMessageKey().IsEmpty()) << type;
                // The set drops duplicates, so its size reaches 79 after the loop only if no two
                // types share a key.
                keys.insert(error.GetMessageKey().GetAsUTF8());

                // Only 57, 58 and 59 leave the 01, 07 and 22 classes and the general error.
                const std::string sqlState = SQLState(state).GetState();
                const std::string sqlClass = sqlState.substr(0, 2);
                // HY000 is compared whole: HY004 and HY013 have the same first two characters and
                // must count as unusual.
                const bool usual =
                    ("01" == sqlClass) || ("07" == sqlClass) || ("22" == sqlClass) || ("HY000" == sqlState);
                const bool expectedUnusual = (DV_ERR_INVALID_PARAM_SQL_TYPE == type) ||
                                             (DV_ERR_OUT_OF_MEMORY == type) || (DV_ERR_OUT_OF_MEM_TO_SERIALIZE == type);
                // Fails in both directions: when one of the three named types falls into a usual
                // class, and when another type leaves them.
                EXPECT_EQ(expectedUnusual, !usual) << type << " " << sqlState;
            }
            EXPECT_EQ(static_cast<std::size_t>(DV_ERR_COUNT), keys.size());
        }

        TEST(SupportErrorValue, RowColumnAndReinit)
        {
            SupportError error(DV_ERR_STR_RIGHT_TRUNC, 12, 3);
            // Pins the number behind DIAG_STR_RIGHT_TRUNC_WARNING, the state the sample table
            // gives for this type.
            EXPECT_EQ(4, error.GetDiagState());
            EXPECT_EQ("StrRightTrunc", error.GetMessageKey().GetAsUTF8());
            EXPECT_EQ(12, error.GetRowNumber());
            EXPECT_EQ(3, error.GetColumnNumber());

            // Init replaces the state and key, and keeps where the error is.
            error.Init(DV_ERR_ICU);
            EXPECT_EQ(DIAG_GENERAL_ERROR, error.GetDiagState());
            EXPECT_EQ("ICUError", error.GetMessageKey().GetAsUTF8());
            EXPECT_EQ(12, error.GetRowNumber());
            EXPECT_EQ(3, error.GetColumnNumber());

            const SupportError copy(error);
            EXPECT_EQ("ICUError", copy.GetMessageKey().GetAsUTF8());
        }

        // Takes the nearest value on each side of the range 0 to 78. The expected texts are the
        // asserted conditions themselves, so rewording an assertion in SupportError breaks this
        // test.
        TEST(SupportErrorDeathTest, TypeOutsideTheCatalogueEndsTheProcess)
        {
            EXPECT_DEATH(SupportError(static_cast<SupportErrorType>(-1)), "in_errType >= DV_ERR_MIN");
            EXPECT_DEATH(SupportError(static_cast<SupportErrorType>(79)), "in_errType <= DV_ERR_MAX");
        }

    } // namespace
} // namespace Drovo::Support
