/*
 * Wraps dlopen, dlsym and dlclose in an object that owns one loader handle, and turns loader
 * failures into exceptions that carry the text of dlerror. Both constructors get their handle from
 * LoadModule; the one that takes a list moves on to the next path when a load fails or the
 * predicate says no. GetSymbol then works on the stored handle, and the destructor closes it. The
 * loader keeps one pending error text, which reading also clears, so old text is dropped before a
 * call and new text is fetched soon after a failure.
 */
#include "Support/PlatformAbstraction/SharedLibrary.h"

#include "Support/Drovo.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/ILogger.h"
#include "Support/PlatformAbstraction/DrovoUtility.h"
#include "Support/SupportError.h"
#include "Support/drovo_wstring.h"
#include "Tools/trace.h"

#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace Drovo::Support
{
    namespace
    {
        constexpr const char* SHARED_LIBRARY_LOG_NAMESPACE = "Drovo::Support";
        constexpr const char* SHARED_LIBRARY_LOG_CLASS = "SharedLibrary";

        drovo_wstring FromUtf8(const std::string& in_text)
        {
            return drovo_wstring(in_text.data(), static_cast<std::int32_t>(in_text.size()), ENC_UTF8);
        }

        // Fetches and clears the loader's pending error text. It is copied at once because a later
        // loader call may overwrite the buffer that dlerror returned. The fixed text covers a null
        // result, for example after dlsym found a symbol whose address is null.
        std::string TakeDlError()
        {
            const char* const text = dlerror();
            return text ? std::string(text) : std::string("no dynamic loader error reported");
        }

        // The path in double quotes, with its own double quotes doubled.
        drovo_wstring Escape(const drovo_wstring& in_path)
        {
            // The level is tested first so that the UTF-8 conversion is paid for only when the
            // line is traced.
            if (3 <= drovo_trace_verbosity())
            {
                drovo_trace(3, "`anonymous-namespace'::Escape", __FILE__, __LINE__, "%s", in_path.GetAsUTF8().c_str());
            }
            drovo_wstring escaped(in_path);
            // Inner quotes are doubled before the outer ones are added, or the outer ones would be
            // doubled too: a"b becomes a""b and then "a""b".
            escaped.Replace(drovo_wstring("\""), drovo_wstring("\"\""));
            escaped = drovo_wstring("\"") + escaped + drovo_wstring("\"");
            if (3 <= drovo_trace_verbosity())
            {
                drovo_trace(3, "`anonymous-namespace'::Escape", __FILE__, __LINE__, "%s", escaped.GetAsUTF8().c_str());
            }
            return escaped;
        }

        // Loads the program's own module (null path) or a library. A name that
        // the loader cannot find is tried once more in this module's folder
        // only; the search path is never widened. On failure returns null and
        // sets out_error to the loader's text.
        void* LoadModule(const drovo_wstring& in_path, std::string& out_error)
        {
            // Drops an error left by an earlier loader call, so that TakeDlError below reports on
            // this load.
            dlerror();
            if (in_path.IsNull())
            {
                // A null name yields a handle through which dlsym searches the program, the
                // libraries it was started with and those opened with RTLD_GLOBAL.
                void* const self = dlopen(nullptr, RTLD_NOW);
                if (!self)
                {
                    out_error = TakeDlError();
                }
                return self;
            }

            const std::string path = in_path.GetAsUTF8();
            // RTLD_NOW resolves all undefined references here, so a missing one fails the load
            // instead of a later call. RTLD_LOCAL keeps the library's symbols from satisfying
            // references of libraries loaded afterwards.
            void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (module)
            {
                return module;
            }
            // Saved before the second attempt, which would replace the loader's text. This first
            // reason is the one reported when no such file lies beside the module.
            out_error = TakeDlError();

            const std::string directory = GetModuleDirectory();
            // An absolute path names a single place, so it gets no second try. With the folder
            // /opt/app/lib, the name libx.so becomes /opt/app/lib/libx.so, while /usr/lib/libx.so
            // ends here.
            if (path.empty() || ('/' == path[0]) || directory.empty())
            {
                return nullptr;
            }
            const std::string besideModule = directory + "/" + path;
            module = dlopen(besideModule.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!module && (0 == access(besideModule.c_str(), F_OK)))
            {
                // The file is there but did not load: that reason is the useful one.
                out_error = TakeDlError();
            }
            return module;
        }

        // The load messages: a format with one or two narrow texts (an unused
        // second argument is ignored by the formatting).
        void LogLine(ILogger* in_log, std::int32_t in_callKind, std::int32_t in_line, const char* in_format,
                     const char* in_first, const char* in_second = "")
        {
            if (Impl::WillLogOrTr4ce(in_log, Impl::ToLogLevel(in_callKind)))
            {
                Impl::LogAndOrTr4ce(in_log, in_callKind, true, __FILE__, SHARED_LIBRARY_LOG_NAMESPACE, SHARED_LIBRARY_LOG_CLASS, SHARED_LIBRARY_LOG_CLASS, in_line,
                                    in_format, in_first, in_second);
            }
        }
    }

    SharedLibrary::SharedLibrary(const drovo_wstring& in_sharedLibraryPath, ILogger* in_log)
        : m_log(in_log), m_sharedLibraryPath(new drovo_wstring(in_sharedLibraryPath))
    {
        std::string error;
        m_module = LoadModule(in_sharedLibraryPath, error);
        // Both ways out of this block throw. The destructor does not run for a constructor that
        // throws, but with a null handle there is nothing to close.
        if (!m_module)
        {
            const drovo_wstring errorText = FromUtf8(error);
            if (in_sharedLibraryPath.IsNull())
            {
                Impl::TraceThrowSite("Drovo::Support::SharedLibrary::ThrowLoadError", __FILE__, __LINE__,
                                     "SupportException(SupportError(DV_ERR_PROCESS_HANDLE), "
                                     "DRN_LOCALIZABLE_STRING_VEC2(L\"GetModuleHandle\", GetLastErrorText()))");
                ThrowSupportException(
                    SupportException(SupportError(DV_ERR_PROCESS_HANDLE),
                                     std::vector<drovo_wstring>{drovo_wstring("GetModuleHandle"), errorText}));
            }
            Impl::TraceThrowSite("Drovo::Support::SharedLibrary::ThrowLoadError", __FILE__, __LINE__,
                                 "SupportException(SupportError(DV_ERR_LIB_LOAD), "
                                 "DRN_LOCALIZABLE_STRING_VEC2(Escape(in_sharedLibraryPath), GetLastErrorText()))");
            ThrowSupportException(SupportException(
                SupportError(DV_ERR_LIB_LOAD), std::vector<drovo_wstring>{Escape(in_sharedLibraryPath), errorText}));
        }

        if (!in_sharedLibraryPath.IsNull() && Impl::WillLogOrTr4ce(m_log, LOG_DEBUG))
        {
            const std::string escaped = Escape(in_sharedLibraryPath).GetAsUTF8();
            LogLine(m_log, LOG_CALL_DEBUG, __LINE__, "%s has been loaded", escaped.c_str());
        }
    }

    SharedLibrary::SharedLibrary(const std::vector<drovo_wstring>& in_sharedLibraryPaths,
                                 ISharedLibraryPredicate& in_predicate, ILogger* in_log)
        : m_log(in_log)
    {
        // An empty list is a caller's programming error and ends the process, instead of giving an
        // exception that names no library.
        if (in_sharedLibraryPaths.empty())
        {
            drovo_abort("Drovo::Support::SharedLibrary::SharedLibrary", __FILE__, __LINE__, "Assertion Failed: %s",
                        "!in_sharedLibraryPaths.empty()");
        }

        drovo_wstring listText("");
        for (const drovo_wstring& path : in_sharedLibraryPaths)
        {
            // The path joins the list before it is tried, so the final exception names failed and
            // rejected libraries alike, in the form "a.so", "b.so".
            const drovo_wstring escaped = Escape(path);
            if (!listText.IsEmpty())
            {
                listText += drovo_wstring(", ");
            }
            listText += escaped;

            std::string error;
            m_module = LoadModule(path, error);
            if (!m_module)
            {
                LogLine(m_log, LOG_CALL_WARNING, __LINE__, "Failed to load %s: %s", escaped.GetAsUTF8().c_str(),
                        error.c_str());
                continue;
            }

            // Stored before the predicate runs, because the predicate receives this object and may
            // call GetSharedLibraryPath, or GetSymbol, whose error message contains the path.
            m_sharedLibraryPath.Attach(new drovo_wstring(path));
            if (in_predicate.IsAcceptable(*this))
            {
                LogLine(m_log, LOG_CALL_DEBUG, __LINE__, "%s accepted by passed-in predicate.",
                        escaped.GetAsUTF8().c_str());
                return;
            }
            // A rejected library has to be closed here: the next round overwrites the handle, and
            // after the last round the constructor throws, so the destructor would not do it.
            dlclose(m_module);
            m_module = nullptr;
            m_sharedLibraryPath.Reset();
            LogLine(m_log, LOG_CALL_WARNING, __LINE__, "%s rejected by passed-in predicate.",
                    escaped.GetAsUTF8().c_str());
        }

        Impl::TraceThrowSite(
            "Drovo::Support::SharedLibrary::SharedLibrary", __FILE__, __LINE__,
            "SupportException(SupportError(DV_ERR_LIBS_LOAD), DRN_LOCALIZABLE_STRING_VEC1(libraryList))");
        ThrowSupportException(SupportException(SupportError(DV_ERR_LIBS_LOAD), std::vector<drovo_wstring>{listText}));
    }

    SharedLibrary::~SharedLibrary()
    {
        if (m_module)
        {
            dlclose(m_module);
        }
    }

    void* SharedLibrary::GetSymbol(const char* in_symbol, bool in_throwIfMissing)
    {
        dlerror();
        void* const address = dlsym(m_module, in_symbol);
        // Only the address decides: a symbol that exists with a null address counts as missing.
        if (address || !in_throwIfMissing)
        {
            return address;
        }

        const drovo_wstring errorText = FromUtf8(TakeDlError());
        // The path can be absent in two ways: no string object is stored, or the stored string is
        // itself null because the program's own module was loaded. Both must be tested before the
        // path is dereferenced and quoted below.
        if (m_sharedLibraryPath.IsNull() || m_sharedLibraryPath->IsNull())
        {
            Impl::TraceThrowSite("Drovo::Support::SharedLibrary::GetSymbol", __FILE__, __LINE__,
                                 "SupportException(SupportError(DV_ERR_LOAD_FCT_MAIN_PROC), "
                                 "DRN_LOCALIZABLE_STRING_VEC2(in_symbol, GetLastErrorText()))");
            ThrowSupportException(SupportException(SupportError(DV_ERR_LOAD_FCT_MAIN_PROC),
                                                   std::vector<drovo_wstring>{drovo_wstring(in_symbol), errorText}));
        }
        Impl::TraceThrowSite(
            "Drovo::Support::SharedLibrary::GetSymbol", __FILE__, __LINE__,
            "SupportException(SupportError(DV_ERR_LIB_FCT_LOAD), "
            "DRN_LOCALIZABLE_STRING_VEC3(Escape(m_sharedLibraryPath), in_symbol, GetLastErrorText()))");
        ThrowSupportException(SupportException(
            SupportError(DV_ERR_LIB_FCT_LOAD),
            std::vector<drovo_wstring>{Escape(*m_sharedLibraryPath), drovo_wstring(in_symbol), errorText}));
    }

    void* SharedLibrary::GetMainProgramSymbol(const char* in_symbol, bool in_throwIfMissing, ILogger* in_log)
    {
        // The temporary closes its handle on return. An address inside the program stays usable,
        // since dlclose does not unload the main program.
        SharedLibrary program(drovo_wstring(), in_log);
        return program.GetSymbol(in_symbol, in_throwIfMissing);
    }

    const drovo_wstring& SharedLibrary::GetSharedLibraryPath() const
    {
        // Allocated once and never deleted, so the returned reference stays valid even while
        // static objects are being destroyed at exit.
        static const drovo_wstring& s_noPath = *new const drovo_wstring();
        return m_sharedLibraryPath.IsNull() ? s_noPath : *m_sharedLibraryPath;
    }
}
