#include "Support/PlatformAbstraction/ODBCInstaller.h"

#include "Support/Drovo.h"
#include "Support/DrovoSettingReader.h"
#include "Support/ProcessLocks.h"

#include <odbcinst.h>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <cstdio>
#include <vector>

namespace Drovo
{
    namespace Support
    {
        namespace ODBCInstaller
        {

            namespace
            {

                // unixODBC's installer library.
                constexpr const char* DEFAULT_INSTALLER_LIBRARY = "libodbcinst.so.2";

                static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "SQLWCHAR is 16-bit UTF-16 under unixODBC");

                // The library, loaded once and kept for the life of the process. Its start is made by
                // the first call alone while any other waits for it: unixODBC fills state of its own
                // on its first use without a lock (the folder of the system's files, kept in a static
                // buffer), which two setup requests' first calls at once wrote and read together.
                struct Binding
                {
                    OrderedMutex m_lock;
                    // Stored last, once the start is whole: a child of fork sees it whole or not.
                    std::atomic<void*> m_library{nullptr};
                    // Held across dlopen: fork takes it, so that a child never finds the library
                    // half loaded (the C library lets a fork handler be registered meanwhile).
                    ProcessLock m_lockEntry{"installer library loader", ProcessLockRank::Loaders, m_lock};
                };

                // Never destroyed, and registered with fork at load.
                Binding& s_binding = *new Binding();

                // A function of the library as it is being started.
                template <typename TFunction>
                TFunction Lookup(void* in_library, const char* in_name)
                {
                    return reinterpret_cast<TFunction>(::dlsym(in_library, in_name));
                }

                void* GetLibrary()
                {
                    void* library = s_binding.m_library.load(std::memory_order_acquire);
                    if (nullptr != library)
                    {
                        return library;
                    }
                    std::lock_guard lock(s_binding.m_lock);
                    library = s_binding.m_library.load(std::memory_order_acquire);
                    if (nullptr != library)
                    {
                        return library;
                    }
                    const std::string name = GetInstallerLibraryName();
                    void* loaded = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
                    if (nullptr == loaded)
                    {
                        const char* error = ::dlerror();
                        DROVO_TR4CE(1, "Failed to load %s: %s", name.c_str(),
                                    (nullptr != error) ? error : "unknown error");
                        return nullptr;
                    }
                    // unixODBC's own first use, made here before any other thread may call it: its
                    // locator of the system's odbc.ini finds and keeps that folder (not verified: a
                    // verification would make a missing file).
                    using Locator = int (*)(char*, int);
                    if (const auto locate = Lookup<Locator>(loaded, "_odbcinst_SystemINI"); nullptr != locate)
                    {
                        std::vector<char> path(FILENAME_MAX + 2, '\0');
                        static_cast<void>(locate(path.data(), 0));
                    }
                    s_binding.m_library.store(loaded, std::memory_order_release);
                    return loaded;
                }

                // The function of that name in the installer library, or null.
                template <typename TFunction>
                TFunction GetFunction(const char* in_name)
                {
                    void* library = GetLibrary();
                    if (nullptr == library)
                    {
                        return nullptr;
                    }
                    void* symbol = ::dlsym(library, in_name);
                    if (nullptr == symbol)
                    {
                        DROVO_TR4CE(1, "The installer library lacks %s", in_name);
                        return nullptr;
                    }
                    return reinterpret_cast<TFunction>(symbol);
                }

                inline LPCWSTR In(const char16_t* in_text)
                {
                    return reinterpret_cast<LPCWSTR>(in_text);
                }

            } // namespace

            std::string GetInstallerLibraryName()
            {
                std::vector<std::string> configured;
                try
                {
                    configured = DrovoSettingReader::GetODBCInstLibs();
                }
                catch (...)
                {
                    // Unreadable settings must not cost the installer functions: use the default.
                    DROVO_TR4CE(1, "Reading \"ODBCInstLib\" failed; using %s", DEFAULT_INSTALLER_LIBRARY);
                }
                return configured.empty() ? std::string(DEFAULT_INSTALLER_LIBRARY) : configured.front();
            }

            int SQLGetPrivateProfileStringW(const char16_t* in_section, const char16_t* in_entry,
                                            const char16_t* in_default, char16_t* out_buffer, int in_bufferSize,
                                            const char16_t* in_fileName)
            {
                const auto function =
                    GetFunction<decltype(&::SQLGetPrivateProfileStringW)>("SQLGetPrivateProfileStringW");
                if (nullptr == function)
                {
                    return 0;
                }
                return function(In(in_section), In(in_entry), In(in_default), reinterpret_cast<LPWSTR>(out_buffer),
                                in_bufferSize, In(in_fileName));
            }

            int SQLWritePrivateProfileStringW(const char16_t* in_section, const char16_t* in_entry,
                                              const char16_t* in_value, const char16_t* in_fileName)
            {
                const auto function =
                    GetFunction<decltype(&::SQLWritePrivateProfileStringW)>("SQLWritePrivateProfileStringW");
                if (nullptr == function)
                {
                    return 0;
                }
                return function(In(in_section), In(in_entry), In(in_value), In(in_fileName));
            }

            int SQLWriteDSNToIniW(const char16_t* in_dsn, const char16_t* in_driver)
            {
                const auto function = GetFunction<decltype(&::SQLWriteDSNToIniW)>("SQLWriteDSNToIniW");
                if (nullptr == function)
                {
                    return 0;
                }
                return function(In(in_dsn), In(in_driver));
            }

            int SQLRemoveDSNFromIniW(const char16_t* in_dsn)
            {
                const auto function = GetFunction<decltype(&::SQLRemoveDSNFromIniW)>("SQLRemoveDSNFromIniW");
                if (nullptr == function)
                {
                    return 0;
                }
                return function(In(in_dsn));
            }

            int SQLValidDSNW(const char16_t* in_dsn)
            {
                const auto function = GetFunction<decltype(&::SQLValidDSNW)>("SQLValidDSNW");
                if (nullptr == function)
                {
                    return 0;
                }
                return function(In(in_dsn));
            }

            int SQLGetConfigMode(std::uint16_t* out_configMode)
            {
                const auto function = GetFunction<decltype(&::SQLGetConfigMode)>("SQLGetConfigMode");
                if (nullptr == function)
                {
                    return 0;
                }
                static_assert(sizeof(UWORD) == sizeof(std::uint16_t), "16-bit configuration mode");
                return function(reinterpret_cast<UWORD*>(out_configMode));
            }

            int SQLGetPrivateProfileString(const char* in_section, const char* in_entry, const char* in_default,
                                           char* out_buffer, int in_bufferSize, const char* in_fileName)
            {
                using Function = int (*)(LPCSTR, LPCSTR, LPCSTR, LPSTR, int, LPCSTR);
                const auto function = GetFunction<Function>("SQLGetPrivateProfileString");
                return (nullptr == function)
                           ? 0
                           : function(in_section, in_entry, in_default, out_buffer, in_bufferSize, in_fileName);
            }

            int SQLWritePrivateProfileString(const char* in_section, const char* in_entry, const char* in_value,
                                             const char* in_fileName)
            {
                using Function = BOOL (*)(LPCSTR, LPCSTR, LPCSTR, LPCSTR);
                const auto function = GetFunction<Function>("SQLWritePrivateProfileString");
                return (nullptr == function) ? 0 : function(in_section, in_entry, in_value, in_fileName);
            }

            bool ForgetCachedProfiles()
            {
                using Function = BOOL (*)(LPCSTR, LPCSTR, LPCSTR, LPCSTR);
                const auto function = GetFunction<Function>("SQLWritePrivateProfileString");
                if (nullptr == function)
                {
                    return false;
                }
                // unixODBC forgets what it read only once one of its writes lands, and opens the file
                // by its name: the name of a file in memory, which exists only while this descriptor
                // does, so that nothing is left anywhere when the process is killed at any moment.
                // Without /proc (a chroot) nothing can be named so, and nothing is written.
                const int scratch = ::memfd_create("drovo-profiles", MFD_CLOEXEC);
                if (scratch < 0)
                {
                    return false;
                }
                // A path beginning with "/" is the file itself to unixODBC, outside its own folders.
                const std::string file = "/proc/self/fd/" + std::to_string(scratch);
                const BOOL written = function("Scratch", "Key", "Value", file.c_str());
                ::close(scratch);
                return 0 != written;
            }

            int SQLWriteDSNToIni(const char* in_dsn, const char* in_driver)
            {
                using Function = BOOL (*)(LPCSTR, LPCSTR);
                const auto function = GetFunction<Function>("SQLWriteDSNToIni");
                return (nullptr == function) ? 0 : function(in_dsn, in_driver);
            }

            int SQLRemoveDSNFromIni(const char* in_dsn)
            {
                using Function = BOOL (*)(LPCSTR);
                const auto function = GetFunction<Function>("SQLRemoveDSNFromIni");
                return (nullptr == function) ? 0 : function(in_dsn);
            }

            int SQLValidDSN(const char* in_dsn)
            {
                using Function = BOOL (*)(LPCSTR);
                const auto function = GetFunction<Function>("SQLValidDSN");
                return (nullptr == function) ? 0 : function(in_dsn);
            }

            bool GetDataSourceFilePath(std::uint16_t in_configMode, std::string& out_path)
            {
                // unixODBC's own locators of odbc.ini, the user's ($ODBCINI, else ~/.odbc.ini) and the
                // system's ($ODBCSYSINI/odbc.ini, else the installed one). Not verified: verifying
                // creates a missing file.
                using Locator = int (*)(char*, int);
                const char* const name = (ODBC_USER_DSN == in_configMode) ? "_odbcinst_UserINI" : "_odbcinst_SystemINI";
                const auto function = GetFunction<Locator>(name);
                if (nullptr == function)
                {
                    return false;
                }
                // The locators write at most FILENAME_MAX characters and a terminator.
                std::vector<char> path(FILENAME_MAX + 2, '\0');
                if (0 == function(path.data(), 0))
                {
                    return false;
                }
                out_path.assign(path.data());
                return !out_path.empty();
            }

            std::int16_t SQLPostInstallerErrorW(std::uint32_t in_errorCode, const char16_t* in_message)
            {
                const auto function = GetFunction<decltype(&::SQLPostInstallerErrorW)>("SQLPostInstallerErrorW");
                if (nullptr == function)
                {
                    return -1;
                }
                return function(static_cast<DWORD>(in_errorCode), In(in_message));
            }

            std::int16_t SQLPostInstallerError(std::uint32_t in_errorCode, const char* in_message)
            {
                const auto function = GetFunction<decltype(&::SQLPostInstallerError)>("SQLPostInstallerError");
                if (nullptr == function)
                {
                    return -1;
                }
                return function(static_cast<DWORD>(in_errorCode), in_message);
            }

        } // namespace ODBCInstaller
    }     // namespace Support
} // namespace Drovo
