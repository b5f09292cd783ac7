#include "CorvalynLibrary/DriverSteps.h"

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

// Made on the first call, which the driver's start-up makes; never deleted, as the driver keeps it.
extern "C" const pthread_key_t* Drovo_GetStepKey()
{
    static const pthread_key_t* const s_key = []
    {
        static pthread_key_t key;
        return (0 == pthread_key_create(&key, nullptr)) ? &key : nullptr;
    }();
    return s_key;
}

namespace DrovoTest
{
    DriverStepWatch::DriverStepWatch(std::string in_step, std::function<void()> in_atStep)
        : m_step(std::move(in_step)), m_atStep(std::move(in_atStep))
    {
        if (0 == socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_sockets))
        {
            m_channel.sock = m_sockets[0];
            m_watcher = std::thread([this] { Watch(); });
        }
    }

    DriverStepWatch::~DriverStepWatch()
    {
        if (m_watcher.joinable())
        {
            shutdown(m_sockets[0], SHUT_RDWR);
            m_watcher.join();
            close(m_sockets[0]);
            close(m_sockets[1]);
        }
    }

    void DriverStepWatch::Attach()
    {
        const pthread_key_t* key = Drovo_GetStepKey();
        if ((nullptr != key) && m_watcher.joinable())
        {
            pthread_setspecific(*key, &m_channel);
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
        m_recorded.wait_for(lock, in_bound, [this] { return m_isRecorded || m_isClosed; });
        return m_isRecorded;
    }

    void DriverStepWatch::Close()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_isClosed = true;
        m_recorded.notify_all();
    }

    void DriverStepWatch::Watch()
    {
        std::string step;
        char c = 0;
        while (1 == recv(m_sockets[1], &c, 1, 0))
        {
            if ('\0' != c)
            {
                step += c;
                continue;
            }
            if (m_step == step)
            {
                if (m_atStep)
                {
                    m_atStep();
                }
                const std::lock_guard<std::mutex> lock(m_lock);
                m_isRecorded = true;
                m_recorded.notify_all();
            }
            step.clear();
            const char goOn = 0;
            send(m_sockets[1], &goOn, 1, MSG_NOSIGNAL);
        }
    }
}
