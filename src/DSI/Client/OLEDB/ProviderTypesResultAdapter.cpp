/*
 * Turns a wrapped type list into sorted, filtered rows and serves them from memory. SetResult
 * pulls each source row through EvaluateCell with the s_providerTypes layout, sorts the rows,
 * marks best matches and then drops what the constructor's restrictions exclude. From then on
 * Move, RetrieveData and the row counts work on m_rows and m_position and leave the wrapped result
 * alone. A cell can be read only after SetResult and a Move that returned true.
 */
#include "DSI/Client/OLEDB/ProviderTypesResultAdapter.h"

#include "DSI/Interfaces/IColumns.h"
#include "Support/DrovoAbort.h"
#include "Support/TypedDataWrapper/SqlData.h"

#include <algorithm>
#include <iterator>

namespace Drovo::DSI
{
    using Support::AutoPtr;

    namespace
    {
        constexpr std::int16_t T_WVARCHAR = -9;
        constexpr std::int16_t T_BIT = -7;
        constexpr std::int16_t T_INTEGER = 4;
        constexpr std::int16_t T_SMALLINT = 5;
        constexpr std::int16_t T_GUID = -11;

        constexpr std::int32_t NO_NULLS = 0;
        constexpr std::int32_t NULLABLE = 1;

        using R = SchemaCellRule;
        constexpr std::int32_t NONE = SCHEMA_NO_SOURCE;

        // Positions of the ODBC SQLGetTypeInfo result that steer the conversion.
        constexpr std::int32_t ODBC_DATA_TYPE = 1;
        constexpr std::int32_t ODBC_UNSIGNED_ATTRIBUTE = 9;

        // Fields are name, SQL type, unsigned flag, nullability, source position, rule and text
        // length; the order of entries is the column order of the rowset. For PASS_THROUGH entries
        // the type, nullability and length here have no effect, because the base SetResult clones
        // the source column's metadata.
        constexpr SchemaRowsetColumn s_providerTypes[] = {
            {u"TYPE_NAME", 0, false, NO_NULLS, 0, R::PASS_THROUGH, 0},
            {u"DATA_TYPE", T_SMALLINT, true, NO_NULLS, ODBC_DATA_TYPE, R::SQL_TYPE_TO_OLEDB, 0},
            {u"COLUMN_SIZE", 0, false, NULLABLE, 2, R::PASS_THROUGH, 0},
            {u"LITERAL_PREFIX", 0, false, NULLABLE, 3, R::PASS_THROUGH, 0},
            {u"LITERAL_SUFFIX", 0, false, NULLABLE, 4, R::PASS_THROUGH, 0},
            {u"CREATE_PARAMS", 0, false, NULLABLE, 5, R::PASS_THROUGH, 0},
            {u"IS_NULLABLE", T_BIT, false, NULLABLE, 6, R::NULLABLE_TO_BIT, 0},
            {u"CASE_SENSITIVE", T_BIT, false, NULLABLE, 7, R::NONZERO_TO_BIT, 0},
            {u"SEARCHABLE", T_INTEGER, true, NULLABLE, 8, R::INTEGER, 0},
            {u"UNSIGNED_ATTRIBUTE", T_BIT, false, NULLABLE, ODBC_UNSIGNED_ATTRIBUTE, R::NONZERO_TO_BIT, 0},
            {u"FIXED_PREC_SCALE", T_INTEGER, true, NULLABLE, 10, R::INTEGER, 0},
            {u"AUTO_UNIQUE_VALUE", T_BIT, false, NULLABLE, 11, R::NONZERO_TO_BIT, 0},
            {u"LOCAL_TYPE_NAME", 0, false, NULLABLE, 12, R::PASS_THROUGH, 0},
            {u"MINIMUM_SCALE", 0, false, NULLABLE, 13, R::PASS_THROUGH, 0},
            {u"MAXIMUM_SCALE", 0, false, NULLABLE, 14, R::PASS_THROUGH, 0},
            {u"GUID", T_GUID, false, NULLABLE, NONE, R::ALWAYS_NULL, 0},
            {u"TYPELIB", T_WVARCHAR, false, NULLABLE, NONE, R::ALWAYS_NULL, 128},
            {u"VERSION", T_WVARCHAR, false, NULLABLE, NONE, R::ALWAYS_NULL, 128},
            {u"IS_LONG", T_BIT, false, NULLABLE, ODBC_DATA_TYPE, R::SQL_TYPE_IS_LONG, 0},
            {u"BEST_MATCH", T_BIT, false, NULLABLE, NONE, R::BEST_MATCH, 0},
            {u"IS_FIXEDLENGTH", T_BIT, false, NULLABLE, ODBC_DATA_TYPE, R::SQL_TYPE_IS_FIXED_LENGTH, 0},
        };
        static_assert(std::size(s_providerTypes) == 21);

        // Positions in the rowset.
        constexpr std::size_t DATA_TYPE_COLUMN = 1;
        constexpr std::size_t BEST_MATCH_COLUMN = 19;
        // The sort and the best-match marking index rows by these constants, so a column inserted
        // ahead of them fails to compile here instead of shifting the index onto another column.
        static_assert(R::SQL_TYPE_TO_OLEDB == s_providerTypes[DATA_TYPE_COLUMN].m_rule);
        static_assert(R::BEST_MATCH == s_providerTypes[BEST_MATCH_COLUMN].m_rule);
    }

    ProviderTypesResultAdapter::ProviderTypesResultAdapter(bool in_hasDataType, std::int16_t in_dataType,
                                                           bool in_hasBestMatch, bool in_bestMatch)
        : SchemaResultAdapter(s_providerTypes, ODBC_UNSIGNED_ATTRIBUTE), m_position(-1)
    {
        // Without the restriction the optional stays empty and SetResult skips the test for it.
        if (in_hasDataType)
        {
            // OLE DB type codes are unsigned 16-bit values carried in a 16-bit integer.
            m_dataType = static_cast<std::uint16_t>(in_dataType);
        }
        if (in_hasBestMatch)
        {
            m_bestMatch = in_bestMatch;
        }
    }

    ProviderTypesResultAdapter::~ProviderTypesResultAdapter() = default;

    void ProviderTypesResultAdapter::SetResult(AutoPtr<IResult> in_result)
    {
        // The base call comes first: it installs m_result, which the loop below moves and
        // EvaluateCell reads.
        SchemaResultAdapter::SetResult(std::move(in_result));
        m_rows.clear();
        m_position = -1;

        const std::span<const SchemaRowsetColumn> layout = GetLayout();
        std::vector<Row> rows;
        while (m_result->Move(DSI_DIR_NEXT, 0))
        {
            Row row;
            row.reserve(layout.size());
            for (const SchemaRowsetColumn& column : layout)
            {
                // Cells are evaluated while the wrapped cursor stands on their row, and in layout
                // order, so a cell's index in Row equals its rowset column number.
                row.push_back(EvaluateCell(column));
            }
            rows.push_back(std::move(row));
        }

        // The source lists each ODBC type's closest match first; that order survives within an OLE
        // DB type, so the first row of each type is its best match.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row& in_left, const Row& in_right)
                         { return in_left[DATA_TYPE_COLUMN].m_number < in_right[DATA_TYPE_COLUMN].m_number; });
        // Once sorted, a row whose code differs from the one before it starts a new type: codes 3,
        // 3, 130 give 1, 0, 1. This pass must finish before the restrictions are applied, because
        // the loop below moves rows out and a comparison with the previous row would then fail.
        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            SchemaCell& bestMatch = rows[i][BEST_MATCH_COLUMN];
            bestMatch.m_isNull = false;
            bestMatch.m_number =
                ((0 == i) || (rows[i - 1][DATA_TYPE_COLUMN].m_number != rows[i][DATA_TYPE_COLUMN].m_number)) ? 1 : 0;
        }

        for (Row& row : rows)
        {
            const SchemaCell& dataType = row[DATA_TYPE_COLUMN];
            // NULL is tested separately because the number of a NULL cell is not a type code.
            if (m_dataType && (dataType.m_isNull || (*m_dataType != dataType.m_number)))
            {
                continue;
            }
            // A restriction of true keeps the rows marked 1 and false keeps those marked 0; the
            // loop above has filled this cell in every row.
            if (m_bestMatch && (*m_bestMatch != (1 == row[BEST_MATCH_COLUMN].m_number)))
            {
                continue;
            }
            m_rows.push_back(std::move(row));
        }
    }

    void ProviderTypesResultAdapter::CloseCursor()
    {
        // The rows stay in memory, so the next Move starts again at the first one without asking
        // the source.
        m_position = -1;
    }

    void ProviderTypesResultAdapter::SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded)
    {
        // Every cell is in memory already; the flag is only remembered.
        GetLayoutColumn(in_column);
        // Before SetResult the vector may be shorter than the layout, so it grows on demand.
        if (m_dataNeeded.size() <= in_column)
        {
            m_dataNeeded.resize(static_cast<std::size_t>(in_column) + 1, false);
        }
        m_dataNeeded[in_column] = in_dataNeeded;
    }

    bool ProviderTypesResultAdapter::GetDataNeeded(std::uint16_t in_column)
    {
        // Called for its range check alone: a column outside the layout throws.
        GetLayoutColumn(in_column);
        return (in_column < m_dataNeeded.size()) && m_dataNeeded[in_column];
    }

    const ProviderTypesResultAdapter::Row& ProviderTypesResultAdapter::CurrentRow() const
    {
        DROVO_ASSERT((0 <= m_position) && (m_position < static_cast<std::int64_t>(m_rows.size())));
        return m_rows[static_cast<std::size_t>(m_position)];
    }

    bool ProviderTypesResultAdapter::RetrieveData(std::uint16_t in_column, Support::SqlData* io_data,
                                                  std::uint64_t in_offset, std::int64_t in_maxSize)
    {
        GetLayoutColumn(in_column);
        // Pass-through columns also come from the kept row here, unlike in the base class, because
        // the wrapped cursor has already run to its end.
        return OutputCell(CurrentRow()[in_column], io_data, in_offset, in_maxSize);
    }

    void ProviderTypesResultAdapter::MarkCell(std::uint16_t, std::uint64_t)
    {
        DROVO_ASSERT(false);
    }

    bool ProviderTypesResultAdapter::HasRowCount()
    {
        return true;
    }

    bool ProviderTypesResultAdapter::TryGetRowCount(std::uint64_t& out_rowCount)
    {
        // The count is that of the rows left after the restrictions, and it is known before the
        // first Move.
        out_rowCount = GetRowCount();
        return true;
    }

    std::uint64_t ProviderTypesResultAdapter::GetRowCount()
    {
        return m_rows.size();
    }

    void ProviderTypesResultAdapter::SetCursorType(std::int32_t in_cursorType)
    {
        DROVO_ASSERT(in_cursorType == DSI_FORWARD_ONLY);
    }

    void ProviderTypesResultAdapter::SetFetchRowsetSize(std::uint64_t)
    {
        // Rows are served from memory one at a time; the rowset size changes nothing.
    }

    bool ProviderTypesResultAdapter::Move(std::int32_t in_direction, std::int64_t)
    {
        DROVO_ASSERT(DSI_DIR_NEXT == in_direction);
        // The position stops one past the last row, so further calls keep returning false. With
        // two rows it goes -1, 0, 1, 2 and the results are true, true, false.
        if (m_position < static_cast<std::int64_t>(m_rows.size()))
        {
            ++m_position;
        }
        return m_position < static_cast<std::int64_t>(m_rows.size());
    }
}
