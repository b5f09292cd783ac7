/*
 * Keeps each added secret twice, in a list for Remove and in the log masking. Remove marks the
 * bytes to hide first and replaces the marked runs once, so overlapping finds need no special
 * care.
 */
#include "Driver/KevraAPI/Authentication/KSentSecrets.h"

#include <algorithm>

namespace Drovo::Kevra::Authentication
{
    namespace
    {
        constexpr std::string_view SECRET_MASK = "***";
    }

    void KSentSecrets::Add(std::string_view in_secret)
    {
        if (!in_secret.empty())
        {
            m_secrets.emplace_back(in_secret);
            m_logged.Add(in_secret);
        }
    }

    std::size_t KSentSecrets::LongestEncodedLength() const
    {
        const std::size_t registered = Support::RegisteredSecretsLongestOccurrence();
        // Remove searches both sets, so the larger bound holds.
        return m_secrets.empty() ? registered
                                 : std::max(registered, Support::SecretValueMatcher(m_secrets).LongestOccurrence());
    }

    std::string KSentSecrets::Remove(std::string_view in_text) const
    {
        if (in_text.empty())
        {
            return std::string(in_text);
        }
        m_searchedBytes += in_text.size();
        std::vector<bool> masked(in_text.size(), false);
        bool any = Support::MarkRegisteredSecrets(in_text, masked);
        // Mark stands left of "|| any" on purpose: the other order would skip this search once a
        // registered secret was found.
        if (!m_secrets.empty())
        {
            // Built per search: only refusals are searched.
            any = Support::SecretValueMatcher(m_secrets).Mark(in_text, masked) || any;
        }
        return any ? Support::ReplaceMarkedRuns(in_text, masked, SECRET_MASK) : std::string(in_text);
    }
}
