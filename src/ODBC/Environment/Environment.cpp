/*
 * Carries out the environment-level ODBC calls by wrapping each in Call, which supplies the error
 * frame, and asking the current state object under the connection lock. The state decides what is
 * allowed; this code keeps the connection list, swaps in the next state and does the slow work,
 * ending transactions and destroying connections, with the lock released. An environment-wide end
 * marks the list entries it will visit, and a free of a marked entry sleeps on m_endingsDone until
 * the marks are gone. The locks are shared by all environments of the process, so holding one
 * stalls calls on the others too.
 */
#include "ODBC/Environment/Environment.h"

#include "DSI/Interfaces/IEnvironment.h"
#include "DSI/Messages/DSIMessageSource.h"
#include "ODBC/Environment/EnvironmentAttributes.h"
#include "ODBC/Environment/EnvironmentState.h"
#include "ODBC/ODBCDiagnostics/CallFrame.h"
#include "ODBC/ODBCDiagnostics/NoDataException.h"
#include "ODBC/ODBCDiagnostics/ODBCCodeNames.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/ILogger.h"
#include "Support/ProcessLocks.h"
#include "Support/Step/StepUtilities.h"

#include <atomic>
#include <new>
#include <vector>

namespace Drovo::ODBC
{
    using namespace Drovo::Support;

    namespace
    {
        constexpr const char* LOG_NAMESPACE = "Drovo::ODBC";
        constexpr const char* LOG_CLASS = "Environment";

        // A local static, so that the slot is usable whenever it is first asked for, even while
        // other files still run their static initialisation.
        std::atomic<IConnectionFactory*>& FactorySlot()
        {
            static std::atomic<IConnectionFactory*> s_factory{nullptr};
            return s_factory;
        }

        // The reference is bound at the first call, and the language binds it once even when
        // threads race for it.
        CriticalSection& EnvironmentsTransactionLock()
        {
            static CriticalSection& s_lock =
                MakeProcessSection("environments' transactions", ProcessLockRank::EnvironmentTransactions);
            return s_lock;
        }

        CriticalSection& EnvironmentsConnectionLock()
        {
            static CriticalSection& s_lock =
                MakeProcessSection("environments' connections", ProcessLockRank::EnvironmentConnections);
            return s_lock;
        }

        CriticalSection& EnvironmentsDiagnosticsLock()
        {
            static CriticalSection& s_lock =
                MakeProcessSection("environments' diagnostics", ProcessLockRank::Diagnostics);
            return s_lock;
        }

        // Made at load as well, so that fork knows them before any thread can hold them.
        [[maybe_unused]] CriticalSection& s_transactionLockAtLoad = EnvironmentsTransactionLock();
        [[maybe_unused]] CriticalSection& s_connectionLockAtLoad = EnvironmentsConnectionLock();
        [[maybe_unused]] CriticalSection& s_diagnosticsLockAtLoad = EnvironmentsDiagnosticsLock();

        // SQL_ERROR outranks SQL_SUCCESS_WITH_INFO, which outranks SQL_SUCCESS.
        SQLRETURN Worse(SQLRETURN in_left, SQLRETURN in_right)
        {
            // Any code other than the two successes weighs 2, so an unexpected one such as
            // SQL_INVALID_HANDLE counts as a failure and is not lost.
            auto weight = [](SQLRETURN in_code)
            {
                if (SQL_SUCCESS == in_code)
                {
                    return 0;
                }
                if (SQL_SUCCESS_WITH_INFO == in_code)
                {
                    return 1;
                }
                return 2;
            };
            // A tie keeps the left code, so the first of two failures is the one reported. With
            // SQL_SUCCESS_WITH_INFO on the left and SQL_SUCCESS on the right, 0 > 1 is false and
            // the warning stays.
            return (weight(in_right) > weight(in_left)) ? in_right : in_left;
        }
    }

    // Members are built in the header's declaration order, not the order written here:
    // m_dsiEnvironment has to come first, because the log and message source are read through it
    // after the parameter has been moved from. The state receives *this before the log,
    // diagnostics and attributes exist, so its constructor must not use them.
    Environment::Environment(AutoPtr<DSI::IEnvironment> in_dsiEnvironment)
        : m_dsiEnvironment(std::move(in_dsiEnvironment)), m_transactionLock(EnvironmentsTransactionLock()),
          m_state(std::make_unique<EnvironmentState1Allocated>(*this)), m_log(m_dsiEnvironment->GetLog()),
          m_messageSource(m_dsiEnvironment->GetMessageSource()),
          m_diagManager(m_messageSource.Get(), drovo_wstring(u""), drovo_wstring(u""), &EnvironmentsDiagnosticsLock()),
          m_attributes(std::make_unique<EnvironmentAttributes>(*this)), m_connectionLock(EnvironmentsConnectionLock())
    {
    }

    // Takes no lock, so no other thread may still be inside a call on this environment.
    Environment::~Environment()
    {
        IConnectionFactory* factory = GetConnectionFactory();
        for (OwnedConnection& owned : m_connections)
        {
            if (nullptr != factory)
            {
                factory->UnregisterConnection(owned.m_handle);
            }
            ForgetOrDestroy(std::move(owned.m_connection));
        }
        // Teardown runs from user to used: connections, then state and attributes, and the
        // data-store environment last, since the attributes keep values in it.
        m_connections.clear();
        m_state.reset();
        m_attributes.reset();
        m_dsiEnvironment = AutoPtr<DSI::IEnvironment>();
    }

    // Takes the connection by value, so one that is not inherited is destroyed when the call is
    // over, without an explicit delete. Null is accepted and does nothing.
    void Environment::ForgetOrDestroy(std::unique_ptr<IEnvironmentConnection> in_connection)
    {
        if (in_connection && in_connection->IsInherited())
        {
            // Left as it is: its destruction would close the parent's sessions and wait for the
            // parent's threads (IEnvironmentConnection::IsInherited).
            static_cast<void>(in_connection.release());
        }
    }

    // Replaces the factory for all environments at once. The former one is not deleted, and the
    // new one must outlive its use here, the destructors of environments included.
    void Environment::SetConnectionFactory(IConnectionFactory* in_factory)
    {
        FactorySlot().store(in_factory);
    }

    IConnectionFactory* Environment::GetConnectionFactory()
    {
        return FactorySlot().load();
    }

    SharedRef<DSI::DSIMessageSource> Environment::GetMessageSource()
    {
        ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "GetMessageSource", "unused");
        return m_messageSource;
    }

    int Environment::GetStateNumber() const
    {
        return m_state->GetStateNumber();
    }

    // Null means that the state stays as it is. Installing a new state destroys the old one, so
    // this may run only after the old state's method has returned, and under the connection lock,
    // as both callers do.
    void Environment::InstallState(std::unique_ptr<EnvironmentState> in_state)
    {
        if (in_state && (in_state.get() != m_state.get()))
        {
            m_state = std::move(in_state);
        }
    }

    // The body is defined here because the methods below are its only users.
    template <class TBody>
    SQLRETURN Environment::Call(const char* in_function, TBody&& in_body)
    {
        CallOptions options;
        // Lets a missing value, such as an attribute that has none, come back as SQL_NO_DATA
        // rather than as an error.
        options.m_noData = NoData::IsResult;
        return FramedCall(&m_diagManager, FailureSite{m_log, LOG_NAMESPACE, LOG_CLASS, in_function}, options,
                          std::forward<TBody>(in_body));
    }

    SQLRETURN Environment::SQLAllocHandle(SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle, SQLHANDLE* out_handle)
    {
        return Call("SQLAllocHandle",
                    [&]() -> SQLRETURN
                    {
                        CriticalSectionLock lock(m_connectionLock);
                        // The pair holds the next state, null for no change, and the return code.
                        // If the state throws, InstallState is not reached and the old state
                        // stays.
                        EnvironmentStateResult result =
                            m_state->SQLAllocHandle(in_handleType, in_inputHandle, out_handle);
                        InstallState(std::move(result.first));
                        // Only a plain SQL_SUCCESS is turned into SQL_SUCCESS_WITH_INFO by a
                        // posted warning; a worse code passes through unchanged.
                        return ((SQL_SUCCESS == result.second) && m_diagManager.HasWarning()) ? SQL_SUCCESS_WITH_INFO
                                                                                              : result.second;
                    });
    }

    // Works in two steps: under the lock the state checks the request and says whether there are
    // connections to end, then EndAllConnections does the work with the lock released, taking it
    // again briefly for its own bookkeeping.
    SQLRETURN Environment::SQLEndTran(SQLSMALLINT in_completionType)
    {
        return Call("SQLEndTran",
                    [&]() -> SQLRETURN
                    {
                        bool endsConnections = false;
                        {
                            CriticalSectionLock lock(m_connectionLock);
                            endsConnections = m_state->SQLEndTran(in_completionType);
                        }
                        SQLRETURN result = SQL_SUCCESS;
                        if (endsConnections)
                        {
                            try
                            {
                                result = EndAllConnections(in_completionType);
                            }
                            catch (...)
                            {
                                // The connection's own diagnostics say what failed.
                                EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLEndTran");
                                // The exception stops here instead of reaching the frame of Call,
                                // which would post it to the environment's diagnostics as well.
                                result = SQL_ERROR;
                            }
                        }
                        return ((SQL_SUCCESS == result) && m_diagManager.HasWarning()) ? SQL_SUCCESS_WITH_INFO
                                                                                       : result;
                    });
    }

    // Frees in two halves: the state detaches the connection under the lock, then
    // DisposeConnection destroys it outside. Before the first half it waits until no
    // environment-wide end has the connection left to visit.
    SQLRETURN Environment::SQLFreeHandle(SQLSMALLINT in_handleType, SQLHANDLE in_handle)
    {
        return Call("SQLFreeHandle",
                    [&]() -> SQLRETURN
                    {
                        std::unique_ptr<IEnvironmentConnection> leaving;
                        // The loop is needed because m_endingsDone advances for any connection and
                        // any end, so waking up does not prove that this connection is free. The
                        // handle is looked up afresh each time, since another thread may have
                        // freed it meanwhile.
                        for (;;)
                        {
                            std::uint32_t endingsDone = 0;
                            {
                                CriticalSectionLock lock(m_connectionLock);
                                Support::StepUtilities::RecordStep("GetEnvironmentLock_SQLFreeHandle");
                                const OwnedConnection* owned = FindConnection(in_handle);
                                if ((nullptr == owned) || !IsBeingEnded(*owned))
                                {
                                    // A handle that is not found goes to the state as well, which
                                    // decides the answer.
                                    leaving = m_state->SQLFreeHandle(in_handleType, in_handle);
                                    break;
                                }
                                // Read while the lock is still held, so no ending can slip by
                                // unseen. If 7 is read and an end finishes before the wait starts,
                                // the counter is already 8, and wait(7) returns at once instead of
                                // sleeping through the notification.
                                endingsDone = m_endingsDone.load(std::memory_order_acquire);
                            }
                            // An end of this environment still has to visit the connection: it
                            // holds it, without the lock, until its own commit there is done.
                            Support::StepUtilities::RecordStep("WaitForEnvironmentEnd_SQLFreeHandle");
                            m_endingsDone.wait(endingsDone, std::memory_order_acquire);
                        }
                        // Not reached when the state throws, so a refused free destroys and
                        // unregisters nothing.
                        DisposeConnection(in_handle, std::move(leaving));
                        return SQL_SUCCESS;
                    });
    }

    SQLRETURN Environment::SQLGetEnvAttr(SQLINTEGER in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                         SQLINTEGER* out_length)
    {
        return Call("SQLGetEnvAttr",
                    [&]() -> SQLRETURN
                    {
                        INFO_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLGetEnvAttr", "Attribute: %s (%d)",
                                 GetEnvironmentAttributeName(in_attribute), static_cast<int>(in_attribute));
                        // Checked ahead of the state, and only when there is a buffer to fill.
                        // SQL_NTS passes here because integer attributes ignore the length; for a
                        // string attribute DoExtract rejects it.
                        if ((nullptr != out_value) && (in_bufferLength < 0) && (SQL_NTS != in_bufferLength))
                        {
                            DROVO_THROW(MakeError(ODBCMessage::InvalidStrOrBuffLen));
                        }
                        CriticalSectionLock lock(m_connectionLock);
                        m_state->SQLGetEnvAttr(in_attribute, out_value, in_bufferLength, out_length);
                        // A string cut to fit the buffer posts 01004, which is how a truncated
                        // read becomes SQL_SUCCESS_WITH_INFO.
                        return m_diagManager.HasWarning() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
                    });
    }

    SQLRETURN Environment::SQLSetEnvAttr(SQLINTEGER in_attribute, SQLPOINTER in_value, SQLINTEGER in_length)
    {
        return Call("SQLSetEnvAttr",
                    [&]() -> SQLRETURN
                    {
                        INFO_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLSetEnvAttr", "Attribute: %s (%d)",
                                 GetEnvironmentAttributeName(in_attribute), static_cast<int>(in_attribute));
                        CriticalSectionLock lock(m_connectionLock);
                        // in_value is handed on unexamined: for integer attributes it is the
                        // number itself, so null can be a valid 0.
                        m_state->SQLSetEnvAttr(in_attribute, in_value, in_length);
                        return m_diagManager.HasWarning() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
                    });
    }

    // Appending keeps the list in allocation order, the order in which EndAllConnections visits
    // it. The new entry starts with no ends to wait for.
    void Environment::AddConnection(void* in_handle, std::unique_ptr<IEnvironmentConnection> in_connection)
    {
        m_connections.push_back(OwnedConnection{in_handle, std::move(in_connection)});
    }

    // Entries whose connection is already detached are passed over, so a second free of the same
    // handle finds nothing. The result may be used only while the connection lock is held or the
    // entry is marked by an end.
    Environment::OwnedConnection* Environment::FindConnection(void* in_handle)
    {
        for (OwnedConnection& owned : m_connections)
        {
            if ((owned.m_handle == in_handle) && owned.m_connection)
            {
                return &owned;
            }
        }
        return nullptr;
    }

    // Marks count only in the process that made them. An entry with m_ends 1 from the parent's
    // generation reads as not being ended in a child of fork, where a free would otherwise wait
    // for a thread that does not exist.
    bool Environment::IsBeingEnded(const OwnedConnection& in_owned)
    {
        return (0 != in_owned.m_ends) && (GetForkGeneration() == in_owned.m_endsGeneration);
    }

    // Only the pointer is moved out. The emptied entry stays in the list, and in
    // GetConnectionCount, until DisposeConnection erases it.
    std::unique_ptr<IEnvironmentConnection> Environment::DetachConnection(void* in_handle)
    {
        OwnedConnection* owned = FindConnection(in_handle);
        return (nullptr == owned) ? nullptr : std::move(owned->m_connection);
    }

    // Call without the connection lock: destroying the connection may wait on the service, and the
    // lock is taken only at the end, by the destructor of leave.
    void Environment::DisposeConnection(void* in_handle, std::unique_ptr<IEnvironmentConnection> in_connection)
    {
        // The entry leaves the list whatever happens here, or the environment would keep it for
        // ever.
        struct Leave
        {
            Environment& m_environment;
            void* m_handle;

            ~Leave()
            {
                CriticalSectionLock lock(m_environment.m_connectionLock);
                // The handle has been given back by now, so a new connection may already carry the
                // same value. Requiring a null connection keeps that new entry in the list.
                m_environment.m_connections.remove_if([this](const OwnedConnection& in_owned)
                                                      { return (in_owned.m_handle == m_handle) && !in_owned.m_connection; });
                // Asked after the erase, so that the connection count no longer includes the one
                // that left when the state decides whether to change.
                m_environment.InstallState(m_environment.m_state->AfterConnectionLeft());
            }
        } leave{*this, in_handle};
        // Destroyed before its handle is given back, so that the value stands for nothing else
        // while the connection still goes; outside the lock, since a connection still connected
        // disconnects as it goes.
        ForgetOrDestroy(std::move(in_connection));
        IConnectionFactory* factory = GetConnectionFactory();
        if (nullptr != factory)
        {
            factory->UnregisterConnection(in_handle);
        }
    }

    // With two ends marking one connection, m_ends goes from 2 to 1 at the first call; a waiting
    // free wakes, still finds it marked and sleeps again until the second. The counter advances
    // even when the marks belong to another process. Its overflow is harmless, since waiters only
    // compare it for a change.
    void Environment::FinishEnding(OwnedConnection& io_owned)
    {
        if (IsBeingEnded(io_owned))
        {
            --io_owned.m_ends;
        }
        m_endingsDone.fetch_add(1, std::memory_order_release);
        m_endingsDone.notify_all();
    }

    void Environment::BeginTransaction(IEnvironmentConnection& in_connection)
    {
        // Asked before the lock: the answers come from the connection's information values, whose
        // lock comes before the transaction lock (Support/ProcessLocks.h).
        const bool multiple = in_connection.SupportsMultipleActiveTransactions();
        const bool supported = in_connection.SupportsTransactions();
        CriticalSectionLock lock(m_transactionLock);
        // This test comes first, so with one transaction already open, a connection that supports
        // neither multiple transactions nor any at all gets MultipleTransNotSupported. Only the
        // connection that begins is asked, not those already in a transaction.
        if ((m_openTransactionCount > 0) && !multiple)
        {
            DROVO_THROW(MakeError(ODBCMessage::MultipleTransNotSupported));
        }
        if (!supported)
        {
            DROVO_THROW(MakeError(ODBCMessage::TransNotSupported));
        }
        // Counted after both checks, so a refused begin needs no EndTransaction.
        ++m_openTransactionCount;
    }

    void Environment::EndTransaction()
    {
        CriticalSectionLock lock(m_transactionLock);
        // An end without a begin is ignored. At -1 the next begin would bring the count to 0 and
        // hide an open transaction from the check in BeginTransaction.
        if (m_openTransactionCount > 0)
        {
            --m_openTransactionCount;
        }
    }

    std::int32_t Environment::GetOpenTransactionCount()
    {
        CriticalSectionLock lock(m_transactionLock);
        return m_openTransactionCount;
    }

    SQLRETURN Environment::EndAllConnections(SQLSMALLINT in_completionType)
    {
        // The list is taken under the lock, each connection marked as one this end has to visit,
        // so that a free waits for it rather than destroy it under the end; the commits, which
        // wait on the service, run outside the lock that every environment shares.
        std::vector<OwnedConnection*> toEnd;
        {
            CriticalSectionLock lock(m_connectionLock);
            const std::uint64_t generation = GetForkGeneration();
            // Room is reserved before any entry is marked, so push_back cannot fail for lack of
            // memory after ++m_ends and leave a mark that no one removes, on which a free would
            // wait forever.
            toEnd.reserve(m_connections.size());
            for (OwnedConnection& owned : m_connections)
            {
                if (!owned.m_connection)
                {
                    // Its free has already detached it and will destroy it.
                    continue;
                }
                // Marks left from before a fork are dropped before counting: a stale 1 becomes 0
                // and then 1, not 2.
                if (generation != owned.m_endsGeneration)
                {
                    owned.m_ends = 0;
                    owned.m_endsGeneration = generation;
                }
                ++owned.m_ends;
                toEnd.push_back(&owned);
            }
        }
        Support::StepUtilities::RecordStep("ConnectionsTaken_SQLEndTran");
        // Each connection is let go as soon as it is ended, and those not reached when the end
        // fails are let go all the same.
        struct Visits
        {
            Environment& m_environment;
            std::vector<OwnedConnection*>& m_toEnd;
            // Index of the first entry not yet let go, shared by the loop below and the
            // destructor.
            std::size_t m_next = 0;

            // The entry must not be touched after this, since a waiting free may erase it as soon
            // as the lock is released.
            void FinishNext()
            {
                CriticalSectionLock lock(m_environment.m_connectionLock);
                m_environment.FinishEnding(*m_toEnd[m_next]);
                ++m_next;
            }

            ~Visits()
            {
                CriticalSectionLock lock(m_environment.m_connectionLock);
                // Does nothing after a full run. If the second of three connections throws, m_next
                // is 1, and entries 1 and 2 are let go here.
                for (; m_next < m_toEnd.size(); ++m_next)
                {
                    m_environment.FinishEnding(*m_toEnd[m_next]);
                }
            }
        } visits{*this, toEnd};
        // Every connection gets its chance: stopping at the first warning or failure would leave
        // later connections' transactions open while the application thinks they ended.
        SQLRETURN result = SQL_SUCCESS;
        while (visits.m_next < toEnd.size())
        {
            // Read without the lock: the mark keeps a free from detaching the connection until
            // FinishNext.
            IEnvironmentConnection& connection = *toEnd[visits.m_next]->m_connection;
            if (connection.IsInTransaction())
            {
                // Answers of SQL_SUCCESS_WITH_INFO, SQL_ERROR and SQL_SUCCESS from three
                // connections combine to SQL_ERROR. A returned error lets the loop go on; an
                // exception ends it.
                result = Worse(result, connection.SQLEndTran(SQL_HANDLE_ENV, in_completionType));
            }
            visits.FinishNext();
        }
        return result;
    }

    // Has no frame of its own, unlike SQLEndTran: an exception from a connection reaches the
    // caller. The connection lock must not be held here, as the commits wait on the service.
    SQLRETURN Environment::CommitAllConnections()
    {
        return EndAllConnections(SQL_COMMIT);
    }

    SQLRETURN Environment::RollbackAllConnections()
    {
        return EndAllConnections(SQL_ROLLBACK);
    }
}
