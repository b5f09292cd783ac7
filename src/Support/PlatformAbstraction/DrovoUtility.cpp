/*
 * Turns system error codes into wide text, tests descriptors and finds where this module lies on
 * disk. The errno functions funnel through ErrnoText, which yields a byte string, and FromUtf8,
 * which widens it; the status functions format a plain number instead. The descriptor check uses
 * ErrnoText directly for its trace. GetModuleDirectory cuts its answer out of what GetModulePath
 * returns.
 */
#include "Support/PlatformAbstraction/DrovoUtility.h"

#include "Support/Drovo.h"
#include "Support/drovo_wstring.h"
#include "Tools/trace.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace Drovo::Support
{
    namespace
    {
        drovo_wstring FromUtf8(const char* in_text)
        {
            return drovo_wstring(in_text, static_cast<std::int32_t>(std::strlen(in_text)), ENC_UTF8);
        }

        std::string ErrnoText(int in_errorCode)
        {
            char buffer[256] = {};
            // The GNU form may return a static text instead of filling the buffer.
            const char* const text = strerror_r(in_errorCode, buffer, sizeof(buffer));
            return text ? std::string(text) : std::string("Unknown error ") + std::to_string(in_errorCode);
        }
    }

    drovo_wstring GetErrorText(std::uint32_t in_errorCode)
    {
        return FromUtf8(ErrnoText(static_cast<int>(in_errorCode)).c_str());
    }

    drovo_wstring GetLastErrorText()
    {
        // Copied before anything else runs, since building the text may itself change errno.
        const int errorCode = errno;
        return GetErrorText(static_cast<std::uint32_t>(errorCode));
    }

    drovo_wstring GetDlErrorText()
    {
        const char* const text = dlerror();
        return FromUtf8(text ? text : "no dynamic loader error reported");
    }

    drovo_wstring GetNtStatusText(std::int32_t in_status)
    {
        // Widening through int64_t first keeps the sign: -1 prints as 18446744073709551615, while
        // a direct step through uint32_t would give 4294967295.
        const std::uint64_t widened = static_cast<std::uint64_t>(static_cast<std::int64_t>(in_status));
        return drovo_wstring(std::string("Unknown NTSTATUS ") + std::to_string(widened));
    }

    drovo_wstring GetStatusCodeText(std::uint32_t in_statusCode)
    {
        return drovo_wstring(std::string("Status Code: ") + std::to_string(in_statusCode));
    }

    bool IsValidHandle(int in_descriptor)
    {
        // Must be built before fcntl, which sets errno on a closed descriptor. Restore comes last
        // on the failing path, after the trace has read the new errno.
        const SavedErrorState savedErrors;
        if (-1 != fcntl(in_descriptor, F_GETFD))
        {
            return true;
        }
        if (!drovo_trace_is_off())
        {
            const std::string text = ErrnoText(errno);
            drovo_trace(1, "Drovo::Support::IsValidHandle", __FILE__, __LINE__, "fcntl(F_GETFD) failed: %s",
                        text.c_str());
        }
        savedErrors.Restore();
        return false;
    }

    std::string GetModulePath()
    {
        Dl_info info{};
        if ((0 != dladdr(reinterpret_cast<const void*>(&GetModulePath), &info)) && info.dli_fname &&
            ('\0' != info.dli_fname[0]))
        {
            char resolved[PATH_MAX];
            if (realpath(info.dli_fname, resolved))
            {
                return resolved;
            }
        }
        // A program linked statically with this code names itself here.
        char path[PATH_MAX];
        // readlink writes no terminating zero, so the string is built from the returned length.
        const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
        if (length <= 0)
        {
            return std::string();
        }
        return std::string(path, static_cast<std::size_t>(length));
    }

    std::string GetModuleDirectory()
    {
        const std::string path = GetModulePath();
        const std::size_t slash = path.rfind('/');
        if (std::string::npos == slash)
        {
            return std::string();
        }
        // "/usr/lib/libx.so" gives "/usr/lib". A module directly under the root gives "/", because
        // cutting at position 0 would leave an empty text, which means unknown.
        return (0 == slash) ? std::string("/") : path.substr(0, slash);
    }
}
