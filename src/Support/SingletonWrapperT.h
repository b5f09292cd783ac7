#pragma once
// Holder of one process-wide instance per type. Instances are installed during
// the driver's start-up and removed at teardown while no other thread uses
// them; in between GetInstance only reads. The slot is published with release
// and read with acquire, so a thread that sees an instance also sees it fully
// built, whichever thread installed it; replacing or deleting an instance that
// another thread still uses remains the caller's error.

#include "Support/AutoPtr.h"
#include "Support/SharedRef.h"

#include <atomic>

namespace Drovo::Support
{
    template <typename T>
    class SingletonWrapperT
    {
    public:
        SingletonWrapperT() = delete;

        // Installs in_instance (non-null) and takes ownership; deletes the
        // instance installed before.
        static void SetInstance(T* in_instance)
        {
            if (!in_instance)
            {
                Impl::SyncAssertionFailed("Drovo::Support::SingletonWrapperT::SetInstance", __FILE__, __LINE__,
                                          "in_instance");
            }
            Replace(in_instance);
        }

        static void SetInstance(AutoPtr<T> in_instance)
        {
            if (in_instance.IsNull())
            {
                Impl::SyncAssertionFailed("Drovo::Support::SingletonWrapperT::SetInstance", __FILE__, __LINE__,
                                          "!in_instance.IsNull()");
            }
            Replace(in_instance.Detach());
        }

        // The installed instance; ends the process when none is installed.
        static T* GetInstance()
        {
            T* instance = Slot().load(std::memory_order_acquire);
            if (!instance)
            {
                Impl::SyncAssertionFailed("Drovo::Support::SingletonWrapperT::GetInstance", __FILE__, __LINE__,
                                          "s_instance");
            }
            return instance;
        }

        static bool HasInstance() { return nullptr != Slot().load(std::memory_order_acquire); }

        // Teardown: deletes the installed instance, if any, and clears the slot.
        static void DeleteInstance() { Replace(nullptr); }

        // Teardown without deleting: hands the instance to the caller.
        static AutoPtr<T> ReleaseInstance() { return AutoPtr<T>(Slot().exchange(nullptr, std::memory_order_acq_rel)); }

    private:
        static void Replace(T* in_instance)
        {
            T* previous = Slot().exchange(in_instance, std::memory_order_acq_rel);
            if (previous && previous != in_instance)
            {
                delete previous;
            }
        }

        // A function-local static: no start-up order between files to get wrong.
        static std::atomic<T*>& Slot()
        {
            constinit static std::atomic<T*> s_instance{nullptr};
            return s_instance;
        }
    };
}
