#include "Support/PlatformAbstraction/ConverterSupport.h"

#include <cstdint>

#include <unicode/ucnv.h>

#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/LocalizableDiagnostic.h"
#include "Support/PlatformAbstraction/ICUUtils.h"
#include "Tools/trace.h"

namespace Drovo::Support::ConverterSupport
{
    UConverter* OpenConverter(EncodingType in_encoding)
    {
        const char* name = ICUUtils::GetEncoding(in_encoding);
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open(name, &status);
        if (converter && (U_ZERO_ERROR == status || U_AMBIGUOUS_ALIAS_WARNING == status))
        {
            return converter;
        }
        if (converter)
        {
            // A converter that came back with a fallback or default warning is not the one asked for.
            ucnv_close(converter);
        }
        DROVO_TR4CE(1, "ucnv_open() failed with %s", u_errorName(status));
        DROVO_THROW(MakeErrorWith(SupportMessage::ICUCreateUConverterErr, name));
    }

    void ThrowConvError(UErrorCode in_status)
    {
        DROVO_THROW(
            MakeErrorWith(SupportMessage::ICUConvError, static_cast<std::int64_t>(in_status), u_errorName(in_status)));
    }
}
