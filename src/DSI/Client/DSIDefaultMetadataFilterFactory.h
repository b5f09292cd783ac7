// DSIDefaultMetadataFilterFactory: the filter factory a connection uses unless its driver
// installs another: each maker builds the matching filter class of this folder for the
// factory's connection. Lives as long as its connection.
#ifndef DROVO_DSI_CLIENT_DSIDEFAULTMETADATAFILTERFACTORY_H
#define DROVO_DSI_CLIENT_DSIDEFAULTMETADATAFILTERFACTORY_H

#include "DSI/Client/DSIMetadataFilterFactory.h"

namespace Drovo::DSI
{
    // A concrete factory with one override per kind of filter. The four text makers share one
    // parameter list, so a caller can supply the same arguments whichever filter it needs, and
    // each override uses the part that concerns it. No override uses in_tableId.
    class DSIDefaultMetadataFilterFactory : public DSIMetadataFilterFactory
    {
    public:
        // in_connection (not owned) must not be null.
        explicit DSIDefaultMetadataFilterFactory(IConnection* in_connection);

        // in_escapeChar and in_identifierQuoteChar are ignored.
        Support::AutoPtr<DSIMetadataFilter>
        MakeNewOAMetadataFilter(const Support::drovo_wstring& in_filterValue,
                                const Support::drovo_wstring& in_escapeChar,
                                const Support::drovo_wstring& in_identifierQuoteChar, std::int32_t in_tableId,
                                std::int32_t in_columnTag, bool in_isWide) override;
        // in_escapeChar matters here; in_identifierQuoteChar is ignored.
        Support::AutoPtr<DSIMetadataFilter>
        MakeNewPVMetadataFilter(const Support::drovo_wstring& in_filterValue,
                                const Support::drovo_wstring& in_escapeChar,
                                const Support::drovo_wstring& in_identifierQuoteChar, std::int32_t in_tableId,
                                std::int32_t in_columnTag, bool in_isWide) override;
        // in_identifierQuoteChar matters here; in_escapeChar is ignored.
        Support::AutoPtr<DSIMetadataFilter>
        MakeNewIDMetadataFilter(const Support::drovo_wstring& in_filterValue,
                                const Support::drovo_wstring& in_escapeChar,
                                const Support::drovo_wstring& in_identifierQuoteChar, std::int32_t in_tableId,
                                std::int32_t in_columnTag, bool in_isWide) override;
        // Uses and ignores the same arguments as MakeNewIDMetadataFilter.
        Support::AutoPtr<DSIMetadataFilter>
        MakeNewVLMetadataFilter(const Support::drovo_wstring& in_filterValue,
                                const Support::drovo_wstring& in_escapeChar,
                                const Support::drovo_wstring& in_identifierQuoteChar, std::int32_t in_tableId,
                                std::int32_t in_columnTag, bool in_isWide) override;
        // The table id comes first and is ignored; the column tag next to it has the same type, so
        // the order of the two needs care at the call.
        Support::AutoPtr<DSIMetadataFilter> MakeNewSmallIntMetadataFilter(std::int32_t in_tableId,
                                                                          std::int32_t in_columnTag,
                                                                          std::int16_t in_filterValue) override;
        // Takes all the values at once and returns one filter for the set, not one for each value.
        Support::AutoPtr<DSIMetadataFilter>
        MakeNewIntegerSetMetadataFilter(std::int32_t in_tableId, std::int32_t in_columnTag,
                                        const std::vector<std::int32_t>& in_filterValues) override;

        // Hands out the borrowed pointer; the caller must not delete it.
        IConnection* GetConnection() const { return m_connection; }

    private:
        // Set by the constructor and not changed afterwards, so all filters made by one factory
        // receive the same connection. It is not deleted here.
        IConnection* m_connection;
    };
}

#endif
