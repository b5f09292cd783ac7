#include "Driver/KevraAPI/ThreadpoolFetcher/KThreadpoolFetcher.h"

#include "Driver/Core/KDriver.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/KClientManager.h"

#include <utility>

namespace Drovo::Kevra
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KThreadpoolFetcher";

        // Lets the pool run a task whose owner is someone else: the pool destroys only this.
        class KBorrowedTask : public Support::ITask
        {
        public:
            explicit KBorrowedTask(KAbstractTask* in_task) : m_task(in_task) {}
            void Run() override { m_task->Run(); }

        private:
            KAbstractTask* m_task;
        };

        Support::AutoPtr<Support::ThreadPool> MakePrivatePool()
        {
            const std::int32_t limit = GetDriverSetting(MAX_THREADS).GetValue().GetInt32Value();
            // 0, and any value below it, leaves the pool without a thread limit.
            return Support::AutoPtr<Support::ThreadPool>(
                new Support::ThreadPool((0 < limit) ? static_cast<std::uint32_t>(limit) : 0u));
        }
    }

    void KFetcherFunctor::Swap(KFetcherFunctor& io_other) noexcept
    {
        std::swap(m_target, io_other.m_target);
    }

    void KFetcherFunctor::operator()()
    {
        if (nullptr != m_target)
        {
            m_target->PostTaskFromFunctor(this);
        }
    }

    KThreadpoolFetcher::KThreadpoolFetcher(Support::ILogger* in_log,
                                           Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                                           Support::AutoPtr<Support::ThreadPool> in_pool)
        : m_log(in_log), m_clientManager(std::move(in_clientManager)), m_threadPool(std::move(in_pool))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "KThreadpoolFetcher", "unused");
        if (m_threadPool.IsNull())
        {
            m_threadPool = MakePrivatePool();
        }
    }

    KThreadpoolFetcher::~KThreadpoolFetcher()
    {
        ENTRANCE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~KThreadpoolFetcher", "unused");
        // A task must never be destroyed while a pool thread still runs it, and a started pool
        // must be stopped before it goes.
        try
        {
            StopBase();
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~KThreadpoolFetcher");
        }
    }

    Support::AutoPtr<KAbstractReusableTask> KThreadpoolFetcher::GetNextAvailableTask()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "GetNextAvailableTask", "unused");
        Support::CriticalSectionLock fetchLock(m_fetchLock);
        Support::AutoPtr<KAbstractReusableTask> result;
        {
            Support::CriticalSectionLock listLock(m_listLock);
            if (m_tasks.empty())
            {
                return result;
            }
            PostedEntry& oldest = m_tasks.front();
            if (oldest.m_task->IsFinished())
            {
                // Finishing is a task's last step: its run returns at once.
                oldest.m_receipt.Wait();
            }
            else if (oldest.m_task->IsCanceled())
            {
                // A cancelled task still queued never runs; one that is running is handed out only
                // once its run is over, or it would be reset and posted again while it runs.
                oldest.m_receipt.Cancel();
                if (!oldest.m_receipt.IsDone())
                {
                    return result;
                }
            }
            else
            {
                return result;
            }
            TRACE_LOG(m_log, NS, CLASS, "GetNextAvailableTask", "Recycling task.");
            result = std::move(oldest.m_task);
            m_tasks.pop_front();
        }
        result->Reset();
        return result;
    }

    bool KThreadpoolFetcher::IsStopped() const
    {
        return STATE_RUNNING < m_state.load();
    }

    Support::PostedTask KThreadpoolFetcher::PostTask(KAbstractTask* in_task)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PostTask", "unused");
        if (IsStopped())
        {
            DEBUG_LOG(m_log, NS, CLASS, "PostTask",
                      "Threadpool fetcher is stopped. Start fetcher again before posting a task.");
            return Support::PostedTask();
        }
        return m_threadPool->Post(std::make_unique<KBorrowedTask>(in_task));
    }

    void KThreadpoolFetcher::PostTask(Support::AutoPtr<KAbstractReusableTask> in_task)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PostTask", "unused");
        // Posting and listing are one step under the list lock, and Stop enters the stopping state
        // under it too: every task that reached the pool is in the list before Stop drains it.
        Support::CriticalSectionLock listLock(m_listLock);
        PostedEntry entry{std::move(in_task), Support::PostedTask()};
        entry.m_receipt = PostTask(entry.m_task.Get());
        m_tasks.push_back(std::move(entry));
    }

    void KThreadpoolFetcher::PostTaskFromFunctor(IKFunctor* /*in_functor*/) {}

    void KThreadpoolFetcher::Start()
    {
        const State state = m_state.load();
        if ((STATE_NEW != state) && (STATE_STOPPED != state))
        {
            return;
        }
        if (m_threadPool->IsStopped())
        {
            m_threadPool->Start();
        }
        m_state.store(STATE_RUNNING);
    }

    void KThreadpoolFetcher::Stop()
    {
        StopBase();
    }

    void KThreadpoolFetcher::SetStopping()
    {
        Support::CriticalSectionLock listLock(m_listLock);
        if (STATE_STOPPED != m_state.load())
        {
            m_state.store(STATE_STOPPING);
        }
    }

    void KThreadpoolFetcher::StopBase()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Stop", "unused");
        if (STATE_STOPPED == m_state.load())
        {
            return;
        }
        SetStopping();

        // Queued tasks are withdrawn first, so that no thread freed by a cancellation below picks
        // one up; then the list is emptied, so no task can be recycled any more.
        std::list<PostedEntry> released;
        {
            Support::CriticalSectionLock fetchLock(m_fetchLock);
            Support::CriticalSectionLock listLock(m_listLock);
            for (PostedEntry& entry : m_tasks)
            {
                entry.m_receipt.Cancel();
            }
            released.swap(m_tasks);
        }
        // Cancelling tells a task's futures, whose listeners may post: no fetcher lock is held.
        for (PostedEntry& entry : released)
        {
            if (!entry.m_task->IsCanceled() && !entry.m_task->IsFinished())
            {
                entry.m_task->Cancel();
            }
        }

        // Outside the fetcher's locks: a running task may still reach PostTaskFromFunctor.
        if (!m_threadPool->IsStopped())
        {
            m_threadPool->Stop();
        }
        for (PostedEntry& entry : released)
        {
            entry.m_receipt.Wait();
        }
        released.clear();
        m_state.store(STATE_STOPPED);
    }

    std::size_t KThreadpoolFetcher::GetTaskCount()
    {
        Support::CriticalSectionLock listLock(m_listLock);
        return m_tasks.size();
    }
}
