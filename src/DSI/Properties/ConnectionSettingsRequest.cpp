/*
 * Keeps its own copy of a request's settings, which can be added to or overwritten after
 * construction, and leaves the ODBC section to derived classes.
 */
#include "DSI/Properties/ConnectionSettingsRequest.h"

#include "DSI/Exceptions/DSIException.h"

namespace Drovo::DSI
{
    ConnectionSettingsRequest::ConnectionSettingsRequest(const DSIConnSettingRequestMap& in_settings)
        : m_settings(in_settings)
    {
    }

    ConnectionSettingsRequest::~ConnectionSettingsRequest() = default;

    void ConnectionSettingsRequest::SetConnectionSetting(const Support::drovo_wstring& in_key,
                                                         const Support::Variant& in_value)
    {
        // The map compares keys without regard to case, so a key that differs only in case
        // replaces the value while the spelling stored first stays.
        m_settings.insert_or_assign(in_key, in_value);
    }

    const DSIConnSettingRequestMap& ConnectionSettingsRequest::GetOdbcSectionSettings() const
    {
        DROVO_THROW(DSIException(DSIMessage::FuncNotSupported));
    }
}
