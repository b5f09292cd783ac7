// Support errors raised by type metadata: a bad precision or scale.
#ifndef DROVO_SUPPORT_EXCEPTIONS_BADTYPEMETADATAEXCEPTION_H
#define DROVO_SUPPORT_EXCEPTIONS_BADTYPEMETADATAEXCEPTION_H

#include "Support/Exceptions/SupportException.h"

namespace Drovo::Support
{

    class BadTypeMetadataException : public SupportException
    {
    public:
        using SupportException::SupportException;
    };

    class BadPrecisionException : public BadTypeMetadataException
    {
    public:
        using BadTypeMetadataException::BadTypeMetadataException;
    };

    class BadScaleException : public BadTypeMetadataException
    {
    public:
        using BadTypeMetadataException::BadTypeMetadataException;
    };

    [[noreturn]] void ThrowBadPrecisionException(const BadPrecisionException& in_exception);
    [[noreturn]] void ThrowBadScaleException(const BadScaleException& in_exception);

} // namespace Drovo::Support

#endif
