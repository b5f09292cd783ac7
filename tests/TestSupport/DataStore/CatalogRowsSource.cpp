/*
 * Plays back catalog rows held in memory, one cell at a time. Move steps m_position through the
 * rows and GetMetadata reads the current row's cell for a column tag, converting its text to the
 * type of the target. A Move that returned true has to come first: before it, and after the last
 * row, m_position is out of range and at() throws std::out_of_range.
 */
#include "TestSupport/DataStore/CatalogRowsSource.h"

#include "DSI/Results/DSITypeUtilities.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <sql.h>

#include <cstring>

namespace DrovoTest
{
    using Drovo::Support::drovo_wstring;

    CatalogRowsSource::CatalogRowsSource(const Drovo::DSI::DSIMetadataRestrictions& in_restrictions,
                                         std::vector<CatalogRow> in_rows)
        : Drovo::DSI::DSIMetadataSource(in_restrictions), m_rows(std::move(in_rows))
    {
    }

    bool CatalogRowsSource::GetMetadata(Drovo::DSI::DSIOutputMetadataColumnTag in_columnTag,
                                        Drovo::Support::SqlData* io_data, std::int64_t in_offset,
                                        std::int64_t in_maxSize)
    {
        const CatalogRow& row = m_rows.at(m_position);
        const auto cell = row.find(in_columnTag);
        const drovo_wstring value = (row.end() == cell) ? drovo_wstring() : drovo_wstring(cell->second);
        if (io_data->GetMetadata()->IsAnyCharacterType())
        {
            return Drovo::DSI::DSITypeUtilities::OutputWVarCharStringData(&value, io_data, in_offset, in_maxSize);
        }
        // Set for both outcomes, so a reused io_data does not keep the NULL state of the row
        // before.
        io_data->SetNull(value.IsNull());
        if (!value.IsNull())
        {
            // std::stoi throws for text that does not start with a number, so a mistyped cell
            // fails the test.
            const std::int32_t number = std::stoi(value.GetAsUTF8());
            if (SQL_SMALLINT == io_data->GetMetadata()->GetSqlType())
            {
                const std::int16_t small = static_cast<std::int16_t>(number);
                std::memcpy(io_data->GetBuffer(), &small, sizeof(small));
            }
            else
            {
                std::memcpy(io_data->GetBuffer(), &number, sizeof(number));
            }
        }
        // A number is written whole, so no further call is needed for the rest.
        return false;
    }

    bool CatalogRowsSource::Move()
    {
        // m_position starts at the largest std::size_t, so adding 1 wraps to 0 and the first Move
        // lands on row 0. Two rows give positions 0 and 1, then 2 with false; no rows give false
        // at once.
        if (m_position + 1 >= m_rows.size())
        {
            m_position = m_rows.size();
            return false;
        }
        ++m_position;
        return true;
    }
}
