// Failures of the number converter: text that is not a number (or a number
// that cannot be printed) and values out of the target's range.
#ifndef DROVO_SUPPORT_EXCEPTIONS_NUMBERCONVERSIONEXCEPTION_H
#define DROVO_SUPPORT_EXCEPTIONS_NUMBERCONVERSIONEXCEPTION_H

#include "Support/Exceptions/ProductException.h"

namespace Drovo::Support
{

    class NumberConversionException : public ProductException
    {
    public:
        using ProductException::ProductException;
    };

    class NumberConversionInvalidDataException : public NumberConversionException
    {
    public:
        using NumberConversionException::NumberConversionException;
    };

    class NumberConversionOutOfRangeException : public NumberConversionException
    {
    public:
        using NumberConversionException::NumberConversionException;
    };

} // namespace Drovo::Support

#endif
