/*
 * Keeps a task's cancelled and finished marks as two bits of one atomic byte, so that threads can
 * set and read them without a lock. Marks are only added until a reset wipes both, and neither
 * excludes the other.
 */
#include "Driver/Utils/Threadpool/KAbstractTask.h"

#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"

namespace Drovo::Kevra
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
    }

    KAbstractTask::KAbstractTask(Support::ILogger* in_log)
        : m_log(in_log), m_threadId(KevraApiExceptions::CurrentThreadId())
    {
        ENTRANCE_LOG(m_log, NS, "KAbstractTask", "KAbstractTask", "unused");
    }

    KAbstractTask::~KAbstractTask()
    {
        // The destructor cannot reach an override: it marks the task as the base Cancel does.
        MarkCancelled();
    }

    // Not virtual, so the destructor and Cancel can share it. An exception leaving the destructor
    // would end the process, hence the swallowing log macro.
    void KAbstractTask::MarkCancelled()
    {
        ENTRANCE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, "KAbstractTask", "Cancel", "unused");
        // An atomic OR keeps a finished mark set by another thread: 2 becomes 3.
        m_flags.fetch_or(CANCELLED);
    }

    void KAbstractTask::Cancel()
    {
        MarkCancelled();
    }

    bool KAbstractTask::IsCanceled() const
    {
        return 0 != (m_flags.load() & CANCELLED);
    }

    bool KAbstractTask::IsFinished() const
    {
        return 0 != (m_flags.load() & FINISHED);
    }

    void KAbstractTask::SetFinished()
    {
        m_flags.fetch_or(FINISHED);
    }

    // A cancellation marked before this store is erased with it; one marked after it stays.
    void KAbstractTask::ClearFlags()
    {
        m_flags.store(0);
    }

    KAbstractReusableTask::KAbstractReusableTask(Support::ILogger* in_log) : KAbstractTask(in_log)
    {
        ENTRANCE_LOG(m_log, NS, "KAbstractReusableTask", "KAbstractReusableTask", "unused");
    }

    void KAbstractReusableTask::Reset()
    {
        ENTRANCE_LOG(m_log, NS, "KAbstractReusableTask", "Reset", "unused");
        // The thread id is left alone, so GetThreadId still gives the last recorded one until the
        // next SetThreadId.
        ClearFlags();
    }
}
