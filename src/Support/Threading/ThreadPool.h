#pragma once
// Runs ITask objects on worker threads in posting order. A thread is started
// only when a task arrives and no thread is idle, up to the pool's limit;
// threads live until the last Stop, which runs every queued task before it
// joins them. Start and Stop are counted. Posting to a pool that is not
// started, or is stopping, throws "CannotPostTaskToInactiveThreadPool". The
// pool never deletes tasks: whoever posts a task owns it.

#include "Support/ConditionVariable.h"
#include "Support/Threading/Thread.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace Drovo::Support
{
    class ITask
    {
    public:
        virtual ~ITask() = default;

        // The task's work, on a pooled thread. Must not throw: an escaping
        // exception ends the process.
        virtual void Run() = 0;
    };

    class IThreadPool
    {
    public:
        virtual ~IThreadPool() = default;

        // Withdraws a task still waiting in the queue; true when withdrawn.
        virtual bool CancelQueuedTask(ITask* in_task) = 0;

        virtual void Post(ITask* in_task) = 0;
    };

    // Told when a pooled thread starts serving (event 0) and stops (event 1);
    // the second argument is always 0.
    using ThreadCallback = void (*)(std::int32_t in_event, std::uintptr_t in_argument);

    class ThreadPool : public IThreadPool
    {
    public:
        static constexpr std::uint32_t NO_THREAD_LIMIT = 0xFFFFFFFFu;

        // No thread limit (the shared pool).
        ThreadPool();

        // At most in_threadLimit threads; 0 means no limit.
        explicit ThreadPool(std::uint32_t in_threadLimit);

        // Owners stop a pool before destroying it; queued tasks are not deleted.
        ~ThreadPool() override;

        void Start();

        // The last Stop runs every queued task, then joins and deletes the
        // threads. Never call it from a task of the same pool.
        void Stop();

        bool IsStopped();

        // Asserts a non-null task, then posts it.
        void PostTask(ITask* in_task);

        void Post(ITask* in_task) override;
        bool CancelQueuedTask(ITask* in_task) override;

        void SetThreadCallback(ThreadCallback in_callback);
        ThreadCallback GetThreadCallback();

        // For diagnostics and tests.
        std::uint32_t GetThreadCount();
        std::uint32_t GetThreadLimit() const { return m_threadLimit; }

    private:
        class PooledThread;

        void DoPostTask(ITask* in_task);

        // Blocks until a task is available; null when stopping with an empty queue.
        ITask* GetNextTask();

        // New tasks at the front, workers take from the back; null entries are
        // withdrawn tasks.
        std::deque<ITask*> m_taskQueue;
        std::vector<PooledThread*> m_threads;
        std::uint32_t m_idleThreads = 0;
        ConditionVariable m_condition;
        std::uint32_t m_startCount = 0;
        std::uint32_t m_threadLimit;
        bool m_isStopping = false;
        ThreadCallback m_threadCallback = nullptr;
    };
}
