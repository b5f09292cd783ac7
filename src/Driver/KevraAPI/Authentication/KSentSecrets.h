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
#ifndef DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_KSENTSECRETS_H
#define DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_KSENTSECRETS_H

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

    private:
        // The texts searched for, built when a text is first searched (only refusals are).
        std::vector<std::string> Patterns() const;

        std::vector<std::string> m_secrets;
    };
}

#endif
