// IMessageSource: turns a message key of a component into text for a locale.
// Declared here so that messages and exceptions can be formatted; the
// data-store layer implements it (from its message files) and hands it in.
#ifndef DROVO_SUPPORT_IMESSAGESOURCE_H
#define DROVO_SUPPORT_IMESSAGESOURCE_H

#include "Support/SharedRef.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Drovo::Support
{

    class IMessageSource : public ThreadSafeSharedObject
    {
    public:
        // The native error code recorded for the key in the component's messages.
        virtual std::int32_t GetNativeErrorCode(const drovo_wstring& in_key, std::int32_t in_componentId) = 0;

        // The text of the key for the component and locale, with parameter n
        // (counting from 1) substituted for its placeholder, and its native error
        // code. Failures propagate to the caller.
        virtual void LoadMessage(const std::string& in_locale, const drovo_wstring& in_key, std::int32_t in_componentId,
                                 const std::vector<drovo_wstring>& in_parameters, drovo_wstring& out_text,
                                 std::int32_t& out_nativeErrorCode) = 0;

        // As above, without a native error code output.
        virtual void LoadMessage(const std::string& in_locale, const drovo_wstring& in_key, std::int32_t in_componentId,
                                 const std::vector<drovo_wstring>& in_parameters, drovo_wstring& out_text)
        {
            std::int32_t dummy = 0;
            LoadMessage(in_locale, in_key, in_componentId, in_parameters, out_text, dummy);
        }

        // The text of the key with nothing substituted, and its native error code.
        virtual void LoadMessage(const std::string& in_locale, const drovo_wstring& in_key, std::int32_t in_componentId,
                                 drovo_wstring& out_text, std::int32_t& out_nativeErrorCode) = 0;

        // As above, without a native error code output.
        virtual void LoadMessage(const std::string& in_locale, const drovo_wstring& in_key, std::int32_t in_componentId,
                                 drovo_wstring& out_text)
        {
            std::int32_t dummy = 0;
            LoadMessage(in_locale, in_key, in_componentId, out_text, dummy);
        }
    };

} // namespace Drovo::Support

#endif
