// A wrapped catalog result for the schema-rowset adapter tests: the real ODBC columns of a catalog
// function over rows of cells given by position, recording what the adapter asks of it and
// counting its destruction; and helpers that read an adapter's layout and cells as text.
#ifndef DROVO_TESTS_DSI_CLIENT_OLEDB_SCHEMARESULTADAPTERTESTSUPPORT_H
#define DROVO_TESTS_DSI_CLIENT_OLEDB_SCHEMARESULTADAPTERTESTSUPPORT_H

#include "DSI/Client/DSICatalogFunctionHelper.h"
#include "DSI/Client/DSIMetadataTableID.h"
#include "DSI/Client/DSIOutputMetadataColumn.h"
#include "DSI/Client/DSIOutputMetadataColumnFactory.h"
#include "DSI/Client/MetadataFilterFixture.h"
#include "DSI/Exceptions/BadColumnException.h"
#include "DSI/Interfaces/IColumn.h"
#include "DSI/Interfaces/IResult.h"
#include "DSI/Results/DSIResultSetColumns.h"
#include "DSI/Results/DSITypeUtilities.h"
#include "DSI/StatementTestSupport.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace Drovo::DSI::AdapterTest
{
    // NULL, a text or an integer.
    using FakeCell = std::variant<std::monostate, std::u16string, std::int64_t>;
    // Cells by ODBC column position; a missing position reads NULL.
    using FakeRow = std::map<std::uint16_t, FakeCell>;

    // What the wrapped result was asked, kept by the test after the result is gone.
    struct FakeLog
    {
        // Counted up by the destructor of the wrapped result, so 0 means still alive and more than
        // 1 would mean that several results shared this log.
        std::int32_t m_destroyed = 0;
        // Counts calls, not rows: the Move that reports the end is included, so reading seven rows
        // to the end gives 8.
        std::int32_t m_moves = 0;
        std::int32_t m_closes = 0;
        std::vector<std::int32_t> m_cursorTypes;
        std::vector<std::uint64_t> m_rowsetSizes;
        // Source column and flag in the order of the calls, after any translation by the adapter.
        // Comparing the whole list also catches extra calls.
        std::vector<std::pair<std::uint16_t, bool>> m_dataNeeded;
        std::vector<std::pair<std::uint16_t, std::uint64_t>> m_marks;
    };

    // The cursor starts before the first row and only moves forward. The object keeps a reference
    // to the log, which must therefore outlive it and the adapter that owns it.
    class FakeCatalogResult : public IResult
    {
    public:
        // Takes over the columns.
        FakeCatalogResult(std::vector<DSIOutputMetadataColumn*> in_columns, std::vector<FakeRow> in_rows,
                          FakeLog& io_log)
            : m_columns(true), m_rows(std::move(in_rows)), m_log(io_log)
        {
            // The position in the incoming list becomes the column number, and the keys in the
            // rows refer to these numbers.
            for (DSIOutputMetadataColumn* column : in_columns)
            {
                m_columns.AddColumn(column);
            }
        }
        ~FakeCatalogResult() override { ++m_log.m_destroyed; }

        std::uint64_t BulkFetch(std::uint64_t, IBulkProcessor*) override
        {
            // The adapters must refuse a bulk fetch themselves, so any call that arrives here
            // fails the running test.
            ADD_FAILURE() << "BulkFetch reached the wrapped result";
            return 0;
        }
        // Only counts the call. The position stays where it is, so rows cannot be walked again
        // through this object.
        void CloseCursor() override { ++m_log.m_closes; }
        void SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded) override
        {
            m_log.m_dataNeeded.emplace_back(in_column, in_dataNeeded);
            m_needed[in_column] = in_dataNeeded;
        }
        // A column that was never set gets a false entry from the map's operator[], so the default
        // answer is false.
        bool GetDataNeeded(std::uint16_t in_column) override { return m_needed[in_column]; }

        using IResult::RetrieveData;
        bool RetrieveData(std::uint16_t in_column, Support::SqlData* io_data, std::uint64_t in_offset,
                          std::int64_t in_maxSize) override
        {
            // Before the first Move and after the end the position lies outside the vector, and
            // at() then throws std::out_of_range instead of reading a stale row.
            const FakeRow& row = m_rows.at(m_position);
            // The returned column is dropped. The call is there so that a number outside the
            // column list is not mistaken for an absent cell and read as NULL.
            m_columns.GetColumn(in_column);
            const auto found = row.find(in_column);
            const FakeCell cell = (row.end() == found) ? FakeCell() : found->second;
            if (std::holds_alternative<std::monostate>(cell))
            {
                // The return value says whether more data remains, and a NULL has none.
                io_data->SetNull(true);
                return false;
            }
            if (const std::u16string* text = std::get_if<std::u16string>(&cell))
            {
                const Support::drovo_wstring value(*text);
                // Writes at most in_maxSize bytes from the given byte offset and answers whether
                // text is left. With a size of 4, "pcol" comes as "pc" with true and then "ol"
                // with false.
                return DSITypeUtilities::OutputWVarCharStringData(&value, io_data, static_cast<std::int64_t>(in_offset),
                                                                  in_maxSize);
            }
            const std::int64_t number = std::get<std::int64_t>(cell);
            // A holder may have been used for an earlier NULL cell, so the flag is cleared before
            // a number is written.
            io_data->SetNull(false);
            // The width follows the holder that the adapter passes in, not the column of this
            // result. An adapter that asks for an integer cell with a holder of another type ends
            // in the default branch and fails the test.
            switch (io_data->GetMetadata()->GetSqlType())
            {
                case 5:
                {
                    const std::int16_t value = static_cast<std::int16_t>(number);
                    // Narrowed first and then copied, so exactly two bytes reach the buffer.
                    // memcpy makes no demand on the buffer's alignment.
                    std::memcpy(io_data->GetBuffer(), &value, sizeof(value));
                    break;
                }
                case 4:
                {
                    const std::int32_t value = static_cast<std::int32_t>(number);
                    std::memcpy(io_data->GetBuffer(), &value, sizeof(value));
                    break;
                }
                default:
                    ADD_FAILURE() << "an integer for SQL type " << io_data->GetMetadata()->GetSqlType();
            }
            return false;
        }

        void MarkCell(std::uint16_t in_column, std::uint64_t in_row) override
        {
            m_log.m_marks.emplace_back(in_column, in_row);
        }
        ResultType GetResultType() override { return RESULT_RESULT_SET; }
        bool HasRowCount() override { return true; }
        // Known from the start and independent of the position, so an adapter can ask for it
        // before the first Move.
        std::uint64_t GetRowCount() override { return m_rows.size(); }
        IColumns* GetSelectColumns() override { return &m_columns; }
        bool IsPositionable() override { return false; }
        void SetCursorType(std::int32_t in_cursorType) override { m_log.m_cursorTypes.push_back(in_cursorType); }
        void SetFetchRowsetSize(std::uint64_t in_rowsetSize) override { m_log.m_rowsetSizes.push_back(in_rowsetSize); }
        // Direction and offset are ignored, and each call is one step forward. With two rows the
        // position goes from before the first to 0 and 1, then the third call parks it at 2 and
        // answers false, as does every later call.
        bool Move(std::int32_t, std::int64_t) override
        {
            ++m_log.m_moves;
            // From the starting value the addition wraps round to 0, so the first call lands on
            // row 0, and an empty result is at its end at once, since 0 is not less than 0.
            if (m_position + 1 >= m_rows.size())
            {
                // Parking the position at the size keeps it from growing further and makes a read
                // after the end throw in RetrieveData.
                m_position = m_rows.size();
                return false;
            }
            ++m_position;
            return true;
        }

    private:
        DSIResultSetColumns m_columns;
        std::vector<FakeRow> m_rows;
        FakeLog& m_log;
        std::map<std::uint16_t, bool> m_needed;
        // The largest size_t stands for "before the first row". It is no valid index, and adding
        // one to it gives 0, which Move relies on.
        std::size_t m_position = static_cast<std::size_t>(-1);
    };

    // Supplies the connection and statement that the column factory needs, and the helpers that
    // turn layouts and cells into comparable text.
    class SchemaResultAdapterFixture : public TestSupport::MetadataFilterFixture
    {
    protected:
        void SetUp() override
        {
            // The base class goes first, because the statement is built over the m_connection it
            // provides.
            MetadataFilterFixture::SetUp();
            m_statement.reset(new StatementTest::TestStatement(m_connection.Get(), m_connection->Script()));
        }

        void TearDown() override
        {
            // Released in the reverse order of SetUp, so the statement is gone before the base
            // class takes down what it refers to.
            m_statement.reset();
            MetadataFilterFixture::TearDown();
        }

        // The catalog function's ODBC 3 result over in_rows, as the catalog road builds it.
        Support::AutoPtr<IResult> MakeWrapped(DSIMetadataTableID in_tableId, std::vector<FakeRow> in_rows,
                                              FakeLog& io_log)
        {
            std::vector<DSIOutputMetadataColumn*> columns;
            DSICatalogFunctionHelper helper(m_connection.Get());
            // Fills the list with raw pointers. They have no owner until the result below takes
            // them over.
            DSIOutputMetadataColumnFactory::PopulateDSIOutputMetadataColumnList(m_statement.get(), in_tableId, true,
                                                                                columns, &helper, nullptr);
            return Support::AutoPtr<IResult>(new FakeCatalogResult(std::move(columns), std::move(in_rows), io_log));
        }

        // "NAME:type", with "u" after an unsigned integer type, for every column.
        static std::vector<std::string> Layout(IResult& in_result)
        {
            std::vector<std::string> layout;
            IColumns* const columns = in_result.GetSelectColumns();
            for (std::uint16_t i = 0; i < columns->GetColumnCount(); ++i)
            {
                IColumn* const column = columns->GetColumn(i);
                const Support::SqlTypeMetadata* const type = column->GetMetadata();
                const std::int16_t code = type->GetSqlType();
                // Signedness is written for these four codes only, so a text or bit column never
                // gets a "u", whatever its metadata answers.
                const bool isInteger = (4 == code) || (5 == code) || (-5 == code) || (-6 == code);
                layout.push_back(column->GetName().GetAsUTF8() + ":" + std::to_string(code) +
                                 ((isInteger && type->IsUnsigned()) ? "u" : ""));
            }
            return layout;
        }

        // The current row's cell as text ("<NULL>" for NULL), read into a holder of the column's type.
        static std::string Cell(IResult& in_result, std::uint16_t in_column)
        {
            // The holder is made from the type the rowset declares, so a cell whose bytes do not
            // fit its declared type shows up as a wrong text.
            Support::SqlTypeMetadata* const type = in_result.GetSelectColumns()->GetColumn(in_column)->GetMetadata();
            Support::SqlDataFactory factory;
            Support::AutoPtr<Support::SqlData> holder = factory.CreateNewSqlData(type);
            in_result.RetrieveData(in_column, holder.Get(), std::uint64_t{0}, RETRIEVE_ALL_DATA);
            // Has to be checked before the buffer is read, since a NULL cell brings no value of
            // its own.
            if (holder->IsNull())
            {
                return "<NULL>";
            }
            const bool isUnsigned = type->IsUnsigned();
            const void* const buffer = holder->GetBuffer();
            switch (type->GetSqlType())
            {
                case -7:
                    // One byte, widened to an integer by to_string, so a true flag prints as "1"
                    // and not as a character.
                    return std::to_string(*static_cast<const std::uint8_t*>(buffer));
                case 5:
                    // The sign matters at the upper end: a precision of 65535 has the same two
                    // bytes as -1 and would print as that if it were read as signed.
                    return isUnsigned ? std::to_string(*static_cast<const std::uint16_t*>(buffer))
                                      : std::to_string(*static_cast<const std::int16_t*>(buffer));
                case 4:
                    return isUnsigned ? std::to_string(*static_cast<const std::uint32_t*>(buffer))
                                      : std::to_string(*static_cast<const std::int32_t*>(buffer));
                default:
                    break;
            }
            // Any type without a case above, text columns included, is converted by the library's
            // own string class.
            return Support::drovo_wstring(*holder).GetAsUTF8();
        }

        // The listed cells of every remaining row, joined with "|".
        static std::vector<std::string> Rows(IResult& in_result, const std::vector<std::uint16_t>& in_columns)
        {
            std::vector<std::string> rows;
            // Begins with the row after the current one and leaves the cursor at the end. A second
            // call returns rows only if the result was rewound in between.
            while (in_result.Move(DSI_DIR_NEXT, 0))
            {
                std::string row;
                for (const std::uint16_t column : in_columns)
                {
                    // A NULL cell adds "<NULL>" rather than nothing, so each cell keeps its place
                    // in the joined text.
                    row += (row.empty() ? "" : "|") + Cell(in_result, column);
                }
                rows.push_back(row);
            }
            return rows;
        }

        std::unique_ptr<StatementTest::TestStatement> m_statement;
    };
}

#endif
