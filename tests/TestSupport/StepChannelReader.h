// The reading end of a driver step channel (Tools/step.h), for the suites that hold or watch a
// call at a step: a thread that carries Channel() as its step channel sends each step it records,
// and waits until in_atStep(step) has run on the reader's own thread. The reader ends with the
// object, after the steps sent before.
#ifndef DROVO_TESTS_TESTSUPPORT_STEPCHANNELREADER_H
#define DROVO_TESTS_TESTSUPPORT_STEPCHANNELREADER_H

#include "Tools/step.h"

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace DrovoTest
{
    class StepChannelReader
    {
    public:
        explicit StepChannelReader(std::function<void(const std::string&)> in_atStep) : m_atStep(std::move(in_atStep))
        {
            if (0 == socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_sockets))
            {
                m_channel.sock = m_sockets[0];
                m_reader = std::thread([this] { Read(); });
            }
        }

        ~StepChannelReader()
        {
            if (m_reader.joinable())
            {
                shutdown(m_sockets[0], SHUT_RDWR);
                m_reader.join();
                close(m_sockets[0]);
                close(m_sockets[1]);
            }
        }

        StepChannelReader(const StepChannelReader&) = delete;
        StepChannelReader& operator=(const StepChannelReader&) = delete;

        // Whether the channel could be made (a socket pair); without it no step is ever read.
        bool IsOpen() const { return m_reader.joinable(); }

        Drovo::Support::step_channel& Channel() { return m_channel; }

    private:
        void Read()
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
                m_atStep(step);
                step.clear();
                const char goOn = 0;
                send(m_sockets[1], &goOn, 1, MSG_NOSIGNAL);
            }
        }

        const std::function<void(const std::string&)> m_atStep;
        int m_sockets[2] = {-1, -1};
        Drovo::Support::step_channel m_channel{};
        // Last: it starts once the rest is made.
        std::thread m_reader;
    };
}

#endif
