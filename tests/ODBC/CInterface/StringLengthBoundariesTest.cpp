// Every function that hands text back, in its ANSI and wide form, at the buffer lengths where a
// 16-bit length argument turns over: an ANSI buffer's length carried to the wide call (in
// characters, or in bytes, twice as many) and a length handed back. Before: SQLGetDiagField
// answered SQL_ERROR with nothing for every length from 16,383 bytes up (its wide capacity,
// (16,383 + 1) x 2 = 32,768, reached the wide call as -32,768), so an application reading
// diagnostics with a 32 KB buffer saw neither the state nor the text of any failure.
#include "ODBC/CInterface/EntryPoints.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
    namespace EP = Drovo::ODBC::EntryPoints;

    // The unit a form's length arguments count in.
    enum class Unit
    {
        // A length of 10 is room for ten characters in AnsiBytes and WideChars, but for five in
        // WideBytes, while a WideChars buffer of that length takes 20 bytes of memory. The test
        // derives the room, the end of the buffer and the expected length from the unit, so a form
        // listed under the wrong one fails.
        AnsiBytes,
        WideChars,
        WideBytes,
    };

    // One form of one function: a call with a buffer and its length; the length handed back,
    // widened.
    struct TextForm
    {
        std::string m_name;
        Unit m_unit;
        // Takes the buffer, its length in the form's unit and a reference for the length handed
        // back. The 64-bit reference serves SQLSMALLINT and SQLINTEGER outputs alike and keeps the
        // sign, so a 16-bit length that wrapped shows up as a negative number.
        std::function<SQLRETURN(SQLPOINTER, SQLSMALLINT, std::int64_t&)> m_call;
    };

    // 0 leaves no room even for the terminator; 1 holds the terminator alone, or nothing where a
    // unit takes two bytes. Around 16,384 the doubled length crosses the 16-bit limit: 16,383 x 2
    // = 32,766 still fits, 16,384 x 2 = 32,768 does not. 32,767 is the largest length a
    // SQLSMALLINT can carry.
    constexpr SQLSMALLINT LENGTHS[] = {0, 1, 16382, 16383, 16384, 32766, 32767};

    // Brings the handles to a state where each form has something to read: a connection for
    // SQLGetInfo and SQLNativeSql, an executed query for the column functions and its row
    // descriptor for the descriptor functions.
    class StringLengthBoundariesTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &m_environment));
            // ODBC wants the version set before a connection is allocated on the environment, so
            // this step cannot move below the next one.
            ASSERT_EQ(SQL_SUCCESS, EP::SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION,
                                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
            ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection));
            SQLCHAR input[] = "DRIVER={Drovo Test};DATABASE=Warehouse";
            // SQL_SUCCEEDED also lets SQL_SUCCESS_WITH_INFO through, as a connect may come back
            // with warnings. SQL_DRIVER_NOPROMPT goes with the null window handle, since there is
            // no window to show a dialog on.
            ASSERT_TRUE(SQL_SUCCEEDED(
                EP::SQLDriverConnect(m_connection, nullptr, input, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
            ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement));
            SQLCHAR query[] = "SELECT * FROM people";
            ASSERT_EQ(SQL_SUCCESS, EP::SQLExecDirect(m_statement, query, SQL_NTS));
            // The implementation row descriptor describes the result columns, so it is fetched
            // after the query has run. It belongs to the statement and goes away with it, which is
            // why TearDown does not free it.
            ASSERT_EQ(SQL_SUCCESS,
                      EP::SQLGetStmtAttr(m_statement, SQL_ATTR_IMP_ROW_DESC, &m_rowDescriptor, 0, nullptr));
        }

        void TearDown() override
        {
            // The reverse order of SetUp, as ODBC demands: a connection is disconnected before its
            // handle is freed, and the environment goes last, when no connection is left on it.
            // EXPECT instead of ASSERT lets the later steps run after one has failed.
            EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_STMT, m_statement));
            EXPECT_EQ(SQL_SUCCESS, EP::SQLDisconnect(m_connection));
            EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_DBC, m_connection));
            EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_ENV, m_environment));
        }

        // A statement record to read: an unknown attribute refused on the statement.
        void PostStatementError() const { ASSERT_EQ(SQL_ERROR, EP::SQLSetStmtAttrW(m_statement, 987654, nullptr, 0)); }

        // The ANSI and the wide form of every function of the class.
        std::vector<TextForm> Forms() const
        {
            // Local copies can be captured by value; naming the members inside the lambdas would
            // capture this instead. The diagnostic forms do capture this, to post their error, so
            // the list must not outlive the fixture.
            const SQLHANDLE stmt = m_statement;
            const SQLHANDLE dbc = m_connection;
            const SQLHANDLE ird = m_rowDescriptor;
            std::vector<TextForm> forms;
            for (const SQLSMALLINT field : {SQL_DIAG_MESSAGE_TEXT, SQL_DIAG_SQLSTATE, SQL_DIAG_CLASS_ORIGIN})
            {
                // The field number goes into the name, (4) for SQL_DIAG_SQLSTATE, so that a
                // failure tells the three fields apart in the trace.
                const std::string suffix = "(" + std::to_string(field) + ")";
                forms.push_back({"SQLGetDiagField" + suffix, Unit::AnsiBytes,
                                 [this, stmt, field](SQLPOINTER b, SQLSMALLINT l, std::int64_t& n)
                                 {
                                     // Posted anew before each read, because ODBC functions clear
                                     // the records of their handle on entry and other forms use
                                     // the same statement. The refusal is expected as record 1,
                                     // the one read below. A failed ASSERT in the helper ends the
                                     // helper only, not this call.
                                     PostStatementError();
                                     // -1 is no possible text length, so a function that leaves
                                     // this output alone fails the comparison with the full
                                     // length. The other forms start from the same value.
                                     SQLSMALLINT length = -1;
                                     const SQLRETURN r =
                                         EP::SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, field, b, l, &length);
                                     n = length;
                                     return r;
                                 }});
                forms.push_back({"SQLGetDiagFieldW" + suffix, Unit::WideBytes,
                                 [this, stmt, field](SQLPOINTER b, SQLSMALLINT l, std::int64_t& n)
                                 {
                                     PostStatementError();
                                     SQLSMALLINT length = -1;
                                     const SQLRETURN r =
                                         EP::SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt, 1, field, b, l, &length);
                                     n = length;
                                     return r;
                                 }});
            }
            forms.push_back({"SQLGetDiagRec", Unit::AnsiBytes,
                             [this, stmt](SQLPOINTER b, SQLSMALLINT l, std::int64_t& n)
                             {
                                 PostStatementError();
                                 SQLCHAR state[6] = {};
                                 SQLINTEGER native = 0;
                                 SQLSMALLINT length = -1;
                                 const SQLRETURN r = EP::SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native,
                                                                       static_cast<SQLCHAR*>(b), l, &length);
                                 // The state has its own buffer of five characters and a
                                 // terminator, so it must come back whole whatever the length of
                                 // the message buffer, 0 included.
                                 EXPECT_EQ(5u, std::strlen(reinterpret_cast<const char*>(state)));
                                 n = length;
                                 return r;
                             }});
            forms.push_back({"SQLGetDiagRecW", Unit::WideChars,
                             [this, stmt](SQLPOINTER b, SQLSMALLINT l, std::int64_t& n)
                             {
                                 PostStatementError();
                                 SQLWCHAR state[6] = {};
                                 SQLINTEGER native = 0;
                                 SQLSMALLINT length = -1;
                                 const SQLRETURN r = EP::SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, state, &native,
                                                                        static_cast<SQLWCHAR*>(b), l, &length);
                                 n = length;
                                 return r;
                             }});
            forms.push_back({"SQLGetInfo", Unit::AnsiBytes,
                             [dbc](SQLPOINTER b, SQLSMALLINT l, std::int64_t& n)
                             {
                                 SQLSMALLINT length = -1;
                                 // The information type has to be a text one: for a numeric one
                                 // ODBC ignores the buffer length, and there would be nothing to
                                 // cut.
                                 const SQLRETURN r = EP::SQLGetInfo(dbc, SQL_DRIVER_ODBC_VER, b, l, &length);
                                 n = length;
                                 return r;
                             }});
            forms.push_back({"SQLGetInfoW", Unit::WideBytes,
                             [dbc](SQLPOINTER b, SQLSMALLINT l, std::int64_t& n)
                             {
                                 SQLSMALLINT length = -1;
                                 const SQLRETURN r = EP::SQLGetInfoW(dbc, SQL_DRIVER_ODBC_VER, b, l, &length);
                                 n = length;
                                 return r;
                             }});
            forms.push_back({"SQLGetCursorName", Unit::AnsiBytes,
                             [stmt](SQLPOINTER b, SQLSMALLINT l, std::int64_t& n)
                             {
                                 SQLSMALLINT length = -1;
                                 // No name was set on the statement, so this reads the one the
                                 // driver generates, as ODBC 3 has it do.
                                 const SQLRETURN r = EP::SQLGetCursorName(stmt, static_cast<SQLCHAR*>(b), l, &length);
                                 n = length;
                                 return r;
                             }});
            forms.push_back({"SQLGetCursorNameW", Unit::WideChars,
                             [stmt](SQLPOINTER b, SQLSMALLINT l, std::int64_t& n)
                             {
                                 SQLSMALLINT length = -1;
                                 const SQLRETURN r = EP::SQLGetCursorNameW(stmt, static_cast<SQLWCHAR*>(b), l, &length);
                                 n = length;
                                 return r;
                             }});
            forms.push_back({"SQLDescribeCol", Unit::AnsiBytes,
                             [stmt](SQLPOINTER b, SQLSMALLINT l, std::int64_t& n)
                             {
                                 SQLSMALLINT length = -1;
                                 // Column 1 is there because SetUp ran the query. Type, size,
                                 // digits and nullability are not asked for, and ODBC allows a
                                 // null pointer for each of them.
                                 const SQLRETURN r = EP::SQLDescribeCol(stmt, 1, static_cast<SQLCHAR*>(b), l, &length,
                                                                        nullptr, nullptr, nullptr, nullptr);
                                 n = length;
                                 return r;
                             }});
            forms.push_back({"SQLDescribeColW", Unit::WideChars,
                             [stmt](SQLPOINTER b, SQLSMALLINT l, std::int64_t& n)
                             {
                                 SQLSMALLINT length = -1;
                                 const SQLRETURN r = EP::SQLDescribeColW(stmt, 1, static_cast<SQLWCHAR*>(b), l, &length,
                                                                         nullptr, nullptr, nullptr, nullptr);
                                 n = length;
                                 return r;
                             }});
            forms.push_back({"SQLColAttribute", Unit::AnsiBytes,
                             [stmt](SQLPOINTER b, SQLSMALLINT l, std::int64_t& n)
                             {
                                 SQLSMALLINT length = -1;
                                 // SQL_DESC_NAME is a text field, so the answer comes through the
                                 // buffer and its length, and the pointer for a numeric answer can
                                 // be null.
                                 const SQLRETURN r =
                                     EP::SQLColAttribute(stmt, 1, SQL_DESC_NAME, b, l, &length, nullptr);
                                 n = length;
                                 return r;
                             }});
            forms.push_back({"SQLColAttributeW", Unit::WideBytes,
                             [stmt](SQLPOINTER b, SQLSMALLINT l, std::int64_t& n)
                             {
                                 SQLSMALLINT length = -1;
                                 const SQLRETURN r =
                                     EP::SQLColAttributeW(stmt, 1, SQL_DESC_NAME, b, l, &length, nullptr);
                                 n = length;
                                 return r;
                             }});
            forms.push_back({"SQLGetDescField", Unit::AnsiBytes,
                             [ird](SQLPOINTER b, SQLSMALLINT l, std::int64_t& n)
                             {
                                 // This output is 32 bits wide, as in the SQLNativeSql forms
                                 // below, so the local has to be a SQLINTEGER; a SQLSMALLINT would
                                 // not match the pointer.
                                 SQLINTEGER length = -1;
                                 const SQLRETURN r = EP::SQLGetDescField(ird, 1, SQL_DESC_NAME, b, l, &length);
                                 n = length;
                                 return r;
                             }});
            forms.push_back({"SQLGetDescFieldW", Unit::WideBytes,
                             [ird](SQLPOINTER b, SQLSMALLINT l, std::int64_t& n)
                             {
                                 SQLINTEGER length = -1;
                                 const SQLRETURN r = EP::SQLGetDescFieldW(ird, 1, SQL_DESC_NAME, b, l, &length);
                                 n = length;
                                 return r;
                             }});
            forms.push_back({"SQLGetDescRec", Unit::AnsiBytes,
                             [ird](SQLPOINTER b, SQLSMALLINT l, std::int64_t& n)
                             {
                                 SQLSMALLINT length = -1;
                                 const SQLRETURN r =
                                     EP::SQLGetDescRec(ird, 1, static_cast<SQLCHAR*>(b), l, &length, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr, nullptr);
                                 n = length;
                                 return r;
                             }});
            forms.push_back({"SQLGetDescRecW", Unit::WideChars,
                             [ird](SQLPOINTER b, SQLSMALLINT l, std::int64_t& n)
                             {
                                 SQLSMALLINT length = -1;
                                 const SQLRETURN r =
                                     EP::SQLGetDescRecW(ird, 1, static_cast<SQLWCHAR*>(b), l, &length, nullptr, nullptr,
                                                        nullptr, nullptr, nullptr, nullptr);
                                 n = length;
                                 return r;
                             }});
            forms.push_back({"SQLNativeSql", Unit::AnsiBytes,
                             [dbc](SQLPOINTER b, SQLSMALLINT l, std::int64_t& n)
                             {
                                 SQLCHAR text[] = "SELECT name FROM people";
                                 SQLINTEGER length = -1;
                                 const SQLRETURN r =
                                     EP::SQLNativeSql(dbc, text, SQL_NTS, static_cast<SQLCHAR*>(b), l, &length);
                                 n = length;
                                 return r;
                             }});
            forms.push_back({"SQLNativeSqlW", Unit::WideChars,
                             [dbc](SQLPOINTER b, SQLSMALLINT l, std::int64_t& n)
                             {
                                 const std::u16string query = u"SELECT name FROM people";
                                 // Copied unit by unit, because char16_t and SQLWCHAR need not be
                                 // the same type and the call takes a writable pointer. The range
                                 // leaves out the string's terminator, and SQL_NTS makes the
                                 // function look for one, so it is added by hand.
                                 std::vector<SQLWCHAR> text(query.begin(), query.end());
                                 text.push_back(0);
                                 SQLINTEGER length = -1;
                                 const SQLRETURN r = EP::SQLNativeSqlW(dbc, text.data(), SQL_NTS,
                                                                       static_cast<SQLWCHAR*>(b), l, &length);
                                 n = length;
                                 return r;
                             }});
            return forms;
        }

        SQLHANDLE m_environment = nullptr;
        SQLHANDLE m_connection = nullptr;
        SQLHANDLE m_statement = nullptr;
        SQLHANDLE m_rowDescriptor = nullptr;
    };

    // The text a form gives into a buffer of in_bytes bytes, as code units of its form.
    std::u16string TextIn(const std::vector<unsigned char>& in_buffer, Unit in_unit)
    {
        // Reads up to the first zero unit or the end of the buffer. Where a terminator is missing,
        // the 0xCC filling behind the text is read as text too, so the comparison fails instead of
        // passing by luck.
        std::u16string text;
        if (Unit::AnsiBytes == in_unit)
        {
            for (std::size_t i = 0; (i < in_buffer.size()) && (0 != in_buffer[i]); ++i)
            {
                text += static_cast<char16_t>(in_buffer[i]);
            }
            return text;
        }
        // The test on i + 1 keeps both bytes of a unit inside the buffer. memcpy reads the unit
        // without the alignment that a direct char16_t access would need.
        for (std::size_t i = 0; (i + 1 < in_buffer.size()); i += 2)
        {
            char16_t unit = 0;
            std::memcpy(&unit, &in_buffer[i], sizeof(unit));
            if (0 == unit)
            {
                break;
            }
            text += unit;
        }
        return text;
    }

    TEST_F(StringLengthBoundariesTest, EveryTextAnswersAtEveryBufferLengthAsTheTruncationRuleSays)
    {
        for (const TextForm& form : Forms())
        {
            SCOPED_TRACE(form.m_name);
            // What the form gives with room to spare; its texts are ASCII, so one character is one
            // byte in the ANSI form and one unit in the wide form.
            std::vector<unsigned char> roomy(8192, 0xCC);
            std::int64_t full = -1;
            // 4096 counts in the form's unit and takes 4096 x 2 = 8192 bytes where that is a wide
            // character, exactly the size of roomy. SQL_SUCCESS shows that nothing was cut, so
            // this text and length can serve as the reference for the boundary lengths below.
            ASSERT_EQ(SQL_SUCCESS, form.m_call(roomy.data(), 4096, full));
            const std::u16string text = TextIn(roomy, form.m_unit);
            // With an empty text the truncation checks would prove nothing. A failed ASSERT here
            // ends the whole test, the forms after this one included.
            ASSERT_FALSE(text.empty());
            const std::int64_t characters = static_cast<std::int64_t>(text.size());
            // A wide form that counts in bytes reports two for each character, so a SQLSTATE of
            // five characters gives 10.
            ASSERT_EQ((Unit::WideBytes == form.m_unit) ? 2 * characters : characters, full);
            for (const SQLSMALLINT length : LENGTHS)
            {
                SCOPED_TRACE("BufferLength " + std::to_string(length));
                // The largest wide length takes 32,767 x 2 = 65,534 bytes; the four more let the
                // byte just past the end be read at that length too. 0xCC is neither a terminator
                // nor ASCII, so text written over it shows.
                std::vector<unsigned char> buffer(2 * 32767 + 4, 0xCC);
                std::int64_t reported = -1;
                const SQLRETURN result = form.m_call(buffer.data(), length, reported);
                // Room in characters, the terminator included.
                const std::int64_t room = (Unit::WideBytes == form.m_unit) ? length / 2 : length;
                // The terminator needs a place of its own: five characters fit into a room of 6
                // and are cut at 5. The division drops an odd byte, so a length of 1 in WideBytes
                // is a room of 0.
                EXPECT_EQ((room > characters) ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO, result);
                // The full length is expected even when the text was cut, as it tells an
                // application how large a buffer it needs.
                EXPECT_EQ(full, reported);
                // Nothing is written past the buffer's length.
                const std::size_t end =
                    static_cast<std::size_t>((Unit::WideChars == form.m_unit) ? 2 * length : length);
                // For WideChars and a length of 16,384 this is byte 32,768, the first one the call
                // was not given. Where the length counts bytes, it is the index itself.
                EXPECT_EQ(0xCC, buffer[end]);
                // This case has to leave the loop body here: below, room - 1 would be -1, which
                // turns into the largest size and would ask for the whole text.
                if (0 == room)
                {
                    EXPECT_EQ(0xCC, buffer[0]) << "nothing is written into no room";
                    continue;
                }
                const std::int64_t kept = std::min<std::int64_t>(characters, room - 1);
                // With a room of 1, kept is 0 and the buffer must hold a terminator alone, which
                // TextIn reads as an empty text.
                EXPECT_EQ(text.substr(0, static_cast<std::size_t>(kept)), TextIn(buffer, form.m_unit));
            }
        }
    }
}
