#pragma once
// Intrusive shared ownership. ThreadSafeSharedObject carries an atomic count;
// SharedRef holds one reference while non-null. Whichever thread drops the
// count from 1 to 0 calls OnFinalRelease, which deletes the object by default.

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace Drovo::Support
{
    namespace Impl
    {
        // Reports a broken invariant of the ownership primitives; never returns.
        [[noreturn]] void SyncAssertionFailed(const char* in_function, const char* in_file, int in_line,
                                              const char* in_expression) noexcept;
    }

    class ThreadSafeSharedObject
    {
    public:
        ThreadSafeSharedObject() noexcept = default;

        // Objects are never copied with their count; a copy starts unreferenced.
        ThreadSafeSharedObject(const ThreadSafeSharedObject&) noexcept : m_refCount(0) {}
        ThreadSafeSharedObject& operator=(const ThreadSafeSharedObject&) noexcept { return *this; }

        // Ends the process when references remain.
        virtual ~ThreadSafeSharedObject();

        // Adds one reference; ends the process if the count would wrap to 0.
        void Retain() noexcept
        {
            if (m_refCount.fetch_add(1u, std::memory_order_relaxed) + 1 == 0)
            {
                Impl::SyncAssertionFailed("Drovo::Support::ThreadSafeSharedObject::Retain", __FILE__, __LINE__,
                                          "m_refCount.fetch_add(1u, std::memory_order_relaxed) + 1 != 0");
            }
        }

        // Drops one reference; the last one calls OnFinalRelease. The object
        // must not be touched by the caller afterwards.
        void Release() noexcept
        {
            if (1 == m_refCount.fetch_sub(1u, std::memory_order_acq_rel))
            {
                OnFinalRelease();
            }
        }

        bool HasReferences() const noexcept { return 0 != m_refCount.load(std::memory_order_acquire); }

        // For objects that begin their life already referenced; asserts no
        // reference has been taken yet.
        void OverrideInitialReferenceCount(std::uint32_t in_count) noexcept;

        // Current count; meaningful only while no other thread changes it.
        std::uint32_t GetReferenceCount() const noexcept { return m_refCount.load(std::memory_order_acquire); }

    protected:
        // Called once the last reference is gone. Deletes the object.
        virtual void OnFinalRelease() noexcept;

    private:
        std::atomic<std::uint32_t> m_refCount{0};
    };

    template <typename T>
    class SharedRef
    {
    public:
        SharedRef() noexcept = default;

        SharedRef(T* in_object) noexcept : m_object(in_object)
        {
            if (m_object)
            {
                m_object->Retain();
            }
        }

        SharedRef(const SharedRef& in_other) noexcept : SharedRef(in_other.m_object) {}

        template <typename U>
        requires(!std::is_same_v<U, T> && std::is_convertible_v<U*, T*>) SharedRef(const SharedRef<U>& in_other)
        noexcept : SharedRef(in_other.Get()) {}

        SharedRef(SharedRef&& io_other) noexcept : m_object(io_other.m_object) { io_other.m_object = nullptr; }

        ~SharedRef() { ReleaseObject(m_object); }

        SharedRef& operator=(const SharedRef& in_other) noexcept
        {
            if (in_other.m_object != m_object)
            {
                Store(in_other.m_object);
            }
            return *this;
        }

        SharedRef& operator=(SharedRef&& io_other) noexcept
        {
            if (this != &io_other)
            {
                T* previous = m_object;
                m_object = io_other.m_object;
                io_other.m_object = nullptr;
                ReleaseObject(previous);
            }
            return *this;
        }

        // Retains the new object before releasing the old one, so assigning
        // the object already held never lets its count reach 0.
        SharedRef& operator=(T* in_object) noexcept
        {
            Store(in_object);
            return *this;
        }

        bool IsNull() const noexcept { return nullptr == m_object; }
        T* Get() const noexcept { return m_object; }
        T* operator->() const noexcept { return m_object; }
        T& operator*() const noexcept { return *m_object; }
        explicit operator bool() const noexcept { return nullptr != m_object; }

    private:
        void Store(T* in_object) noexcept
        {
            if (in_object)
            {
                in_object->Retain();
            }
            T* previous = m_object;
            m_object = in_object;
            ReleaseObject(previous);
        }

        static void ReleaseObject(T* in_object) noexcept
        {
            if (in_object)
            {
                static_cast<ThreadSafeSharedObject*>(in_object)->Release();
            }
        }

        T* m_object = nullptr;
    };
}
