// The exceptions the ODBC layer throws toward a data store from inside a data-store callback
// (parameter sources, parameter registration, parameter-set statuses): general errors (HY000)
// carrying the thrower's component and key. The subclasses add nothing but their type, so a data
// store can catch, for example, a read of a pushed parameter separately.
#ifndef DROVO_DSI_CALLBACKEXCEPTION_H
#define DROVO_DSI_CALLBACKEXCEPTION_H

#include "Support/Exceptions/ErrorException.h"

#include <vector>

namespace Drovo::DSI
{
    class CallbackException : public Support::ErrorException
    {
    public:
        CallbackException(std::int32_t in_componentId, const Support::drovo_wstring& in_messageKey,
                          const std::vector<Support::drovo_wstring>& in_parameters, std::int64_t in_rowNumber = -1,
                          std::int32_t in_columnNumber = -1);
        CallbackException(std::int32_t in_componentId, const Support::drovo_wstring& in_messageKey,
                          std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);
        // Another error's message, row and column, travelling as a callback error.
        CallbackException(Support::LocalizableDiagnostic in_message, std::int64_t in_rowNumber,
                          std::int32_t in_columnNumber);
        ~CallbackException() override;
    };

    // A call the callback's current phase does not allow.
    class BadStateException : public CallbackException
    {
    public:
        using CallbackException::CallbackException;
        ~BadStateException() override;
    };

    // An input value that is not there to read (pushed later, or the default).
    class NoDataInputParamException : public CallbackException
    {
    public:
        using CallbackException::CallbackException;
        ~NoDataInputParamException() override;
    };

    class ReadFromOutputParamException : public CallbackException
    {
    public:
        using CallbackException::CallbackException;
        ~ReadFromOutputParamException() override;
    };

    class WriteToDefaultParamException : public CallbackException
    {
    public:
        using CallbackException::CallbackException;
        ~WriteToDefaultParamException() override;
    };

    class WriteToInputParamException : public CallbackException
    {
    public:
        using CallbackException::CallbackException;
        ~WriteToInputParamException() override;
    };
}

#endif
