// The bodies of jobs.insert (a job reference and a query configuration) and jobs.query (a flat
// query request). Members appear in the order their setters are first called; the query engine
// calls them in the service's order. The dry-run flags and the destination table stay readable
// after the JSON is built: the responses copy them.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KJOBCONFIGURATION_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KJOBCONFIGURATION_H

#include "Driver/KevraAPI/CorvalynApi/V3/KDatasetReference.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KQueryParameter.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KTableReference.h"

#include <cstdint>
#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    // Body of the query part of an insert job. Both mixin bases take the class itself as template
    // argument, and KJobsQueryRequestBody uses the same pair, so a change in them reaches both
    // kinds of request.
    class KJobConfigurationQuery : public KRequestBodyObject<DSJsonValue>,
                                   public KHasQueryParameters<KJobConfigurationQuery>,
                                   public KHasQueryProperties<KJobConfigurationQuery>
    {
    public:
        KJobConfigurationQuery();
        ~KJobConfigurationQuery() override;

        // The setters return the object itself so that calls can be chained; the order of the
        // chain is therefore the order of the JSON members.
        KJobConfigurationQuery& SetQuery(std::string in_query);
        KJobConfigurationQuery& SetUseQueryCache(bool in_flag);
        KJobConfigurationQuery& SetUseLegacySql(bool in_flag);
        KJobConfigurationQuery& SetCreateSession(bool in_flag);
        KJobConfigurationQuery& SetAllowLargeResults(bool in_flag);
        // Takes ownership of the element through the AutoPtr, as do the other setters with an
        // AutoPtr parameter.
        KJobConfigurationQuery& SetDefaultDataset(AutoPtr<KDatasetReference> in_dataset);
        KJobConfigurationQuery& SetDestinationTable(AutoPtr<KTableReference> in_table);
        KJobConfigurationQuery&
        SetDestinationEncryptionConfiguration(AutoPtr<KEncryptionConfiguration> in_configuration);
        KJobConfigurationQuery& SetWriteDisposition(std::string in_disposition);

        // An element with empty ids until SetDestinationTable gives one.
        const KTableReference& GetDestinationTable() const { return *m_destinationTable; }

    private:
        // Starts as null, unlike the two elements below, and has no getter, so a body without a
        // default dataset is a normal state.
        AutoPtr<KDatasetReference> m_defaultDataset;
        AutoPtr<KEncryptionConfiguration> m_encryptionConfiguration{new KEncryptionConfiguration()};
        // Holds an element from the start because GetDestinationTable dereferences it and
        // KJobsInsertResponse calls that for every insert, with or without a destination.
        AutoPtr<KTableReference> m_destinationTable{new KTableReference()};
        std::string m_query;
        std::string m_writeDisposition;
    };

    // Wraps the query part and adds the dry-run flag. KJobsInsertResponse reads both back through
    // the getters when it is constructed.
    class KJobConfiguration : public KRequestBodyObject<DSJsonValue>
    {
    public:
        KJobConfiguration();
        ~KJobConfiguration() override;

        KJobConfiguration& SetDryRun(bool in_dryRun);
        KJobConfiguration& SetQuery(AutoPtr<KJobConfigurationQuery> in_query);

        bool IsDryRun() const { return m_dryRun; }
        // Dereferences m_query without a test, so the pointer must hold an object whenever this is
        // called.
        const KJobConfigurationQuery& GetQuery() const { return *m_query; }

    private:
        // False until SetDryRun is called, so a body that never mentions a dry run is handled as a
        // real submission.
        bool m_dryRun = false;
        // The default element keeps GetQuery usable before SetQuery has been called.
        AutoPtr<KJobConfigurationQuery> m_query{new KJobConfigurationQuery()};
    };

    // Names the job that an insert is to create. The ID chosen here lets KJobsInsertResponse
    // recognise its own job when a re-sent request meets a conflict.
    class KJobReference : public KRequestBodyObject<DSJsonValue>
    {
    public:
        KJobReference& SetJobId(std::string in_jobId);
        KJobReference& SetLocation(std::string in_location);
        KJobReference& SetProjectId(std::string in_projectId);

        const std::string& GetJobId() const { return m_jobId; }
        const std::string& GetLocation() const { return m_location; }
        const std::string& GetProjectId() const { return m_projectId; }

    private:
        // Stays empty when the caller sets no ID; the conflict check in KJobsInsertResponse then
        // does not apply and the error goes to the caller.
        std::string m_jobId;
        std::string m_location;
        std::string m_projectId;
    };

    // Top-level document of an insert. Fill it before the response object is constructed, since
    // the response takes the dry-run flag, job ID, location and destination table from it at that
    // moment.
    class KJobsInsertRequestBody : public KRequestBodyDocument
    {
    public:
        KJobsInsertRequestBody();
        ~KJobsInsertRequestBody() override;

        KJobsInsertRequestBody& SetConfiguration(AutoPtr<KJobConfiguration> in_configuration);
        KJobsInsertRequestBody& SetJobReference(AutoPtr<KJobReference> in_reference);

        const KJobConfiguration& GetConfiguration() const { return *m_configuration; }
        const KJobReference& GetJobReference() const { return *m_jobReference; }

    private:
        // Both parts exist from construction, so the chained getters used by KJobsInsertResponse
        // reach an object even if a setter was never called.
        AutoPtr<KJobConfiguration> m_configuration{new KJobConfiguration()};
        AutoPtr<KJobReference> m_jobReference{new KJobReference()};
    };

    // Flat counterpart of the insert body: the query text and the options sit side by side in one
    // document. It has no job reference, so the job ID is known only from the answer.
    class KJobsQueryRequestBody : public KRequestBodyDocument,
                                  public KHasQueryParameters<KJobsQueryRequestBody>,
                                  public KHasQueryProperties<KJobsQueryRequestBody>
    {
    public:
        KJobsQueryRequestBody();
        ~KJobsQueryRequestBody() override;

        KJobsQueryRequestBody& SetQuery(std::string in_query);
        KJobsQueryRequestBody& SetDryRun(bool in_dryRun);
        // The value is not kept in a member, so it cannot be read back from the body; the same
        // holds for the timeout.
        KJobsQueryRequestBody& SetMaxResults(std::uint64_t in_maxResults);
        KJobsQueryRequestBody& SetUseLegacySql(bool in_flag);
        KJobsQueryRequestBody& SetTimeoutMs(std::uint64_t in_milliseconds);
        // The key by which the service recognises a re-sent request and answers the job the
        // first one made instead of running the statement again.
        KJobsQueryRequestBody& SetRequestId(std::string in_requestId);
        KJobsQueryRequestBody& SetUseQueryCache(bool in_flag);
        KJobsQueryRequestBody& SetCreateSession(bool in_flag);
        KJobsQueryRequestBody& SetLocation(std::string in_location);
        KJobsQueryRequestBody& SetDefaultDataset(AutoPtr<KDatasetReference> in_dataset);

        bool IsDryRun() const { return m_dryRun; }
        const std::string& GetRequestId() const { return m_requestId; }

    private:
        // Copied by KJobsQueryResponse, which then skips reading a job ID from the answer.
        bool m_dryRun = false;
        AutoPtr<KDatasetReference> m_defaultDataset;
        std::string m_location;
        std::string m_query;
        std::string m_requestId;
    };
}

#endif
