// The settings of a connect or settings-update request, keyed without regard to case, and the
// request object that carries them to the data-store connection. A connection may write a
// setting back into the request (a prompt dialog does).
#ifndef DROVO_DSI_CONNECTIONSETTINGSREQUEST_H
#define DROVO_DSI_CONNECTIONSETTINGSREQUEST_H

#include "Support/ConnectionSetting.h"
#include "Support/Variant.h"
#include "Support/drovo_wstring.h"

#include <map>

namespace Drovo::DSI
{
    // Setting key to value; the same type as the connection-string parser's settings map.
    typedef std::map<Support::drovo_wstring, Support::Variant, Support::CaseInsensitiveKeyLess>
        DSIConnSettingRequestMap;

    using Support::DSIConnSettingResponseMap;

    class ConnectionSettingsRequest
    {
    public:
        // A copy of the settings.
        explicit ConnectionSettingsRequest(const DSIConnSettingRequestMap& in_settings);
        virtual ~ConnectionSettingsRequest();

        const DSIConnSettingRequestMap& GetConnectionSettings() const { return m_settings; }

        // Inserts the setting or replaces its value.
        void SetConnectionSetting(const Support::drovo_wstring& in_key, const Support::Variant& in_value);

        // The ODBC data-source section behind the request. The base has none: it raises
        // DSIException (HY000) "FuncNotSupported".
        virtual const DSIConnSettingRequestMap& GetOdbcSectionSettings() const;

    private:
        DSIConnSettingRequestMap m_settings;
    };
}

#endif
