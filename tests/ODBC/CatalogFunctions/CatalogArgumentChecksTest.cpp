// The argument checks of the catalog functions, through the exported functions on a connected
// statement of the test data store: null names, name lengths (patterns counted without their
// wildcards), SQL_ATTR_METADATA_ID, catalogs and schemas the data source does not have, and
// bookmarks. A call whose arguments pass goes on to the catalog result and succeeds (its cursor is
// closed again for the next case), so every case tells by its SQLSTATE where it stopped.
#include "ODBC/CInterface/EntryPoints.h"

#include "ODBC/CatalogFunctions/CatalogFunctionUtilities.h"
#include "Support/Exceptions/ErrorException.h"

#include "DSI/Interfaces/IConnection.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/Driver/Driver.h"
#include "Support/AttributeData.h"
#include "Support/AutoPtr.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
    namespace EP = Drovo::ODBC::EntryPoints;
    using Drovo::Support::AttributeData;
    using Drovo::Support::AutoPtr;

    // The text, or a null pointer for the "null" marker.
    struct Name
    {
        // Each char becomes one unit without any decoding, so the text has to be plain ASCII.
        explicit Name(const char* in_text) : m_isNull(nullptr == in_text)
        {
            if (!m_isNull)
            {
                m_units.assign(in_text, in_text + std::char_traits<char>::length(in_text));
            }
            // The terminator is what lets the calls pass SQL_NTS. It is added for the null marker
            // too, where Get ignores the units and returns a null pointer.
            m_units.push_back(0);
        }
        // The pointer leads into m_units and is good only as long as this object lives, so a Name
        // must be a local of the code that makes the call.
        SQLWCHAR* Get() { return m_isNull ? nullptr : m_units.data(); }
        std::vector<SQLWCHAR> m_units;
        bool m_isNull;
    };

    // Each test gets an environment, a connection and a statement of its own, so attributes set on
    // the statement do not carry over to another test. Within one test they do, which is why the
    // loops set SQL_ATTR_METADATA_ID again for every row.
    class CatalogArgumentChecksTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &m_environment));
            // ODBC wants the version set before a connection is allocated on the environment.
            // Version 3 also decides the form of the states the tests expect, such as HY009.
            ASSERT_EQ(SQL_SUCCESS, EP::SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION,
                                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
            ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection));
            // The units are kept in a local vector because the Name here is a temporary: a pointer
            // from its Get would dangle after this statement.
            std::vector<SQLWCHAR> input = Name("DRIVER={Drovo Test};UID=someone;").m_units;
            SQLWCHAR out[256] = {};
            SQLSMALLINT length = 0;
            // Connecting may succeed with a warning, so SQL_SUCCESS_WITH_INFO is accepted here,
            // while the other steps must return exactly SQL_SUCCESS.
            ASSERT_TRUE(SQL_SUCCEEDED(EP::SQLDriverConnectW(m_connection, nullptr, input.data(), SQL_NTS, out, 256,
                                                            &length, SQL_DRIVER_NOPROMPT)));
            ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement));
        }

        void TearDown() override
        {
            // Handles go in the reverse order of their creation, and the connection is closed
            // before it is freed, as ODBC demands. Only the last result is checked: an environment
            // that still has a connection may not be freed, so a connection left behind by an
            // earlier step shows up there.
            EP::SQLFreeHandle(SQL_HANDLE_STMT, m_statement);
            EP::SQLDisconnect(m_connection);
            EP::SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
            EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_ENV, m_environment));
        }

        Drovo::DSI::IConnection& DataStore()
        {
            // Goes around the exported functions: the handle is looked up in the driver's own map
            // to reach the data store's side of the connection. It needs the connection that SetUp
            // made.
            return Drovo::ODBC::Driver::GetDriver()
                ->GetConnectionHandleMap()
                .GetConnection(m_connection)
                ->GetDSIConnection();
        }

        void SetUInt16(std::int32_t in_property, std::uint16_t in_value)
        {
            // The width has to suit the property: the limit on a table name's length is set as a
            // 16-bit value here, the catalog and schema usages as 32-bit values through SetUInt32.
            DataStore().SetProperty(in_property,
                                    AutoPtr<AttributeData>(AttributeData::MakeNewAttributeDataFromUInt16(in_value)));
        }
        void SetUInt32(std::int32_t in_property, std::uint32_t in_value)
        {
            DataStore().SetProperty(in_property,
                                    AutoPtr<AttributeData>(AttributeData::MakeNewAttributeDataFromUInt32(in_value)));
        }

        void SetStatementAttribute(SQLINTEGER in_attribute, SQLULEN in_value)
        {
            // On failure the message calls Outcome with a function that does nothing but return
            // SQL_ERROR, so Outcome goes straight to reading the record the failed set left on the
            // statement. The assertion ends only this helper, not the test that called it.
            ASSERT_EQ(SQL_SUCCESS,
                      EP::SQLSetStmtAttrW(m_statement, in_attribute, reinterpret_cast<SQLPOINTER>(in_value), 0))
                << Outcome([](SQLHSTMT) { return SQL_ERROR; });
        }

        // The SQLSTATE the call left (empty after SQL_SUCCESS).
        std::string Outcome(const std::function<SQLRETURN(SQLHSTMT)>& in_call)
        {
            const SQLRETURN result = in_call(m_statement);
            // Only a plain success counts as passed. SQL_SUCCESS_WITH_INFO goes on to the
            // diagnostics like an error, so an unexpected warning fails the case with its own
            // state.
            if (SQL_SUCCESS == result)
            {
                // The catalog result is left open by the call; with its cursor still open, the
                // next catalog call on the same statement would be refused for that reason instead
                // of being judged by its arguments.
                EP::SQLFreeStmt(m_statement, SQL_CLOSE);
                return "";
            }
            SQLWCHAR state[6] = {};
            SQLWCHAR message[512] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            EP::SQLGetDiagRecW(SQL_HANDLE_STMT, m_statement, 1, state, &native, message, 512, &length);
            // A state is five characters, and the sixth unit is its terminator. If the failed call
            // left no record, the result is five zero characters, which still differs from PASSED,
            // so such a failure is not taken for success.
            return std::string(state, state + 5);
        }

        SQLHANDLE m_environment = nullptr;
        SQLHANDLE m_connection = nullptr;
        SQLHANDLE m_statement = nullptr;
    };

    constexpr const char* PASSED = "";
    // Name turns this into a null pointer argument, which the checks treat differently from a name
    // that is present but empty.
    constexpr const char* NUL = nullptr;

    std::function<SQLRETURN(SQLHSTMT)> Columns(const char* in_catalog, const char* in_schema, const char* in_table,
                                               const char* in_column)
    {
        // The lambda copies the pointers, not the text, so the arguments must outlive the call, as
        // string literals do. The Name objects are built inside it, when Outcome runs it, and so
        // live until the driver returns.
        return [=](SQLHSTMT in_statement)
        {
            Name c(in_catalog), s(in_schema), t(in_table), col(in_column);
            return EP::SQLColumnsW(in_statement, c.Get(), SQL_NTS, s.Get(), SQL_NTS, t.Get(), SQL_NTS, col.Get(),
                                   SQL_NTS);
        };
    }
    std::function<SQLRETURN(SQLHSTMT)> Tables(const char* in_catalog, const char* in_schema, const char* in_table)
    {
        return [=](SQLHSTMT in_statement)
        {
            // The table types are passed as a present, empty string in every case, so that the
            // outcome turns on the other three arguments.
            Name c(in_catalog), s(in_schema), t(in_table), types("");
            return EP::SQLTablesW(in_statement, c.Get(), SQL_NTS, s.Get(), SQL_NTS, t.Get(), SQL_NTS, types.Get(),
                                  SQL_NTS);
        };
    }
    std::function<SQLRETURN(SQLHSTMT)> PrimaryKeys(const char* in_table)
    {
        return [=](SQLHSTMT in_statement)
        {
            Name t(in_table);
            // Catalog and schema are null pointers of length 0, which leaves the table as the only
            // name a row can vary.
            return EP::SQLPrimaryKeysW(in_statement, nullptr, 0, nullptr, 0, t.Get(), SQL_NTS);
        };
    }
    std::function<SQLRETURN(SQLHSTMT)> ForeignKeys(const char* in_pkTable, const char* in_fkTable)
    {
        return [=](SQLHSTMT in_statement)
        {
            Name p(in_pkTable), f(in_fkTable);
            return EP::SQLForeignKeysW(in_statement, nullptr, 0, nullptr, 0, p.Get(), SQL_NTS, nullptr, 0, nullptr, 0,
                                       f.Get(), SQL_NTS);
        };
    }
    std::function<SQLRETURN(SQLHSTMT)> ColumnPrivileges(const char* in_schema, const char* in_table)
    {
        return [=](SQLHSTMT in_statement)
        {
            // The column is fixed and the catalog null, so rows can vary the schema and the table.
            Name s(in_schema), t(in_table), col("c");
            return EP::SQLColumnPrivilegesW(in_statement, nullptr, 0, s.Get(), SQL_NTS, t.Get(), SQL_NTS, col.Get(),
                                            SQL_NTS);
        };
    }
    std::function<SQLRETURN(SQLHSTMT)> Procedures(const char* in_procedure)
    {
        return [=](SQLHSTMT in_statement)
        {
            Name p(in_procedure);
            return EP::SQLProceduresW(in_statement, nullptr, 0, nullptr, 0, p.Get(), SQL_NTS);
        };
    }
    std::function<SQLRETURN(SQLHSTMT)> Statistics(const char* in_table)
    {
        return [=](SQLHSTMT in_statement)
        {
            Name t(in_table);
            return EP::SQLStatisticsW(in_statement, nullptr, 0, nullptr, 0, t.Get(), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
        };
    }

    // One row of the tables below: the call is made with SQL_ATTR_METADATA_ID set as m_metadataId
    // says, and m_state is the SQLSTATE it must stop with, or PASSED.
    struct Case
    {
        const char* m_name;
        bool m_metadataId;
        std::function<SQLRETURN(SQLHSTMT)> m_call;
        const char* m_state;
    };

    TEST_F(CatalogArgumentChecksTest, NullNamesAreRefusedWhereIdentifiersAreExpected)
    {
        // Without SQL_ATTR_METADATA_ID a null name passes where the argument is a pattern, but
        // primary keys, statistics and column privileges need their table even then. Foreign keys
        // need one of their two tables: "t" with a null passes, two nulls do not. With the
        // attribute set, the arguments are identifiers, and a null catalog, table or column of
        // SQLColumns gives HY009 in the same way.
        const Case cases[] = {
            {"columns, no table, patterns", false, Columns("", "", NUL, NUL), PASSED},
            {"columns, no table, identifiers", true, Columns("c", "s", NUL, "x"), "HY009"},
            {"columns, no column, identifiers", true, Columns("c", "s", "t", NUL), "HY009"},
            {"columns, no catalog, identifiers", true, Columns(NUL, "s", "t", "x"), "HY009"},
            {"tables, no table, identifiers", true, Tables("c", "s", NUL), "HY009"},
            {"tables, no table, patterns", false, Tables("c", "s", NUL), PASSED},
            {"primary keys, no table", false, PrimaryKeys(NUL), "HY009"},
            {"statistics, no table", false, Statistics(NUL), "HY009"},
            {"column privileges, no table", false, ColumnPrivileges("", NUL), "HY009"},
            {"foreign keys, both tables null", false, ForeignKeys(NUL, NUL), "HY009"},
            {"foreign keys, both tables null, identifiers", true, ForeignKeys(NUL, NUL), "HY009"},
            {"foreign keys, one table", false, ForeignKeys("t", NUL), PASSED},
            {"foreign keys, one table, identifiers", true, ForeignKeys("t", NUL), "HY009"},
            {"procedures, no name, patterns", false, Procedures(NUL), PASSED},
            {"procedures, no name, identifiers", true, Procedures(NUL), "HY009"},
        };
        for (const Case& c : cases)
        {
            SetStatementAttribute(SQL_ATTR_METADATA_ID, c.m_metadataId ? SQL_TRUE : SQL_FALSE);
            EXPECT_EQ(c.m_state, Outcome(c.m_call)) << c.m_name;
        }
    }

    TEST_F(CatalogArgumentChecksTest, LongNamesAreRefusedAndPatternsCountWithoutWildcards)
    {
        // The limit is lowered so that names of ten and eleven characters fall on either side of
        // it.
        SetUInt16(Drovo::DSI::DSI_CONN_MAX_TABLE_NAME_LEN, 10);
        // The first two patterns have eleven characters but count as ten: the percent sign counts
        // nothing, and the backslash with its underscore counts as one after nine letters. The
        // percent sign does count once the attribute makes the name an identifier, and in
        // SQLPrimaryKeys, whose table is never a pattern; both then reach eleven and are refused.
        const Case cases[] = {
            {"pattern of ten characters", false, Columns("", "", "ABCDEFGHIJ%", ""), PASSED},
            {"escaped wildcard counts once", false, Columns("", "", "ABCDEFGHI\\_", ""), PASSED},
            {"eleven characters", false, Columns("", "", "ABCDEFGHIJK", ""), "HY090"},
            {"identifier, percent counted", true, Columns("", "", "ABCDEFGHIJ%", ""), "HY090"},
            {"not a pattern argument", false, PrimaryKeys("ABCDEFGHIJ%"), "HY090"},
            {"exactly ten", false, PrimaryKeys("ABCDEFGHIJ"), PASSED},
        };
        for (const Case& c : cases)
        {
            SetStatementAttribute(SQL_ATTR_METADATA_ID, c.m_metadataId ? SQL_TRUE : SQL_FALSE);
            EXPECT_EQ(c.m_state, Outcome(c.m_call)) << c.m_name;
        }
        // With the limit at 0, a name of 26 characters passes through the same call that refused
        // eleven above.
        SetUInt16(Drovo::DSI::DSI_CONN_MAX_TABLE_NAME_LEN, 0);
        SetStatementAttribute(SQL_ATTR_METADATA_ID, SQL_FALSE);
        EXPECT_EQ(PASSED, Outcome(PrimaryKeys("A_NAME_FAR_LONGER_THAN_TEN"))) << "0 means no limit";
    }

    TEST_F(CatalogArgumentChecksTest, CatalogsAndSchemasTheDataSourceLacksAreRefused)
    {
        // A usage is a set of flags for the places where such a name may appear; with none set,
        // the data source counts as having no catalogs and no schemas.
        SetUInt32(Drovo::DSI::DSI_CONN_CATALOG_USAGE, 0);
        SetUInt32(Drovo::DSI::DSI_CONN_SCHEMA_USAGE, 0);
        // A lone percent sign asks for everything, so it passes where the argument may be a
        // pattern, even though the data source has no such names. SQLColumnPrivileges takes its
        // schema as a plain name, so there the same "%" is one particular schema and is refused
        // like "s".
        const Case cases[] = {
            {"tables, every catalog", false, Tables("%", "", "t"), PASSED},
            {"tables, one catalog", false, Tables("db", "", "t"), "HYC00"},
            {"tables, empty catalog", false, Tables("", "", "t"), PASSED},
            {"columns, every schema", false, Columns("", "%", "t", ""), PASSED},
            {"column privileges, every schema", false, ColumnPrivileges("%", "t"), "HYC00"},
            {"columns, a schema", false, Columns("", "s", "t", ""), "HYC00"},
        };
        for (const Case& c : cases)
        {
            SetStatementAttribute(SQL_ATTR_METADATA_ID, c.m_metadataId ? SQL_TRUE : SQL_FALSE);
            EXPECT_EQ(c.m_state, Outcome(c.m_call)) << c.m_name;
        }
    }

    // Variable-length bookmarks are refused when the attribute is set (HY024), so a catalog
    // function never meets them with the only cursor there is, a forward-only one.
    TEST_F(CatalogArgumentChecksTest, VariableBookmarksNeverReachACatalogFunction)
    {
        // Outcome runs any call on the statement, so here it reports the state of the attribute
        // call itself.
        EXPECT_EQ("HY024", Outcome(
                               [](SQLHSTMT in_statement)
                               {
                                   return EP::SQLSetStmtAttrW(in_statement, SQL_ATTR_USE_BOOKMARKS,
                                                              reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0);
                               }));
        // The refused value did not stick: catalog calls on the same statement still succeed.
        EXPECT_EQ(PASSED, Outcome(Columns("", "", "t", "")));
        EXPECT_EQ(PASSED,
                  Outcome([](SQLHSTMT in_statement) { return EP::SQLGetTypeInfoW(in_statement, SQL_ALL_TYPES); }));
    }

    TEST(CatalogPatternLengthTest, WildcardsCountNothingAndAnEscapeSequenceCountsOnce)
    {
        using Drovo::ODBC::CatalogFunctionUtilities;
        struct Case
        {
            const char16_t* m_pattern;
            std::size_t m_length;
        };
        // An escaped character counts once: A, the escaped underscore and B make 3, and an escaped
        // backslash before a percent sign makes 1. Only the percent sign counts nothing. An
        // unescaped underscore stands for exactly one character and counts as one, so a_b gives 3,
        // and an escape at the very end, with nothing left to escape, counts as a character of its
        // own.
        const Case cases[] = {{u"A\\_B%", 3}, {u"%%", 0}, {u"ab\\", 3}, {u"a_b", 3}, {u"\\\\%", 1}, {u"\\%x", 2}};
        for (const Case& c : cases)
        {
            EXPECT_EQ(c.m_length, CatalogFunctionUtilities::GetPatternLength(c.m_pattern, u"\\"))
                << std::u16string(c.m_pattern).size();
        }
        try
        {
            // The escape must be a single character, so this call has to end in an ErrorException
            // instead of returning a length.
            CatalogFunctionUtilities::GetPatternLength(u"a%", u"");
            ADD_FAILURE() << "an escape that is not one character";
        }
        catch (const Drovo::Support::ErrorException& in_exception)
        {
            EXPECT_EQ(Drovo::Support::DIAG_INVALID_ESC_CHAR, in_exception.GetDiagState());
        }
    }
}
