// KValidateProjectTask: checks one of the connection's additional projects before it is listed:
// datasets.list of the project with one result per page, true when a dataset came back. Any
// failure of the request (no such project, no permission, service errors) validates as false; a
// cancellation before the result stores KTaskCancelledException. Run once on a temporary pool;
// the result promise lives as long as the task.
#ifndef DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_TASKS_KVALIDATEPROJECTTASK_H
#define DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_TASKS_KVALIDATEPROJECTTASK_H

#include "Driver/DataEngine/MetadataEngine/V1/Tasks/KApiTask.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KDatasets.h"
#include "DriverSupport/Concurrency/DSPromise.h"
#include "DriverSupport/Concurrency/INotifiable.h"

#include <mutex>
#include <string>

namespace Drovo::Kevra::MetadataEngine::V1
{
    class KValidateProjectTask : public CorvalynApi::V3::KApiTask<CorvalynApi::V3::KDatasetsListRequest>,
                                 public DriverSupport::INotifiable
    {
    public:
        KValidateProjectTask(std::string in_projectId, Support::ILogger* in_log,
                             Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager);
        ~KValidateProjectTask() override;

        void Run() override;
        void Cancel() override;
        void Notify() override;
        // The mark alone: a validation's request is never aborted.
        bool IsCanceled() const override { return IsMarkedCancelled(); }

        DriverSupport::DSFuture<bool> GetResultFuture() { return m_resultPromise.GetFuture(); }
        const std::string& GetProjectId() const { return m_projectId; }

    private:
        void SettleResult(bool in_isValid);

        std::string m_projectId;
        std::mutex m_resultLock;
        DriverSupport::DSPromise<bool> m_resultPromise;
    };
}

#endif
