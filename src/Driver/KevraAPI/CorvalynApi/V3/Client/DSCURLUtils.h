// libcurl's verbose trace into the driver's log. Bodies never reach the log (only their sizes).
// Every other line taken from libcurl (its text, the headers sent and received) loses its
// credentials by MaskCredentials (DriverSupport/HTTP/DSCredentialMasking.h), with the client's
// sensitive header names.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_CLIENT_DSCURLUTILS_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_CLIENT_DSCURLUTILS_H

#include "DriverSupport/HTTP/DSCredentialMasking.h"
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

    // libcurl's version, features and libraries at LOG_DEBUG.
    void LogCURLVersionInfo(Support::ILogger* in_log);
}

#endif
