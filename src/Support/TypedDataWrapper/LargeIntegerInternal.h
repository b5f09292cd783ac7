// Word-array helpers and throw sites shared by the two sources of LargeInteger; not for other
// callers.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_LARGEINTEGERINTERNAL_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_LARGEINTEGERINTERNAL_H

#include <cstdint>

namespace Drovo::Support::LargeIntegerInternal
{
    extern const char* const SOURCE_FILE;

    // SupportException DV_ERR_ZIV_NUMERIC_ARITHMETIC with the operation's name.
    [[noreturn]] void ThrowArithmeticOverflow(const char* in_operation);

    // InvalidArgumentException DV_ERR_INVALID_ARG_PARAM (operation, source file, line).
    [[noreturn]] void ThrowInvalidArgParam(const char* in_operation, std::int32_t in_line);

    // The count lowered past high zero words.
    std::uint16_t SignificantCount(const std::uint32_t* in_words, std::uint16_t in_count);

    // Bits needed for the word; 0 for 0.
    std::uint32_t BitLength(std::uint32_t in_word);

    // Multiplies in place; returns true (value partly scaled) when a fifteenth word is needed.
    bool MultiplyWordsInPlace(std::uint32_t* io_words, std::uint16_t& io_count, std::uint32_t in_multiplier);

    // Divides in place with truncation, lowers the count and returns the remainder.
    std::uint32_t DivideWordsInPlace(std::uint32_t* io_words, std::uint16_t& io_count, std::uint32_t in_divisor);
}

#endif
