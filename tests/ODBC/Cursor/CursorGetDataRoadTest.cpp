// SQLGetData's two roads through the cursor: the first read of a column (or a read as another C
// type) sets the column's converter up through the converter factory; later reads of the column
// as the same C type reuse the converter the cursor keeps for the column. Both must give the
// application exactly the same thing: every byte of the buffer, the length or indicator, the
// return code and the diagnostics, piece by piece, for every SQL type of a result as text, wide
// text, its native C type and SQL_C_DEFAULT, at buffer sizes from a length probe to a roomy
// buffer. Any faster road for the common read must keep this table green.
#include "ODBC/Statement/FakeStoreStatementTest.h"

#include "TestSupport/DataStore/TableQueryExecutor.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <array>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using DrovoTest::TableResult;
        using TestSupport::Diagnostic;

        struct RoadColumn
        {
            std::int16_t m_sqlType;
            SQLSMALLINT m_nativeCType;
            // One value per row; nullopt is NULL.
            std::array<std::optional<std::string>, 3> m_values;
        };

        // Every SQL type a result of the service gives, and the fake store's integer and binary
        // types, each with a short value, a long one and a NULL.
        const std::vector<RoadColumn>& RoadColumns()
        {
            static const std::vector<RoadColumn> columns = {
                {SQL_INTEGER, SQL_C_SLONG, {"7", "-2147483648", std::nullopt}},
                {SQL_BIGINT, SQL_C_SBIGINT, {"9007199254740993", "-1", std::nullopt}},
                {SQL_DOUBLE, SQL_C_DOUBLE, {"3.25", "-12345.678901234567", std::nullopt}},
                {SQL_VARCHAR, SQL_C_CHAR, {"ada", "a text longer than any small buffer", std::nullopt}},
                {SQL_WVARCHAR, SQL_C_WCHAR, {"zo\xC3\xAB", "\xCE\xA9\xCE\xA9\xCE\xA9\xCE\xA9\xCE\xA9\xCE\xA9", std::nullopt}},
                {SQL_VARBINARY, SQL_C_BINARY, {"\x01\x02", "0123456789abcdef", std::nullopt}},
                {SQL_TYPE_DATE, SQL_C_TYPE_DATE, {"2024-02-29", "0001-01-01", std::nullopt}},
                {SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, {"2024-02-29 13:45:07", "9999-12-31 23:59:59", std::nullopt}},
                {SQL_NUMERIC, SQL_C_NUMERIC, {"123.45", "-99999999999999999999", std::nullopt}},
            };
            return columns;
        }

        enum class RoadCType
        {
            CHAR,
            WCHAR,
            NATIVE,
            DEFAULT
        };

        SQLSMALLINT RoadCTypeOf(RoadCType in_kind, const RoadColumn& in_column)
        {
            switch (in_kind)
            {
                case RoadCType::CHAR:
                    return SQL_C_CHAR;
                case RoadCType::WCHAR:
                    return SQL_C_WCHAR;
                case RoadCType::NATIVE:
                    return in_column.m_nativeCType;
                case RoadCType::DEFAULT:
                    break;
            }
            return SQL_C_DEFAULT;
        }

        constexpr std::size_t ROAD_BUFFER = 96;
        constexpr int ROAD_MAX_CALLS = 12;

        // What one SQLGetData call gave the application.
        struct RoadRead
        {
            SQLRETURN m_rc;
            std::string m_buffer;
            SQLLEN m_lengthOrIndicator;
            std::vector<Diagnostic> m_diagnostics;

            bool operator==(const RoadRead&) const = default;
        };

        void PrintTo(const RoadRead& in_read, std::ostream* out_stream)
        {
            *out_stream << "rc " << in_read.m_rc << ", length " << in_read.m_lengthOrIndicator << ", buffer";
            for (unsigned char byte : in_read.m_buffer)
            {
                *out_stream << ' ' << static_cast<int>(byte);
            }
            for (const Diagnostic& diagnostic : in_read.m_diagnostics)
            {
                *out_stream << ", ";
                TestSupport::PrintTo(diagnostic, out_stream);
            }
        }

        struct RoadCase
        {
            RoadCType m_kind;
            SQLLEN m_bufferLength;
            bool m_withIndicator;
        };

        class CursorGetDataRoadTest : public TestSupport::FakeStoreStatementTest
        {
        protected:
            void SetUp() override
            {
                FakeStoreStatementTest::SetUp();
                TableResult table;
                for (std::size_t c = 0; c < RoadColumns().size(); ++c)
                {
                    table.m_columns.push_back({"C" + std::to_string(c + 1), RoadColumns()[c].m_sqlType});
                }
                for (std::size_t r = 0; r < 3; ++r)
                {
                    std::vector<std::optional<std::string>> row;
                    for (const RoadColumn& column : RoadColumns())
                    {
                        row.push_back(column.m_values[r]);
                    }
                    table.m_rows.push_back(std::move(row));
                }
                m_tables = {std::move(table)};
                m_script.m_onPrepare = [this](DSI::IConnection& in_connection, const Support::drovo_wstring&)
                {
                    return Support::AutoPtr<DSI::IQueryExecutor>(
                        new DrovoTest::TableQueryExecutor(in_connection, m_tables));
                };
            }

            // A fresh result, on its row in_row (from 1).
            void ExecuteOnRow(std::size_t in_row)
            {
                m_statement->SQLFreeStmt(SQL_CLOSE);
                std::u16string text = u"SELECT rows";
                ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExecDirectW(reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS));
                for (std::size_t r = 0; r < in_row; ++r)
                {
                    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch());
                }
            }

            // Every call of one cell until SQL_NO_DATA, an error or the call limit.
            std::vector<RoadRead> ReadCell(SQLUSMALLINT in_column, SQLSMALLINT in_cType, const RoadCase& in_case)
            {
                std::vector<RoadRead> reads;
                for (int call = 0; call < ROAD_MAX_CALLS; ++call)
                {
                    std::string buffer(ROAD_BUFFER, '\xA5');
                    SQLLEN lengthOrIndicator = -77;
                    const SQLRETURN rc =
                        m_statement->SQLGetData(in_column, in_cType, buffer.data(), in_case.m_bufferLength,
                                                in_case.m_withIndicator ? &lengthOrIndicator : nullptr);
                    reads.push_back({rc, buffer, lengthOrIndicator,
                                     TestSupport::Diagnostics(m_statement->GetDiagManager())});
                    if ((SQL_NO_DATA == rc) || (SQL_ERROR == rc))
                    {
                        break;
                    }
                }
                return reads;
            }

            std::vector<TableResult> m_tables;
        };

        TEST_F(CursorGetDataRoadTest, ALaterReadOfAColumnGivesWhatItsFirstReadGivesForEveryTypeAndBuffer)
        {
            std::vector<RoadCase> cases;
            for (RoadCType kind : {RoadCType::CHAR, RoadCType::WCHAR, RoadCType::NATIVE, RoadCType::DEFAULT})
            {
                for (SQLLEN size : {SQLLEN{0}, SQLLEN{1}, SQLLEN{5}, SQLLEN{ROAD_BUFFER}})
                {
                    cases.push_back({kind, size, true});
                }
                cases.push_back({kind, SQLLEN{ROAD_BUFFER}, false});
            }
            const std::size_t columnCount = RoadColumns().size();
            for (const RoadCase& road : cases)
            {
                // Kept road: one result read row after row, every cell in turn; from the second row
                // on, each column's converter is the one kept from the row before.
                std::vector<std::vector<std::vector<RoadRead>>> kept(3);
                ExecuteOnRow(0);
                for (std::size_t r = 0; r < 3; ++r)
                {
                    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch());
                    for (std::size_t c = 0; c < columnCount; ++c)
                    {
                        kept[r].push_back(ReadCell(static_cast<SQLUSMALLINT>(c + 1),
                                                       RoadCTypeOf(road.m_kind, RoadColumns()[c]), road));
                    }
                }
                // Whole road: a fresh result for every cell, so each read sets its converter up.
                for (std::size_t r = 0; r < 3; ++r)
                {
                    for (std::size_t c = 0; c < columnCount; ++c)
                    {
                        ExecuteOnRow(r + 1);
                        const std::vector<RoadRead> whole = ReadCell(
                            static_cast<SQLUSMALLINT>(c + 1), RoadCTypeOf(road.m_kind, RoadColumns()[c]), road);
                        EXPECT_EQ(whole, kept[r][c])
                            << "row " << (r + 1) << ", column " << (c + 1) << " (SQL type "
                            << RoadColumns()[c].m_sqlType << "), C type kind " << static_cast<int>(road.m_kind)
                            << ", buffer " << road.m_bufferLength << (road.m_withIndicator ? "" : ", no indicator");
                    }
                }
            }
        }

        // The rules the kept road must keep, seen from the application: text in pieces with
        // 01004 (the fake store does not know what remains: SQL_NO_TOTAL until the last piece),
        // SQL_NO_DATA after the last piece, a number cut in its fraction (01S07) or in its whole
        // part (22003), NULL into the indicator or 22002 without one, and any column in any order
        // as the data store allows.
        TEST_F(CursorGetDataRoadTest, TheKeptConverterKeepsPiecesNullsTruncationAndOrderRules)
        {
            ExecuteOnRow(1);
            char narrow[3] = {};
            char text[8] = {};
            SQLLEN length = 0;
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, m_statement->SQLGetData(3, SQL_C_CHAR, narrow, sizeof narrow, &length));
            EXPECT_EQ("01S07", StatementState());
            EXPECT_STREQ("3.", narrow);
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLGetData(4, SQL_C_CHAR, text, sizeof text, &length));
            EXPECT_STREQ("ada", text);
            EXPECT_EQ(3, length);
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLGetData(1, SQL_C_CHAR, text, sizeof text, &length));
            EXPECT_STREQ("7", text);

            // Row 2: both columns read through the converters kept from row 1.
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch());
            EXPECT_EQ(SQL_ERROR, m_statement->SQLGetData(3, SQL_C_CHAR, narrow, sizeof narrow, &length));
            EXPECT_EQ("22003", StatementState());
            std::string whole;
            for (int piece = 1;; ++piece)
            {
                const SQLRETURN rc = m_statement->SQLGetData(4, SQL_C_CHAR, text, sizeof text, &length);
                whole += text;
                if (SQL_SUCCESS == rc)
                {
                    EXPECT_EQ(5, piece);
                    EXPECT_EQ(7, length);
                    break;
                }
                ASSERT_EQ(SQL_SUCCESS_WITH_INFO, rc);
                ASSERT_LT(piece, 5);
                EXPECT_EQ(SQL_NO_TOTAL, length);
                EXPECT_EQ("01004", StatementState());
            }
            EXPECT_EQ("a text longer than any small buffer", whole);
            EXPECT_EQ(SQL_NO_DATA, m_statement->SQLGetData(4, SQL_C_CHAR, text, sizeof text, &length));

            // Row 3 is NULL throughout.
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch());
            EXPECT_EQ(SQL_ERROR, m_statement->SQLGetData(3, SQL_C_CHAR, narrow, sizeof narrow, nullptr));
            EXPECT_EQ("22002", StatementState());
            length = 0;
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLGetData(4, SQL_C_CHAR, text, sizeof text, &length));
            EXPECT_EQ(SQL_NULL_DATA, length);
        }
    }
}
