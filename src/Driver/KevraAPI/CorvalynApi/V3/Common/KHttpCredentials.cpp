/*
 * Keeps an access token with its kind and a deadline, and forms the authorization header from it.
 * Construction goes through Assign, which leaves the deadline to SetExpiresIn; the steady clock
 * keeps it unaffected by changes to the system time.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHttpCredentials.h"

#include <utility>

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        constexpr std::uint64_t EARLY_EXPIRY_SECONDS = 30;
    }

    KHttpCredentials::KHttpCredentials(std::int32_t in_kind, std::string in_token, std::uint64_t in_lifetimeSeconds)
    {
        Assign(in_kind, std::move(in_token), in_lifetimeSeconds);
    }

    void KHttpCredentials::Assign(std::int32_t in_kind, std::string in_token, std::uint64_t in_lifetimeSeconds)
    {
        m_kind = in_kind;
        m_token = std::move(in_token);
        SetExpiresIn(in_lifetimeSeconds);
    }

    void KHttpCredentials::SetExpiresIn(std::uint64_t in_seconds)
    {
        // 3600 becomes 3570 and 30 becomes 0, which is expired at once. A lifetime of 29 stays 29,
        // as the unsigned subtraction would wrap around.
        const std::uint64_t seconds =
            (in_seconds >= EARLY_EXPIRY_SECONDS) ? (in_seconds - EARLY_EXPIRY_SECONDS) : in_seconds;
        m_expiry = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    }

    std::int64_t KHttpCredentials::GetSecondsLeft() const
    {
        // With less than a second left this gives 0 although IsExpired is still false.
        return std::chrono::duration_cast<std::chrono::seconds>(m_expiry - std::chrono::steady_clock::now()).count();
    }

    bool KHttpCredentials::IsExpired() const
    {
        return (CREDENTIALS_NONE != m_kind) && (std::chrono::steady_clock::now() >= m_expiry);
    }

    std::string KHttpCredentials::GetAuthorizationHeader() const
    {
        switch (m_kind)
        {
            case CREDENTIALS_NONE:
                return std::string();
            case CREDENTIALS_BEARER:
                return "Authorization: Bearer " + m_token;
            default:
                return m_token;
        }
    }
}
