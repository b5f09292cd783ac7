// InvalidOperationException: an operation was called in a state that does not
// allow it. By convention a DV_ERR_INVALID_OPR error carries the function
// name, source file and line (DRN_LOCALIZABLE_STRING_VEC3).
#ifndef DROVO_SUPPORT_EXCEPTIONS_INVALIDOPERATIONEXCEPTION_H
#define DROVO_SUPPORT_EXCEPTIONS_INVALIDOPERATIONEXCEPTION_H

#include "Support/Exceptions/ErrorException.h"
#include "Support/SupportError.h"

namespace Drovo::Support
{

    class InvalidOperationException : public ErrorException
    {
    public:
        // SUPPORT_ERROR messages with the error's state, key, row and column.
        explicit InvalidOperationException(const SupportError& in_error);
        InvalidOperationException(const SupportError& in_error, const std::vector<drovo_wstring>& in_parameterTexts);
        InvalidOperationException(const SupportError& in_error, LocalizableParamList in_parameters);

        // The given state, the error's key under the given component.
        InvalidOperationException(DiagState in_diagState, std::int32_t in_componentId, const SupportError& in_error,
                                  const std::vector<drovo_wstring>& in_parameterTexts);
        InvalidOperationException(DiagState in_diagState, std::int32_t in_componentId, const SupportError& in_error,
                                  LocalizableParamList&& in_parameters);

        // The given state, key and component; row and column -1.
        InvalidOperationException(DiagState in_diagState, std::int32_t in_componentId,
                                  const drovo_wstring& in_messageKey,
                                  const std::vector<drovo_wstring>& in_parameterTexts);

        InvalidOperationException(DiagState in_diagState, LocalizableDiagnostic in_message);
    };

} // namespace Drovo::Support

#endif
