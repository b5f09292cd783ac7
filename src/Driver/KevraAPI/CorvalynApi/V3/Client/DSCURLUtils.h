// libcurl's verbose trace into the driver's log. Bodies never reach the log (only their sizes),
// and outgoing header lines whose name is sensitive are logged as "Name: **********". Names
// compare without regard to case, and Authorization and Proxy-Authorization are always masked.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_CLIENT_DSCURLUTILS_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_CLIENT_DSCURLUTILS_H

#include "Support/ILogger.h"

#include <curl/curl.h>

#include <set>
#include <string>

namespace Drovo::DriverSupport
{
    // The debug callback's user data.
    struct DSCURLDebugRecord
    {
        Support::ILogger* m_log = nullptr;
        const std::set<std::string>* m_sensitiveHeaders = nullptr;
        bool m_logSizesOnly = true;
    };

    // CURLOPT_DEBUGFUNCTION; in_record is a DSCURLDebugRecord. Always 0.
    int DSCURLDebugCallback(CURL* in_handle, curl_infotype in_kind, char* in_data, std::size_t in_size,
                            void* in_record);

    // The header block with the values of sensitive names replaced by ten asterisks.
    std::string MaskSensitiveHeaders(const std::string& in_headers, const std::set<std::string>& in_sensitiveNames);

    // libcurl's version, features and libraries at LOG_DEBUG.
    void LogCURLVersionInfo(Support::ILogger* in_log);
}

#endif
