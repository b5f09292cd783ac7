// C5 (connected with statements) and C6 (a transaction in progress).
#include "ODBC/Connection/ConnectionState.h"

#include "ODBC/Connection/Connection.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/Exceptions/ErrorException.h"

#include <sqlext.h>

namespace Drovo::ODBC
{
    using Support::drovo_wstring;

    namespace
    {
        constexpr const char* STATE5_CLASS = "ConnectionState5";
        constexpr const char* STATE6_CLASS = "ConnectionState6";

        // Anything but SQL_COMMIT rolls back, so callers must have checked the completion type
        // first, as both SQLEndTran methods do. Without an open transaction the manager returns at
        // once and nothing happens.
        void EndTransaction(Connection& io_connection, SQLSMALLINT in_completionType)
        {
            ConnectionTransactionManager& transactions = io_connection.GetTransactionManager();
            if (SQL_COMMIT == in_completionType)
            {
                transactions.CommitAllTransactions(false);
            }
            else
            {
                transactions.RollbackAllTransactions(false);
            }
        }
    }

    // ---- ConnectionStateStatement ----

    SQLRETURN ConnectionStateStatement::SQLBrowseConnectW(Connection&, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                                          SQLSMALLINT*)
    {
        // The states with statements are connected already, so each of the three ways to connect
        // gets the same refusal.
        Refuse(ODBCMessage::ConnAlreadyEst);
    }

    SQLRETURN ConnectionStateStatement::SQLConnectW(Connection&, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                                    SQLWCHAR*, SQLSMALLINT)
    {
        Refuse(ODBCMessage::ConnAlreadyEst);
    }

    SQLRETURN ConnectionStateStatement::SQLDriverConnectW(Connection&, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                                          SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT)
    {
        Refuse(ODBCMessage::ConnAlreadyEst);
    }

    SQLRETURN ConnectionStateStatement::ExecuteCatalogFunction(Connection& io_connection, Statement& in_statement,
                                                               std::int32_t in_catalogFunctionId,
                                                               const std::vector<Support::Variant>& in_arguments)
    {
        // The statement exists here, so the call can run, where ConnectionStateConnected refuses
        // it as out of sequence.
        return DoCatalogFunction(io_connection, in_statement, in_catalogFunctionId, in_arguments);
    }

    // ---- ConnectionState5 ----

    SQLRETURN ConnectionState5::SQLDisconnect(Connection& io_connection)
    {
        LogEntrance(io_connection, STATE5_CLASS, "SQLDisconnect");
        // The statements go first, while the connection they belong to is still open. No commit or
        // rollback is needed before this, because C5 means that no transaction was in progress
        // when the state was derived.
        io_connection.DeleteAllStatements();
        return DoDisconnect(io_connection);
    }

    SQLRETURN ConnectionState5::SQLEndTran(Connection& io_connection, SQLSMALLINT, SQLSMALLINT in_completionType)
    {
        LogEntrance(io_connection, STATE5_CLASS, "SQLEndTran");
        // Checked even though C5 has no transaction to end: a wrong completion type is an error of
        // the call itself, and would otherwise count as a rollback and succeed.
        if ((SQL_COMMIT != in_completionType) && (SQL_ROLLBACK != in_completionType))
        {
            Refuse(ODBCMessage::InvalidTransType);
        }
        EndTransaction(io_connection, in_completionType);
        return SQL_SUCCESS;
    }

    SQLRETURN ConnectionState5::SQLExecute(Connection& io_connection, Statement& in_statement)
    {
        // A prepared statement brings its text with it, so null and 0 are passed. The last
        // argument tells DoExecute which case it has: false here, true for SQLExecDirectW, which
        // hands over the caller's text.
        return DoExecute(io_connection, in_statement, nullptr, 0, false);
    }

    SQLRETURN ConnectionState5::SQLExecDirectW(Connection& io_connection, Statement& in_statement, SQLWCHAR* in_text,
                                               SQLINTEGER in_length)
    {
        return DoExecute(io_connection, in_statement, in_text, in_length, true);
    }

    // Does the same work as ConnectionStateStatement::ExecuteCatalogFunction, with an entry in the
    // trace before it.
    SQLRETURN ConnectionState5::ExecuteCatalogFunction(Connection& io_connection, Statement& in_statement,
                                                       std::int32_t in_catalogFunctionId,
                                                       const std::vector<Support::Variant>& in_arguments)
    {
        LogEntrance(io_connection, STATE5_CLASS, "ExecuteCatalogFunction");
        return DoCatalogFunction(io_connection, in_statement, in_catalogFunctionId, in_arguments);
    }

    void ConnectionState5::SQLSetConnectAttr(Connection& io_connection, SQLINTEGER in_attribute, SQLPOINTER in_value,
                                             SQLINTEGER in_length)
    {
        LogEntrance(io_connection, STATE5_CLASS, "SQLSetConnectAttr");
        // C5 refuses just this attribute. The isolation level may still change here, since no
        // transaction is running under the old one; C6 refuses both.
        if (SQL_ATTR_PACKET_SIZE == in_attribute)
        {
            Refuse(ODBCMessage::AttrCantBeSetNow);
        }
        DoSetConnectAttr(io_connection, in_attribute, in_value, in_length);
    }

    // ---- ConnectionState6 ----

    SQLRETURN ConnectionState6::SQLDisconnect(Connection& io_connection)
    {
        LogEntrance(io_connection, STATE6_CLASS, "SQLDisconnect");
        // The application has to commit or roll back first; the driver does not choose for it. In
        // autocommit mode an open cursor also gives C6, so the refusal holds until that cursor is
        // closed.
        Refuse(ODBCMessage::InvalidTransState);
    }

    SQLRETURN ConnectionState6::SQLEndTran(Connection& io_connection, SQLSMALLINT in_handleType,
                                           SQLSMALLINT in_completionType)
    {
        LogEntrance(io_connection, STATE6_CLASS, "SQLEndTran");
        if ((SQL_COMMIT != in_completionType) && (SQL_ROLLBACK != in_completionType))
        {
            Refuse(ODBCMessage::InvalidTransType);
        }
        // A failure of the data store leaves by exception, so the restart below is reached only
        // after the transaction has really ended.
        EndTransaction(io_connection, in_completionType);
        // The restart applies only when the end was asked for on the environment handle, the
        // cursors outlive this kind of completion, and there are statements that could own them.
        // Otherwise the next statement starts a transaction when it needs one. With no statement
        // at hand, null sends a begin error to the connection's diagnostics. The commit or
        // rollback stands even if that begin fails and SQL_ERROR is returned.
        if ((SQL_HANDLE_ENV == in_handleType) && IsCursorPreservedAfterEnd(io_connection, in_completionType) &&
            io_connection.HasStatements())
        {
            // Preserved cursors keep working in a new transaction straight away.
            return io_connection.GetTransactionManager().BeginTransaction(nullptr) ? SQL_SUCCESS : SQL_ERROR;
        }
        return SQL_SUCCESS;
    }

    SQLRETURN ConnectionState6::SQLExecute(Connection& io_connection, Statement& in_statement)
    {
        return DoExecute(io_connection, in_statement, nullptr, 0, false);
    }

    SQLRETURN ConnectionState6::SQLExecDirectW(Connection& io_connection, Statement& in_statement, SQLWCHAR* in_text,
                                               SQLINTEGER in_length)
    {
        return DoExecute(io_connection, in_statement, in_text, in_length, true);
    }

    void ConnectionState6::SQLSetConnectAttr(Connection& io_connection, SQLINTEGER in_attribute, SQLPOINTER in_value,
                                             SQLINTEGER in_length)
    {
        LogEntrance(io_connection, STATE6_CLASS, "SQLSetConnectAttr");
        // A running transaction keeps the isolation level it began with, so C6 refuses that
        // attribute along with the packet size.
        if ((SQL_ATTR_TXN_ISOLATION == in_attribute) || (SQL_ATTR_PACKET_SIZE == in_attribute))
        {
            Refuse(ODBCMessage::AttrCantBeSetNow);
        }
        // The attribute value travels inside the pointer argument, and only its low 32 bits count.
        // On a 64-bit platform 0x0000000100000001 is therefore read as 1, SQL_AUTOCOMMIT_ON.
        if ((SQL_ATTR_AUTOCOMMIT == in_attribute) &&
            (SQL_AUTOCOMMIT_ON == static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(in_value))))
        {
            // Switching autocommit on commits the open work, and this has to come before the mode
            // changes. If the commit throws, DoSetConnectAttr is not reached and the mode stays
            // manual.
            io_connection.GetTransactionManager().CommitAllTransactions(false);
        }
        DoSetConnectAttr(io_connection, in_attribute, in_value, in_length);
    }
}
