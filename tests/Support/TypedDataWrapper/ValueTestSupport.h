// Helpers of the value-type tests: the message key and parameters of the error an action raises.
#ifndef DROVO_TESTS_SUPPORT_TYPEDDATAWRAPPER_VALUETESTSUPPORT_H
#define DROVO_TESTS_SUPPORT_TYPEDDATAWRAPPER_VALUETESTSUPPORT_H

#include "Support/Exceptions/ErrorException.h"
#include "Support/drovo_wstring.h"

#include <string>
#include <vector>

namespace Drovo::Support::ValueTest
{
    struct RaisedError
    {
        std::string m_key;
        std::vector<std::string> m_parameters;
    };

    // "none" when the action raised nothing.
    template <typename Action>
    RaisedError Raised(Action&& in_action)
    {
        try
        {
            in_action();
        }
        catch (const ErrorException& e)
        {
            RaisedError error{e.GetMessageKeyOrText().GetAsUTF8(), {}};
            for (const drovo_wstring& parameter : e.GetParameterTexts())
            {
                error.m_parameters.push_back(parameter.GetAsUTF8());
            }
            return error;
        }
        return RaisedError{"none", {}};
    }

    template <typename Action>
    std::string RaisedKey(Action&& in_action)
    {
        return Raised(in_action).m_key;
    }
}

#endif
