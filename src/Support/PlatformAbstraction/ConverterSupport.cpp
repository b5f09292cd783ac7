#include "Support/PlatformAbstraction/ConverterSupport.h"

#include "Support/PlatformAbstraction/ICUConverterSupport.h"

namespace Drovo::Support::ConverterSupport
{
    // The platform's converters and the string type's direct path open converters and raise their
    // errors the same way; one implementation keeps the errors' parameters free of any converter.
    UConverter* OpenConverter(EncodingType in_encoding)
    {
        return Impl::OpenICUConverter(in_encoding).release();
    }

    void ThrowConvError(UErrorCode in_status)
    {
        Impl::ThrowICUConvError(in_status);
    }
}
