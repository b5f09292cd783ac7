// Handing a caught ErrorException to a warning listener as an error record: the same state, row,
// column and message, for code that reports a failure and carries on (a parameter set that fails
// while the others run).
#ifndef DROVO_SUPPORT_EXCEPTIONS_ERRORPOSTING_H
#define DROVO_SUPPORT_EXCEPTIONS_ERRORPOSTING_H

namespace Drovo::Support
{
    class ErrorException;
    class IWarningListener;

    // A finished text is posted as it stands; a message key with the texts of its parameters.
    void PostErrorToListener(IWarningListener& io_listener, const ErrorException& in_error);
}

#endif
