// Fork while another thread holds a process-wide lock (Support/ProcessLocks.h) or is inside a driver
// call at a known step, for the suites of the layers that register such locks. What the other
// thread holds is let go only once the fork has begun (the fork handler records a step on the
// forking thread before it takes the locks) or has ended without it: a fork that does not wait for
// the lock leaves it held in the child, whose wait for it the bounded wait for the child detects.
#ifndef DROVO_TESTS_TESTSUPPORT_FORKWITHLOCKHELD_H
#define DROVO_TESTS_TESTSUPPORT_FORKWITHLOCKHELD_H

#include "Support/ProcessLocks.h"
#include "Support/Step/StepUtilities.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/StepChannelReader.h"
#include "Tools/step.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DrovoTest
{
    inline constexpr const char* FORK_BEGUN_STEP = "ForkPrepare_TakeProcessLocks";
    // Only detects a child that hangs: nothing waits on time for anything else.
    inline constexpr std::chrono::seconds FORK_CHILD_BOUND(120);

    // A one-way signal between test threads.
    class ForkTestSignal
    {
    public:
        void Set()
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_isSet = true;
            m_changed.notify_all();
        }

        void Wait()
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_changed.wait(guard, [this] { return m_isSet; });
        }

    private:
        std::mutex m_lock;
        std::condition_variable m_changed;
        bool m_isSet = false;
    };

    // The driver's step hook for this test (Support/Step/StepUtilities.h): threads attach channels
    // to it; a thread without one records nothing.
    class ForkStepKey
    {
    public:
        ForkStepKey()
        {
            EXPECT_EQ(0, pthread_key_create(&m_key, nullptr));
            Drovo::Support::StepUtilities::SetStepKey(&m_key);
        }

        ~ForkStepKey()
        {
            Drovo::Support::StepUtilities::SetStepKey(nullptr);
            pthread_key_delete(m_key);
        }

        ForkStepKey(const ForkStepKey&) = delete;
        ForkStepKey& operator=(const ForkStepKey&) = delete;

        const pthread_key_t& Key() const { return m_key; }

    private:
        pthread_key_t m_key{};
    };

    // One thread's step channel: in_atStep(step) runs on the channel's own thread for each step the
    // attached thread records, which waits until it has run.
    class ForkStepChannel
    {
    public:
        ForkStepChannel(const ForkStepKey& in_key, std::function<void(const std::string&)> in_atStep)
            : m_key(in_key.Key()), m_reader(std::move(in_atStep))
        {
            EXPECT_TRUE(m_reader.IsOpen());
        }

        ForkStepChannel(const ForkStepChannel&) = delete;
        ForkStepChannel& operator=(const ForkStepChannel&) = delete;

        void Attach() { pthread_setspecific(m_key, &m_reader.Channel()); }
        void Detach() { pthread_setspecific(m_key, nullptr); }

    private:
        pthread_key_t m_key;
        StepChannelReader m_reader;
    };

    // Runs in_call in the calling process (a child the test forked), ended by SIGKILL the in_count-th
    // time it records in_step: the step's own thread ends it while the call waits there.
    inline void RunKilledAtStep(const std::string& in_step, int in_count, const std::function<void()>& in_call)
    {
        const ForkStepKey key;
        int seen = 0;
        ForkStepChannel channel(key,
                                [&](const std::string& in_recorded)
                                {
                                    if ((in_step == in_recorded) && (++seen == in_count))
                                    {
                                        ::kill(::getpid(), SIGKILL);
                                    }
                                });
        channel.Attach();
        in_call();
        channel.Detach();
    }

    // A driver call on a thread of its own, held at the first in_step it records until Release. Its
    // thread ends only at Join: a thread that ends (or allocates) while another forks may leave the
    // sanitizer's allocator locked in the child, which is no fault of the driver's.
    class ForkHeldCall
    {
    public:
        ForkHeldCall(const ForkStepKey& in_key, std::string in_step, std::function<void()> in_call)
            : m_step(std::move(in_step)), m_channel(in_key,
                                                    [this](const std::string& in_recorded)
                                                    {
                                                        if ((m_step == in_recorded) && !m_isHeld)
                                                        {
                                                            m_isHeld = true;
                                                            m_reached.Set();
                                                            m_released.Wait();
                                                        }
                                                    })
        {
            m_thread = std::thread(
                [this, in_call]
                {
                    m_channel.Attach();
                    in_call();
                    m_channel.Detach();
                    // A call that never records the step does not hold the test.
                    m_reached.Set();
                    m_mayEnd.Wait();
                });
            m_reached.Wait();
        }

        ~ForkHeldCall()
        {
            Release();
            Join();
        }

        ForkHeldCall(const ForkHeldCall&) = delete;
        ForkHeldCall& operator=(const ForkHeldCall&) = delete;

        // Whether the call was held at the step (false: it ended without recording it).
        bool IsHeld() const { return m_isHeld; }

        // Lets the call go on from its step.
        void Release() { m_released.Set(); }

        // After the fork: the call ends, and its thread.
        void Join()
        {
            m_released.Set();
            m_mayEnd.Set();
            if (m_thread.joinable())
            {
                m_thread.join();
            }
        }

    private:
        const std::string m_step;
        ForkTestSignal m_reached;
        ForkTestSignal m_released;
        ForkTestSignal m_mayEnd;
        bool m_isHeld = false;
        ForkStepChannel m_channel;
        std::thread m_thread;
    };

    // Runs in_hold (which takes something another thread then holds), forks on a thread of its own
    // and runs in_inChild in the child (exit status 0 when it returns true); in_release lets go of
    // what in_hold took once the fork has begun (or ended without waiting). True when the child
    // ended within the bound with status 0.
    inline bool ForkWhileHeld(const ForkStepKey& in_key, const std::function<void()>& in_hold,
                              const std::function<void()>& in_release, const std::function<bool()>& in_inChild)
    {
        ForkTestSignal begun;
        ForkStepChannel forkSteps(in_key,
                                  [&](const std::string& in_recorded)
                                  {
                                      if (FORK_BEGUN_STEP == in_recorded)
                                      {
                                          begun.Set();
                                      }
                                  });
        in_hold();
        std::thread releaser(
            [&]
            {
                begun.Wait();
                in_release();
            });
        pid_t child = -1;
        int forkError = 0;
        std::thread forker(
            [&]
            {
                forkSteps.Attach();
                child = fork();
                if (0 == child)
                {
                    Drovo::Support::StepUtilities::SetStepKey(nullptr);
                    _exit(in_inChild() ? 0 : 1);
                }
                forkError = errno;
                forkSteps.Detach();
                begun.Set();
            });
        forker.join();
        releaser.join();
        if (child <= 0)
        {
            ADD_FAILURE() << "fork failed: " << std::strerror(forkError);
            return false;
        }
        int status = 0;
        const bool ended = WaitForChild(child, status, FORK_CHILD_BOUND);
        EXPECT_TRUE(ended) << "the child still waited after " << FORK_CHILD_BOUND.count() << " s";
        return ended && WIFEXITED(status) && (0 == WEXITSTATUS(status));
    }

    // Every lock registered now, with the ones that must be there by name.
    inline std::vector<Drovo::Support::ProcessLock*> RegisteredProcessLocks()
    {
        std::vector<Drovo::Support::ProcessLock*> locks;
        Drovo::Support::ProcessLock::VisitAll(
            [](Drovo::Support::ProcessLock& in_lock, void* io_locks)
            { static_cast<std::vector<Drovo::Support::ProcessLock*>*>(io_locks)->push_back(&in_lock); },
            &locks);
        return locks;
    }

    // The table test: for each registered lock, held by another thread when a thread forks, the
    // child takes it and lets it go. The names of in_expected must be among them.
    inline void ExpectEveryProcessLockFreeInAForkChild(const std::vector<std::string>& in_expected)
    {
        const std::vector<Drovo::Support::ProcessLock*> locks = RegisteredProcessLocks();
        for (const std::string& name : in_expected)
        {
            bool found = false;
            for (Drovo::Support::ProcessLock* lock : locks)
            {
                found = found || (name == lock->GetName());
            }
            EXPECT_TRUE(found) << name << " is not registered";
        }
        const ForkStepKey key;
        for (Drovo::Support::ProcessLock* lock : locks)
        {
            SCOPED_TRACE(lock->GetName());
            // Taken and let go on one thread, as a lock must be.
            ForkTestSignal taken;
            ForkTestSignal release;
            std::thread holder;
            EXPECT_TRUE(ForkWhileHeld(
                key,
                [&]
                {
                    holder = std::thread(
                        [&]
                        {
                            lock->Take();
                            taken.Set();
                            release.Wait();
                            lock->Release();
                        });
                    taken.Wait();
                },
                [&]
                {
                    release.Set();
                    holder.join();
                },
                [lock]
                {
                    lock->Take();
                    lock->Release();
                    return true;
                }));
        }
    }
}

#endif
