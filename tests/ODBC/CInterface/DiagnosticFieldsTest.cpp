// SQLGetDiagField and SQLGetDiagFieldW through the entry points, on every handle kind: row and
// column numbers exist only for statements, the other fields answer as the diagnostics table
// says, and reading never posts anything.
#include "ODBC/CInterface/EntryPoints.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    namespace EP = Drovo::ODBC::EntryPoints;

    // An environment, a connected connection, a statement and an explicit descriptor, each
    // holding exactly one diagnostic record.
    class DiagnosticFieldsTest : public ::testing::Test
    {
    protected:
        // Builds the handles parent first, since each allocation needs a live parent, then makes
        // exactly one refused call per handle. Those refusals supply the records that the tests
        // read, and nothing after them may call an entry point that clears or adds a diagnostic.
        void SetUp() override
        {
            ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &m_environment));
            ASSERT_EQ(SQL_SUCCESS, EP::SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION,
                                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
            ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection));
            std::u16string text = u"DRIVER={Drovo Test};DATABASE=Warehouse";
            std::vector<SQLWCHAR> input(text.begin(), text.end());
            // SQL_NTS makes the driver look for a terminating zero, and the iterator range copied
            // from the string does not include one.
            input.push_back(0);
            ASSERT_TRUE(SQL_SUCCEEDED(EP::SQLDriverConnectW(m_connection, nullptr, input.data(), SQL_NTS, nullptr, 0,
                                                            nullptr, SQL_DRIVER_NOPROMPT)));
            ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement));
            ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_DESC, m_connection, &m_descriptor));

            constexpr SQLINTEGER UNKNOWN_ATTRIBUTE = 987654;
            EXPECT_EQ(SQL_ERROR,
                      EP::SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(99), 0));
            EXPECT_EQ(SQL_ERROR, EP::SQLSetConnectAttrW(m_connection, UNKNOWN_ATTRIBUTE, nullptr, 0));
            EXPECT_EQ(SQL_ERROR, EP::SQLSetStmtAttrW(m_statement, UNKNOWN_ATTRIBUTE, nullptr, 0));
            EXPECT_EQ(SQL_ERROR, EP::SQLSetDescFieldW(m_descriptor, 0, 9999, nullptr, 0));
            // Confirms the starting point that the tests build on: record 1 exists on each handle
            // and record 2 does not.
            for (const auto& [type, handle] : Handles())
            {
                ASSERT_EQ(1, RecordCount(type, handle)) << type;
            }
        }

        // Children go before parents: SQLDisconnect itself releases the statements and descriptors
        // of a connection, so freeing them afterwards would use dead handles.
        void TearDown() override
        {
            EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_DESC, m_descriptor));
            EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_STMT, m_statement));
            EXPECT_EQ(SQL_SUCCESS, EP::SQLDisconnect(m_connection));
            EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_DBC, m_connection));
            EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_ENV, m_environment));
        }

        std::vector<std::pair<SQLSMALLINT, SQLHANDLE>> Handles() const
        {
            return {{SQL_HANDLE_ENV, m_environment},
                    {SQL_HANDLE_DBC, m_connection},
                    {SQL_HANDLE_STMT, m_statement},
                    {SQL_HANDLE_DESC, m_descriptor}};
        }

        // SQL_DIAG_NUMBER is a header field, hence record 0. The count starts at -1 so that a call
        // that writes nothing cannot pass for an empty diagnostic area. The check is an EXPECT
        // because an ASSERT cannot be used in a function that returns a value.
        static SQLINTEGER RecordCount(SQLSMALLINT in_type, SQLHANDLE in_handle)
        {
            SQLINTEGER count = -1;
            EXPECT_EQ(SQL_SUCCESS, EP::SQLGetDiagFieldW(in_type, in_handle, 0, SQL_DIAG_NUMBER, &count, 0, nullptr));
            return count;
        }

        SQLHANDLE m_environment = nullptr;
        SQLHANDLE m_connection = nullptr;
        SQLHANDLE m_statement = nullptr;
        SQLHANDLE m_descriptor = nullptr;
    };

    using GetField = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLSMALLINT,
                                   SQLSMALLINT*);

    // Both entry points take the value through an untyped pointer, so one function pointer type
    // fits the two and each test can loop over them.
    struct Form
    {
        const char* m_name;
        GetField m_call;
    };

    const Form FORMS[] = {{"ANSI", &EP::SQLGetDiagField}, {"wide", &EP::SQLGetDiagFieldW}};

    // Asks for record 1, which exists on each handle, so a refusal can only come from the
    // combination of handle kind and field.
    TEST_F(DiagnosticFieldsTest, RowAndColumnNumbersFailAtOnceOnEveryHandleButAStatement)
    {
        const SQLSMALLINT identifiers[] = {SQL_DIAG_ROW_NUMBER, SQL_DIAG_COLUMN_NUMBER};
        int unknownHandle = 0;
        for (const Form& form : FORMS)
        {
            for (const auto& [type, handle] : Handles())
            {
                for (const SQLSMALLINT identifier : identifiers)
                {
                    SCOPED_TRACE(std::string(form.m_name) + " type " + std::to_string(type) + " identifier " +
                                 std::to_string(identifier));
                    // Neither start value is a possible answer here, so finding 12345 and 77 again
                    // after a refusal shows that neither output was written.
                    SQLLEN value = 12345;
                    SQLSMALLINT length = 77;
                    const SQLRETURN result = form.m_call(type, handle, 1, identifier, &value, 0, &length);
                    // On a statement the record has no row or column attached, and ODBC expresses
                    // both as -1 (SQL_NO_ROW_NUMBER and SQL_NO_COLUMN_NUMBER).
                    if (SQL_HANDLE_STMT == type)
                    {
                        EXPECT_EQ(SQL_SUCCESS, result);
                        // SQL_DIAG_COLUMN_NUMBER fills an SQLINTEGER at the start of the buffer.
                        SQLINTEGER narrow = 0;
                        // Where SQLLEN has eight bytes, a four-byte write leaves the other half of
                        // 12345 in place, which is zero. On a little-endian machine the whole
                        // variable would then read 4294967295 instead of -1, so only the first
                        // four bytes are compared.
                        std::memcpy(&narrow, &value, sizeof(narrow));
                        EXPECT_EQ(-1, (SQL_DIAG_ROW_NUMBER == identifier) ? value : narrow);
                        continue;
                    }
                    EXPECT_EQ(SQL_ERROR, result);
                    EXPECT_EQ(12345, value);
                    EXPECT_EQ(77, length);
                    // Nothing was posted about it, and no handle needs to exist to be refused.
                    EXPECT_EQ(1, RecordCount(type, handle));
                    // The address of a local integer is no handle, yet the answer is SQL_ERROR and
                    // not SQL_INVALID_HANDLE: the kind and the field are judged before the handle
                    // is looked up.
                    EXPECT_EQ(SQL_ERROR, form.m_call(type, &unknownHandle, 1, identifier, &value, 0, &length));
                }
            }
        }
    }

    // One question to the diagnostics functions and the return code expected for it, whatever the
    // handle kind or character form.
    struct FieldCase
    {
        const char* m_name;
        SQLSMALLINT m_record;
        SQLSMALLINT m_identifier;
        // Counted in bytes, as ODBC does for both forms. It matters only to string fields, so the
        // numeric cases pass 0.
        SQLSMALLINT m_bufferLength;
        SQLRETURN m_expected;
    };

    // Runs 18 cases on four handles in two forms, 144 calls in all, and expects the same return
    // code from each handle kind, even for header fields that describe statements.
    TEST_F(DiagnosticFieldsTest, OtherFieldsAnswerAsTheDiagnosticsTableSays)
    {
        // The expected codes rest on each handle holding one record: record 2 is SQL_NO_DATA,
        // while record 0 is an error for a field that belongs to a record. An 8-byte buffer has
        // room for seven ANSI characters and the terminator, so the message is cut and the call
        // reports SQL_SUCCESS_WITH_INFO.
        const FieldCase cases[] = {
            {"record count ignores the record number", 7, SQL_DIAG_NUMBER, 0, SQL_SUCCESS},
            {"row count is a header field", 0, SQL_DIAG_ROW_COUNT, 0, SQL_SUCCESS},
            {"dynamic function is a header field", 0, SQL_DIAG_DYNAMIC_FUNCTION, 64, SQL_SUCCESS},
            {"dynamic function code is a header field", 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, 0, SQL_SUCCESS},
            {"cursor row count is a header field", 0, SQL_DIAG_CURSOR_ROW_COUNT, 0, SQL_SUCCESS},
            {"SQLSTATE of the record", 1, SQL_DIAG_SQLSTATE, 64, SQL_SUCCESS},
            {"native code of the record", 1, SQL_DIAG_NATIVE, 0, SQL_SUCCESS},
            {"message text of the record", 1, SQL_DIAG_MESSAGE_TEXT, 256, SQL_SUCCESS},
            {"message text cut to its buffer", 1, SQL_DIAG_MESSAGE_TEXT, 8, SQL_SUCCESS_WITH_INFO},
            {"class origin of the record", 1, SQL_DIAG_CLASS_ORIGIN, 64, SQL_SUCCESS},
            {"subclass origin of the record", 1, SQL_DIAG_SUBCLASS_ORIGIN, 64, SQL_SUCCESS},
            {"connection name of the record", 1, SQL_DIAG_CONNECTION_NAME, 64, SQL_SUCCESS},
            {"server name of the record", 1, SQL_DIAG_SERVER_NAME, 64, SQL_SUCCESS},
            {"record zero of a record field", 0, SQL_DIAG_SQLSTATE, 64, SQL_ERROR},
            {"a record beyond the last", 2, SQL_DIAG_NATIVE, 0, SQL_NO_DATA},
            {"a string field into a negative buffer length", 1, SQL_DIAG_MESSAGE_TEXT, -4, SQL_ERROR},
            {"the return code is not a field the driver answers", 1, SQL_DIAG_RETURNCODE, 0, SQL_ERROR},
            {"an unknown identifier", 1, 4321, 0, SQL_ERROR},
        };
        for (const Form& form : FORMS)
        {
            for (const auto& [type, handle] : Handles())
            {
                for (const FieldCase& c : cases)
                {
                    SCOPED_TRACE(std::string(form.m_name) + " type " + std::to_string(type) + ": " + c.m_name);
                    // Larger than the longest buffer length in the table, 256, and aligned to
                    // eight bytes because the integer fields are written through the same pointer
                    // as the strings.
                    alignas(8) unsigned char buffer[512] = {};
                    SQLSMALLINT length = 0;
                    EXPECT_EQ(c.m_expected,
                              form.m_call(type, handle, c.m_record, c.m_identifier, buffer, c.m_bufferLength, &length));
                    // Checked after failed reads too: a refused field must neither add a record of
                    // its own nor clear the existing one.
                    EXPECT_EQ(1, RecordCount(type, handle));
                }
            }
        }
        // Room for the five characters of an SQLSTATE and a terminator. The size is passed with
        // sizeof, in bytes, because the wide function does not count characters here.
        SQLWCHAR state[6] = {};
        EXPECT_EQ(SQL_SUCCESS, EP::SQLGetDiagFieldW(SQL_HANDLE_DBC, m_connection, 1, SQL_DIAG_SQLSTATE, state,
                                                    sizeof(state), nullptr));
        // HY092 is the ODBC state for an invalid attribute identifier, which comes from the
        // unknown connection attribute set in SetUp. The range stops after five characters to
        // leave out the terminator.
        EXPECT_EQ(std::u16string(u"HY092"), std::u16string(state, state + 5));
    }
}
