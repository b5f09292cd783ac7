#pragma once
// Shared steps of the wide-string, stream and ODBC string converters: opening an ICU converter
// by EncodingType and raising their ICU errors. Private to those converters.

#include <unicode/utypes.h>

#include "Support/EncodingType.h"

struct UConverter;

namespace Drovo::Support::ConverterSupport
{
    // Opens the converter ICUUtils::GetEncoding names. Success is a converter with U_ZERO_ERROR or
    // U_AMBIGUOUS_ALIAS_WARNING only; anything else traces "ucnv_open() failed with %s" and throws
    // "ICUCreateUConverterErr" with the converter name. No error callback is installed.
    UConverter* OpenConverter(EncodingType in_encoding);

    // Throws "ICUConvError" with the status in decimal and ICU's error name.
    [[noreturn]] void ThrowConvError(UErrorCode in_status);
}
