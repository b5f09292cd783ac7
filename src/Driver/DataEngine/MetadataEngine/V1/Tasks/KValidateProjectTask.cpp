/*
 * Decides whether a project is usable by listing its datasets, and delivers the answer through a
 * promise held as a member. The constructor leaves the request null when the id is rejected, and
 * Run turns that, an exception or an empty list into false. Run and Cancel both check IsSet under
 * m_resultLock, so whichever settles first decides the result.
 */
#include "Driver/DataEngine/MetadataEngine/V1/Tasks/KValidateProjectTask.h"

#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"

#include <vector>

namespace Drovo::Kevra::MetadataEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Kevra::MetadataEngine::V1";
        constexpr const char* CLASS = "KValidateProjectTask";
    }

    KValidateProjectTask::KValidateProjectTask(std::string in_projectId, Support::ILogger* in_log,
                                               Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager)
        : KApiTask(in_log, std::move(in_clientManager)), m_projectId(std::move(in_projectId))
    {
        TRACE_LOG(m_log, NS, CLASS, CLASS, "Constructing task.");
        try
        {
            ReplaceRequest(Support::AutoPtr<CorvalynApi::V3::KDatasetsListRequest>(
                new CorvalynApi::V3::KDatasetsListRequest(m_log, m_projectId)));
        }
        catch (const Support::ErrorException&)
        {
            // An id that cannot name a project (empty, or not a resource id) validates as false.
        }
        m_resultPromise.SetCancelNotifiable(this);
    }

    KValidateProjectTask::~KValidateProjectTask()
    {
        TRACE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~KValidateProjectTask", "~KValidateProjectTask");
        // Settles an open promise with the cancellation error while the promise still exists, so a
        // waiter is released; only then is the link back to the task removed.
        Cancel();
        m_resultPromise.SetCancelNotifiable(nullptr);
    }

    void KValidateProjectTask::SettleResult(bool in_isValid)
    {
        std::lock_guard<std::mutex> lock(m_resultLock);
        if (!m_resultPromise.IsSet())
        {
            m_resultPromise.Set(Support::AutoPtr<bool>(new bool(in_isValid)));
        }
    }

    void KValidateProjectTask::Run()
    {
        TRACE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "Run", "Run");
        SetThreadId(KevraApiExceptions::CurrentThreadId());
        try
        {
            INFO_LOG(m_log, NS, CLASS, "Run", "Validating project: %s", m_projectId.c_str());
            // Answered without contacting the service. This path leaves early, so it has to mark
            // the task finished itself.
            if (m_request.IsNull())
            {
                SettleResult(false);
                SetFinished();
                return;
            }
            {
                Support::CriticalSectionLock lock(m_lock);
                // One entry is enough, since the answer depends only on whether the list is empty.
                m_request->SetMaxResults(1);
            }
            CorvalynApi::V3::KDatasetsListResponse response(m_log, *m_request, Support::drovo_wstring());
            ExecuteRequest(response);
            std::vector<std::string> datasets;
            response.ConsumeParsedDatasets(datasets);
            // A marked task leaves the promise to Cancel; without this test a list that arrived in
            // time could be stored before the cancellation error.
            if (!IsMarkedCancelled())
            {
                SettleResult(!datasets.empty());
            }
        }
        catch (...)
        {
            try
            {
                // Does nothing if Cancel has already settled the promise. The inner try keeps a
                // failure to store the result from leaving Run, so SetFinished is still reached.
                SettleResult(false);
            }
            catch (...)
            {
            }
        }
        SetFinished();
    }

    void KValidateProjectTask::Cancel()
    {
        TRACE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "Cancel", "Cancel");
        // A repeated call, or one after Run has finished, changes nothing, which lets the
        // destructor call Cancel unconditionally.
        if (IsMarkedCancelled() || IsFinished())
        {
            return;
        }
        try
        {
            KAbstractTask::Cancel();
            std::lock_guard<std::mutex> lock(m_resultLock);
            if (!m_resultPromise.IsSet())
            {
                m_resultPromise.SetError(
                    KevraApiExceptions::KTaskCancelledException(CLASS, KevraApiExceptions::CurrentThreadId()));
            }
        }
        catch (...)
        {
        }
    }

    void KValidateProjectTask::Notify()
    {
        TRACE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "Notify", "Notify");
        Cancel();
    }
}
