/*
 * Turns one ODBC escape clause into text for the legacy SQL dialect. Replace offers the clause to
 * ReplaceShared first, together with s_functions, and handles only what comes back without a
 * result: date, time and timestamp literals become casts, the rest raises an error. A table row
 * pairs a function name and the bounds of its argument count with a handler that builds the new
 * text by joining strings. Handlers count arguments from 1 and may rewrite one in place through
 * Literal, so an Args does not keep its original text. The table is constant and nothing is kept
 * between calls.
 */
#include "Driver/Utils/KLegacyReplacer.h"

#include "Driver/Utils/KEscapeRules.h"

#include <array>

namespace Drovo::Kevra
{
    namespace
    {
        using namespace EscapeRules;
        using Support::ODBCEscaper;

        // Both quote kinds count alike, so a literal opened by one kind can be taken as closed by
        // the other; RewriteLiteral does not pair them.
        bool IsQuote(char16_t in_unit)
        {
            return (u'\'' == in_unit) || (u'"' == in_unit);
        }

        // KEYWORD 'text' at the start of the argument (blanks around the keyword allowed, any case)
        // becomes KEYWORD('text'), the parenthesised part reaching from the first quote to the last
        // quote on its line; the legacy dialect knows the function form only.
        bool RewriteLiteral(Text& io_text, std::u16string_view in_keyword)
        {
            std::size_t position = 0;
            while ((position < io_text.size()) && IsBlank(io_text[position]))
            {
                ++position;
            }
            // The length test comes first so that IsWord sees as many characters as the keyword
            // has. position is at most size(), so the unsigned subtraction cannot wrap; an empty
            // or blank argument leaves 0 characters and is refused here.
            if ((io_text.size() - position < in_keyword.size()) ||
                !IsWord(std::u16string_view(io_text).substr(position, in_keyword.size()), in_keyword))
            {
                return false;
            }
            position += in_keyword.size();
            while ((position < io_text.size()) && IsBlank(io_text[position]))
            {
                ++position;
            }
            // A keyword followed by something other than a quote is no literal: DATE(x) or
            // DATE_COL stays as it was. For the same reason a second pass over DATE('2024-01-02')
            // changes nothing.
            if ((position >= io_text.size()) || !IsQuote(io_text[position]))
            {
                return false;
            }
            const std::size_t open = position;
            // find gives npos when no line break follows, and min turns that into the end of the
            // text, which keeps the loop below within bounds.
            const std::size_t lineEnd = std::min(io_text.find(u'\n', open), io_text.size());
            std::size_t close = std::u16string::npos;
            // The loop does not stop at the first hit, so close ends up on the last quote. A
            // doubled quote inside the literal, as in 'a''b', therefore does not cut it short.
            for (std::size_t i = open + 1; i < lineEnd; ++i)
            {
                if (IsQuote(io_text[i]))
                {
                    close = i;
                }
            }
            // An opening quote without a second one on its line leaves the argument untouched, as
            // do the other false returns.
            if (std::u16string::npos == close)
            {
                return false;
            }
            // Blanks around the keyword are dropped, the keyword takes the caller's spelling and
            // the text after the last quote is kept. With DATE, " date '2024-01-02' + 1" has open
            // at 6 and close at 17, and becomes "DATE('2024-01-02') + 1".
            io_text =
                Text(in_keyword) + u"(" + io_text.substr(open, close + 1 - open) + u")" + io_text.substr(close + 1);
            return true;
        }

        // The argument, its TIMESTAMP or DATE literal in the function form.
        Text Literal(Args& io_args, std::size_t in_index)
        {
            // Held by reference, so the rewritten literal stays in io_args while the caller gets a
            // copy. If neither keyword fits, the argument comes back unchanged.
            Text& argument = io_args[in_index];
            if (!RewriteLiteral(argument, u"TIMESTAMP"))
            {
                RewriteLiteral(argument, u"DATE");
            }
            return argument;
        }

        Text AsTimestamp(Args& io_args, std::size_t in_index)
        {
            return u"CAST(" + Literal(io_args, in_index) + u" AS TIMESTAMP)";
        }

        // FUNCTION(TIMESTAMP(CAST(literal AS STRING)))
        Text OfTimestamp(std::u16string_view in_function, Args& io_args)
        {
            // With DAY and an argument d this yields DAY(TIMESTAMP(CAST(d AS STRING))). The detour
            // through STRING hands TIMESTAMP the same type whatever the type of d is.
            return Text(in_function) + u"(TIMESTAMP(CAST(" + Literal(io_args, 1) + u" AS STRING)))";
        }

        Text Formatted(Args& io_args, std::u16string_view in_format)
        {
            // in_format is placed between double quotes as it stands, so it must not hold one
            // itself. The rows below pass %A for the day name and %B for the month name.
            return u"STRFTIME_UTC_USEC(TIMESTAMP(CAST(" + Literal(io_args, 1) + u" AS STRING)), \"" + Text(in_format) +
                   u"\")";
        }

        // The arguments are the unit, the count and the timestamp, in that order; DATE_ADD takes
        // them in reverse.
        Text TimestampAdd(Args& io_args, const Flags&)
        {
            // The legacy DATE_ADD of a TIMESTAMP keeps the time of day for every unit.
            const Text value = AsTimestamp(io_args, 3);
            // Weeks and quarters multiply the count, which becomes an operand there.
            if (IsWord(io_args[1], u"SQL_TSI_WEEK"))
            {
                // A week is sent as 7 days, so a count of 2 gives 2*7. Operand matters for a count
                // such as 1+1, which would otherwise read as 1+1*7, 8 days instead of 14.
                return u"DATE_ADD(" + value + u"," + Operand(io_args, 2) + u"*7,\"DAY\")";
            }
            if (IsWord(io_args[1], u"SQL_TSI_QUARTER"))
            {
                return u"DATE_ADD(" + value + u"," + Operand(io_args, 2) + u"*3,\"MONTH\")";
            }
            // The count stands alone between commas here and needs no Operand. The result of
            // FindIntervalUnit is dereferenced at once, so a keyword may join this list only if
            // that function knows it.
            for (const std::u16string_view keyword : {u"SQL_TSI_SECOND", u"SQL_TSI_MINUTE", u"SQL_TSI_HOUR",
                                                      u"SQL_TSI_DAY", u"SQL_TSI_MONTH", u"SQL_TSI_YEAR"})
            {
                if (IsWord(io_args[1], keyword))
                {
                    return u"DATE_ADD(" + value + u"," + io_args[2] + u",\"" +
                           FindIntervalUnit(keyword)->GetAsPlatformWString() + u"\")";
                }
            }
            // Reached by a unit not named above, such as SQL_TSI_FRAC_SECOND. No return follows,
            // so this call has to throw.
            ThrowInvalidInterval(io_args);
        }

        Text TimestampDiff(Args& io_args, const Flags&)
        {
            if (!IsWord(io_args[1], u"SQL_TSI_DAY"))
            {
                ThrowInvalidInterval(io_args);
            }
            // ODBC passes the start before the end, and DATEDIFF gets them the other way round, so
            // that a start of 2 January and an end of 5 January count as 3 and not -3.
            const Text start = AsTimestamp(io_args, 2);
            return u"DATEDIFF(" + AsTimestamp(io_args, 3) + u"," + start + u")";
        }

        // Paired with a minimum of 0 in the UnsupportedFunction rows, which thus set no limit on
        // the argument count.
        constexpr std::int8_t ANY = ANY_COUNT;

        // clang-format off
        constexpr std::array s_functions{
            FunctionRow{u"SIGN", 0, ANY, UnsupportedFunction},
            FunctionRow{u"TRUNCATE", 0, ANY, UnsupportedFunction},
            FunctionRow{u"EXTRACT", 0, ANY, UnsupportedFunction},
            FunctionRow{u"HOUR", 0, ANY, UnsupportedFunction},
            FunctionRow{u"MINUTE", 0, ANY, UnsupportedFunction},
            FunctionRow{u"SECOND", 0, ANY, UnsupportedFunction},
            FunctionRow{u"BIT_LENGTH", 0, ANY, UnsupportedFunction},
            FunctionRow{u"CHAR", 0, ANY, UnsupportedFunction},
            FunctionRow{u"CHAR_LENGTH", 0, ANY, UnsupportedFunction},
            FunctionRow{u"CHARACTER_LENGTH", 0, ANY, UnsupportedFunction},
            FunctionRow{u"OCTET_LENGTH", 0, ANY, UnsupportedFunction},
            FunctionRow{u"DIFFERENCE", 0, ANY, UnsupportedFunction},
            FunctionRow{u"POSITION", 0, ANY, UnsupportedFunction},
            FunctionRow{u"SOUNDEX", 0, ANY, UnsupportedFunction},
            FunctionRow{u"INSERT", 4, 4, [](Args& a, const Flags&) {
                // Joins the text before the cut, the new text and the text after it.
                // INSERT('abcdef',2,3,'X') takes LEFT up to 2-1, giving 'a', then 'X', then SUBSTR
                // from 2+3, giving 'ef': 'aXef'.
                return u"CONCAT(LEFT(" + a[1] + u"," + Operand(a, 2) + u"-1)," + a[4] + u",SUBSTR(" + a[1] + u"," +
                       Operand(a, 2) + u"+" + Operand(a, 3) + u"))"; }},
            FunctionRow{u"LCASE", 1, 1, [](Args& a, const Flags&) { return u"LOWER(" + a[1] + u")"; }},
            FunctionRow{u"LOCATE", 2, 2, [](Args& a, const Flags&) { return u"INSTR(" + a[2] + u"," + a[1] + u")"; }},
            FunctionRow{u"REPEAT", 2, 2, [](Args& a, const Flags&) {
                // Pads the text with itself up to the full length: 'ab' repeated 3 times is padded
                // to 2*3 = 6 characters, 'ababab'.
                return u"RPAD(" + a[1] + u",LENGTH(" + a[1] + u")*" + Operand(a, 2) + u"," + a[1] + u")"; }},
            FunctionRow{u"SPACE", 1, 1, [](Args& a, const Flags&) { return u"RPAD(\"\"," + a[1] + u", \" \")"; }},
            FunctionRow{u"SUBSTRING", 3, 3, [](Args& a, const Flags&) { return u"SUBSTR(" + a[1] + u"," + a[2] + u"," + a[3] + u")"; }},
            FunctionRow{u"UCASE", 1, 1, [](Args& a, const Flags&) { return u"UPPER(" + a[1] + u")"; }},
            FunctionRow{u"CURRENT_DATE", 1, 1, [](Args&, const Flags&) { return Fixed(u"CAST(CURRENT_DATE() AS DATE)"); }},
            FunctionRow{u"CURDATE", 1, 1, [](Args&, const Flags&) { return Fixed(u"CAST(CURRENT_DATE() AS DATE)"); }},
            FunctionRow{u"CURRENT_TIME", 0, 1, [](Args&, const Flags&) { return Fixed(u"CAST(CURRENT_TIME() AS TIME)"); }},
            FunctionRow{u"CURRENT_TIMESTAMP", 0, 1, [](Args&, const Flags&) { return Fixed(u"USEC_TO_TIMESTAMP(NOW())"); }},
            FunctionRow{u"CURTIME", 1, 1, [](Args&, const Flags&) { return Fixed(u"CAST(CURRENT_TIME() AS TIME)"); }},
            FunctionRow{u"DAYNAME", 1, 1, [](Args& a, const Flags&) { return Formatted(a, u"%A"); }},
            FunctionRow{u"DAYOFMONTH", 1, 1, [](Args& a, const Flags&) { return OfTimestamp(u"DAY", a); }},
            FunctionRow{u"DAYOFWEEK", 1, 1, [](Args& a, const Flags&) { return OfTimestamp(u"DAYOFWEEK", a); }},
            FunctionRow{u"DAYOFYEAR", 1, 1, [](Args& a, const Flags&) { return OfTimestamp(u"DAYOFYEAR", a); }},
            FunctionRow{u"MONTH", 1, 1, [](Args& a, const Flags&) { return OfTimestamp(u"MONTH", a); }},
            FunctionRow{u"MONTHNAME", 1, 1, [](Args& a, const Flags&) { return Formatted(a, u"%B"); }},
            FunctionRow{u"NOW", 1, 1, [](Args&, const Flags&) { return Fixed(u"USEC_TO_TIMESTAMP(NOW())"); }, true},
            FunctionRow{u"QUARTER", 1, 1, [](Args& a, const Flags&) { return OfTimestamp(u"QUARTER", a); }},
            FunctionRow{u"TIMESTAMPADD", 3, 3, TimestampAdd},
            FunctionRow{u"TIMESTAMPDIFF", 3, 3, TimestampDiff},
            FunctionRow{u"WEEK", 1, 1, [](Args& a, const Flags&) { return u"WEEK(TIMESTAMP(CAST( " + Literal(a, 1) + u" AS STRING)))"; }},
            FunctionRow{u"YEAR", 1, 1, [](Args& a, const Flags&) { return OfTimestamp(u"YEAR", a); }},
            FunctionRow{u"ATAN2", 2, 2, [](Args& a, const Flags&) { return u"ATAN2(" + a[2] + u"," + a[1] + u")"; }},
            FunctionRow{u"CEILING", 1, 1, [](Args& a, const Flags&) { return u"CEIL(" + a[1] + u")"; }},
            FunctionRow{u"COT", 1, 1, [](Args& a, const Flags&) { return Paren(u"1/TAN(" + a[1] + u")"); }},
            FunctionRow{u"MOD", 2, 2, [](Args& a, const Flags&) { return Paren(Operand(a, 1) + u" % " + Operand(a, 2)); }},
            FunctionRow{u"POWER", 2, 2, [](Args& a, const Flags&) { return u"POW(" + a[1] + u"," + a[2] + u")"; }},
            FunctionRow{u"RAND", 1, 1, [](Args&, const Flags&) { return Fixed(u"RAND()"); }},
        };
        // clang-format on

        Text CastLiteral(std::u16string_view in_keyword, const std::vector<Support::drovo_wstring>& in_arguments)
        {
            // The keyword arrives with a trailing blank, so a single argument '2024-01-02' gives
            // CAST ('2024-01-02' AS DATE ).
            return u"CAST (" + Join(ToArgs(in_arguments), 0, u" ") + u" AS " + Text(in_keyword) + u")";
        }
    }

    Support::drovo_wstring KLegacyReplacer::Replace(ODBCEscaper::EscapeType in_type,
                                                    const std::vector<Support::drovo_wstring>& in_arguments)
    {
        // An empty optional means the shared rules left the clause to this dialect; it is not an
        // error yet.
        if (std::optional<Support::drovo_wstring> shared = ReplaceShared(in_type, in_arguments, s_functions, Flags{}))
        {
            return *shared;
        }
        switch (in_type)
        {
            case ODBCEscaper::DATE:
                return Support::drovo_wstring(CastLiteral(u"DATE ", in_arguments));
            case ODBCEscaper::TIME:
                return Support::drovo_wstring(CastLiteral(u"TIME ", in_arguments));
            case ODBCEscaper::TIMESTAMP:
                return Support::drovo_wstring(CastLiteral(u"TIMESTAMP ", in_arguments));
            // Listed one by one without a default. These types get here only when ReplaceShared
            // gave no result, and they leave the switch for the throw below.
            case ODBCEscaper::PARAM:
            case ODBCEscaper::ESCAPE:
            case ODBCEscaper::OUTERJOIN:
            case ODBCEscaper::FN:
            case ODBCEscaper::UNKNOWN:
            case ODBCEscaper::FUNC:
            case ODBCEscaper::LIKEESCAPE:
            case ODBCEscaper::GUID:
            case ODBCEscaper::INTERVAL:
            case ODBCEscaper::CALL:
            case ODBCEscaper::RESULT:
                break;
        }
        ThrowUnsupportedEscape();
    }
}
