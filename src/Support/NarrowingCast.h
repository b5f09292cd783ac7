// Checked integer narrowing. NarrowingCast<To>(value, function, file, line) makes four checks
// in a fixed order and hands each result to a failure reporter; the first failing check
// decides the text. ReportNarrowingFailure (the default) throws the number-cast ErrorException
// ("NumberCastError"); AbortNarrowingFailure ends the process through drovo_abort. Which
// reporter a cast uses is chosen where the cast is written.
#ifndef DROVO_SUPPORT_NARROWINGCAST_H
#define DROVO_SUPPORT_NARROWINGCAST_H

#include <cstdint>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace Drovo
{
    namespace Support
    {
        constexpr const char* NARROWING_CHECK_NEGATIVE = "trying to assign a negative number to an unsigned type.";
        constexpr const char* NARROWING_CHECK_MIN = "due to being outside the minimum bound of the new type.";
        constexpr const char* NARROWING_CHECK_MAX = "due to being outside the maximum bound of the new type.";
        constexpr const char* NARROWING_CHECK_BOUND = "due to being outside the bound of the new type.";

        // The platform's readable name of a type (demangled).
        std::string NarrowingTypeName(const std::type_info& in_type);

        // Trace "The cast failed: ..." and throw ErrorException (DIAG_GENERAL_ERROR, SUPPORT_ERROR,
        // "NumberCastError" with value, source type, destination type, check, function, line, file).
        [[noreturn]] void ThrowNarrowingFailure(const std::string& in_value, const std::string& in_sourceType,
                                                const std::string& in_destType, const char* in_check,
                                                const char* in_function, int32_t in_line, const char* in_file);

        // drovo_abort with "The cast failed: ..." under the caller's function, file and line.
        [[noreturn]] void AbortOnNarrowingFailure(const std::string& in_value, const std::string& in_sourceType,
                                                  const std::string& in_destType, const char* in_check,
                                                  const char* in_function, int32_t in_line, const char* in_file);

        template <typename S>
        std::string NarrowingValueText(S in_value)
        {
            std::ostringstream stream;
            if constexpr (std::is_signed_v<S>)
            {
                stream << static_cast<int64_t>(in_value);
            }
            else
            {
                stream << static_cast<uint64_t>(in_value);
            }
            return stream.str();
        }

        template <typename D, typename S>
        void ReportNarrowingFailure(bool in_pass, const char* in_function, int32_t in_line, S in_value,
                                    const char* in_file, const char* in_check)
        {
            if (in_pass)
            {
                return;
            }
            ThrowNarrowingFailure(NarrowingValueText(in_value), NarrowingTypeName(typeid(S)),
                                  NarrowingTypeName(typeid(D)), in_check, in_function, in_line, in_file);
        }

        template <typename D, typename S>
        void AbortNarrowingFailure(bool in_pass, const char* in_function, int32_t in_line, S in_value,
                                   const char* in_file, const char* in_check)
        {
            if (in_pass)
            {
                return;
            }
            AbortOnNarrowingFailure(NarrowingValueText(in_value), NarrowingTypeName(typeid(S)),
                                    NarrowingTypeName(typeid(D)), in_check, in_function, in_line, in_file);
        }

        template <typename D, typename S>
        using NarrowingReporter = void (*)(bool, const char*, int32_t, S, const char*, const char*);

        // The four checks with the reporter as an argument. Checks 2 and 3 look only at the value
        // as the new type would hold it; check 4 catches what they let through.
        template <typename D, typename S>
        void CheckNarrowing(S in_value, const char* in_function, const char* in_file, int32_t in_line,
                            NarrowingReporter<D, S> in_reporter)
        {
            static_assert(std::is_integral_v<D> && std::is_integral_v<S>, "integers only");
            const bool negative = std::is_signed_v<S> && (in_value < S(0));
            const D truncated = static_cast<D>(in_value);
            const bool truncatedNegative = std::is_signed_v<D> && (truncated < D(0));

            in_reporter(!(std::is_unsigned_v<D> && negative), in_function, in_line, in_value, in_file,
                        NARROWING_CHECK_NEGATIVE);
            in_reporter(!(negative && !truncatedNegative), in_function, in_line, in_value, in_file,
                        NARROWING_CHECK_MIN);
            in_reporter(!(!negative && truncatedNegative), in_function, in_line, in_value, in_file,
                        NARROWING_CHECK_MAX);
            in_reporter(static_cast<S>(truncated) == in_value, in_function, in_line, in_value, in_file,
                        NARROWING_CHECK_BOUND);
        }

        template <typename D, typename S>
        D NarrowingCast(S in_value, const char* in_function, const char* in_file, int32_t in_line,
                        NarrowingReporter<D, S> in_reporter = &ReportNarrowingFailure<D, S>)
        {
            CheckNarrowing<D, S>(in_value, in_function, in_file, in_line, in_reporter);
            return static_cast<D>(in_value);
        }
    }
}

// Raising and aborting forms at the call site.
#define DROVO_NARROWING_CAST(in_destType, in_value)                                                                    \
    ::Drovo::Support::NarrowingCast<in_destType>((in_value), __func__, __FILE__, __LINE__)
#define DROVO_NARROWING_CAST_OR_ABORT(in_destType, in_value)                                                           \
    ::Drovo::Support::NarrowingCast<in_destType>(                                                                      \
        (in_value), __func__, __FILE__, __LINE__,                                                                      \
        &::Drovo::Support::AbortNarrowingFailure<in_destType,                                                          \
                                                 std::remove_cv_t<std::remove_reference_t<decltype(in_value)>>>)

#endif
