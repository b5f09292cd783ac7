// The task bases of the worker pools: one page or listing request per task, run on a pool thread
// and cancellable from the consumer's thread. KAbstractTask carries the cancelled and finished
// flags (atomic, set from any thread) and the id of the thread that runs it; Cancel only marks the
// task, and a running Run sees the mark at its next IsCanceled check. KAbstractReusableTask can
// be reset and run again for the next page, but only while it is not running.
//
// A subclass's Run records its thread (SetThreadId), checks IsCanceled before and between its
// steps, and calls SetFinished last when its work is complete. Destroying a task cancels it.
#ifndef DROVO_DRIVER_UTILS_THREADPOOL_KABSTRACTTASK_H
#define DROVO_DRIVER_UTILS_THREADPOOL_KABSTRACTTASK_H

#include "Support/ILogger.h"
#include "Support/Threading/ThreadPool.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Drovo::Kevra
{
    // A cancel flag kept by a statement and followed by the requests of the work it started (a
    // catalog listing's page tasks): set from any thread, it stops their transfers. Shared, so that
    // a task that outlives the call still reads a live flag.
    using KSharedCancelFlag = std::shared_ptr<const std::atomic<bool>>;

    class KAbstractTask : public Support::ITask
    {
    public:
        // in_log (not owned) may be null.
        explicit KAbstractTask(Support::ILogger* in_log);
        KAbstractTask(const KAbstractTask&) = delete;
        KAbstractTask& operator=(const KAbstractTask&) = delete;
        ~KAbstractTask() override;

        virtual void Cancel();
        virtual bool IsCanceled() const;

        bool IsFinished() const;
        // The constructing thread's id until Run records its own.
        std::uint32_t GetThreadId() const { return m_threadId.load(std::memory_order_relaxed); }

    protected:
        void SetFinished();
        void SetThreadId(std::uint32_t in_threadId) { m_threadId.store(in_threadId, std::memory_order_relaxed); }
        void ClearFlags();

        Support::ILogger* m_log;

    private:
        static constexpr std::uint8_t CANCELLED = 1;
        static constexpr std::uint8_t FINISHED = 2;

        void MarkCancelled();

        std::atomic<std::uint8_t> m_flags{0};
        std::atomic<std::uint32_t> m_threadId;
    };

    class KAbstractReusableTask : public KAbstractTask
    {
    public:
        explicit KAbstractReusableTask(Support::ILogger* in_log);

        // Clears both flags in one write so that the task may be posted and run again.
        virtual void Reset();
    };
}

#endif
