/*
 * Narrows a 32-bit integer to 16 bits by truncation and hands the outcome of four range checks to
 * the caller's callback.
 */
#include "ODBC/CInterface/NarrowingCast.h"

#include "Support/DrovoAbort.h"

namespace Drovo::ODBC
{
template <>
std::int16_t NarrowingCast<std::int16_t, std::int32_t>(std::int32_t in_value, NarrowingChecker in_checker,
                                                       const char* in_functionName, const char* in_file,
                                                       std::int32_t in_line)
{
    DROVO_ASSERT(in_checker);
    // Two's complement truncation, well defined since C++20.
    const std::int16_t result = static_cast<std::int16_t>(in_value);
    // Passes for every value, as the target type is signed; the call only keeps the checker's
    // sequence complete.
    in_checker(true, in_functionName, in_line, in_value, in_file,
               "trying to assign a negative number to an unsigned type.");
    in_checker(!((in_value < 0) && (result >= 0)), in_functionName, in_line, in_value, in_file,
               "due to being outside the minimum bound of the new type.");
    // 40000 becomes -25536: the flipped sign fails this check and the last one.
    in_checker(!((in_value >= 0) && (result < 0)), in_functionName, in_line, in_value, in_file,
               "due to being outside the maximum bound of the new type.");
    // Catches what keeps its sign: 70000 becomes 4464, which passes the three checks above.
    in_checker(result == in_value, in_functionName, in_line, in_value, in_file,
               "due to being outside the bound of the new type.");
    return result;
}
}
