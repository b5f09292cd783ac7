/*
 * Turns libcurl's trace and its version data into debug lines of the driver's log. The callback
 * receives one piece of trace at a time, drops it unless the record carries a logger that admits
 * debug, and then logs either its size or its text, with credentials masked. It keeps no state of
 * its own: the logger, the header names and the size switch are read from the record at each call,
 * so the record must live as long as the handle that points to it. The version dump stands apart
 * and runs once for each client constructed.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/Client/DSCURLUtils.h"

#include <array>

namespace Drovo::DriverSupport
{
    namespace
    {
        constexpr const char* NS = "Drovo::DriverSupport";
        constexpr const char* CLASS = "DSCURLUtils";

        // The position in the table is the enumerator's value, so the names must stay in libcurl's
        // order: CURLINFO_DATA_IN is 3 and gives names[3]. A negative value becomes a huge index
        // after the cast and ends as UNKNOWN too.
        const char* KindName(curl_infotype in_kind)
        {
            static constexpr std::array<const char*, 8> names = {
                "CURLINFO_TEXT",     "CURLINFO_HEADER_IN",   "CURLINFO_HEADER_OUT",   "CURLINFO_DATA_IN",
                "CURLINFO_DATA_OUT", "CURLINFO_SSL_DATA_IN", "CURLINFO_SSL_DATA_OUT", "CURLINFO_END"};
            const auto index = static_cast<std::size_t>(in_kind);
            return (index < names.size()) ? names[index] : "UNKNOWN";
        }

        // Reset in KCURLHTTPClient.cpp applies the same condition before it turns the trace on, so
        // the two must change together.
        bool AdmitsDebug(Support::ILogger* in_log)
        {
            return (nullptr != in_log) && (in_log->GetLogLevel() > Support::LOG_INFO);
        }
    }

    int DSCURLDebugCallback(CURL*, curl_infotype in_kind, char* in_data, std::size_t in_size, void* in_record)
    {
        const auto* const record = static_cast<const DSCURLDebugRecord*>(in_record);
        // The level is asked again for each piece, because it may have dropped since Reset
        // installed the callback.
        if ((nullptr == record) || !AdmitsDebug(record->m_log))
        {
            return 0;
        }
        Support::ILogger* const log = record->m_log;
        DEBUG_LOG(log, NS, CLASS, "DSCURLDebugCallback", "Info type: %s", KindName(in_kind));
        if ((nullptr == in_data) || (0 == in_size))
        {
            return 0;
        }
        // Raw bytes, the bodies and the TLS records alike, are logged as their size: they may carry
        // any secret in any encoding.
        const bool isData = (CURLINFO_DATA_IN == in_kind) || (CURLINFO_DATA_OUT == in_kind) ||
                            (CURLINFO_SSL_DATA_IN == in_kind) || (CURLINFO_SSL_DATA_OUT == in_kind);
        // m_logSizesOnly decides only for the HTTP bodies; TLS records give their size whatever it
        // holds.
        if (isData && (record->m_logSizesOnly || (CURLINFO_SSL_DATA_IN == in_kind) ||
                       (CURLINFO_SSL_DATA_OUT == in_kind)))
        {
            DEBUG_LOG(log, NS, CLASS, "DSCURLDebugCallback", "Byte size: \n%d", static_cast<int>(in_size));
            return 0;
        }
        // libcurl's data has no terminating zero, so the length must go into the string before
        // anything formats it with %s.
        std::string text(in_data, in_size);
        if ((CURLINFO_TEXT == in_kind) || (CURLINFO_HEADER_OUT == in_kind) || (CURLINFO_HEADER_IN == in_kind))
        {
            // libcurl's own lines name proxies and URLs as it was given them, user and password
            // included ("Uses proxy env variable ... == 'http://user:pw@proxy/'"), and the request
            // headers carry Authorization and Proxy-Authorization.
            static const std::set<std::string>& noNames = *new const std::set<std::string>();
            // The set is read through the pointer at the time of the call, so a name that
            // DoRequestSetup inserts later is masked as well. The fallback set is allocated once
            // and not destroyed, so it stays usable while the process shuts down.
            text =
                MaskCredentials(text, (nullptr != record->m_sensitiveHeaders) ? *record->m_sensitiveHeaders : noNames);
        }
        DEBUG_LOG(log, NS, CLASS, "DSCURLDebugCallback", "Info data: \n%s", text.c_str());
        return 0;
    }

    void LogCURLVersionInfo(Support::ILogger* in_log)
    {
        ENTRANCE_LOG(in_log, NS, CLASS, "LogCURLVersionInfo", "unused");
        const curl_version_info_data* const info = curl_version_info(CURLVERSION_NOW);
        if (nullptr == info)
        {
            DEBUG_LOG(in_log, NS, CLASS, "LogCURLVersionInfo", "cURL version info unavailable.");
            return;
        }
        // libcurl leaves the field of a library it was built without as null, which must not reach
        // a %s.
        const auto text = [](const char* in_text)
        {
            return (nullptr != in_text) ? in_text : "";
        };
        static constexpr std::array<const char*, 4> ages = {"CURLVERSION_FIRST", "CURLVERSION_SECOND",
                                                            "CURLVERSION_THIRD", "CURLVERSION_FOURTH"};
        // The age is the index into the table: 3 gives CURLVERSION_FOURTH. A libcurl newer than
        // the table falls through to UNKNOWN instead of reading past its end.
        const auto age = static_cast<std::size_t>(info->age);
        DEBUG_LOG(in_log, NS, CLASS, "LogCURLVersionInfo", "age: %s",
                  (age < ages.size()) ? ages[age] : ((CURLVERSION_LAST == info->age) ? "CURLVERSION_LAST" : "UNKNOWN"));
        DEBUG_LOG(in_log, NS, CLASS, "LogCURLVersionInfo", "version: %s", text(info->version));
        DEBUG_LOG(in_log, NS, CLASS, "LogCURLVersionInfo", "version_num: %s",
                  std::to_string(info->version_num).c_str());
        DEBUG_LOG(in_log, NS, CLASS, "LogCURLVersionInfo", "host: %s", text(info->host));
        // Each name stands at the number of its bit: CURL_VERSION_SSL is 1 << 2 and so has index
        // 2. A name inserted in the middle would shift the meaning of those after it.
        static constexpr std::array<const char*, 22> features = {
            "CURL_VERSION_IPV6",   "CURL_VERSION_KERBEROS4",    "CURL_VERSION_SSL",         "CURL_VERSION_LIBZ",
            "CURL_VERSION_NTLM",   "CURL_VERSION_GSSNEGOTIATE", "CURL_VERSION_DEBUG",       "CURL_VERSION_ASYNCHDNS",
            "CURL_VERSION_SPNEGO", "CURL_VERSION_LARGEFILE",    "CURL_VERSION_IDN",         "CURL_VERSION_SSPI",
            "CURL_VERSION_CONV",   "CURL_VERSION_CURLDEBUG",    "CURL_VERSION_TLSAUTH_SRP", "CURL_VERSION_NTLM_WB",
            "CURL_VERSION_HTTP2",  "CURL_VERSION_GSSAPI",       "CURL_VERSION_KERBEROS5",   "CURL_VERSION_UNIX_SOCKETS",
            "CURL_VERSION_PSL",    "CURL_VERSION_HTTPS_PROXY"};
        for (std::size_t bit = 0; bit < features.size(); ++bit)
        {
            DEBUG_LOG(in_log, NS, CLASS, "LogCURLVersionInfo", "%s: %s", features[bit],
                      (0 != (info->features & (1 << bit))) ? "ENABLED" : "DISABLED");
        }
        DEBUG_LOG(in_log, NS, CLASS, "LogCURLVersionInfo", "ssl_version: %s", text(info->ssl_version));
        DEBUG_LOG(in_log, NS, CLASS, "LogCURLVersionInfo", "ssl_version_num: %s",
                  std::to_string(info->ssl_version_num).c_str());
        DEBUG_LOG(in_log, NS, CLASS, "LogCURLVersionInfo", "libz_version: %s", text(info->libz_version));
        DEBUG_LOG(in_log, NS, CLASS, "LogCURLVersionInfo", "ares: %s", text(info->ares));
        DEBUG_LOG(in_log, NS, CLASS, "LogCURLVersionInfo", "ares_num: %s", std::to_string(info->ares_num).c_str());
        DEBUG_LOG(in_log, NS, CLASS, "LogCURLVersionInfo", "libidn: %s", text(info->libidn));
        DEBUG_LOG(in_log, NS, CLASS, "LogCURLVersionInfo", "iconv_ver_num: %s",
                  std::to_string(info->iconv_ver_num).c_str());
        DEBUG_LOG(in_log, NS, CLASS, "LogCURLVersionInfo", "libssh_version: %s", text(info->libssh_version));
    }
}
