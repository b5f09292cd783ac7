/*
 * Accepts a row when its integer cell is one of a fixed set of values. The constructor creates a
 * typed holder through the connection's factories; the caller fills the holder from GetSqlData for
 * each row and then asks DoFilter. The values are also kept as joined text for logging, and that
 * text is made once, since the set does not change after construction.
 */
#include "DSI/Client/IntegerSetMetadataFilter.h"

#include "DSI/Client/DSIMetadataRestrictionGenerator.h"
#include "DSI/Interfaces/IConnection.h"
#include "Support/DrovoAbort.h"
#include "Support/ILogger.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <algorithm>
#include <cstring>

using namespace Drovo::Support;

namespace Drovo::DSI
{
    namespace
    {
        constexpr std::int16_t SQL_TYPE_INTEGER = 4;

        // The comma goes before each value but the first, so {1, 4, 12} becomes "1,4,12" with none
        // at the end.
        drovo_wstring JoinValues(const std::vector<std::int32_t>& in_values)
        {
            drovo_wstring text(drovo_wstring::GetEmptyString());
            for (std::size_t index = 0; index < in_values.size(); ++index)
            {
                if (0 != index)
                {
                    text += drovo_wstring(u",");
                }
                text += NumberConverter::ConvertInt32ToWString(in_values[index]);
            }
            return text;
        }
    }

    // The text is built from the member, not from the parameter, which has been moved from by
    // then. This relies on m_filterValues being declared before m_filterString, because members
    // are initialized in declaration order.
    IntegerSetMetadataFilter::IntegerSetMetadataFilter(IConnection* in_connection, std::int32_t in_columnTag,
                                                       std::vector<std::int32_t> in_filterValues)
        : DSIMetadataFilter(in_columnTag), m_filterValues(std::move(in_filterValues)),
          m_filterString(JoinValues(m_filterValues)), m_connection(in_connection)
    {
        DROVO_ASSERT(m_connection);
        // The metadata has to exist first, as the holder is created from it.
        m_sqlTypeMetadata = m_connection->GetTypeMetadataFactory()->CreateNewSqlTypeMetadata(SQL_TYPE_INTEGER, false);
        m_sqlData = m_connection->GetSqlDataFactory()->CreateNewSqlData(m_sqlTypeMetadata.Get());
    }

    IntegerSetMetadataFilter::~IntegerSetMetadataFilter()
    {
        // Released in reverse order of creation, the holder before the metadata it was made from.
        m_sqlData.Reset();
        m_sqlTypeMetadata.Reset();
    }

    AutoPtr<DSIMetadataFilter> IntegerSetMetadataFilter::Clone() const
    {
        // The copy gets its own holder from the same connection, so cells read for one filter do
        // not disturb the other.
        return AutoPtr<DSIMetadataFilter>(new IntegerSetMetadataFilter(m_connection, m_columnTag, m_filterValues));
    }

    bool IntegerSetMetadataFilter::DoFilter()
    {
        if (m_filterValues.empty())
        {
            return true;
        }
        SqlData* const holder = m_sqlData.Get();
        // Tested before the buffer is read, so that a NULL cell is not compared by whatever bytes
        // the buffer holds.
        if (holder->IsNull())
        {
            return false;
        }
        std::int32_t cell = 0;
        // Copies the four bytes out, which needs no assumption about the buffer's alignment.
        std::memcpy(&cell, holder->GetBuffer(), sizeof(cell));
        // A linear search, so order and duplicates in the set do not change the answer: with {1,
        // 3}, a cell of 3 passes and 2 fails.
        return m_filterValues.end() != std::find(m_filterValues.begin(), m_filterValues.end(), cell);
    }

    SqlData* IntegerSetMetadataFilter::GetSqlData()
    {
        return m_sqlData.Get();
    }

    void IntegerSetMetadataFilter::LogFilter(ILogger* in_log)
    {
        DROVO_ASSERT(in_log);
        const std::string text = m_filterString.GetAsUTF8();
        DROVO_LOG_SWALLOW_EXCEPTIONS("TRACE_LOG", DEBUG_LOG, in_log, "Drovo::DSI", "IntegerListMetadataFilter",
                                     "LogFilter", "Filter value is %s", text.c_str());
    }

    void IntegerSetMetadataFilter::Accept(DSIMetadataRestrictionGenerator* in_metadataRestrictionGenerator)
    {
        DROVO_ASSERT(in_metadataRestrictionGenerator);
        in_metadataRestrictionGenerator->Visit(this);
    }
}
