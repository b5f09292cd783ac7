/*
 * Presents two borrowed column vectors as one zero-based list, standard columns first. Lookup,
 * counting and logging read the vectors afresh on each call, so a column appended to either one
 * shows up at once, and a change in the number of standard columns renumbers the custom ones.
 */
#include "DSI/Client/DSIMetadataColumns.h"

#include "DSI/Client/DSIOutputMetadataColumn.h"
#include "DSI/Exceptions/BadColumnException.h"
#include "Support/DrovoAbort.h"
#include "Support/ILogger.h"
#include "Support/NarrowingCast.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

namespace Drovo::DSI
{
    DSIMetadataColumns::DSIMetadataColumns(std::vector<DSIOutputMetadataColumn*>& in_standardColumns,
                                           std::vector<IColumn*>& in_customColumns)
        : m_standardColumns(in_standardColumns), m_customColumns(in_customColumns)
    {
    }

    IColumn* DSIMetadataColumns::GetColumn(std::uint16_t in_columnNum)
    {
        if (in_columnNum < m_standardColumns.size())
        {
            return m_standardColumns[in_columnNum];
        }
        // This cannot wrap, because the failed test above means in_columnNum is at least the
        // standard size. With 5 standard and 2 custom columns, 6 gives custom index 1, while 7
        // gives 2 and ends in the exception.
        const std::size_t custom = in_columnNum - m_standardColumns.size();
        if (custom < m_customColumns.size())
        {
            return m_customColumns[custom];
        }
        DROVO_THROW(BadColumnException(
            DSIMessage::InvalidColumnNum,
            std::vector<Support::drovo_wstring>{Support::NumberConverter::ConvertUInt16ToWString(in_columnNum)}));
    }

    std::uint16_t DSIMetadataColumns::GetColumnCount()
    {
        return DROVO_NARROWING_CAST(std::uint16_t, m_standardColumns.size() + m_customColumns.size());
    }

    void DSIMetadataColumns::LogColumns(Support::ILogger* in_log)
    {
        DROVO_ASSERT(in_log);
        ENTRANCE_LOG(in_log, "Drovo::DSI", "DSIMetadataColumns", "LogColumns", "unused");
        for (DSIOutputMetadataColumn* column : m_standardColumns)
        {
            column->LogColumn(in_log);
        }
        for (IColumn* column : m_customColumns)
        {
            column->LogColumn(in_log);
        }
    }
}
