/*
 * Holds two stateless helpers: one tests a log call against a logger's level and namespace, the
 * other turns an exception into UTF-8 text.
 */
#include "DSI/Logging/LoggerSupport.h"

#include "DSI/Core/DSIDriverServices.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/IMessageSource.h"
#include "Support/SharedRef.h"
#include "Support/drovo_wstring.h"

#include <cstring>

namespace Drovo::DSI::LoggerSupport
{

    bool IsAdmitted(Support::LogLevel in_loggerLevel, const std::string& in_loggerNamespace,
                    Support::LogLevel in_callLevel, const char* in_callNamespace)
    {
        if (in_loggerLevel < in_callLevel)
        {
            return false;
        }
        const char* callNamespace = (nullptr == in_callNamespace) ? "" : in_callNamespace;
        // Only as many bytes as the logger's namespace has are compared: an empty one admits every
        // namespace, and "Drovo::DSI" also admits "Drovo::DSIExtra".
        return 0 == std::strncmp(callNamespace, in_loggerNamespace.c_str(), in_loggerNamespace.size());
    }

    std::string ExceptionText(Support::ErrorException& in_exception, const std::string& in_locale)
    {
        Support::drovo_wstring text;
        IDSIDriverServices* services = DSIDriverServices::GetInstalled();
        if (nullptr != services)
        {
            Support::SharedRef<Support::IMessageSource> msgSource = services->GetMessageSource();
            // An installed driver is required to have a message source; the exception's own text
            // serves only when no driver is installed.
            DROVO_ASSERT(msgSource);
            text = in_exception.GetMessageText(msgSource, in_locale);
        }
        else
        {
            text = in_exception.GetMessageText();
        }
        return text.GetAsUTF8();
    }

} // namespace Drovo::DSI::LoggerSupport
