// The guards of the driver's function-local statics (the Itanium C++ ABI's __cxa_guard_acquire,
// __cxa_guard_release and __cxa_guard_abort), and the registration of their destructors, with the
// record fork needs: see FirstUse.h. Hidden: they serve the code linked with them, never the
// application's or another library's statics.
//
// A guard is the compiler's: it reads the first byte, non-zero once the object is done. The word
// that holds it also holds "begun" and "waited for" in its second byte; threads that find it begun
// wait on that word (a futex), as the C++ runtime's own guards do. Which thread began which guard is
// kept in a table of slots, claimed before the guard is marked begun and freed only after it is
// marked done or given up, so that a child of fork finds in the table every guard begun by a
// thread it does not have.
#include "Support/FirstUse.h"

#include <dlfcn.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace Drovo::Support
{
    namespace FirstUseGuards
    {
        // The bit in_value of byte in_byte of the guard's word, whatever the byte order.
        constexpr int ByteBit(unsigned in_byte, int in_value)
        {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            return in_value << ((sizeof(int) - 1 - in_byte) * 8);
#else
            return in_value << (in_byte * 8);
#endif
        }

        constexpr int DONE = ByteBit(0, 1);
        constexpr int BEGUN = ByteBit(1, 1);
        constexpr int WAITED_FOR = ByteBit(1, 2);

        // A first use under way: the guard's word, the thread that began it (or means to), and
        // whether its object is whole. m_guard is CLAIMING while a thread fills the slot in.
        struct Slot
        {
            std::atomic<int*> m_guard{nullptr};
            std::atomic<pthread_t> m_owner{};
            std::atomic<std::uint64_t> m_order{0};
            std::atomic<bool> m_whole{false};
        };

        // First uses under way at one moment: threads times nesting, a few in practice. A thread
        // that finds every slot taken waits for one.
        constexpr int SLOT_COUNT = 256;
        constinit Slot s_slots[SLOT_COUNT];
        constinit std::atomic<int> s_taken{0};
        constinit std::atomic<std::uint64_t> s_order{0};
        constinit std::atomic<FirstUseWatch> s_watch{nullptr};
        constinit thread_local bool t_watching = false;
        int* const CLAIMING = reinterpret_cast<int*>(alignof(int));

        void Pause() noexcept
        {
            timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }

        // Waits while *in_word holds in_state. A futex call that fails for any reason but a change
        // or a signal (a filter that refuses it) waits by pauses: never a spin.
        void WaitWhile(int* in_word, int in_state) noexcept
        {
            const long result = syscall(SYS_futex, in_word, FUTEX_WAIT_PRIVATE, in_state, nullptr, nullptr, 0);
            if ((0 != result) && (EAGAIN != errno) && (EINTR != errno))
            {
                Pause();
            }
        }

        void WakeAll(int* in_word) noexcept
        {
            syscall(SYS_futex, in_word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
        }

        void Watch(FirstUseMoment in_moment) noexcept
        {
            const FirstUseWatch watch = s_watch.load(std::memory_order_acquire);
            if ((nullptr != watch) && !t_watching)
            {
                t_watching = true;
                watch(in_moment);
                t_watching = false;
            }
        }

        Slot& Claim(int* in_word) noexcept
        {
            const pthread_t self = pthread_self();
            for (;;)
            {
                for (Slot& slot : s_slots)
                {
                    int* free = nullptr;
                    if ((nullptr == slot.m_guard.load(std::memory_order_relaxed)) &&
                        slot.m_guard.compare_exchange_strong(free, CLAIMING, std::memory_order_acquire))
                    {
                        slot.m_owner.store(self, std::memory_order_relaxed);
                        slot.m_whole.store(false, std::memory_order_relaxed);
                        slot.m_order.store(s_order.fetch_add(1, std::memory_order_relaxed) + 1,
                                           std::memory_order_relaxed);
                        s_taken.fetch_add(1, std::memory_order_relaxed);
                        slot.m_guard.store(in_word, std::memory_order_release);
                        return slot;
                    }
                }
                Pause();
            }
        }

        void Free(Slot& io_slot) noexcept
        {
            io_slot.m_guard.store(nullptr, std::memory_order_release);
            s_taken.fetch_sub(1, std::memory_order_relaxed);
        }

        // The calling thread's slot for in_word (null for none); with in_word null, its latest slot.
        Slot* MineFor(const int* in_word) noexcept
        {
            if (0 == s_taken.load(std::memory_order_relaxed))
            {
                return nullptr;
            }
            const pthread_t self = pthread_self();
            Slot* latest = nullptr;
            for (Slot& slot : s_slots)
            {
                int* const guard = slot.m_guard.load(std::memory_order_acquire);
                if ((nullptr == guard) || (CLAIMING == guard) ||
                    !pthread_equal(self, slot.m_owner.load(std::memory_order_relaxed)))
                {
                    continue;
                }
                if (nullptr != in_word)
                {
                    if (guard == in_word)
                    {
                        return &slot;
                    }
                    continue;
                }
                if ((nullptr == latest) ||
                    (latest->m_order.load(std::memory_order_relaxed) < slot.m_order.load(std::memory_order_relaxed)))
                {
                    latest = &slot;
                }
            }
            return latest;
        }

        [[noreturn]] void FailRecursion() noexcept
        {
            static constexpr char LINE[] = "A function-local static's initialiser reached itself.\n";
            const ssize_t written = write(STDERR_FILENO, LINE, sizeof(LINE) - 1);
            static_cast<void>(written);
            std::abort();
        }

        using AtExit = int (*)(void (*)(void*), void*, void*);

        // What a reference to __cxa_atexit from outside the driver would reach (the C library's,
        // or a sanitizer's in front of it): this file's is not in the dynamic symbol table.
        AtExit RealAtExit() noexcept
        {
            static constinit std::atomic<AtExit> s_real{nullptr};
            AtExit real = s_real.load(std::memory_order_acquire);
            if (nullptr == real)
            {
                real = reinterpret_cast<AtExit>(dlsym(RTLD_DEFAULT, "__cxa_atexit"));
                s_real.store(real, std::memory_order_release);
            }
            return real;
        }
    }

    using namespace FirstUseGuards;

    void ForgetFirstUsesOfOtherThreads() noexcept
    {
        const pthread_t self = pthread_self();
        for (Slot& slot : s_slots)
        {
            int* const guard = slot.m_guard.load(std::memory_order_relaxed);
            if ((nullptr == guard) || pthread_equal(self, slot.m_owner.load(std::memory_order_relaxed)))
            {
                continue;
            }
            // A guard this thread began too is its own (another thread's slot only waited to claim it).
            if ((CLAIMING != guard) && (nullptr == MineFor(guard)))
            {
                const int state = __atomic_load_n(guard, __ATOMIC_RELAXED);
                if ((0 != (state & BEGUN)) && (0 == (state & DONE)))
                {
                    __atomic_store_n(guard, slot.m_whole.load(std::memory_order_relaxed) ? DONE : 0,
                                     __ATOMIC_RELAXED);
                }
            }
            Free(slot);
        }
    }

    void WatchFirstUses(FirstUseWatch in_watch) noexcept
    {
        s_watch.store(in_watch, std::memory_order_release);
    }
}

using namespace Drovo::Support;
using namespace Drovo::Support::FirstUseGuards;

extern "C"
{
    __attribute__((visibility("hidden"))) int __cxa_guard_acquire(void* io_guard);
    __attribute__((visibility("hidden"))) void __cxa_guard_release(void* io_guard);
    __attribute__((visibility("hidden"))) void __cxa_guard_abort(void* io_guard);
    __attribute__((visibility("hidden"))) int __cxa_atexit(void (*in_function)(void*), void* in_object,
                                                           void* in_library);

    int __cxa_guard_acquire(void* io_guard)
    {
        int* const word = static_cast<int*>(io_guard);
        for (;;)
        {
            int state = __atomic_load_n(word, __ATOMIC_ACQUIRE);
            if (0 != (state & DONE))
            {
                return 0;
            }
            if (0 == state)
            {
                Slot& slot = Claim(word);
                int expected = 0;
                if (__atomic_compare_exchange_n(word, &expected, BEGUN, false, __ATOMIC_ACQUIRE, __ATOMIC_ACQUIRE))
                {
                    Watch(FirstUseMoment::Begun);
                    return 1;
                }
                Free(slot);
                continue;
            }
            if (nullptr != MineFor(word))
            {
                FailRecursion();
            }
            if ((0 == (state & WAITED_FOR)) &&
                !__atomic_compare_exchange_n(word, &state, state | WAITED_FOR, false, __ATOMIC_ACQUIRE,
                                             __ATOMIC_ACQUIRE))
            {
                continue;
            }
            WaitWhile(word, state | WAITED_FOR);
        }
    }

    void __cxa_guard_release(void* io_guard)
    {
        int* const word = static_cast<int*>(io_guard);
        Slot* const slot = MineFor(word);
        // Done before the slot goes: a child never finds the guard begun without its slot.
        if (0 != (__atomic_exchange_n(word, DONE, __ATOMIC_RELEASE) & WAITED_FOR))
        {
            WakeAll(word);
        }
        if (nullptr != slot)
        {
            Free(*slot);
        }
    }

    void __cxa_guard_abort(void* io_guard)
    {
        int* const word = static_cast<int*>(io_guard);
        Slot* const slot = MineFor(word);
        if (0 != (__atomic_exchange_n(word, 0, __ATOMIC_RELEASE) & WAITED_FOR))
        {
            WakeAll(word);
        }
        if (nullptr != slot)
        {
            Free(*slot);
        }
    }

    // The compiler registers a static's destructor once its object is made, just before the guard
    // is done: from here a child takes the object as done (marked before the registration, so that
    // a child never registers it twice; one forked between the two leaves it undestroyed at exit).
    int __cxa_atexit(void (*in_function)(void*), void* in_object, void* in_library)
    {
        if (Slot* const slot = MineFor(nullptr))
        {
            slot->m_whole.store(true, std::memory_order_relaxed);
            Watch(FirstUseMoment::Whole);
        }
        const AtExit real = RealAtExit();
        return (nullptr == real) ? -1 : real(in_function, in_object, in_library);
    }
}
