/*
 * Prepares standard SQL statements and turns their finished jobs into results. The constructor
 * classifies the text and, unless direct execution can do without it, dry-runs it so that the
 * context knows parameter types and columns. PopulateParameters hands these types to the registrar
 * and is useful only after that dry run. ManageResultsAndAdd walks the child jobs of a script by
 * making one after another the context's current record.
 */
#include "Driver/DataEngine/QueryEngine/V1/QueryExecutors/KAbstractQueryExecutor.h"

#include "DSI/Interfaces/IParamSource.h"
#include "DSI/Results/DSIFixedRowCountResult.h"
#include "Driver/DataEngine/QueryEngine/V1/ResultSets/KResultSet.h"
#include "Driver/DataEngine/QueryEngine/V2/Clients/KAbstractQueryClient.h"

#include <sql.h>
#include <sqlext.h>

#include <limits>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KStandardQueryExecutor";
    }

    KStandardQueryExecutor::KStandardQueryExecutor(Support::ILogger* in_log, std::string in_query,
                                                   const KConnectionSettings* in_settings,
                                                   KSessionState* in_sessionState,
                                                   Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                                                   std::shared_ptr<ICodec> in_codec, bool in_isDirectExecute)
        : KAbstractQueryExecutor(in_log, std::move(in_query), in_settings, in_sessionState,
                                 std::move(in_clientManager), std::move(in_codec))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, CLASS, "unused");
        Classify();
        m_context.parameterized = IsParameterizedQueryCandidate(m_context.query);
        const KStatementInfo& record = *m_context.current;
        // A direct UPDATE without parameters returns here, and so does a direct SELECT while large
        // results are off. A direct SELECT with large results, or a direct text with parameters,
        // goes on to the dry run.
        if (in_isDirectExecute && !m_context.parameterized && (record.isRowCount || !UsesLargeResults(*m_settings)))
        {
            return;
        }
        if (record.isRowCount)
        {
            // No columns are needed for a row count, but the dry run is still made because the
            // parameter types come from it.
            GetQueryClient()->ExecuteDryRun(m_context);
            m_results.AddResult(new DSI::DSIFixedRowCountResult());
            return;
        }
        m_results.AddResult(new KPlaceholderResult(PrepareColumnMetadata()));
    }

    KStandardQueryExecutor::~KStandardQueryExecutor() = default;

    DSI::DSIResultSetColumns* KStandardQueryExecutor::PrepareColumnMetadata()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PrepareColumnMetadata", "unused");
        GetQueryClient()->ExecuteDryRun(m_context);
        return m_context.current->columns.get();
    }

    void KStandardQueryExecutor::PopulateParameters(DSI::IParameterRegistrar& in_registrar)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PopulateParameters", "unused");
        for (std::size_t i = 0; i < m_context.parameterTypes.size(); ++i)
        {
            const KCVDatatype& type = m_context.parameterTypes[i];
            // Parameters are numbered from 1 and the types from 0, so type 0 belongs to parameter
            // 1. A null answer skips just that parameter.
            DSI::IParamSource* parameter = in_registrar.RegisterParameter(static_cast<std::uint16_t>(i + 1));
            if (nullptr == parameter)
            {
                continue;
            }
            const std::int16_t sqlType = GetSqlTypeFromDatatypeName(type.ToString(), m_settings->m_isOdbc3);
            parameter->SetSQLType(sqlType);
            switch (sqlType)
            {
                case SQL_CHAR:
                case SQL_VARCHAR:
                case SQL_LONGVARCHAR:
                case SQL_WCHAR:
                case SQL_WVARCHAR:
                case SQL_WLONGVARCHAR:
                    parameter->SetLength(m_settings->m_defaultStringColumnLength);
                    break;
                case SQL_NUMERIC:
                case SQL_DECIMAL:
                    // Both service types share these SQL types, so the service type decides: 38
                    // digits with scale 9 leave 29 before the point, 77 with scale 38 leave 39.
                    if (CV_NUMERIC == type.GetValue())
                    {
                        parameter->SetPrecision(38);
                        parameter->SetScale(9);
                    }
                    else if (CV_BIGNUMERIC == type.GetValue())
                    {
                        parameter->SetPrecision(77);
                        parameter->SetScale(38);
                    }
                    break;
                default:
                    break;
            }
        }
    }

    void KStandardQueryExecutor::ManageResultsAndAdd()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ManageResultsAndAdd", "unused");
        KStatementInfo& main = m_context.main;
        if (!main.hasChildJobs)
        {
            AddResultOfCurrent();
            return;
        }
        std::optional<std::size_t> first;
        for (std::size_t i = 0; i < main.children.size(); ++i)
        {
            // This moves the current record even for a skipped child, so after the loop the last
            // child is current.
            m_context.MakeChildCurrent(i);
            const KStatementInfo& child = main.children[i];
            if (child.skip)
            {
                continue;
            }
            if (!first)
            {
                first = i;
            }
            AddResultOfCurrent();
        }
        if (!main.children.empty())
        {
            // The current record goes back to the child that gave the first result. If child 0 is
            // skipped and 1 and 2 are kept, child 1 becomes current; if all are skipped, child 0
            // does.
            m_context.MakeChildCurrent(first.value_or(0));
        }
    }
}
