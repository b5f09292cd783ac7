/*
 * Owns the libcurl easy handle and brings it to the driver's standard state: trace, default
 * callbacks, TLS and proxy. The constructor creates the handle and runs Reset, which clears
 * libcurl's options and sets each of them anew through SetupSSL and SetupProxy. A derived client
 * then adds the options of its request on top. libcurl receives pointers to members such as the
 * settings, the error buffer, the debug record and the default body, so the object must stay in
 * place while the handle lives. The static callbacks deliver header lines to a response and body
 * bytes to a buffer.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/Client/KCURLHTTPClient.h"

#include "Driver/KevraAPI/CorvalynApi/V3/Client/DSCURLSSLUtils.h"
#include "Driver/Utils/KMessages.h"
#include "DriverSupport/Core/DSProductHelper.h"
#include "DriverSupport/HTTP/HTTPResponse.h"
#include "DriverSupport/Proxy/Proxy.h"

#include <cctype>

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        constexpr const char* NS = "Drovo::DriverSupport";
        constexpr const char* CLASS = "KCURLHTTPClient";

        // The status of a status line "HTTP/x.y NNN ...", or 0 when the line is none.
        std::uint16_t StatusOfLine(const std::string& in_line)
        {
            std::size_t i = 0;
            while ((i < in_line.size()) && std::isspace(static_cast<unsigned char>(in_line[i])))
            {
                ++i;
            }
            // The index is at most the line's length here, so compare cannot throw; an empty or
            // blank line simply does not match.
            if (0 != in_line.compare(i, 5, "HTTP/"))
            {
                return 0;
            }
            i += 5;
            // Accepts any run of digits and dots, so both "HTTP/1.1" and "HTTP/2" pass.
            const std::size_t versionStart = i;
            while ((i < in_line.size()) &&
                   (std::isdigit(static_cast<unsigned char>(in_line[i])) || ('.' == in_line[i])))
            {
                ++i;
            }
            const std::size_t spacesStart = i;
            while ((i < in_line.size()) && std::isspace(static_cast<unsigned char>(in_line[i])))
            {
                ++i;
            }
            // Wants a version, at least one space, exactly three digits and a whitespace after
            // them. In "HTTP/1.1 200 OK" the version spans 5 to 8, the digits start at 9 and the
            // space at 12 closes them. A line such as "HTTP/1.1 2000" is refused, and so is one
            // that ends right after the digits.
            if ((versionStart == spacesStart) || (spacesStart == i) || (i + 4 > in_line.size()) ||
                !std::isdigit(static_cast<unsigned char>(in_line[i])) ||
                !std::isdigit(static_cast<unsigned char>(in_line[i + 1])) ||
                !std::isdigit(static_cast<unsigned char>(in_line[i + 2])) ||
                !std::isspace(static_cast<unsigned char>(in_line[i + 3])))
            {
                return 0;
            }
            // The three digits are already checked, so stoi cannot throw and the value is at most
            // 999.
            return static_cast<std::uint16_t>(std::stoi(in_line.substr(i, 3)));
        }
    }

    KCURLHTTPClient::KCURLHTTPClient(Support::ILogger* in_log, const DriverSupport::DSSslSettings& in_settings)
        : AbstractHTTPClient(in_log, in_settings), m_handle(curl_easy_init())
    {
        // The record is filled before Reset, which hands its address to libcurl.
        m_debugRecord.m_log = m_log;
        m_debugRecord.m_sensitiveHeaders = &m_sensitiveHeaders;
        m_defaultBody.m_interruptFlag = &GetInterruptedFlag();
        ENTRANCE_LOG(m_log, NS, CLASS, "KCURLHTTPClient", "unused");
        // Built once and kept, because Reset has to apply it again each time.
        m_userAgent = DriverSupport::DSProductHelper::BuildUserAgent().GetAsUTF8();
        DriverSupport::LogCURLVersionInfo(m_log);
        // Must come before Reset, which sets options on the handle.
        if (nullptr == m_handle)
        {
            DROVO_THROW(Support::MakeError(KMessage::CurlApiError, {curl_easy_strerror(CURLE_FAILED_INIT)}));
        }
        Reset();
    }

    KCURLHTTPClient::~KCURLHTTPClient()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "~KCURLHTTPClient", "unused");
        curl_easy_cleanup(m_handle);
    }

    // Does no transfer. KApiClient adds an overload for its own request and response types, and
    // that one does the work.
    void KCURLHTTPClient::Execute(DriverSupport::IHTTPRequest&, DriverSupport::IHTTPResponse&)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Execute", "unused");
    }

    // Replaces the contents and not the set itself, so the pointer in the debug record stays
    // valid. Names that a request inserted are dropped here; DoRequestSetup inserts Authorization
    // again for the next bearer request.
    void KCURLHTTPClient::SetSensitiveHeaders(const std::set<std::string>& in_headers)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "SetSensitiveHeaders", "unused");
        if (&in_headers != &m_sensitiveHeaders)
        {
            m_sensitiveHeaders = in_headers;
        }
        m_debugRecord.m_sensitiveHeaders = &m_sensitiveHeaders;
    }

    // Turns a refused option into an exception at once, so a transfer does not run with part of
    // its settings. No transfer has failed at this point, hence no detail text.
    void KCURLHTTPClient::CheckOption(CURLcode in_code) const
    {
        if (CURLE_OK == in_code)
        {
            return;
        }
        DriverSupport::CheckAndThrowStandardizedError(in_code, m_settings, m_log, nullptr);
        DROVO_THROW(Support::MakeError(KMessage::CurlApiError, {curl_easy_strerror(in_code)}));
    }

    // Clears the interruption, the default body and the options, then sets the options again.
    // curl_easy_reset keeps open connections and the caches for names and TLS sessions, so a reset
    // does not cost the next request a new connection. An option added to this class belongs after
    // that call, or it would be lost.
    void KCURLHTTPClient::Reset()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Reset", "unused");
        ClearInterrupted();
        m_defaultBody.m_text.clear();
        curl_easy_reset(m_handle);
        // libcurl writes the buffer only when something fails, so an old text would otherwise pass
        // for the reason of a later failure.
        m_errorText[0] = '\0';
        CheckOption(curl_easy_setopt(m_handle, CURLOPT_ERRORBUFFER, m_errorText));
        CheckOption(curl_easy_setopt(m_handle, CURLOPT_TCP_KEEPALIVE, 1L));
        // Several clients transfer on several threads: no signals for name resolution time-outs.
        CheckOption(curl_easy_setopt(m_handle, CURLOPT_NOSIGNAL, 1L));
        if (!m_userAgent.empty())
        {
            CheckOption(curl_easy_setopt(m_handle, CURLOPT_USERAGENT, m_userAgent.c_str()));
        }
        // Without this check libcurl would produce the trace for each transfer just for the
        // callback to discard it.
        if ((nullptr != m_log) && (m_log->GetLogLevel() > Support::LOG_INFO))
        {
            CheckOption(curl_easy_setopt(m_handle, CURLOPT_DEBUGFUNCTION, &DriverSupport::DSCURLDebugCallback));
            CheckOption(curl_easy_setopt(m_handle, CURLOPT_DEBUGDATA, &m_debugRecord));
            CheckOption(curl_easy_setopt(m_handle, CURLOPT_VERBOSE, 1L));
        }
        CheckOption(curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, &KCURLHTTPClient::DefaultWriteCallback));
        CheckOption(curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, &m_defaultBody));
        // The choice is made here and not at the transfer, so m_followRedirects must have its
        // value before Reset runs.
        CheckOption(curl_easy_setopt(m_handle, CURLOPT_HEADERFUNCTION,
                                     m_followRedirects ? &KCURLHTTPClient::StatusAwareHeaderCallback
                                                       : &KCURLHTTPClient::HeaderCallback));
        // The header callbacks accept a null target and drop the lines until a response is
        // connected.
        CheckOption(curl_easy_setopt(m_handle, CURLOPT_HEADERDATA, static_cast<void*>(nullptr)));
        // Besides sending the header, this makes libcurl unpack the answer, so the write callbacks
        // receive plain bytes.
        CheckOption(curl_easy_setopt(m_handle, CURLOPT_ACCEPT_ENCODING, "gzip"));
        // Has to stay ahead of SetupProxy, which lifts the limit to IPv4 for a proxy given by an
        // IPv6 address.
        CheckOption(curl_easy_setopt(m_handle, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4)));
        SetupSSL();
        SetupProxy();
    }

    void KCURLHTTPClient::SetupSSL()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "SetupSSL", "unused");
        // The peer's certificate is always verified; AllowHostNameCNMismatch relaxes only the
        // check that it names the host.
        CheckOption(curl_easy_setopt(m_handle, CURLOPT_SSL_VERIFYPEER, 1L));
        CheckOption(curl_easy_setopt(m_handle, CURLOPT_SSL_VERIFYHOST, m_settings.m_allowHostNameCNMismatch ? 0L : 2L));
        // The callback gets the member itself and not a copy, so it sees the settings as they are
        // when the TLS connection is set up.
        CheckOption(curl_easy_setopt(m_handle, CURLOPT_SSL_CTX_DATA, &m_settings));
        CheckOption(curl_easy_setopt(m_handle, CURLOPT_SSL_CTX_FUNCTION, &DriverSupport::SslContextCallback));
        if (!m_settings.m_useSystemTrustStore)
        {
            // The TrustedCerts file is the only source of trust: libcurl's own CA file and CA folder
            // (the system's, by default) stay out, and SslContextCallback adds the file's
            // certificates, parsed once a process.
            CheckOption(curl_easy_setopt(m_handle, CURLOPT_CAINFO, static_cast<const char*>(nullptr)));
            CheckOption(curl_easy_setopt(m_handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr)));
        }
    }

    // Ends in one of three states: direct, proxy with basic authentication, or proxy without
    // authentication. The proxy type, host and port are set together so that none is left at a
    // default.
    void KCURLHTTPClient::SetupProxy()
    {
        const DriverSupport::Proxy* const proxy = m_settings.m_proxy.get();
        if ((nullptr == proxy) || proxy->GetHost().empty())
        {
            // No proxy means none: libcurl would otherwise read the proxy variables itself, by
            // rules of its own, while the storage read road goes direct.
            CheckOption(curl_easy_setopt(m_handle, CURLOPT_PROXY, ""));
            return;
        }
        INFO_LOG(m_log, NS, CLASS, "SetupProxy", "Using proxy to %s:%u", proxy->GetHost().c_str(),
                 static_cast<unsigned>(proxy->GetPort()));
        // This concerns the connection to the proxy only; whether the service itself is reached by
        // TLS depends on the request's URL.
        const bool tlsToProxy = (DriverSupport::URI_SCHEME_HTTPS == proxy->GetUri().GetScheme());
        CheckOption(curl_easy_setopt(m_handle, CURLOPT_PROXYTYPE,
                                     static_cast<long>(tlsToProxy ? CURLPROXY_HTTPS : CURLPROXY_HTTP)));
        CheckOption(curl_easy_setopt(m_handle, CURLOPT_PROXY, proxy->GetHost().c_str()));
        CheckOption(curl_easy_setopt(m_handle, CURLOPT_PROXYPORT, static_cast<long>(proxy->GetPort())));
        if (!proxy->GetHost().empty() && ('[' == proxy->GetHost().front()))
        {
            // CURLOPT_IPRESOLVE holds for every connection libcurl opens, and a request through
            // a proxy opens one to the proxy alone: IPv4 only would leave a proxy named by an
            // IPv6 address no address to connect to. The service's name is resolved by the
            // proxy then; a request that bypasses the proxy goes back to IPv4
            // (KApiClient::BypassProxyWhenListed).
            CheckOption(curl_easy_setopt(m_handle, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_WHATEVER)));
        }
        // The hosts that bypass the proxy are the proxy's own list (Proxy::Bypasses), applied per
        // request by the API client, as on the storage read road: libcurl reads no NO_PROXY.
        CheckOption(curl_easy_setopt(m_handle, CURLOPT_NOPROXY, ""));
        // Kind 1 is the one case in which the user name and password reach libcurl. They go in as
        // separate options, so a colon in the user name is not taken for the separator. An empty
        // one is left unset.
        if (1 == proxy->GetAuthenticationKind())
        {
            CheckOption(curl_easy_setopt(m_handle, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC)));
            if (!proxy->GetUsername().empty())
            {
                CheckOption(curl_easy_setopt(m_handle, CURLOPT_PROXYUSERNAME, proxy->GetUsername().c_str()));
            }
            if (!proxy->GetPassword().empty())
            {
                CheckOption(curl_easy_setopt(m_handle, CURLOPT_PROXYPASSWORD, proxy->GetPassword().c_str()));
            }
            return;
        }
        CheckOption(curl_easy_setopt(m_handle, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_NONE)));
    }

    // Percent-encodes bytes outside letters, digits and a few marks, so "a b" becomes "a%20b". The
    // result is built apart and moved in at the end: the input and output may be the same string,
    // and the output stays as it was when an exception is thrown.
    void KCURLHTTPClient::URLEncode(const std::string& in_text, std::string& out_encoded)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "URLEncode", "unused");
        char* const escaped = curl_easy_escape(m_handle, in_text.data(), static_cast<int>(in_text.size()));
        if (nullptr == escaped)
        {
            DROVO_THROW(Support::MakeError(KMessage::CurlApiError, {curl_easy_strerror(CURLE_OUT_OF_MEMORY)}));
        }
        // The escaped text belongs to libcurl, so it is copied and then released with curl_free.
        std::string encoded(escaped);
        curl_free(escaped);
        for (std::size_t at = encoded.find('='); std::string::npos != at; at = encoded.find('=', at))
        {
            encoded.replace(at, 1, "%3D");
        }
        out_encoded = std::move(encoded);
    }

    // libcurl calls this for each complete header line, the status line and the closing blank line
    // included. Returning anything but the full length makes it abort the transfer, which is what
    // the 0 for null data does.
    std::size_t KCURLHTTPClient::HeaderCallback(char* in_data, std::size_t in_size, std::size_t in_count,
                                                void* in_response)
    {
        if (nullptr == in_data)
        {
            return 0;
        }
        const std::size_t length = in_size * in_count;
        if (nullptr != in_response)
        {
            // The data has no terminating zero, so the line is built from its length.
            static_cast<DriverSupport::IHTTPResponse*>(in_response)->AddHeaderLine(std::string(in_data, length));
        }
        return length;
    }

    // Used when redirects are followed, where one transfer brings the headers of several answers.
    // Each status line updates the response's status, and the lines after it are kept or dropped
    // by that status.
    std::size_t KCURLHTTPClient::StatusAwareHeaderCallback(char* in_data, std::size_t in_size, std::size_t in_count,
                                                           void* in_response)
    {
        if (nullptr == in_data)
        {
            return 0;
        }
        const std::size_t length = in_size * in_count;
        if (nullptr == in_response)
        {
            return length;
        }
        auto* const response = static_cast<DriverSupport::IHTTPResponse*>(in_response);
        const std::string line(in_data, length);
        const std::uint16_t status = StatusOfLine(line);
        if (0 != status)
        {
            response->SetStatusCode(status);
        }
        // After "HTTP/1.1 302 Found" the status is 302, so that line and the Location line after
        // it are dropped. "HTTP/1.1 200 OK" then sets 200, and its lines are kept. A line that is
        // no status line leaves the status alone.
        if ((response->GetStatusCode() < 300) || (response->GetStatusCode() >= 400))
        {
            response->AddHeaderLine(line);
        }
        return length;
    }

    // Collects the body when no response sink has been connected. The target is used without a
    // null check, so CURLOPT_WRITEDATA must point to a DefaultBody whenever this callback is
    // installed.
    std::size_t KCURLHTTPClient::DefaultWriteCallback(char* in_data, std::size_t in_size, std::size_t in_count,
                                                      void* in_body)
    {
        auto* const body = static_cast<DefaultBody*>(in_body);
        // Taking 0 bytes of a non-empty piece makes libcurl end the transfer with a write error,
        // so an interruption takes effect at the next data. The flag guards no other data, so
        // relaxed order is enough.
        if ((nullptr != body->m_interruptFlag) && body->m_interruptFlag->load(std::memory_order_relaxed))
        {
            return 0;
        }
        const std::size_t length = in_size * in_count;
        body->m_text.append(in_data, length);
        return length;
    }
}
