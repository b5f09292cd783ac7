/*
 * Turns a caught error into one listener record, choosing among four posting calls by two
 * questions: is there already message text, and is there a custom state. The error is only read,
 * and exactly one record is posted per call.
 */
#include "Support/Exceptions/ErrorPosting.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/IWarningListener.h"

namespace Drovo::Support
{
    void PostErrorToListener(IWarningListener& io_listener, const ErrorException& in_error)
    {
        if (in_error.HasMessageText())
        {
            // The custom state goes first because an error built from one may hold only
            // DIAG_GENERAL_ERROR as its diagnostic state, which would hide the specific state.
            if (in_error.HasCustomState())
            {
                io_listener.PostPreformattedError(in_error.GetCustomState(), in_error.GetComponentId(),
                                                  in_error.GetMessageKeyOrText(), in_error.GetRowNumber(),
                                                  in_error.GetColumnNumber());
                return;
            }
            io_listener.PostPreformattedError(in_error.GetDiagState(), in_error.GetComponentId(),
                                              in_error.GetMessageKeyOrText(), in_error.GetRowNumber(),
                                              in_error.GetColumnNumber());
            return;
        }
        // No text yet, so the key goes out with its parameters, added in their original order
        // because the message refers to them by position.
        LocalizableParamList parameters;
        for (const drovo_wstring& text : in_error.GetParameterTexts())
        {
            parameters.Add(text);
        }
        if (in_error.HasCustomState())
        {
            io_listener.PostError(in_error.GetCustomState(), in_error.GetComponentId(), in_error.GetMessageKeyOrText(),
                                  parameters, in_error.GetRowNumber(), in_error.GetColumnNumber());
            return;
        }
        io_listener.PostError(in_error.GetDiagState(), in_error.GetComponentId(), in_error.GetMessageKeyOrText(),
                              parameters, in_error.GetRowNumber(), in_error.GetColumnNumber());
    }
}
