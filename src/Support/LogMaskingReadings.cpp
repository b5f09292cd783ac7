#include "Support/LogMaskingReadings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <utility>

namespace Drovo::Support::LogMaskingReadings
{
    namespace
    {
        constexpr std::string_view BASE64_ALPHABET_OF_READINGS =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

        constexpr std::array<std::int8_t, 256> MakeReadingDigitTable(bool in_base64)
        {
            std::array<std::int8_t, 256> table{};
            for (std::size_t i = 0; i < table.size(); ++i)
            {
                table[i] = -1;
            }
            const std::string_view digits =
                in_base64 ? BASE64_ALPHABET_OF_READINGS : std::string_view("0123456789abcdef");
            for (std::size_t i = 0; i < digits.size(); ++i)
            {
                table[static_cast<unsigned char>(digits[i])] = static_cast<std::int8_t>(i);
            }
            if (in_base64)
            {
                table['-'] = 62;
                table['_'] = 63;
            }
            else
            {
                for (std::size_t i = 10; i < 16; ++i)
                {
                    table[static_cast<unsigned char>("ABCDEF"[i - 10])] = static_cast<std::int8_t>(i);
                }
            }
            return table;
        }

        constexpr std::array<std::int8_t, 256> READING_BASE64_VALUES = MakeReadingDigitTable(true);
        constexpr std::array<std::int8_t, 256> READING_HEX_VALUES = MakeReadingDigitTable(false);

        int ReadingBase64Value(char in_c)
        {
            return READING_BASE64_VALUES[static_cast<unsigned char>(in_c)];
        }

        int ReadingHexValue(char in_c)
        {
            return READING_HEX_VALUES[static_cast<unsigned char>(in_c)];
        }

        constexpr long MAX_CODE_POINT = 0x10FFFF;

        // The one-letter escapes of JSON and C, which CSS reads as the letter itself.
        constexpr std::string_view BACKSLASH_LETTERS = "\"\\/bfnrtaev'?";

        // The longest run of digits of in_base at in_at, at most in_most of them, whose value stays
        // at most in_max: its length (0: no digit there), its value in out_value. Leading zeros
        // never raise the value, so any number of them is read.
        std::size_t NumberPrefix(std::string_view in_text, std::size_t in_at, int in_base, std::size_t in_most,
                                 long in_max, long& out_value)
        {
            long value = 0;
            std::size_t count = 0;
            while ((in_at + count < in_text.size()) && (count < in_most))
            {
                const int digit = ReadingHexValue(in_text[in_at + count]);
                if ((digit < 0) || (digit >= in_base) || ((value * in_base) + digit > in_max))
                {
                    break;
                }
                value = (value * in_base) + digit;
                ++count;
            }
            out_value = value;
            return count;
        }

        // The value of exactly in_count hexadecimal digits at in_at, or -1.
        long FixedHexAt(std::string_view in_text, std::size_t in_at, std::size_t in_count)
        {
            long value = -1;
            return (NumberPrefix(in_text, in_at, 16, in_count, 0xFFFFFFFFL, value) == in_count) ? value : -1;
        }

        // A code point as UTF-8; false for a surrogate or a value beyond Unicode.
        bool AppendUtf8(long in_point, std::string& io_out)
        {
            if ((in_point < 0) || (in_point > MAX_CODE_POINT) || ((in_point >= 0xD800) && (in_point <= 0xDFFF)))
            {
                return false;
            }
            const auto point = static_cast<std::uint32_t>(in_point);
            if (point < 0x80)
            {
                io_out += static_cast<char>(point);
            }
            else if (point < 0x800)
            {
                io_out += static_cast<char>(0xC0 | (point >> 6));
                io_out += static_cast<char>(0x80 | (point & 0x3F));
            }
            else if (point < 0x10000)
            {
                io_out += static_cast<char>(0xE0 | (point >> 12));
                io_out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
                io_out += static_cast<char>(0x80 | (point & 0x3F));
            }
            else
            {
                io_out += static_cast<char>(0xF0 | (point >> 18));
                io_out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
                io_out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
                io_out += static_cast<char>(0x80 | (point & 0x3F));
            }
            return true;
        }

        // A UTF-16 unit of four digits after in_prefix at in_rest[0], joined with the low half of a
        // surrogate pair written the same way after it: the length read (0: none), the character
        // appended.
        std::size_t DecodeUtf16Escape(std::string_view in_rest, std::string_view in_prefix, std::string& io_bytes)
        {
            const std::size_t length = in_prefix.size() + 4;
            long point = in_rest.starts_with(in_prefix) ? FixedHexAt(in_rest, in_prefix.size(), 4) : -1;
            std::size_t read = length;
            if ((point >= 0xD800) && (point <= 0xDBFF) && in_rest.substr(length).starts_with(in_prefix))
            {
                const long low = FixedHexAt(in_rest, length + in_prefix.size(), 4);
                if ((low >= 0xDC00) && (low <= 0xDFFF))
                {
                    point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
                    read = 2 * length;
                }
            }
            return AppendUtf8(point, io_bytes) ? read : 0;
        }

        std::size_t DecodePercentEscape(std::string_view in_rest, std::string& io_bytes)
        {
            const long byte = (in_rest.size() >= 3) ? FixedHexAt(in_rest, 1, 2) : -1;
            if (byte >= 0)
            {
                io_bytes += static_cast<char>(byte);
                return 3;
            }
            // JavaScript's escape() writes a character beyond Latin-1 as "%uXXXX".
            const std::size_t read = DecodeUtf16Escape(in_rest, "%u", io_bytes);
            return (0 != read) ? read : DecodeUtf16Escape(in_rest, "%U", io_bytes);
        }

        // "\x{...}", "\u{...}", "\o{...}", "\N{U+...}" at in_rest: a code point of any number of
        // digits.
        std::size_t DecodeBracedEscape(std::string_view in_rest, std::string& io_bytes)
        {
            const bool named = in_rest.starts_with("\\N{U+");
            if (!named && ((in_rest.size() < 3) || ('{' != in_rest[2])))
            {
                return 0;
            }
            const std::size_t first = named ? 5 : 3;
            const int base = ('o' == in_rest[1]) ? 8 : 16;
            long point = 0;
            const std::size_t digits = NumberPrefix(in_rest, first, base, MAX_ESCAPE_LENGTH, MAX_CODE_POINT, point);
            const std::size_t close = first + digits;
            if ((0 == digits) || (close >= in_rest.size()) || ('}' != in_rest[close]) ||
                (close + 1 > MAX_ESCAPE_LENGTH))
            {
                return 0;
            }
            return AppendUtf8(point, io_bytes) ? close + 1 : 0;
        }

        std::size_t DecodeBackslashEscape(std::string_view in_rest, std::string& io_bytes)
        {
            static constexpr std::string_view ESCAPED = BACKSLASH_LETTERS;
            static constexpr std::string_view MEANT = "\"\\/\b\f\n\r\t\a\x1B\v'?";
            static_assert(ESCAPED.size() == MEANT.size());
            if (in_rest.size() < 2)
            {
                return 0;
            }
            const char letter = in_rest[1];
            const std::size_t which = ESCAPED.find(letter);
            if (std::string_view::npos != which)
            {
                io_bytes += MEANT[which];
                return 2;
            }
            if (std::string_view::npos != std::string_view("xuUoN").find(letter))
            {
                const std::size_t braced = DecodeBracedEscape(in_rest, io_bytes);
                if (0 != braced)
                {
                    return braced;
                }
            }
            long value = 0;
            switch (letter)
            {
                case 'u':
                    return DecodeUtf16Escape(in_rest, "\\u", io_bytes);
                case 'U':
                    return AppendUtf8(FixedHexAt(in_rest, 2, 8), io_bytes) ? 10 : 0;
                case 'x':
                {
                    const std::size_t digits = NumberPrefix(in_rest, 2, 16, MAX_ESCAPE_LENGTH - 2, 0xFF, value);
                    if (0 == digits)
                    {
                        return 0;
                    }
                    io_bytes += static_cast<char>(value);
                    return 2 + digits;
                }
                default:
                {
                    const std::size_t digits = NumberPrefix(in_rest, 1, 8, MAX_ESCAPE_LENGTH - 1, 0xFF, value);
                    if (0 == digits)
                    {
                        return 0;
                    }
                    io_bytes += static_cast<char>(value);
                    return 1 + digits;
                }
            }
        }

        std::size_t DecodeAmpersandEscape(std::string_view in_rest, std::string& io_bytes)
        {
            static constexpr std::array<std::pair<std::string_view, char>, 5> NAMED{
                {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
            for (const auto& [name, meant] : NAMED)
            {
                if (in_rest.starts_with(name))
                {
                    io_bytes += meant;
                    return name.size();
                }
            }
            if (!in_rest.starts_with("&#"))
            {
                return 0;
            }
            const bool isHex = (in_rest.size() > 2) && (('x' == in_rest[2]) || ('X' == in_rest[2]));
            const std::size_t first = isHex ? 3 : 2;
            long point = 0;
            const std::size_t digits =
                NumberPrefix(in_rest, first, isHex ? 16 : 10, MAX_ESCAPE_LENGTH - first - 1, MAX_CODE_POINT, point);
            if ((0 == digits) || !AppendUtf8(point, io_bytes))
            {
                return 0;
            }
            const std::size_t end = first + digits;
            return ((end < in_rest.size()) && (';' == in_rest[end])) ? end + 1 : end;
        }

        bool IsEscapeBlank(char in_c)
        {
            return (' ' == in_c) || ('\t' == in_c);
        }

        // CSS: one to six hexadecimal digits of a character and, after fewer than six, one optional
        // blank, tab or line end ("\r\n" is one); a backslash before any other character but a line
        // end stands for it.
        // out_differs: whether the escape is CSS's own (a character in hexadecimal, or a backslash
        // before what begins no escape of the backslash family), so that a text whose backslashes
        // all begin that family's escapes (JSON's) is not read once more.
        std::size_t DecodeCssEscape(std::string_view in_rest, std::string& io_bytes, bool& out_differs)
        {
            if (in_rest.size() < 2)
            {
                return 0;
            }
            long point = 0;
            const std::size_t digits = NumberPrefix(in_rest, 1, 16, 6, 0xFFFFFF, point);
            if (0 != digits)
            {
                if ((0 == point) || !AppendUtf8(point, io_bytes))
                {
                    return 0;
                }
                out_differs = true;
                std::size_t end = 1 + digits;
                if (6 == digits)
                {
                    // Complete without one: a blank after it is left to the text (between two
                    // escapes it is dropped all the same).
                    return end;
                }
                if ((end + 1 < in_rest.size()) && ('\r' == in_rest[end]) && ('\n' == in_rest[end + 1]))
                {
                    end += 2;
                }
                else if ((end < in_rest.size()) &&
                         (IsEscapeBlank(in_rest[end]) || ('\n' == in_rest[end]) || ('\r' == in_rest[end]) ||
                          ('\f' == in_rest[end])))
                {
                    ++end;
                }
                return end;
            }
            const char next = in_rest[1];
            if (('\n' == next) || ('\r' == next) || ('\f' == next))
            {
                return 0;
            }
            // The letters that begin the backslash family's longer escapes ("\u", "\x"...) too.
            out_differs = (std::string_view::npos == BACKSLASH_LETTERS.find(next)) &&
                          (std::string_view::npos == std::string_view("uUxoN").find(next));
            io_bytes += next;
            return 2;
        }

        // The escape of in_family at in_at (Mixed: of the family its first character starts), its
        // length (0: none) and the family that read it in out_read; none of io_bytes is written
        // when there is none.
        std::size_t DecodeEscapeAt(std::string_view in_text, std::size_t in_at, EscapeFamily in_family,
                                   BackslashRuns in_runs, std::string& io_bytes, EscapeFamily& out_read)
        {
            const std::string_view rest = in_text.substr(in_at);
            if ((BackslashRuns::LastBegins == in_runs) && rest.starts_with("\\\\"))
            {
                out_read = in_family;
                return 0;
            }
            EscapeFamily family = in_family;
            if (EscapeFamily::Mixed == in_family)
            {
                family = ('%' == rest[0])    ? EscapeFamily::Percent
                         : ('&' == rest[0])  ? EscapeFamily::Ampersand
                                             : EscapeFamily::Backslash;
            }
            out_read = family;
            switch (family)
            {
                case EscapeFamily::Percent:
                    return ('%' == rest[0]) ? DecodePercentEscape(rest, io_bytes) : 0;
                case EscapeFamily::Backslash:
                    return ('\\' == rest[0]) ? DecodeBackslashEscape(rest, io_bytes) : 0;
                case EscapeFamily::Ampersand:
                    return ('&' == rest[0]) ? DecodeAmpersandEscape(rest, io_bytes) : 0;
                case EscapeFamily::Css:
                {
                    bool differs = false;
                    const std::size_t length = ('\\' == rest[0]) ? DecodeCssEscape(rest, io_bytes, differs) : 0;
                    // An escape the backslash family reads alike counts for no family of its own.
                    out_read = differs ? EscapeFamily::Css : EscapeFamily::Mixed;
                    return length;
                }
                case EscapeFamily::Mixed:
                    return 0;
            }
            return 0;
        }

        std::string_view EscapeStartCharacters(EscapeFamily in_family)
        {
            switch (in_family)
            {
                case EscapeFamily::Percent:
                    return "%";
                case EscapeFamily::Backslash:
                case EscapeFamily::Css:
                    return "\\";
                case EscapeFamily::Ampersand:
                    return "&";
                case EscapeFamily::Mixed:
                    return "%\\&";
            }
            return "";
        }

        // The places of a text where a character that begins an escape of a family stands, found
        // with the C library's search for one byte: a long text holds few of them, and what lies
        // between two is copied as it stands. Each character's next place is sought again only
        // once it has been passed, so that the searches of a text read it once per character.
        class EscapeStarts
        {
        public:
            EscapeStarts(std::string_view in_text, EscapeFamily in_family)
                : m_text(in_text), m_characters(EscapeStartCharacters(in_family))
            {
                for (std::size_t k = 0; k < m_characters.size(); ++k)
                {
                    m_next[k] = m_text.find(m_characters[k]);
                }
            }

            // The first such place at or after in_at; npos when none is left. Asked with in_at
            // never smaller than before.
            std::size_t NextAt(std::size_t in_at)
            {
                std::size_t nearest = std::string_view::npos;
                for (std::size_t k = 0; k < m_characters.size(); ++k)
                {
                    if (m_next[k] < in_at)
                    {
                        m_next[k] = m_text.find(m_characters[k], in_at);
                    }
                    nearest = std::min(nearest, m_next[k]);
                }
                return nearest;
            }

        private:
            std::string_view m_text;
            std::string_view m_characters;
            std::array<std::size_t, 3> m_next{};
        };

        // The ASCII separators of hexadecimal pairs, read from a table: a long text asks this of
        // most of its characters. A byte beyond ASCII is asked of the C library, as its locale
        // classes it.
        constexpr std::array<bool, 128> MakeHexSeparatorTable()
        {
            std::array<bool, 128> table{};
            table[' '] = true;
            table['\t'] = true;
            for (std::size_t c = 0x21; c < 0x7F; ++c)
            {
                const bool alnum = ((c >= '0') && (c <= '9')) || ((c >= 'A') && (c <= 'Z')) || ((c >= 'a') && (c <= 'z'));
                table[c] = !alnum && ('\\' != c) && ('%' != c) && ('&' != c);
            }
            return table;
        }

        constexpr std::array<bool, 128> HEX_SEPARATORS = MakeHexSeparatorTable();

        bool IsHexSeparatorCharacter(char in_c)
        {
            const auto byte = static_cast<unsigned char>(in_c);
            if (byte < HEX_SEPARATORS.size())
            {
                return HEX_SEPARATORS[byte];
            }
            return (0 != std::ispunct(byte));
        }

        // The length of a "0x" (either case) before a hexadecimal digit at in_at, or 0.
        std::size_t HexPrefixAt(std::string_view in_text, std::size_t in_at)
        {
            return ((in_at + 2 < in_text.size()) && ('0' == in_text[in_at]) &&
                    (('x' == in_text[in_at + 1]) || ('X' == in_text[in_at + 1])) &&
                    (ReadingHexValue(in_text[in_at + 2]) >= 0))
                       ? 2
                       : 0;
        }

        // At the boundary of two pairs of a run: the length of what stands before the next pair (up
        // to three separator characters, then an optional "0x"), or npos when no digit follows it.
        std::size_t HexSeparatorAt(std::string_view in_text, std::size_t in_at)
        {
            std::size_t end = in_at;
            while ((end < in_text.size()) && (end - in_at < 3) && IsHexSeparatorCharacter(in_text[end]))
            {
                ++end;
            }
            end += HexPrefixAt(in_text, end);
            return ((end < in_text.size()) && (ReadingHexValue(in_text[end]) >= 0)) ? end - in_at
                                                                                     : std::string_view::npos;
        }
    }

    void TextView::Reset(std::size_t in_most)
    {
        m_size = 0;
        if (m_room < in_most)
        {
            Release();
            // new[] of these types leaves the room as it is (no zeros): a reading of a long text
            // costs its writes only.
            m_bytes.reset(new char[in_most]);
            m_from.reset(new std::uint32_t[in_most]);
            m_to.reset(new std::uint32_t[in_most]);
            m_room = in_most;
        }
    }

    std::size_t TextView::Capacity() const
    {
        return m_room * (1 + (2 * sizeof(std::uint32_t)));
    }

    void TextView::Release()
    {
        m_bytes.reset();
        m_from.reset();
        m_to.reset();
        m_room = 0;
        m_size = 0;
    }

    void TextView::PushText(std::string_view in_text, std::size_t in_from, std::size_t in_to)
    {
        const std::size_t count = in_to - in_from;
        std::memcpy(m_bytes.get() + m_size, in_text.data() + in_from, count);
        std::uint32_t* const from = m_from.get() + m_size;
        std::uint32_t* const to = m_to.get() + m_size;
        const auto first = static_cast<std::uint32_t>(in_from);
        for (std::size_t k = 0; k < count; ++k)
        {
            from[k] = first + static_cast<std::uint32_t>(k);
            to[k] = first + static_cast<std::uint32_t>(k) + 1;
        }
        m_size += count;
    }

    DecodedEscapes DecodeEscapes(std::string_view in_text, EscapeFamily in_family, TextView& io_view,
                                 BackslashRuns in_runs)
    {
        DecodedEscapes found;
        EscapeStarts starts(in_text, in_family);
        std::size_t next = starts.NextAt(0);
        if (std::string_view::npos == next)
        {
            return found;
        }
        // No escape stands for more bytes than it takes.
        io_view.Reset(in_text.size());
        const bool dropsBlanks = (EscapeFamily::Css == in_family) || (EscapeFamily::Mixed == in_family);
        std::string bytes;
        std::size_t escapeEnd = std::string_view::npos;
        for (std::size_t i = 0; i < in_text.size();)
        {
            if (next < i)
            {
                next = starts.NextAt(i);
            }
            // What no escape begins and no escape just ended before stands for itself, up to the
            // next character that may begin one.
            if ((i != next) && (!dropsBlanks || (i != escapeEnd) || !IsEscapeBlank(in_text[i])))
            {
                const std::size_t stop = std::min(next, in_text.size());
                io_view.PushText(in_text, i, stop);
                i = stop;
                continue;
            }
            bytes.clear();
            EscapeFamily read = in_family;
            std::size_t length = DecodeEscapeAt(in_text, i, in_family, in_runs, bytes, read);
            if ((0 == length) && dropsBlanks && (i == escapeEnd) && IsEscapeBlank(in_text[i]))
            {
                // Blanks between two escapes belong to the second.
                std::size_t next = i;
                while ((next < in_text.size()) && (next - i < MAX_ESCAPE_SEPARATOR) && IsEscapeBlank(in_text[next]))
                {
                    ++next;
                }
                const std::size_t escape =
                    (next < in_text.size()) ? DecodeEscapeAt(in_text, next, in_family, in_runs, bytes, read) : 0;
                if (0 != escape)
                {
                    length = (next - i) + escape;
                    found.m_droppedBlanks = true;
                }
            }
            if (0 == length)
            {
                io_view.Push(in_text[i], i, i + 1);
                ++i;
                continue;
            }
            if (EscapeFamily::Mixed != read)
            {
                found.m_families |= FamilyBit(read);
            }
            for (const char byte : bytes)
            {
                io_view.Push(byte, i, i + length);
            }
            i += length;
            escapeEnd = i;
        }
        return found;
    }

    void FindBase64Runs(std::string_view in_text, std::size_t in_minRun, std::vector<DigitRun>& io_runs)
    {
        io_runs.clear();
        const std::size_t size = in_text.size();
        // A run long enough to keep covers some place of every stretch of that many characters:
        // only the last place of each stretch is looked at, and the run around it when it is a
        // digit. No run that begins before i reaches it.
        const std::size_t shortest = std::max<std::size_t>(in_minRun, 1);
        std::size_t i = 0;
        while (i + shortest <= size)
        {
            const std::size_t probe = i + shortest - 1;
            if (ReadingBase64Value(in_text[probe]) < 0)
            {
                i = probe + 1;
                continue;
            }
            std::size_t begin = probe;
            while ((begin > i) && (ReadingBase64Value(in_text[begin - 1]) >= 0))
            {
                --begin;
            }
            std::size_t end = probe + 1;
            while ((end < size) && (ReadingBase64Value(in_text[end]) >= 0))
            {
                ++end;
            }
            if (end - begin >= in_minRun)
            {
                io_runs.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)});
            }
            i = end;
        }
    }

    void ReadBase64Phase(std::string_view in_text, const TextView* in_spans, const std::vector<DigitRun>& in_runs,
                         std::size_t in_phase, TextView& io_out)
    {
        io_out.Reset(in_text.size());
        // Written through local pointers: a store through the room's char pointer could otherwise
        // be taken to change the view itself, which would then be read again for every byte.
        char* const bytes = io_out.m_bytes.get();
        std::uint32_t* const from = io_out.m_from.get();
        std::uint32_t* const to = io_out.m_to.get();
        std::size_t size = io_out.m_size;
        const char* const text = in_text.data();
        const auto digit = [text](std::size_t in_at) { return static_cast<unsigned>(ReadingBase64Value(text[in_at])); };
        // Made once with spans and once without, so that the test of in_spans stays out of the loop.
        const auto readRuns = [&]<bool SPANS>()
        {
            const auto push = [&](unsigned in_value, std::size_t in_at, std::size_t in_byte)
            {
                bytes[size] = static_cast<char>((in_value >> (16 - (8 * in_byte))) & 0xFF);
                from[size] = static_cast<std::uint32_t>(SPANS ? in_spans->m_from[in_at + in_byte] : in_at + in_byte);
                // A byte stands on its digit and the next one.
                to[size] =
                    static_cast<std::uint32_t>(SPANS ? in_spans->m_to[in_at + in_byte + 1] : in_at + in_byte + 2);
                ++size;
            };
            for (const DigitRun& run : in_runs)
            {
                const std::size_t end = run.m_end;
                std::size_t at = run.m_begin + in_phase;
                // Whole groups of four digits, three bytes each; then a last group of two or three.
                for (; at + 4 <= end; at += 4)
                {
                    const unsigned value =
                        (digit(at) << 18) | (digit(at + 1) << 12) | (digit(at + 2) << 6) | digit(at + 3);
                    push(value, at, 0);
                    push(value, at, 1);
                    push(value, at, 2);
                }
                if (at + 1 < end)
                {
                    const bool three = (3 == end - at);
                    const unsigned value = (digit(at) << 18) | (digit(at + 1) << 12) | (three ? (digit(at + 2) << 6) : 0U);
                    push(value, at, 0);
                    if (three)
                    {
                        push(value, at, 1);
                    }
                }
            }
        };
        if (nullptr == in_spans)
        {
            readRuns.template operator()<false>();
        }
        else
        {
            readRuns.template operator()<true>();
        }
        io_out.m_size = size;
    }

    namespace
    {
        // The hexadecimal run that begins at in_at: its digits in io_digits when given, else only
        // counted; in out_end where it ends.
        std::size_t ReadHexRun(std::string_view in_text, std::size_t in_at, std::vector<HexDigitPlace>* io_digits,
                               std::size_t& out_end)
        {
            std::size_t count = 0;
            std::size_t from = in_at;
            std::size_t i = in_at + HexPrefixAt(in_text, in_at);
            while (i < in_text.size())
            {
                if ((0 == count % 2) && (0 != count))
                {
                    const std::size_t separator = HexSeparatorAt(in_text, i);
                    if ((0 != separator) && (std::string_view::npos != separator))
                    {
                        // A "0x" belongs to the pair after it; other separators to neither pair.
                        const std::size_t next = i + separator;
                        from = ((separator >= 2) && (2 == HexPrefixAt(in_text, next - 2))) ? next - 2 : next;
                        i = next;
                    }
                }
                if (ReadingHexValue(in_text[i]) < 0)
                {
                    break;
                }
                if (nullptr != io_digits)
                {
                    io_digits->push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(from)});
                }
                ++count;
                from = ++i;
            }
            out_end = i;
            return count;
        }
    }

    void FindHexRuns(std::string_view in_text, std::size_t in_minRun, std::vector<DigitRun>& io_runs)
    {
        io_runs.clear();
        const std::size_t size = in_text.size();
        // One step of the reading from a place where no run is open: past a character that begins
        // no run, or past the run that begins there.
        const auto step = [&](std::size_t in_at)
        {
            // A "0x" begins with a digit: a character that is no digit begins no run.
            if (ReadingHexValue(in_text[in_at]) < 0)
            {
                return in_at + 1;
            }
            // The digits that stand side by side from here. A run goes on past them only through a
            // separator after a whole pair or through a "0x"; the most runs of a text (the digits
            // and the letters a to f of its words) end where the digits do, and are counted at once.
            std::size_t end = in_at + 1;
            while ((end < size) && (ReadingHexValue(in_text[end]) >= 0))
            {
                ++end;
            }
            std::size_t count = end - in_at;
            if ((end < size) && (((0 == count % 2) && IsHexSeparatorCharacter(in_text[end])) ||
                                 ((('x' == in_text[end]) || ('X' == in_text[end])) && ('0' == in_text[end - 1]))))
            {
                count = ReadHexRun(in_text, in_at, nullptr, end);
            }
            if (count >= in_minRun)
            {
                io_runs.push_back({static_cast<std::uint32_t>(in_at), static_cast<std::uint32_t>(end)});
            }
            return std::max(end, in_at + 1);
        };
        // A run long enough to keep spans that many characters at least, each a digit, a separator
        // or the "x" of a "0x": only the last place of each stretch of them is looked at. Where it
        // holds such a character, the steps begin again after the nearest character before it that
        // no run holds (no run is open there) and go past it. i is always a place where the steps
        // from the start stand.
        const std::size_t shortest = std::max<std::size_t>(in_minRun, 1);
        const auto mayStandInRun = [](char in_c)
        { return (ReadingHexValue(in_c) >= 0) || IsHexSeparatorCharacter(in_c) || ('x' == in_c) || ('X' == in_c); };
        std::size_t i = 0;
        while (i + shortest <= size)
        {
            const std::size_t probe = i + shortest - 1;
            if (!mayStandInRun(in_text[probe]))
            {
                i = probe + 1;
                continue;
            }
            std::size_t from = probe;
            while ((from > i) && mayStandInRun(in_text[from - 1]))
            {
                --from;
            }
            for (i = from; i <= probe;)
            {
                i = step(i);
            }
        }
    }

    void ReadHexPhase(std::string_view in_text, const TextView* in_spans, const std::vector<DigitRun>& in_runs,
                      std::size_t in_phase, TextView& io_out, std::vector<HexDigitPlace>& io_digits)
    {
        io_out.Reset(in_text.size());
        for (const DigitRun& run : in_runs)
        {
            io_digits.clear();
            std::size_t end = run.m_begin;
            ReadHexRun(in_text, run.m_begin, &io_digits, end);
            for (std::size_t k = in_phase; k + 1 < io_digits.size(); k += 2)
            {
                const int value = (ReadingHexValue(in_text[io_digits[k].m_at]) << 4) |
                                  ReadingHexValue(in_text[io_digits[k + 1].m_at]);
                io_out.Push(static_cast<char>(value), SpanFrom(in_spans, io_digits[k].m_from),
                            SpanTo(in_spans, io_digits[k + 1].m_at));
            }
        }
    }
}
