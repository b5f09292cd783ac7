// The one masking of every line the driver writes to a log or to the developer trace: the loggers
// (the driver-wide log, each connection's log, the system log) and the trace mask what they are
// about to write, after the level check, so a line that is not written costs nothing.
//
// MaskLogText finds secrets by what they are, whatever line carries them (the driver's own, the
// settings lines, libcurl's, gRPC's):
//   - a dump of raw bytes (a run of eight or more hexadecimal byte pairs separated by blanks, as
//     gRPC's tcp and secure_endpoint traces and the trace's own dumps write them) is written as its
//     size, "[N bytes]", in place of the bytes and of the text column after them;
//   - the value of a credential header ("Authorization", "Proxy-Authorization", compared without
//     regard to case), on a header line or quoted inside a longer line, becomes "**********";
//   - the token after "Bearer " becomes "**********";
//   - the user information of a URL ("http://user:password@host", "user:password@host", one slash
//     after the scheme, a password holding "/", "?" or "#", the "@" written "%40") becomes
//     "**********";
//   - every value registered through LogSecrets becomes "***", found as it is, percent-encoded
//     (either case of hexadecimal digit, "+" for a blank), escaped for a JSON string, in the other
//     base64 alphabet, base64- or base64url-encoded at any of the three offsets a longer encoded
//     text can give it, and as hexadecimal digits (either case, with or without blanks between
//     the pairs).
// One shape is not recognised: a secret cut into pieces with other text between them (an echo of
// a body in 16-character chunks separated by blanks).
#ifndef DROVO_SUPPORT_LOGMASKING_H
#define DROVO_SUPPORT_LOGMASKING_H

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Drovo::Support
{
    // in_text as it may be written to a log or to the trace. Throws only std::bad_alloc.
    std::string MaskLogText(std::string_view in_text);

    // The structural half alone, for a caller that masks a text it did not compose before it
    // becomes part of a line: credential headers (in_moreNames are sensitive header names besides
    // the two above), bearer tokens and URL user information.
    std::string MaskCredentialText(std::string_view in_text, const std::set<std::string>& in_moreNames = {});

    // The forms a secret takes in base64 text, for every search for secrets by value:
    // in_text with the alphabet-specific digits of base64 and base64url exchanged, each way (a
    // token in one alphabet may come back in the other) ...
    void AddOtherBase64Alphabets(std::string_view in_text, std::vector<std::string>& io_patterns);
    // ... and the digits that encode in_form wherever it stands in a longer base64 or base64url
    // text: it starts at one of three offsets in a group of three bytes, and the digits shared with
    // its neighbours are left out. A fragment shorter than in_minLength is not added.
    void AddBase64Fragments(std::string_view in_form, std::size_t in_minLength, std::vector<std::string>& io_patterns);

    // Marks in io_masked (one flag per byte of the text searched) every byte on which one of
    // in_patterns stands in in_text, and answers whether any did. in_origin, when given, maps each
    // offset of in_text (and its end) to the offset it came from in the text io_masked describes:
    // a decoded view of it.
    bool MarkPatternHits(std::string_view in_text,
                         const std::vector<std::string>& in_patterns,
                         const std::vector<std::size_t>* in_origin,
                         std::vector<bool>& io_masked);

    // in_text with each run of marked bytes written as one in_mask.
    std::string ReplaceMarkedRuns(std::string_view in_text, const std::vector<bool>& in_marked, std::string_view in_mask);

    // Values masked in every line written while an object that registered them lives (a
    // connection's settings, what a sign-in sent, the tokens it received). The process keeps one
    // count per value, so two connections holding one secret keep it masked until both are gone.
    // A value shorter than MIN_LENGTH is not registered: wherever its letters stood it would mask
    // ordinary words; it is still masked where it stands as a header value or in a URL.
    // Thread-safe: the registry's lock is a leaf taken for a copy of the pattern list. The patterns
    // of the registered values are made when a line is next masked after a change, so registering
    // costs nothing while no line is written.
    class LogSecrets
    {
    public:
        static constexpr std::size_t MIN_LENGTH = 4;

        LogSecrets() = default;
        LogSecrets(const LogSecrets& in_other);
        LogSecrets& operator=(const LogSecrets& in_other);
        ~LogSecrets();

        void Add(std::string_view in_secret);

        // Unregisters every value this object added.
        void Clear();

    private:
        std::vector<std::string> m_secrets;
    };
}

#endif
