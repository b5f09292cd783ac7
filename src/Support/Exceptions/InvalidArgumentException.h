// InvalidArgumentException: a caller passed an argument an operation cannot
// take. By convention a DV_ERR_INVALID_ARG error carries the function name,
// source file and line (DRN_LOCALIZABLE_STRING_VEC3).
#ifndef DROVO_SUPPORT_EXCEPTIONS_INVALIDARGUMENTEXCEPTION_H
#define DROVO_SUPPORT_EXCEPTIONS_INVALIDARGUMENTEXCEPTION_H

#include "Support/Exceptions/ErrorException.h"
#include "Support/SupportError.h"

namespace Drovo::Support
{

    class InvalidArgumentException : public ErrorException
    {
    public:
        // SUPPORT_ERROR messages with the error's state, key, row and column.
        explicit InvalidArgumentException(const SupportError& in_error);
        InvalidArgumentException(const SupportError& in_error, const std::vector<drovo_wstring>& in_parameterTexts);
        InvalidArgumentException(const SupportError& in_error, LocalizableParamList in_parameters);

        // The error's state and key under another component.
        InvalidArgumentException(const SupportError& in_error, std::int32_t in_componentId,
                                 LocalizableParamList&& in_parameters);

        // The given state, the error's key under the given component.
        InvalidArgumentException(DiagState in_diagState, std::int32_t in_componentId, const SupportError& in_error,
                                 const std::vector<drovo_wstring>& in_parameterTexts);

        // The given state, key and component; row and column -1.
        InvalidArgumentException(DiagState in_diagState, std::int32_t in_componentId,
                                 const drovo_wstring& in_messageKey,
                                 const std::vector<drovo_wstring>& in_parameterTexts);

        InvalidArgumentException(DiagState in_diagState, LocalizableDiagnostic in_message);
    };

    [[noreturn]] void ThrowInvalidArgumentException(const InvalidArgumentException& in_exception);

} // namespace Drovo::Support

#endif
