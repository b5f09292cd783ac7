// C3 (a browse connection under way) and C4 (connected, no statement).
#include "ODBC/Connection/ConnectionState.h"

#include "DSI/Interfaces/IConnection.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/Connection/ConnectionStateHelpers.h"
#include "ODBC/ConnectionSettings/ConnectionSettings.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"

#include <sqlext.h>

#include <memory>

namespace Drovo::ODBC
{
    using Support::drovo_wstring;
    using Support::ErrorException;

    namespace
    {
        constexpr const char* CONNECTED_CLASS = "ConnectionStateConnected";
        constexpr const char* STATE3_CLASS = "ConnectionState3";
        constexpr const char* STATE4_CLASS = "ConnectionState4";
    }

    // ---- ConnectionStateConnected ----

    SQLRETURN ConnectionStateConnected::SQLConnectW(Connection& io_connection, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                                    SQLSMALLINT, SQLWCHAR*, SQLSMALLINT)
    {
        // The call is logged before it is refused, so the trace shows it even though nothing on
        // the connection changes.
        LogEntrance(io_connection, CONNECTED_CLASS, "SQLConnectW");
        // Refuse does not come back, which is why this body and the others that end in it have no
        // return statement.
        Refuse(ODBCMessage::ConnAlreadyEst);
    }

    SQLRETURN ConnectionStateConnected::SQLDriverConnectW(Connection& io_connection, SQLHWND, SQLWCHAR*, SQLSMALLINT,
                                                          SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT)
    {
        LogEntrance(io_connection, CONNECTED_CLASS, "SQLDriverConnectW");
        Refuse(ODBCMessage::ConnAlreadyEst);
    }

    // A catalog function needs a statement to hold its result, so without one the answer is a
    // sequence error. The states with statements pass the same call to DoCatalogFunction.
    SQLRETURN ConnectionStateConnected::ExecuteCatalogFunction(Connection& io_connection, Statement&, std::int32_t,
                                                               const std::vector<Support::Variant>&)
    {
        LogEntrance(io_connection, CONNECTED_CLASS, "ExecuteCatalogFunction");
        Refuse(ODBCMessage::FuncSeqErr);
    }

    // ---- ConnectionState3 ----

    SQLRETURN ConnectionState3::SQLAllocHandle(Connection&, SQLSMALLINT in_handleType, SQLHANDLE, SQLHANDLE*)
    {
        // Only the handle type is passed on, to choose the refusal. The caller's output handle is
        // not written.
        RefuseAllocationWithoutConnection(in_handleType);
    }

    // One round of a browse: the caller's answers are merged into the settings kept on the
    // connection, and the connect is tried once nothing more is needed. SQL_NEED_DATA keeps the
    // browse going, with the output string naming what is asked for next. An error other than a
    // rejected login leaves by exception.
    SQLRETURN ConnectionState3::SQLBrowseConnectW(Connection& io_connection, SQLWCHAR* in_connectionString,
                                                  SQLSMALLINT in_length, SQLWCHAR* out_connectionString,
                                                  SQLSMALLINT in_bufferLength, SQLSMALLINT* out_length)
    {
        LogEntrance(io_connection, STATE3_CLASS, "SQLBrowseConnectW");
        DSI::IConnection& dsiConnection = io_connection.GetDSIConnection();
        // A browse exchanges its questions and answers through strings and has no window to offer,
        // hence 0 and null.
        dsiConnection.SetPromptContext(0, nullptr);
        const drovo_wstring text = ConvertWideArgument(in_connectionString, in_length);

        ConnectionSettings* settings = io_connection.GetSettings();
        // A browse under way has its settings on the connection from the round before (see
        // KeepBrowsing). A missing or cleared object here means that the state and the settings
        // have come apart.
        DROVO_ASSERT(settings);
        DROVO_ASSERT(!settings->IsSettingClear());
        // The copy must be taken before the new text is merged, because a rejected login goes back
        // to it. Taken later, it would hold the rejected values and the next request would not ask
        // for them again.
        const std::unique_ptr<ConnectionSettings> before = settings->Clone();

        bool truncated = false;
        if (!settings->AddAdditionalSettings(text))
        {
            // The request string asks again; its truncation is not reported here.
            settings->WriteOutputString(truncated, out_connectionString, in_bufferLength, out_length);
            return SQL_NEED_DATA;
        }
        // The update comes before the output string is written, so that the string and the connect
        // below both work from the updated settings.
        settings->UpdateSettings();
        // False means that settings are still wanted even though the text was accepted, so no
        // connect is tried. Here a cut string is reported, and the return code stays
        // SQL_NEED_DATA.
        if (!settings->WriteOutputString(truncated, out_connectionString, in_bufferLength, out_length))
        {
            if (truncated)
            {
                PostTruncation(io_connection);
            }
            return SQL_NEED_DATA;
        }
        try
        {
            io_connection.Connect(*settings);
        }
        catch (const ErrorException& in_exception)
        {
            // Only a rejected login is worth another round, since the caller can answer with other
            // credentials. Any other failure goes on to the caller unchanged.
            if (Support::DIAG_INVALID_AUTH_SPEC != in_exception.GetDiagState())
            {
                TraceRethrow();
                throw;
            }
            *settings = *before;
            // Written again from the restored settings, replacing the completed string written
            // before the attempt. With a user and password sent in this round and rejected, the
            // settings are back to those without them, so the caller can be asked for both again.
            settings->WriteOutputString(truncated, out_connectionString, in_bufferLength, out_length);
            // The login error is posted here because the exception ends in this handler.
            // SQL_NEED_DATA alone would not tell the caller why it is being asked again.
            io_connection.GetDiagManager().PostError(in_exception);
            if (truncated)
            {
                PostTruncation(io_connection);
            }
            return SQL_NEED_DATA;
        }
        catch (...)
        {
            TraceRethrow();
            throw;
        }
        // Still the flag from the string written before the connect: the connection is up, and
        // only the caller's copy of the string was cut.
        if (truncated)
        {
            PostTruncation(io_connection);
            return SQL_SUCCESS_WITH_INFO;
        }
        return ResultAfterConnect(io_connection);
    }

    // Disconnecting is also how an application gives up a browse before it has finished.
    SQLRETURN ConnectionState3::SQLDisconnect(Connection& io_connection)
    {
        LogEntrance(io_connection, STATE3_CLASS, "SQLDisconnect");
        return DoDisconnect(io_connection);
    }

    // Answered by return code alone: no execution is tried and no diagnostic record is posted
    // here.
    SQLRETURN ConnectionState3::SQLExecute(Connection& io_connection, Statement&)
    {
        LogEntrance(io_connection, STATE3_CLASS, "SQLExecute");
        return SQL_INVALID_HANDLE;
    }

    SQLRETURN ConnectionState3::SQLExecDirectW(Connection& io_connection, Statement&, SQLWCHAR*, SQLINTEGER)
    {
        LogEntrance(io_connection, STATE3_CLASS, "SQLExecDirectW");
        return SQL_INVALID_HANDLE;
    }

    SQLRETURN ConnectionState3::SQLFreeHandle(Connection& io_connection, SQLSMALLINT in_handleType, SQLHANDLE in_handle)
    {
        return FreeHandleWithoutStatements(io_connection, in_handleType, in_handle);
    }

    SQLRETURN ConnectionState3::SQLGetFunctions(Connection&, SQLUSMALLINT, SQLUSMALLINT*)
    {
        Refuse(ODBCMessage::FuncSeqErr);
    }

    // Translating the text takes a connected data store, so the refusal names the missing
    // connection, where the attribute calls below report a sequence error.
    void ConnectionState3::SQLNativeSqlW(Connection&, SQLWCHAR*, SQLINTEGER, SQLWCHAR*, SQLINTEGER, SQLINTEGER*)
    {
        Refuse(ODBCMessage::NoEstConn);
    }

    void ConnectionState3::SQLGetConnectAttr(Connection&, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*)
    {
        Refuse(ODBCMessage::FuncSeqErr);
    }

    void ConnectionState3::SQLSetConnectAttr(Connection&, SQLINTEGER, SQLPOINTER, SQLINTEGER)
    {
        Refuse(ODBCMessage::FuncSeqErr);
    }

    // ---- ConnectionState4 ----

    SQLRETURN ConnectionState4::SQLAllocHandle(Connection& io_connection, SQLSMALLINT in_handleType, SQLHANDLE,
                                               SQLHANDLE* out_handle)
    {
        LogEntrance(io_connection, STATE4_CLASS, "SQLAllocHandle");
        return DoAllocHandle(io_connection, in_handleType, out_handle);
    }

    SQLRETURN ConnectionState4::SQLBrowseConnectW(Connection&, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                                  SQLSMALLINT*)
    {
        Refuse(ODBCMessage::ConnAlreadyEst);
    }

    SQLRETURN ConnectionState4::SQLDisconnect(Connection& io_connection)
    {
        LogEntrance(io_connection, STATE4_CLASS, "SQLDisconnect");
        return DoDisconnect(io_connection);
    }

    // C4 is derived only while the count of child statements is 0, so no statement of this
    // connection can rightly arrive here. The same goes for SQLExecDirectW.
    SQLRETURN ConnectionState4::SQLExecute(Connection& io_connection, Statement&)
    {
        LogEntrance(io_connection, STATE4_CLASS, "SQLExecute");
        return SQL_INVALID_HANDLE;
    }

    SQLRETURN ConnectionState4::SQLExecDirectW(Connection& io_connection, Statement&, SQLWCHAR*, SQLINTEGER)
    {
        LogEntrance(io_connection, STATE4_CLASS, "SQLExecDirectW");
        return SQL_INVALID_HANDLE;
    }

    SQLRETURN ConnectionState4::SQLFreeHandle(Connection& io_connection, SQLSMALLINT in_handleType, SQLHANDLE in_handle)
    {
        return FreeHandleWithoutStatements(io_connection, in_handleType, in_handle);
    }

    void ConnectionState4::SQLSetConnectAttr(Connection& io_connection, SQLINTEGER in_attribute, SQLPOINTER in_value,
                                             SQLINTEGER in_length)
    {
        LogEntrance(io_connection, STATE4_CLASS, "SQLSetConnectAttr");
        // The packet size is settled when the connection is made and is refused from then on.
        // Other attributes, autocommit and isolation level among them, go through to
        // DoSetConnectAttr.
        if (SQL_ATTR_PACKET_SIZE == in_attribute)
        {
            Refuse(ODBCMessage::AttrCantBeSetNow);
        }
        DoSetConnectAttr(io_connection, in_attribute, in_value, in_length);
    }
}
