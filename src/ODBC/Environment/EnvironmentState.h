// The ODBC environment states: E1 (allocated, no connection) and E2 (connections exist). Each
// environment owns one state object; an operation may hand back the next state, which the
// environment installs. Operations run under the environment's connection lock.
#ifndef DROVO_ODBC_ENVIRONMENT_ENVIRONMENTSTATE_H
#define DROVO_ODBC_ENVIRONMENT_ENVIRONMENTSTATE_H

#include "ODBC/Environment/IEnvironmentConnection.h"

#include <sql.h>

#include <memory>
#include <utility>

namespace Drovo::ODBC
{
    class Environment;
    class EnvironmentState;

    // The next state (null: stay) and the return code.
    using EnvironmentStateResult = std::pair<std::unique_ptr<EnvironmentState>, SQLRETURN>;

    class EnvironmentState
    {
    public:
        explicit EnvironmentState(Environment& io_environment) : m_environment(io_environment) {}
        virtual ~EnvironmentState() = default;

        virtual EnvironmentStateResult SQLAllocHandle(SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle,
                                                      SQLHANDLE* out_handle) = 0;
        // Whether the environment's connections are to be ended (outside the lock; see
        // Environment.h); HY012 for a completion type that is neither commit nor rollback.
        virtual bool SQLEndTran(SQLSMALLINT in_completionType) = 0;
        // The connection that leaves, detached from the list (Environment::DetachConnection).
        virtual std::unique_ptr<IEnvironmentConnection> SQLFreeHandle(SQLSMALLINT in_handleType,
                                                                      SQLHANDLE in_handle) = 0;
        // Once a freed connection has left the list: the next state (null: stay).
        virtual std::unique_ptr<EnvironmentState> AfterConnectionLeft() = 0;
        virtual void SQLSetEnvAttr(SQLINTEGER in_attribute, SQLPOINTER in_value, SQLINTEGER in_length) = 0;
        void SQLGetEnvAttr(SQLINTEGER in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                           SQLINTEGER* out_length);

        // 1 for E1, 2 for E2.
        virtual int GetStateNumber() const = 0;

    protected:
        // Creates, registers and adds a connection (HY000 "AllocNonConnInEnv" for another type).
        void CreateConnection(SQLSMALLINT in_handleType, SQLHANDLE* out_handle);

        Environment& m_environment;
    };

    class EnvironmentState1Allocated : public EnvironmentState
    {
    public:
        using EnvironmentState::EnvironmentState;
        EnvironmentStateResult SQLAllocHandle(SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle,
                                              SQLHANDLE* out_handle) override;
        bool SQLEndTran(SQLSMALLINT in_completionType) override;
        std::unique_ptr<IEnvironmentConnection> SQLFreeHandle(SQLSMALLINT in_handleType, SQLHANDLE in_handle) override;
        std::unique_ptr<EnvironmentState> AfterConnectionLeft() override { return nullptr; }
        void SQLSetEnvAttr(SQLINTEGER in_attribute, SQLPOINTER in_value, SQLINTEGER in_length) override;
        int GetStateNumber() const override { return 1; }
    };

    class EnvironmentState2Connection : public EnvironmentState
    {
    public:
        using EnvironmentState::EnvironmentState;
        EnvironmentStateResult SQLAllocHandle(SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle,
                                              SQLHANDLE* out_handle) override;
        bool SQLEndTran(SQLSMALLINT in_completionType) override;
        std::unique_ptr<IEnvironmentConnection> SQLFreeHandle(SQLSMALLINT in_handleType, SQLHANDLE in_handle) override;
        std::unique_ptr<EnvironmentState> AfterConnectionLeft() override;
        void SQLSetEnvAttr(SQLINTEGER in_attribute, SQLPOINTER in_value, SQLINTEGER in_length) override;
        int GetStateNumber() const override { return 2; }
    };
}

#endif
