#pragma once
// A loaded dynamic library (or the program itself) and lookup of its symbols.
// A library name that cannot be loaded as given is tried once more in this
// module's own folder, never along a widened search path. Load and lookup
// failures throw SupportException with the library's load-error messages.
// Construction either succeeds with a library loaded or leaves nothing loaded.

#include "Support/AutoPtr.h"

#include <vector>

namespace Drovo::Support
{
    class drovo_wstring;
    class ILogger;
    class SharedLibrary;

    // Decides whether a freshly loaded library is the one wanted.
    class ISharedLibraryPredicate
    {
    public:
        virtual ~ISharedLibraryPredicate() = default;
        virtual bool IsAcceptable(SharedLibrary& in_library) = 0;
    };

    class SharedLibrary
    {
    public:
        // A null in_sharedLibraryPath stands for the program's own module.
        // in_log may be null and is not owned.
        SharedLibrary(const drovo_wstring& in_sharedLibraryPath, ILogger* in_log);

        // Keeps the first of the paths (non-empty list) that loads and that
        // in_predicate accepts; throws DV_ERR_LIBS_LOAD naming every path tried.
        SharedLibrary(const std::vector<drovo_wstring>& in_sharedLibraryPaths, ISharedLibraryPredicate& in_predicate,
                      ILogger* in_log);

        SharedLibrary(const SharedLibrary&) = delete;
        SharedLibrary& operator=(const SharedLibrary&) = delete;

        ~SharedLibrary();

        // The symbol's address, or null when missing and in_throwIfMissing is
        // false; throws when missing and in_throwIfMissing is true.
        void* GetSymbol(const char* in_symbol, bool in_throwIfMissing);

        // Looks a symbol up in the program's own module.
        static void* GetMainProgramSymbol(const char* in_symbol, bool in_throwIfMissing, ILogger* in_log);

        // The path the library was loaded from; null for the program's module.
        const drovo_wstring& GetSharedLibraryPath() const;

    private:
        ILogger* m_log;
        AutoPtr<drovo_wstring> m_sharedLibraryPath;
        void* m_module = nullptr;
    };
}
