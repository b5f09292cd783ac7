// Shared paths of the security classes: the status text of a failed call and the exception that
// carries it, and the user name both credential kinds report. The log line is written by the
// caller, which knows its own text.
#ifndef DROVO_SUPPORT_SECURITY_SECURITYFAILURE_H
#define DROVO_SUPPORT_SECURITY_SECURITYFAILURE_H

#include "Support/Security/SecurityApi.h"
#include "Support/SupportError.h"
#include "Support/drovo_wstring.h"

namespace Drovo::Support::SecurityImpl
{
    constexpr const char* LOG_NAMESPACE = "Drovo::Support";

    // The status's text; a failure to produce it falls back to the bare code.
    drovo_wstring StatusText(SecurityApi* in_securityApi, SecurityStatus in_status);

    // SupportException of in_error with the one parameter in_parameter.
    [[noreturn]] void Throw(SupportErrorType in_error, const drovo_wstring& in_parameter);

    // SupportException of in_error without parameters.
    [[noreturn]] void Throw(SupportErrorType in_error);

    // InvalidOperationException "InvalidOperation" naming the function, file and line.
    [[noreturn]] void ThrowInvalidOperation(const char* in_function, const char* in_file, int in_line);

    // Releases an implementation-allocated buffer, ignoring null.
    void FreeBuffer(SecurityApi* in_securityApi, void* in_buffer) noexcept;

    // The principal name for in_rawName (a name the implementation allocated, possibly null):
    // translated to the user-principal form when that works, else the raw name, else empty.
    // The raw buffer is released whatever happens.
    drovo_wstring TakeUserName(SecurityApi* in_securityApi, char16_t* in_rawName);
}

#endif
