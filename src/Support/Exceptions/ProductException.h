// ProductException: a general error (DIAG_GENERAL_ERROR) named by a message
// key of the SUPPORT_ERROR component, or by a given message; row and column -1.
// StartupInitException reports a failed start-up of the support platform.
#ifndef DROVO_SUPPORT_EXCEPTIONS_PRODUCTEXCEPTION_H
#define DROVO_SUPPORT_EXCEPTIONS_PRODUCTEXCEPTION_H

#include "Support/Exceptions/ErrorException.h"

namespace Drovo::Support
{

    class ProductException : public ErrorException
    {
    public:
        explicit ProductException(const drovo_wstring& in_messageKey);
        ProductException(const drovo_wstring& in_messageKey, const std::vector<drovo_wstring>& in_parameterTexts);
        explicit ProductException(LocalizableDiagnostic&& in_message);
    };

    class StartupInitException : public ProductException
    {
    public:
        using ProductException::ProductException;
    };

    [[noreturn]] void ThrowProductException(const ProductException& in_exception);

} // namespace Drovo::Support

#endif
