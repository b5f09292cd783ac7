// The bulk path of the forward-only cursor, through the statement on a data store whose result
// sets fetch whole rowsets: values converted straight into column-wise and row-wise arrays (bind
// offsets included), lengths and indicators in each bound form, truncations and per-row failures
// turned into row statuses and diagnostics, and the per-row path taking over when the rowset
// shrinks to one row, when the result declines, or when a bound pair has no bulk converter.
#include "ODBC/Cursor/ForwardOnlyCursor.h"
#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Statement/FakeStoreStatementTest.h"

#include "TestSupport/DataStore/TableQueryExecutor.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using DrovoTest::TableBulk;
        using DrovoTest::TableResult;

        using TestSupport::Diagnostic;

        // Seven rows of an integer, a text (NULL in row 3, too long for 6 bytes in row 5) and a
        // double.
        TableResult SevenRows(std::shared_ptr<TableBulk> in_bulk)
        {
            // Binding counts these columns from 1, while the sets in m_askedColumns count them
            // from 0: NAME is column 2 to SQLBindCol and 1 in those sets.
            TableResult table{{{"ID", SQL_INTEGER}, {"NAME", SQL_VARCHAR}, {"SCORE", SQL_DOUBLE}}, {}, 0};
            // "dorothea" needs nine bytes with its terminator, so each text buffer the tests bind
            // cuts it: 4 bytes leave "dor", 6 leave "dorot" and 8 leave "dorothe".
            const std::vector<std::optional<std::string>> names = {"ada", "bob", std::nullopt, "cy",
                                                                   "dorothea", "eve", "fay"};
            for (int i = 0; i < 7; ++i)
            {
                // Row n holds ID n and SCORE n - 1 and a half, so an expected value tells which
                // row it came from: row 6 gives 6 and 5.5.
                table.m_rows.push_back({std::to_string(i + 1), names[i], std::to_string(i) + ".5"});
            }
            // The test keeps its own pointer to the same TableBulk, which lets it read the
            // recorded requests after the table has been moved away.
            table.m_bulk = std::move(in_bulk);
            return table;
        }

        // Fixture that runs a statement over one table with a rowset of three. A test calls
        // Execute first, then binds its columns, fetches, and compares its arrays with m_statuses,
        // m_fetched and the requests recorded in TableBulk.
        class ForwardOnlyCursorBulkTest : public TestSupport::FakeStoreStatementTest
        {
        protected:
            void SetUp() override
            {
                FakeStoreStatementTest::SetUp();
                // The callback reads m_tables when a statement is prepared, not here, so Execute
                // can supply the table later. It ignores the statement text, so the SQL has no
                // influence on the result.
                m_script.m_onPrepare = [this](DSI::IConnection& in_connection, const Support::drovo_wstring&)
                {
                    return Support::AutoPtr<DSI::IQueryExecutor>(
                        new DrovoTest::TableQueryExecutor(in_connection, m_tables));
                };
            }

            // Makes in_table the result, executes, and connects the status array and row counter.
            // A failed ASSERT in here leaves this helper but not the calling test, which then
            // carries on.
            void Execute(TableResult in_table)
            {
                // This has to come before SQLExecDirectW, because the prepare callback hands
                // m_tables to the executor.
                m_tables = {std::move(in_table)};
                // SQLExecDirectW takes a pointer to non-const characters, hence a local string
                // instead of a literal; SQL_NTS lets the terminator mark its end.
                std::u16string text = u"SELECT rows";
                ASSERT_EQ(SQL_SUCCESS, m_statement->SQLExecDirectW(reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS));
                // The statement keeps this address and writes one status per row of the rowset at
                // later fetches, so the rowset must not grow beyond the four elements of
                // m_statuses.
                ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_ROW_STATUS_PTR, m_statuses, 0));
                ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_ROWS_FETCHED_PTR, &m_fetched, 0));
                RowsetSize(3);
            }

            // Sets the rows per SQLFetch. The number itself travels in the pointer argument, as
            // ODBC asks for integer attributes. It may be called between fetches of an open
            // result, and the next fetch uses the new size.
            void RowsetSize(SQLULEN in_rows)
            {
                ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_ROW_ARRAY_SIZE,
                                                                    reinterpret_cast<SQLPOINTER>(in_rows), 0));
            }

            // Diagnostics of the latest statement call, so read them before the next one. An entry
            // reads as state, row within the rowset and column, the last two from 1: {"01004", 2,
            // 2} is a cut text in row 2, column 2.
            std::vector<Diagnostic> Diagnostics() { return TestSupport::Diagnostics(m_statement->GetDiagManager()); }

            // Copies the first in_count statuses so that they compare as a vector; in_count may be
            // at most 4.
            std::vector<SQLUSMALLINT> Statuses(std::size_t in_count) const
            {
                return std::vector<SQLUSMALLINT>(m_statuses, m_statuses + in_count);
            }

            std::vector<TableResult> m_tables;
            // Members rather than locals of Execute, because fetches write to both long after
            // Execute has returned.
            SQLUSMALLINT m_statuses[4] = {};
            SQLULEN m_fetched = 0;
        };

        TEST_F(ForwardOnlyCursorBulkTest, ColumnWiseRowsetsAreConvertedInBlocksWithStatusesAndTruncations)
        {
            auto bulk = std::make_shared<TableBulk>();
            // Blocks of two cannot hold a rowset of three, so a full rowset crosses a block
            // border; m_fetches below still shows a single request of 3 for it.
            bulk->m_blockRows = 2;
            Execute(SevenRows(bulk));
            SQLINTEGER ids[3] = {};
            SQLLEN idLengths[3] = {};
            char names[3][6] = {};
            SQLLEN nameLengths[3] = {};
            double scores[3] = {};
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(1, SQL_C_SLONG, ids, 0, idLengths));
            // For column-wise binding the buffer length is also the distance between elements: row
            // 2 is written at names + 6. The fixed-size types pass 0, as their C type gives the
            // distance.
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(2, SQL_C_CHAR, names, 6, nameLengths));
            // A null length pointer works here because SCORE has no NULL; a NULL value would have
            // nowhere to be reported.
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(3, SQL_C_DOUBLE, scores, 0, nullptr));

            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch());
            EXPECT_EQ(3u, m_fetched);
            EXPECT_EQ((std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS}), Statuses(3));
            EXPECT_EQ(1, ids[0]);
            EXPECT_EQ(3, ids[2]);
            // For a fixed-size C type the length is the size of that type, here the 4 bytes of
            // SQLINTEGER.
            EXPECT_EQ(4, idLengths[2]);
            EXPECT_STREQ("bob", names[1]);
            EXPECT_EQ(3, nameLengths[1]);
            // SQLBindCol uses one array for length and indicator, so the NULL mark appears where a
            // length would be.
            EXPECT_EQ(SQL_NULL_DATA, nameLengths[2]);
            EXPECT_DOUBLE_EQ(2.5, scores[2]);

            // Row 2 of the second rowset ("dorothea") does not fit: cut, full length, one 01004.
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, m_statement->SQLFetch());
            EXPECT_EQ(3u, m_fetched);
            EXPECT_EQ((std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS_WITH_INFO, SQL_ROW_SUCCESS}),
                      Statuses(3));
            EXPECT_STREQ("cy", names[0]);
            EXPECT_STREQ("dorot", names[1]);
            EXPECT_EQ(8, nameLengths[1]);
            // The row after the cut one is still converted and lands in its own element.
            EXPECT_EQ(6, ids[2]);
            EXPECT_EQ((std::vector<Diagnostic>{{"01004", 2, 2}}), Diagnostics());

            // One row left: the rest of the rowset has no row, and the end is SQL_NO_DATA.
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch());
            EXPECT_EQ(1u, m_fetched);
            EXPECT_EQ((std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_NOROW, SQL_ROW_NOROW}), Statuses(3));
            // A short rowset fills the arrays from the start. Elements past m_fetched belong to no
            // row, and the statuses mark them as SQL_ROW_NOROW.
            EXPECT_EQ(7, ids[0]);
            EXPECT_DOUBLE_EQ(6.5, scores[0]);
            EXPECT_EQ(SQL_NO_DATA, m_statement->SQLFetch());
            EXPECT_EQ(0u, m_fetched);
            EXPECT_EQ((std::vector<SQLUSMALLINT>{SQL_ROW_NOROW, SQL_ROW_NOROW, SQL_ROW_NOROW}), Statuses(3));

            // One set for four fetches: with unchanged bindings and rowset size, the cursor asks
            // the result about its columns just once.
            EXPECT_EQ((std::vector<std::set<std::uint16_t>>{{0, 1, 2}}), bulk->m_askedColumns);
            // The short rowset asks once more for the rest, and learns that the rows are over.
            EXPECT_EQ((std::vector<std::uint64_t>{3, 3, 3, 2}), bulk->m_fetches);
        }

        TEST_F(ForwardOnlyCursorBulkTest, RowWiseArraysTakeEachRowAtItsStrideAfterTheBindOffset)
        {
            auto bulk = std::make_shared<TableBulk>();
            Execute(SevenRows(bulk));
            // One element more than the rowset of three, since the first bind offset shifts all
            // rows by one element.
            struct Row
            {
                SQLINTEGER m_id;
                SQLLEN m_idLength;
                char m_name[8];
                SQLLEN m_nameLength;
            } rows[4] = {};
            // A value's address is the bound address plus this offset plus the row's index times
            // sizeof(Row). With an offset of one Row, rows 1 to 3 go to rows[1] to rows[3].
            SQLLEN bindOffset = sizeof(Row);
            // A bind type other than SQL_BIND_BY_COLUMN switches to row-wise binding and gives the
            // stride, which covers the length fields as well as the values.
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_ROW_BIND_TYPE,
                                                                reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0));
            // The statement gets the address of bindOffset, not its value, so the variable must
            // live through the fetches and can be changed between them.
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLSetStmtAttrW(SQL_ATTR_ROW_BIND_OFFSET_PTR, &bindOffset, 0));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(1, SQL_C_SLONG, &rows[0].m_id, 0, &rows[0].m_idLength));
            ASSERT_EQ(SQL_SUCCESS,
                      m_statement->SQLBindCol(2, SQL_C_CHAR, rows[0].m_name, 8, &rows[0].m_nameLength));

            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch());
            EXPECT_EQ(0, rows[0].m_id) << "the bind offset skips the first element";
            for (int i = 1; i <= 3; ++i)
            {
                EXPECT_EQ(i, rows[i].m_id);
                EXPECT_EQ(4, rows[i].m_idLength);
            }
            EXPECT_STREQ("ada", rows[1].m_name);
            EXPECT_EQ(SQL_NULL_DATA, rows[3].m_nameLength);

            // A new offset applies to the next rowset.
            bindOffset = 0;
            ASSERT_EQ(SQL_SUCCESS_WITH_INFO, m_statement->SQLFetch());
            // With offset 0, row 4 of the result fills the element that the first rowset skipped.
            EXPECT_EQ(4, rows[0].m_id);
            EXPECT_STREQ("dorothe", rows[1].m_name);
            EXPECT_EQ(8, rows[1].m_nameLength);
            // Moving the offset does not count as changing the bindings: the second rowset causes
            // no new question about the columns.
            EXPECT_EQ(1u, bulk->m_askedColumns.size());
        }

        // Row 3 of the first rowset is NULL in the text column, bound in each form a length and
        // indicator can take.
        TEST_F(ForwardOnlyCursorBulkTest, NullValuesReachEachBoundFormOfLengthAndIndicator)
        {
            // The ways the length pointer and the indicator pointer of one column can be set: to
            // different arrays, to the same array, or one or both null.
            enum class Form
            {
                SEPARATE,
                SHARED,
                INDICATOR_ONLY,
                LENGTH_ONLY,
                NEITHER
            };
            // One form with the arrays and results it must give. Both arrays start at -7, so an
            // expected -7 means the fetch left that element alone.
            struct Case
            {
                const char* m_name;
                Form m_form;
                std::vector<SQLLEN> m_lengths;
                std::vector<SQLLEN> m_indicators;
                SQLRETURN m_rc;
                SQLUSMALLINT m_thirdStatus;
                std::vector<Diagnostic> m_diagnostics;
            };
            // With separate arrays a NULL writes length 0 and a value writes indicator 0. In a
            // shared array the NULL mark wins over the 0, and with indicators only, that array
            // takes the lengths. Without an indicator pointer the NULL row fails with 22002, even
            // though a length array, if bound, still receives SQL_NULL_DATA.
            const std::vector<Case> cases = {
                {"separate arrays", Form::SEPARATE, {3, 3, 0}, {0, 0, SQL_NULL_DATA}, SQL_SUCCESS, SQL_ROW_SUCCESS, {}},
                {"one shared array", Form::SHARED, {3, 3, SQL_NULL_DATA}, {3, 3, SQL_NULL_DATA}, SQL_SUCCESS,
                 SQL_ROW_SUCCESS, {}},
                {"indicators only", Form::INDICATOR_ONLY, {-7, -7, -7}, {3, 3, SQL_NULL_DATA}, SQL_SUCCESS,
                 SQL_ROW_SUCCESS, {}},
                {"lengths only", Form::LENGTH_ONLY, {3, 3, SQL_NULL_DATA}, {-7, -7, -7}, SQL_SUCCESS_WITH_INFO,
                 SQL_ROW_ERROR, {{"22002", 3, 2}}},
                {"neither", Form::NEITHER, {-7, -7, -7}, {-7, -7, -7}, SQL_SUCCESS_WITH_INFO, SQL_ROW_ERROR,
                 {{"22002", 3, 2}}},
            };
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.m_name);
                // Rebuilds the fixture for each case so that no binding or cursor position carries
                // over. The calls stay paired: the framework's own SetUp comes before the first
                // TearDown here, and its TearDown follows the last SetUp.
                TearDown();
                SetUp();
                Execute(SevenRows(std::make_shared<TableBulk>()));
                char names[3][8] = {};
                SQLLEN lengths[3] = {-7, -7, -7};
                SQLLEN indicators[3] = {-7, -7, -7};
                SQLLEN* lengthPointer = ((Form::SEPARATE == c.m_form) || (Form::SHARED == c.m_form) ||
                                         (Form::LENGTH_ONLY == c.m_form))
                                            ? lengths
                                            : nullptr;
                SQLLEN* indicatorPointer = (Form::SEPARATE == c.m_form)         ? indicators
                                           : (Form::SHARED == c.m_form)         ? lengths
                                           : (Form::INDICATOR_ONLY == c.m_form) ? indicators
                                                                                : nullptr;
                // SQLBindCol would point length and indicator at the same array, so it binds the
                // data alone and the descriptor sets the two pointers separately. The order
                // matters, as a later SQLBindCol would overwrite both.
                ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(2, SQL_C_CHAR, names, 8, nullptr));
                AppDescriptor& ard = *m_statement->GetARD();
                ASSERT_EQ(SQL_SUCCESS, ard.SQLSetDescFieldW(2, SQL_DESC_OCTET_LENGTH_PTR, lengthPointer, 0));
                ASSERT_EQ(SQL_SUCCESS, ard.SQLSetDescFieldW(2, SQL_DESC_INDICATOR_PTR, indicatorPointer, 0));

                EXPECT_EQ(c.m_rc, m_statement->SQLFetch());
                EXPECT_EQ(c.m_lengths, std::vector<SQLLEN>(lengths, lengths + 3));
                // For the shared form both pointers lead to lengths, so indicators is never bound
                // and there is nothing to compare.
                if (Form::SHARED != c.m_form)
                {
                    EXPECT_EQ(c.m_indicators, std::vector<SQLLEN>(indicators, indicators + 3));
                }
                EXPECT_EQ((std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, c.m_thirdStatus}), Statuses(3));
                EXPECT_EQ(c.m_diagnostics, Diagnostics());
                // A third row that fails leaves the text of the rows before it intact.
                EXPECT_STREQ("bob", names[1]);
            }
        }

        // "x" in row 2 is no number: that row fails with its own diagnostic, the others convert.
        TEST_F(ForwardOnlyCursorBulkTest, AValueThatDoesNotConvertFailsOnlyItsRow)
        {
            auto bulk = std::make_shared<TableBulk>();
            // Four rows against a rowset of three: "y" is alone in the second rowset, which
            // therefore has no row that succeeds.
            TableResult table{{{"CODE", SQL_VARCHAR}}, {{"10"}, {"x"}, {"30"}, {"y"}}, 0};
            table.m_bulk = bulk;
            Execute(table);
            SQLINTEGER codes[3] = {};
            SQLLEN lengths[3] = {};
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(1, SQL_C_SLONG, codes, 0, lengths));

            // One failed row among good ones gives SQL_SUCCESS_WITH_INFO, so an application finds
            // the failure through the row statuses.
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, m_statement->SQLFetch());
            EXPECT_EQ((std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_ERROR, SQL_ROW_SUCCESS}), Statuses(3));
            EXPECT_EQ(10, codes[0]);
            // Row 3 keeps its place in the array; the failed row before it does not move it up.
            EXPECT_EQ(30, codes[2]);
            EXPECT_EQ((std::vector<Diagnostic>{{"22018", 2, 1}}), Diagnostics());

            // A rowset whose every row fails is SQL_ERROR.
            EXPECT_EQ(SQL_ERROR, m_statement->SQLFetch());
            // A row that fails to convert still counts as fetched.
            EXPECT_EQ(1u, m_fetched);
            EXPECT_EQ((std::vector<SQLUSMALLINT>{SQL_ROW_ERROR, SQL_ROW_NOROW, SQL_ROW_NOROW}), Statuses(3));
            // The second rowset asks for 3, gets "y", then asks for the remaining 2 and finds the
            // end.
            EXPECT_EQ((std::vector<std::uint64_t>{3, 3, 2}), bulk->m_fetches);
        }

        // Shrinks and enlarges the rowset in the middle of one result. Both paths must share a
        // single position, or rows would be lost or repeated at the switch.
        TEST_F(ForwardOnlyCursorBulkTest, ARowsetOfOneRowTakesThePerRowPathAndALargerOneReturnsToBulk)
        {
            auto bulk = std::make_shared<TableBulk>();
            Execute(SevenRows(bulk));
            SQLINTEGER ids[3] = {};
            SQLLEN lengths[3] = {};
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(1, SQL_C_SLONG, ids, 0, lengths));

            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch());
            EXPECT_EQ(3, ids[2]);
            RowsetSize(1);
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch());
            EXPECT_EQ(4, ids[0]);
            EXPECT_EQ(1u, m_fetched);
            // SQLGetData works again on a one-row rowset.
            SQLINTEGER id = 0;
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLGetData(1, SQL_C_SLONG, &id, 0, nullptr));
            EXPECT_EQ(4, id);
            // Still the one request of the first rowset, which shows that row 4 did not come
            // through a bulk fetch.
            EXPECT_EQ(1u, bulk->m_fetches.size());

            RowsetSize(3);
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch());
            // Bulk fetching resumes right after row 4, which the per-row path had read.
            EXPECT_EQ((std::vector<SQLINTEGER>{5, 6, 7}), std::vector<SQLINTEGER>(ids, ids + 3));
            EXPECT_EQ(2u, bulk->m_fetches.size());
            // The columns are asked for a second time although the bindings are the same: the
            // answer from before the one-row rowset is not reused.
            EXPECT_EQ(2u, bulk->m_askedColumns.size());
        }

        // Rebinds ID to another array and adds SCORE between two rowsets of an open result.
        TEST_F(ForwardOnlyCursorBulkTest, ChangedBindingsAreAskedForAgainAndLandInTheNewBuffers)
        {
            auto bulk = std::make_shared<TableBulk>();
            Execute(SevenRows(bulk));
            SQLINTEGER ids[3] = {};
            double scores[3] = {};
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(1, SQL_C_SLONG, ids, 0, nullptr));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch());

            SQLINTEGER otherIds[3] = {};
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(1, SQL_C_SLONG, otherIds, 0, nullptr));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(3, SQL_C_DOUBLE, scores, 0, nullptr));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFetch());
            // The old array still holds the first rowset, so nothing was written through the
            // earlier address.
            EXPECT_EQ((std::vector<SQLINTEGER>{1, 2, 3}), std::vector<SQLINTEGER>(ids, ids + 3));
            EXPECT_EQ((std::vector<SQLINTEGER>{4, 5, 6}), std::vector<SQLINTEGER>(otherIds, otherIds + 3));
            EXPECT_DOUBLE_EQ(5.5, scores[2]);
            // The sets name the bound columns alone: ID first, then ID and SCORE. NAME is never
            // bound and so never asked for.
            EXPECT_EQ((std::vector<std::set<std::uint16_t>>{{0}, {0, 2}}), bulk->m_askedColumns);
        }

        TEST_F(ForwardOnlyCursorBulkTest, AResultThatDeclinesIsReadRowByRow)
        {
            auto bulk = std::make_shared<TableBulk>();
            // The result now refuses bulk fetching when the cursor asks, which leaves the cursor
            // to read single rows even for a rowset of three.
            bulk->m_supported = false;
            Execute(SevenRows(bulk));
            SQLINTEGER ids[3] = {};
            // Four bytes hold three characters and the terminator: "ada", "bob", "eve" and "cy"
            // fit, "dorothea" does not.
            char names[3][4] = {};
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(1, SQL_C_SLONG, ids, 0, nullptr));
            ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(2, SQL_C_CHAR, names, 4, nullptr));
            // Row 3 is NULL without an indicator; the other rows fit.
            ASSERT_EQ(SQL_SUCCESS_WITH_INFO, m_statement->SQLFetch());
            ASSERT_EQ(SQL_SUCCESS_WITH_INFO, m_statement->SQLFetch()) << "\"dorothea\" is cut";
            // IDs are complete for the whole rowset, including row 5, whose text was cut.
            EXPECT_EQ((std::vector<SQLINTEGER>{4, 5, 6}), std::vector<SQLINTEGER>(ids, ids + 3));
            EXPECT_STREQ("cy", names[0]);
            EXPECT_STREQ("dor", names[1]);
            // A refusal means no bulk request at all, not one that is tried and then abandoned.
            EXPECT_TRUE(bulk->m_fetches.empty());
            // Asked again for each rowset: the answer may change as the result moves on.
            EXPECT_EQ(2u, bulk->m_askedColumns.size());
        }
    }
}
