/*
 * Rewrites the escape clauses that need no dialect of their own and supplies the text tools and
 * errors for the rest. ReplaceShared answers parameter, escape, outer join and function clauses
 * and returns no value for the other types, which stay with its caller. A function clause becomes
 * an argument list with the function's name at index 0; ReplaceFunction looks that name up in the
 * caller's rows, checks the argument count and lets the row build the text. The error helpers rely
 * on the same layout, so a list passed to them must not be empty.
 */
#include "Driver/Utils/KEscapeRules.h"

#include "Driver/Utils/KEscapeVocabulary.h"
#include "Driver/Utils/KMessages.h"

namespace Drovo::Kevra::EscapeRules
{
    namespace
    {
        // Only ASCII letters change, so comparisons do not depend on the locale and other
        // characters must match exactly.
        char16_t FoldAscii(char16_t in_unit)
        {
            return ((in_unit >= u'a') && (in_unit <= u'z')) ? static_cast<char16_t>(in_unit - u'a' + u'A') : in_unit;
        }

        Support::drovo_wstring Wide(std::u16string_view in_text)
        {
            return Support::drovo_wstring(in_text.data(), static_cast<std::int32_t>(in_text.size()));
        }
    }

    // Keeps the order, which matters because the first element of a function clause is the
    // function's name.
    Args ToArgs(const std::vector<Support::drovo_wstring>& in_arguments)
    {
        Args args;
        args.reserve(in_arguments.size());
        for (const Support::drovo_wstring& argument : in_arguments)
        {
            args.push_back(argument.GetAsPlatformWString());
        }
        return args;
    }

    // Compares the whole text without trimming: "Left" equals "LEFT", but "LEFT " does not.
    bool IsWord(std::u16string_view in_text, std::u16string_view in_word)
    {
        if (in_text.size() != in_word.size())
        {
            return false;
        }
        for (std::size_t i = 0; i < in_text.size(); ++i)
        {
            if (FoldAscii(in_text[i]) != FoldAscii(in_word[i]))
            {
                return false;
            }
        }
        return true;
    }

    // Adds the parentheses without looking at the text, so "(a)" becomes "((a))".
    Text Paren(std::u16string_view in_text)
    {
        Text result;
        result.reserve(in_text.size() + 2);
        result += u'(';
        result += in_text;
        result += u')';
        return result;
    }

    bool IsBlank(char16_t in_unit)
    {
        return (u' ' == in_unit) || (u'\t' == in_unit) || (u'\n' == in_unit) || (u'\r' == in_unit) ||
               (u'\f' == in_unit) || (u'\v' == in_unit);
    }

    namespace
    {
        bool IsDigitUnit(char16_t in_unit)
        {
            return (in_unit >= u'0') && (in_unit <= u'9');
        }

        // Letters, digits and the characters names and numbers are made of; anything above ASCII
        // belongs to a name.
        bool IsNameUnit(char16_t in_unit)
        {
            // Both halves of a surrogate pair are above 0x7F, so a character of two units stays
            // within its name.
            return IsDigitUnit(in_unit) || ((in_unit >= u'a') && (in_unit <= u'z')) ||
                   ((in_unit >= u'A') && (in_unit <= u'Z')) || (u'_' == in_unit) || (u'.' == in_unit) ||
                   (u'@' == in_unit) || (u'$' == in_unit) || (in_unit > 0x7F);
        }

        // The position after the quoted text that opens at in_open (backslash escapes skipped), or
        // npos when it is not closed.
        std::size_t SkipQuoted(std::u16string_view in_text, std::size_t in_open)
        {
            // in_open must be the position of the opening quote, as the same character is then
            // sought as the closing one.
            const char16_t quote = in_text[in_open];
            for (std::size_t i = in_open + 1; i < in_text.size(); ++i)
            {
                // Between backquotes a backslash is taken as an ordinary character. Elsewhere it
                // hides the next unit, so the quote in 'a\'b' does not close the text; a backslash
                // at the very end runs out of the text and gives npos.
                if ((u'\\' == in_text[i]) && (u'`' != quote))
                {
                    ++i;
                }
                else if (quote == in_text[i])
                {
                    return i + 1;
                }
            }
            return std::u16string_view::npos;
        }

        // The position after the bracketed group that opens at in_open, or npos when it is not
        // closed.
        std::size_t SkipGroup(std::u16string_view in_text, std::size_t in_open)
        {
            std::size_t depth = 0;
            std::size_t i = in_open;
            while (i < in_text.size())
            {
                const char16_t unit = in_text[i];
                // Quoted text is skipped whole, so the bracket inside the quotes of f(')') is not
                // counted.
                if ((u'\'' == unit) || (u'"' == unit) || (u'`' == unit))
                {
                    i = SkipQuoted(in_text, i);
                    if (std::u16string_view::npos == i)
                    {
                        return i;
                    }
                    continue;
                }
                if ((u'(' == unit) || (u'[' == unit))
                {
                    ++depth;
                }
                else if ((u')' == unit) || (u']' == unit))
                {
                    // The scan starts on an opening bracket and ends when the depth returns to 0,
                    // so the unsigned depth is at least 1 at every closing bracket.
                    if (0 == --depth)
                    {
                        return i + 1;
                    }
                }
                ++i;
            }
            return std::u16string_view::npos;
        }
    }

    // Trims the text and walks over quoted parts, bracketed groups, parameter marks and names or
    // numbers; a blank, comma or operator outside brackets means more than one operand. "t.a[0]"
    // and "f(a, b + c)" pass, while "a + b" and "-1" do not. An empty or blank text passes, as the
    // loop finds nothing to refuse.
    bool IsOneOperand(std::u16string_view in_text)
    {
        std::size_t first = 0;
        std::size_t last = in_text.size();
        while ((first < last) && IsBlank(in_text[first]))
        {
            ++first;
        }
        while ((last > first) && IsBlank(in_text[last - 1]))
        {
            --last;
        }
        const std::u16string_view text = in_text.substr(first, last - first);
        // Tells whether the current run of name characters began as a number; only then can a sign
        // after "e" be part of it.
        bool inNumber = false;
        std::size_t i = 0;
        while (i < text.size())
        {
            const char16_t unit = text[i];
            if ((u'\'' == unit) || (u'"' == unit) || (u'`' == unit))
            {
                // A doubled quote needs no case of its own: 'it''s' is read as two quoted parts
                // side by side, which still count as one operand.
                i = SkipQuoted(text, i);
            }
            else if ((u'(' == unit) || (u'[' == unit))
            {
                i = SkipGroup(text, i);
            }
            else if (u'?' == unit)
            {
                ++i;
            }
            else if (IsNameUnit(unit))
            {
                // Decided only at the first character of a run, so digits inside a name do not
                // make it a number: in "a1e-5" the minus is an operator and the text is refused.
                const bool startsWord = (0 == i) || !IsNameUnit(text[i - 1]);
                if (startsWord)
                {
                    // A point starts a number only before a digit, as in ".5".
                    inNumber = IsDigitUnit(unit) || ((u'.' == unit) && (i + 1 < text.size()) && IsDigitUnit(text[i + 1]));
                }
                ++i;
                // The sign of an exponent belongs to its number: 1e-5.
                if (inNumber && ((u'e' == unit) || (u'E' == unit)) && (i + 1 < text.size()) &&
                    ((u'+' == text[i]) || (u'-' == text[i])) && IsDigitUnit(text[i + 1]))
                {
                    ++i;
                }
                // Skips the reset at the end of the loop, so that inNumber lasts to the end of the
                // word.
                continue;
            }
            else
            {
                return false;
            }
            // An unclosed quote or bracket is never one operand; npos must not reach the next
            // round as a position.
            if (std::u16string_view::npos == i)
            {
                return false;
            }
            inNumber = false;
        }
        return true;
    }

    // Starting past the first element leaves out the function's name: {"LEFT", "a", "2"} from 1
    // with a comma gives "a,2". A start at or beyond the end gives an empty text.
    Text Join(const Args& in_args, std::size_t in_first, std::u16string_view in_separator)
    {
        Text result;
        for (std::size_t i = in_first; i < in_args.size(); ++i)
        {
            if (i > in_first)
            {
                result += in_separator;
            }
            result += in_args[i];
        }
        return result;
    }

    // {"LEFT", "a", "2"} becomes "LEFT(a,2)", and a name alone gets empty parentheses. An empty
    // list makes at() throw std::out_of_range.
    Text Call(const Args& in_args)
    {
        return in_args.at(0) + u"(" + Join(in_args, 1, u",") + u")";
    }

    // The keyword is folded to capitals for the lookup, so the map's keys must be in capitals to
    // be found. The result points into the map and is not the caller's to free; null means an
    // unknown unit.
    const Support::drovo_wstring* FindIntervalUnit(std::u16string_view in_keyword)
    {
        Text key(in_keyword);
        for (char16_t& unit : key)
        {
            unit = FoldAscii(unit);
        }
        const auto& units = EscapeVocabulary::GetIntervalMap();
        const auto found = units.find(Support::drovo_wstring(key));
        return (units.end() == found) ? nullptr : &found->second;
    }

    void ThrowUnsupportedEscape()
    {
        DROVO_THROW(Support::MakeError(KMessage::UnsupportedOdbcEscape));
    }

    void ThrowUnsupportedScalarFn(const Args& in_args)
    {
        DROVO_THROW(Support::MakeError(KMessage::UnsupportedScalarFn, {Wide(in_args.at(0))}));
    }

    // The message shows the whole call as rebuilt by Call, for example "LEFT(a)", not just the
    // name.
    void ThrowInvalidParams(const Args& in_args)
    {
        DROVO_THROW(Support::MakeError(KMessage::InvalidEscapeParams, {Wide(Call(in_args))}));
    }

    // Needs at least two elements, since both the first and the second go into the message.
    void ThrowInvalidInterval(const Args& in_args)
    {
        DROVO_THROW(Support::MakeError(KMessage::InvalidEscapeInterval, {Wide(in_args.at(0)), Wide(in_args.at(1))}));
    }

    void ThrowInvalidConvert(std::u16string_view in_typeName)
    {
        DROVO_THROW(Support::MakeError(KMessage::InvalidEscapeConvert, {Wide(in_typeName)}));
    }

    // The first row that matches decides: a wrong argument count raises at once and later rows of
    // the same name are not tried, so the order of the rows matters.
    Text ReplaceFunction(std::span<const FunctionRow> in_rows, Args& io_args, const Flags& in_flags)
    {
        const Text& name = io_args.at(0);
        for (const FunctionRow& row : in_rows)
        {
            // A row marked upper-case only needs the exact spelling of the table; another spelling
            // goes on to later rows and may end in the plain call below.
            const bool matches = row.m_upperCaseOnly ? (name == row.m_name) : IsWord(name, row.m_name);
            if (!matches)
            {
                continue;
            }
            // Leaves out the name. It cannot wrap below zero, because at(0) has already thrown for
            // an empty list.
            const std::size_t count = io_args.size() - 1;
            // Both bounds are inclusive and must not be negative, as the cast would turn a
            // negative one into a huge count. With bounds 2 and 2, "LEFT(a)" has count 1 and
            // raises.
            if ((count < static_cast<std::size_t>(row.m_minArgs)) || (count > static_cast<std::size_t>(row.m_maxArgs)))
            {
                ThrowInvalidParams(io_args);
            }
            // The builder gets the list itself and may change it; name refers into that list, so
            // it must not be used after this call.
            return row.m_build(io_args, in_flags);
        }
        // A function without a row is not an error: the call is put back together with its name as
        // written.
        return Call(io_args);
    }

    // Has the form of a row's builder, so a table can list a function just to refuse it. The
    // argument count is checked before, so a wrong count raises the parameter error instead.
    Text UnsupportedFunction(Args& io_args, const Flags&)
    {
        ThrowUnsupportedScalarFn(io_args);
    }

    std::optional<Support::drovo_wstring> ReplaceShared(Support::ODBCEscaper::EscapeType in_type,
                                                        const std::vector<Support::drovo_wstring>& in_arguments,
                                                        std::span<const FunctionRow> in_rows, const Flags& in_flags)
    {
        using Support::ODBCEscaper;
        switch (in_type)
        {
            case ODBCEscaper::PARAM:
                return Support::drovo_wstring(u"?");
            // An empty text removes the clause from the query, unlike std::nullopt, which says the
            // clause was not handled here.
            case ODBCEscaper::ESCAPE:
                return Support::drovo_wstring(u"");
            // The parts are joined by single blanks and enclosed, so the join stays one unit in
            // the FROM clause.
            case ODBCEscaper::OUTERJOIN:
                return Support::drovo_wstring(Paren(Join(ToArgs(in_arguments), 0, u" ")));
            case ODBCEscaper::FN:
            {
                Args args = ToArgs(in_arguments);
                // Without this check the missing name would surface in ReplaceFunction as
                // std::out_of_range instead of the driver's own error.
                if (args.empty())
                {
                    ThrowUnsupportedEscape();
                }
                return Support::drovo_wstring(ReplaceFunction(in_rows, args, in_flags));
            }
            // The remaining types are named rather than left to a default, so a compiler that
            // checks switches can point out a newly added one.
            case ODBCEscaper::UNKNOWN:
            case ODBCEscaper::FUNC:
            case ODBCEscaper::LIKEESCAPE:
            case ODBCEscaper::DATE:
            case ODBCEscaper::GUID:
            case ODBCEscaper::INTERVAL:
            case ODBCEscaper::TIME:
            case ODBCEscaper::TIMESTAMP:
            case ODBCEscaper::CALL:
            case ODBCEscaper::RESULT:
                break;
        }
        return std::nullopt;
    }
}
