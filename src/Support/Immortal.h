// Immortal<T>: a process-wide object that is never destroyed. A driver call may still be running on
// another thread while the process's exit handlers run (an application that calls exit() with a
// reading thread, a Python daemon thread at interpreter exit), and whatever such a call can reach
// must still be whole then. The object lives in the wrapper's own storage and the wrapper has no
// destructor, so nothing is registered to run at exit, and what the object owns stays reachable
// from static storage (LeakSanitizer reports nothing). For a function-local static that is built
// from an expression; one built from a list or a constructor call is written
// `static T& x = *new T{...}`, with the same effect.
#ifndef DROVO_SUPPORT_IMMORTAL_H
#define DROVO_SUPPORT_IMMORTAL_H

#include <new>
#include <utility>

namespace Drovo::Support
{
    template <typename T>
    class Immortal
    {
    public:
        // Not explicit: `static const Immortal<T> s = MakeT();` reads as the static it replaces.
        template <typename... TArgs>
        Immortal(TArgs&&... in_args)
        {
            new (m_storage) T(std::forward<TArgs>(in_args)...);
        }

        Immortal(const Immortal&) = delete;
        Immortal& operator=(const Immortal&) = delete;

        T& Get() noexcept { return *std::launder(reinterpret_cast<T*>(m_storage)); }
        const T& Get() const noexcept { return *std::launder(reinterpret_cast<const T*>(m_storage)); }

        operator T&() noexcept { return Get(); }
        operator const T&() const noexcept { return Get(); }
        T* operator->() noexcept { return &Get(); }
        const T* operator->() const noexcept { return &Get(); }
        T& operator*() noexcept { return Get(); }
        const T& operator*() const noexcept { return Get(); }

    private:
        alignas(T) unsigned char m_storage[sizeof(T)];
    };
}

#endif
