/*
 * Puts each question about ODBC behaviour to a semantics object that the data-store driver creates
 * for that one call. The helper finds the driver by going up from the connection through its
 * environment. The functions below it forward to the object or, when there is none, fall back to
 * an answer that changes nothing. No state is kept between calls.
 */
#include "ODBC/Connection/ConnectionSemantics.h"

#include "DSI/Core/ODBCSemantics.h"
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IDriver.h"
#include "DSI/Interfaces/IEnvironment.h"
#include "Support/AutoPtr.h"

namespace Drovo::ODBC
{
    namespace
    {
        // Goes up one parent at a time and stops at the first null, so a null connection, a
        // missing environment and a missing driver all give an empty pointer. Callers must test it
        // before use.
        Support::AutoPtr<DSI::ODBCSemantics> SemanticsOf(DSI::IConnection* in_connection)
        {
            DSI::IEnvironment* environment =
                (nullptr == in_connection) ? nullptr : in_connection->GetParentEnvironment();
            DSI::IDriver* driver = (nullptr == environment) ? nullptr : environment->GetParentDriver();
            return (nullptr == driver) ? Support::AutoPtr<DSI::ODBCSemantics>() : driver->CreateODBCSemantics();
        }
    }

    void NotifySemanticsOfConnect(DSI::IConnection& in_connection, std::int32_t in_kind)
    {
        Support::AutoPtr<DSI::ODBCSemantics> semantics = SemanticsOf(&in_connection);
        if (nullptr != semantics.Get())
        {
            semantics->OnConnect(&in_connection, static_cast<DSI::ConnectKind>(in_kind));
        }
    }

    bool ShouldIgnoreTransactions(DSI::IConnection& in_connection)
    {
        Support::AutoPtr<DSI::ODBCSemantics> semantics = SemanticsOf(&in_connection);
        return (nullptr != semantics.Get()) && semantics->ShouldIgnoreTransactions(&in_connection);
    }

    std::int32_t GetSettingsCompareMode(DSI::IConnection* in_connection)
    {
        Support::AutoPtr<DSI::ODBCSemantics> semantics = SemanticsOf(in_connection);
        return (nullptr == semantics.Get()) ? 0 : semantics->GetSettingsCompareMode(in_connection);
    }

    void IgnoreEmptyUidPwd(DSI::IConnection* in_connection, bool& out_ignoreEmptyUid, bool& out_ignoreEmptyPwd)
    {
        // Cleared first, so that both flags are defined as false when there is no semantics object
        // to set them.
        out_ignoreEmptyUid = false;
        out_ignoreEmptyPwd = false;
        Support::AutoPtr<DSI::ODBCSemantics> semantics = SemanticsOf(in_connection);
        if (nullptr != semantics.Get())
        {
            semantics->IgnoreEmptyUidPwd(out_ignoreEmptyUid, out_ignoreEmptyPwd);
        }
    }

    void HandleSensitiveSetting(DSI::IConnection* in_connection, const Support::drovo_wstring& in_key,
                                Support::drovo_wstring& io_value, const Support::ConnSettingMap& in_section)
    {
        Support::AutoPtr<DSI::ODBCSemantics> semantics = SemanticsOf(in_connection);
        if (nullptr != semantics.Get())
        {
            semantics->HandleSensitiveSetting(in_connection, in_key, io_value, in_section);
        }
    }
}
