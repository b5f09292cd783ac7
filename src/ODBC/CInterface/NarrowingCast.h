// NarrowingCast<std::int16_t, std::int32_t>: the bounded narrowing of the ANSI tasks' lengths
// and of SQLSetCursorName. It asks the checker four times, in a fixed order, whether the
// narrowing held (negative to unsigned, below the minimum, above the maximum, outside the
// bound); together the checks fail exactly for values outside -32768 to 32767. What a failed
// check does is the checker's business; the result is the low 16 bits of the value.
#ifndef DROVO_ODBC_CINTERFACE_NARROWINGCAST_H
#define DROVO_ODBC_CINTERFACE_NARROWINGCAST_H

#include <cstdint>

namespace Drovo::ODBC
{
    using NarrowingChecker = void (*)(bool in_passed, const char* in_functionName, std::int32_t in_line,
                                      std::int64_t in_value, const char* in_file, const char* in_message);

    template <typename TTo, typename TFrom>
    TTo NarrowingCast(TFrom in_value, NarrowingChecker in_checker, const char* in_functionName, const char* in_file,
                      std::int32_t in_line);

    template <>
    std::int16_t NarrowingCast<std::int16_t, std::int32_t>(std::int32_t in_value, NarrowingChecker in_checker,
                                                           const char* in_functionName, const char* in_file,
                                                           std::int32_t in_line);
}

#endif
