/*
 * Turns interval text into tokens, one per NextToken call, from a private copy of the input.
 * SetInput fills the copy and rewinds the position, NextToken moves the position forward, and
 * ClearInput returns to the state without input. Within a call the rules are tried in a fixed
 * order: end, newline, number, quoted text, keyword, then the single character. Callers must set
 * input before reading.
 */
#include "Support/IntervalParser/IntervalScanner.h"

#include "Support/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/LocalizableDiagnostic.h"

#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        // Text must be non-null and upper case: MatchKeyword takes its length with strlen and
        // folds only the input, not the table, before comparing.
        struct Keyword
        {
            const char* Text;
            std::int32_t Code;
        };

        constexpr std::array<Keyword, 8> KEYWORDS = {{
            {"YEAR", YEAR_T},
            {"MONTH", MONTH_T},
            {"DAY", DAY_T},
            {"HOUR", HOUR_T},
            {"MINUTE", MINUTE_T},
            {"SECOND", SECOND_T},
            {"TO", TO_T},
            {"INTERVAL", INTERVAL_T},
        }};
        static_assert(8 == KEYWORDS.size(), "one entry per keyword token");

        [[noreturn]] void ThrowScannerError(const char* in_reason)
        {
            DROVO_THROW(MakeError(SupportMessage::GenErr1, std::vector<drovo_wstring>{drovo_wstring(in_reason)}));
        }

        char ToUpperAscii(char in_char)
        {
            // Folds ASCII letters only, so the result does not depend on the process locale; bytes
            // outside a to z come back unchanged.
            return (('a' <= in_char) && (in_char <= 'z')) ? static_cast<char>(in_char - 'a' + 'A') : in_char;
        }

        bool IsDigit(char in_char)
        {
            return ('0' <= in_char) && (in_char <= '9');
        }

        // Length of the keyword at in_position in any letter case, 0 when none matches. No
        // keyword is a prefix of another, so at most one can match.
        std::size_t MatchKeyword(const std::string& in_text, std::size_t in_position, std::int32_t& out_code)
        {
            for (const Keyword& keyword : KEYWORDS)
            {
                const std::size_t length = std::strlen(keyword.Text);
                // in_position must not exceed the text size, or this unsigned subtraction would
                // wrap and let the loop below read past the end. NextToken calls only with a
                // position inside the buffer.
                if (in_text.size() - in_position < length)
                {
                    continue;
                }
                bool matches = true;
                for (std::size_t i = 0; matches && (i < length); ++i)
                {
                    matches = ToUpperAscii(in_text[in_position + i]) == keyword.Text[i];
                }
                if (matches)
                {
                    out_code = keyword.Code;
                    return length;
                }
            }
            return 0;
        }

        // End (position of the closing quote) of the longest quoted text starting at
        // in_position, or npos. Every quote may close the text; a quote followed by another one
        // may also be a doubled quote inside it, so the scan goes on and the last closing
        // candidate wins.
        std::size_t MatchQuoted(const std::string& in_text, std::size_t in_position)
        {
            std::size_t closing = std::string::npos;
            std::size_t i = in_position + 1;
            while (i < in_text.size())
            {
                if ('\'' != in_text[i])
                {
                    ++i;
                    continue;
                }
                // For '1''2' the quote at 2 is noted, the pair is skipped to 4, and the quote at 5
                // wins. For '1'' the pair at 2 and 3 leads to the end of the text, so the answer
                // stays 2 and the last quote is left for the next token.
                closing = i;
                if ((i + 1 < in_text.size()) && ('\'' == in_text[i + 1]))
                {
                    i += 2;
                    continue;
                }
                break;
            }
            return closing;
        }
    }

    void IntervalScanner::SetInput(const char* in_text, std::size_t in_length)
    {
        // Checked before any member changes, so a failed call leaves the earlier input in place.
        if (nullptr == in_text)
        {
            ThrowScannerError("Interval scanner given no input buffer");
        }
        const void* nul = std::memchr(in_text, '\0', in_length);
        const std::size_t length =
            (nullptr == nul) ? in_length : static_cast<std::size_t>(static_cast<const char*>(nul) - in_text);
        m_buffer.assign(in_text, length);
        m_position = 0;
        m_hasInput = true;
    }

    void IntervalScanner::ClearInput()
    {
        m_buffer.clear();
        m_position = 0;
        m_hasInput = false;
    }

    void IntervalScanner::NextToken(IntervalToken& out_token)
    {
        // The flag tells empty input from no input: an empty text yields INTERVAL_TOKEN_END, a
        // cleared scanner throws.
        if (!m_hasInput)
        {
            ThrowScannerError("Interval scanner read without input");
        }
        // The caller may reuse one token object, so values of the previous token are wiped first.
        out_token.Text.clear();
        out_token.Number = 0;

        while ((m_position < m_buffer.size()) && ((' ' == m_buffer[m_position]) || ('\t' == m_buffer[m_position])))
        {
            ++m_position;
        }
        if (m_position >= m_buffer.size())
        {
            out_token.Code = INTERVAL_TOKEN_END;
            return;
        }

        const char current = m_buffer[m_position];
        if ('\n' == current)
        {
            out_token.Code = EOL_T;
            ++m_position;
            return;
        }
        if (IsDigit(current))
        {
            constexpr std::int64_t LIMIT = std::numeric_limits<std::int32_t>::max();
            std::int64_t value = 0;
            while ((m_position < m_buffer.size()) && IsDigit(m_buffer[m_position]))
            {
                value = value * 10 + (m_buffer[m_position] - '0');
                // Clamping after each digit keeps the next step small enough for 64 bits, as
                // 2147483647 * 10 + 9 fits easily. With 2147483648 the last digit triggers the
                // clamp, and further digits are still consumed but leave the value at the limit.
                if (value > LIMIT)
                {
                    value = LIMIT;
                }
                ++m_position;
            }
            out_token.Code = PRECISION_T;
            out_token.Number = static_cast<std::int32_t>(value);
            return;
        }
        if ('\'' == current)
        {
            const std::size_t closing = MatchQuoted(m_buffer, m_position);
            // A quote that nothing closes is not an error here. It falls through, matches no
            // keyword and is returned as its own character code.
            if (std::string::npos != closing)
            {
                out_token.Code = INTERVALVALUE_T;
                out_token.Text.assign(m_buffer, m_position, closing - m_position + 1);
                m_position = closing + 1;
                return;
            }
        }
        std::int32_t keywordCode = 0;
        const std::size_t keywordLength = MatchKeyword(m_buffer, m_position, keywordCode);
        if (0 != keywordLength)
        {
            out_token.Code = keywordCode;
            m_position += keywordLength;
            return;
        }
        // Any other character stands for itself; the grammar knows only a few of them.
        out_token.Code = static_cast<unsigned char>(current);
        // Advancing here ensures progress on unknown input. The code above is at most 255, below
        // the named codes that start at 258, and a multi-byte character comes out as one token per
        // byte.
        ++m_position;
    }
}
