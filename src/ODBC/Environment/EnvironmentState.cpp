/*
 * Carries out the calls on an environment handle according to whether connections exist. In E1 a
 * successful SQLAllocHandle hands back an E2 object, and in E2 AfterConnectionLeft hands back E1
 * once the last connection is gone; a null state means stay. The state objects hold nothing but
 * the reference to the environment, so the connection list and attributes live there and replacing
 * a state loses nothing. Refused calls leave as thrown ODBC messages.
 */
#include "ODBC/Environment/EnvironmentState.h"

#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IEnvironment.h"
#include "ODBC/Environment/Environment.h"
#include "ODBC/Environment/EnvironmentAttributes.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"

namespace Drovo::ODBC
{
    using namespace Drovo::Support;

    // Reading is not overridden by the states: attributes can be read with or without connections,
    // unlike SQLSetEnvAttr, which E2 refuses.
    void EnvironmentState::SQLGetEnvAttr(SQLINTEGER in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                         SQLINTEGER* out_length)
    {
        ENTRANCE_LOG(m_environment.GetLog(), "Drovo::ODBC", "EnvironmentState", "SQLGetEnvAttr", "unused");
        m_environment.GetAttributes().GetAttribute(in_attribute, out_value, in_bufferLength, out_length);
    }

    // Both arguments and the factory are checked before anything is created, so a refused call
    // leaves no connection behind.
    void EnvironmentState::CreateConnection(SQLSMALLINT in_handleType, SQLHANDLE* out_handle)
    {
        if (SQL_HANDLE_DBC != in_handleType)
        {
            DROVO_THROW(MakeError(ODBCMessage::AllocNonConnInEnv));
        }
        if (nullptr == out_handle)
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidNullPtr));
        }
        IConnectionFactory* factory = Environment::GetConnectionFactory();
        if (nullptr == factory)
        {
            DROVO_THROW(MakeError(ODBCMessage::ConnFactoryNotSet));
        }
        AutoPtr<DSI::IConnection> dsiConnection = m_environment.GetDSIEnvironment().CreateConnection();
        void* handle = nullptr;
        std::unique_ptr<IEnvironmentConnection> connection =
            factory->CreateConnection(m_environment, std::move(dsiConnection), handle);
        // The environment takes ownership before the handle is written out, so if AddConnection
        // throws, the application's handle variable is untouched.
        m_environment.AddConnection(handle, std::move(connection));
        *out_handle = handle;
    }

    // ---- E1 ----

    EnvironmentStateResult EnvironmentState1Allocated::SQLAllocHandle(SQLSMALLINT in_handleType, SQLHANDLE,
                                                                      SQLHANDLE* out_handle)
    {
        ENTRANCE_LOG(m_environment.GetLog(), "Drovo::ODBC", "EnvironmentState1Allocated", "SQLAllocHandle", "unused");
        CreateConnection(in_handleType, out_handle);
        // Reached only when CreateConnection returned; if it throws, no next state is handed back
        // and E1 stays installed.
        return {std::make_unique<EnvironmentState2Connection>(m_environment), SQL_SUCCESS};
    }

    bool EnvironmentState1Allocated::SQLEndTran(SQLSMALLINT)
    {
        // No connection, so no transaction to end.
        return false;
    }

    // Without connections no handle can be valid here, so both arguments are ignored and the call
    // is refused.
    std::unique_ptr<IEnvironmentConnection> EnvironmentState1Allocated::SQLFreeHandle(SQLSMALLINT, SQLHANDLE)
    {
        DROVO_THROW(MakeError(ODBCMessage::InvalidFreeHandleOperationInEnvAllocState));
    }

    void EnvironmentState1Allocated::SQLSetEnvAttr(SQLINTEGER in_attribute, SQLPOINTER in_value, SQLINTEGER in_length)
    {
        ENTRANCE_LOG(m_environment.GetLog(), "Drovo::ODBC", "EnvironmentState1Allocated", "SQLSetEnvAttr", "unused");
        m_environment.GetAttributes().SetAttribute(in_attribute, in_value, in_length);
    }

    // ---- E2 ----

    EnvironmentStateResult EnvironmentState2Connection::SQLAllocHandle(SQLSMALLINT in_handleType, SQLHANDLE,
                                                                       SQLHANDLE* out_handle)
    {
        ENTRANCE_LOG(m_environment.GetLog(), "Drovo::ODBC", "EnvironmentState2Connection", "SQLAllocHandle", "unused");
        CreateConnection(in_handleType, out_handle);
        // A further connection changes nothing about the state, hence null.
        return {nullptr, SQL_SUCCESS};
    }

    bool EnvironmentState2Connection::SQLEndTran(SQLSMALLINT in_completionType)
    {
        ENTRANCE_LOG(m_environment.GetLog(), "Drovo::ODBC", "EnvironmentState2Connection", "SQLEndTran", "unused");
        // Checked before the caller is told to go on, so a bad completion type ends no
        // transaction.
        if ((SQL_COMMIT != in_completionType) && (SQL_ROLLBACK != in_completionType))
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidTransType));
        }
        return true;
    }

    // Passes ownership of the detached connection to the caller. The state is not changed here;
    // that is left to AfterConnectionLeft.
    std::unique_ptr<IEnvironmentConnection> EnvironmentState2Connection::SQLFreeHandle(SQLSMALLINT,
                                                                                       SQLHANDLE in_handle)
    {
        std::unique_ptr<IEnvironmentConnection> leaving = m_environment.DetachConnection(in_handle);
        if (!leaving)
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidConn));
        }
        return leaving;
    }

    std::unique_ptr<EnvironmentState> EnvironmentState2Connection::AfterConnectionLeft()
    {
        // Must be asked after the detach. With two connections, freeing one leaves 1 and the state
        // stays; freeing the other leaves 0 and E1 returns.
        if (0 == m_environment.GetConnectionCount())
        {
            return std::make_unique<EnvironmentState1Allocated>(m_environment);
        }
        return nullptr;
    }

    // ODBC allows environment attributes to be set only while no connection handle is allocated,
    // so each attempt is a sequence error.
    void EnvironmentState2Connection::SQLSetEnvAttr(SQLINTEGER, SQLPOINTER, SQLINTEGER)
    {
        DROVO_THROW(MakeError(ODBCMessage::FuncSeqErr));
    }
}
