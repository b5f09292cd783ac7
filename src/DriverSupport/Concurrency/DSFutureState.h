// DSFutureState<T>: the shared, reference-counted state between one DSPromise and its DSFutures:
// a single result (an owned T, or a copy of an ErrorException), a cancellation request and its
// target. Every field is guarded by the critical section of the state's own ConditionVariable
// (re-entrant, so a notifier that runs inside a store may take the value through a future of the
// same state). The state owns it, so a future that outlives its producer never reaches a
// destroyed lock.
//
// Results move forward only: NOT_SET -> HAS_VALUE -> VALUE_RETRIEVED, or NOT_SET -> HAS_ERROR /
// ERROR_STORING_ERROR. A second store raises "DSFutureAlreadySet"; a value is taken once, an
// error is thrown (as a plain ErrorException) to every taker.
#ifndef DROVO_DRIVERSUPPORT_CONCURRENCY_DSFUTURESTATE_H
#define DROVO_DRIVERSUPPORT_CONCURRENCY_DSFUTURESTATE_H

#include "DriverSupport/Concurrency/INotifiable.h"
#include "DriverSupport/Core/DSMessages.h"
#include "Support/AutoPtr.h"
#include "Support/ConditionVariable.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/SharedRef.h"

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace Drovo::DriverSupport
{
    enum class DSFutureValueState : std::int32_t
    {
        NOT_SET = 0,
        HAS_VALUE = 1,
        VALUE_RETRIEVED = 2,
        HAS_ERROR = 3,
        ERROR_STORING_ERROR = 4
    };

    enum class DSFutureCancelState : std::int32_t
    {
        NOT_CANCELLED = 0,
        CANCELLED = 1,
        NOTIFYING = 2
    };

    template <typename T>
    class DSFutureState : public Support::ThreadSafeSharedObject
    {
    public:
        DSFutureState() = default;

        DSFutureState(const DSFutureState&) = delete;
        DSFutureState& operator=(const DSFutureState&) = delete;

        // Takes the value over; the notifier runs with the lock held after the waiters were woken.
        // A state that already holds a result raises "DSFutureAlreadySet" and the value is dropped.
        template <typename Notifier>
        void Set(Support::AutoPtr<T> in_value, Notifier in_notifier)
        {
            if (in_value.IsNull())
            {
                DROVO_ABORT("Assertion Failed: %s", "!in_value.IsNull()");
            }
            Support::CriticalSectionLock lock(m_condition);
            if (DSFutureValueState::NOT_SET != m_valueState)
            {
                throw Support::MakeError(DSMessage::FutureAlreadySet);
            }
            m_value = std::move(in_value);
            m_valueState = DSFutureValueState::HAS_VALUE;
            m_condition.NotifyAll();
            in_notifier();
        }

        template <typename Notifier>
        void SetError(const Support::ErrorException& in_error, Notifier in_notifier)
        {
            Support::CriticalSectionLock lock(m_condition);
            if (DSFutureValueState::NOT_SET != m_valueState)
            {
                throw Support::MakeError(DSMessage::FutureAlreadySet);
            }
            try
            {
                // Only the ErrorException part survives: takers catch the base class.
                m_error.Attach(new Support::ErrorException(in_error));
                m_valueState = DSFutureValueState::HAS_ERROR;
            }
            catch (...)
            {
                m_valueState = DSFutureValueState::ERROR_STORING_ERROR;
                TraceStoreFailure(in_error);
            }
            m_condition.NotifyAll();
            in_notifier();
        }

        // Waits (no time-out) until a result is stored, then takes it.
        Support::AutoPtr<T> Get()
        {
            Support::CriticalSectionLock lock(m_condition);
            while (DSFutureValueState::NOT_SET == m_valueState)
            {
                m_condition.Wait();
            }
            return DoGet();
        }

        void WaitUntilReady()
        {
            {
                Support::CriticalSectionLock lock(m_condition);
                while (DSFutureValueState::NOT_SET == m_valueState)
                {
                    m_condition.Wait();
                }
            }
            if (!IsReady())
            {
                DROVO_ABORT("Assertion Failed: %s", "IsReady()");
            }
        }

        bool IsReady()
        {
            Support::CriticalSectionLock lock(m_condition);
            return DSFutureValueState::NOT_SET != m_valueState;
        }

        DSFutureValueState GetValueState()
        {
            Support::CriticalSectionLock lock(m_condition);
            return m_valueState;
        }

        // Tells the registered target (outside the lock); without one the request is kept for
        // the first target registered later. Failures of the target are traced, never passed on.
        void Cancel()
        {
            INotifiable* target = nullptr;
            {
                Support::CriticalSectionLock lock(m_condition);
                WaitWhileNotifying();
                if (DSFutureCancelState::NOT_CANCELLED != m_cancelState)
                {
                    return;
                }
                if (nullptr == m_cancelNotifiable)
                {
                    m_cancelState = DSFutureCancelState::CANCELLED;
                    return;
                }
                target = m_cancelNotifiable;
                m_cancelState = DSFutureCancelState::NOTIFYING;
            }
            try
            {
                target->Notify();
            }
            catch (...)
            {
                TraceCurrentException();
            }
            EndNotifying();
        }

        // A cancellation already requested reaches the new target at once, on this thread; its
        // failure passes to the caller (the state still leaves NOTIFYING).
        void SetCancelNotifiable(INotifiable* in_target)
        {
            {
                Support::CriticalSectionLock lock(m_condition);
                WaitWhileNotifying();
                m_cancelNotifiable = in_target;
                if ((nullptr == in_target) || (DSFutureCancelState::CANCELLED != m_cancelState))
                {
                    return;
                }
                m_cancelState = DSFutureCancelState::NOTIFYING;
            }
            try
            {
                in_target->Notify();
            }
            catch (...)
            {
                EndNotifying();
                throw;
            }
            EndNotifying();
        }

        DSFutureCancelState GetCancelState()
        {
            Support::CriticalSectionLock lock(m_condition);
            return m_cancelState;
        }

    private:
        ~DSFutureState() override = default;

        Support::AutoPtr<T> DoGet()
        {
            switch (m_valueState)
            {
                case DSFutureValueState::HAS_VALUE:
                    if (m_value.IsNull())
                    {
                        DROVO_ABORT("State is HAS_VALUE, but value is NULL!");
                    }
                    m_valueState = DSFutureValueState::VALUE_RETRIEVED;
                    return std::move(m_value);
                case DSFutureValueState::VALUE_RETRIEVED:
                    throw std::runtime_error("Drovo::DriverSupport::DSFutureState::DoGet(): Attempted to retrieve "
                                             "value more than once.");
                case DSFutureValueState::HAS_ERROR:
                    if (m_error.IsNull())
                    {
                        DROVO_ABORT("State is HAS_ERROR, but error is NULL!");
                    }
                    DROVO_THROW(Support::ErrorException(*m_error));
                case DSFutureValueState::ERROR_STORING_ERROR:
                    throw std::runtime_error("Drovo::DriverSupport::DSFutureState::DoGet(): Error occurred in "
                                             "generating value, and another error occurred attempting to store the "
                                             "first error.");
                case DSFutureValueState::NOT_SET:
                    break;
            }
            DROVO_ABORT("Invalid enum value %d", static_cast<int>(m_valueState));
        }

        void WaitWhileNotifying()
        {
            while (DSFutureCancelState::NOTIFYING == m_cancelState)
            {
                m_condition.Wait();
            }
        }

        void EndNotifying() noexcept
        {
            Support::CriticalSectionLock lock(m_condition);
            m_cancelState = DSFutureCancelState::CANCELLED;
            m_condition.NotifyAll();
        }

        static void TraceCurrentException() noexcept
        {
            try
            {
                Support::Impl::TraceException(__func__, __FILE__, __LINE__,
                                              Support::ErrorException::GetCurrentExceptionAsErrorException());
            }
            catch (...)
            {
            }
        }

        static void TraceStoreFailure(const Support::ErrorException& in_error) noexcept
        {
            TraceCurrentException();
            try
            {
                Support::Impl::TraceException(__func__, __FILE__, __LINE__, in_error);
            }
            catch (...)
            {
            }
        }

        Support::ConditionVariable m_condition;
        Support::AutoPtr<T> m_value;
        Support::AutoPtr<Support::ErrorException> m_error;
        INotifiable* m_cancelNotifiable = nullptr;
        DSFutureValueState m_valueState = DSFutureValueState::NOT_SET;
        DSFutureCancelState m_cancelState = DSFutureCancelState::NOT_CANCELLED;
    };
}

#endif
