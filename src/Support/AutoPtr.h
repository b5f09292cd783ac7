#pragma once
// Single-owner pointer. An AutoPtr is a std::unique_ptr whose deleter applies the deallocator
// policy, so the two meet: an AutoPtr passes where a std::unique_ptr of the same deleter is
// taken, and a std::unique_ptr converts into an AutoPtr. With the default policy the deleter
// is std::default_delete, so AutoPtr<T> and std::unique_ptr<T> hold objects interchangeably.
// What AutoPtr adds is the house vocabulary (Get, IsNull, Detach, Attach) and one rule that
// std::unique_ptr lacks: taking over the pointer already held (Attach, reset or a move from an
// alias) deletes nothing. It adds no state.

#include <memory>
#include <type_traits>
#include <utility>

namespace Drovo::Support
{
    // Destroys a single object with delete, so virtual destructors run.
    template <typename T>
    struct AutoPtr_DefaultDeallocator
    {
        static void Deallocate(T* in_object) noexcept { delete in_object; }
    };

    // A deallocator policy (a static Deallocate) as a std::unique_ptr deleter.
    template <typename T, typename Deallocator>
    struct AutoPtrDeleter
    {
        void operator()(T* in_object) const noexcept { Deallocator::Deallocate(in_object); }
    };

    namespace Impl
    {
        template <typename T, typename Deallocator>
        struct AutoPtrDeleterOf
        {
            using type = AutoPtrDeleter<T, Deallocator>;
        };

        // The default policy deletes as std::default_delete does; using that very deleter is
        // what makes AutoPtr<T> a std::unique_ptr<T>.
        template <typename T>
        struct AutoPtrDeleterOf<T, AutoPtr_DefaultDeallocator<T>>
        {
            using type = std::default_delete<T>;
        };
    }

    template <typename T, typename Deallocator = AutoPtr_DefaultDeallocator<T>>
    class AutoPtr : public std::unique_ptr<T, typename Impl::AutoPtrDeleterOf<T, Deallocator>::type>
    {
        using Base = std::unique_ptr<T, typename Impl::AutoPtrDeleterOf<T, Deallocator>::type>;

    public:
        using element_type = T;

        AutoPtr() noexcept = default;
        AutoPtr(std::nullptr_t) noexcept {}

        // Takes ownership of in_object (null allowed).
        explicit AutoPtr(T* in_object) noexcept : Base(in_object) {}

        AutoPtr(AutoPtr&& io_other) noexcept = default;

        // Takes over from any std::unique_ptr (an AutoPtr included) whose pointer converts and
        // whose deleter this one can be made from: a derived object, or a plain unique_ptr.
        template <typename U, typename E>
        requires std::is_constructible_v<Base, std::unique_ptr<U, E> &&>
        AutoPtr(std::unique_ptr<U, E>&& io_other) noexcept : Base(std::move(io_other))
        {
        }

        AutoPtr(const AutoPtr&) = delete;
        AutoPtr& operator=(const AutoPtr&) = delete;

        AutoPtr& operator=(AutoPtr&& io_other) noexcept
        {
            Attach(io_other.Detach());
            return *this;
        }

        template <typename U, typename E>
        requires std::is_constructible_v<Base, std::unique_ptr<U, E> &&> AutoPtr&
        operator=(std::unique_ptr<U, E>&& io_other) noexcept
        {
            Attach(io_other.release());
            return *this;
        }

        AutoPtr& operator=(std::nullptr_t) noexcept
        {
            Base::reset();
            return *this;
        }

        ~AutoPtr() = default;

        T* Get() const noexcept { return Base::get(); }
        bool IsNull() const noexcept { return nullptr == Base::get(); }

        // Gives up ownership without destroying; the caller now owns the object.
        T* Detach() noexcept { return Base::release(); }

        // Takes ownership of in_object and destroys the object held before, unless it is the
        // same object.
        void Attach(T* in_object) noexcept
        {
            if (in_object != Base::get())
            {
                Base::reset(in_object);
            }
        }

        // std::unique_ptr::reset with the same guard as Attach.
        void reset(T* in_object = nullptr) noexcept { Attach(in_object); }
        void Reset() noexcept { Base::reset(); }
    };

    // An AutoPtr is a std::unique_ptr and nothing more: same size, same deleter.
    static_assert(sizeof(AutoPtr<int>) == sizeof(int*));
    static_assert(std::is_base_of_v<std::unique_ptr<int>, AutoPtr<int>>);
}
