// KDatasetReference: names a dataset ("projectId", "datasetId") in job bodies and in the body of
// datasets.insert (KDatasetsInsertRequestBody, whose members appear in the order first set).
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KDATASETREFERENCE_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KDATASETREFERENCE_H

#include "Driver/KevraAPI/CorvalynApi/V3/KRequestBodyObject.h"
#include "Support/AutoPtr.h"

#include <cstdint>
#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    // Holds each id twice, as a plain field for the getters and as a JSON member for the body; the
    // setters update both, so a change must go through them.
    class KDatasetReference : public KRequestBodyObject<DSJsonValue>
    {
    public:
        // Starts with neither member set; the setters add them.
        KDatasetReference() = default;
        KDatasetReference(std::string in_projectId, std::string in_datasetId);

        KDatasetReference& SetProjectId(std::string in_projectId);
        KDatasetReference& SetDatasetId(std::string in_datasetId);

        // Returns the stored text without reading the JSON; it is empty until an id is set.
        const std::string& GetProjectId() const { return m_projectId; }
        const std::string& GetDatasetId() const { return m_datasetId; }

    private:
        std::string m_datasetId;
        std::string m_projectId;
    };

    // Owns the nested objects it is given and passes them on to the JSON document by reference.
    class KDatasetsInsertRequestBody : public KRequestBodyDocument
    {
    public:
        KDatasetsInsertRequestBody& SetDatasetReference(Support::AutoPtr<KDatasetReference> in_reference);
        // Takes the general element type, so this header needs no declaration of a concrete
        // encryption class.
        KDatasetsInsertRequestBody&
        SetEncryptionConfiguration(Support::AutoPtr<DSRequestBodyElement<DSJsonValue>> in_configuration);
        KDatasetsInsertRequestBody& SetDefaultTableExpirationMs(std::uint32_t in_milliseconds);
        KDatasetsInsertRequestBody& SetDescription(std::string in_description);
        KDatasetsInsertRequestBody& SetFriendlyName(std::string in_friendlyName);

    private:
        Support::AutoPtr<KDatasetReference> m_datasetReference;
        Support::AutoPtr<DSRequestBodyElement<DSJsonValue>> m_encryptionConfiguration;
        // Kept as text, the form in which the number goes into the JSON.
        std::string m_defaultTableExpirationMs;
        std::string m_description;
        std::string m_friendlyName;
    };
}

#endif
