/*
 * Answers queries from fixed tables of text. Building the executor converts each cell once into
 * the bytes of its column's type, and row-by-row and bulk fetches then copy from or point into
 * those bytes without converting the text of integers or strings again. A table with columns
 * becomes a result set and one without becomes a bare row count, kept in order behind one index.
 * Execute records what it was sent, runs the test's hooks and moves that index back to the first
 * result, so the same answers can be read after each execution. Cancelling may come from another
 * thread and wakes whoever waits for it.
 */
#include "TestSupport/DataStore/TableQueryExecutor.h"

#include "DSI/Interfaces/IBulkProcessor.h"
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IParamSource.h"
#include "DSI/Interfaces/IParameterSet.h"
#include "DSI/Results/DSIColumn.h"
#include "DSI/Results/DSIColumnMetadata.h"
#include "DSI/Results/DSIFixedRowCountResult.h"
#include "DSI/Results/DSIResultSetColumns.h"
#include "DSI/Results/DSISimpleResultSet.h"
#include "Support/TypedDataWrapper/ISqlToCBulkConverter.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"
#include "Support/drovo_wstring.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>

namespace DrovoTest
{
    using Drovo::Support::AutoPtr;
    using Drovo::Support::drovo_wstring;

    namespace
    {
        // The bytes a cell holds in its column's type: text in the column's encoding, numbers in
        // their binary form.
        std::string CellBytes(const Drovo::Support::SqlTypeMetadata& in_metadata, const std::string& in_text)
        {
            // Integer and double cells must be numeric text: std::stoi, std::stoll and std::stod
            // throw otherwise, so a bad cell fails while the executor is built, not during a
            // fetch. Dates, timestamps and exact numbers take the default branch and stay text
            // until RetrieveData parses them.
            switch (in_metadata.GetSqlType())
            {
                case SQL_INTEGER:
                {
                    const std::int32_t value = std::stoi(in_text);
                    return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
                }
                case SQL_BIGINT:
                {
                    const std::int64_t value = std::stoll(in_text);
                    return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
                }
                case SQL_DOUBLE:
                {
                    const double value = std::stod(in_text);
                    return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
                }
                case SQL_BINARY:
                case SQL_VARBINARY:
                case SQL_LONGVARBINARY:
                    return in_text;
                default:
                {
                    const drovo_wstring text = drovo_wstring::CreateFromUTF8(in_text);
                    if (in_metadata.IsWideCharacterType())
                    {
                        // UTF-16 code units, as wide columns hold them.
                        std::string bytes;
                        // The low byte goes first whatever the host's byte order: U+20AC becomes
                        // the bytes AC 20. A character outside the basic plane is two code units
                        // and so takes four bytes.
                        for (std::int32_t i = 0; i < text.GetLength(); ++i)
                        {
                            const char16_t unit = text.CodeUnitAt(i);
                            bytes.push_back(static_cast<char>(unit & 0xFF));
                            bytes.push_back(static_cast<char>(unit >> 8));
                        }
                        return bytes;
                    }
                    return text.GetAsAnsiString(in_metadata.GetEncoding());
                }
            }
        }

        // One table as a forward-only result. m_row is the row last moved to, -1 before the first;
        // m_types runs parallel to the columns and m_rows holds the converted cells, with nullopt
        // for NULL.
        class TableResultSet : public Drovo::DSI::DSISimpleResultSet
        {
        public:
            TableResultSet(Drovo::DSI::IConnection& in_connection, const TableResult& in_table)
                : m_bulk(in_table.m_bulk)
            {
                // Columns come before rows because converting a cell looks up its type by
                // position. A row may hold no more cells than there are columns, as m_types is
                // indexed unchecked; a shorter row is accepted here but throws when a missing cell
                // is fetched.
                for (const TableColumn& column : in_table.m_columns)
                {
                    AutoPtr<Drovo::Support::SqlTypeMetadata> type =
                        in_connection.GetTypeMetadataFactory()->CreateNewSqlTypeMetadata(column.m_sqlType);
                    type->SetLengthOrIntervalPrecision(255);
                    AutoPtr<Drovo::DSI::DSIColumnMetadata> metadata(new Drovo::DSI::DSIColumnMetadata());
                    metadata->m_name = drovo_wstring(column.m_name);
                    metadata->m_label = drovo_wstring(column.m_name);
                    metadata->m_unnamed = false;
                    metadata->m_nullable = SQL_NULLABLE;
                    // A plain pointer that owns nothing, taken before the metadata is passed on to
                    // the column. It is usable only as long as the column keeps that metadata, so
                    // m_columns must not drop columns while rows are read.
                    m_types.push_back(type.Get());
                    m_columns.AddColumn(new Drovo::DSI::DSIResultSetColumn(type, metadata));
                }
                for (const auto& row : in_table.m_rows)
                {
                    std::vector<std::optional<std::string>> cells;
                    for (std::size_t i = 0; i < row.size(); ++i)
                    {
                        cells.push_back(row[i] ? std::optional<std::string>(CellBytes(*m_types[i], *row[i]))
                                               : std::nullopt);
                    }
                    m_rows.push_back(std::move(cells));
                }
            }

            using IResult::RetrieveData;
            bool RetrieveData(std::uint16_t in_column, Drovo::Support::SqlData* io_data, std::uint64_t in_offset,
                              std::int64_t in_maxSize) override
            {
                // Fetching before the first MoveToNextRow throws std::out_of_range, since -1
                // becomes a huge index; so does fetching after the last row.
                const std::optional<std::string>& cell = m_rows.at(static_cast<std::size_t>(m_row)).at(in_column);
                if (!cell)
                {
                    io_data->SetNull(true);
                    return false;
                }
                io_data->SetNull(false);
                const Drovo::Support::SqlTypeMetadata& type = *m_types[in_column];
                // Dates, timestamps and exact numbers are held as their text and read into the
                // value type of their column.
                switch (type.GetSqlType())
                {
                    // The buffer holds an object of the column's value type, so it is assigned and
                    // not filled with bytes. The value is delivered whole: offset and size limit
                    // are ignored, and false says nothing is left.
                    case SQL_TYPE_DATE:
                        *static_cast<Drovo::Support::ZIVDate*>(io_data->GetBuffer()) =
                            Drovo::Support::ZIVDate(cell->data(), cell->size(), true);
                        return false;
                    case SQL_TYPE_TIMESTAMP:
                        *static_cast<Drovo::Support::ZIVTimestamp*>(io_data->GetBuffer()) =
                            Drovo::Support::ZIVTimestamp(cell->data(), cell->size(), true);
                        return false;
                    case SQL_NUMERIC:
                    case SQL_DECIMAL:
                        *static_cast<Drovo::Support::ZIVExactNumericType*>(io_data->GetBuffer()) =
                            Drovo::Support::ZIVExactNumericType(cell->data(), cell->size(), true);
                        return false;
                    default:
                        break;
                }
                // Numbers in binary form are copied whole as well, 4 bytes for INTEGER and 8 for
                // BIGINT or DOUBLE; only character and binary data can be read in pieces.
                if (!type.IsCharacterType() && !type.IsWideCharacterType() && !type.IsBinaryType())
                {
                    std::memcpy(io_data->GetBuffer(), cell->data(), cell->size());
                    return false;
                }
                // The inner minimum keeps the unsigned subtraction from wrapping when the offset
                // lies past the end. For a 10-byte cell read with a limit of 4, offset 4 leaves 6,
                // copies 4 and returns true; offset 8 leaves 2, copies 2 and returns false.
                const std::size_t remaining = cell->size() - std::min<std::size_t>(in_offset, cell->size());
                // A limit of -1 means none. A limit equal to what remains does not count as
                // limited, so the caller is not sent back for an empty last piece.
                const bool limited = (-1 != in_maxSize) && (static_cast<std::size_t>(in_maxSize) < remaining);
                const std::size_t count = limited ? static_cast<std::size_t>(in_maxSize) : remaining;
                // Set for a count of 0 too, so an empty cell reads as a value of length 0 and not
                // as NULL.
                io_data->SetLength(static_cast<std::uint32_t>(count));
                if (count > 0)
                {
                    std::memcpy(io_data->GetBuffer(), cell->data() + in_offset, count);
                }
                return limited;
            }
            bool HasRowCount() override { return true; }
            std::uint64_t GetRowCount() override { return m_rows.size(); }
            bool TryGetRowCount(std::uint64_t& out_rowCount) override
            {
                out_rowCount = m_rows.size();
                return true;
            }
            Drovo::DSI::IColumns* GetSelectColumns() override { return &m_columns; }
            bool IsBulkFetchSupported(const std::set<std::uint16_t>& in_boundColumns) override
            {
                if (!m_bulk)
                {
                    return false;
                }
                // Each question is recorded, even when the answer is no, so a test can check which
                // bound columns were asked about.
                m_bulk->m_askedColumns.push_back(in_boundColumns);
                return m_bulk->m_supported;
            }

        protected:
            // Needs m_bulk, without which IsBulkFetchSupported answers false. Hands the next rows
            // to the converters block by block, column by column within a block, and returns how
            // many rows it delivered.
            std::uint64_t DoBulkFetch(std::uint64_t in_rowsetSize, Drovo::DSI::IBulkProcessor* in_processor) override
            {
                m_bulk->m_fetches.push_back(in_rowsetSize);
                // With 10 rows, m_row at -1, a rowset of 4 and blocks of 3, first is 0 and count
                // is 4, sent as blocks of 3 and 1, and m_row ends at 3. The comparison below keeps
                // the subtraction from wrapping once the cursor is past the end.
                const std::uint64_t first = static_cast<std::uint64_t>(m_row + 1);
                const std::uint64_t available = (first < m_rows.size()) ? m_rows.size() - first : 0;
                const std::uint64_t count = std::min(in_rowsetSize, available);
                // Zero asks for a single block of all rows. If count is 0 too the step is 0, but
                // the loop is then never entered.
                const std::uint64_t blockRows = (0 == m_bulk->m_blockRows) ? count : m_bulk->m_blockRows;
                std::vector<Drovo::Support::BulkSourceValue> values;
                for (std::uint64_t start = 0; start < count; start += blockRows)
                {
                    const std::uint64_t rows = std::min(blockRows, count - start);
                    for (std::size_t c = 0; c < in_processor->GetColumnCount(); ++c)
                    {
                        Drovo::DSI::IBulkColumnConverter& converter = in_processor->GetColumn(c);
                        values.clear();
                        for (std::uint64_t r = first + start; r < first + start + rows; ++r)
                        {
                            // The converter names its own column, so its position among the
                            // processor's columns need not match the table's.
                            const std::optional<std::string>& cell = m_rows[r].at(converter.GetColumnIndex());
                            // The pointers lead into m_rows, and the array holding them is reused
                            // for the next column, so a converter must be done with the block when
                            // ConvertBlock returns. An empty cell has length 0, while NULL has its
                            // own length mark.
                            values.push_back(cell ? Drovo::Support::BulkSourceValue{cell->data(),
                                                                                    static_cast<std::int64_t>(
                                                                                        cell->size())}
                                                  : Drovo::Support::BulkSourceValue{nullptr,
                                                                                    Drovo::Support::NULL_DATA_LENGTH});
                        }
                        Drovo::Support::BulkSourceLayout block{};
                        block.m_layoutKind = Drovo::Support::BULK_LAYOUT_PAIRS;
                        block.m_rowCount = rows;
                        block.m_values = values.data();
                        converter.ConvertBlock(block);
                    }
                }
                // Leaves the cursor on the last row delivered, where a row-by-row or bulk fetch
                // can carry on.
                m_row += static_cast<std::int64_t>(count);
                return count;
            }
            // Back before the first row, so the same result set can be read again after the next
            // execution.
            void DoCloseCursor() override { m_row = -1; }
            bool MoveToNextRow() override { return ++m_row < static_cast<std::int64_t>(m_rows.size()); }

        private:
            std::vector<Drovo::Support::SqlTypeMetadata*> m_types;
            std::vector<std::vector<std::optional<std::string>>> m_rows;
            std::int64_t m_row = -1;
            Drovo::DSI::DSIResultSetColumns m_columns{true};
            // Shared with the TableResult it was copied from, so the questions and fetches
            // recorded here can be read there.
            std::shared_ptr<TableBulk> m_bulk;
        };
    }

    class TableQueryExecutor::Results : public Drovo::DSI::IResults
    {
    public:
        Results(Drovo::DSI::IConnection& in_connection, const std::vector<TableResult>& in_tables)
        {
            for (const TableResult& table : in_tables)
            {
                // Without columns only m_rowCount counts; rows given for such a table are ignored.
                if (table.m_columns.empty())
                {
                    m_results.push_back(std::make_unique<Drovo::DSI::DSIFixedRowCountResult>(table.m_rowCount));
                }
                else
                {
                    m_results.push_back(std::make_unique<TableResultSet>(in_connection, table));
                }
            }
        }

        Drovo::DSI::IResult* GetCurrentResult() override
        {
            return (m_index < m_results.size()) ? m_results[m_index].get() : nullptr;
        }
        std::uint16_t GetResultCount() override { return static_cast<std::uint16_t>(m_results.size()); }
        bool Next() override
        {
            // The index stops one past the last result. With two results Next returns true, then
            // false, and keeps returning false, while GetCurrentResult answers null.
            if (m_index < m_results.size())
            {
                ++m_index;
            }
            return m_index < m_results.size();
        }
        // Moves only the index; the row position of each result set is put back by closing its
        // cursor.
        void Reset() override { m_index = 0; }

    private:
        std::vector<std::unique_ptr<Drovo::DSI::IResult>> m_results;
        std::size_t m_index = 0;
    };

    TableQueryExecutor::TableQueryExecutor(Drovo::DSI::IConnection& in_connection, std::vector<TableResult> in_results)
        : m_results(std::make_unique<Results>(in_connection, in_results))
    {
        // Lets the columns be described before any Execute. The pointer belongs to the first
        // result and lives as long as m_results; with no results it is null.
        Drovo::DSI::IResult* first = m_results->GetCurrentResult();
        m_prepareColumns = (nullptr == first) ? nullptr : first->GetSelectColumns();
    }

    TableQueryExecutor::~TableQueryExecutor() = default;

    Drovo::DSI::IColumns* TableQueryExecutor::GetPrepareMetadata()
    {
        return m_prepareColumns;
    }

    void TableQueryExecutor::Execute(Drovo::Support::IWarningListener*, Drovo::DSI::IParameterSetIter* in_input,
                                     Drovo::DSI::IParameterSetIter* in_output,
                                     Drovo::DSI::IParameterSetStatusSet* in_statusSet)
    {
        ++m_executions;
        // Counts the parameters of one set, not the sets, and is read before MoveNext moves the
        // iterator.
        m_sentParams = (nullptr == in_input) ? 0 : in_input->GetCurrentParameterSet()->GetParameterCount();
        // Every parameter set runs the same fixed statement and succeeds.
        if ((nullptr != in_statusSet) && (0 != m_sentParams))
        {
            // Parameter sets are numbered from 1, so the bound is inclusive. The statuses are
            // written before the hooks run, so m_onOutput or m_onExecute may replace them by
            // throwing or by other means of their own.
            for (std::uint64_t set = 1; set <= in_statusSet->GetParameterSetCount(); ++set)
            {
                in_statusSet->SetStatus(set, Drovo::DSI::PARAM_SET_SUCCESS);
            }
        }
        // Reading the sets moves the iterator to its end, so it is done only on request. Just the
        // latest execution's sets are kept, and they are complete before m_onExecute runs.
        if (m_recordParameters && (nullptr != in_input))
        {
            m_receivedSets.clear();
            while (in_input->MoveNext())
            {
                std::vector<Drovo::DSI::IParamSource*> sources;
                in_input->GetCurrentParameterSet()->GetParameters(sources);
                std::vector<std::optional<std::string>>& values = m_receivedSets.emplace_back();
                for (Drovo::DSI::IParamSource* source : sources)
                {
                    std::uint32_t length = 0;
                    const void* bytes = source->IsNull() ? nullptr : source->GetInputData(length);
                    // The bytes are copied with their length, so embedded zeros survive. A null
                    // pointer is recorded as NULL even when the source does not call itself null.
                    values.push_back((nullptr == bytes)
                                         ? std::nullopt
                                         : std::optional<std::string>(std::string(static_cast<const char*>(bytes), length)));
                }
            }
        }
        if (m_onExecute)
        {
            m_onExecute();
        }
        if ((nullptr != in_output) && m_onOutput)
        {
            m_onOutput(*in_output);
        }
        // Comes last: if a hook throws, the results stay where the previous reading left them.
        m_results->Reset();
    }

    void TableQueryExecutor::PopulateParameters(Drovo::DSI::IParameterRegistrar& in_registrar)
    {
        if (!m_recordParameters)
        {
            return;
        }
        // Parameters are numbered from 1. Each is registered as an input VARCHAR, whose bytes
        // Execute then records.
        for (std::uint16_t number = 1; number <= m_numParams; ++number)
        {
            Drovo::DSI::IParamSource* source = in_registrar.RegisterParameter(number);
            source->SetParameterType(Drovo::DSI::PARAMETER_TYPE_INPUT);
            source->SetSQLType(SQL_VARCHAR);
        }
    }

    void TableQueryExecutor::CancelExecute()
    {
        {
            // The count is raised under the mutex although it can be read without it: otherwise a
            // waiter could find it at 0, miss the notification and sleep until its limit. The lock
            // is released before the hook runs, so the hook may itself call WaitForCancel without
            // deadlock.
            std::lock_guard<std::mutex> lock(m_cancelMutex);
            ++m_cancels;
        }
        m_cancelled.notify_all();
        if (m_onCancel)
        {
            m_onCancel();
        }
    }

    bool TableQueryExecutor::WaitForCancel(std::chrono::milliseconds in_limit)
    {
        std::unique_lock<std::mutex> lock(m_cancelMutex);
        // The condition is checked before sleeping, so a cancel that came first returns true at
        // once; false means the limit passed. Execute does not lower the count, so a cancel from
        // an earlier execution also ends the wait.
        return m_cancelled.wait_for(lock, in_limit, [this] { return m_cancels.load() > 0; });
    }

    Drovo::DSI::IResults* TableQueryExecutor::GetResults()
    {
        // The executor keeps ownership, so the results must not be used after it is destroyed.
        return m_results.get();
    }
}
