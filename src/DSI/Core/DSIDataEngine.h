// DSIDataEngine: the base of the driver's data engine. It remembers its statement, the client
// interface kind (environment property 4) and whether the application behaves as ODBC 3
// (environment property 3 other than 2), and the direct-execution flag that the driver's
// Prepare hands on to every executor it creates afterwards.
#ifndef DROVO_DSI_DSIDATAENGINE_H
#define DROVO_DSI_DSIDATAENGINE_H

#include "DSI/Client/DSICatalogFunctionHelper.h"
#include "DSI/Client/DSIMetadataTableID.h"
#include "DSI/Interfaces/IDataEngine.h"
#include "DSI/Results/DSIMetadataSource.h"
#include "Support/Variant.h"

#include <cstdint>
#include <vector>

namespace Drovo::DSI
{
    class DSIMetadataFilter;
    class DSIOutputMetadataColumn;
    class IStatement;

    // The environment property that holds the client interface kind.
    inline constexpr std::int32_t DSI_ENV_CLIENT_INTERFACE = 4;

    class DSIDataEngine : public IDataEngine
    {
    public:
        // Reads environment properties 3 and 4 (both INT32) through the statement's connection;
        // a missing property raises the environment's DSIException.
        explicit DSIDataEngine(IStatement* in_statement);
        ~DSIDataEngine() override;
        DSIDataEngine(const DSIDataEngine&) = delete;
        DSIDataEngine& operator=(const DSIDataEngine&) = delete;

        // One road for every catalog function: the arguments become filters (through the
        // connection's filter factory) and restrictions, the driver's MakeNewMetadataTable gives
        // the source, the standard columns are built, and all of it becomes a filtered result
        // (adapted for client interface 3 when the arguments are identifiers). Whatever was made
        // before a failure is destroyed; the failure propagates unchanged.
        Support::AutoPtr<IResult> MakeNewMetadataResult(std::int32_t in_tableId,
                                                        const std::vector<Support::Variant>& in_parameters,
                                                        const Support::drovo_wstring& in_escapeChar,
                                                        const Support::drovo_wstring& in_identifierQuoteChar,
                                                        bool in_isMetadataId) override;
        void SetDirectExecute() override { m_isDirectExecute = true; }

        // For client interface 3 and the catalog functions 4, 5, 6, 7, 8, 11, 12 and 13, the
        // result wrapped in the schema-rowset adapter of its function (for 13 built from the first
        // two arguments, a data type and a flag, each when not null); any other result unchanged.
        static Support::AutoPtr<IResult> AdaptMetadataResult(std::int32_t in_clientInterface, std::int32_t in_tableId,
                                                             const std::vector<Support::Variant>& in_parameters,
                                                             Support::AutoPtr<IResult> in_result);

        // The catalog function helper's name inside the data engine.
        using CatalogFunctionHelper = DSICatalogFunctionHelper;

        // The driver's metadata source for in_tableId over the restrictions, or null; owned by the
        // caller. The default is fatal ("Not implemented!"): drivers override it.
        virtual Support::AutoPtr<DSIMetadataSource>
        MakeNewMetadataTable(DSIMetadataTableID in_tableId, const DSIMetadataRestrictions& in_restrictions,
                             const Support::drovo_wstring& in_escapeChar,
                             const Support::drovo_wstring& in_identifierQuoteChar, bool in_filterAsIdentifier);
        // Drops the filters and calls the form without them.
        virtual Support::AutoPtr<DSIMetadataSource>
        MakeNewMetadataTable(DSIMetadataTableID in_tableId, const DSIMetadataRestrictions& in_restrictions,
                             const DSIMetadataFilterList& in_filters, const Support::drovo_wstring& in_escapeChar,
                             const Support::drovo_wstring& in_identifierQuoteChar, bool in_filterAsIdentifier);

        virtual CatalogFunctionHelper& GetCatalogFunctionHelper() { return m_catalogFunctionHelper; }

        // The filtered result over the source (an empty source over the restrictions when null,
        // with pass-down off), taking over the source, the columns and the filters (the vectors
        // are left empty). With a real source pass-down follows the driver's property 22 (on
        // when it is 1 or not known).
        virtual Support::AutoPtr<IResult>
        CreateFilteredMetadataResult(DSIMetadataTableID in_tableId, const DSIMetadataRestrictions& in_restrictions,
                                     Support::AutoPtr<DSIMetadataSource> in_source,
                                     std::vector<DSIOutputMetadataColumn*>& io_columns,
                                     DSIMetadataFilterList& io_filters);

        // Whether catalog filters may be passed down to metadata sources: the driver's property 22
        // equals 1, its default; true when no driver is installed.
        static bool IsFilterPassdownEnabled();

        // The arguments of SQLGetTypeInfo (16-bit integers; anything else is fatal) with the date
        // and time codes translated to the application's ODBC version; for client type 3 the
        // single value SQL_ALL_TYPES.
        std::vector<Support::Variant> MapTypeValuesIfNecessary(const std::vector<Support::Variant>& in_parameters,
                                                               std::int32_t in_clientType) const;

        bool IsODBC3Behavior() const { return m_isODBC3Behavior; }
        bool IsDirectExecute() const { return m_isDirectExecute; }
        std::int32_t GetClientInterface() const { return m_clientInterface; }
        IStatement* GetParentStatement() const { return m_statement; }

    private:
        IStatement* m_statement;
        bool m_isDirectExecute;
        std::int32_t m_clientInterface;
        bool m_isODBC3Behavior;
        CatalogFunctionHelper m_catalogFunctionHelper;
    };
}

#endif
