/*
 * Lets a test act when the driver records a named step. Attach puts the watch's channel in the
 * calling thread's slot of one shared key; m_reader passes what is recorded to Watch, which on a
 * match runs the callback, then wakes WaitFor.
 */
#include "CorvalynLibrary/DriverSteps.h"

#include <utility>

// Made on the first call, which the driver's start-up makes; never deleted, as the driver keeps it.
extern "C" const pthread_key_t* Drovo_GetStepKey()
{
    static const pthread_key_t* const s_key = []
    {
        static pthread_key_t key;
        // A failed create stays null for later calls too, and Attach and Detach then do nothing.
        return (0 == pthread_key_create(&key, nullptr)) ? &key : nullptr;
    }();
    return s_key;
}

namespace DrovoTest
{
    DriverStepWatch::DriverStepWatch(std::string in_step, std::function<void()> in_atStep)
        : m_step(std::move(in_step)), m_atStep(std::move(in_atStep)),
          m_reader([this](const std::string& in_recorded) { Watch(in_recorded); })
    {
    }

    void DriverStepWatch::Attach()
    {
        const pthread_key_t* key = Drovo_GetStepKey();
        if ((nullptr != key) && m_reader.IsOpen())
        {
            // The slot is per thread, so Attach and Detach must run on the watched thread itself.
            pthread_setspecific(*key, &m_reader.Channel());
        }
    }

    void DriverStepWatch::Detach()
    {
        if (const pthread_key_t* key = Drovo_GetStepKey())
        {
            pthread_setspecific(*key, nullptr);
        }
    }

    bool DriverStepWatch::WaitFor(std::chrono::milliseconds in_bound)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The predicate catches a step recorded before the wait began; Close ends the wait early,
        // giving false if no step came.
        m_recorded.wait_for(lock, in_bound, [this] { return m_isRecorded || m_isClosed; });
        return m_isRecorded;
    }

    void DriverStepWatch::Close()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_isClosed = true;
        m_recorded.notify_all();
    }

    void DriverStepWatch::Watch(const std::string& in_recorded)
    {
        if (m_step != in_recorded)
        {
            return;
        }
        if (m_atStep)
        {
            // Runs before m_lock is taken, so the callback may call Close without deadlock, and
            // WaitFor gives true only after it returns.
            m_atStep();
        }
        const std::lock_guard<std::mutex> lock(m_lock);
        m_isRecorded = true;
        m_recorded.notify_all();
    }
}
