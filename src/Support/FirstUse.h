// First uses and fork. The compiler makes every function-local static with a dynamic initialiser
// a first use: the first thread to reach it marks a guard "begun", runs the initialiser and marks
// it "done"; the threads that come meanwhile wait for "done". A child of fork that finds a guard
// "begun" by a thread it does not have would wait for ever. The driver's objects therefore take
// their guards from FirstUse.cpp (hidden, so that they serve the driver's own code and nothing of
// the application's), which keeps a record of the guards each thread has begun: in a child of
// fork, before any of its code runs, every guard another thread of the parent had begun is made
// "not begun" again, and the child runs its initialiser itself (as the C library does for
// pthread_once, and so std::call_once). An initialiser that had already registered its object's
// destructor is "done" in the child: its object is whole, and a second run would register it twice.
//
// So an initialiser may be cut at any point and run again in a child: what it does outside its
// own object must be whole or harmless when it is done twice (registering a lock of the process,
// a key, a table). Work that the child cannot begin again, because it is half done by something
// outside the driver (dlopen, which leaves the loader's list half made), is not a first use of this
// kind: it runs under a lock that fork holds (the loaders' rank of Support/ProcessLocks.h).
#ifndef DROVO_SUPPORT_FIRSTUSE_H
#define DROVO_SUPPORT_FIRSTUSE_H

namespace Drovo::Support
{
    // In a child of fork, on its one thread, before anything else of the driver's runs: the first
    // uses that other threads of the parent had begun are not begun (or done, where whole).
    void ForgetFirstUsesOfOtherThreads() noexcept;

    // Where a test stops a thread inside a first use, to fork there: called, when set, on the
    // thread that has just begun a first use (Begun) and on one whose object has just become
    // whole (Whole, as its destructor is registered). Null outside tests.
    enum class FirstUseMoment
    {
        Begun,
        Whole,
    };
    using FirstUseWatch = void (*)(FirstUseMoment) noexcept;
    void WatchFirstUses(FirstUseWatch in_watch) noexcept;
}

#endif
