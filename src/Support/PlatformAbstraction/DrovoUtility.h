#pragma once
// System error texts, descriptor checks and the location of this module.

#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class drovo_wstring;

    // The C library's message for an errno value.
    drovo_wstring GetErrorText(std::uint32_t in_errorCode);

    // The message for the calling thread's current errno (read first).
    drovo_wstring GetLastErrorText();

    // The dynamic loader's message for its last failure on this thread, or a
    // fixed text when it reports none. Reading it clears it.
    drovo_wstring GetDlErrorText();

    // No system message table exists for these here: "Unknown NTSTATUS " with
    // the status sign-extended to 64 bits as an unsigned decimal.
    drovo_wstring GetNtStatusText(std::int32_t in_status);

    // "Status Code: " followed by the code as an unsigned decimal.
    drovo_wstring GetStatusCodeText(std::uint32_t in_statusCode);

    // True when in_descriptor is an open file descriptor; otherwise traces why
    // at level 1 and returns false.
    bool IsValidHandle(int in_descriptor);

    // Absolute path of the shared object (or program) that holds this code,
    // found with dladdr; empty when it cannot be found.
    std::string GetModulePath();

    // The folder of GetModulePath, without a trailing "/"; empty when unknown.
    std::string GetModuleDirectory();
}
