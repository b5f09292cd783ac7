/*
 * Turns the option text into checked overrides of a fixed table of endpoint addresses. ParseUris
 * splits the text, FindEndpoint turns a key into an index, and SetUri has ValidateUri judge the
 * URL before it overwrites that slot, so a refused URL leaves the earlier address in place. A
 * later pair for the same key replaces an earlier one. The enum value is the index into keys,
 * defaults and table alike, so the enum and the three arrays must keep one order.
 */
#include "Driver/Core/KPrivateServiceConnectUris.h"

#include "Driver/Utils/KAbstractEnumType.h"
#include "Driver/Utils/KMessages.h"
#include "Driver/Utils/KTextSplit.h"
#include "Support/Exceptions/MessageCatalogue.h"
#include "Support/PlatformAbstraction/SafeRegex.h"

#include <strings.h>
#include <vector>

namespace Drovo::Kevra
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KPrivateServiceConnectUris";

        // Searched, not matched whole: each pattern anchors its own start.
        constexpr const char* HTTPS_PATTERN = "^https://.+";
        // The lookahead refuses a text that starts with "http", so "httpd:443" fails as well. A
        // colon and at least two digits must follow some text: "host:443" passes, "host:5" does
        // not. HasEndpointForm spells out the same rule by hand, so the two must change together.
        constexpr const char* READ_API_PATTERN = "^(?!http).+:[0-9][0-9]+";

        bool IsPrintableAscii(const std::string& in_text)
        {
            for (const char c : in_text)
            {
                // A byte above 0x7F is negative where char is signed and fails the first test;
                // where char is unsigned it fails the second. An empty text passes.
                if ((c < 0x20) || (0x7E < c))
                {
                    return false;
                }
            }
            return true;
        }

        bool IsAsciiDigit(char in_char)
        {
            return ('0' <= in_char) && (in_char <= '9');
        }

        // What the endpoint's pattern finds in a text of printable ASCII, where "." takes any
        // character: the first ICU expression a process compiles costs more than a whole connect
        // does besides, and URLs are plain ASCII.
        bool HasEndpointForm(KServiceEndpoint in_endpoint, const std::string& in_url)
        {
            if (KServiceEndpoint::READ_API != in_endpoint)
            {
                return (0 == in_url.rfind("https://", 0)) && (in_url.size() > 8);
            }
            if (0 == in_url.rfind("http", 0))
            {
                return false;
            }
            // Some text, ":" and two digits, anywhere.
            for (std::size_t colon = in_url.find(':', 1); std::string::npos != colon; colon = in_url.find(':', colon + 1))
            {
                // For "host:443" the colon is at 4 and the size is 8, so 6 < 8 holds and both
                // digits are read. For "a:5" the test 3 < 3 fails before a read past the end. The
                // colon of ":443" is not found, as the search starts at 1.
                if ((colon + 2 < in_url.size()) && IsAsciiDigit(in_url[colon + 1]) && IsAsciiDigit(in_url[colon + 2]))
                {
                    return true;
                }
            }
            return false;
        }

        [[noreturn]] void ThrowMalformed(const std::string& in_text)
        {
            DROVO_THROW(Support::MakeError(KMessage::UriListMalformed, {Support::drovo_wstring(in_text)}));
        }

        // Exactly two parts pass, and so does no part at all.
        void CheckParts(const std::string& in_pair, const std::vector<std::string>& in_parts)
        {
            if (1 == in_parts.size())
            {
                ThrowMalformed("URL (" + in_pair + ") not separated by an equals sign (=).");
            }
            // A second "=" makes a third part, so a URL that itself holds "=" cannot be given in
            // this option.
            if (in_parts.size() > 2)
            {
                ThrowMalformed("Element not separated by an equals sign (=).");
            }
        }
    }

    KPrivateServiceConnectUris::KPrivateServiceConnectUris(Support::ILogger* in_log) : m_log(in_log)
    {
        for (std::size_t i = 0; i < m_uris.size(); ++i)
        {
            m_uris[i] = std::string(DEFAULT_SERVICE_ENDPOINTS[i]);
        }
    }

    bool KPrivateServiceConnectUris::FindEndpoint(const std::string& in_key, KServiceEndpoint& out_endpoint)
    {
        for (std::size_t i = 0; i < SERVICE_ENDPOINT_KEYS.size(); ++i)
        {
            // A string_view promises no terminating NUL, which strcasecmp needs; hence the copy.
            if (0 == strcasecmp(in_key.c_str(), std::string(SERVICE_ENDPOINT_KEYS[i]).c_str()))
            {
                // The position in the key table is the enum value. Without a match out_endpoint
                // keeps what the caller put there.
                out_endpoint = static_cast<KServiceEndpoint>(i);
                return true;
            }
        }
        return false;
    }

    void KPrivateServiceConnectUris::ParseUris(const std::string& in_value)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ParseUris", "+++++ enter +++++");
        if (in_value.empty())
        {
            return;
        }
        // A comma anywhere selects the list rules: the unknown key in "FOO=x" raises, while the
        // one in "FOO=x," is only logged.
        if (std::string::npos == in_value.find(','))
        {
            const std::vector<std::string> parts = SplitKeepingEmpty(in_value, '=');
            CheckParts(in_value, parts);
            // Just a start value: FindEndpoint overwrites it whenever it returns true.
            KServiceEndpoint endpoint = SERVER_NAME;
            if (!FindEndpoint(parts.at(0), endpoint))
            {
                ThrowInvalidMapKey();
            }
            SetUri(endpoint, parts[1]);
            return;
        }
        for (const std::string& pair : SplitKeepingEmpty(in_value, ','))
        {
            const std::vector<std::string> parts = SplitKeepingEmpty(pair, '=');
            if (parts.empty())
            {
                WARNING_LOG(m_log, NS, CLASS, "ParseUris", "Empty pair value. Ignoring.");
                continue;
            }
            CheckParts(pair, parts);
            KServiceEndpoint endpoint = SERVER_NAME;
            if (!FindEndpoint(parts[0], endpoint))
            {
                WARNING_LOG(m_log, NS, CLASS, "ParseUris", "URL key %s is not recognised. Ignoring.", parts[0].c_str());
                continue;
            }
            SetUri(endpoint, parts[1]);
        }
    }

    void KPrivateServiceConnectUris::SetUri(KServiceEndpoint in_endpoint, const std::string& in_url)
    {
        ValidateUri(in_endpoint, in_url);
        m_uris.at(in_endpoint) = in_url;
        WARNING_LOG(m_log, NS, CLASS, "SetUri", "Endpoint %s overridden: %s",
                    std::string(SERVICE_ENDPOINT_KEYS.at(in_endpoint)).c_str(), in_url.c_str());
    }

    bool KPrivateServiceConnectUris::ValidateUri(KServiceEndpoint in_endpoint, const std::string& in_url)
    {
        if (IsPrintableAscii(in_url))
        {
            if (!HasEndpointForm(in_endpoint, in_url))
            {
                DROVO_THROW(Support::MakeError(KMessage::InvalidUrl, {Support::drovo_wstring(in_url)}));
            }
            return true;
        }
        // Line ends and other characters "." does not take: the patterns judge. Compiled once a
        // process; each check searches with a clone, which shares the compiled form.
        static const Support::SafeRegex& readApi = *new const Support::SafeRegex(READ_API_PATTERN, 0);
        // Neither object is ever deleted, so a check that runs while static objects are being
        // destroyed still finds them. Both are compiled by the first call that gets this far,
        // whichever endpoint it is for.
        static const Support::SafeRegex& https = *new const Support::SafeRegex(HTTPS_PATTERN, 0);
        Support::SafeRegex pattern((READ_API == in_endpoint) ? readApi : https);
        const Support::drovo_wstring text(in_url);
        pattern.SetText(text);
        if (!pattern.Find(0))
        {
            DROVO_THROW(Support::MakeError(KMessage::InvalidUrl, {text}));
        }
        return true;
    }
}
