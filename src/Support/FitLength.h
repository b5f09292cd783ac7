// A length carried into a narrower length argument of the call interface (SQLSMALLINT,
// SQLINTEGER): a capacity handed on to an inner call, or a full text length handed back.
// It is clamped to what the argument holds, never cut to its low bits: a capacity larger than
// an inner call's argument offers what that argument can say (the text is then measured and cut
// as usual, 01004), and a text longer than the caller's length argument can count did not fit
// any buffer that argument can describe either, so its length reads as the largest it holds.
// Every ANSI-to-wide step and every wide length handed back through a narrower argument goes
// through here.
#ifndef DROVO_SUPPORT_FITLENGTH_H
#define DROVO_SUPPORT_FITLENGTH_H

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Drovo::Support
{
    template <typename T>
    constexpr T FitLength(std::int64_t in_length) noexcept
    {
        static_assert(std::is_integral_v<T> && std::is_signed_v<T> && (sizeof(T) <= sizeof(std::int32_t)),
                      "a length argument of the call interface");
        return static_cast<T>(std::clamp<std::int64_t>(in_length, std::numeric_limits<T>::min(),
                                                       std::numeric_limits<T>::max()));
    }
}

#endif
