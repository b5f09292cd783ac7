// SupportException: a failure of the support runtime named by a support error
// (its state, its key in the SUPPORT_ERROR messages, its row and column).
#ifndef DROVO_SUPPORT_EXCEPTIONS_SUPPORTEXCEPTION_H
#define DROVO_SUPPORT_EXCEPTIONS_SUPPORTEXCEPTION_H

#include "Support/Exceptions/ErrorException.h"
#include "Support/SupportError.h"

namespace Drovo::Support
{

    class SupportException : public ErrorException
    {
    public:
        explicit SupportException(const SupportError& in_error);
        SupportException(const SupportError& in_error, const std::vector<drovo_wstring>& in_parameterTexts);
        SupportException(const SupportError& in_error, LocalizableParamList in_parameters);
    };

    [[noreturn]] void ThrowSupportException(const SupportException& in_exception);

} // namespace Drovo::Support

#endif
