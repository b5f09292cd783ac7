// Hexadecimal text into bytes, for binary parameters given as text: two digits a byte, the first
// the high four bits, either case, an optional "0x" or "0X" prefix (on text longer than the
// prefix) and trailing spaces ignored. Returns the bytes decoded and written, at most
// in_capacity; more pairs than that post "StrRightTrunc" (a warning). A character that is no
// digit, a space before the last digit (which would cut the value short) or a last digit without
// its pair posts "InvalidCharValForCast" and returns 0 (nothing stored).
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONFUNCTORS_HEXTEXTTOBINARY_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONFUNCTORS_HEXTEXTTOBINARY_H

#include <cstddef>
#include <cstdint>

namespace Drovo::Support
{
    class IConversionListener;

    // The value of one hexadecimal digit of either case, or -1.
    int HexDigitValue(char in_digit);

    std::int64_t ConvertHexTextToBinary(const char* in_text, std::size_t in_length, std::uint8_t* out_target,
                                        std::int64_t in_capacity, IConversionListener* in_listener);
}

#endif
