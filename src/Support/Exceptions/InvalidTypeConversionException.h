// InvalidTypeConversionException: a support error raised by a conversion
// between value types that is not possible.
#ifndef DROVO_SUPPORT_EXCEPTIONS_INVALIDTYPECONVERSIONEXCEPTION_H
#define DROVO_SUPPORT_EXCEPTIONS_INVALIDTYPECONVERSIONEXCEPTION_H

#include "Support/Exceptions/SupportException.h"

namespace Drovo::Support
{

    class InvalidTypeConversionException : public SupportException
    {
    public:
        using SupportException::SupportException;
    };

} // namespace Drovo::Support

#endif
