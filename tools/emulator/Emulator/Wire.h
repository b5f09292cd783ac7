#pragma once
// Requests and answers as the service logic sees them, apart from the HTTP server, so that the
// routing and parsing can be driven (and fuzzed) without a socket.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Drovo::Emulator
{

    using Pairs = std::vector<std::pair<std::string, std::string>>;

    struct WireRequest
    {
        std::string method;
        std::string target; // path and query as sent, still percent-encoded
        Pairs headers;
        std::string body;
    };

    struct WireReply
    {
        enum class Delivery
        {
            Whole,
            DropMidBody,
            StallMidBody // half the body, `stall` of silence, then the connection closes
        };
        int status = 200;
        std::string contentType = "application/json; charset=UTF-8";
        std::string body;
        Pairs headers;
        Delivery delivery = Delivery::Whole;
        std::chrono::milliseconds delay{0};
        std::chrono::milliseconds stall{0};
    };

    /// Percent-decoding; `plusIsSpace` for query strings and form bodies. Malformed escapes are kept
    /// as they stand, as lenient servers do.
    std::string PercentDecode(std::string_view text, bool plusIsSpace);
    /// Percent-encoding of everything but unreserved characters.
    std::string PercentEncode(std::string_view text);
    /// "a=1&b=2" into decoded pairs, in order; a piece without "=" gives an empty value.
    Pairs ParseForm(std::string_view text);
    /// The path of a target split into decoded segments ("/a/b%2Fc" gives "a", "b/c").
    std::vector<std::string> PathSegments(std::string_view path);

    std::string_view FindPair(const Pairs& pairs, std::string_view name, bool caseInsensitive = false);
    bool HasPair(const Pairs& pairs, std::string_view name, bool caseInsensitive = false);

} // namespace Drovo::Emulator
