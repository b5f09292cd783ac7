// The driver's step hook, for the suites that load the driver library: this program exports
// "Drovo_GetStepKey", which the driver looks up in the main program when it starts, so a thread of a
// test that carries a step channel reports each step the driver records on it. A DriverStepWatch
// lets every step of the threads it is attached to pass at once, and tells when the one it waits
// for was recorded: the point where a call on that thread is inside the driver in a known state,
// which a test on another thread can wait for instead of on what the service sees.
#ifndef DROVO_TESTS_CORVALYNLIBRARY_DRIVERSTEPS_H
#define DROVO_TESTS_CORVALYNLIBRARY_DRIVERSTEPS_H

#include "TestSupport/StepChannelReader.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

extern "C" __attribute__((visibility("default"))) const pthread_key_t* Drovo_GetStepKey();

namespace DrovoTest
{
    class DriverStepWatch
    {
    public:
        // in_atStep (when set) runs on the watch's own thread each time in_step is recorded, while
        // the thread that recorded it waits: for what must happen exactly there.
        explicit DriverStepWatch(std::string in_step, std::function<void()> in_atStep = {});
        ~DriverStepWatch() = default;

        DriverStepWatch(const DriverStepWatch&) = delete;
        DriverStepWatch& operator=(const DriverStepWatch&) = delete;

        // On the thread whose driver calls are watched: from now until Detach on that thread.
        void Attach();
        void Detach();

        // Whether the step was recorded before in_bound ran out or Close ran; the bound only keeps a
        // driver that never records it from holding the suite.
        bool WaitFor(std::chrono::milliseconds in_bound);
        // Ends a WaitFor on another thread (the watched call is over).
        void Close();

    private:
        // On the reader's thread, for each step recorded.
        void Watch(const std::string& in_recorded);

        const std::string m_step;
        const std::function<void()> m_atStep;
        std::mutex m_lock;
        std::condition_variable m_recorded;
        bool m_isRecorded = false;
        bool m_isClosed = false;
        // Last: its thread reads into the members above, and ends first.
        StepChannelReader m_reader;
    };
}

#endif
