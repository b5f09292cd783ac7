#include "Support/SQLState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Drovo::Support
{
    namespace
    {

        struct StateRow
        {
            DiagState m_state;
            const char* m_sqlState;
        };

        // A sample across every class of the table, including both ends of each
        // range and every enumerator that throw sites name.
        constexpr StateRow s_stateRows[] = {
            {DIAG_GENERAL_WARNING, "01000"},
            {DIAG_STR_RIGHT_TRUNC_WARNING, "01004"},
            {DIAG_FRACTIONAL_TRUNC, "01S07"},
            {LAST_WARNING, "01S09"},
            {FIRST_ERROR, "07001"},
            {DIAG_WRONG_COUNT_FIELD, "07002"},
            {DIAG_PREPD_STMT_NOT_CURSOR_SPEC, "07005"},
            {DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION, "07006"},
            {DIAG_INVALID_DSCPTR_INDEX, "07009"},
            {DIAG_INVALID_DFLT_PARAM, "07S01"},
            {DIAG_COMM_LINK_FAILURE, "08S01"},
            {DIAG_STR_RIGHT_TRUNC_ERR, "22001"},
            {DIAG_INVALID_ESC_CHAR, "22019"},
            {DIAG_INVALID_ESC_SQNCE, "22025"},
            {DIAG_STR_LENGTH_MISMATCH, "22026"},
            {DIAG_INVALID_CURSOR_STATE, "24000"},
            {DIAG_INVALID_CURSOR_NAME, "34000"},
            {DIAG_DUPLICATE_CURSOR_NAME, "3C000"},
            {DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION, "42000"},
            {DIAG_TABLE_NOT_FOUND, "42S02"},
            {DIAG_WITH_CHECK_OPTION_VIOLATION, "44000"},
            {DIAG_GENERAL_ERROR, "HY000"},
            {DIAG_INVALID_APP_BUFFER_TYPE, "HY003"},
            {DIAG_INVALID_SQL_DATA_TYPE, "HY004"},
            {DIAG_STMT_NOT_PREPARED, "HY007"},
            {DIAG_OPER_CANCELED, "HY008"},
            {DIAG_INVALID_NULL_PTR, "HY009"},
            {DIAG_FUNC_SQNCE_ERR, "HY010"},
            {DIAG_INVALID_TRANSACTION_OPCODE, "HY012"},
            {DIAG_CANT_MODIFY_ROW_DSCPTR, "HY016"},
            {DIAG_NON_CHAR_NON_BINARY_SENT_IN_PIECES, "HY019"},
            {DIAG_NULL_CONCAT, "HY020"},
            {DIAG_INCONSISTENT_DSCPTR_INFO, "HY021"},
            {DIAG_INVALID_ATTR_VAL, "HY024"},
            {DIAG_INVALID_STR_OR_BUFFER_LENGTH, "HY090"},
            {DIAG_INVALID_DSCPTR_FIELD_IDENT, "HY091"},
            {DIAG_INVALID_ATTR_OPT_IDENT, "HY092"},
            {DIAG_INVALID_PRECISION_OR_SCALE, "HY104"},
            {DIAG_INVALID_PARAM_TYPE, "HY105"},
            {DIAG_INVALID_CURSOR_POS, "HY109"},
            {DIAG_OPTL_FEAT_NOT_IMPLD, "HYC00"},
            {DIAG_CONN_TIMEOUT_EXPIRED, "HYT01"},
            {DIAG_DIALOG_PROHIBITED, "IM007"},
            {LAST_ERROR, "IM009"},
        };

        TEST(SQLStateTable, BoundsOfTheRanges)
        {
            EXPECT_EQ(-1, DIAG_INVALID);
            EXPECT_EQ(0, FIRST_WARNING);
            EXPECT_EQ(14, LAST_WARNING);
            EXPECT_EQ(15, FIRST_ERROR);
            EXPECT_EQ(106, LAST_ERROR);
            EXPECT_EQ(107, DIAG_STATE_COUNT);
            EXPECT_EQ(63, DIAG_GENERAL_ERROR);
        }

        TEST(SQLStateTable, SampleRowsMapToTheirSQLState)
        {
            for (const StateRow& row : s_stateRows)
            {
                SCOPED_TRACE(row.m_sqlState);
                EXPECT_STREQ(row.m_sqlState, GetSQLStateText(row.m_state));
                EXPECT_STREQ(row.m_sqlState, SQLState(row.m_state).GetState());
            }
        }

        TEST(SQLStateTable, WarningsAreExactlyClass01)
        {
            for (std::int32_t state = 0; state < DIAG_STATE_COUNT; ++state)
            {
                const SQLState sqlState(static_cast<DiagState>(state));
                EXPECT_EQ(state > LAST_WARNING, sqlState.IsNotWarning()) << sqlState.GetState();
                EXPECT_EQ(5u, std::strlen(sqlState.GetState()));
            }
        }

        struct TextCase
        {
            const char* m_name;
            std::string m_input;
            const char* m_expected;
        };

        TEST(SQLStateConstruction, FromStdString)
        {
            const TextCase cases[] = {
                {"trimmed", "  42S02\r\n", "42S02"},
                {"all whitespace kinds", "\t\v\f 22001 \f\v\t", "22001"},
                {"empty", "", "00000"},
                {"blank", "   ", "00000"},
                {"short is padded", "HY", "HY000"},
                {"three characters", "HY0", "HY000"},
                {"long is cut", "ABCDEFG", "ABCDE"},
                {"inner space kept", " H Y ", "H Y00"},
                {"exact", "01S07", "01S07"},
            };
            for (const TextCase& c : cases)
            {
                SCOPED_TRACE(c.m_name);
                const SQLState state(c.m_input);
                EXPECT_STREQ(c.m_expected, state.GetState());
                EXPECT_TRUE(state.IsSet());
            }
        }

        TEST(SQLStateConstruction, FromCStringNeverReadsPastItsEnd)
        {
            // Each input lives in an array of exactly its own size, so the address
            // sanitizer reports any read beyond the terminating NUL.
            const char empty[] = "";
            const char two[] = "HY";
            const char four[] = "HY01";
            const char five[] = "HY010";
            const char seven[] = "HY010XY";
            EXPECT_STREQ("00000", SQLState(empty).GetState());
            EXPECT_STREQ("HY000", SQLState(two).GetState());
            EXPECT_STREQ("HY010", SQLState(four).GetState());
            EXPECT_STREQ("HY010", SQLState(five).GetState());
            EXPECT_STREQ("HY010", SQLState(seven).GetState());
        }

        TEST(SQLStateConstruction, DefaultIsEmptyAndCompares)
        {
            const SQLState empty;
            EXPECT_FALSE(empty.IsSet());
            EXPECT_STREQ("", empty.GetState());
            EXPECT_EQ(empty, SQLState());

            const SQLState fromText("HY000");
            const SQLState fromState(DIAG_GENERAL_ERROR);
            const SQLState fromString(std::string(" HY000 "));
            EXPECT_EQ(fromText, fromState);
            EXPECT_EQ(fromText, fromString);
            EXPECT_NE(fromText, empty);
            EXPECT_NE(fromText, SQLState("HY001"));

            SQLState assigned;
            assigned = fromState;
            EXPECT_EQ(fromState, assigned);
            EXPECT_TRUE(assigned.IsSet());
        }

        TEST(SQLStateConstruction, IsNotWarning)
        {
            EXPECT_FALSE(SQLState("01S07").IsNotWarning());
            EXPECT_FALSE(SQLState("01000").IsNotWarning());
            EXPECT_TRUE(SQLState("00000").IsNotWarning());
            EXPECT_TRUE(SQLState("22001").IsNotWarning());
            EXPECT_TRUE(SQLState("HY000").IsNotWarning());
            EXPECT_TRUE(SQLState("10000").IsNotWarning());
        }

        TEST(SQLStateDeathTest, InvalidInputEndsTheProcess)
        {
            EXPECT_DEATH(SQLState(static_cast<DiagState>(-1)), "Assertion Failed");
            EXPECT_DEATH(SQLState(static_cast<DiagState>(107)), "Assertion Failed");
            EXPECT_DEATH(SQLState(static_cast<const char*>(nullptr)), "in_sqlState");
        }

    } // namespace
} // namespace Drovo::Support
