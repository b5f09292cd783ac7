/*
 * Passes a message prepared by the caller to DSIException with its row and column, leaving the
 * state to the base's general error.
 */
#include "DSI/Exceptions/BadDefaultParamException.h"

#include <utility>

namespace Drovo::DSI
{
    BadDefaultParamException::BadDefaultParamException(Support::LocalizableDiagnostic in_message,
                                                       std::int64_t in_rowNumber, std::int32_t in_columnNumber)
        : DSIException(std::move(in_message), in_rowNumber, in_columnNumber)
    {
    }

    BadDefaultParamException::~BadDefaultParamException() = default;
}
