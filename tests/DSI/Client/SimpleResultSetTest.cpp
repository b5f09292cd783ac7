// The forward-only result set base (position, data-needed flags, refusals, value in pieces), the
// column list's removals and the column metadata's equality and cloning.
#include "DSI/Exceptions/BadColumnException.h"
#include "DSI/Exceptions/DSIException.h"
#include "DSI/Results/DSIColumn.h"
#include "DSI/Results/DSIResultSetColumns.h"
#include "DSI/Results/DSISimpleResultSet.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Drovo::DSI
{
    namespace
    {
        using Support::AutoPtr;
        using Support::drovo_wstring;

        // Runs the call and folds a DSIException into "key:first parameter", so one string
        // comparison checks both. An exception without parameters leaves the colon at the end, as
        // in "CellmarkingNotSupported:", and further parameters are dropped. Exceptions of other
        // types pass through to the test framework.
        std::string Raised(const std::function<void()>& in_call)
        {
            try
            {
                in_call();
            }
            catch (const DSIException& in_exception)
            {
                const std::vector<drovo_wstring> parameters = in_exception.GetParameterTexts();
                return in_exception.GetMessageKeyOrText().GetAsAnsiString(Support::ENC_UTF8) + ":" +
                       (parameters.empty() ? std::string() : parameters.at(0).GetAsAnsiString(Support::ENC_UTF8));
            }
            return "<nothing raised>";
        }

        // Mixed in as a base class so that the factories exist before the members and constructor
        // body of the class that uses them. RowsResultSet builds its columns in its constructor
        // and depends on this.
        class TypeFactories
        {
        protected:
            // Sets the name and nothing else. ColumnAnswersItsMetadata relies on the remaining
            // fields keeping their defaults.
            AutoPtr<DSIColumnMetadata> Metadata(const char16_t* in_name)
            {
                AutoPtr<DSIColumnMetadata> metadata(new DSIColumnMetadata());
                metadata->m_name = drovo_wstring(in_name);
                return metadata;
            }

            // Must stay declared ahead of m_factory: members are built in declaration order and
            // destroyed in reverse, so the utilities outlive the factory that is given their
            // address.
            Support::SqlDataTypeUtilities m_utilities;
            Support::SqlTypeMetadataFactory m_factory{&m_utilities, Support::ENC_UTF8, Support::ENC_UTF16_LE};
        };

        // Five VARCHAR columns; every cell of a row holds that row's text.
        class RowsResultSet : public DSISimpleResultSet, protected TypeFactories
        {
        public:
            explicit RowsResultSet(std::vector<std::string> in_rows) : m_rows(std::move(in_rows))
            {
                for (const char16_t* name : {u"A", u"B", u"C", u"D", u"E"})
                {
                    AutoPtr<Support::SqlTypeMetadata> type = m_factory.CreateNewSqlTypeMetadata(12);
                    AutoPtr<DSIColumnMetadata> metadata = Metadata(name);
                    // The raw pointer goes straight to the list and is not kept here, so the list
                    // is the column's one holder.
                    m_columns.AddColumn(new DSIResultSetColumn(type, metadata));
                }
            }

            using IResult::RetrieveData;
            // Copies the cell's bytes from in_offset on, at most in_maxSize of them, and returns
            // true while bytes are left over. The column number is ignored. For "catalogue" with
            // offset 4 and size 4, 5 bytes remain, 4 are copied and the answer is true. A row must
            // be current: before the first move m_row is -1 and at() throws. Declaring this
            // overload hides the inherited ones by name, which is why the using declaration is
            // needed.
            bool RetrieveData(std::uint16_t, Support::SqlData* io_data, std::uint64_t in_offset,
                              std::int64_t in_maxSize) override
            {
                const std::string& cell = m_rows.at(m_row);
                // The offset is clamped to the cell's size because the subtraction is unsigned and
                // would otherwise wrap to a huge count.
                const std::size_t remaining = cell.size() - std::min<std::size_t>(in_offset, cell.size());
                // A size of -1 means no limit and is tested before the cast, which would turn it
                // into a huge number. The comparison is strict, so a piece that takes exactly what
                // remains is not reported as having more.
                const bool limited = (-1 != in_maxSize) && (static_cast<std::size_t>(in_maxSize) < remaining);
                const std::size_t count = limited ? static_cast<std::size_t>(in_maxSize) : remaining;
                io_data->SetNull(false);
                io_data->SetLength(static_cast<std::uint32_t>(count));
                std::memcpy(io_data->GetBuffer(), cell.data() + in_offset, count);
                return limited;
            }
            bool HasRowCount() override { return true; }
            std::uint64_t GetRowCount() override { return m_rows.size(); }
            IColumns* GetSelectColumns() override { return &m_columns; }

            // Counts the calls of DoCloseCursor, so a test can tell that CloseCursor reached this
            // class exactly once.
            std::int32_t m_closed = 0;

        protected:
            // Puts m_row back before the first row; without this, a fetch after closing would go
            // on from the old row.
            void DoCloseCursor() override
            {
                ++m_closed;
                m_row = -1;
            }
            // Steps first and compares afterwards, so the first call goes from -1 to row 0. With
            // three rows the fourth call leaves m_row at 3 and returns false, and later calls stay
            // false until the cursor is closed.
            bool MoveToNextRow() override { return ++m_row < static_cast<std::int64_t>(m_rows.size()); }

        private:
            std::vector<std::string> m_rows;
            // Index of the current row in m_rows, -1 before the first move. It is kept apart from
            // the position the base class reports through GetCurrentRow.
            std::int64_t m_row = -1;
            DSIResultSetColumns m_columns{true};
        };

        // Answers blocks of the asked size to follow the position arithmetic.
        class BlockResultSet : public RowsResultSet
        {
        public:
            // Has no rows of its own: the position in the test follows purely from the counts
            // DoBulkFetch returns.
            BlockResultSet() : RowsResultSet({}) {}
            std::uint64_t m_block = 10;

        protected:
            // Ignores both the requested size and the processor, which is why the test can pass a
            // null processor.
            std::uint64_t DoBulkFetch(std::uint64_t, IBulkProcessor*) override { return m_block; }
        };

        TEST(SimpleResultSetTest, MovesForwardAndStartsOverAfterClose)
        {
            RowsResultSet result({"one", "two", "three"});
            EXPECT_FALSE(result.HasStartedFetch());
            EXPECT_TRUE(result.Move(DSI_DIR_NEXT, 0));
            // The second argument has no effect for DSI_DIR_NEXT: 99 still moves by one row, so
            // the third move lands on row 2.
            EXPECT_TRUE(result.Move(DSI_DIR_NEXT, 99));
            EXPECT_TRUE(result.Move(DSI_DIR_NEXT, 0));
            EXPECT_EQ(2, result.GetCurrentRow());
            EXPECT_FALSE(result.Move(DSI_DIR_NEXT, 0));

            // Closing resets the base's started flag and position as well as this class's m_row;
            // both must start over together for the next move to report row 0 and read it.
            result.CloseCursor();
            EXPECT_EQ(1, result.m_closed);
            EXPECT_FALSE(result.HasStartedFetch());
            EXPECT_TRUE(result.Move(DSI_DIR_NEXT, 0));
            EXPECT_EQ(0, result.GetCurrentRow());
            EXPECT_EQ(RESULT_RESULT_SET, result.GetResultType());
        }

        TEST(SimpleResultSetTest, BlocksMoveThePositionToTheirLastRow)
        {
            BlockResultSet result;
            EXPECT_EQ(10u, result.BulkFetch(10, nullptr));
            // The position starts before row 0, so a block of 10 rows ends on row 9 and the next
            // one on row 19.
            EXPECT_EQ(9, result.GetCurrentRow());
            EXPECT_EQ(10u, result.BulkFetch(10, nullptr));
            EXPECT_EQ(19, result.GetCurrentRow());
            // An empty block means the end of the data: the position goes one past the last row,
            // from 19 to 20.
            result.m_block = 0;
            EXPECT_EQ(0u, result.BulkFetch(10, nullptr));
            EXPECT_EQ(20, result.GetCurrentRow());
        }

        TEST(SimpleResultSetTest, RefusalsLeaveThePositionAlone)
        {
            RowsResultSet result({"one", "two"});
            ASSERT_TRUE(result.Move(DSI_DIR_NEXT, 0));
            // Each of these directions is refused with its own number as the parameter, and the
            // check after the loop shows that the position is still row 0.
            for (std::int32_t direction : {1, 3, 4, 5, 6, -2})
            {
                EXPECT_EQ("ResultSetTraverseDirNotSupported:" + std::to_string(direction),
                          Raised([&] { result.Move(direction, 1); }));
            }
            EXPECT_EQ(0, result.GetCurrentRow());
            EXPECT_EQ("CursorTypeNotSupported:1", Raised([&] { result.SetCursorType(1); }));
            EXPECT_EQ("<nothing raised>", Raised(
                                              [&]
                                              {
                                                  result.SetCursorType(DSI_FORWARD_ONLY);
                                                  result.SetFetchRowsetSize(500);
                                              }));
            EXPECT_EQ("CellmarkingNotSupported:", Raised([&] { result.MarkCell(0, 0); }));
            // RowsResultSet does not override DoBulkFetch, so the base class refuses;
            // BlockResultSet gets its blocks through that override.
            EXPECT_EQ("FuncNotSupported:", Raised([&] { result.BulkFetch(10, nullptr); }));
            EXPECT_FALSE(result.IsBulkFetchSupported({0, 1}));
        }

        TEST(SimpleResultSetTest, DataNeededFlagsAreSizedToTheColumns)
        {
            RowsResultSet result({"x"});
            for (std::uint16_t column = 0; column < 5; ++column)
            {
                EXPECT_FALSE(result.GetDataNeeded(column));
            }
            result.SetDataNeeded(3, true);
            for (std::uint16_t column = 0; column < 5; ++column)
            {
                EXPECT_EQ(3 == column, result.GetDataNeeded(column)) << column;
            }
            // Column 7 lies beyond the five columns and answers false instead of raising.
            EXPECT_FALSE(result.GetDataNeeded(7));
            // Unlike the position, the flags survive closing the cursor; column 3 stays set until
            // it is cleared explicitly.
            result.CloseCursor();
            EXPECT_TRUE(result.GetDataNeeded(3));
            result.SetDataNeeded(3, false);
            EXPECT_FALSE(result.GetDataNeeded(3));
        }

        TEST(SimpleResultSetTest, ValueComesInPieces)
        {
            Support::SqlDataTypeUtilities utilities;
            Support::SqlTypeMetadataFactory factory(&utilities, Support::ENC_UTF8, Support::ENC_UTF16_LE);
            Support::SqlDataFactory dataFactory;
            AutoPtr<Support::SqlTypeMetadata> type = factory.CreateNewSqlTypeMetadata(12);
            // The length is set on the metadata before the data object is made from it, and 64
            // leaves ample room for pieces of 4 bytes.
            type->SetLengthOrIntervalPrecision(64);
            AutoPtr<Support::SqlData> data = dataFactory.CreateNewSqlData(type.Get());

            RowsResultSet result({"catalogue"});
            ASSERT_TRUE(result.Move(DSI_DIR_NEXT, 0));
            std::string collected;
            std::int64_t offset = 0;
            // Seeded with the mark for more data so that the loop is entered the first time.
            std::int64_t answer = RETRIEVE_MORE_DATA;
            while (RETRIEVE_MORE_DATA == answer)
            {
                answer = result.RetrieveData(0, data.Get(), offset, 4);
                collected.append(static_cast<const char*>(data->GetBuffer()), data->GetLength());
                // Advances by the length actually delivered. The nine letters arrive as "cata",
                // "logu" and "e", at offsets 0, 4 and 8.
                offset += data->GetLength();
            }
            EXPECT_EQ("catalogue", collected);
            // The last piece is the single byte "e", and the final answer is 1 instead of the mark
            // for more data.
            EXPECT_EQ(1, answer);
        }

        class ColumnListTest : public ::testing::Test, protected TypeFactories
        {
        protected:
            // Returns a bare pointer that the caller must hand to an owner; the test passes it
            // directly to AddColumn.
            IColumn* Column(const char16_t* in_name)
            {
                AutoPtr<Support::SqlTypeMetadata> type = m_factory.CreateNewSqlTypeMetadata(4);
                AutoPtr<DSIColumnMetadata> metadata = Metadata(in_name);
                return new DSIResultSetColumn(type, metadata);
            }
        };

        TEST_F(ColumnListTest, RemovedColumnsBelongToTheCaller)
        {
            DSIResultSetColumns columns(true);
            for (const char16_t* name : {u"a", u"b", u"c", u"d"})
            {
                columns.AddColumn(Column(name));
            }
            // The explicit uint16_t selects removal by index over the overloads that take a name.
            // The AutoPtr then owns the column, which can still be read after it has left the
            // list.
            AutoPtr<IColumn> b = columns.RemoveColumn(std::uint16_t{1});
            EXPECT_EQ(drovo_wstring(u"b"), b->GetName());
            AutoPtr<IColumn> d = columns.RemoveColumn(std::string("d"));
            EXPECT_EQ(drovo_wstring(u"d"), d->GetName());
            EXPECT_EQ(2u, columns.GetColumnCount());
            // Removing b and d closes the gaps: a and c remain, and c moves from index 2 to index
            // 1.
            EXPECT_EQ(1u, columns.GetColumnIndex(drovo_wstring(u"c")));
            // Names are matched with case here: "a" is still in the list, yet "A" is not found.
            EXPECT_EQ("InvalidColumnName:A", Raised([&] { columns.RemoveColumn(drovo_wstring(u"A")); }));
            // Two columns remain, so 2 is the first index out of range.
            EXPECT_EQ("InvalidColumnNum:2", Raised([&] { columns.RemoveColumn(std::uint16_t{2}); }));
            columns.RemoveAllColumns();
            EXPECT_EQ(0u, columns.GetColumnCount());
            EXPECT_EQ("InvalidColumnNum:0", Raised([&] { columns.GetColumn(std::uint16_t{0}); }));
        }

        TEST_F(ColumnListTest, ColumnAnswersItsMetadata)
        {
            AutoPtr<DSIColumnMetadata> metadata = Metadata(u"price");
            metadata->m_tableName = drovo_wstring(u"items");
            metadata->m_charOrBinarySize = 20;
            metadata->m_nullable = 0;
            AutoPtr<Support::SqlTypeMetadata> type = m_factory.CreateNewSqlTypeMetadata(12);
            DSIResultSetColumn column(type, metadata);
            EXPECT_EQ(drovo_wstring(u"price"), column.GetBaseColumnName());
            // The base names are answered from m_name and m_tableName; the test never sets
            // m_baseTableName.
            EXPECT_EQ(drovo_wstring(u"items"), column.GetBaseTableName());
            EXPECT_TRUE(column.GetLabel().IsNull());
            EXPECT_EQ(20u, column.GetColumnSize());
            EXPECT_EQ(0, column.GetNullable());
            // The flag is stored, not worked out from the name: the column is called "price" and
            // still answers unnamed.
            EXPECT_TRUE(column.IsUnnamed());
            EXPECT_TRUE(column.GetColumnFlag());
            EXPECT_EQ(2, column.GetColumnAttribute());
            EXPECT_EQ(3, column.GetSearchable());
        }

        TEST(ColumnMetadataEqualityTest, CloneIsEqualAndEveryFieldCounts)
        {
            DSIColumnMetadata original;
            original.m_name = drovo_wstring(u"n");
            AutoPtr<DSIColumnMetadata> copy = original.Clone();
            EXPECT_TRUE(original == *copy);
            // Compares the pointers themselves: the clone refers to the same collation object and
            // does not copy it.
            EXPECT_EQ(original.m_collation.Get(), copy->m_collation.Get());

            // Each entry changes one field to a value different from its default. The label case
            // also shows that an empty string is not equal to the null string a label starts with.
            const std::vector<std::function<void(DSIColumnMetadata&)>> changes = {
                [](DSIColumnMetadata& io_m) { io_m.m_label = drovo_wstring(u""); },
                [](DSIColumnMetadata& io_m) { io_m.m_baseTableName = drovo_wstring(u"t"); },
                [](DSIColumnMetadata& io_m) { io_m.m_catalogName = drovo_wstring(); },
                [](DSIColumnMetadata& io_m) { io_m.m_nullable = 1; },
                [](DSIColumnMetadata& io_m) { io_m.m_columnAttribute = 0; },
                [](DSIColumnMetadata& io_m) { io_m.m_charOrBinarySize = 4; },
                [](DSIColumnMetadata& io_m) { io_m.m_unnamed = false; },
                [](DSIColumnMetadata& io_m) { io_m.m_columnFlag = false; },
            };
            for (std::size_t index = 0; index < changes.size(); ++index)
            {
                // A fresh clone for each entry keeps the differences from adding up, so a field
                // that equality ignored would show under its own index.
                AutoPtr<DSIColumnMetadata> changed = original.Clone();
                changes[index](*changed);
                EXPECT_FALSE(original == *changed) << index;
            }
        }
    }
}
