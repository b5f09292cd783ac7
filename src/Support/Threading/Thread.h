#pragma once
// A thread object that runs its DoExecute once on a new thread. Start throws
// ProductException "ThreadAlreadyStarted" while the thread runs and
// "ThreadCreationFailed" (naming the limit that refused it) when no thread
// can be created; Join waits for the thread to end (a Join that finds another
// Join waiting, or no thread, returns at once). Deleting a thread object
// waits for its thread; a subclass whose DoExecute uses its own members joins
// in its own destructor (or is joined by its owner) so that they outlive the
// thread.

#include "Support/CriticalSection.h"

#include <cstdint>
#include <thread>

namespace Drovo::Support
{
    // Told when a thread has finished DoExecute (on that thread).
    class IThreadCompletionListener
    {
    public:
        virtual ~IThreadCompletionListener() = default;
        virtual void OnThreadCompleted() = 0;
    };

    class Thread
    {
    public:
        explicit Thread(IThreadCompletionListener* in_listener = nullptr);
        Thread(const Thread&) = delete;
        Thread& operator=(const Thread&) = delete;

        // Joins first.
        virtual ~Thread();

        void Start();
        void Join();

        // True from a successful Start until DoExecute has returned.
        bool IsRunning();

        // Starts a thread that nobody joins; throws "ThreadCreationFailed".
        static void StartDetachedThread(void (*in_function)(void*), void* in_argument);

        // The calling thread's system id, folded to 32 bits.
        static std::uint32_t GetCurrentThreadID();

    protected:
        virtual void DoExecute() = 0;

    private:
        // Runs on the new thread.
        void Execute();

        static unsigned StartThreadFunction(Thread* in_thread);

        CriticalSection m_lock;
        std::thread m_thread;
        IThreadCompletionListener* m_listener;
        bool m_isJoining = false;
        bool m_isRunning = false;
    };
}
