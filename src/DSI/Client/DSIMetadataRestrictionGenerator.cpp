/*
 * Fills the restriction map by double dispatch: GenerateRestrictions calls Accept on each filter,
 * Accept calls back the Visit overload for the filter's class, and that overload may store text
 * under the filter's column tag. Arguments that produced no filter are then read by position from
 * the raw parameters. Entries are assigned, so a later filter on the same tag replaces an earlier
 * one, and entries under other keys stay as they were.
 */
#include "DSI/Client/DSIMetadataRestrictionGenerator.h"

#include "DSI/Client/DSIMetadataTableID.h"
#include "DSI/Client/DSIOutputMetadataColumnTag.h"
#include "DSI/Client/IDMetadataFilter.h"
#include "DSI/Client/IntegerSetMetadataFilter.h"
#include "DSI/Client/IsNullOrEmptyMetadataFilter.h"
#include "DSI/Client/OAMetadataFilter.h"
#include "DSI/Client/PVMetadataFilter.h"
#include "DSI/Client/SmallIntMetadataFilter.h"
#include "DSI/Client/VLMetadataFilter.h"
#include "DSI/Exceptions/DSIException.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

using namespace Drovo::Support;

namespace Drovo::DSI
{
    namespace
    {
        // Takes a plain pointer so that the loop and all Visit overloads can share it, whatever
        // the filter class.
        void CheckFilter(const void* in_filter)
        {
            if (nullptr == in_filter)
            {
                DROVO_THROW(DSIException(DSIMessage::InvalidFilterInMetadataRestrictionGenerator));
            }
        }

        // Argument in_index read as an unsigned 16-bit number, in decimal.
        drovo_wstring NumberArgument(const std::vector<Variant>& in_parameters, std::size_t in_index)
        {
            // The index is zero-based: index 5 needs at least six arguments.
            if (in_parameters.size() <= in_index)
            {
                DROVO_THROW(DSIException(DSIMessage::CatFnTooFewFilters));
            }
            return NumberConverter::ConvertUInt16ToWString(in_parameters[in_index].GetUInt16Value());
        }
    }

    DSIMetadataRestrictionGenerator::DSIMetadataRestrictionGenerator(DSIMetadataRestrictions& io_restrictions,
                                                                     bool in_isPassdownEnabled)
        : m_restrictions(io_restrictions), m_isPassdownEnabled(in_isPassdownEnabled)
    {
    }

    void DSIMetadataRestrictionGenerator::GenerateRestrictions(std::int32_t in_tableId,
                                                               const std::vector<Variant>& in_parameters,
                                                               const DSIMetadataFilterList& in_filters)
    {
        for (const AutoPtr<DSIMetadataFilter>& filter : in_filters)
        {
            CheckFilter(filter.Get());
            filter->Accept(this);
        }

        switch (in_tableId)
        {
            case DSI_STATISTICS_METADATA:
                // For the arguments catalog, schema, table, 1, 0 this stores "1" under key 69 and
                // "0" under key 70.
                m_restrictions[DSI_UNIQUE_RESTRICTION_KEY] = NumberArgument(in_parameters, 3);
                m_restrictions[DSI_RESERVED_RESTRICTION_KEY] = NumberArgument(in_parameters, 4);
                break;
            case DSI_SPECIAL_COLUMNS_METADATA:
                // Index 0 and 5 are the two arguments that the filter factory skips for this
                // table.
                m_restrictions[DSI_IDENTIFIER_TYPE_RESTRICTION_KEY] = NumberArgument(in_parameters, 0);
                m_restrictions[DSI_NULLABLE_RESTRICTION_KEY] = NumberArgument(in_parameters, 5);
                break;
            case DSI_SCHEMAONLY_METADATA:
                // The schema list of one catalog: the catalog argument, null staying null.
                m_restrictions[DSI_CATALOG_NAME_COLUMN_TAG] =
                    in_parameters.empty() ? drovo_wstring() : in_parameters[0].GetWStringValue();
                break;
            default:
                break;
        }
    }

    // A null value leaves the tag out of the map altogether, so the source sees no restriction on
    // that column.
    void DSIMetadataRestrictionGenerator::Visit(IDMetadataFilter* in_filter)
    {
        CheckFilter(in_filter);
        const drovo_wstring value = in_filter->GetFilterValue();
        if (!value.IsNull())
        {
            m_restrictions[in_filter->GetColumnTag()] = value;
        }
    }

    // Stores a default-constructed string, so the tag is present in the map. That keeps "must be
    // null or empty" apart from "not restricted", where the tag is absent.
    void DSIMetadataRestrictionGenerator::Visit(IsNullOrEmptyMetadataFilter* in_filter)
    {
        CheckFilter(in_filter);
        m_restrictions[in_filter->GetColumnTag()] = drovo_wstring();
    }

    void DSIMetadataRestrictionGenerator::Visit(OAMetadataFilter* in_filter)
    {
        CheckFilter(in_filter);
        const drovo_wstring value = in_filter->GetFilterValue();
        if (!value.IsNull())
        {
            m_restrictions[in_filter->GetColumnTag()] = value;
        }
    }

    void DSIMetadataRestrictionGenerator::Visit(PVMetadataFilter* in_filter)
    {
        CheckFilter(in_filter);
        const drovo_wstring value = in_filter->GetFilterValue();
        // With pass-down a real pattern is applied by the filter alone; the source gets exact names.
        if (!value.IsNull() && (!m_isPassdownEnabled || !in_filter->ContainsPatternCharacters()))
        {
            m_restrictions[in_filter->GetColumnTag()] = value;
        }
    }

    // Signed, unlike NumberArgument, because type codes may be negative: SQL_WVARCHAR is stored as
    // "-9".
    void DSIMetadataRestrictionGenerator::Visit(SmallIntMetadataFilter* in_filter)
    {
        CheckFilter(in_filter);
        m_restrictions[in_filter->GetColumnTag()] = NumberConverter::ConvertInt16ToWString(in_filter->GetFilterValue());
    }

    void DSIMetadataRestrictionGenerator::Visit(VLMetadataFilter* in_filter)
    {
        CheckFilter(in_filter);
        // Under pass-down a value list is left out whatever it holds, even a single value; unlike
        // a pattern, it has no exact form that is let through.
        if (m_isPassdownEnabled)
        {
            return;
        }
        const drovo_wstring value = in_filter->GetFilterValue();
        if (!value.IsNull())
        {
            m_restrictions[in_filter->GetColumnTag()] = value;
        }
    }

    // Stored in both modes and without a null test; the filter supplies the set already as text.
    void DSIMetadataRestrictionGenerator::Visit(IntegerSetMetadataFilter* in_filter)
    {
        CheckFilter(in_filter);
        m_restrictions[in_filter->GetColumnTag()] = in_filter->GetFilterString();
    }

    // The fallback for filter classes without an overload of their own. The source is not told of
    // such a filter, so it can take effect only when rows are tested against it.
    void DSIMetadataRestrictionGenerator::Visit(DSIMetadataFilter* in_filter)
    {
        CheckFilter(in_filter);
    }
}
