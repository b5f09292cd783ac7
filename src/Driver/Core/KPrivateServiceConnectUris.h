// KPrivateServiceConnectUris: one connection's table of the six service endpoints. It starts with
// the built-in addresses; the connection option "PrivateServiceConnectUris" ("KEY=URL" pairs,
// comma-separated) replaces some of them. Every replacement must match its endpoint's form: an
// https:// URL, or for READ_API a gRPC target "host:port" without a scheme; each one is logged at
// WARNING, since it redirects credentials and data.
//
// Written only during its connection's set-up on the connecting thread, read-only afterwards.
#ifndef DROVO_DRIVER_CORE_KPRIVATESERVICECONNECTURIS_H
#define DROVO_DRIVER_CORE_KPRIVATESERVICECONNECTURIS_H

#include "Support/ILogger.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Drovo::Kevra
{
    enum KServiceEndpoint : std::int32_t
    {
        SERVER_NAME = 0,
        OAUTH2 = 1,
        STS = 2,
        CORVALYN = 3,
        READ_API = 4,
        ACCOUNTS = 5
    };

    inline constexpr std::array<std::string_view, 6> SERVICE_ENDPOINT_KEYS = {"SERVER_NAME", "OAUTH2",   "STS",
                                                                              "CORVALYN",    "READ_API", "ACCOUNTS"};
    inline constexpr std::array<std::string_view, 6> DEFAULT_SERVICE_ENDPOINTS = {
        "https://www.ombrixapis.com",      "https://oauth2.ombrixapis.com",      "https://sts.ombrixapis.com",
        "https://corvalyn.ombrixapis.com", "corvalynstorage.ombrixapis.com:443", "https://accounts.ombrix.com"};

    class KPrivateServiceConnectUris
    {
    public:
        // in_log (not owned) may be null.
        explicit KPrivateServiceConnectUris(Support::ILogger* in_log);

        // Applies the option: "KEY=URL" alone, or a comma-separated list of pairs. A list skips empty
        // pairs and unknown keys (logged); a single pair with an unknown key raises std::out_of_range.
        // A pair that is not "KEY=URL" raises "KUriListMalformed", a URL of the wrong form
        // "KInvalidUrl" (both HY000); pairs applied before the failure stay.
        void ParseUris(const std::string& in_value);

        // Raises "KInvalidUrl" carrying the URL unless it has the endpoint's form.
        void SetUri(KServiceEndpoint in_endpoint, const std::string& in_url);
        void SetServerNameUri(const std::string& in_url) { SetUri(SERVER_NAME, in_url); }
        void SetOAuth2Uri(const std::string& in_url) { SetUri(OAUTH2, in_url); }
        void SetStsUri(const std::string& in_url) { SetUri(STS, in_url); }
        void SetCorvalynUri(const std::string& in_url) { SetUri(CORVALYN, in_url); }
        void SetReadApiUri(const std::string& in_url) { SetUri(READ_API, in_url); }
        void SetAccountsUri(const std::string& in_url) { SetUri(ACCOUNTS, in_url); }

        const std::string& GetUri(KServiceEndpoint in_endpoint) const { return m_uris[in_endpoint]; }
        const std::string& GetServerNameUri() const { return m_uris[SERVER_NAME]; }
        const std::string& GetOAuth2Uri() const { return m_uris[OAUTH2]; }
        const std::string& GetStsUri() const { return m_uris[STS]; }
        const std::string& GetCorvalynUri() const { return m_uris[CORVALYN]; }
        const std::string& GetReadApiUri() const { return m_uris[READ_API]; }
        const std::string& GetAccountsUri() const { return m_uris[ACCOUNTS]; }

        // True when the URL has the endpoint's form; raises "KInvalidUrl" otherwise.
        static bool ValidateUri(KServiceEndpoint in_endpoint, const std::string& in_url);

        // The endpoint a key text names, ignoring letter case; false for an unknown key.
        static bool FindEndpoint(const std::string& in_key, KServiceEndpoint& out_endpoint);

    private:
        Support::ILogger* m_log;
        std::array<std::string, 6> m_uris;
    };
}

#endif
