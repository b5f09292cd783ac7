// IntervalScanner: the reentrant longest-match scanner of interval literals. Keywords (YEAR,
// MONTH, DAY, HOUR, MINUTE, SECOND, TO, INTERVAL) match in any letter case and need no word
// boundary; blanks and tabs are skipped; every character without a rule of its own is returned as
// a token of its own code, which the grammar rejects. The scanner never ends the process: a
// missing or broken input raises ErrorException ("GenErr1").
#ifndef DROVO_SUPPORT_INTERVALPARSER_INTERVALSCANNER_H
#define DROVO_SUPPORT_INTERVALPARSER_INTERVALSCANNER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace Drovo::Support
{
    // Token codes; single characters use their own (unsigned) code, the end of input is 0.
    enum IntervalTokenCode : std::int32_t
    {
        INTERVAL_TOKEN_END = 0,
        YEAR_T = 258,
        MONTH_T = 259,
        DAY_T = 260,
        HOUR_T = 261,
        MINUTE_T = 262,
        SECOND_T = 263,
        TO_T = 264,
        EOL_T = 265,
        INTERVAL_T = 266,
        INTERVALVALUE_T = 267,
        PRECISION_T = 268
    };

    // One token and its semantic value.
    struct IntervalToken
    {
        std::int32_t Code = INTERVAL_TOKEN_END;
        // INTERVALVALUE_T: the matched text, quotes included.
        std::string Text;
        // PRECISION_T: the number, saturated at 2147483647.
        std::int32_t Number = 0;
    };

    class IntervalScanner
    {
    public:
        // Copies in_length characters of in_text as the input (a NUL among them ends it). A null
        // in_text throws ErrorException.
        void SetInput(const char* in_text, std::size_t in_length);

        // Drops the input; NextToken then throws until SetInput runs again.
        void ClearInput();

        bool HasInput() const { return m_hasInput; }

        // The next token at the current position (INTERVAL_TOKEN_END at the end, again on every
        // further call). Throws ErrorException when no input is set.
        void NextToken(IntervalToken& out_token);

    private:
        std::string m_buffer;
        std::size_t m_position = 0;
        bool m_hasInput = false;
    };
}

#endif
