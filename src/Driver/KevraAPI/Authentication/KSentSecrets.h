// The secrets one token request carries (an assertion and its signature, a client secret, a refresh
// token, an authorization code and its verifier, a subject token), so that no text quoted from the
// endpoint's answer hands them back: some endpoints echo what they were sent in their refusals,
// whole or parameter by parameter, raw, decoded or re-encoded.
//
// Remove replaces every occurrence of a secret with "***", found in each form in which an echo can
// carry it: as sent and as given, percent-encoded (hexadecimal digits of either case, "+" or "%20"
// for a blank), escaped for a JSON string or for HTML, with the other base64 alphabet for a
// base64 or base64url text, and base64- or base64url-encoded at any of the three offsets a longer
// encoded text (an echo of the whole request) can give it.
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
        // Each form is found with a search linear in the text (memmem).
        std::string Remove(std::string_view in_text) const;

        bool IsEmpty() const { return m_secrets.empty(); }

        // The most bytes an occurrence of a secret can take in a searched text, in its longest
        // form (an HTML escape of eight bytes for each of its bytes).
        std::size_t LongestEncodedLength() const;

        // The bytes of text Remove has searched so far: what a refusal's quoting costs.
        std::size_t SearchedBytes() const { return m_searchedBytes; }

    private:
        // The texts searched for, built when a text is first searched (only refusals are).
        std::vector<std::string> Patterns() const;

        std::vector<std::string> m_secrets;
        Support::LogSecrets m_logged;
        mutable std::size_t m_searchedBytes = 0;
    };
}

#endif
