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
//   - every value registered through LogSecrets becomes "***", found by SecretValueMatcher in
//     whatever form a common encoder gave it (below).
// Outside the masking: a secret cut into pieces with other text between them (an echo of a body in
// 16-character chunks separated by blanks, base64 broken into lines), a secret encoded twice over
// in escapes (a percent-encoding of a JSON escape), an escape longer than 32 characters, CSS
// escapes mixed with another family's within one secret, Latin-1 letters of one secret written
// partly as UTF-8 bytes and partly as code points, and escapes with more than three blanks or
// another separator between them.
#ifndef DROVO_SUPPORT_LOGMASKING_H
#define DROVO_SUPPORT_LOGMASKING_H

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Drovo::Support
{
    // in_text as it may be written to a log or to the trace. Throws only std::bad_alloc.
    std::string MaskLogText(std::string_view in_text);

    // MaskLogText without a copy of a text that holds nothing to mask: true with the masked text
    // in out_masked when something was masked; false when in_text may be written as it stands
    // (out_masked is then left as it was).
    bool MaskLogTextInto(std::string_view in_text, std::string& out_masked);

    // The structural half alone, for a caller that masks a text it did not compose before it
    // becomes part of a line: credential headers (in_moreNames are sensitive header names besides
    // the two above), bearer tokens and URL user information.
    std::string MaskCredentialText(std::string_view in_text, const std::set<std::string>& in_moreNames = {});

    // Occurrences of secret values in a text, whatever common encoder wrote them. The text is read
    // as it stands, with every family of one-character escapes decoded at once, and with each family
    // decoded on its own (a secret may hold what another family takes for an escape;
    // LogMaskingReadings.h lists the notations): percent forms ("%XX" of any byte, "%uXXXX"),
    // backslash forms (JSON's and C's letters, "\uXXXX", "\UXXXXXXXX", "\x" and octal of any byte,
    // the braced "\u{...}", "\x{...}"), ampersand forms (named references and "&#N", "&#xX" with or
    // without ";"), CSS forms ("\X..." and a blank), with any number of leading zeros up to an
    // escape of 32 characters. A value is also sought with its characters below 0x100 as one byte
    // each, so that a Latin-1 code point written as a byte escape ("%E4", "\xe4") is found. Each run of base64 or base64url digits of
    // each reading is read from each of its first four digits, and each run of hexadecimal digit
    // pairs (a separator of up to three blanks or punctuation marks, or "0x", may stand between
    // pairs) from each of its first two, so that a value is found wherever it stood in the encoded
    // bytes. A value is sought as it is, percent-encoded, escaped for JSON and in the other base64
    // alphabet, so that it is also found inside an encoded request body. A match marks the bytes of
    // the text it came from: whole escapes, and every digit that carries a bit of the value.
    // A long text is read in windows of a bounded size that overlap by the longest occurrence a
    // value can have, and the thread's work room beyond a few megabytes is given back after each
    // text: what a search keeps does not grow with the text.
    // Immutable once made; Mark may run on many threads at once.
    class SecretValueMatcher
    {
    public:
        // Values of at least one byte; an empty one is no secret and is left out.
        explicit SecretValueMatcher(const std::vector<std::string>& in_secrets);
        ~SecretValueMatcher();
        SecretValueMatcher(const SecretValueMatcher&) = delete;
        SecretValueMatcher& operator=(const SecretValueMatcher&) = delete;

        bool IsEmpty() const;

        // Marks in io_masked (one flag per byte of in_text) every byte on which an occurrence of a
        // value stands, and answers whether any did.
        bool Mark(std::string_view in_text, std::vector<bool>& io_masked) const;

        // The most bytes of a text one occurrence of a value can stand on, in its longest form.
        std::size_t LongestOccurrence() const;

    private:
        struct Forms;
        std::unique_ptr<const Forms> m_forms;
    };

    // SecretValueMatcher::Mark with the values registered through LogSecrets now.
    bool MarkRegisteredSecrets(std::string_view in_text, std::vector<bool>& io_masked);

    // SecretValueMatcher::LongestOccurrence of the values registered now; 0 for none.
    std::size_t RegisteredSecretsLongestOccurrence();

    // in_text with each run of marked bytes written as one in_mask.
    std::string ReplaceMarkedRuns(std::string_view in_text, const std::vector<bool>& in_marked, std::string_view in_mask);

    // Values masked in every line written while an object that registered them lives (a
    // connection's settings, what a sign-in sent, the tokens it received). The process keeps one
    // count per value, so two connections holding one secret keep it masked until both are gone.
    // A value shorter than MIN_LENGTH is not registered: wherever its letters stood it would mask
    // ordinary words; it is still masked where it stands as a header value or in a URL.
    // An object made with a bound keeps the newest in_newest values it was given (a value given
    // again counts as new): adding one more lets the oldest go, so that what an owner that keeps
    // receiving values (a connection refreshing its token for days) holds stays bounded.
    // Thread-safe: the registry's lock is a leaf taken for a copy of the pattern list. The patterns
    // of the registered values are made when a line is next masked after a change, so registering
    // costs nothing while no line is written.
    class LogSecrets
    {
    public:
        static constexpr std::size_t MIN_LENGTH = 4;

        LogSecrets() = default;
        explicit LogSecrets(std::size_t in_newest) : m_newest(in_newest) {}
        LogSecrets(const LogSecrets& in_other);
        LogSecrets& operator=(const LogSecrets& in_other);
        ~LogSecrets();

        void Add(std::string_view in_secret);

        // Unregisters every value this object added.
        void Clear();

        // The values held now, oldest first.
        const std::vector<std::string>& Values() const { return m_secrets; }

    private:
        std::vector<std::string> m_secrets;
        // 0: no bound.
        std::size_t m_newest = 0;
    };
}

#endif
