// Call stack and module listing for the fatal reports and the trace.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <unistd.h>

#include "Support/CriticalSection.h"
#include "Support/ProcessLocks.h"
#include "Support/Step/StepUtilities.h"
#include "Tools/buf.h"
#include "Tools/trace.h"

namespace Drovo::Support
{
    namespace
    {
        constexpr int MAX_FRAMES = 256;

        // Every listing holds this lock from its first frame to its last module. Inside it the C
        // library's loader lock is held (backtrace may load the unwinder; dladdr looks addresses up
        // and dl_iterate_phdr walks the modules under it), and a fork copied at that moment would
        // leave the loader lock held in the child for ever: its next listing, dlopen or lookup
        // would wait on it. Registered with fork at load (Support/ProcessLocks.h), so that fork
        // waits until no thread is inside a listing. Its place in the lock order: taken from under
        // any lock up to the SQLWCHAR converter's (an exception is listed wherever it is raised);
        // under it only the trace's writes, its tag and the masked secrets; never with the trace's
        // start, which a listing finds done. Re-entrant, so that a fatal report begun inside a
        // listing lists again rather than waits on itself. Made on first use and never
        // destroyed: a listing may run from another file's start-up or at exit.
        CriticalSection& ListingLock()
        {
            static CriticalSection& s_listingLock = MakeProcessSection("stack listing", ProcessLockRank::StackListing);
            return s_listingLock;
        }

        // Made at load as well, so that fork knows it before any thread can hold it.
        [[maybe_unused]] CriticalSection& s_listingLockAtLoad = ListingLock();

        const char* BaseName(const char* in_path)
        {
            if ((nullptr == in_path) || ('\0' == in_path[0]))
            {
                return "";
            }
            const char* slash = std::strrchr(in_path, '/');
            return (nullptr != slash) ? slash + 1 : in_path;
        }

        struct ModuleWalk
        {
            void* m_context;
            StackLineWriter m_writer;
            bool m_sawProgram;
            bool m_sawModule;
        };

        int ListModule(struct dl_phdr_info* in_info, size_t, void* io_walk)
        {
            ModuleWalk* walk = static_cast<ModuleWalk*>(io_walk);
            if (!walk->m_sawModule)
            {
                // Where a test holds a listing while the loader's lock is held.
                walk->m_sawModule = true;
                StepUtilities::RecordStep("StackListing_ListModules");
            }
            const char* path = in_info->dlpi_name;
            char programPath[4096];
            if ((nullptr == path) || ('\0' == path[0]))
            {
                // The loader reports the program itself first, without a name.
                if (walk->m_sawProgram)
                {
                    return 0;
                }
                walk->m_sawProgram = true;
                const ssize_t length = readlink("/proc/self/exe", programPath, sizeof(programPath) - 1);
                programPath[(0 < length) ? length : 0] = '\0';
                path = programPath;
            }

            uintptr_t low = UINTPTR_MAX;
            uintptr_t high = 0;
            for (int i = 0; i < in_info->dlpi_phnum; ++i)
            {
                const ElfW(Phdr)& header = in_info->dlpi_phdr[i];
                if (PT_LOAD == header.p_type)
                {
                    const uintptr_t start = in_info->dlpi_addr + header.p_vaddr;
                    low = (start < low) ? start : low;
                    high = (start + header.p_memsz > high) ? start + header.p_memsz : high;
                }
            }
            if (UINTPTR_MAX == low)
            {
                low = in_info->dlpi_addr;
                high = low;
            }
            walk->m_writer(walk->m_context, 0, "\tName:\"%s\" Path:\"%s\" BaseAddress:%p Size:0x%X", BaseName(path),
                           path, reinterpret_cast<void*>(low), static_cast<unsigned>(high - low));
            return 0;
        }

        void FormatLine(buf* io_line, const char* in_format, va_list in_args)
        {
            buf_vprintf(io_line, in_format, in_args);
        }
    }

    void WriteStackTrace(void* in_context, StackLineWriter in_writer)
    {
        const CriticalSectionLock listing(ListingLock());
        void* frames[MAX_FRAMES];
        const int count = backtrace(frames, MAX_FRAMES);
        for (int i = 0; i < count; ++i)
        {
            // dladdr takes no allocation, so the listing still works when the heap is broken.
            Dl_info info;
            const uintptr_t address = reinterpret_cast<uintptr_t>(frames[i]);
            if ((0 != dladdr(frames[i], &info)) && (nullptr != info.dli_sname))
            {
                in_writer(in_context, 0, "\tat 0x%016" PRIxPTR " %s+0x%" PRIxPTR " (%s)", address, info.dli_sname,
                          address - reinterpret_cast<uintptr_t>(info.dli_saddr), BaseName(info.dli_fname));
            }
            else if ((0 != dladdr(frames[i], &info)) && (nullptr != info.dli_fname))
            {
                in_writer(in_context, 0, "\tat 0x%016" PRIxPTR " (%s+0x%" PRIxPTR ")", address,
                          BaseName(info.dli_fname), address - reinterpret_cast<uintptr_t>(info.dli_fbase));
            }
            else
            {
                in_writer(in_context, 0, "\tat 0x%016" PRIxPTR, address);
            }
        }

        in_writer(in_context, 0, "%s", "Modules loaded in current process:");
        ModuleWalk walk = {in_context, in_writer, false, false};
        dl_iterate_phdr(&ListModule, &walk);
        in_writer(in_context, 1, "%s", "<END OF MODULE LIST>");
    }

    void WriteStackLineToStream(void* in_context, int32_t, const char* in_format, ...)
    {
        FILE* stream = static_cast<FILE*>(in_context);
        va_list args;
        va_start(args, in_format);
        std::vfprintf(stream, in_format, args);
        va_end(args);
        std::fputs("\n", stream);
    }

    void WriteStackLineToTrace(void*, int32_t in_flush, const char* in_format, ...)
    {
        SavedErrorState saved;
        buf line;
        buf_auto(&line, drovo_buf_default_size);
        if (nullptr == line.data)
        {
            drovo_trace_fail("WriteStackLineToTrace", "buf_auto");
        }
        va_list args;
        va_start(args, in_format);
        FormatLine(&line, in_format, args);
        va_end(args);
        const pid_t tid = gettid();
        buf_printf(&line, " #%04X\n", static_cast<unsigned>(((tid >> 16) ^ tid) & 0xFFFF));
        drovo_trace_write(buf_rpos(&line), buf_leng(&line), 0 != in_flush);
        buf_free(&line);
        saved.Restore();
    }

    void WriteStackTraceToStream(FILE* io_stream)
    {
        std::fputs("Current stack trace:\n", io_stream);
        WriteStackTrace(io_stream, &WriteStackLineToStream);
        std::fflush(io_stream);
    }
}
