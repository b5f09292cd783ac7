/*
 * Works out the driver library's folder and file name on demand, and answers small questions about
 * paths, exception texts, the host executable and the effective user. The three location getters
 * share one record: each takes its lock, lets ComputeLocation fill what is still null, and returns
 * a reference into the record. The joined path is built from the two parts when it is first asked
 * for. The other functions keep no state here.
 */
#include "DriverSupport/GeneralUtils/DSModuleLocation.h"

#include "DSI/Core/DSIDriverSingleton.h"
#include "DSI/Interfaces/IDriver.h"
#include "DSI/Messages/DSIMessageSource.h"
#include "Support/CriticalSection.h"
#include "Support/PlatformAbstraction/DrovoUtility.h"
#include "Support/ProcessLocks.h"

#include <climits>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace Drovo::DriverSupport
{
    namespace
    {
        struct ModuleLocation
        {
            Support::CriticalSection m_lock;
            Support::drovo_wstring m_directory;
            Support::drovo_wstring m_fileName;
            Support::drovo_wstring m_path;
            // Built with m_lock, so it must stay declared after it: members are constructed in the
            // order of declaration.
            Support::ProcessLock m_lockEntry{"driver module location", Support::ProcessLockRank::ModuleLocation,
                                             m_lock};
        };

        ModuleLocation& Location()
        {
            // Made with new and not deleted, so the references the getters return stay valid while
            // other static objects are destroyed at exit.
            static ModuleLocation& location = *new ModuleLocation();
            return location;
        }

        // Made at load, so that fork knows its lock before any thread can hold it, and no fork comes
        // while a thread makes it (a child would wait for ever for that making to end).
        [[maybe_unused]] ModuleLocation& s_locationAtLoad = Location();

        // Under the lock: fills directory and file name when the library can be found.
        void ComputeLocation(ModuleLocation& io_location)
        {
            // A null directory means "not found yet", so a failed search is tried again at the
            // next call. Once set, the texts are not written again; the getters rely on this, as
            // their callers read the references after the lock is released.
            if (!io_location.m_directory.IsNull())
            {
                return;
            }
            const std::string path = Support::GetModulePath();
            // For "/opt/lib/libx.so" the last slash is at 8: the directory becomes "/opt/lib/" and
            // the file name "libx.so".
            const std::size_t slash = path.rfind('/');
            if (std::string::npos == slash)
            {
                return;
            }
            io_location.m_directory = Support::drovo_wstring::CreateFromUTF8(path.substr(0, slash + 1));
            io_location.m_fileName = Support::drovo_wstring::CreateFromUTF8(path.substr(slash + 1));
        }
    }

    const Support::drovo_wstring& GetDriverModuleDirectory()
    {
        ModuleLocation& location = Location();
        Support::CriticalSectionLock lock(location.m_lock);
        ComputeLocation(location);
        return location.m_directory;
    }

    const Support::drovo_wstring& GetDriverModuleFileName()
    {
        ModuleLocation& location = Location();
        Support::CriticalSectionLock lock(location.m_lock);
        ComputeLocation(location);
        return location.m_fileName;
    }

    const Support::drovo_wstring& GetDriverModulePath()
    {
        ModuleLocation& location = Location();
        Support::CriticalSectionLock lock(location.m_lock);
        if (location.m_path.IsNull())
        {
            ComputeLocation(location);
            if (!location.m_directory.IsNull())
            {
                location.m_path = location.m_directory + location.m_fileName;
            }
        }
        return location.m_path;
    }

    bool IsSafeAbsolutePath(const std::string& in_path)
    {
        if (in_path.empty() || ('/' != in_path[0]))
        {
            return false;
        }
        // Compares whole segments: in "/a/../b" the second one runs from 3 to 5 and is refused,
        // while "/a..b" passes. For "/a/" the last round starts at the text's size with an empty
        // segment, which compare still allows.
        std::size_t start = 1;
        while (start <= in_path.size())
        {
            std::size_t end = in_path.find('/', start);
            if (std::string::npos == end)
            {
                end = in_path.size();
            }
            if (0 == in_path.compare(start, end - start, ".."))
            {
                return false;
            }
            start = end + 1;
        }
        return true;
    }

    Support::drovo_wstring GetExceptionMessageText(const Support::ErrorException& in_exception)
    {
        DSI::IDriver* driver = DSI::DSIDriverSingleton::GetInstance();
        if (nullptr == driver)
        {
            return Support::drovo_wstring();
        }
        // The counted reference keeps the source alive for the length of the call.
        const Support::SharedRef<DSI::DSIMessageSource> source = driver->GetMessageSource();
        return in_exception.GetMessageText(source.Get(), "en-US");
    }

    std::string GetHostApplicationPath()
    {
        char path[PATH_MAX];
        // readlink writes no terminating zero, so the text is built from the returned length.
        const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
        return (length <= 0) ? std::string() : std::string(path, static_cast<std::size_t>(length));
    }

    std::string GetCurrentUserName()
    {
        std::vector<char> buffer(4096);
        struct passwd entry
        {
        };
        struct passwd* result = nullptr;
        // getpwuid_r also returns 0 when the user has no entry, and then result is null, so both
        // are checked. The name points into buffer and is copied out by the return.
        if ((0 == ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result)) && (nullptr != result))
        {
            return result->pw_name;
        }
        return std::string();
    }
}
