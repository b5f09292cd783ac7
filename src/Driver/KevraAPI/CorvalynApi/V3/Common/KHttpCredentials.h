// KHttpCredentials: the access token that travels with every request: its kind (0 none, 1 bearer),
// the token text and when it expires on the steady clock. A token with a lifetime of 30 seconds or
// more is treated as expired 30 seconds early, so that it never runs out in flight.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_COMMON_KHTTPCREDENTIALS_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_COMMON_KHTTPCREDENTIALS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    enum KCredentialKind : std::int32_t
    {
        CREDENTIALS_NONE = 0,
        CREDENTIALS_BEARER = 1
    };

    class KHttpCredentials
    {
    public:
        KHttpCredentials() = default;
        KHttpCredentials(std::int32_t in_kind, std::string in_token, std::uint64_t in_lifetimeSeconds);
        KHttpCredentials(const KHttpCredentials&) = default;
        KHttpCredentials& operator=(const KHttpCredentials&) = default;
        virtual ~KHttpCredentials() = default;

        void Assign(std::int32_t in_kind, std::string in_token, std::uint64_t in_lifetimeSeconds);
        void SetExpiresIn(std::uint64_t in_seconds);

        // Whole seconds to the expiry, truncated toward zero; negative once expired.
        std::int64_t GetSecondsLeft() const;
        // Never for kind 0.
        bool IsExpired() const;

        // "" for kind 0, "Authorization: Bearer <token>" for kind 1, the token itself otherwise.
        std::string GetAuthorizationHeader() const;

        const std::string& GetToken() const { return m_token; }
        std::int32_t GetKind() const { return m_kind; }
        std::chrono::steady_clock::time_point GetExpiry() const { return m_expiry; }

    private:
        std::chrono::steady_clock::time_point m_expiry{};
        std::int32_t m_kind = CREDENTIALS_NONE;
        std::string m_token;
    };
}

#endif
