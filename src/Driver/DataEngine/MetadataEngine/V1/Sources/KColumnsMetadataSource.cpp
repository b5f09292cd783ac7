/*
 * Produces the rows of a column listing by nesting a walk over each table's columns inside the
 * inherited walk over tables. Each move steps through the current column set and, once it is used
 * up, fetches the set of the next table that has one, posting lookups for a whole page of tables
 * whenever the table walk enters a new page. The current column, its position and the list of
 * ordinals are shared between the move and the cell output, so a cell can be read only after a
 * successful move. Filters have to be passed down before the first move, because they are applied
 * as tables and column sets are fetched.
 */
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KColumnsMetadataSource.h"

#include "DSI/Client/DSIMetadataFilter.h"
#include "DSI/Interfaces/IColumn.h"
#include "Driver/Core/KConnectionSettings.h"
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KPageNameFilter.h"
#include "Driver/Utils/KColumnHelper.h"
#include "Driver/Utils/KMessages.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/OdbcSqlTypes.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

namespace Drovo::Kevra::MetadataEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Kevra::MetadataEngine::V1";
        constexpr const char* CLASS = "KColumnsMetadataSource";

        using namespace Support;

        bool IsIntegerType(std::int16_t in_type)
        {
            return (ODBC_SQL_TINYINT == in_type) || (ODBC_SQL_SMALLINT == in_type) || (ODBC_SQL_INTEGER == in_type) ||
                   (ODBC_SQL_BIGINT == in_type);
        }

        // These types report their scale as DECIMAL_DIGITS, while integer types report a fixed 0.
        // The radix is decided separately, since the approximate types here count in base 2 and
        // the exact ones in base 10.
        bool IsOtherNumericType(std::int16_t in_type)
        {
            return (ODBC_SQL_NUMERIC == in_type) || (ODBC_SQL_DECIMAL == in_type) || (ODBC_SQL_FLOAT == in_type) ||
                   (ODBC_SQL_REAL == in_type) || (ODBC_SQL_DOUBLE == in_type);
        }

        bool IsCharacterOrBinaryType(std::int16_t in_type)
        {
            switch (in_type)
            {
                case ODBC_SQL_CHAR:
                case ODBC_SQL_VARCHAR:
                case ODBC_SQL_LONGVARCHAR:
                case ODBC_SQL_WCHAR:
                case ODBC_SQL_WVARCHAR:
                case ODBC_SQL_WLONGVARCHAR:
                case ODBC_SQL_BINARY:
                case ODBC_SQL_VARBINARY:
                case ODBC_SQL_LONGVARBINARY:
                    return true;
                default:
                    return false;
            }
        }

        struct Sizes
        {
            std::int32_t m_columnSize;
            std::int32_t m_bufferLength;
        };

        // Gives COLUMN_SIZE and BUFFER_LENGTH from one switch so that the two stay matched for
        // each type. An unlisted type throws, but only when one of these two cells is read; the
        // other cells of the same row do not come through here.
        Sizes SizesOf(const DSI::IColumn& in_column)
        {
            const SqlTypeMetadata& type = *in_column.GetMetadata();
            const std::int16_t sqlType = type.GetSqlType();
            switch (sqlType)
            {
                case ODBC_SQL_CHAR:
                case ODBC_SQL_VARCHAR:
                case ODBC_SQL_LONGVARCHAR:
                case ODBC_SQL_WCHAR:
                case ODBC_SQL_WVARCHAR:
                case ODBC_SQL_WLONGVARCHAR:
                case ODBC_SQL_VARBINARY:
                case ODBC_SQL_LONGVARBINARY:
                {
                    // A DATETIME column arrives with a character type, so it is recognised by its
                    // type name and gets a fixed size instead of the declared one. The 26
                    // characters hold yyyy-mm-dd hh:mm:ss.ffffff: 19 up to the seconds, a point
                    // and 6 fraction digits.
                    const std::int32_t size = (type.GetTypeName().GetAsUTF8() == "DATETIME")
                                                  ? 26
                                                  : in_column.GetColumnMetadata().m_charOrBinarySize;
                    return {size, size};
                }
                case ODBC_SQL_NUMERIC:
                case ODBC_SQL_DECIMAL:
                    // The buffer leaves room for a sign and a decimal point beside the digits:
                    // precision 38 gives a size of 38 and a length of 40.
                    return {type.GetPrecision(), type.GetPrecision() + 2};
                case ODBC_SQL_TINYINT:
                case ODBC_SQL_SMALLINT:
                case ODBC_SQL_INTEGER:
                case ODBC_SQL_BIGINT:
                    // All integer types share the figures of the widest one: 19 digits for the
                    // largest 64-bit value, and 20 characters with a sign.
                    return {19, 20};
                case ODBC_SQL_DOUBLE:
                    // The size counts bits here, which matches the radix of 2 that GetMetadata
                    // reports for this type.
                    return {53, 8};
                case ODBC_SQL_DATE:
                case ODBC_SQL_TYPE_DATE:
                    return {10, 6};
                case ODBC_SQL_TIME:
                case ODBC_SQL_TYPE_TIME:
                    return {15, 6};
                case ODBC_SQL_TIMESTAMP:
                case ODBC_SQL_TYPE_TIMESTAMP:
                    return {26, 16};
                case ODBC_SQL_BIT:
                    return {1, 1};
                default:
                    DROVO_THROW(MakeError(KMessage::InvalidUnsupportedSqlType,
                                          {NumberConverter::ConvertInt16ToWString(sqlType)}));
            }
        }

        // Gives null when the column carries metadata of another class, so callers must test the
        // result; GetMetadata then reports REMARKS and COLUMN_DEF as NULL.
        const KColumnMetadata* DriverMetadata(const DSI::IColumn& in_column)
        {
            return dynamic_cast<const KColumnMetadata*>(&in_column.GetColumnMetadata());
        }
    }

    KColumnsMetadataSource::KColumnsMetadataSource(Support::ILogger* in_log, KClientManagerRef in_clientManager,
                                                   const DSI::DSIMetadataRestrictions& in_restrictions,
                                                   bool in_isMetadataId, const KConnectionSettings& in_settings)
        : KTablesMetadataSource(in_log, std::move(in_clientManager), in_restrictions, in_isMetadataId, in_settings),
          m_columnNameRestriction(GetRestriction(DSI::DSI_COLUMN_NAME_COLUMN_TAG))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, CLASS, "KColumnsMetadataSource");
    }

    // The fetcher exists only if a move was attempted. After a listing that ran to its end, Stop
    // is called here a second time, because the fetcher is kept after its first Stop.
    KColumnsMetadataSource::~KColumnsMetadataSource()
    {
        ENTRANCE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~KColumnsMetadataSource", "~KColumnsMetadataSource");
        if (nullptr != m_columnsFetcher)
        {
            try
            {
                m_columnsFetcher->Stop();
            }
            catch (...)
            {
                // An exception leaving a destructor would end the process, so a failing Stop is
                // only logged.
                EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~KColumnsMetadataSource");
            }
        }
    }

    // Keeps pointers to the filters, not copies, so the filters must stay alive for the whole
    // walk. If several filters name the column tag, the last one wins.
    void KColumnsMetadataSource::PassdownFilters(const std::vector<DSI::DSIMetadataFilter*>& in_filters)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PassdownFilters", "PassdownFilters");
        for (DSI::DSIMetadataFilter* filter : in_filters)
        {
            KeepCatalogFilter(filter);
            KeepSchemaFilter(filter, true);
            // An exact table name from the restrictions takes precedence, so a table-name filter
            // is then not kept here. A column-name filter is kept in either case.
            if ((DSI::DSI_TABLE_NAME_COLUMN_TAG == filter->GetColumnTag()) &&
                (0 == m_tableNameRestriction.GetLength()))
            {
                m_tableNameFilter = filter;
            }
            else if (DSI::DSI_COLUMN_NAME_COLUMN_TAG == filter->GetColumnTag())
            {
                m_columnNameFilter = filter;
            }
        }
    }

    std::uint16_t KColumnsMetadataSource::GetColumnCount() const
    {
        // There is no column set before the first fetch; counting it as 0 lets the move logic
        // treat that state like an empty set.
        return m_columns.IsNull() ? 0 : m_columns->GetColumnCount();
    }

    // Sets of 2, 0 and 1 columns give three rows at positions 1, 2 and 1: the empty set leaves the
    // position at 0, so the loop goes straight on to the next table. Once the end is reached,
    // further calls return false without fetching.
    bool KColumnsMetadataSource::MoveToNextColumn()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "MoveToNextColumn", "MoveToNextColumn");
        if (m_isExhausted)
        {
            return false;
        }
        // On the first call there is no fetcher and no set to step through, so the position stays
        // 0 and the loop below fetches.
        if (nullptr != m_columnsFetcher)
        {
            ++m_position;
            // The position is 16 bits wide: after column 65535 it wraps to 0, which is why 0 also
            // counts as the end of the set.
            if ((0 == m_position) || (m_position > GetColumnCount()))
            {
                TRACE_LOG(m_log, NS, CLASS, "MoveToNextColumn", "Reached end of current column set.");
                m_position = 0;
            }
        }
        while ((0 == m_position) || (m_position > GetColumnCount()))
        {
            TRACE_LOG(m_log, NS, CLASS, "MoveToNextColumn", "Attempting to fetch next set of columns.");
            if (!FetchNextSetOfColumns())
            {
                TRACE_LOG(m_log, NS, CLASS, "MoveToNextColumn", "No more column sets to fetch.");
                // The fetcher can be used without a null test, since FetchNextSetOfColumns creates
                // it before it can return false.
                m_columnsFetcher->Stop();
                m_currentColumn = nullptr;
                m_isExhausted = true;
                return false;
            }
            if (0 < GetColumnCount())
            {
                TRACE_LOG(m_log, NS, CLASS, "MoveToNextColumn", "Column iterator moved.");
                m_position = 1;
            }
        }
        // The position is 1-based and GetColumn takes a 0-based index. The pointer refers to a
        // column of the current set and is replaced on each move.
        m_currentColumn = m_columns->GetColumn(static_cast<std::uint16_t>(m_position - 1));
        ++m_columnCounter;
        return true;
    }

    // Finds the next table whose columns the fetcher can deliver and makes them the current set.
    // True does not promise any columns, because a set may be empty or be emptied by the name
    // filter; the caller loops for that reason.
    bool KColumnsMetadataSource::FetchNextSetOfColumns()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "FetchNextSetOfColumns", "FetchNextSetOfColumns");
        if ((nullptr == m_columnsFetcher) || m_columnsFetcher->IsStopped())
        {
            m_columnsFetcher =
                std::make_unique<KTableColumnsFetcher>(m_log, m_clientManager, m_settings, m_columnNameRestriction);
            // The cancel flag is handed over before Start so that the fetcher has it before any
            // task is posted.
            m_columnsFetcher->FollowCancelFlag(m_cancelFlag);
            m_columnsFetcher->Start();
        }
        for (;;)
        {
            // The table of the previous set is asked for again first. The walk leaves a table only
            // when GetColumnsForTable returns false for it, so a fetcher that kept returning true
            // would hold the listing on that table.
            if (HasCurrentTable())
            {
                const KTableIdentifier& current = GetCurrentTable();
                // Built from the three ids alone, just like the posted tasks, so both carry the
                // default table type and compare equal whatever type the listing gave.
                const KTableIdentifier table(current.GetProjectId(), current.GetDatasetId(), current.GetTableId());
                if (m_columnsFetcher->GetColumnsForTable(table, m_columns))
                {
                    break;
                }
            }
            // Reset on each pass, so that a page is posted only when the walk has just entered it
            // and not once for every table.
            bool isNewPage = false;
            if (!MoveToNextTable(&isNewPage))
            {
                TRACE_LOG(m_log, NS, CLASS, "FetchNextSetOfColumns",
                          "No tables remaining, cannot fetch next set of columns.");
                return false;
            }
            if (isNewPage)
            {
                // The whole page is posted before the loop comes round to ask for its first table,
                // so lookups for later tables are already requested while earlier ones are being
                // read.
                for (const KTableIdentifier& table : m_tables)
                {
                    TRACE_LOG(m_log, NS, CLASS, "FetchNextSetOfColumns", "Posting tables.get task for table `%s.%s.%s`.",
                              table.GetProjectId().c_str(), table.GetDatasetId().c_str(), table.GetTableId().c_str());
                    m_columnsFetcher->PostTask(KTableIdentifier(table.GetProjectId(), table.GetDatasetId(),
                                                                table.GetTableId()));
                }
            }
        }
        // The loop is left this way only with a current table, so GetCurrentTable is valid. The
        // count logged next is taken before the column-name filter and can exceed the rows
        // returned.
        const KTableIdentifier& table = GetCurrentTable();
        TRACE_LOG(m_log, NS, CLASS, "FetchNextSetOfColumns", "Fetched %u columns for table `%s.%s.%s`.",
                  static_cast<unsigned>(GetColumnCount()), table.GetProjectId().c_str(), table.GetDatasetId().c_str(),
                  table.GetTableId().c_str());
        if ((nullptr != m_columnNameFilter) && (0 < GetColumnCount()))
        {
            // Narrows the set and records where each remaining column stood. If only the third of
            // columns a, b and c is kept, m_ordinals is {3}, and position 1 reports ordinal 3.
            ApplyNameFilter(*m_columnNameFilter, *m_columns, &m_ordinals);
        }
        else
        {
            m_ordinals.resize(GetColumnCount());
            for (std::uint16_t i = 0; i < GetColumnCount(); ++i)
            {
                m_ordinals[i] = static_cast<std::uint16_t>(i + 1);
            }
        }
        m_position = 0;
        return true;
    }

    // Needs a current column and does not test for one: GetMetadata checks before calling, and a
    // direct caller must have had a successful Move. GetBufferLength has the same precondition.
    std::int32_t KColumnsMetadataSource::GetColumnSize() const
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "GetColumnSize", "GetColumnSize");
        return SizesOf(*m_currentColumn).m_columnSize;
    }

    std::int32_t KColumnsMetadataSource::GetBufferLength() const
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "GetBufferLength", "GetBufferLength");
        return SizesOf(*m_currentColumn).m_bufferLength;
    }

    bool KColumnsMetadataSource::GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                                             std::int64_t in_offset, std::int64_t in_maxSize)
    {
        using namespace KMetadataOutput;
        // Before the first move and after the last one there is no row, and every tag is then
        // refused with the same error as an unknown tag.
        if (nullptr == m_currentColumn)
        {
            ThrowInvalidColumn(in_columnTag);
        }
        const DSI::IColumn& column = *m_currentColumn;
        const SqlTypeMetadata& type = *column.GetMetadata();
        const std::int16_t sqlType = type.GetSqlType();
        const std::int32_t nullable = column.GetNullable();
        const KColumnMetadata* driverMetadata = DriverMetadata(column);
        switch (in_columnTag)
        {
            case DSI::DSI_CATALOG_NAME_COLUMN_TAG:
                return Text(column.GetCatalogName(), io_data, in_offset, in_maxSize);
            case DSI::DSI_SCHEMA_NAME_COLUMN_TAG:
                return Text(column.GetSchemaName(), io_data, in_offset, in_maxSize);
            case DSI::DSI_TABLE_NAME_COLUMN_TAG:
                return Text(column.GetTableName(), io_data, in_offset, in_maxSize);
            case DSI::DSI_COLUMN_NAME_COLUMN_TAG:
                return Text(column.GetName(), io_data, in_offset, in_maxSize);
            case DSI::DSI_DATA_TYPE_COLUMN_TAG:
                return Int16(sqlType, io_data);
            case DSI::DSI_TYPE_NAME_COLUMN_TAG:
                return Text(type.GetTypeName(), io_data, in_offset, in_maxSize);
            case DSI::DSI_COLUMN_SIZE_COLUMN_TAG:
                return Int32(GetColumnSize(), io_data);
            case DSI::DSI_BUFFER_LENGTH_COLUMN_TAG:
                return Int32(GetBufferLength(), io_data);
            case DSI::DSI_DECIMAL_DIGITS_COLUMN_TAG:
                if (IsIntegerType(sqlType))
                {
                    return Int16(0, io_data);
                }
                if (IsOtherNumericType(sqlType))
                {
                    return Int16(type.GetScale(), io_data);
                }
                // Times and timestamps report six fraction digits. The remaining types, dates and
                // texts among them, have no such figure and give NULL.
                return ((ODBC_SQL_TIME == sqlType) || (ODBC_SQL_TIMESTAMP == sqlType) || (ODBC_SQL_TYPE_TIME == sqlType) ||
                        (ODBC_SQL_TYPE_TIMESTAMP == sqlType))
                           ? Int16(6, io_data)
                           : Null(io_data);
            case DSI::DSI_NUM_PREC_RADIX_COLUMN_TAG:
                if ((ODBC_SQL_FLOAT == sqlType) || (ODBC_SQL_REAL == sqlType) || (ODBC_SQL_DOUBLE == sqlType))
                {
                    return Int16(2, io_data);
                }
                return (IsIntegerType(sqlType) || (ODBC_SQL_NUMERIC == sqlType) || (ODBC_SQL_DECIMAL == sqlType))
                           ? Int16(10, io_data)
                           : Null(io_data);
            case DSI::DSI_NULLABLE_COLUMN_TAG:
                // A nullability of 2 is passed on as 2 here and gives an empty text, not NULL, in
                // IS_NULLABLE.
                return Int16(static_cast<std::int16_t>((1 == nullable) ? 1 : ((2 == nullable) ? 2 : 0)), io_data);
            case DSI::DSI_REMARKS_COLUMN_TAG:
                return TextOrNull((nullptr == driverMetadata) ? std::string() : driverMetadata->m_description, io_data,
                                  in_offset, in_maxSize);
            case DSI::DSI_COLUMN_DEF_COLUMN_TAG:
                return TextOrNull((nullptr == driverMetadata) ? std::string()
                                                              : driverMetadata->m_defaultValueExpression,
                                  io_data, in_offset, in_maxSize);
            case DSI::DSI_SQL_DATA_TYPE_COLUMN_TAG:
                return Int16(type.GetVerboseSqlType(), io_data);
            case DSI::DSI_SQL_DATETIME_SUB_COLUMN_TAG:
                return (0 == type.GetDatetimeIntervalCode()) ? Null(io_data)
                                                             : Int16(type.GetDatetimeIntervalCode(), io_data);
            case DSI::DSI_CHAR_OCTET_LENGTH_COLUMN_TAG:
                // Uses the column's own size even for DATETIME, whose COLUMN_SIZE is the fixed 26.
                return IsCharacterOrBinaryType(sqlType) ? Int32(column.GetColumnMetadata().m_charOrBinarySize, io_data)
                                                        : Null(io_data);
            case DSI::DSI_ORDINAL_POSITION_COLUMN_TAG:
                // m_ordinals runs parallel to the filtered set, so the current position finds the
                // column's place in the full one.
                return Int32(m_ordinals[m_position - 1], io_data);
            case DSI::DSI_IS_NULLABLE_COLUMN_TAG:
                return Text(std::string((1 == nullable) ? "YES" : ((0 == nullable) ? "NO" : "")), io_data, in_offset,
                            in_maxSize);
            case DSI::DSI_USER_DATA_TYPE_COLUMN_TAG:
                return Int16(0, io_data);
            default:
                // This call never returns, so the function needs no return value after the switch.
                ThrowInvalidColumn(in_columnTag);
        }
    }
}
