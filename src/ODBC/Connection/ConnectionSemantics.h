// The data-store driver's ODBC semantics as the connection and its settings consult them. Each
// call asks the driver of the data-store connection for its semantics object; a connection
// without a parent driver gets the base answers (nothing changes, compare mode 0, transactions
// not ignored).
#ifndef DROVO_ODBC_CONNECTION_CONNECTIONSEMANTICS_H
#define DROVO_ODBC_CONNECTION_CONNECTIONSEMANTICS_H

#include "Support/ConnectionSettingParser.h"
#include "Support/drovo_wstring.h"

#include <cstdint>

namespace Drovo::DSI
{
    class IConnection;
}

namespace Drovo::ODBC
{
    // in_kind: 0 browse, 1 SQLConnect, 2 SQLDriverConnect.
    void NotifySemanticsOfConnect(DSI::IConnection& in_connection, std::int32_t in_kind);

    bool ShouldIgnoreTransactions(DSI::IConnection& in_connection);

    std::int32_t GetSettingsCompareMode(DSI::IConnection* in_connection);

    // Whether SQLConnect skips an empty UID, respectively PWD.
    void IgnoreEmptyUidPwd(DSI::IConnection* in_connection, bool& out_ignoreEmptyUid, bool& out_ignoreEmptyPwd);

    // May replace io_value of a sensitive key read from a data-source section.
    void HandleSensitiveSetting(DSI::IConnection* in_connection, const Support::drovo_wstring& in_key,
                                Support::drovo_wstring& io_value, const Support::ConnSettingMap& in_section);
}

#endif
