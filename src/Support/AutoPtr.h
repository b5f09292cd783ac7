#pragma once
// Single-owner pointer. Ownership moves on construction and assignment from
// another AutoPtr (the source becomes empty); the held object is destroyed
// through the deallocator policy when the AutoPtr lets go of it.

#include <utility>

namespace Drovo::Support
{
    // Destroys a single object with delete, so virtual destructors run.
    template <typename T>
    struct AutoPtr_DefaultDeallocator
    {
        static void Deallocate(T* in_object) noexcept
        {
            delete in_object;
        }
    };

    template <typename T, typename Deallocator = AutoPtr_DefaultDeallocator<T>>
    class AutoPtr
    {
    public:
        using element_type = T;

        AutoPtr() noexcept = default;

        // Takes ownership of in_object (null allowed).
        explicit AutoPtr(T* in_object) noexcept : m_object(in_object) {}

        AutoPtr(AutoPtr&& io_other) noexcept : m_object(io_other.Detach()) {}

        // Transfer from a pointer to a derived type that uses the default policy.
        template <typename U>
            requires(!std::is_same_v<U, T> && std::is_convertible_v<U*, T*>)
        AutoPtr(AutoPtr<U>&& io_other) noexcept : m_object(io_other.Detach())
        {
        }

        AutoPtr(const AutoPtr&) = delete;
        AutoPtr& operator=(const AutoPtr&) = delete;

        AutoPtr& operator=(AutoPtr&& io_other) noexcept
        {
            Attach(io_other.Detach());
            return *this;
        }

        template <typename U>
            requires(!std::is_same_v<U, T> && std::is_convertible_v<U*, T*>)
        AutoPtr& operator=(AutoPtr<U>&& io_other) noexcept
        {
            Attach(io_other.Detach());
            return *this;
        }

        ~AutoPtr()
        {
            if (m_object)
            {
                Deallocator::Deallocate(m_object);
            }
        }

        T* Get() const noexcept { return m_object; }
        bool IsNull() const noexcept { return nullptr == m_object; }

        // Gives up ownership without destroying; the caller now owns the object.
        T* Detach() noexcept
        {
            T* object = m_object;
            m_object = nullptr;
            return object;
        }

        // Takes ownership of in_object and destroys the object held before,
        // unless it is the same object.
        void Attach(T* in_object) noexcept
        {
            if (in_object != m_object)
            {
                T* previous = m_object;
                m_object = in_object;
                if (previous)
                {
                    Deallocator::Deallocate(previous);
                }
            }
        }

        void Reset() noexcept { Attach(nullptr); }

        T* operator->() const noexcept { return m_object; }
        T& operator*() const noexcept { return *m_object; }
        explicit operator bool() const noexcept { return nullptr != m_object; }

    private:
        T* m_object = nullptr;
    };
}
