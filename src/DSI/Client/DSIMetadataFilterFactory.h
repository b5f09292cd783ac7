// DSIMetadataFilterFactory: makes the filter of each catalog-function argument. A driver may
// install its own factory (through its connection) to choose other filter classes.
// PopulateDSIMetadataFilterList decides, per metadata table, which argument restricts which
// catalog column with which kind of filter, and builds them through the connection's factory.
#ifndef DROVO_DSI_CLIENT_DSIMETADATAFILTERFACTORY_H
#define DROVO_DSI_CLIENT_DSIMETADATAFILTERFACTORY_H

#include "DSI/Client/DSIMetadataFilter.h"
#include "Support/Variant.h"

#include <cstdint>
#include <vector>

namespace Drovo::DSI
{
    class IConnection;

    class DSIMetadataFilterFactory
    {
    public:
        virtual ~DSIMetadataFilterFactory() = default;
        DSIMetadataFilterFactory(const DSIMetadataFilterFactory&) = delete;
        DSIMetadataFilterFactory& operator=(const DSIMetadataFilterFactory&) = delete;

        // Every maker returns a new filter owned by the caller.
        virtual Support::AutoPtr<DSIMetadataFilter>
        MakeNewOAMetadataFilter(const Support::drovo_wstring& in_filterValue,
                                const Support::drovo_wstring& in_escapeChar,
                                const Support::drovo_wstring& in_identifierQuoteChar, std::int32_t in_tableId,
                                std::int32_t in_columnTag, bool in_isWide) = 0;
        virtual Support::AutoPtr<DSIMetadataFilter>
        MakeNewPVMetadataFilter(const Support::drovo_wstring& in_filterValue,
                                const Support::drovo_wstring& in_escapeChar,
                                const Support::drovo_wstring& in_identifierQuoteChar, std::int32_t in_tableId,
                                std::int32_t in_columnTag, bool in_isWide) = 0;
        virtual Support::AutoPtr<DSIMetadataFilter>
        MakeNewIDMetadataFilter(const Support::drovo_wstring& in_filterValue,
                                const Support::drovo_wstring& in_escapeChar,
                                const Support::drovo_wstring& in_identifierQuoteChar, std::int32_t in_tableId,
                                std::int32_t in_columnTag, bool in_isWide) = 0;
        virtual Support::AutoPtr<DSIMetadataFilter>
        MakeNewVLMetadataFilter(const Support::drovo_wstring& in_filterValue,
                                const Support::drovo_wstring& in_escapeChar,
                                const Support::drovo_wstring& in_identifierQuoteChar, std::int32_t in_tableId,
                                std::int32_t in_columnTag, bool in_isWide) = 0;
        virtual Support::AutoPtr<DSIMetadataFilter> MakeNewSmallIntMetadataFilter(std::int32_t in_tableId,
                                                                                  std::int32_t in_columnTag,
                                                                                  std::int16_t in_filterValue) = 0;
        virtual Support::AutoPtr<DSIMetadataFilter>
        MakeNewIntegerSetMetadataFilter(std::int32_t in_tableId, std::int32_t in_columnTag,
                                        const std::vector<std::int32_t>& in_filterValues) = 0;
        // An IsNullOrEmptyMetadataFilter for in_connection.
        virtual Support::AutoPtr<DSIMetadataFilter> MakeNewIsNullOrEmptyMetadataFilter(IConnection* in_connection,
                                                                                       std::int32_t in_tableId,
                                                                                       std::int32_t in_columnTag,
                                                                                       bool in_isWide);

        // Appends the filters of the catalog call (in_parameters in the order of the ODBC
        // function's arguments) to io_filters, in the order made. in_parentConnection must not
        // be null. Raises DSIException "CatFnTooFewFilters" when arguments are missing and
        // "InvalidMetadataTableID" for an unknown table; filters made before a failure are
        // destroyed and io_filters is left as it was.
        static void PopulateDSIMetadataFilterList(const std::vector<Support::Variant>& in_parameters,
                                                  std::int32_t in_tableId, const Support::drovo_wstring& in_escapeChar,
                                                  const Support::drovo_wstring& in_identifierQuoteChar,
                                                  bool in_isMetadataId, DSIMetadataFilterList& io_filters,
                                                  IConnection* in_parentConnection);

    protected:
        DSIMetadataFilterFactory() = default;
    };
}

#endif
