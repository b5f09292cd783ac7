/*
 * Fills the JSON bodies that start a job, in two shapes. For a job insert, the query settings go
 * into a KJobConfigurationQuery, that into a KJobConfiguration, and that into the
 * KJobsInsertRequestBody beside an optional job reference. KJobsQueryRequestBody is the flat form,
 * with the query text and its options directly at the top level. Setters write their JSON member
 * at once and return the object for chaining; those that take a nested object ignore null.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/KJobConfiguration.h"

namespace Drovo::Kevra::CorvalynApi::V3
{
    KJobConfigurationQuery::KJobConfigurationQuery() = default;
    KJobConfigurationQuery::~KJobConfigurationQuery() = default;

    // This is the statement's text. In a job insert it ends up at configuration.query.query,
    // because KJobConfiguration names its nested object "query" too.
    KJobConfigurationQuery& KJobConfigurationQuery::SetQuery(std::string in_query)
    {
        m_query = std::move(in_query);
        SetStringMember("query", m_query);
        return *this;
    }

    // The flag goes straight into the JSON and has no field here. False is passed on just like
    // true, so calling this with false is not the same as leaving the call out.
    KJobConfigurationQuery& KJobConfigurationQuery::SetUseQueryCache(bool in_flag)
    {
        SetBoolMember("useQueryCache", in_flag);
        return *this;
    }

    KJobConfigurationQuery& KJobConfigurationQuery::SetUseLegacySql(bool in_flag)
    {
        SetBoolMember("useLegacySql", in_flag);
        return *this;
    }

    KJobConfigurationQuery& KJobConfigurationQuery::SetCreateSession(bool in_flag)
    {
        SetBoolMember("createSession", in_flag);
        return *this;
    }

    KJobConfigurationQuery& KJobConfigurationQuery::SetAllowLargeResults(bool in_flag)
    {
        SetBoolMember("allowLargeResults", in_flag);
        return *this;
    }

    // Null keeps the dataset set before, so a caller may pass an optional dataset without testing
    // it.
    KJobConfigurationQuery& KJobConfigurationQuery::SetDefaultDataset(AutoPtr<KDatasetReference> in_dataset)
    {
        if (in_dataset)
        {
            m_defaultDataset = std::move(in_dataset);
            // The parameter gave up the object in the move, so it is reached through the field
            // that now owns it.
            AttachMember("defaultDataset", *m_defaultDataset);
        }
        return *this;
    }

    // Null leaves the body as it was; it does not remove a table set earlier.
    KJobConfigurationQuery& KJobConfigurationQuery::SetDestinationTable(AutoPtr<KTableReference> in_table)
    {
        if (in_table)
        {
            m_destinationTable = std::move(in_table);
            AttachMember("destinationTable", *m_destinationTable);
        }
        return *this;
    }

    // Goes under the same member name as in KDatasetsInsertRequestBody, but here it applies to the
    // query's configuration object.
    KJobConfigurationQuery&
    KJobConfigurationQuery::SetDestinationEncryptionConfiguration(AutoPtr<KEncryptionConfiguration> in_configuration)
    {
        if (in_configuration)
        {
            m_encryptionConfiguration = std::move(in_configuration);
            AttachMember("destinationEncryptionConfiguration", *m_encryptionConfiguration);
        }
        return *this;
    }

    // The text is passed on as given; its value is not checked here.
    KJobConfigurationQuery& KJobConfigurationQuery::SetWriteDisposition(std::string in_disposition)
    {
        m_writeDisposition = std::move(in_disposition);
        SetStringMember("writeDisposition", m_writeDisposition);
        return *this;
    }

    KJobConfiguration::KJobConfiguration() = default;
    KJobConfiguration::~KJobConfiguration() = default;

    // The flag is kept in a field as well as in the JSON, unlike the flags of
    // KJobConfigurationQuery. Both are written here, so they agree.
    KJobConfiguration& KJobConfiguration::SetDryRun(bool in_dryRun)
    {
        m_dryRun = in_dryRun;
        SetBoolMember("dryRun", in_dryRun);
        return *this;
    }

    // Takes over the nested query settings, while the SetQuery of KJobConfigurationQuery takes the
    // SQL text itself.
    KJobConfiguration& KJobConfiguration::SetQuery(AutoPtr<KJobConfigurationQuery> in_query)
    {
        if (in_query)
        {
            m_query = std::move(in_query);
            AttachMember("query", *m_query);
        }
        return *this;
    }

    // Each of this class's three setters adds only its own member, so a reference may carry a
    // location, say, without a job id.
    KJobReference& KJobReference::SetJobId(std::string in_jobId)
    {
        m_jobId = std::move(in_jobId);
        // The field is read because the parameter is empty or unspecified after the move.
        SetStringMember("jobId", m_jobId);
        return *this;
    }

    KJobReference& KJobReference::SetLocation(std::string in_location)
    {
        m_location = std::move(in_location);
        SetStringMember("location", m_location);
        return *this;
    }

    KJobReference& KJobReference::SetProjectId(std::string in_projectId)
    {
        m_projectId = std::move(in_projectId);
        SetStringMember("projectId", m_projectId);
        return *this;
    }

    KJobsInsertRequestBody::KJobsInsertRequestBody() = default;
    KJobsInsertRequestBody::~KJobsInsertRequestBody() = default;

    // Completes the chain of ownership: the body owns the configuration, which owns the query
    // settings, which own their dataset, table and encryption objects.
    KJobsInsertRequestBody& KJobsInsertRequestBody::SetConfiguration(AutoPtr<KJobConfiguration> in_configuration)
    {
        if (in_configuration)
        {
            m_configuration = std::move(in_configuration);
            AttachMember("configuration", *m_configuration);
        }
        return *this;
    }

    // With null the reference is left out, or stays as set before.
    KJobsInsertRequestBody& KJobsInsertRequestBody::SetJobReference(AutoPtr<KJobReference> in_reference)
    {
        if (in_reference)
        {
            m_jobReference = std::move(in_reference);
            AttachMember("jobReference", *m_jobReference);
        }
        return *this;
    }

    KJobsQueryRequestBody::KJobsQueryRequestBody() = default;
    KJobsQueryRequestBody::~KJobsQueryRequestBody() = default;

    // Here the text is the top-level "query" member itself, not a member of a nested object as in
    // a job insert.
    KJobsQueryRequestBody& KJobsQueryRequestBody::SetQuery(std::string in_query)
    {
        m_query = std::move(in_query);
        SetStringMember("query", m_query);
        return *this;
    }

    // Sits at the top level here, whereas a job insert carries the same flag inside
    // "configuration".
    KJobsQueryRequestBody& KJobsQueryRequestBody::SetDryRun(bool in_dryRun)
    {
        m_dryRun = in_dryRun;
        SetBoolMember("dryRun", in_dryRun);
        return *this;
    }

    // Passes 0 on like any other number, while SetMaxResults of KDatasetsListRequest leaves 0 out.
    // A caller that wants no limit member must not call this.
    KJobsQueryRequestBody& KJobsQueryRequestBody::SetMaxResults(std::uint64_t in_maxResults)
    {
        SetUInt64Member("maxResults", in_maxResults);
        return *this;
    }

    KJobsQueryRequestBody& KJobsQueryRequestBody::SetUseLegacySql(bool in_flag)
    {
        SetBoolMember("useLegacySql", in_flag);
        return *this;
    }

    // The unit is milliseconds, so ten seconds is 10000.
    KJobsQueryRequestBody& KJobsQueryRequestBody::SetTimeoutMs(std::uint64_t in_milliseconds)
    {
        SetUInt64Member("timeoutMs", in_milliseconds);
        return *this;
    }

    // The caller supplies the id; none is generated here when this is not called.
    KJobsQueryRequestBody& KJobsQueryRequestBody::SetRequestId(std::string in_requestId)
    {
        m_requestId = std::move(in_requestId);
        SetStringMember("requestId", m_requestId);
        return *this;
    }

    KJobsQueryRequestBody& KJobsQueryRequestBody::SetUseQueryCache(bool in_flag)
    {
        SetBoolMember("useQueryCache", in_flag);
        return *this;
    }

    KJobsQueryRequestBody& KJobsQueryRequestBody::SetCreateSession(bool in_flag)
    {
        SetBoolMember("createSession", in_flag);
        return *this;
    }

    // Written directly into this body, while a job insert carries the location inside its job
    // reference.
    KJobsQueryRequestBody& KJobsQueryRequestBody::SetLocation(std::string in_location)
    {
        m_location = std::move(in_location);
        SetStringMember("location", m_location);
        return *this;
    }

    // Works like the setter of the same name in KJobConfigurationQuery: null changes nothing, and
    // otherwise the body takes ownership before attaching the object.
    KJobsQueryRequestBody& KJobsQueryRequestBody::SetDefaultDataset(AutoPtr<KDatasetReference> in_dataset)
    {
        if (in_dataset)
        {
            m_defaultDataset = std::move(in_dataset);
            AttachMember("defaultDataset", *m_defaultDataset);
        }
        return *this;
    }
}
