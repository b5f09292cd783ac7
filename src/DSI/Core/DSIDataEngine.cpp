#include "DSI/Core/DSIDataEngine.h"

#include "DSI/Client/DSIMetadataFilter.h"
#include "DSI/Client/DSIMetadataFilterFactory.h"
#include "DSI/Client/DSIMetadataRestrictionGenerator.h"
#include "DSI/Client/DSIOutputMetadataColumn.h"
#include "DSI/Client/DSIOutputMetadataColumnFactory.h"
#include "DSI/Client/FilteredMetadataResult.h"
#include "DSI/Client/OLEDB/SchemaResultAdapter.h"
#include "DSI/Core/DSIDriverSingleton.h"
#include "DSI/Interfaces/IDriver.h"
#include "Support/AttributeData.h"

#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IEnvironment.h"
#include "DSI/Interfaces/IQueryExecutor.h"
#include "DSI/Interfaces/IResult.h"
#include "DSI/Interfaces/IStatement.h"
#include "Support/DrovoAbort.h"

#include <algorithm>
#include <iterator>

namespace Drovo::DSI
{
    namespace
    {
        // The ODBC version an ODBC 2 application declares.
        constexpr std::int32_t ODBC_VERSION_2 = 2;

        // The client interface whose catalog results are adapted to schema rowsets.
        constexpr std::int32_t CLIENT_OLEDB = 3;

        // The catalog functions that have a schema-rowset layout of their own.
        constexpr DSIMetadataTableID s_adaptedTables[] = {DSI_TABLE_PRIVILEGES_METADATA,  DSI_COLUMNS_METADATA,
                                                          DSI_COLUMN_PRIVILEGES_METADATA, DSI_FOREIGN_KEYS_METADATA,
                                                          DSI_PRIMARY_KEYS_METADATA,      DSI_PROCEDURES_METADATA,
                                                          DSI_PROCEDURE_COLUMNS_METADATA, DSI_TYPE_INFO_METADATA};
        static_assert(std::size(s_adaptedTables) == 8);

        bool IsAdaptedForSchemaRowsets(std::int32_t in_tableId)
        {
            return std::end(s_adaptedTables) !=
                   std::find(std::begin(s_adaptedTables), std::end(s_adaptedTables), in_tableId);
        }

        // SQLGetTypeInfo codes of the date and time types in ODBC 2 and ODBC 3.
        struct TypeCodePair
        {
            std::int16_t m_odbc2;
            std::int16_t m_odbc3;
        };

        constexpr TypeCodePair s_dateTimeCodes[] = {{9, 91}, {10, 92}, {11, 93}};
        static_assert(std::size(s_dateTimeCodes) == 3);

        std::int16_t MapTypeCode(std::int16_t in_code, bool in_toODBC3)
        {
            for (const TypeCodePair& pair : s_dateTimeCodes)
            {
                if (in_toODBC3 && (pair.m_odbc2 == in_code))
                {
                    return pair.m_odbc3;
                }
                if (!in_toODBC3 && (pair.m_odbc3 == in_code))
                {
                    return pair.m_odbc2;
                }
            }
            return in_code;
        }
    }

    Support::AutoPtr<IQueryExecutor> IDataEngine::Prepare(const Support::drovo_wstring&)
    {
        DROVO_ABORT("Not implemented!");
    }

    DSIDataEngine::DSIDataEngine(IStatement* in_statement)
        : m_statement(in_statement), m_isDirectExecute(false), m_clientInterface(0), m_isODBC3Behavior(true),
          m_catalogFunctionHelper(in_statement->GetParentConnection())
    {
        IEnvironment* const environment = m_statement->GetParentConnection()->GetParentEnvironment();
        m_clientInterface = environment->GetProperty(DSI_ENV_CLIENT_INTERFACE)->GetInt32Value();
        m_isODBC3Behavior = ODBC_VERSION_2 != environment->GetProperty(DSI_ENV_ODBC_VERSION)->GetInt32Value();
    }

    DSIDataEngine::~DSIDataEngine() = default;

    Support::AutoPtr<IResult> DSIDataEngine::MakeNewMetadataResult(std::int32_t in_tableId,
                                                                   const std::vector<Support::Variant>& in_parameters,
                                                                   const Support::drovo_wstring& in_escapeChar,
                                                                   const Support::drovo_wstring& in_identifierQuoteChar,
                                                                   bool in_isMetadataId)
    {
        // Only identifier arguments reach the schema-rowset adaptation.
        const std::int32_t clientType = in_isMetadataId ? m_clientInterface : 0;
        const std::vector<Support::Variant> parameters = (DSI_TYPE_INFO_METADATA == in_tableId)
                                                             ? MapTypeValuesIfNecessary(in_parameters, clientType)
                                                             : in_parameters;

        DSIMetadataFilterList filters;
        DSIMetadataFilterFactory::PopulateDSIMetadataFilterList(parameters, in_tableId, in_escapeChar,
                                                                in_identifierQuoteChar, in_isMetadataId, filters,
                                                                m_statement->GetParentConnection());

        DSIMetadataRestrictions restrictions;
        DSIMetadataRestrictionGenerator generator(restrictions, IsFilterPassdownEnabled());
        generator.GenerateRestrictions(in_tableId, parameters, filters);

        const DSIMetadataTableID tableId = static_cast<DSIMetadataTableID>(in_tableId);
        Support::AutoPtr<DSIMetadataSource> source = MakeNewMetadataTable(tableId, restrictions, filters, in_escapeChar,
                                                                          in_identifierQuoteChar, in_isMetadataId);

        std::vector<DSIOutputMetadataColumn*> columns;
        Support::AutoPtr<IResult> result;
        try
        {
            DSIOutputMetadataColumnFactory::PopulateDSIOutputMetadataColumnList(
                m_statement, tableId, m_isODBC3Behavior, columns, &m_catalogFunctionHelper, source.Get());
            result = CreateFilteredMetadataResult(tableId, restrictions, std::move(source), columns, filters);
        }
        catch (...)
        {
            // The result takes the columns over; until then they are ours.
            for (DSIOutputMetadataColumn* column : columns)
            {
                delete column;
            }
            throw;
        }

        if (CLIENT_OLEDB == clientType)
        {
            return AdaptMetadataResult(clientType, in_tableId, in_parameters, std::move(result));
        }
        return result;
    }

    Support::AutoPtr<DSIMetadataSource> DSIDataEngine::MakeNewMetadataTable(DSIMetadataTableID,
                                                                            const DSIMetadataRestrictions&,
                                                                            const Support::drovo_wstring&,
                                                                            const Support::drovo_wstring&, bool)
    {
        DROVO_ABORT("Not implemented!");
    }

    Support::AutoPtr<DSIMetadataSource>
    DSIDataEngine::MakeNewMetadataTable(DSIMetadataTableID in_tableId, const DSIMetadataRestrictions& in_restrictions,
                                        const DSIMetadataFilterList&, const Support::drovo_wstring& in_escapeChar,
                                        const Support::drovo_wstring& in_identifierQuoteChar,
                                        bool in_filterAsIdentifier)
    {
        return MakeNewMetadataTable(in_tableId, in_restrictions, in_escapeChar, in_identifierQuoteChar,
                                    in_filterAsIdentifier);
    }

    std::vector<Support::Variant>
    DSIDataEngine::MapTypeValuesIfNecessary(const std::vector<Support::Variant>& in_parameters,
                                            std::int32_t in_clientType) const
    {
        if (CLIENT_OLEDB == in_clientType)
        {
            // The schema-rowset adaptation applies the type restriction itself.
            return std::vector<Support::Variant>{Support::Variant(std::int16_t{0})};
        }
        std::vector<Support::Variant> mapped;
        mapped.reserve(in_parameters.size());
        for (auto itr = in_parameters.begin(); itr != in_parameters.end(); ++itr)
        {
            using Support::Variant;
            DROVO_ASSERT(Variant::TYPE_INT16 == (*itr).GetValueType());
            mapped.emplace_back(MapTypeCode(itr->GetInt16Value(), m_isODBC3Behavior));
        }
        return mapped;
    }

    Support::AutoPtr<IResult>
    DSIDataEngine::CreateFilteredMetadataResult(DSIMetadataTableID, const DSIMetadataRestrictions& in_restrictions,
                                                Support::AutoPtr<DSIMetadataSource> in_source,
                                                std::vector<DSIOutputMetadataColumn*>& io_columns,
                                                DSIMetadataFilterList& io_filters)
    {
        bool isPassdownEnabled = false;
        if (in_source.IsNull())
        {
            in_source.Attach(new DSIEmptyMetadataSource(in_restrictions));
        }
        else
        {
            isPassdownEnabled = IsFilterPassdownEnabled();
        }
        return Support::AutoPtr<IResult>(
            new FilteredMetadataResult(in_source, io_columns, io_filters, m_statement->GetLog(), isPassdownEnabled));
    }

    bool DSIDataEngine::IsFilterPassdownEnabled()
    {
        IDriver* const driver = DSIDriverSingleton::GetInstance();
        if (nullptr == driver)
        {
            return true;
        }
        const Support::AttributeData* const value = driver->GetProperty(DSI_DRIVER_KEY_22);
        return (nullptr == value) || (1 == value->GetUInt32Value());
    }

    Support::AutoPtr<IResult> DSIDataEngine::AdaptMetadataResult(std::int32_t in_clientInterface,
                                                                 std::int32_t in_tableId,
                                                                 const std::vector<Support::Variant>& in_parameters,
                                                                 Support::AutoPtr<IResult> in_result)
    {
        if ((CLIENT_OLEDB != in_clientInterface) || !IsAdaptedForSchemaRowsets(in_tableId))
        {
            return in_result;
        }
        Support::AutoPtr<SchemaResultAdapter> adapter = CreateSchemaResultAdapter(in_tableId, in_parameters);
        DROVO_ASSERT(adapter);
        adapter->SetResult(std::move(in_result));
        return Support::AutoPtr<IResult>(std::move(adapter));
    }
}
