#pragma once
// A lazily created singleton holder. GetInstance creates the instance on first call, under the
// holder's lock, through the derived class's DoCreateInstance (with the creator when one is
// given); later calls read it without locking. The deleter policy (a type with a static
// Deallocate(TInstance*)) is applied to the instance when the holder is destroyed.
//
// The holder's lock is registered with fork under the holder's name (Support/ProcessLocks.h) as
// one that fork does not take but the child makes anew: it is held while the instance is made,
// which may take any other driver lock or load a library that registers fork handlers. The
// instance is published whole by one atomic store, so a child of a fork made during the creation
// finds no instance and makes its own.

#include <atomic>
#include <memory>

#include "Support/CriticalSection.h"
#include "Support/DrovoAbort.h"
#include "Support/ProcessLocks.h"

namespace Drovo::Support
{
    // A deleter policy that leaves the instance alone; its owner takes it out and deletes it.
    template <typename T>
    struct NonDeleter
    {
        static void Deallocate(T*) noexcept {}
    };

    // The creator type of a holder whose instances need none.
    struct ThreadSafeLazyNoCreator
    {
    };

    template <typename TInstance, typename TDerived, typename TDeleter,
              typename TConcreteCreator = ThreadSafeLazyNoCreator>
    class ThreadSafeLazy
    {
    public:
        // in_name: a text of static lifetime that names the holder's lock in tests. in_rank: the
        // lock's own rank, before every lock that the making of the instance takes.
        ThreadSafeLazy(const char* in_name, ProcessLockRank in_rank)
            : m_instance(nullptr), m_lockEntry(in_name, in_rank, ProcessLockAtFork::RemadeInChild, m_lock)
        {
        }

        ThreadSafeLazy(const ThreadSafeLazy&) = delete;
        ThreadSafeLazy& operator=(const ThreadSafeLazy&) = delete;

        // Not virtual: holders are destroyed through their own type.
        ~ThreadSafeLazy() { TDeleter::Deallocate(m_instance.load(std::memory_order_acquire)); }

        // The instance, created with in_creator (or without a creator when it is null) on first call.
        TInstance* GetInstance(const TConcreteCreator* in_creator)
        {
            TInstance* result = m_instance.load(std::memory_order_acquire);
            if (result)
            {
                return result;
            }
            CriticalSectionLock lock(m_lock);
            result = m_instance.load(std::memory_order_relaxed);
            if (!result)
            {
                result = in_creator ? CreateInstance(in_creator) : CreateInstance();
                DROVO_ASSERT(result);
                m_instance.store(result, std::memory_order_release);
            }
            return result;
        }

        // The instance, which must exist already.
        TInstance* GetInstanceUnlocked()
        {
            TInstance* result = m_instance.load(std::memory_order_acquire);
            DROVO_ASSERT(result);
            return result;
        }

        bool HasInstance() const { return nullptr != m_instance.load(std::memory_order_acquire); }

        // Moves the instance out under the holder's lock, leaving the holder empty. The holder must
        // hold one.
        std::unique_ptr<TInstance> TakeInstance()
        {
            DROVO_ASSERT(HasInstance());
            CriticalSectionLock lock(m_lock);
            std::unique_ptr<TInstance> result(m_instance.exchange(nullptr, std::memory_order_acq_rel));
            DROVO_ASSERT(result);
            return result;
        }

    protected:
        virtual TInstance* DoCreateInstance(const TConcreteCreator*)
        {
            DROVO_ABORT("Implement DoCreateInstance(const TConcreteCreator*) in your ThreadSafeLazy subclass");
        }

        virtual TInstance* DoCreateInstance()
        {
            DROVO_ABORT("Implement DoCreateInstance() in your ThreadSafeLazy subclass");
        }

        virtual TInstance* CreateInstance(const TConcreteCreator* in_creator) { return DoCreateInstance(in_creator); }

        virtual TInstance* CreateInstance() { return DoCreateInstance(); }

    private:
        CriticalSection m_lock;
        std::atomic<TInstance*> m_instance;
        ProcessLock m_lockEntry;
    };
}
