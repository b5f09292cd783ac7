// FunctionRef<R(A...)>: a reference to a callable, for parameters that call it before returning:
// no allocation and no copy of the callable, unlike std::function. It must not outlive the
// callable it was made from.
#ifndef DROVO_SUPPORT_FUNCTIONREF_H
#define DROVO_SUPPORT_FUNCTIONREF_H

#include <memory>
#include <type_traits>
#include <utility>

namespace Drovo::Support
{
    template <typename TSignature>
    class FunctionRef;

    template <typename TResult, typename... TArguments>
    class FunctionRef<TResult(TArguments...)>
    {
    public:
        template <typename TCallable,
                  typename = std::enable_if_t<!std::is_same_v<std::decay_t<TCallable>, FunctionRef>>>
        FunctionRef(TCallable&& in_callable) noexcept
            : m_callable(const_cast<void*>(static_cast<const void*>(std::addressof(in_callable)))),
              m_call([](void* in_target, TArguments... in_arguments) -> TResult
                     {
                         return (*static_cast<std::remove_reference_t<TCallable>*>(in_target))(
                             std::forward<TArguments>(in_arguments)...);
                     })
        {
        }

        TResult operator()(TArguments... in_arguments) const
        {
            return m_call(m_callable, std::forward<TArguments>(in_arguments)...);
        }

    private:
        void* m_callable;
        TResult (*m_call)(void*, TArguments...);
    };
}

#endif
