// ProductException: a general error (DIAG_GENERAL_ERROR) carrying a given message; row and
// column -1.
// StartupInitException reports a failed start-up of the support platform.
#ifndef DROVO_SUPPORT_EXCEPTIONS_PRODUCTEXCEPTION_H
#define DROVO_SUPPORT_EXCEPTIONS_PRODUCTEXCEPTION_H

#include "Support/Exceptions/ErrorException.h"

namespace Drovo::Support
{

    class ProductException : public ErrorException
    {
    public:
        // Raised by catalogue row (MakeProductError), so a bare key cannot drift from its
        // message file.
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
