/*
 * Builds metadata filters for one connection. Each maker creates a new filter object, hands it the
 * stored connection together with the arguments that its class takes, and returns it in an AutoPtr
 * that owns it. The makers keep no record of what they build, so they can be called in any order
 * and as often as needed. Arguments that a filter class does not take are left unnamed in the
 * definitions here.
 */
#include "DSI/Client/DSIDefaultMetadataFilterFactory.h"

#include "DSI/Client/IDMetadataFilter.h"
#include "DSI/Client/IntegerSetMetadataFilter.h"
#include "DSI/Client/OAMetadataFilter.h"
#include "DSI/Client/PVMetadataFilter.h"
#include "DSI/Client/SmallIntMetadataFilter.h"
#include "DSI/Client/VLMetadataFilter.h"
#include "Support/DrovoAbort.h"

using namespace Drovo::Support;

namespace Drovo::DSI
{
    DSIDefaultMetadataFilterFactory::DSIDefaultMetadataFilterFactory(IConnection* in_connection)
        : m_connection(in_connection)
    {
        // Checked once here because every maker passes the pointer on without looking at it again.
        DROVO_ASSERT(m_connection);
    }

    // Of the text arguments just the filter value is passed on; the escape character and the quote
    // character have no effect on this filter.
    AutoPtr<DSIMetadataFilter>
    DSIDefaultMetadataFilterFactory::MakeNewOAMetadataFilter(const drovo_wstring& in_filterValue, const drovo_wstring&,
                                                             const drovo_wstring&, std::int32_t,
                                                             std::int32_t in_columnTag, bool in_isWide)
    {
        return AutoPtr<DSIMetadataFilter>(new OAMetadataFilter(m_connection, in_filterValue, in_columnTag, in_isWide));
    }

    // The one maker that forwards the escape character; the quote character is dropped instead.
    AutoPtr<DSIMetadataFilter>
    DSIDefaultMetadataFilterFactory::MakeNewPVMetadataFilter(const drovo_wstring& in_filterValue,
                                                             const drovo_wstring& in_escapeChar, const drovo_wstring&,
                                                             std::int32_t, std::int32_t in_columnTag, bool in_isWide)
    {
        return AutoPtr<DSIMetadataFilter>(
            new PVMetadataFilter(m_connection, in_filterValue, in_escapeChar, in_columnTag, in_isWide));
    }

    // Forwards the quote character where MakeNewPVMetadataFilter forwards the escape character.
    // Both are strings in the same constructor position, so a mix-up would still compile.
    AutoPtr<DSIMetadataFilter>
    DSIDefaultMetadataFilterFactory::MakeNewIDMetadataFilter(const drovo_wstring& in_filterValue, const drovo_wstring&,
                                                             const drovo_wstring& in_identifierQuoteChar, std::int32_t,
                                                             std::int32_t in_columnTag, bool in_isWide)
    {
        return AutoPtr<DSIMetadataFilter>(
            new IDMetadataFilter(m_connection, in_filterValue, in_identifierQuoteChar, in_columnTag, in_isWide));
    }

    // Takes the same arguments as MakeNewIDMetadataFilter and differs in the class it creates.
    AutoPtr<DSIMetadataFilter>
    DSIDefaultMetadataFilterFactory::MakeNewVLMetadataFilter(const drovo_wstring& in_filterValue, const drovo_wstring&,
                                                             const drovo_wstring& in_identifierQuoteChar, std::int32_t,
                                                             std::int32_t in_columnTag, bool in_isWide)
    {
        return AutoPtr<DSIMetadataFilter>(
            new VLMetadataFilter(m_connection, in_filterValue, in_identifierQuoteChar, in_columnTag, in_isWide));
    }

    // Here the column tag goes before the filter value, the reverse of the text filters. Both are
    // integers, so swapping them would not be a type error.
    AutoPtr<DSIMetadataFilter>
    DSIDefaultMetadataFilterFactory::MakeNewSmallIntMetadataFilter(std::int32_t, std::int32_t in_columnTag,
                                                                   std::int16_t in_filterValue)
    {
        return AutoPtr<DSIMetadataFilter>(new SmallIntMetadataFilter(m_connection, in_columnTag, in_filterValue));
    }

    // Passes the whole list to a single filter, an empty list included; nothing is checked or
    // sorted here.
    AutoPtr<DSIMetadataFilter>
    DSIDefaultMetadataFilterFactory::MakeNewIntegerSetMetadataFilter(std::int32_t, std::int32_t in_columnTag,
                                                                     const std::vector<std::int32_t>& in_filterValues)
    {
        return AutoPtr<DSIMetadataFilter>(new IntegerSetMetadataFilter(m_connection, in_columnTag, in_filterValues));
    }
}
