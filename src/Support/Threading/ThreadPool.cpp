#include "Support/Threading/ThreadPool.h"

#include "Support/DiagState.h"
#include "Support/Drovo.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Tools/trace.h"

#include <atomic>
#include <chrono>
#include <new>

namespace Drovo::Support
{
    PooledJob::PooledJob(std::unique_ptr<ITask> in_task)
        : m_task(std::move(in_task)), m_completion(m_done.get_future().share())
    {
    }

    PooledJob::~PooledJob() = default;

    void PooledJob::RunIfClaimed()
    {
        State expected = State::QUEUED;
        if (!m_state.compare_exchange_strong(expected, State::RUNNING, std::memory_order_acq_rel))
        {
            return;
        }
        if (m_task)
        {
            m_task->Run();
        }
        m_state.store(State::DONE, std::memory_order_release);
        m_done.set_value();
    }

    bool PooledJob::Withdraw()
    {
        State expected = State::QUEUED;
        if (!m_state.compare_exchange_strong(expected, State::WITHDRAWN, std::memory_order_acq_rel))
        {
            return false;
        }
        m_done.set_value();
        return true;
    }

    bool PooledJob::IsWithdrawn() const
    {
        return State::WITHDRAWN == m_state.load(std::memory_order_acquire);
    }

    PostedTask::PostedTask(std::shared_ptr<PooledJob> in_job) : m_job(std::move(in_job)) {}

    bool PostedTask::IsDone() const
    {
        return !m_job || (std::future_status::ready == m_job->m_completion.wait_for(std::chrono::seconds(0)));
    }

    void PostedTask::Wait() const
    {
        if (m_job)
        {
            m_job->m_completion.wait();
        }
    }

    std::shared_future<void> PostedTask::GetCompletion() const
    {
        if (m_job)
        {
            return m_job->m_completion;
        }
        std::promise<void> done;
        done.set_value();
        return done.get_future().share();
    }

    bool PostedTask::Cancel()
    {
        return m_job && m_job->Withdraw();
    }

    bool PostedTask::WasCancelled() const
    {
        return m_job && m_job->IsWithdrawn();
    }

    std::unique_ptr<ITask> PostedTask::TakeTask()
    {
        if (!m_job)
        {
            return nullptr;
        }
        Wait();
        // Done: neither the pool nor a worker touches the task any more.
        return std::move(m_job->m_task);
    }

    // A worker of one pool. It reads its thread callback from the pool that
    // owns it, so a private pool works whether or not a shared pool is installed.
    class ThreadPool::PooledThread : public Thread
    {
    public:
        explicit PooledThread(ThreadPool& in_pool) : Thread(nullptr), m_pool(&in_pool) {}

    protected:
        void DoExecute() override
        {
            try
            {
                const ThreadCallback callback = m_pool->GetThreadCallback();
                if (callback)
                {
                    callback(0, 0);
                }
                while (std::shared_ptr<PooledJob> job = m_pool->GetNextJob())
                {
                    job->RunIfClaimed();
                }
                if (callback)
                {
                    callback(1, 0);
                }
            }
            catch (...)
            {
                // Tasks catch their own errors; one that escapes leaves the pool
                // in an unknown state.
                drovo_abort("Drovo::Support::ThreadPool::PooledThread::DoExecute", __FILE__, __LINE__,
                            "Unexpected exception occurred: %s", drovo_getCurrentExceptionMessageNoFail(nullptr));
            }
        }

    private:
        ThreadPool* m_pool;
    };

    namespace
    {
        // Counts a thread as idle while it is inside GetNextTask.
        class NotifyThreadIdle
        {
        public:
            explicit NotifyThreadIdle(std::uint32_t& io_idleThreads) : m_idleThreads(io_idleThreads)
            {
                if (UINT32_MAX == m_idleThreads)
                {
                    Impl::SyncAssertionFailed("Drovo::Support::NotifyThreadIdle::NotifyThreadIdle", __FILE__, __LINE__,
                                              "DROVO_UINT32_MAX != m_idleThreads");
                }
                ++m_idleThreads;
            }

            ~NotifyThreadIdle()
            {
                if (0 == m_idleThreads)
                {
                    Impl::SyncAssertionFailed("Drovo::Support::NotifyThreadIdle::~NotifyThreadIdle", __FILE__, __LINE__,
                                              "m_idleThreads");
                }
                --m_idleThreads;
            }

            NotifyThreadIdle(const NotifyThreadIdle&) = delete;
            NotifyThreadIdle& operator=(const NotifyThreadIdle&) = delete;

        private:
            std::uint32_t& m_idleThreads;
        };
    }

    ThreadPool::ThreadPool() : m_threadLimit(NO_THREAD_LIMIT) {}

    ThreadPool::ThreadPool(std::uint32_t in_threadLimit)
        : m_threadLimit((0 == in_threadLimit) ? NO_THREAD_LIMIT : in_threadLimit)
    {
    }

    ThreadPool::~ThreadPool()
    {
        // A stopped pool has no threads left. Threads still listed belong to a pool that was
        // never stopped: joining them here would wait for ever, so they are let go unjoined.
        for (std::unique_ptr<PooledThread>& thread : m_threads)
        {
            (void)thread.release();
        }
    }

    void ThreadPool::ForgetParentThreads(void* io_pool) noexcept
    {
        ThreadPool& pool = *static_cast<ThreadPool*>(io_pool);
        for (std::unique_ptr<PooledThread>& thread : pool.m_threads)
        {
            static_cast<void>(thread.release());
        }
        pool.m_threads.clear();
        pool.m_idleThreads = 0;
        // Kept, unrun: running a parent's task here would do the parent's work (and its end
        // would wake nobody). Without memory for the move they are destroyed unrun instead.
        static_cast<void>(new (std::nothrow) std::deque<std::shared_ptr<PooledJob>>(std::move(pool.m_taskQueue)));
        pool.m_taskQueue.clear();
        new (&pool.m_condition) ConditionVariable();
    }

    void ThreadPool::Start()
    {
        CriticalSectionLock lock(m_condition);
        if (UINT32_MAX == m_startCount)
        {
            Impl::SyncAssertionFailed("Drovo::Support::ThreadPool::Start", __FILE__, __LINE__,
                                      "DROVO_UINT32_MAX != m_startCount");
        }
        while (m_isStopping)
        {
            m_condition.Wait();
        }
        ++m_startCount;
    }

    void ThreadPool::Stop()
    {
        std::vector<std::unique_ptr<PooledThread>> threads;
        {
            CriticalSectionLock lock(m_condition);
            if (0 == m_startCount)
            {
                Impl::SyncAssertionFailed("Drovo::Support::ThreadPool::Stop", __FILE__, __LINE__, "m_startCount");
            }
            if (0 < --m_startCount)
            {
                return;
            }
            threads.swap(m_threads);
            m_isStopping = true;
            m_condition.NotifyAll();
        }

        // Workers leave only once the queue is empty, so every task queued
        // before this point has run when the joins complete.
        for (auto it = threads.rbegin(); it != threads.rend(); ++it)
        {
            (*it)->Join();
            it->reset();
        }

        CriticalSectionLock lock(m_condition);
        m_isStopping = false;
        m_condition.NotifyAll();
    }

    bool ThreadPool::IsStopped()
    {
        CriticalSectionLock lock(m_condition);
        return (0 == m_startCount) && !m_isStopping;
    }

    PostedTask ThreadPool::PostTask(std::unique_ptr<ITask> in_task)
    {
        if (!in_task)
        {
            Impl::SyncAssertionFailed("Drovo::Support::ThreadPool::PostTask", __FILE__, __LINE__, "in_task");
        }
        return DoPostTask(std::move(in_task));
    }

    PostedTask ThreadPool::Post(std::unique_ptr<ITask> in_task)
    {
        return DoPostTask(std::move(in_task));
    }

    PostedTask ThreadPool::DoPostTask(std::unique_ptr<ITask> in_task)
    {
        // Made before the lock is taken; on a refusal the task goes with it.
        auto job = std::make_shared<PooledJob>(std::move(in_task));

        CriticalSectionLock lock(m_condition);
        if (m_isStopping || (0 == m_startCount))
        {
            Impl::TraceThrowSite("Drovo::Support::ThreadPool::DoPostTask", __FILE__, __LINE__,
                                 "MakeError(SupportMessage::CannotPostTaskToInactiveThreadPool)");
            ThrowErrorException(MakeError(SupportMessage::CannotPostTaskToInactiveThreadPool));
        }

        m_taskQueue.push_front(job);
        if (0 < m_idleThreads)
        {
            m_condition.NotifyOne();
        }
        else if (m_threads.size() < m_threadLimit)
        {
            m_threads.push_back(std::make_unique<PooledThread>(*this));
            try
            {
                m_threads.back()->Start();
            }
            catch (...)
            {
                // At a process or thread limit. A thread that never started
                // is let go at once. Where the pool has threads, one of them
                // runs the task when it is free, and the post stands: failing
                // it would let the poster free a task a thread is about to run.
                // A pool without any thread cannot run it: it leaves the queue.
                m_threads.pop_back();
                if (m_threads.empty())
                {
                    m_taskQueue.pop_front();
                    throw;
                }
            }
        }
        return PostedTask(std::move(job));
    }

    void ThreadPool::SetThreadCallback(ThreadCallback in_callback)
    {
        CriticalSectionLock lock(m_condition);
        m_threadCallback = in_callback;
    }

    ThreadCallback ThreadPool::GetThreadCallback()
    {
        CriticalSectionLock lock(m_condition);
        return m_threadCallback;
    }

    std::uint32_t ThreadPool::GetThreadCount()
    {
        CriticalSectionLock lock(m_condition);
        return static_cast<std::uint32_t>(m_threads.size());
    }

    std::shared_ptr<PooledJob> ThreadPool::GetNextJob()
    {
        CriticalSectionLock lock(m_condition);
        NotifyThreadIdle idle(m_idleThreads);
        for (;;)
        {
            while (!m_taskQueue.empty())
            {
                std::shared_ptr<PooledJob> job = std::move(m_taskQueue.back());
                m_taskQueue.pop_back();
                if (!job->IsWithdrawn())
                {
                    return job;
                }
            }
            if (m_isStopping)
            {
                return nullptr;
            }
            m_condition.Wait();
        }
    }
}
