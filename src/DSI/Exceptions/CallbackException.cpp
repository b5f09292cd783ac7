/*
 * Builds callback errors directly on ErrorException rather than DSIException, so a handler for
 * DSIException does not catch them. All three constructors fix the state to a general error, and
 * the caller supplies the component or a finished message.
 */
#include "DSI/Exceptions/CallbackException.h"

namespace Drovo::DSI
{
    CallbackException::CallbackException(std::int32_t in_componentId, const Support::drovo_wstring& in_messageKey,
                                         const std::vector<Support::drovo_wstring>& in_parameters,
                                         std::int64_t in_rowNumber, std::int32_t in_columnNumber)
        : ErrorException(Support::DIAG_GENERAL_ERROR, in_componentId, in_messageKey, in_parameters, in_rowNumber,
                         in_columnNumber)
    {
    }

    CallbackException::CallbackException(std::int32_t in_componentId, const Support::drovo_wstring& in_messageKey,
                                         std::int64_t in_rowNumber, std::int32_t in_columnNumber)
        : ErrorException(Support::DIAG_GENERAL_ERROR, in_componentId, in_messageKey, in_rowNumber, in_columnNumber)
    {
    }

    // No component is asked for, since the message already carries its own origin; an error
    // rethrown this way loses its former state but keeps its text.
    CallbackException::CallbackException(Support::LocalizableDiagnostic in_message, std::int64_t in_rowNumber,
                                         std::int32_t in_columnNumber)
        : ErrorException(Support::DIAG_GENERAL_ERROR, std::move(in_message), in_rowNumber, in_columnNumber)
    {
    }

    CallbackException::~CallbackException() = default;
    // The subclasses inherit their constructors, so their destructors are all they need defined
    // here.
    BadStateException::~BadStateException() = default;
    NoDataInputParamException::~NoDataInputParamException() = default;
    ReadFromOutputParamException::~ReadFromOutputParamException() = default;
    WriteToDefaultParamException::~WriteToDefaultParamException() = default;
    WriteToInputParamException::~WriteToInputParamException() = default;
}
