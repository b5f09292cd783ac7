// The readings of a text that the search for secret values (SecretValueMatcher, LogMasking.h) runs
// over: the text with one family of one-character escapes decoded, and the bytes that a run of
// base64 or hexadecimal digits carries read from one phase. Every byte of a reading keeps the span
// of the text it came from, so that a match marks the escapes and digits that wrote it.
//
// A reading's buffers keep their room from one reading to the next; Release gives it back.
#ifndef DROVO_SUPPORT_LOGMASKINGREADINGS_H
#define DROVO_SUPPORT_LOGMASKINGREADINGS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Drovo::Support::LogMaskingReadings
{
    // The most characters one escape is read over, its leading zeros and terminator included
    // ("&#x000000000051;" is 16). No encoder writes longer ones; a longer run of zeros is read as
    // text. It bounds how far an occurrence of a value can spread in a text.
    constexpr std::size_t MAX_ESCAPE_LENGTH = 32;

    // The most blanks read between two escapes where a reading drops them ("\x51 \x7a").
    constexpr std::size_t MAX_ESCAPE_SEPARATOR = 3;

    // The most characters of text one byte of any reading stands on: a byte read from two digits
    // of a run, each written as an escape with the blanks before it, or from a pair of hexadecimal
    // digits with a separator.
    constexpr std::size_t MAX_SPAN_PER_BYTE = 2 * (MAX_ESCAPE_LENGTH + MAX_ESCAPE_SEPARATOR);

    // Its room is never set to zeros: only the bytes pushed since the last Reset are read.
    struct TextView
    {
        std::unique_ptr<char[]> m_bytes;
        std::unique_ptr<std::uint32_t[]> m_from;
        std::unique_ptr<std::uint32_t[]> m_to;
        std::size_t m_room = 0;
        std::size_t m_size = 0;

        // Room for in_most bytes, none written yet.
        void Reset(std::size_t in_most);

        void Push(char in_byte, std::size_t in_from, std::size_t in_to)
        {
            m_bytes[m_size] = in_byte;
            m_from[m_size] = static_cast<std::uint32_t>(in_from);
            m_to[m_size] = static_cast<std::uint32_t>(in_to);
            ++m_size;
        }

        // The characters of in_text from in_from to in_to, each standing for itself.
        void PushText(std::string_view in_text, std::size_t in_from, std::size_t in_to);

        std::string_view Bytes() const { return std::string_view(m_bytes.get(), m_size); }

        // The bytes of room held.
        std::size_t Capacity() const;

        void Release();
    };

    // Where the byte in_at of a reading came from in the text; in_spans null: the reading is the
    // text itself.
    inline std::size_t SpanFrom(const TextView* in_spans, std::size_t in_at)
    {
        return (nullptr == in_spans) ? in_at : in_spans->m_from[in_at];
    }

    inline std::size_t SpanTo(const TextView* in_spans, std::size_t in_at)
    {
        return (nullptr == in_spans) ? in_at + 1 : in_spans->m_to[in_at];
    }

    // The families of one-character escapes. Each is decoded on its own, as a value may itself hold
    // what another family would take for an escape ("%41", "\\101"); Mixed reads them all at each
    // position, for a value written in several at once.
    //   Percent:   "%XX" of any byte; "%uXXXX" (a surrogate pair as one character).
    //   Backslash: JSON's and C's one-letter escapes ("\/", "\"", "\\", "\n", "\e"...), "\uXXXX"
    //              (a surrogate pair as one character), "\UXXXXXXXX", "\xX..." and octal "\N..."
    //              of a byte (one or more digits, leading zeros included, read while the value
    //              stays a byte), and the braced forms "\u{X...}", "\x{X...}", "\o{N...}",
    //              "\N{U+X...}".
    //   Ampersand: "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", and "&#N..." and "&#xX..." of any
    //              character, with or without the ";", leading zeros included.
    //   Css:       CSS's "\X..." of a character (one to six digits, after fewer than six one
    //              optional blank, tab or line end), and a backslash before any other character
    //              but a line end. Its own family: "\51" is a hexadecimal character here and an
    //              octal byte above.
    //   Mixed:     Percent, Backslash and Ampersand, whichever stands at each position.
    // In Css and Mixed, up to MAX_ESCAPE_SEPARATOR blanks or tabs between two escapes are dropped
    // (an encoder that writes "\x51 \x7a"); a byte after them spans them too.
    // A byte escape ("%E4", "\xE4", "\344") stands for that byte: a secret is also sought with its
    // characters below 0x100 as one byte each, so that Latin-1 code points written so are found
    // (SecretValueMatcher). Hexadecimal digits in either case everywhere.
    enum class EscapeFamily : unsigned
    {
        Percent,
        Backslash,
        Ampersand,
        Css,
        Mixed,
    };

    // The families a value may be written in alone.
    constexpr EscapeFamily SINGLE_ESCAPE_FAMILIES[] = {EscapeFamily::Percent, EscapeFamily::Backslash,
                                                       EscapeFamily::Ampersand};

    constexpr unsigned FamilyBit(EscapeFamily in_family)
    {
        return 1U << static_cast<unsigned>(in_family);
    }

    // What a decoding found: a bit (FamilyBit) for each family of which an escape was decoded, and
    // whether blanks between escapes were dropped.
    struct DecodedEscapes
    {
        unsigned m_families = 0;
        bool m_droppedBlanks = false;

        bool Any() const { return 0 != m_families; }
    };

    // How a run of backslashes before an escape is read. Paired: two by two, each pair one escaped
    // backslash, as JSON and C read it (two backslashes and "u0041" are a backslash and "u0041").
    // LastBegins: each backslash but the last as itself, the last beginning an escape, as a text
    // that put a lone backslash of its own before an escaped value must be read.
    enum class BackslashRuns
    {
        Paired,
        LastBegins,
    };

    // in_text with its escapes of in_family decoded into io_view, which is reset first; nothing
    // found when it holds none (io_view is then not to be read).
    DecodedEscapes DecodeEscapes(std::string_view in_text, EscapeFamily in_family, TextView& io_view,
                                 BackslashRuns in_runs = BackslashRuns::Paired);

    constexpr std::size_t BASE64_PHASES = 4;
    constexpr std::size_t HEX_PHASES = 2;

    // Where a run of digits of a text begins and ends.
    struct DigitRun
    {
        std::uint32_t m_begin;
        std::uint32_t m_end;
    };

    // The runs of base64 or base64url digits of in_text, in their order. A run of fewer than
    // in_minRun digits is too short to hold any value sought, and is left out. Found once for
    // the phases of a reading: every phase reads the same runs.
    void FindBase64Runs(std::string_view in_text, std::size_t in_minRun, std::vector<DigitRun>& io_runs);

    // The bytes of every run of in_runs (FindBase64Runs of in_text) read from its digit in_phase
    // on (0 to 3), each byte spanning the digits that carry its bits.
    void ReadBase64Phase(std::string_view in_text, const TextView* in_spans, const std::vector<DigitRun>& in_runs,
                         std::size_t in_phase, TextView& io_out);

    // The runs of hexadecimal digit pairs of in_text, in their order. Between two pairs a run may
    // hold a separator: up to three blanks or punctuation marks ("51 7a", "51:7a", "51-7a",
    // "51, 7a", "\"51\",\"7a\""), and a "0x" before a pair ("0x51 0x7a", "0x510x7a"), which the
    // byte's span takes in. A run of fewer than in_minRun digits is left out.
    void FindHexRuns(std::string_view in_text, std::size_t in_minRun, std::vector<DigitRun>& io_runs);

    // The bytes of every run of in_runs (FindHexRuns of in_text) read from its digit in_phase on
    // (0 or 1). io_digits is work room.
    struct HexDigitPlace
    {
        std::uint32_t m_at;
        // Where the digit's span begins: the "0x" before it, if one stands there.
        std::uint32_t m_from;
    };

    void ReadHexPhase(std::string_view in_text, const TextView* in_spans, const std::vector<DigitRun>& in_runs,
                      std::size_t in_phase, TextView& io_out, std::vector<HexDigitPlace>& io_digits);
}

#endif
