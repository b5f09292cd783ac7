// The query executors: the driver's IQueryExecutor for one SQL text. The base owns the query
// context, classifies the text, converts pushed parameter values into the service's query
// parameters, picks the query client once (jobs.insert for parameterized standard SQL, scripts and
// large results; jobs.query otherwise), runs one job per parameter set and turns each finished
// job into results. KStandardQueryExecutor learns parameter types and columns at prepare time
// from a dry run; KLegacyQueryExecutor from a dry run of the text wrapped in "SELECT * FROM (...)
// LIMIT 0"; KSchemaOnlyQueryExecutor returns the JSON text of the result schema instead of rows.
//
// Threads: the statement's thread does everything but CancelExecute, which SQLCancel may run on
// another thread while Execute runs; the client is created under a lock so both may ask for it.
// Query texts are logged at DEBUG and parameter values never (only their types and sizes).
#ifndef DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_QUERYEXECUTORS_KABSTRACTQUERYEXECUTOR_H
#define DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_QUERYEXECUTORS_KABSTRACTQUERYEXECUTOR_H

#include "Driver/DataEngine/QueryEngine/V1/KQueryContext.h"
#include "Driver/DataEngine/QueryEngine/V1/ResultSets/KResults.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/KClientManager.h"
#include "Driver/Utils/ICodec.h"
#include "DriverSupport/Core/DSDataAtExecQueryExecutor.h"
#include "Support/ILogger.h"
#include "Support/SharedRef.h"

#include <memory>
#include <mutex>
#include <string>

namespace Drovo::Kevra::QueryEngine::V2
{
    class KAbstractQueryClient;
}

namespace Drovo::Kevra::QueryEngine::V1
{
    class KAbstractQueryExecutor : public DriverSupport::DSDataAtExecQueryExecutor
    {
    public:
        // in_codec may be empty (base64 of binary parameters then uses a new OpenSSL codec).
        KAbstractQueryExecutor(Support::ILogger* in_log, std::string in_query, const KConnectionSettings* in_settings,
                               KSessionState* in_sessionState,
                               Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                               std::shared_ptr<ICodec> in_codec);
        ~KAbstractQueryExecutor() override;

        void CancelExecute() override;
        void ClearCancel() override;
        void PopulateParameters(DSI::IParameterRegistrar& in_registrar) override;
        void Execute(Support::IWarningListener* in_listener, DSI::IParameterSetIter* in_inputParameters,
                     DSI::IParameterSetIter* in_outputParameters, DSI::IParameterSetStatusSet* in_statusSet) override;
        DSI::IResults* GetResults() override { return &m_results; }
        std::uint16_t GetNumParams() override;

        // The client, created on first use.
        std::shared_ptr<V2::KAbstractQueryClient> GetQueryClient();
        const KQueryContext& GetContext() const { return m_context; }

        // One pushed value as the service's query parameter: (service type, text or NULL).
        KParameterValue GetCorvalynParamFromPushedParam(const KCVDatatype& in_type,
                                                        const DriverSupport::PushedParamData& in_record) const;

        static bool HasDDLStatements(const std::string& in_query);
        static bool HasDMLStatements(const std::string& in_query);
        static bool HasScriptStatements(const std::string& in_query);
        static bool IsParameterizedQueryCandidate(const std::string& in_query);

    protected:
        virtual void InitializeQueryClient();
        // Adds the results of the job that just finished.
        virtual void ManageResultsAndAdd();
        // The result columns known at prepare time; owned by the context or the executor.
        virtual DSI::DSIResultSetColumns* PrepareColumnMetadata() = 0;
        // Back to the state before an execution; a re-execution never sees the previous job.
        virtual void ResetExecute(DSI::IParameterSetStatusSet* in_statusSet);

        // Sets the current record's class flags from the text (script wins over DML over DDL).
        void Classify();
        // The context's parameter values from the pushed values of set in_setNumber (1-based).
        void GetBoundParameters(std::uint64_t in_setNumber, std::uint16_t in_count);
        // One result for the current record: a row count or a result set.
        void AddResultOfCurrent();

        Support::ILogger* m_log;
        KQueryContext m_context;
        const KConnectionSettings* m_settings;
        KSessionState* m_sessionState;
        Support::SharedRef<CorvalynApi::V3::KClientManager> m_clientManager;
        std::shared_ptr<ICodec> m_codec;
        KResults m_results;

    private:
        std::mutex m_clientLock;
        std::shared_ptr<V2::KAbstractQueryClient> m_client;
    };

    class KStandardQueryExecutor : public KAbstractQueryExecutor
    {
    public:
        KStandardQueryExecutor(Support::ILogger* in_log, std::string in_query, const KConnectionSettings* in_settings,
                               KSessionState* in_sessionState,
                               Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                               std::shared_ptr<ICodec> in_codec, bool in_isDirectExecute);
        ~KStandardQueryExecutor() override;

        void PopulateParameters(DSI::IParameterRegistrar& in_registrar) override;

    protected:
        void ManageResultsAndAdd() override;
        DSI::DSIResultSetColumns* PrepareColumnMetadata() override;
    };

    class KLegacyQueryExecutor : public KAbstractQueryExecutor
    {
    public:
        KLegacyQueryExecutor(Support::ILogger* in_log, std::string in_query, const KConnectionSettings* in_settings,
                             KSessionState* in_sessionState,
                             Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                             std::shared_ptr<ICodec> in_codec, bool in_isDirectExecute);
        ~KLegacyQueryExecutor() override;

    protected:
        DSI::DSIResultSetColumns* PrepareColumnMetadata() override;
    };

    class KSchemaOnlyQueryExecutor : public KAbstractQueryExecutor
    {
    public:
        KSchemaOnlyQueryExecutor(Support::ILogger* in_log, std::string in_query, const KConnectionSettings* in_settings,
                                 KSessionState* in_sessionState,
                                 Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                                 std::shared_ptr<ICodec> in_codec, bool in_isDirectExecute);
        ~KSchemaOnlyQueryExecutor() override;

        void Execute(Support::IWarningListener* in_listener, DSI::IParameterSetIter* in_inputParameters,
                     DSI::IParameterSetIter* in_outputParameters, DSI::IParameterSetStatusSet* in_statusSet) override;

    protected:
        void ManageResultsAndAdd() override;
        DSI::DSIResultSetColumns* PrepareColumnMetadata() override;

    private:
        bool m_prepareMetadataNow;
        std::unique_ptr<DSI::DSIResultSetColumns> m_schemaColumns;
        std::shared_ptr<CorvalynApi::V3::KHTTPResponse> m_lastResponse;
    };
}

#endif
