/*
 * Fills the JSON bodies that name or create a dataset. Each setter stores its value in a field and
 * then passes that field to the base class under the service's member name. Setters that take a
 * nested object ignore a null pointer, and each returns the object itself so that calls can be
 * chained.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/KDatasetReference.h"

namespace Drovo::Kevra::CorvalynApi::V3
{
    // Goes through the setters so that fields and JSON members agree; "projectId" is set first.
    KDatasetReference::KDatasetReference(std::string in_projectId, std::string in_datasetId)
    {
        SetProjectId(std::move(in_projectId));
        SetDatasetId(std::move(in_datasetId));
    }

    KDatasetReference& KDatasetReference::SetProjectId(std::string in_projectId)
    {
        m_projectId = std::move(in_projectId);
        // Reads the field, because the parameter was moved from above.
        SetStringMember("projectId", m_projectId);
        return *this;
    }

    KDatasetReference& KDatasetReference::SetDatasetId(std::string in_datasetId)
    {
        m_datasetId = std::move(in_datasetId);
        SetStringMember("datasetId", m_datasetId);
        return *this;
    }

    KDatasetsInsertRequestBody&
    KDatasetsInsertRequestBody::SetDatasetReference(Support::AutoPtr<KDatasetReference> in_reference)
    {
        // A null pointer changes nothing: a reference set earlier stays attached.
        if (in_reference)
        {
            m_datasetReference = std::move(in_reference);
            // The object is reached through the field, which owns it after the move.
            AttachMember("datasetReference", *m_datasetReference);
        }
        return *this;
    }

    KDatasetsInsertRequestBody& KDatasetsInsertRequestBody::SetEncryptionConfiguration(
        Support::AutoPtr<DSRequestBodyElement<DSJsonValue>> in_configuration)
    {
        if (in_configuration)
        {
            m_encryptionConfiguration = std::move(in_configuration);
            AttachMember("destinationEncryptionConfiguration", *m_encryptionConfiguration);
        }
        return *this;
    }

    // The number is sent as decimal text: one hour, 3600000, becomes "3600000". The 32-bit
    // parameter limits the value to 4294967295 ms, a little under 50 days.
    KDatasetsInsertRequestBody& KDatasetsInsertRequestBody::SetDefaultTableExpirationMs(std::uint32_t in_milliseconds)
    {
        m_defaultTableExpirationMs = std::to_string(in_milliseconds);
        SetStringMember("defaultTableExpirationMs", m_defaultTableExpirationMs);
        return *this;
    }

    KDatasetsInsertRequestBody& KDatasetsInsertRequestBody::SetDescription(std::string in_description)
    {
        m_description = std::move(in_description);
        SetStringMember("description", m_description);
        return *this;
    }

    KDatasetsInsertRequestBody& KDatasetsInsertRequestBody::SetFriendlyName(std::string in_friendlyName)
    {
        m_friendlyName = std::move(in_friendlyName);
        SetStringMember("friendlyName", m_friendlyName);
        return *this;
    }
}
