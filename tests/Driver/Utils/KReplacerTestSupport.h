// Running an SQL text through the escape parser with a dialect replacer, and reading the error a
// replacer raises, for the suites of the two replacers and of the dialect choice.
#ifndef DROVO_TESTS_DRIVER_UTILS_KREPLACERTESTSUPPORT_H
#define DROVO_TESTS_DRIVER_UTILS_KREPLACERTESTSUPPORT_H

#include "Support/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ODBCEscaper/ODBCEscaper.h"

#include <string>
#include <vector>

namespace Drovo::Kevra::ReplacerTest
{
    inline std::string Translate(Support::ODBCEscaper::IReplacer& in_replacer, const std::string& in_text)
    {
        Support::ODBCEscaper escaper;
        return escaper.Apply(in_replacer, Support::drovo_wstring(in_text)).GetAsUTF8();
    }

    // "<key>[<parameter>|<parameter>...]" of the error the translation raised, or "translated: <text>".
    inline std::string ErrorOf(Support::ODBCEscaper::IReplacer& in_replacer, const std::string& in_text)
    {
        try
        {
            return "translated: " + Translate(in_replacer, in_text);
        }
        catch (const Support::ErrorException& error)
        {
            std::string text = error.GetMessageKeyOrText().GetAsUTF8() + "[";
            const std::vector<Support::drovo_wstring>& parameters = error.GetParameterTexts();
            for (std::size_t i = 0; i < parameters.size(); ++i)
            {
                text += (0 == i ? "" : "|") + parameters[i].GetAsUTF8();
            }
            if ((Support::DIAG_GENERAL_ERROR != error.GetDiagState()) || (100 != error.GetComponentId()))
            {
                text += " (not a driver HY000)";
            }
            return text + "]";
        }
    }

    struct Case
    {
        const char* m_input;
        const char* m_output;
    };
}

#endif
