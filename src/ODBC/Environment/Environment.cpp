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

#include <algorithm>
#include <atomic>
#include <new>

namespace Drovo::ODBC
{
    using namespace Drovo::Support;

    namespace
    {
        constexpr const char* LOG_NAMESPACE = "Drovo::ODBC";
        constexpr const char* LOG_CLASS = "Environment";

        std::atomic<IConnectionFactory*>& FactorySlot()
        {
            static std::atomic<IConnectionFactory*> s_factory{nullptr};
            return s_factory;
        }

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
            return (weight(in_right) > weight(in_left)) ? in_right : in_left;
        }
    }

    Environment::Environment(AutoPtr<DSI::IEnvironment> in_dsiEnvironment)
        : m_dsiEnvironment(std::move(in_dsiEnvironment)), m_transactionLock(EnvironmentsTransactionLock()),
          m_state(std::make_unique<EnvironmentState1Allocated>(*this)), m_log(m_dsiEnvironment->GetLog()),
          m_messageSource(m_dsiEnvironment->GetMessageSource()),
          m_diagManager(m_messageSource.Get(), drovo_wstring(u""), drovo_wstring(u""), &EnvironmentsDiagnosticsLock()),
          m_attributes(std::make_unique<EnvironmentAttributes>(*this)), m_connectionLock(EnvironmentsConnectionLock())
    {
    }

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
        m_connections.clear();
        m_state.reset();
        m_attributes.reset();
        m_dsiEnvironment = AutoPtr<DSI::IEnvironment>();
    }

    void Environment::ForgetOrDestroy(std::unique_ptr<IEnvironmentConnection> in_connection)
    {
        if (in_connection && in_connection->IsInherited())
        {
            // Left as it is: its destruction would close the parent's sessions and wait for the
            // parent's threads (IEnvironmentConnection::IsInherited).
            static_cast<void>(in_connection.release());
        }
    }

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

    void Environment::InstallState(std::unique_ptr<EnvironmentState> in_state)
    {
        if (in_state && (in_state.get() != m_state.get()))
        {
            m_state = std::move(in_state);
        }
    }

    template <class TBody>
    SQLRETURN Environment::Call(const char* in_function, TBody&& in_body)
    {
        CallOptions options;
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
                        EnvironmentStateResult result =
                            m_state->SQLAllocHandle(in_handleType, in_inputHandle, out_handle);
                        InstallState(std::move(result.first));
                        return ((SQL_SUCCESS == result.second) && m_diagManager.HasWarning()) ? SQL_SUCCESS_WITH_INFO
                                                                                              : result.second;
                    });
    }

    SQLRETURN Environment::SQLEndTran(SQLSMALLINT in_completionType)
    {
        return Call("SQLEndTran",
                    [&]() -> SQLRETURN
                    {
                        CriticalSectionLock lock(m_connectionLock);
                        EnvironmentStateResult result = m_state->SQLEndTran(in_completionType);
                        InstallState(std::move(result.first));
                        return ((SQL_SUCCESS == result.second) && m_diagManager.HasWarning()) ? SQL_SUCCESS_WITH_INFO
                                                                                              : result.second;
                    });
    }

    SQLRETURN Environment::SQLFreeHandle(SQLSMALLINT in_handleType, SQLHANDLE in_handle)
    {
        return Call("SQLFreeHandle",
                    [&]() -> SQLRETURN
                    {
                        CriticalSectionLock lock(m_connectionLock);
                        Support::StepUtilities::RecordStep("GetEnvironmentLock_SQLFreeHandle");
                        InstallState(m_state->SQLFreeHandle(in_handleType, in_handle));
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
                        if ((nullptr != out_value) && (in_bufferLength < 0) && (SQL_NTS != in_bufferLength))
                        {
                            DROVO_THROW(MakeError(ODBCMessage::InvalidStrOrBuffLen));
                        }
                        CriticalSectionLock lock(m_connectionLock);
                        m_state->SQLGetEnvAttr(in_attribute, out_value, in_bufferLength, out_length);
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
                        m_state->SQLSetEnvAttr(in_attribute, in_value, in_length);
                        return m_diagManager.HasWarning() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
                    });
    }

    void Environment::AddConnection(void* in_handle, std::unique_ptr<IEnvironmentConnection> in_connection)
    {
        m_connections.push_back(OwnedConnection{in_handle, std::move(in_connection)});
    }

    bool Environment::RemoveConnection(void* in_handle)
    {
        const auto found =
            std::find_if(m_connections.begin(), m_connections.end(),
                         [in_handle](const OwnedConnection& in_owned) { return in_owned.m_handle == in_handle; });
        if (m_connections.end() == found)
        {
            return false;
        }
        // Destroyed before its handle is given back, so that the value stands for nothing else
        // while the connection still goes.
        std::unique_ptr<IEnvironmentConnection> connection = std::move(found->m_connection);
        m_connections.erase(found);
        ForgetOrDestroy(std::move(connection));
        IConnectionFactory* factory = GetConnectionFactory();
        if (nullptr != factory)
        {
            factory->UnregisterConnection(in_handle);
        }
        return true;
    }

    void Environment::BeginTransaction(IEnvironmentConnection& in_connection)
    {
        CriticalSectionLock lock(m_transactionLock);
        if ((m_openTransactionCount > 0) && !in_connection.SupportsMultipleActiveTransactions())
        {
            DROVO_THROW(MakeError(ODBCMessage::MultipleTransNotSupported));
        }
        if (!in_connection.SupportsTransactions())
        {
            DROVO_THROW(MakeError(ODBCMessage::TransNotSupported));
        }
        ++m_openTransactionCount;
    }

    void Environment::EndTransaction()
    {
        CriticalSectionLock lock(m_transactionLock);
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
        CriticalSectionLock lock(m_connectionLock);
        // Every connection gets its chance: stopping at the first warning or failure would leave
        // later connections' transactions open while the application thinks they ended.
        SQLRETURN result = SQL_SUCCESS;
        for (OwnedConnection& owned : m_connections)
        {
            if (owned.m_connection->IsInTransaction())
            {
                result = Worse(result, owned.m_connection->SQLEndTran(SQL_HANDLE_ENV, in_completionType));
            }
        }
        return result;
    }

    SQLRETURN Environment::CommitAllConnections()
    {
        return EndAllConnections(SQL_COMMIT);
    }

    SQLRETURN Environment::RollbackAllConnections()
    {
        return EndAllConnections(SQL_ROLLBACK);
    }
}
