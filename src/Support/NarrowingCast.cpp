/*
 * Words a failed narrowing check for the reporters that the header's templates call. Both failure
 * functions fill one format, so a trace and an abort carry the same text, and the type names they
 * receive come from the demangling helper.
 */
#include "Support/NarrowingCast.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <vector>

#include "Support/DiagState.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/LocalizableDiagnostic.h"
#include "Support/drovo_wstring.h"
#include "Support/drovotools.h"
#include "Tools/trace.h"

namespace Drovo
{
    namespace Support
    {
        namespace
        {
            // Both users must pass four strings in just this order, value, source type,
            // destination type, check, since nothing but the position ties an argument to its %s.
            constexpr const char* CAST_FAILED_FORMAT =
                "The cast failed: source value: (%s), source type: (%s), destination type: (%s). Failed Check: (%s).";
        }

        std::string NarrowingTypeName(const std::type_info& in_type)
        {
            int status = 0;
            // The demangler returns a buffer it got from malloc, so the owner frees it with
            // std::free; the default delete would not match that allocation.
            std::unique_ptr<char, void (*)(void*)> demangled(
                abi::__cxa_demangle(in_type.name(), nullptr, nullptr, &status), &std::free);
            if ((0 == status) && (nullptr != demangled))
            {
                return std::string(demangled.get());
            }
            // A name that cannot be demangled is given in its mangled form, so a failure report
            // still names the type.
            return std::string(in_type.name());
        }

        void ThrowNarrowingFailure(const std::string& in_value, const std::string& in_sourceType,
                                   const std::string& in_destType, const char* in_check, const char* in_function,
                                   int32_t in_line, const char* in_file)
        {
            drovo_trace(1, in_function, in_file, in_line, CAST_FAILED_FORMAT, in_value.c_str(), in_sourceType.c_str(),
                        in_destType.c_str(), in_check);
            // The message takes its parameters by position, so this order must stay. A null
            // function or file becomes an empty string here, which keeps the later parameters in
            // their places.
            std::vector<drovo_wstring> parameters;
            parameters.reserve(7);
            parameters.emplace_back(in_value);
            parameters.emplace_back(in_sourceType);
            parameters.emplace_back(in_destType);
            parameters.emplace_back(in_check);
            parameters.emplace_back((nullptr != in_function) ? in_function : "");
            parameters.emplace_back(std::to_string(in_line));
            parameters.emplace_back((nullptr != in_file) ? in_file : "");
            throw MakeError(SupportMessage::NumberCastError, parameters, -1, -1);
        }

        void AbortOnNarrowingFailure(const std::string& in_value, const std::string& in_sourceType,
                                     const std::string& in_destType, const char* in_check, const char* in_function,
                                     int32_t in_line, const char* in_file)
        {
            drovo_abort(in_function, in_file, in_line, CAST_FAILED_FORMAT, in_value.c_str(), in_sourceType.c_str(),
                        in_destType.c_str(), in_check);
        }
    }
}
