// libcurl's verbose trace into the driver's log. Bodies never reach the log (only their sizes).
// In every other line taken from libcurl (its text, the headers sent and received) credentials are
// masked: header lines whose name is sensitive are logged as "Name: **********" (names compare
// without regard to case; Authorization and Proxy-Authorization always are), and the user
// information of a URL ("user:password@") as "**********@".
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

    // The text with every "user:password@" (of a URL, or before a host as a proxy variable may
    // name it) replaced by "**********@".
    std::string MaskUserInfo(const std::string& in_text);

    // MaskSensitiveHeaders, then MaskUserInfo: what a line of libcurl's becomes in the log.
    std::string MaskCredentials(const std::string& in_text, const std::set<std::string>& in_sensitiveNames);

    // libcurl's version, features and libraries at LOG_DEBUG.
    void LogCURLVersionInfo(Support::ILogger* in_log);
}

#endif
