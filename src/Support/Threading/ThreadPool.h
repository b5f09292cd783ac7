#pragma once
// Runs ITask objects on worker threads in posting order. A thread is started
// only when a task arrives and no thread is idle, up to the pool's limit (a
// thread the process cannot start fails the post only when the pool has none:
// else the task waits for one of its threads); threads live until the last
// Stop, which runs every queued task before it joins them. Start and Stop are
// counted. Posting to a pool that is not
// started, or is stopping, throws "CannotPostTaskToInactiveThreadPool".
//
// Ownership: a posted task belongs to the pool until it has run (or was
// withdrawn); the poster keeps a PostedTask receipt, through which it waits for
// the task, withdraws it while it is still queued, and takes it back once done.
// A task whose receipt was dropped is destroyed by the pool after it ran.

#include "Support/ConditionVariable.h"
#include "Support/ProcessLocks.h"
#include "Support/Threading/Thread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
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

    // One posted task and its completion, shared by the pool's queue, the worker that runs it and
    // the poster's receipts. Pools make one per post and hand out a PostedTask over it. Its state
    // moves once from queued to running (a worker claimed it) or to withdrawn (a receipt
    // cancelled it); whichever wins decides, so a task is never both run and withdrawn.
    class PooledJob
    {
    public:
        explicit PooledJob(std::unique_ptr<ITask> in_task);
        ~PooledJob();

        PooledJob(const PooledJob&) = delete;
        PooledJob& operator=(const PooledJob&) = delete;

        // On a worker, without any pool lock: runs the task unless it was withdrawn, then
        // completes the job.
        void RunIfClaimed();

        bool IsWithdrawn() const;

    private:
        friend class PostedTask;

        enum class State : std::uint8_t
        {
            QUEUED,
            RUNNING,
            DONE,
            WITHDRAWN
        };

        bool Withdraw();

        std::unique_ptr<ITask> m_task;
        std::atomic<State> m_state{State::QUEUED};
        std::promise<void> m_done;
        std::shared_future<void> m_completion;
    };

    // The poster's side of one posted task. Copies share the one task. Waiting,
    // withdrawing and taking back are safe from any thread and need no pool.
    class PostedTask
    {
    public:
        // An empty receipt: done, never cancelled, nothing to take back.
        PostedTask() = default;
        explicit PostedTask(std::shared_ptr<PooledJob> in_job);

        bool IsEmpty() const { return nullptr == m_job; }

        // True once the task has run or was withdrawn; never blocks.
        bool IsDone() const;

        // Blocks until the task has run or was withdrawn.
        void Wait() const;

        // The completion as a standard future, for callers that wait on several.
        std::shared_future<void> GetCompletion() const;

        // Withdraws the task if no worker has taken it yet: true when withdrawn
        // (it will never run and the receipt is done at once); false when it is
        // running, has run, or was withdrawn before.
        bool Cancel();

        // True when Cancel withdrew the task.
        bool WasCancelled() const;

        // Waits until done, then hands the task back; empty when it was taken
        // back already (or for an empty receipt). One holder takes it back.
        std::unique_ptr<ITask> TakeTask();

    private:
        std::shared_ptr<PooledJob> m_job;
    };

    class IThreadPool
    {
    public:
        virtual ~IThreadPool() = default;

        // Queues the task; the pool owns it from here on (see PostedTask).
        virtual PostedTask Post(std::unique_ptr<ITask> in_task) = 0;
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

        // Owners stop a pool before destroying it; a task still queued then is
        // destroyed with its last receipt, unrun.
        ~ThreadPool() override;

        void Start();

        // The last Stop runs every queued task, then joins and deletes the
        // threads. Never call it from a task of the same pool.
        void Stop();

        bool IsStopped();

        // Asserts a non-null task, then posts it.
        PostedTask PostTask(std::unique_ptr<ITask> in_task);

        // A null task is queued as an entry that a worker discards.
        PostedTask Post(std::unique_ptr<ITask> in_task) override;

        void SetThreadCallback(ThreadCallback in_callback);
        ThreadCallback GetThreadCallback();

        // For diagnostics and tests.
        std::uint32_t GetThreadCount();
        std::uint32_t GetThreadLimit() const { return m_threadLimit; }

    private:
        class PooledThread;

        PostedTask DoPostTask(std::unique_ptr<ITask> in_task);

        // Blocks until a job is available; null when stopping with an empty queue.
        std::shared_ptr<PooledJob> GetNextJob();

        // New jobs at the front, workers take from the back; withdrawn jobs stay
        // until a worker discards them.
        std::deque<std::shared_ptr<PooledJob>> m_taskQueue;
        std::vector<std::unique_ptr<PooledThread>> m_threads;
        std::uint32_t m_idleThreads = 0;
        ConditionVariable m_condition;
        std::uint32_t m_startCount = 0;
        std::uint32_t m_threadLimit;
        bool m_isStopping = false;
        ThreadCallback m_threadCallback = nullptr;

        // Fork takes the pool's lock. In the child the parent's workers do not exist and the tasks
        // queued for them are the parent's: the pool forgets both (unjoined, unrun, not destroyed),
        // and makes its condition anew, since its waiters were those workers. A task posted in the
        // child starts a worker of the child's.
        static void ForgetParentThreads(void* io_pool) noexcept;
        ProcessLock m_forkEntry{
            "thread pool", ProcessLockRank::Leaf,           ProcessLockAtFork::TakenAndRemadeInChild, m_condition,
            this,          &ThreadPool::ForgetParentThreads};
    };
}
