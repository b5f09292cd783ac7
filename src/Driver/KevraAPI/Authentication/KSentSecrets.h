// The secrets one token request carries (an assertion and its signature, a client secret, a refresh
// token, an authorization code and its verifier, a subject token), so that no text quoted from the
// endpoint's answer hands them back: some endpoints echo what they were sent in their refusals,
// whole or parameter by parameter, raw, decoded or re-encoded.
//
// Remove replaces every occurrence of a secret with "***", found by the one search for secret
// values (Support::SecretValueMatcher) in whatever form a common encoder gave it. It also removes
// every value registered with the masking of log lines (a key's lines among them), so that a
// refusal quoting what the endpoint found wrong holds none of them either; and it does so before
// the caller cuts the text, so that no cut leaves a long piece of one behind.
//
// While the object lives, its secrets are also registered with the one masking of log lines
// (Support/LogMasking.h), so that no line written meanwhile holds them: libcurl's lines of the
// endpoint's answer (a header that echoes the request) included.
#ifndef DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_KSENTSECRETS_H
#define DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_KSENTSECRETS_H

#include "Support/LogMasking.h"

#include <string>
#include <string_view>
#include <vector>

namespace Drovo::Kevra::Authentication
{
    class KSentSecrets
    {
    public:
        // An empty secret is no secret (a public client sends no client secret).
        void Add(std::string_view in_secret);

        // in_text with every occurrence of a secret, in any of the forms above, replaced by "***".
        // The search is linear in the text.
        std::string Remove(std::string_view in_text) const;

        bool IsEmpty() const { return m_secrets.empty(); }

        const std::vector<std::string>& Values() const { return m_secrets; }

        // The most bytes an occurrence of a secret (of this object's or a registered one) can take
        // in a searched text, in its longest form (SecretValueMatcher::LongestOccurrence).
        std::size_t LongestEncodedLength() const;

        // The bytes of text Remove has searched so far: what a refusal's quoting costs.
        std::size_t SearchedBytes() const { return m_searchedBytes; }

    private:
        std::vector<std::string> m_secrets;
        Support::LogSecrets m_logged;
        mutable std::size_t m_searchedBytes = 0;
    };
}

#endif
