#pragma once

#include "DSI/Results/DSIMetadataSource.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace DrovoTest
{
    // One catalog row: text cells by column tag; a tag the row lacks reads as NULL.
    typedef std::map<std::int32_t, std::u16string> CatalogRow;

    // A metadata source over fixed rows, so catalog tests see the data-store layer's own filters and
    // adapters at work. Numbers are kept as text; SMALLINT and INTEGER cells are written in binary.
    class CatalogRowsSource : public Drovo::DSI::DSIMetadataSource
    {
    public:
        CatalogRowsSource(const Drovo::DSI::DSIMetadataRestrictions& in_restrictions, std::vector<CatalogRow> in_rows);

        void CloseCursor() override {}

        bool GetMetadata(Drovo::DSI::DSIOutputMetadataColumnTag in_columnTag, Drovo::Support::SqlData* io_data,
                         std::int64_t in_offset, std::int64_t in_maxSize) override;

        bool Move() override;

    private:
        std::vector<CatalogRow> m_rows;
        std::size_t m_position = static_cast<std::size_t>(-1);
    };
}
