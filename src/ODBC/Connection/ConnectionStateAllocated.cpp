// C2, the allocated connection: the three connect functions start here.
#include "ODBC/Connection/ConnectionState.h"

#include "DSI/Interfaces/IConnection.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/Connection/ConnectionSemantics.h"
#include "ODBC/Connection/ConnectionStateHelpers.h"
#include "ODBC/ConnectionSettings/ConnectionSettings.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/ODBCDiagnostics/NoDataException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/SQLState.h"

#include <sqlext.h>

#include <memory>

namespace Drovo::ODBC
{
    using Support::drovo_wstring;
    using Support::ErrorException;

    namespace
    {
        // Two names are needed because C2 is built from two classes, and the log shows which of
        // them defined the operation.
        constexpr const char* ALLOCATED_CLASS = "ConnectionStateAllocated";
        constexpr const char* STATE2_CLASS = "ConnectionState2";
    }

    // ---- ConnectionStateAllocated ----

    SQLRETURN ConnectionStateAllocated::SQLAllocHandle(Connection& io_connection, SQLSMALLINT in_handleType, SQLHANDLE,
                                                       SQLHANDLE*)
    {
        LogEntrance(io_connection, ALLOCATED_CLASS, "SQLAllocHandle");
        // Declared [[noreturn]], so the function needs no return statement. The entrance is logged
        // first because nothing after this line runs.
        RefuseAllocationWithoutConnection(in_handleType);
    }

    SQLRETURN ConnectionStateAllocated::SQLDisconnect(Connection& io_connection)
    {
        LogEntrance(io_connection, ALLOCATED_CLASS, "SQLDisconnect");
        Refuse(ODBCMessage::NoEstConn);
    }

    SQLRETURN ConnectionStateAllocated::ExecuteCatalogFunction(Connection& io_connection, Statement&, std::int32_t,
                                                               const std::vector<Support::Variant>&)
    {
        LogEntrance(io_connection, ALLOCATED_CLASS, "ExecuteCatalogFunction");
        Refuse(ODBCMessage::FuncSeqErr);
    }

    // ---- ConnectionState2 ----

    SQLRETURN ConnectionState2::SQLConnectW(Connection& io_connection, SQLWCHAR* in_serverName,
                                            SQLSMALLINT in_nameLength1, SQLWCHAR* in_userName,
                                            SQLSMALLINT in_nameLength2, SQLWCHAR* in_authentication,
                                            SQLSMALLINT in_nameLength3)
    {
        LogEntrance(io_connection, STATE2_CLASS, "SQLConnectW");
        DSI::IConnection& dsiConnection = io_connection.GetDSIConnection();
        // The three connect functions pass different numbers here: 1 from SQLConnectW, 2 from
        // SQLDriverConnectW and 0 from SQLBrowseConnectW. Keep them distinct when copying code
        // between them.
        NotifySemanticsOfConnect(dsiConnection, 1);
        const drovo_wstring dsn = ConvertWideArgument(in_serverName, in_nameLength1);
        // Without a data source name there is nothing to look settings up by, so the call ends
        // with IM002 before any settings are built.
        if (0 == dsn.GetLength())
        {
            DROVO_THROW(
                ErrorException(Support::SQLState("IM002"), Support::ODBC_ERROR, RowOf(ODBCMessage::InvalidDSN).Key()));
        }
        const drovo_wstring user = ConvertWideArgument(in_userName, in_nameLength2);
        const drovo_wstring password = ConvertWideArgument(in_authentication, in_nameLength3);
        // SQLConnect receives no window handle and cannot prompt, so the context is set to 0 with
        // no window.
        dsiConnection.SetPromptContext(0, nullptr);

        ConnectionSettings settings(dsn, user, password, &dsiConnection, &io_connection.GetDiagManager());
        // When this answers false, both the update and the check for missing settings are skipped,
        // and Connect gets just the name, user and password.
        if (CallUpdateConnectionSettings(io_connection))
        {
            settings.UpdateSettings();
            // Nobody can be asked for the missing values, so they are listed in the error and
            // Connect is not tried.
            if (!settings.IsRequiredUnknownSettingsEmpty())
            {
                DROVO_THROW(MakeError(ODBCMessage::UnableToEstConn,
                                      std::vector<drovo_wstring>{settings.GetMissingRequiredSettingsAsString()}));
            }
        }
        io_connection.Connect(settings);
        return ResultAfterConnect(io_connection);
    }

    // With SQL_DRIVER_PROMPT the dialog comes first if one can be shown. With the two COMPLETE
    // values it comes only when the update leaves a required setting missing. With
    // SQL_DRIVER_NOPROMPT it never comes, and a missing setting is an error.
    SQLRETURN ConnectionState2::SQLDriverConnectW(Connection& io_connection, SQLHWND in_windowHandle,
                                                  SQLWCHAR* in_connectionString, SQLSMALLINT in_length,
                                                  SQLWCHAR* out_connectionString, SQLSMALLINT in_bufferLength,
                                                  SQLSMALLINT* out_length, SQLUSMALLINT in_driverCompletion)
    {
        LogEntrance(io_connection, STATE2_CLASS, "SQLDriverConnectW");
        // Checked before the data store is notified, so a null string leaves no trace there.
        if (nullptr == in_connectionString)
        {
            DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidConnStr));
        }
        DSI::IConnection& dsiConnection = io_connection.GetDSIConnection();
        DiagManager& diagnostics = io_connection.GetDiagManager();
        NotifySemanticsOfConnect(dsiConnection, 2);
        dsiConnection.SetPromptContext((SQL_DRIVER_NOPROMPT != in_driverCompletion) ? 1 : 0, in_windowHandle);
        ConnectionSettings settings(ConvertWideArgument(in_connectionString, in_length), &dsiConnection, &diagnostics);

        // Remembers that CanPrompt has been called, so it runs at most once per call. After
        // SQL_DRIVER_PROMPT and a negative answer, the code below reuses that answer.
        bool askedCanPrompt = false;
        bool canPrompt = false;
        bool showDialog = false;
        if (SQL_DRIVER_PROMPT == in_driverCompletion)
        {
            askedCanPrompt = true;
            canPrompt = CanPrompt(dsiConnection, settings);
            showDialog = canPrompt;
        }
        // Skipped when the dialog is already decided. Otherwise, any completion other than
        // SQL_DRIVER_NOPROMPT forces the update, because its result tells whether a dialog is
        // needed.
        if (!showDialog &&
            (CallUpdateConnectionSettings(io_connection) || (SQL_DRIVER_NOPROMPT != in_driverCompletion)))
        {
            settings.UpdateSettings();
            if (!settings.IsRequiredUnknownSettingsEmpty())
            {
                if (SQL_DRIVER_NOPROMPT == in_driverCompletion)
                {
                    throw MakeConnectFailure(io_connection, settings);
                }
                if (!askedCanPrompt)
                {
                    canPrompt = CanPrompt(dsiConnection, settings);
                }
                if (!canPrompt)
                {
                    // Two errors are reported: the connect failure is posted first, naming the
                    // cause, and the exception then adds that no dialog could be opened.
                    diagnostics.PostError(MakeConnectFailure(io_connection, settings));
                    DROVO_THROW(MakeError(ODBCMessage::UnableToOpenPromptDialog));
                }
                showDialog = true;
            }
        }

        SQLRETURN result = SQL_SUCCESS;
        if (showDialog)
        {
            const std::int16_t answer = settings.UpdateSettingsWithDialog(in_windowHandle, in_driverCompletion);
            // SQL_NO_DATA is how SQLDriverConnect reports a cancelled dialog. The return comes
            // before the output string is written and before any connect.
            if (SQL_NO_DATA == answer)
            {
                return SQL_NO_DATA;
            }
            result = answer;
        }

        // The application gets its output string even when the connect that follows fails.
        bool truncated = false;
        settings.WriteOutputString(truncated, out_connectionString, in_bufferLength, out_length);
        io_connection.Connect(settings);
        // Checked after Connect, so a failed connect reports its own error and no truncation. A
        // truncation takes precedence over the result of the dialog.
        if (truncated)
        {
            PostTruncation(io_connection);
            return SQL_SUCCESS_WITH_INFO;
        }
        // A dialog answer other than SQL_SUCCESS is passed on. For example, SQL_SUCCESS_WITH_INFO
        // from the dialog is returned even if the connect itself had nothing to add.
        return (SQL_SUCCESS == result) ? ResultAfterConnect(io_connection) : result;
    }

    SQLRETURN ConnectionState2::SQLBrowseConnectW(Connection& io_connection, SQLWCHAR* in_connectionString,
                                                  SQLSMALLINT in_length, SQLWCHAR* out_connectionString,
                                                  SQLSMALLINT in_bufferLength, SQLSMALLINT* out_length)
    {
        LogEntrance(io_connection, STATE2_CLASS, "SQLBrowseConnectW");
        if (nullptr == in_connectionString)
        {
            DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidConnStr));
        }
        DSI::IConnection& dsiConnection = io_connection.GetDSIConnection();
        DiagManager& diagnostics = io_connection.GetDiagManager();
        NotifySemanticsOfConnect(dsiConnection, 0);
        const drovo_wstring text = ConvertWideArgument(in_connectionString, in_length);
        dsiConnection.SetPromptContext(0, nullptr);

        // Held by unique_ptr, unlike in the other connect functions, because the settings must
        // outlive this call when the browse goes on: KeepBrowsing then takes ownership. When the
        // connect succeeds they are destroyed on return.
        auto settings = std::make_unique<ConnectionSettings>(text, &dsiConnection, &diagnostics);
        settings->UpdateSettings();
        bool truncated = false;
        // Must follow UpdateSettings, whose diagnostics it looks for. 01S00 is the ODBC state for
        // an invalid connection string attribute.
        if (diagnostics.HasSQLState(Support::SQLState("01S00")))
        {
            // An attribute the data store did not take: ask again from the data source alone.
            settings->RemoveExceptDSNOrDriver();
            settings->UpdateSettings();
            settings->WriteOutputString(truncated, out_connectionString, in_bufferLength, out_length);
            return KeepBrowsing(io_connection, std::move(settings), truncated);
        }
        const bool complete = settings->WriteOutputString(truncated, out_connectionString, in_bufferLength, out_length);
        // A truncated string also keeps the browse open, even if no setting is missing, because
        // the application has not seen the whole answer.
        if (!complete || truncated)
        {
            return KeepBrowsing(io_connection, std::move(settings), truncated);
        }
        try
        {
            // Passes the settings by dereference and keeps ownership, so the handler below can
            // still change them and browse on.
            io_connection.Connect(*settings);
        }
        catch (const ErrorException& in_exception)
        {
            if (Support::DIAG_INVALID_AUTH_SPEC != in_exception.GetDiagState())
            {
                // A rethrow from this handler does not pass through the catch (...) beside it, so
                // the trace has to be written here too. The bare throw keeps the original
                // exception type.
                TraceRethrow();
                throw;
            }
            // Posted by hand because this path returns normally, so no exception would carry the
            // rejection to the application.
            diagnostics.PostError(in_exception);
            // The rejected credentials must go before the update; with them still present the
            // settings would look complete and the output string would not ask for them again.
            settings->RemoveCredentials();
            settings->UpdateSettings();
            settings->WriteOutputString(truncated, out_connectionString, in_bufferLength, out_length);
            return KeepBrowsing(io_connection, std::move(settings), truncated);
        }
        catch (...)
        {
            TraceRethrow();
            throw;
        }
        return ResultAfterConnect(io_connection);
    }

    SQLRETURN ConnectionState2::SQLExecute(Connection& io_connection, Statement&)
    {
        LogEntrance(io_connection, STATE2_CLASS, "SQLExecute");
        // Neither the statement nor the connection is touched beyond the log entry, and no
        // diagnostic is posted here.
        return SQL_INVALID_HANDLE;
    }

    SQLRETURN ConnectionState2::SQLExecDirectW(Connection& io_connection, Statement&, SQLWCHAR*, SQLINTEGER)
    {
        LogEntrance(io_connection, STATE2_CLASS, "SQLExecDirectW");
        return SQL_INVALID_HANDLE;
    }

    SQLRETURN ConnectionState2::SQLFreeHandle(Connection& io_connection, SQLSMALLINT in_handleType, SQLHANDLE in_handle)
    {
        // Writes no log entry of its own, unlike most operations in this class.
        return FreeHandleWithoutStatements(io_connection, in_handleType, in_handle);
    }

    SQLRETURN ConnectionState2::SQLGetFunctions(Connection& io_connection, SQLUSMALLINT, SQLUSMALLINT*)
    {
        LogEntrance(io_connection, STATE2_CLASS, "SQLGetFunctions");
        Refuse(ODBCMessage::FuncSeqErr);
    }

    void ConnectionState2::SQLNativeSqlW(Connection&, SQLWCHAR*, SQLINTEGER, SQLWCHAR*, SQLINTEGER, SQLINTEGER*)
    {
        Refuse(ODBCMessage::NoEstConn);
    }

    void ConnectionState2::SQLGetConnectAttr(Connection& io_connection, SQLINTEGER in_attribute, SQLPOINTER out_value,
                                             SQLINTEGER in_bufferLength, SQLINTEGER* out_length)
    {
        LogEntrance(io_connection, STATE2_CLASS, "SQLGetConnectAttr");
        try
        {
            // The qualified name calls the base body directly. Without it the call would be
            // virtual and come back to this function without end.
            ConnectionState::SQLGetConnectAttr(io_connection, in_attribute, out_value, in_bufferLength, out_length);
        }
        catch (const NoDataException&)
        {
            // Before connecting, only the attributes an application may set in advance are
            // simply absent; anything else needs a connection.
            const bool settableBeforeConnect =
                ((in_attribute >= SQL_ATTR_ACCESS_MODE) && (in_attribute <= SQL_ATTR_TRACEFILE)) ||
                (SQL_ATTR_ODBC_CURSORS == in_attribute);
            // The range runs from 101 to 105, and SQL_ATTR_ODBC_CURSORS is 110. An unset
            // SQL_ATTR_TRACE (104) therefore stays a no-data result, while SQL_ATTR_TRANSLATE_LIB
            // (106) becomes NoEstConn.
            if (!settableBeforeConnect)
            {
                Refuse(ODBCMessage::NoEstConn);
            }
            // Passes the same NoDataException on, so the caller can still tell an absent value
            // from an error.
            throw;
        }
    }

    void ConnectionState2::SQLSetConnectAttr(Connection& io_connection, SQLINTEGER in_attribute, SQLPOINTER in_value,
                                             SQLINTEGER in_length)
    {
        LogEntrance(io_connection, STATE2_CLASS, "SQLSetConnectAttr");
        // A translation library belongs to an open connection, so both attributes are refused
        // before anything is stored. SQLGetConnectAttr agrees: 106 and 107 lie outside its range
        // of attributes that can be set in advance.
        if ((SQL_ATTR_TRANSLATE_LIB == in_attribute) || (SQL_ATTR_TRANSLATE_OPTION == in_attribute))
        {
            Refuse(ODBCMessage::NoEstConn);
        }
        DoSetConnectAttr(io_connection, in_attribute, in_value, in_length);
    }
}
