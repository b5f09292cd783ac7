// Private helpers of the string type and the right trimmer for converting through ICU directly
// (before a platform exists): a scoped ICU converter opened by encoding, and the ICU errors.
#ifndef DROVO_SUPPORT_ICUCONVERTERSUPPORT_H
#define DROVO_SUPPORT_ICUCONVERTERSUPPORT_H

#include "Support/EncodingType.h"

#include <unicode/ucnv.h>

#include <memory>

namespace Drovo::Support::Impl
{
    struct UConverterCloser
    {
        void operator()(UConverter* in_converter) const noexcept { ucnv_close(in_converter); }
    };
    using UniqueUConverter = std::unique_ptr<UConverter, UConverterCloser>;

    // Opens the converter named by ICUUtils::GetEncoding. Only U_ZERO_ERROR and
    // U_AMBIGUOUS_ALIAS_WARNING count as success; otherwise throws ErrorException
    // ("ICUCreateUConverterErr", the converter name as its parameter).
    UniqueUConverter OpenICUConverter(EncodingType in_encoding);

    // Opens the converter of an encoding that is to carry narrow text (a string of bytes ended by
    // one zero byte). An encoding whose code units are wider than a byte (UTF-16 and UTF-32 in
    // either byte order, by whatever name) cannot: it is refused as one whose converter cannot be
    // opened, with the same error and parameter as OpenICUConverter.
    UniqueUConverter OpenICUNarrowConverter(EncodingType in_encoding);

    // Throws ErrorException ("ICUConvError", the status in decimal and ICU's error name).
    [[noreturn]] void ThrowICUConvError(UErrorCode in_status);
}

#endif
