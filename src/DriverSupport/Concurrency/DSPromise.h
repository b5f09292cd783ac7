// DSPromise<T, Notifier>: the producer's handle on a DSFutureState. Unless the notifier is
// DSNotifications::DoNothing, the owner supplies the notifier that every store calls with the
// state's lock held.
//
// A promise destroyed before anything was stored stores "DSFutureNotSetAtPromiseDestruction" so
// that no taker waits for ever; whatever that store or its notifier raises is traced and dropped,
// never allowed to end the process.
#ifndef DROVO_DRIVERSUPPORT_CONCURRENCY_DSPROMISE_H
#define DROVO_DRIVERSUPPORT_CONCURRENCY_DSPROMISE_H

#include "DriverSupport/Concurrency/DSFuture.h"
#include "DriverSupport/Concurrency/DSNotifications.h"

#include <string>
#include <type_traits>

namespace Drovo::DriverSupport
{
    template <typename T, typename Notifier = DSNotifications::DoNothing>
    class DSPromise
    {
    public:
        DSPromise() requires std::is_same_v<Notifier, DSNotifications::DoNothing> : m_state(new DSFutureState<T>()) {}

        explicit DSPromise(Notifier in_notifier) : m_state(new DSFutureState<T>()), m_notifier(std::move(in_notifier))
        {
        }

        DSPromise(const DSPromise&) = delete;
        DSPromise& operator=(const DSPromise&) = delete;

        virtual ~DSPromise()
        {
            try
            {
                if (DSFutureValueState::NOT_SET == m_state->GetValueState())
                {
                    m_state->SetError(Support::MakeError(DSMessage::FutureNotSetAtPromiseDestruction), m_notifier);
                }
            }
            catch (...)
            {
                // A racing store, or a notifier that failed: the takers still find a result.
                try
                {
                    Support::Impl::TraceException(__func__, __FILE__, __LINE__,
                                                  Support::ErrorException::GetCurrentExceptionAsErrorException());
                }
                catch (...)
                {
                }
            }
        }

        DSFuture<T> GetFuture() { return DSFuture<T>(m_state); }

        void Set(Support::AutoPtr<T> in_value) { m_state->Set(std::move(in_value), m_notifier); }

        void Set(const std::string& in_value) requires std::is_same_v<T, std::string>
        {
            Set(Support::AutoPtr<T>(new std::string(in_value)));
        }

        void SetError(const Support::ErrorException& in_error) { m_state->SetError(in_error, m_notifier); }

        bool IsSet() { return m_state->IsReady(); }

        void SetCancelNotifiable(INotifiable* in_target) { m_state->SetCancelNotifiable(in_target); }

    private:
        Support::SharedRef<DSFutureState<T>> m_state;
        Notifier m_notifier{};
    };
}

#endif
