// KApiTask<Request>: the base of the metadata engine's REST tasks: one request of the service run on
// a pool thread, cancellable from any thread. m_lock (re-entrant) is held by Run across the
// request's execution and by whatever replaces or changes the request meanwhile; the request
// pointer itself is also guarded by m_requestLock, which Cancel takes (never m_lock) to abort a
// transfer in progress. IsCanceled is true once the task is marked cancelled and its request
// reports itself cancelled. The destructor takes m_lock once, so that a run still executing ends
// first. A task may follow its statement's cancel flag: every request it runs follows it too.
#ifndef DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_TASKS_KAPITASK_H
#define DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_TASKS_KAPITASK_H

#include "Driver/KevraAPI/CorvalynApi/V3/Client/KClientManager.h"
#include "Driver/Utils/Threadpool/KAbstractTask.h"
#include "Support/AutoPtr.h"
#include "Support/CriticalSection.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/SharedRef.h"

#include <mutex>

namespace Drovo::Kevra::CorvalynApi::V3
{
    template <typename Request>
    class KApiTask : public KAbstractReusableTask
    {
    public:
        KApiTask(Support::ILogger* in_log, Support::SharedRef<KClientManager> in_clientManager)
            : KAbstractReusableTask(in_log), m_clientManager(std::move(in_clientManager))
        {
        }

        ~KApiTask() override
        {
            {
                Support::CriticalSectionLock lock(m_lock);
            }
            m_clientManager = nullptr;
        }

        bool IsCanceled() const override
        {
            if (!KAbstractTask::IsCanceled())
            {
                return false;
            }
            std::lock_guard<std::mutex> lock(m_requestLock);
            return m_request.IsNull() || m_request->IsCancelled();
        }

        // Before the task is posted: the flag its requests follow (may be null).
        void FollowCancelFlag(KSharedCancelFlag in_flag) { m_followedCancel = std::move(in_flag); }

    protected:
        // The cancelled mark alone, without asking the request.
        bool IsMarkedCancelled() const { return KAbstractTask::IsCanceled(); }

        // Installs a new request (under m_lock and the pointer lock); the old one is destroyed.
        void ReplaceRequest(Support::AutoPtr<Request> in_request)
        {
            Support::CriticalSectionLock lock(m_lock);
            {
                std::lock_guard<std::mutex> pointerLock(m_requestLock);
                std::swap(m_request, in_request);
            }
        }

        // Aborts the transfer of the current request, if any; never waits for Run.
        void CancelRequest()
        {
            std::lock_guard<std::mutex> lock(m_requestLock);
            if (!m_request.IsNull())
            {
                m_request->Cancel();
            }
        }

        // Runs the request through the client manager under m_lock.
        template <typename Response>
        void ExecuteRequest(Response& io_response)
        {
            Support::CriticalSectionLock lock(m_lock);
            m_request->FollowCancelFlag(m_followedCancel.get());
            m_clientManager->ExecuteRetriable(*m_request, io_response);
        }

        // Runs a task's body; a failure is handed to in_settle as an ErrorException (anything else
        // is converted to one), and whatever in_settle raises is dropped: a pool task never throws.
        template <typename Body, typename Settle>
        static void RunSettlingFailures(Body in_body, Settle in_settle) noexcept
        {
            try
            {
                try
                {
                    in_body();
                }
                catch (const Support::ErrorException& e)
                {
                    in_settle(e);
                }
                catch (...)
                {
                    in_settle(Support::ErrorException::GetCurrentExceptionAsErrorException());
                }
            }
            catch (...)
            {
            }
        }

        Support::AutoPtr<Request> m_request;
        Support::CriticalSection m_lock;
        Support::SharedRef<KClientManager> m_clientManager;

    private:
        mutable std::mutex m_requestLock;
        KSharedCancelFlag m_followedCancel;
    };
}

#endif
