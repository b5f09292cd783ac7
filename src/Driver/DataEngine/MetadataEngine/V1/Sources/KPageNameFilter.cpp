/*
 * Tests the names on a fetched page against a metadata filter and drops the entries it rejects.
 * The overloads for projects, datasets, tables and routines differ only in how they read the name,
 * and share FilterVector and AcceptsName; result set columns are walked by index instead, because
 * they are removed through their container. GetFilterValue goes the other way and reads the text
 * out of a filter, keeping a null value apart from an empty one.
 */
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KPageNameFilter.h"

#include "DSI/Client/DSIMetadataFilter.h"
#include "DSI/Client/IDMetadataFilter.h"
#include "DSI/Client/IsNullOrEmptyMetadataFilter.h"
#include "DSI/Client/OAMetadataFilter.h"
#include "DSI/Client/PVMetadataFilter.h"
#include "DSI/Client/VLMetadataFilter.h"
#include "DSI/Results/DSIResultSetColumns.h"
#include "DSI/Interfaces/IColumn.h"

#include <algorithm>

namespace Drovo::Kevra::MetadataEngine::V1
{
    namespace
    {
        // Moves the accepted elements to the front in their old order and cuts off the rest. For
        // a, b, c with b rejected, the page becomes a, c, b, kept points at index 2 and one
        // element is erased.
        template <typename Element, typename Name>
        std::size_t FilterVector(DSI::DSIMetadataFilter& in_filter, std::vector<Element>& io_page, Name in_name)
        {
            const auto kept = std::stable_partition(io_page.begin(), io_page.end(), [&](const Element& in_element)
                                                    { return AcceptsName(in_filter, in_name(in_element)); });
            // Has to be counted before the erase, which invalidates kept and changes the end of
            // the vector.
            const std::size_t removed = static_cast<std::size_t>(io_page.end() - kept);
            io_page.erase(kept, io_page.end());
            return removed;
        }
    }

    bool AcceptsName(DSI::DSIMetadataFilter& in_filter, const std::string& in_name)
    {
        // A default-constructed string stands for NULL, so an empty name is not converted like the
        // others.
        return in_filter.Filter(in_name.empty() ? Support::drovo_wstring()
                                                : Support::drovo_wstring::CreateFromUTF8(in_name));
    }

    std::size_t ApplyNameFilter(DSI::DSIMetadataFilter& in_filter,
                                std::vector<std::pair<std::string, std::string>>& io_projects)
    {
        // Only the first member of the pair is tested, the one the datasets source uses as project
        // id. The explicit reference return type keeps the lambda from copying each string.
        return FilterVector(in_filter, io_projects,
                            [](const std::pair<std::string, std::string>& in_project) -> const std::string&
                            { return in_project.first; });
    }

    std::size_t ApplyNameFilter(DSI::DSIMetadataFilter& in_filter, std::vector<std::string>& io_datasets)
    {
        return FilterVector(in_filter, io_datasets,
                            [](const std::string& in_dataset) -> const std::string& { return in_dataset; });
    }

    std::size_t ApplyNameFilter(DSI::DSIMetadataFilter& in_filter, std::vector<KTableIdentifier>& io_tables)
    {
        return FilterVector(in_filter, io_tables,
                            [](const KTableIdentifier& in_table) -> const std::string& { return in_table.GetTableId(); });
    }

    std::size_t ApplyNameFilter(DSI::DSIMetadataFilter& in_filter, std::vector<KRoutineIdentifier>& io_routines)
    {
        return FilterVector(in_filter, io_routines, [](const KRoutineIdentifier& in_routine) -> const std::string&
                            { return in_routine.GetRoutineId(); });
    }

    std::size_t ApplyNameFilter(DSI::DSIMetadataFilter& in_filter, DSI::DSIResultSetColumns& io_columns,
                                std::vector<std::uint16_t>* out_positions)
    {
        if (nullptr != out_positions)
        {
            out_positions->clear();
        }
        std::size_t removed = 0;
        std::uint16_t position = 0;
        // The index advances only past a kept column; after a removal the next column has moved
        // into the same position and must be tested there.
        while (position < io_columns.GetColumnCount())
        {
            if (in_filter.Filter(io_columns.GetColumn(position)->GetName()))
            {
                if (nullptr != out_positions)
                {
                    // Adding the removals so far gives back the place before filtering. With three
                    // columns and the second rejected, the first gives 0 + 0 + 1 = 1 and the
                    // third, now at index 1, gives 1 + 1 + 1 = 3.
                    out_positions->push_back(static_cast<std::uint16_t>(position + removed + 1));
                }
                ++position;
            }
            else
            {
                io_columns.RemoveColumn(position);
                ++removed;
            }
        }
        return removed;
    }

    // Tries the filter kinds that carry a text one after the other; the pointer form of
    // dynamic_cast yields null on a mismatch instead of throwing. KeepSchemaFilter depends on the
    // null result to decide whether the default dataset applies.
    Support::drovo_wstring GetFilterValue(const DSI::DSIMetadataFilter& in_filter)
    {
        if (const auto* pattern = dynamic_cast<const DSI::PVMetadataFilter*>(&in_filter))
        {
            return pattern->GetFilterValue();
        }
        if (const auto* ordinary = dynamic_cast<const DSI::OAMetadataFilter*>(&in_filter))
        {
            return ordinary->GetFilterValue();
        }
        if (const auto* identifier = dynamic_cast<const DSI::IDMetadataFilter*>(&in_filter))
        {
            return identifier->GetFilterValue();
        }
        if (const auto* list = dynamic_cast<const DSI::VLMetadataFilter*>(&in_filter))
        {
            return list->GetFilterValue();
        }
        if (nullptr != dynamic_cast<const DSI::IsNullOrEmptyMetadataFilter*>(&in_filter))
        {
            // The application gave an empty text, which is a value, not NULL.
            return Support::drovo_wstring(u"");
        }
        return Support::drovo_wstring();
    }
}
