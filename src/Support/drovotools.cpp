/*
 * Wraps C library calls for files, formatting, the environment and bounded strings so that bad
 * arguments and text that does not fit end in null or -1. The functions share no state.
 * drovo_sprintf runs through drovo_vsnprintf, and the short drovo_getenv through the long one, so
 * the checks sit in one place.
 */
#include "Support/drovotools.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace Drovo
{
    namespace Support
    {
        // With a null name or mode fopen is not called at all. The result also goes to out_file on
        // failure, so a caller's old pointer there is replaced by null.
        FILE* drovo_fopen(FILE** out_file, const char* in_fileName, const char* in_mode)
        {
            FILE* file = nullptr;
            if ((nullptr != in_fileName) && (nullptr != in_mode))
            {
                file = std::fopen(in_fileName, in_mode);
            }
            if (nullptr != out_file)
            {
                *out_file = file;
            }
            return file;
        }

        // The call uses up in_args, so a caller that needs the arguments again must va_copy them
        // first.
        int drovo_veprintf(FILE* io_stream, const char* in_format, va_list in_args)
        {
            return std::vfprintf(io_stream, in_format, in_args);
        }

        int drovo_eprintf(FILE* io_stream, const char* in_format, ...)
        {
            va_list args;
            va_start(args, in_format);
            const int result = std::vfprintf(io_stream, in_format, args);
            va_end(args);
            return result;
        }

        // The length is set to 0 before the early exits, so it is valid on every path. A value
        // "/bin" gives length 5. Null means a null name, an unset variable or a failed copy.
        char* drovo_getenv(const char* in_name, size_t* out_length)
        {
            if (nullptr != out_length)
            {
                *out_length = 0;
            }
            if (nullptr == in_name)
            {
                return nullptr;
            }
            const char* value = std::getenv(in_name);
            if (nullptr == value)
            {
                return nullptr;
            }
            // The array getenv returns belongs to the environment and may change with a later
            // setenv; the copy is the caller's.
            char* copy = strdup(value);
            if ((nullptr != copy) && (nullptr != out_length))
            {
                // Counted as the C run time does: the NUL included.
                *out_length = std::strlen(copy) + 1;
            }
            return copy;
        }

        char* drovo_getenv(const char* in_name)
        {
            return drovo_getenv(in_name, nullptr);
        }

        int32_t drovo_vsnprintf(char* out_buffer, size_t in_bufferSize, size_t in_count, const char* in_format,
                                va_list in_args)
        {
            // Requiring in_count below the size also rejects a size of 0, because no count is
            // below 0.
            if ((in_count >= in_bufferSize) || (nullptr == out_buffer) || (nullptr == in_format))
            {
                return -1;
            }
            const int written = std::vsnprintf(out_buffer, in_bufferSize, in_format, in_args);
            // vsnprintf returns the length the whole text needs. With a size of 8, "abcdefgh"
            // gives 8 and counts as cut, while 7 characters still fit beside the NUL.
            if ((written < 0) || (static_cast<size_t>(written) >= in_bufferSize))
            {
                return -1;
            }
            return written;
        }

        int32_t drovo_sprintf(char* out_buffer, size_t in_bufferSize, const char* in_format, ...)
        {
            // Tested first because in_bufferSize - 1 would wrap round for 0.
            if (0 == in_bufferSize)
            {
                return -1;
            }
            va_list args;
            va_start(args, in_format);
            const int32_t result = drovo_vsnprintf(out_buffer, in_bufferSize, in_bufferSize - 1, in_format, args);
            va_end(args);
            return result;
        }

        char* drovo_strcpy(char* out_dest, size_t in_destSize, const char* in_src)
        {
            if ((nullptr == out_dest) || (0 == in_destSize))
            {
                return nullptr;
            }
            if (nullptr == in_src)
            {
                out_dest[0] = '\0';
                return nullptr;
            }
            // The scan stops at in_destSize, so reaching that limit means there is no room for the
            // NUL. With a size of 4, "abc" fits and "abcd" leaves the destination empty.
            const size_t length = strnlen(in_src, in_destSize);
            if (length >= in_destSize)
            {
                out_dest[0] = '\0';
                return nullptr;
            }
            std::memcpy(out_dest, in_src, length + 1);
            return out_dest;
        }

        char* drovo_strcat(char* io_dest, size_t in_destSize, const char* in_src)
        {
            if ((nullptr == io_dest) || (0 == in_destSize))
            {
                return nullptr;
            }
            const size_t existing = strnlen(io_dest, in_destSize);
            // A destination without a NUL inside its size cannot be appended to. Here, and when
            // the text is too long, the text already held is dropped too.
            if ((nullptr == in_src) || (existing >= in_destSize))
            {
                io_dest[0] = '\0';
                return nullptr;
            }
            // The room includes the NUL: 5 characters in a size of 8 leave 3, enough for 2 more.
            const size_t room = in_destSize - existing;
            const size_t length = strnlen(in_src, room);
            if (length >= room)
            {
                io_dest[0] = '\0';
                return nullptr;
            }
            std::memcpy(io_dest + existing, in_src, length + 1);
            return io_dest;
        }

        char* drovo_strncpy(char* out_dest, size_t in_destSize, const char* in_src, size_t in_count)
        {
            if ((nullptr == out_dest) || (0 == in_destSize))
            {
                return nullptr;
            }
            if (nullptr == in_src)
            {
                out_dest[0] = '\0';
                return nullptr;
            }
            // Bounded by in_count, so the source needs no NUL within that many characters. With a
            // size of 4, "abcdef" and a count of 3 gives "abc"; a count of 4 fails instead of
            // cutting.
            const size_t length = strnlen(in_src, in_count);
            if (length >= in_destSize)
            {
                out_dest[0] = '\0';
                return nullptr;
            }
            std::memcpy(out_dest, in_src, length);
            // The NUL is written separately since the source may go on after in_count characters.
            out_dest[length] = '\0';
            return out_dest;
        }

        std::string drovo_strerror(int32_t in_errorNumber)
        {
            char text[256] = {};
            // The GNU strerror_r may return a static text instead of filling the buffer.
            const char* message = strerror_r(in_errorNumber, text, sizeof(text) - 1);
            if (nullptr == message)
            {
                return std::string();
            }
            // The message may not lie in text, so its length is bounded here as well.
            return std::string(message, strnlen(message, sizeof(text) - 1));
        }

        std::string ToString(uint64_t in_value)
        {
            std::ostringstream stream;
            stream << in_value;
            return stream.str();
        }
    }
}
