// The rules the two SQL dialect replacers share: the argument list of one escape clause, name
// matching, operands, the pass-through form of functions outside a dialect's table, the interval
// words and the five translation errors (each an ErrorException of the driver's catalogue, HY000).
// A dialect describes its scalar functions as a table of FunctionRow; the first row whose name
// matches decides.
//
// The text sent is the text users read again in SQLNativeSql, the service's job history and the
// logs, so a translation adds no parentheses of its own except where an operator could otherwise
// bind differently: an argument that becomes the operand of an operator (Operand), and a
// translation whose own text is an operator expression (the builder wraps it with Paren).
#ifndef DROVO_DRIVER_UTILS_KESCAPERULES_H
#define DROVO_DRIVER_UTILS_KESCAPERULES_H

#include "Support/ODBCEscaper/ODBCEscaper.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Drovo::Kevra::EscapeRules
{
    using Text = std::u16string;
    // Element 0 the function name (or the literal, or the join text), then the arguments.
    using Args = std::vector<Text>;

    // What a dialect's CONVERT table may depend on.
    struct Flags
    {
        bool m_useWVarChar = false;
        bool m_isOdbc3 = true;
    };

    Args ToArgs(const std::vector<Support::drovo_wstring>& in_arguments);

    // ASCII letters compare without regard to case; nothing else is folded, so no locale can make
    // two names equal that the service would tell apart.
    bool IsWord(std::u16string_view in_text, std::u16string_view in_word);

    // White space as the SQL text has it: blank, tab, line ends, form feed, vertical tab.
    bool IsBlank(char16_t in_unit);

    Text Paren(std::u16string_view in_text);

    // The text is one operand that no neighbouring operator can split: a name (dotted, quoted parts
    // allowed), a number, a string, a parameter marker, any of these followed by calls or
    // subscripts, or a whole parenthesised expression. Blanks, operators, keywords and a leading
    // sign between terms make it more than one; an empty text counts as one (nothing to protect).
    bool IsOneOperand(std::u16string_view in_text);

    // The elements from in_first on, joined with in_separator.
    Text Join(const Args& in_args, std::size_t in_first, std::u16string_view in_separator);

    // name(arguments joined with ","): a function the dialect does not rewrite; a name written
    // without parentheses gains "()".
    Text Call(const Args& in_args);

    // The service's date part of an SQL_TSI_ keyword written in any case; null when it has none.
    const Support::drovo_wstring* FindIntervalUnit(std::u16string_view in_keyword);

    [[noreturn]] void ThrowUnsupportedEscape();
    [[noreturn]] void ThrowUnsupportedScalarFn(const Args& in_args);
    [[noreturn]] void ThrowInvalidParams(const Args& in_args);
    // Names the function (element 0) and the interval keyword (element 1).
    [[noreturn]] void ThrowInvalidInterval(const Args& in_args);
    [[noreturn]] void ThrowInvalidConvert(std::u16string_view in_typeName);

    // Builds the dialect's text from the arguments, which it may rewrite in place.
    using Builder = Text (*)(Args& io_args, const Flags& in_flags);

    inline constexpr std::int8_t ANY_COUNT = INT8_MAX;

    struct FunctionRow
    {
        std::u16string_view m_name;
        std::int8_t m_minArgs;
        std::int8_t m_maxArgs;
        Builder m_build;
        // Only NOW: a lower-case now() is the service's own function.
        bool m_upperCaseOnly = false;
    };

    // Argument in_index as the operand of an operator: as written when it is one operand, else in
    // parentheses ({fn RIGHT(s, n + 1)} must not become -n + 1, nor {fn RIGHT(s, -1)} a comment).
    inline Text Operand(const Args& in_args, std::size_t in_index)
    {
        const Text& argument = in_args[in_index];
        return IsOneOperand(argument) ? argument : Paren(argument);
    }

    inline Text Fixed(std::u16string_view in_text)
    {
        return Text(in_text);
    }

    // The builder of a function the dialect refuses: KUnsupportedScalarFn naming it.
    [[noreturn]] Text UnsupportedFunction(Args& io_args, const Flags& in_flags);

    // The FN clause through a dialect's table: a matching row with an argument count outside its
    // range raises the parameter error; a name that no row matches passes through as written.
    Text ReplaceFunction(std::span<const FunctionRow> in_rows, Args& io_args, const Flags& in_flags);

    // The clauses both dialects translate alike: a parameter marker, an escape character (which
    // disappears), an outer join (in parentheses) and a scalar function (through in_rows). Nothing
    // for the other kinds, which each dialect decides itself.
    std::optional<Support::drovo_wstring> ReplaceShared(Support::ODBCEscaper::EscapeType in_type,
                                                        const std::vector<Support::drovo_wstring>& in_arguments,
                                                        std::span<const FunctionRow> in_rows, const Flags& in_flags);
}

#endif
