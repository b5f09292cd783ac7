// Steps that several connection states share while connecting: argument conversion, the data
// store's prompt and settings questions, the connect failure and the browse hand-over.
#ifndef DROVO_ODBC_CONNECTION_CONNECTIONSTATEHELPERS_H
#define DROVO_ODBC_CONNECTION_CONNECTIONSTATEHELPERS_H

#include "Support/Exceptions/ErrorException.h"
#include "Support/drovo_wstring.h"

#include <sql.h>

#include <cstdint>
#include <memory>

namespace Drovo::DSI
{
    class IConnection;
}

namespace Drovo::ODBC
{
    class Connection;
    class ConnectionSettings;

    // Wide text of the driver manager as a string: null stays null; SQL_NTS or a length in
    // characters; another negative length raises HY090.
    Support::drovo_wstring ConvertWideArgument(const SQLWCHAR* in_text, std::int32_t in_length);

    // Data-store driver property 34 asks for the settings update on every connect.
    bool CallUpdateConnectionSettings(Connection& io_connection);

    // What a connect function answers once the data store connected: SQL_SUCCESS_WITH_INFO
    // when the call posted any record, else SQL_SUCCESS.
    SQLRETURN ResultAfterConnect(Connection& io_connection);

    // IConnection::CanPrompt with a request made for the question.
    bool CanPrompt(DSI::IConnection& io_dsiConnection, ConnectionSettings& io_settings);

    // Posts 28000 "CredentialMissing" when credentials are missing and gives 08001
    // "UnableToEstConn" with the missing keys, for the caller to throw or post.
    Support::ErrorException MakeConnectFailure(Connection& io_connection, const ConnectionSettings& in_settings);

    // 01004 "StrRightTruncWarn" on the connection.
    void PostTruncation(Connection& io_connection);

    // The connection keeps the settings for the next browse call: SQL_NEED_DATA, 01004 first
    // when the output was cut.
    SQLRETURN KeepBrowsing(Connection& io_connection, std::unique_ptr<ConnectionSettings> in_settings,
                           bool in_truncated);

    void TraceRethrow();
}

#endif
