// The filtered catalog result over a small metadata source: rows hidden by the filters only with
// pass-down, columns served by tag, derived and custom columns, column-number errors, cursor and
// row-count answers, and what happens to the source when the result cannot be built.
#include "DSI/Client/FilteredMetadataResult.h"
#include "DSI/Client/DSIOutputMetadataColumn.h"
#include "DSI/Client/PVMetadataFilter.h"
#include "DSI/Exceptions/BadColumnException.h"
#include "DSI/Interfaces/IColumns.h"
#include "DSI/Results/DSIColumnMetadata.h"
#include "DSI/Results/DSIMetadataSource.h"
#include "DSI/Results/DSITypeUtilities.h"
#include "MetadataFilterFixture.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <functional>
#include <optional>
#include <string>

using namespace Drovo::DSI;
using namespace Drovo::DSI::TestSupport;
using Drovo::Support::AutoPtr;
using Drovo::Support::drovo_wstring;
using Drovo::Support::SqlData;

namespace
{
    // What a source did, kept by the test after the result destroyed the source.
    struct SourceLog
    {
        // Counts every call of Move, including the one that finds the end, so reading five rows to
        // the end gives 6.
        std::int32_t m_moves = 0;
        // Counts values read through GetMetadata, whether for a filter or for a caller. Custom
        // columns are not counted.
        std::int32_t m_reads = 0;
        std::size_t m_passedDown = 0;
        // Set by the call itself, so being shown an empty list can be told from not being asked at
        // all, which m_passedDown, 0 in both cases, cannot do.
        bool m_wasShownFilters = false;
        bool m_closed = false;
        bool m_destroyed = false;
    };

    // Rows of (catalog, table name); the catalog may be NULL.
    class RowSource : public DSIMetadataSource
    {
    public:
        struct Row
        {
            std::optional<std::u16string> m_catalog;
            std::u16string m_table;
        };

        // The log is held by reference and is written to even in the destructor, so it must
        // outlive the source. The tests declare it before the result that owns the source, and
        // locals are destroyed in reverse order.
        RowSource(std::vector<Row> in_rows, SourceLog& io_log)
            : DSIMetadataSource(DSIMetadataRestrictions()), m_rows(std::move(in_rows)), m_log(io_log)
        {
        }
        ~RowSource() override { m_log.m_destroyed = true; }

        void CloseCursor() override { m_log.m_closed = true; }

        // Serves the current row by tag. It is valid only after a Move that returned true: before
        // the first row and after the last, m_position is no valid index and at() throws.
        bool GetMetadata(DSIOutputMetadataColumnTag in_columnTag, SqlData* io_data, std::int64_t in_offset,
                         std::int64_t in_maxSize) override
        {
            ++m_log.m_reads;
            const Row& row = m_rows.at(m_position);
            drovo_wstring value;
            if (DSI_CATALOG_NAME_COLUMN_TAG == in_columnTag)
            {
                value = row.m_catalog ? drovo_wstring(*row.m_catalog) : drovo_wstring();
            }
            else if (DSI_TABLE_NAME_COLUMN_TAG == in_columnTag)
            {
                value = drovo_wstring(row.m_table);
            }
            else
            {
                // A derived column must be answered by the result without asking the source, so a
                // request for its tag, such as DSI_REMARKS_COLUMN_TAG, fails the test here.
                ADD_FAILURE() << "asked for tag " << in_columnTag;
            }
            return DSITypeUtilities::OutputWVarCharStringData(&value, io_data, in_offset, in_maxSize);
        }

        void GetCustomColumns(std::vector<IColumn*>& io_customColumns) override
        {
            // Throws before anything is appended, which lets a test make the construction of the
            // result fail while the source is already handed over.
            if (m_failCustomColumns)
            {
                DROVO_THROW(DSIException(Drovo::Support::DIAG_GENERAL_ERROR, drovo_wstring(u"FuncNotSupported")));
            }
            for (IColumn* column : m_customColumns)
            {
                io_customColumns.push_back(column);
            }
            // The pointers now belong to the receiver, so the source drops its copies and a second
            // call would add nothing.
            m_customColumns.clear();
        }

        bool GetCustomMetadata(std::uint16_t in_customColumnNumber, SqlData* io_data, std::int64_t in_offset,
                               std::int64_t in_maxSize) override
        {
            // Builds one digit from the number, so it is right for custom columns 0 to 9. The
            // number counts custom columns alone: result column 3, after three ordinary ones,
            // arrives here as 0.
            const drovo_wstring value(u"custom " +
                                      std::u16string(1, static_cast<char16_t>(u'0' + in_customColumnNumber)));
            return DSITypeUtilities::OutputWVarCharStringData(&value, io_data, in_offset, in_maxSize);
        }

        std::int64_t GetRowCount() override { return m_rowCount; }

        // Records that the call happened and how many filters came. The pointers are not kept, and
        // this source does no filtering of its own, so any hiding of rows seen in the tests is
        // done by the result.
        void PassdownFilters(const std::vector<DSIMetadataFilter*>& in_filters) override
        {
            m_log.m_wasShownFilters = true;
            m_log.m_passedDown = in_filters.size();
        }

        bool Move() override
        {
            ++m_log.m_moves;
            // With five rows, the move from position 4 finds 4 + 1 >= 5, parks the position at 5
            // and returns false. Further calls do the same, so the end is stable. With no rows the
            // very first call ends here.
            if (m_position + 1 >= static_cast<std::int64_t>(m_rows.size()))
            {
                m_position = static_cast<std::int64_t>(m_rows.size());
                return false;
            }
            ++m_position;
            return true;
        }

        std::vector<IColumn*> m_customColumns;
        bool m_failCustomColumns = false;
        // A value of -1 means the count is not known, and the result then reports that it has no
        // row count.
        std::int64_t m_rowCount = -1;

    private:
        std::vector<Row> m_rows;
        SourceLog& m_log;
        // Starts before the first row, so a Move is needed before any value is read.
        std::int64_t m_position = -1;
    };

    class FilteredMetadataResultTest : public MetadataFilterFixture
    {
    protected:
        // The base has to be set up first, because both factories used here come from its
        // connection. The holder is then made from the metadata and reused by Cell for each value
        // read.
        void SetUp() override
        {
            MetadataFilterFixture::SetUp();
            m_holderMetadata = m_connection->GetTypeMetadataFactory()->CreateNewSqlTypeMetadata(-9, false);
            m_holder = m_connection->GetSqlDataFactory()->CreateNewSqlData(m_holderMetadata.Get());
        }

        void TearDown() override
        {
            // Released in the reverse order of SetUp: the data before the metadata it was made
            // from, and both before the base tears down the connection.
            m_holder.Reset();
            m_holderMetadata.Reset();
            MetadataFilterFixture::TearDown();
        }

        // Returns a raw pointer that the caller has to hand on: to the result in its column list,
        // or to a RowSource as a custom column.
        DSIOutputMetadataColumn* MakeColumn(DSIOutputMetadataColumnTag in_tag, DSIOutputMetadataColumnKind in_kind)
        {
            AutoPtr<Drovo::Support::SqlTypeMetadata> metadata =
                m_connection->GetTypeMetadataFactory()->CreateNewSqlTypeMetadata(-9, false);
            AutoPtr<DSIColumnMetadata> columnMetadata(new DSIColumnMetadata());
            return new DSIOutputMetadataColumn(metadata, columnMetadata, in_tag, in_kind);
        }

        // TABLE_CAT and TABLE_NAME from the source, then an always-NULL derived column.
        std::vector<DSIOutputMetadataColumn*> MakeColumns()
        {
            // The order fixes the zero-based column numbers used in the tests: 0 is the catalog, 1
            // the table name, 2 the derived column. Custom columns follow from 3.
            return {MakeColumn(DSI_CATALOG_NAME_COLUMN_TAG, DSI_SOURCE_COLUMN),
                    MakeColumn(DSI_TABLE_NAME_COLUMN_TAG, DSI_SOURCE_COLUMN),
                    MakeColumn(DSI_REMARKS_COLUMN_TAG, DSI_DERIVED_COLUMN)};
        }

        static std::vector<RowSource::Row> FiveTables()
        {
            // Names starting with t alternate with names starting with x, so the pattern t% has to
            // skip a row between matches and not merely stop early. It leaves ta, tc and te.
            return {{u"c", u"ta"}, {u"c", u"xb"}, {std::nullopt, u"tc"}, {u"c", u"xd"}, {u"c", u"te"}};
        }

        DSIMetadataFilterList TableNamePattern(const char16_t* in_pattern)
        {
            DSIMetadataFilterList filters;
            filters.emplace_back(new PVMetadataFilter(m_connection.Get(), drovo_wstring(in_pattern),
                                                      drovo_wstring(u"\\"), DSI_TABLE_NAME_COLUMN_TAG, true));
            return filters;
        }

        // The source, the columns and the filters all pass to the result. The filter list is a
        // by-value parameter because the constructor empties it, and the two checks confirm that
        // both lists were taken over.
        AutoPtr<FilteredMetadataResult> MakeResult(RowSource* in_source, DSIMetadataFilterList in_filters,
                                                   bool in_isPassdownEnabled)
        {
            std::vector<DSIOutputMetadataColumn*> columns = MakeColumns();
            AutoPtr<FilteredMetadataResult> result(
                new FilteredMetadataResult(in_source, columns, in_filters, &m_log, in_isPassdownEnabled));
            EXPECT_TRUE(columns.empty());
            EXPECT_TRUE(in_filters.empty());
            return result;
        }

        // The value of a column of the current row, or "<NULL>".
        std::string Cell(FilteredMetadataResult& io_result, std::uint16_t in_column)
        {
            // Reads from offset 0 with a maximum size of -1, which brings back the whole value.
            // The holder is overwritten by each read, so the text is copied out before returning.
            io_result.RetrieveData(in_column, m_holder.Get(), std::uint64_t{0}, std::int64_t{-1});
            return m_holder->IsNull() ? std::string("<NULL>") : drovo_wstring(*m_holder).GetAsUTF8();
        }

        // Walks the result to its end, so it can be used once per result, and a count of moves
        // taken afterwards includes the final one that returned false.
        std::vector<std::string> TableNames(FilteredMetadataResult& io_result)
        {
            std::vector<std::string> names;
            while (io_result.Move(DSI_DIR_NEXT, 0))
            {
                names.push_back(Cell(io_result, 1));
            }
            return names;
        }

        // Passed by address to the results, so it is a member of the fixture and outlives the ones
        // that the tests create as locals.
        CapturingLogger m_log;
        AutoPtr<Drovo::Support::SqlTypeMetadata> m_holderMetadata;
        AutoPtr<SqlData> m_holder;
    };

    TEST_F(FilteredMetadataResultTest, WithPassdownOnlyRowsEveryFilterAcceptsAreSeen)
    {
        SourceLog log;
        AutoPtr<FilteredMetadataResult> result =
            MakeResult(new RowSource(FiveTables(), log), TableNamePattern(u"t%"), true);
        // Checked before the first Move: the filters are shown to the source while the result is
        // being built.
        EXPECT_TRUE(log.m_wasShownFilters);
        EXPECT_EQ(1u, log.m_passedDown);
        EXPECT_EQ((std::vector<std::string>{"ta", "tc", "te"}), TableNames(*result));
        // Five rows and the end make 6, although only three rows were visible: rejected rows are
        // moved over inside a single Move of the result.
        EXPECT_EQ(6, log.m_moves);
        EXPECT_FALSE(result->HasRowCount());
    }

    TEST_F(FilteredMetadataResultTest, APatternThatMatchesNothingConsumesEveryRow)
    {
        SourceLog log;
        AutoPtr<FilteredMetadataResult> result =
            MakeResult(new RowSource(FiveTables(), log), TableNamePattern(u"zz%"), true);
        EXPECT_FALSE(result->Move(DSI_DIR_NEXT, 0));
        EXPECT_EQ(6, log.m_moves);
        // One filter on one column reads one value per row, and no cell is fetched by the test, so
        // five rows give 5 reads.
        EXPECT_EQ(5, log.m_reads);
        EXPECT_FALSE(result->HasRowCount());
    }

    TEST_F(FilteredMetadataResultTest, WithoutPassdownTheSourceAloneDecides)
    {
        SourceLog log;
        // The raw pointer stays usable after the hand-over for as long as the result lives, as the
        // result owns the source.
        RowSource* source = new RowSource(FiveTables(), log);
        source->m_rowCount = 5;
        // The pattern matches none of the names, so if the filters were applied no row would
        // appear. All five are expected, and the source's count of 5 is passed on since no rows
        // are hidden.
        AutoPtr<FilteredMetadataResult> result = MakeResult(source, TableNamePattern(u"zz%"), false);
        EXPECT_FALSE(log.m_wasShownFilters);
        EXPECT_TRUE(result->HasRowCount());
        std::uint64_t count = 0;
        EXPECT_TRUE(result->TryGetRowCount(count));
        EXPECT_EQ(5u, count);
        EXPECT_EQ((std::vector<std::string>{"ta", "xb", "tc", "xd", "te"}), TableNames(*result));
    }

    TEST_F(FilteredMetadataResultTest, WithPassdownButNoFiltersTheSourcesCountIsAnswered)
    {
        SourceLog log;
        RowSource* source = new RowSource(FiveTables(), log);
        source->m_rowCount = 5;
        AutoPtr<FilteredMetadataResult> result = MakeResult(source, DSIMetadataFilterList(), true);
        EXPECT_TRUE(result->HasRowCount());
        // Changing the source after the first answer shows that the result asks again each time
        // and does not keep the count from its construction.
        source->m_rowCount = -1;
        EXPECT_FALSE(result->HasRowCount());
    }

    TEST_F(FilteredMetadataResultTest, ColumnsAreServedByTagDerivedOnesAreNullCustomOnesComeFromTheSource)
    {
        SourceLog log;
        RowSource* source = new RowSource(FiveTables(), log);
        // The custom column carries the same tag as the derived column. Column 2 is still NULL and
        // column 3 still comes from GetCustomMetadata, so the position and not the tag decides
        // where a custom value is read.
        source->m_customColumns.push_back(MakeColumn(DSI_REMARKS_COLUMN_TAG, DSI_SOURCE_COLUMN));
        AutoPtr<FilteredMetadataResult> result = MakeResult(source, DSIMetadataFilterList(), true);
        EXPECT_EQ(RESULT_RESULT_SET, result->GetResultType());
        EXPECT_EQ(4, result->GetSelectColumns()->GetColumnCount());

        ASSERT_TRUE(result->Move(DSI_DIR_NEXT, 0));
        EXPECT_EQ("c", Cell(*result, 0));
        EXPECT_EQ("ta", Cell(*result, 1));
        EXPECT_EQ("<NULL>", Cell(*result, 2));
        EXPECT_EQ("custom 0", Cell(*result, 3));
        // Asks for 2 bytes of "ta", which needs at least 4 as wide characters, so the rest is
        // reported as outstanding.
        EXPECT_EQ(RETRIEVE_MORE_DATA, result->RetrieveData(1, m_holder.Get(), std::int64_t{0}, std::int64_t{2}));

        try
        {
            // The columns run from 0 to 3, so 4 is the first invalid number. The failure line
            // below is reached only if no exception was thrown.
            Cell(*result, 4);
            ADD_FAILURE() << "column 4 was served";
        }
        catch (const BadColumnException& e)
        {
            EXPECT_EQ("InvalidColumnNum", e.GetMessageKeyOrText().GetAsUTF8());
        }
        result->CloseCursor();
        EXPECT_TRUE(log.m_closed);
    }

    TEST_F(FilteredMetadataResultTest, ForwardOnlyWithoutBulkFetchOrCellMarking)
    {
        SourceLog log;
        AutoPtr<FilteredMetadataResult> result = MakeResult(new RowSource({}, log), DSIMetadataFilterList(), true);
        EXPECT_NO_THROW(result->SetCursorType(DSI_FORWARD_ONLY));
        EXPECT_EQ("CursorTypeNotSupported", ErrorKey([&] { result->SetCursorType(1); }));
        EXPECT_EQ("CursorTypeNotSupported", ErrorKey([&] { result->SetCursorType(3); }));
        // The null target shows that the call is refused before the pointer is used.
        EXPECT_EQ("FuncNotSupported", ErrorKey([&] { result->BulkFetch(10, nullptr); }));
        EXPECT_EQ("CellmarkingNotSupported", ErrorKey([&] { result->MarkCell(0, 0); }));
        EXPECT_FALSE(result->IsBulkFetchSupported({}));
        EXPECT_FALSE(result->Move(DSI_DIR_NEXT, 0));
    }

    TEST_F(FilteredMetadataResultTest, DataNeededFlagsGrowOnDemand)
    {
        SourceLog log;
        AutoPtr<FilteredMetadataResult> result = MakeResult(new RowSource({}, log), DSIMetadataFilterList(), true);
        // The result has three columns, yet flag 20 can be read before it was ever set and answers
        // false. Setting it must leave its neighbour 19 alone, and storing false at 40 must not
        // turn that flag on.
        EXPECT_FALSE(result->GetDataNeeded(20));
        result->SetDataNeeded(20, true);
        EXPECT_TRUE(result->GetDataNeeded(20));
        EXPECT_FALSE(result->GetDataNeeded(19));
        result->SetDataNeeded(20, false);
        EXPECT_FALSE(result->GetDataNeeded(20));
        result->SetDataNeeded(40, false);
        EXPECT_FALSE(result->GetDataNeeded(40));
    }

    TEST_F(FilteredMetadataResultTest, FailuresWhileBuildingDestroyTheSourceAndEverythingHandedOver)
    {
        std::vector<DSIOutputMetadataColumn*> columns = MakeColumns();
        DSIMetadataFilterList filters = TableNamePattern(u"%");
        EXPECT_EQ("MetadataSourceNotFound",
                  ErrorKey(
                      [&] {
                          // The cast selects the constructor that takes a raw source pointer. Both
                          // lists have to be empty afterwards even though the constructor threw,
                          // so the caller is not left holding pointers to columns or filters.
                          FilteredMetadataResult result(static_cast<DSIMetadataSource*>(nullptr), columns, filters,
                                                        &m_log, true);
                      }));
        EXPECT_TRUE(columns.empty());
        EXPECT_TRUE(filters.empty());

        SourceLog log;
        RowSource* source = new RowSource(FiveTables(), log);
        // The source now fails when asked for its custom columns. A destructor does not run for an
        // object whose constructor threw, so the constructor itself has to see that the source is
        // destroyed.
        source->m_failCustomColumns = true;
        columns = MakeColumns();
        filters = TableNamePattern(u"%");
        EXPECT_EQ("FuncNotSupported",
                  ErrorKey([&] { FilteredMetadataResult result(source, columns, filters, &m_log, true); }));
        EXPECT_TRUE(log.m_destroyed);
    }

    TEST_F(FilteredMetadataResultTest, AnEmptySourceGivesNoRows)
    {
        std::vector<DSIOutputMetadataColumn*> columns = MakeColumns();
        DSIMetadataFilterList filters;
        AutoPtr<DSIMetadataSource> source(new DSIEmptyMetadataSource(DSIMetadataRestrictions()));
        // This constructor takes the source from an AutoPtr, which is null afterwards because
        // ownership has moved to the result.
        FilteredMetadataResult result(source, columns, filters, &m_log, false);
        EXPECT_TRUE(source.IsNull());
        EXPECT_FALSE(result.Move(DSI_DIR_NEXT, 0));
        EXPECT_EQ(3, result.GetSelectColumns()->GetColumnCount());
    }
}
