// Thin wrappers over the C run time's bounded string, formatting, file and environment
// functions, so that callers need no platform switches, plus the bounded copies and ToString.
// The wrappers add no reporting of their own: a failure is their null or -1 result.
#ifndef DROVO_SUPPORT_DROVOTOOLS_H
#define DROVO_SUPPORT_DROVOTOOLS_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Tools/bytecopy.h"

namespace Drovo
{
    namespace Support
    {
        using drovo_string = std::string;

        using Drovo::drovo_memcpy;
        using Drovo::drovo_memmove;

        // Opens a file; the stream (also stored through out_file), or null.
        FILE* drovo_fopen(FILE** out_file, const char* in_fileName, const char* in_mode);

        // Formatted write to a stream; what vfprintf returns.
        int drovo_eprintf(FILE* io_stream, const char* in_format, ...) __attribute__((format(printf, 2, 3)));
        int drovo_veprintf(FILE* io_stream, const char* in_format, va_list in_args)
            __attribute__((format(printf, 2, 0)));

        // A heap copy of the variable's value (release with free), or null when unset.
        char* drovo_getenv(const char* in_name);
        char* drovo_getenv(const char* in_name, size_t* out_length);

        // Truncating formatting, always NUL-terminated: characters written, or -1 for a size of 0,
        // a cut text or a formatting failure.
        int32_t drovo_sprintf(char* out_buffer, size_t in_bufferSize, const char* in_format, ...)
            __attribute__((format(printf, 3, 4)));
        // -1 when in_count is not below the size; otherwise as drovo_sprintf.
        int32_t drovo_vsnprintf(char* out_buffer, size_t in_bufferSize, size_t in_count, const char* in_format,
                                va_list in_args) __attribute__((format(printf, 4, 0)));

        // The destination, or null when the arguments are null, the size is 0 or the text does not
        // fit (the destination is then left empty when it can hold the NUL).
        char* drovo_strcpy(char* out_dest, size_t in_destSize, const char* in_src);
        char* drovo_strcat(char* io_dest, size_t in_destSize, const char* in_src);
        // Copies at most in_count characters and a NUL.
        char* drovo_strncpy(char* out_dest, size_t in_destSize, const char* in_src, size_t in_count);

        // The C library's message for an errno value, at most 255 characters.
        std::string drovo_strerror(int32_t in_errorNumber);

        // Decimal text of the value.
        std::string ToString(uint64_t in_value);
    }
}

#endif
