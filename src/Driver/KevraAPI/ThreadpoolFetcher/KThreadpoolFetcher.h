// KThreadpoolFetcher: the base of every fetcher that reads paged results on worker threads (the REST
// result fetcher and the metadata engine's list fetchers). It owns a private pool limited by the
// driver setting "MaxThreads" (0: no limit), keeps the reusable tasks it posted in posting order so
// that the oldest one can be recycled for the next page once its run is over, and cancels
// outstanding work on Stop. Subclasses decide what a task is and when to post one.
//
// Ownership: reusable tasks belong to the task list; the pool only runs them (through a receipt
// the list keeps), and a task is destroyed only after its run has returned or it was withdrawn
// from the pool's queue. Plain tasks stay their poster's, who keeps them alive until they ran.
//
// Threads: the owner calls the constructor, Start, Stop and the destructor; worker threads call
// PostTaskFromFunctor (through a KFetcherFunctor, when a task hands on its page token) and from
// there GetNextAvailableTask and PostTask. Lock order: fetch lock, then list lock; the pool's own
// lock comes after both. No lock of the fetcher is held while Stop waits for running tasks.
#ifndef DROVO_DRIVER_KEVRAAPI_THREADPOOLFETCHER_KTHREADPOOLFETCHER_H
#define DROVO_DRIVER_KEVRAAPI_THREADPOOLFETCHER_KTHREADPOOLFETCHER_H

#include "Driver/Utils/Threadpool/KAbstractTask.h"
#include "Support/AutoPtr.h"
#include "Support/CriticalSection.h"
#include "Support/ILogger.h"
#include "Support/SharedRef.h"
#include "Support/Threading/ThreadPool.h"

#include <atomic>
#include <cstdint>
#include <list>

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KClientManager;
}

namespace Drovo::Kevra
{
    class KThreadpoolFetcher;

    // A call without arguments, as page-token promises carry it (copied into every store).
    class IKFunctor
    {
    public:
        virtual ~IKFunctor() = default;
        virtual void operator()() = 0;
    };

    // Tells its target fetcher that a task has handed on a page token. Copies share the target.
    class KFetcherFunctor : public IKFunctor
    {
    public:
        KFetcherFunctor() = default;
        explicit KFetcherFunctor(KThreadpoolFetcher* in_target) : m_target(in_target) {}

        void SetTarget(KThreadpoolFetcher* in_target) { m_target = in_target; }
        KThreadpoolFetcher* GetTarget() const { return m_target; }
        void Swap(KFetcherFunctor& io_other) noexcept;

        // The target's PostTaskFromFunctor with this functor; nothing without a target.
        void operator()() override;

    private:
        KThreadpoolFetcher* m_target = nullptr;
    };

    class KThreadpoolFetcher
    {
    public:
        enum State : std::int32_t
        {
            STATE_NEW = 0,
            STATE_RUNNING = 1,
            STATE_STOPPING = 2,
            STATE_STOPPED = 3
        };

        // in_log (not owned) may be null. An empty in_pool gives a private pool limited by the
        // driver setting "MaxThreads".
        KThreadpoolFetcher(Support::ILogger* in_log,
                           Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                           Support::AutoPtr<Support::ThreadPool> in_pool);
        KThreadpoolFetcher(const KThreadpoolFetcher&) = delete;
        KThreadpoolFetcher& operator=(const KThreadpoolFetcher&) = delete;

        // Stops a fetcher that is not stopped yet (owners stop it first, so that their own
        // override runs), then releases the tasks and the pool.
        virtual ~KThreadpoolFetcher();

        // The oldest posted task, reset, once its run is over and it finished or was cancelled;
        // empty otherwise (a younger finished task is never handed out before it).
        virtual Support::AutoPtr<KAbstractReusableTask> GetNextAvailableTask();

        // True while stopping or stopped.
        virtual bool IsStopped() const;

        // Posts a task the caller keeps, unless stopped; the receipt is empty when not posted.
        // Posting before Start raises the pool's "CannotPostTaskToInactiveThreadPool".
        virtual Support::PostedTask PostTask(KAbstractTask* in_task);

        // Posts through the plain PostTask and keeps the task; a task refused because the fetcher
        // is stopping or stopped still joins the list and is released by Stop or the destructor.
        virtual void PostTask(Support::AutoPtr<KAbstractReusableTask> in_task);

        // Called on the worker whose task has just handed on its page token. Does nothing here.
        virtual void PostTaskFromFunctor(IKFunctor* in_functor);

        // New or stopped: running, and the pool started when it is inactive.
        virtual void Start();

        // Cancels every task, stops the pool and releases the tasks once their runs are over.
        virtual void Stop();

        // Before Start: the cancel flag the requests of the tasks made from now on follow.
        void FollowCancelFlag(KSharedCancelFlag in_flag) { m_followedCancel = std::move(in_flag); }
        // For diagnostics and tests.
        State GetState() const { return m_state.load(); }
        std::size_t GetTaskCount();
        Support::ThreadPool& GetThreadPool() { return *m_threadPool; }

    protected:
        // Enters the stopping state (unless stopped): nothing is posted from here on. For an
        // override of Stop that cancels its own work before the base Stop runs.
        void SetStopping();

        Support::ILogger* m_log;
        Support::SharedRef<CorvalynApi::V3::KClientManager> m_clientManager;
        KSharedCancelFlag m_followedCancel;

    private:
        struct PostedEntry
        {
            Support::AutoPtr<KAbstractReusableTask> m_task;
            // Empty when the task was never handed to the pool.
            Support::PostedTask m_receipt;
        };

        void StopBase();

        std::atomic<State> m_state{STATE_NEW};
        std::list<PostedEntry> m_tasks;
        Support::CriticalSection m_listLock;
        Support::CriticalSection m_fetchLock;
        Support::AutoPtr<Support::ThreadPool> m_threadPool;
    };
}

#endif
