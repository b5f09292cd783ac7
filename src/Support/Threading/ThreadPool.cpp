#include "Support/Threading/ThreadPool.h"

#include "Support/Exceptions/SupportMessages.h"
#include "Support/DiagState.h"
#include "Support/Drovo.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Tools/trace.h"

#include <algorithm>

namespace Drovo::Support
{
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
                while (ITask* task = m_pool->GetNextTask())
                {
                    task->Run();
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
                drovo_abort("Drovo::Support::ThreadPool::PooledThread::DoExecute",
                    __FILE__,
                    __LINE__,
                    "Unexpected exception occurred: %s",
                    drovo_getCurrentExceptionMessageNoFail(nullptr));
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
                    Impl::SyncAssertionFailed("Drovo::Support::NotifyThreadIdle::NotifyThreadIdle",
                        __FILE__,
                        __LINE__,
                        "DROVO_UINT32_MAX != m_idleThreads");
                }
                ++m_idleThreads;
            }

            ~NotifyThreadIdle()
            {
                if (0 == m_idleThreads)
                {
                    Impl::SyncAssertionFailed(
                        "Drovo::Support::NotifyThreadIdle::~NotifyThreadIdle", __FILE__, __LINE__, "m_idleThreads");
                }
                --m_idleThreads;
            }

            NotifyThreadIdle(const NotifyThreadIdle&) = delete;
            NotifyThreadIdle& operator=(const NotifyThreadIdle&) = delete;

        private:
            std::uint32_t& m_idleThreads;
        };
    }

    ThreadPool::ThreadPool() : m_threadLimit(NO_THREAD_LIMIT)
    {
    }

    ThreadPool::ThreadPool(std::uint32_t in_threadLimit)
        : m_threadLimit((0 == in_threadLimit) ? NO_THREAD_LIMIT : in_threadLimit)
    {
    }

    ThreadPool::~ThreadPool()
    {
        // A stopped pool has no threads left; the tasks belong to their posters.
        m_threads.clear();
    }

    void ThreadPool::Start()
    {
        CriticalSectionLock lock(m_condition);
        if (UINT32_MAX == m_startCount)
        {
            Impl::SyncAssertionFailed(
                "Drovo::Support::ThreadPool::Start", __FILE__, __LINE__, "DROVO_UINT32_MAX != m_startCount");
        }
        while (m_isStopping)
        {
            m_condition.Wait();
        }
        ++m_startCount;
    }

    void ThreadPool::Stop()
    {
        std::vector<PooledThread*> threads;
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
            delete *it;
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

    void ThreadPool::PostTask(ITask* in_task)
    {
        if (!in_task)
        {
            Impl::SyncAssertionFailed("Drovo::Support::ThreadPool::PostTask", __FILE__, __LINE__, "in_task");
        }
        DoPostTask(in_task);
    }

    void ThreadPool::Post(ITask* in_task)
    {
        DoPostTask(in_task);
    }

    void ThreadPool::DoPostTask(ITask* in_task)
    {
        CriticalSectionLock lock(m_condition);
        if (m_isStopping || (0 == m_startCount))
        {
            Impl::TraceThrowSite("Drovo::Support::ThreadPool::DoPostTask",
                __FILE__,
                __LINE__,
                "ErrorException(DIAG_GENERAL_ERROR, DRN_LOCALIZABLE_DIAG(SUPPORT_ERROR, "
                "L\"CannotPostTaskToInactiveThreadPool\"))");
            ThrowErrorException(
                MakeError(SupportMessage::CannotPostTaskToInactiveThreadPool));
        }

        m_taskQueue.push_front(in_task);
        if (0 < m_idleThreads)
        {
            m_condition.NotifyOne();
        }
        else if (m_threads.size() < m_threadLimit)
        {
            // Listed before it starts, so that the last Stop deletes it even
            // when starting fails; the task stays queued for another thread.
            m_threads.push_back(new PooledThread(*this));
            m_threads.back()->Start();
        }
    }

    bool ThreadPool::CancelQueuedTask(ITask* in_task)
    {
        if (!in_task)
        {
            // Would match a slot that was already withdrawn.
            return false;
        }
        CriticalSectionLock lock(m_condition);
        const auto found = std::find(m_taskQueue.begin(), m_taskQueue.end(), in_task);
        if (m_taskQueue.end() == found)
        {
            return false;
        }
        // The slot stays; a worker discards it.
        *found = nullptr;
        return true;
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

    ITask* ThreadPool::GetNextTask()
    {
        CriticalSectionLock lock(m_condition);
        NotifyThreadIdle idle(m_idleThreads);
        for (;;)
        {
            while (!m_taskQueue.empty())
            {
                ITask* task = m_taskQueue.back();
                m_taskQueue.pop_back();
                if (task)
                {
                    return task;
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
