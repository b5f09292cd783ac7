/*
 * Decides whether a row passes by comparing a fixed 16-bit value with the row's SMALLINT cell. The
 * constructor builds a typed holder through the connection's factories, GetSqlData hands that
 * holder out, and DoFilter reads whatever cell it contains at that moment. The filter value does
 * not change after construction, so the holder must be filled for a row before DoFilter is called
 * for it.
 */
#include "DSI/Client/SmallIntMetadataFilter.h"

#include "DSI/Client/DSIMetadataRestrictionGenerator.h"
#include "DSI/Client/DSIOutputMetadataColumnTag.h"
#include "DSI/Interfaces/IConnection.h"
#include "Support/DrovoAbort.h"
#include "Support/ILogger.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <cstring>

using namespace Drovo::Support;

namespace Drovo::DSI
{
    namespace
    {
        constexpr std::int16_t SQL_TYPE_SMALLINT = 5;
    }

    SmallIntMetadataFilter::SmallIntMetadataFilter(IConnection* in_connection, std::int32_t in_columnTag,
                                                   std::int16_t in_filterValue)
        : DSIMetadataFilter(in_columnTag), m_filterValue(in_filterValue), m_connection(in_connection)
    {
        DROVO_ASSERT(m_connection);
        // The metadata must exist before the holder, which is created from it.
        m_sqlTypeMetadata = m_connection->GetTypeMetadataFactory()->CreateNewSqlTypeMetadata(SQL_TYPE_SMALLINT, false);
        m_sqlData = m_connection->GetSqlDataFactory()->CreateNewSqlData(m_sqlTypeMetadata.Get());
    }

    SmallIntMetadataFilter::~SmallIntMetadataFilter()
    {
        m_sqlData.Reset();
        m_sqlTypeMetadata.Reset();
    }

    AutoPtr<DSIMetadataFilter> SmallIntMetadataFilter::Clone() const
    {
        // Going through the constructor gives the clone its own holder, so the current cell is not
        // carried over. The connection pointer is used again here and must still be valid.
        return AutoPtr<DSIMetadataFilter>(new SmallIntMetadataFilter(m_connection, m_columnTag, m_filterValue));
    }

    bool SmallIntMetadataFilter::DoFilter()
    {
        SqlData* const holder = m_sqlData.Get();
        std::int16_t cell = 0;
        if (!holder->IsNull())
        {
            // Copying the bytes makes no assumption about the buffer's alignment. For a NULL cell
            // the buffer is not read, and the 0 left in cell decides nothing because both results
            // below test IsNull first.
            std::memcpy(&cell, holder->GetBuffer(), sizeof(cell));
        }
        // With a filter value of 1, a scope column passes cells 1, 2 and NULL and rejects 0, while
        // another column passes only a cell of 1.
        if (DSI_SCOPE_COLUMN_TAG == m_columnTag)
        {
            // A scope covers every shorter-lived one: rows valid at least as long as asked pass.
            return holder->IsNull() || (m_filterValue <= cell);
        }
        return !holder->IsNull() && (cell == m_filterValue);
    }

    SqlData* SmallIntMetadataFilter::GetSqlData()
    {
        return m_sqlData.Get();
    }

    std::int16_t SmallIntMetadataFilter::GetFilterValue() const
    {
        return m_filterValue;
    }

    void SmallIntMetadataFilter::LogFilter(ILogger* in_log)
    {
        DROVO_ASSERT(in_log);
        DROVO_LOG_SWALLOW_EXCEPTIONS("TRACE_LOG", DEBUG_LOG, in_log, "Drovo::DSI", "SmallIntMetadataFilter",
                                     "LogFilter", "Filter value is %d", static_cast<int>(m_filterValue));
    }

    void SmallIntMetadataFilter::Accept(DSIMetadataRestrictionGenerator* in_metadataRestrictionGenerator)
    {
        DROVO_ASSERT(in_metadataRestrictionGenerator);
        in_metadataRestrictionGenerator->Visit(this);
    }
}
