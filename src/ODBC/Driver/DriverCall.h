// DriverCall: a call counted on the running driver, so that the driver (and with it the data
// store's log, its settings and its maps) does not go while a call is still inside it: a call that
// has let go of its handle still writes its exit line through the driver's log, and a call on a
// handle already freed still looks it up in the driver's maps. Calls count themselves per thread,
// in a record of their thread's that outlives every driver, so that a call pays no locked
// instruction: the count is open from the moment the holder has a driver (Driver::GetDriver) until
// the driver is taken out of it (Driver::TakeDriver, at the release of the last environment), which
// turns later calls away and waits for the counted ones: while a call is counted, the holder has a
// driver.
//
// Every entry point but the allocation and the release of an environment counts itself once it has
// found the driver state initialised, before it touches the driver. Those two are not counted: they
// hold the environment allocation lock, under which the driver is made and taken out and under
// which the release of the last environment waits for the counted calls; no counted call takes
// that lock.
//
// The count runs on every call (several per row when an application reads cell by cell), so its
// common case is inline and takes no library call: a thread finds its record in a slot of its own,
// chosen by its thread pointer, marks the call there and reads one word of the driver's state.
// Everything else (a thread's first call, a slot another thread holds, a step hook, a release that
// has begun, a kernel that refuses the process barrier) takes the out-of-line path.
#ifndef DROVO_ODBC_DRIVER_DRIVERCALL_H
#define DROVO_ODBC_DRIVER_DRIVERCALL_H

#include "Support/Step/StepUtilities.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Drovo::ODBC
{
    // Hidden: its statics are then read straight, not through the global offset table.
    class [[gnu::visibility("hidden")]] DriverCall
    {
    public:
        // Counts the call, unless the release of the last environment has begun (or ended, and
        // no driver has started since). Always inline: out of line, the call and its frame cost
        // as much as the count.
        [[gnu::always_inline]] DriverCall() noexcept
        {
            Caller* caller = FindOwnCaller();
            if ((nullptr == caller) || Support::StepUtilities::IsRecording())
            {
                Enter();
                return;
            }
            const std::uint32_t depth = caller->m_depth.load(std::memory_order_relaxed);
            if (!Mark(*caller, depth + 1))
            {
                EnterMarked(*caller, depth);
                return;
            }
            m_caller = caller;
        }

        [[gnu::always_inline]] ~DriverCall()
        {
            if (nullptr != m_caller)
            {
                const std::uint32_t depth = m_caller->m_depth.load(std::memory_order_relaxed) - 1;
                if (!Mark(*m_caller, depth))
                {
                    Leave(*m_caller, depth, false);
                }
            }
            else if (nullptr != m_oneShot)
            {
                EndOneShot();
            }
        }

        DriverCall(const DriverCall&) = delete;
        DriverCall& operator=(const DriverCall&) = delete;

        // False: the driver is going or gone; the call must touch nothing of it.
        bool HasEntered() const noexcept { return (nullptr != m_caller) || (nullptr != m_oneShot); }

        // Before the driver leaves its holder: every later call is turned away, and the counted
        // ones are waited for. Not by a counted call.
        static void ReleaseDriver();

        // The holder has a driver: calls are counted on it from now on.
        static void OpenDriver() noexcept;

        // In a child of fork (pthread_atfork): only the forking thread's calls are counted there.
        static void ForgetOtherThreads() noexcept;

        // One thread's count of the calls it has inside the driver (calls nest: SQLFreeStmt's
        // drop is a SQLFreeHandle).
        struct Caller
        {
            // Written only by the record's thread; read by a release.
            std::atomic<std::uint32_t> m_depth{0};
            // The record's thread is alive; a thread that has ended hands its record to the next one.
            std::atomic<bool> m_taken{true};
            // Records are never freed: a release reads them while threads come and go.
            Caller* m_next = nullptr;
        };

        // A thread's slot: the thread (its thread pointer) that holds it, and that thread's record.
        // Only the holder writes or reads m_caller; a thread gives its slot up as it ends, before
        // another thread can have its thread pointer.
        struct Slot
        {
            std::atomic<std::uintptr_t> m_thread{0};
            Caller* m_caller = nullptr;
        };

        static constexpr std::size_t SLOT_COUNT = 256;

        // What a call must look at after marking itself: nothing while both are clear.
        enum StateBits : std::uint32_t
        {
            // The release of the last environment has begun, or no driver has opened since.
            RELEASING = 1,
            // No process barrier (or no driver opened yet): each side orders its own store and load.
            UNORDERED = 2
        };

        [[gnu::always_inline]] static std::uintptr_t ThisThread() noexcept
        {
            return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer());
        }

        [[gnu::always_inline]] static Slot& SlotOf(std::uintptr_t in_thread) noexcept
        {
            // Thread pointers lie a stack apart: a multiplicative hash spreads their high bits.
            return s_slots[static_cast<std::size_t>((in_thread * 0x9E3779B97F4A7C15ULL) >> 56) % SLOT_COUNT];
        }

    private:
        [[gnu::always_inline]] static Caller* FindOwnCaller() noexcept
        {
            const std::uintptr_t self = ThisThread();
            Slot& slot = SlotOf(self);
            if (self != slot.m_thread.load(std::memory_order_relaxed))
            {
                return nullptr;
            }
            // A slot names its record before its thread's first call through it, and loses it
            // only as that thread ends.
            if (nullptr == slot.m_caller)
            {
                __builtin_unreachable();
            }
            return slot.m_caller;
        }

        // Stores the thread's count, then reads the state: true when the call may go on as it is
        // (no release has begun and the barrier orders the two).
        [[gnu::always_inline]] static bool Mark(Caller& io_caller, std::uint32_t in_depth) noexcept
        {
            io_caller.m_depth.store(in_depth, std::memory_order_release);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            return 0 == s_state.load(std::memory_order_relaxed);
        }

        // The out-of-line paths: a call not yet marked, a marked one that must look again, and the
        // end of a call that a release may wait for (or whose record goes back).
        void Enter() noexcept;
        void EnterMarked(Caller& io_caller, std::uint32_t in_depth) noexcept;
        // A marked call that the release turns away takes its mark back.
        void TurnAway(Caller& io_caller, std::uint32_t in_depth, bool in_handBack) noexcept;
        static void Leave(Caller& io_caller, std::uint32_t in_depth, bool in_handBack) noexcept;
        void EndOneShot() noexcept;

        // The state as a call that has stored its mark (in_depth) must read it.
        static std::uint32_t StateAfterMark(Caller& io_caller, std::uint32_t in_depth) noexcept;

        static Slot s_slots[SLOT_COUNT];
        static std::atomic<std::uint32_t> s_state;

        // The thread's own record, while the call is counted on it.
        Caller* m_caller = nullptr;
        // Or a record that serves this call alone (the thread has no record of its own): it goes
        // back when the call ends.
        Caller* m_oneShot = nullptr;
    };
}

#endif
