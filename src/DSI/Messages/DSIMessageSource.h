// DSIMessageSource: turns a message key of a component into the text of a
// diagnostic, with parameters substituted for the placeholders "%1%", "%2%",
// ... (numbered from 1). Shared by every connection and thread; the manager
// it owns serialises the lookups. The driver registers its own message files
// through it.
#ifndef DROVO_DSI_DSIMESSAGESOURCE_H
#define DROVO_DSI_DSIMESSAGESOURCE_H

#include "Support/DrovoSettingReader.h"
#include "Support/IMessageSource.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Drovo::DSI
{

    class DSIMessageManager;

    class DSIMessageSource : public Support::IMessageSource, public Support::ISettingListener
    {
    public:
        // The setting whose change makes the source read its files again.
        static constexpr const char* ERROR_MESSAGES_PATH_SETTING = "ERRORMESSAGESPATH";

        // Vendor prefix on or off; the vendor name starts as "Drovo". Listens to
        // "ERRORMESSAGESPATH" until destroyed.
        explicit DSIMessageSource(bool in_useVendorPrefix);

        // Names in the application character encoding.
        void RegisterMessages(const std::string& in_fileName, const std::vector<std::int32_t>& in_componentIds);
        void RegisterMessages(const std::string& in_fileName, std::int32_t in_componentId);

        void SetVendorName(const Support::drovo_wstring& in_vendorName);
        void SetUseVendorPrefix(bool in_useVendorPrefix);
        void SetComponentName(std::int32_t in_componentId, const Support::drovo_wstring& in_name);

        // The code recorded for the key in the component's "en-US" messages.
        std::int32_t GetNativeErrorCode(const Support::drovo_wstring& in_key, std::int32_t in_componentId) override;

        // The text with the parameters substituted (a fallback text, code -1, is
        // returned as it is). Failures are logged and propagate.
        void LoadMessage(const std::string& in_locale, const Support::drovo_wstring& in_key,
                         std::int32_t in_componentId, const std::vector<Support::drovo_wstring>& in_parameters,
                         Support::drovo_wstring& out_text, std::int32_t& out_nativeErrorCode) override;

        // The text with its placeholders as they stand.
        void LoadMessage(const std::string& in_locale, const Support::drovo_wstring& in_key,
                         std::int32_t in_componentId, Support::drovo_wstring& out_text,
                         std::int32_t& out_nativeErrorCode) override;

        using Support::IMessageSource::LoadMessage;

        // Called when a watched setting changes: "ERRORMESSAGESPATH" with
        // different old and new values (anything else is fatal). Drops every
        // loaded message so that the files are read from the new folder.
        void OnSettingChanged(const std::string& in_settingName, const std::string& in_oldValue,
                              const std::string& in_newValue) override;

        // The placeholder at or after in_start: its zero-based index (the number
        // minus one), and the positions of its two "%" signs (-1 when absent).
        // -1 when there is no "%" or the text between the signs is not a number.
        static std::int32_t GetParameterIndex(const Support::drovo_wstring& in_message, std::int32_t in_start,
                                              std::int32_t& out_open, std::int32_t& out_close);

        // The message with each placeholder replaced by its parameter; unknown
        // placeholders stay as written. Misuse (a parameter used twice, out of
        // range or unused) is logged as a warning to the driver log. Never throws:
        // a failure returns the message unchanged.
        static Support::drovo_wstring GetParameterizedMessage(const Support::drovo_wstring& in_message,
                                                              const std::vector<Support::drovo_wstring>& in_parameters);

    protected:
        ~DSIMessageSource() override;

    private:
        std::unique_ptr<DSIMessageManager> m_messageManager;
    };

} // namespace Drovo::DSI

#endif
