// DSFuture<T>: a consumer's handle on a DSFutureState; copies share the state. A future made
// without a state is invalid: Get throws, WaitUntilReady and Cancel do nothing.
#ifndef DROVO_DRIVERSUPPORT_CONCURRENCY_DSFUTURE_H
#define DROVO_DRIVERSUPPORT_CONCURRENCY_DSFUTURE_H

#include "DriverSupport/Concurrency/DSFutureState.h"

namespace Drovo::DriverSupport
{
    template <typename T>
    class DSFuture
    {
    public:
        DSFuture() = default;

        // in_state must not be null.
        explicit DSFuture(Support::SharedRef<DSFutureState<T>> in_state) : m_state(std::move(in_state))
        {
            if (m_state.IsNull())
            {
                DROVO_ABORT("Assertion Failed: %s", "!m_state.IsNull()");
            }
        }

        bool IsValid() const { return !m_state.IsNull(); }

        // Waits until the producer stores a result; the value is handed over once, a stored error
        // is thrown to every taker.
        Support::AutoPtr<T> Get()
        {
            if (m_state.IsNull())
            {
                throw std::runtime_error(
                    "Drovo::Support::Future::Get(): Attempted to retrieve value from invalid Future.");
            }
            return m_state->Get();
        }

        void WaitUntilReady()
        {
            if (!m_state.IsNull())
            {
                m_state->WaitUntilReady();
            }
        }

        bool IsReady() const { return !m_state.IsNull() && m_state->IsReady(); }

        // A request to the producer only: it neither stores a result nor ends a wait in Get.
        void Cancel()
        {
            if (!m_state.IsNull())
            {
                m_state->Cancel();
            }
        }

    private:
        Support::SharedRef<DSFutureState<T>> m_state;
    };
}

#endif
