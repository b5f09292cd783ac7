#include "Driver/Utils/KEscapeRules.h"

#include "Driver/Utils/KEscapeVocabulary.h"
#include "Driver/Utils/KMessages.h"

namespace Drovo::Kevra::EscapeRules
{
    namespace
    {
        char16_t FoldAscii(char16_t in_unit)
        {
            return ((in_unit >= u'a') && (in_unit <= u'z')) ? static_cast<char16_t>(in_unit - u'a' + u'A') : in_unit;
        }

        Support::drovo_wstring Wide(std::u16string_view in_text)
        {
            return Support::drovo_wstring(in_text.data(), static_cast<std::int32_t>(in_text.size()));
        }
    }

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

    Text Paren(std::u16string_view in_text)
    {
        Text result;
        result.reserve(in_text.size() + 2);
        result += u'(';
        result += in_text;
        result += u')';
        return result;
    }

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

    Text Call(const Args& in_args)
    {
        return in_args.at(0) + u"(" + Join(in_args, 1, u",") + u")";
    }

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

    void ThrowInvalidParams(const Args& in_args)
    {
        DROVO_THROW(Support::MakeError(KMessage::InvalidEscapeParams, {Wide(Call(in_args))}));
    }

    void ThrowInvalidInterval(const Args& in_args)
    {
        DROVO_THROW(Support::MakeError(KMessage::InvalidEscapeInterval, {Wide(in_args.at(0)), Wide(in_args.at(1))}));
    }

    void ThrowInvalidConvert(std::u16string_view in_typeName)
    {
        DROVO_THROW(Support::MakeError(KMessage::InvalidEscapeConvert, {Wide(in_typeName)}));
    }

    Text ReplaceFunction(std::span<const FunctionRow> in_rows, Args& io_args, const Flags& in_flags)
    {
        const Text& name = io_args.at(0);
        for (const FunctionRow& row : in_rows)
        {
            const bool matches = row.m_upperCaseOnly ? (name == row.m_name) : IsWord(name, row.m_name);
            if (!matches)
            {
                continue;
            }
            const std::size_t count = io_args.size() - 1;
            if ((count < static_cast<std::size_t>(row.m_minArgs)) || (count > static_cast<std::size_t>(row.m_maxArgs)))
            {
                ThrowInvalidParams(io_args);
            }
            return Paren(row.m_build(io_args, in_flags));
        }
        return Call(io_args);
    }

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
            case ODBCEscaper::ESCAPE:
                return Support::drovo_wstring(u"");
            case ODBCEscaper::OUTERJOIN:
                return Support::drovo_wstring(Paren(Join(ToArgs(in_arguments), 0, u" ")));
            case ODBCEscaper::FN:
            {
                Args args = ToArgs(in_arguments);
                if (args.empty())
                {
                    ThrowUnsupportedEscape();
                }
                return Support::drovo_wstring(ReplaceFunction(in_rows, args, in_flags));
            }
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
