// The driver's step hook for a host that is not a test program of ours (the Python of the pyodbc
// suite): loaded into the global scope (RTLD_GLOBAL) before the driver starts, it exports the
// step key the driver looks for there, and watches the steps of a thread's driver calls as
// DriverStepWatch does: a thread of the module answers each step at once, so a step never waits
// for the host's interpreter, whatever lock that holds.
#include "CorvalynLibrary/DriverSteps.h"

#include <chrono>

#define DROVO_STEP_WATCH_EXPORT extern "C" __attribute__((visibility("default")))

// A watch for the step named in_step, attached to the calling thread; null when none could be made.
DROVO_STEP_WATCH_EXPORT void* Drovo_WatchStep(const char* in_step)
{
    if (nullptr == in_step)
    {
        return nullptr;
    }
    auto* const watch = new DrovoTest::DriverStepWatch(in_step);
    watch->Attach();
    return watch;
}

// 1 when the step was reported within in_boundMs, else 0; from any thread.
DROVO_STEP_WATCH_EXPORT int Drovo_WaitForStep(void* in_watch, int in_boundMs)
{
    return ((nullptr != in_watch) &&
            static_cast<DrovoTest::DriverStepWatch*>(in_watch)->WaitFor(std::chrono::milliseconds(in_boundMs)))
               ? 1
               : 0;
}

// Detaches the watch from the calling thread (the one it was attached to) and ends it.
DROVO_STEP_WATCH_EXPORT void Drovo_EndStepWatch(void* in_watch)
{
    auto* const watch = static_cast<DrovoTest::DriverStepWatch*>(in_watch);
    if (nullptr != watch)
    {
        watch->Detach();
        watch->Close();
        delete watch;
    }
}

#undef DROVO_STEP_WATCH_EXPORT
