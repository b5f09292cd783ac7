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

    // Whether text made by a converter of this kind can be narrow text: a string of bytes ended by
    // one zero byte, each piece of which reads the same wherever it stands, so that pieces can be
    // cut, joined, measured and converted one by one. Decided by ICU's kind of the converter, never
    // by its name, so that every spelling and alias of an encoding gets the same answer.
    bool IsNarrowTextConverter(const UConverter* in_converter);

    // Opens the converter of an encoding that is to carry narrow text. An encoding that cannot
    // (IsNarrowTextConverter: UTF-16, UTF-32, the ISO-2022 family, HZ, ...) is refused as one
    // whose converter cannot be opened, with the same error and parameter as OpenICUConverter.
    UniqueUConverter OpenICUNarrowConverter(EncodingType in_encoding);

    // Throws ErrorException ("ICUConvError", the status in decimal and ICU's error name).
    [[noreturn]] void ThrowICUConvError(UErrorCode in_status);
}

#endif
