/*
 * Keeps one reference-counted support object per process and answers questions about the host
 * process. Start-ups and teardowns are counted under a single process lock; the object is built
 * when the count leaves zero and deleted when it returns there, so its constructor and destructor
 * both run with that lock held. The wide-string and stream converters and the locale name are made
 * during construction, while the ODBC converter and the OpenSSL wrapper wait for their first
 * request. The standard-error echo is a separate atomic flag that outlives the object. The user,
 * path and locale queries read the system afresh on each call.
 */
#include "Support/PlatformAbstraction/Platform.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <vector>

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <unicode/locid.h>

#include "Support/Drovo.h"
#include "Support/PlatformAbstraction/ODBCStringConverter.h"
#include "Support/PlatformAbstraction/ThreadSafeLazy.h"
#include "Support/PlatformAbstraction/WideStreamConverterFactory.h"
#include "Support/PlatformAbstraction/WideStringConverter.h"
#include "Support/SharedRef.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/drovo_wstring.h"
#include "Tools/sock.h"
#include "Support/ProcessLocks.h"

namespace Drovo::Support
{
    namespace
    {
        // Non-null exactly while a start-up is outstanding. GetPlatform reads it without the lock,
        // so a caller needs a start-up of its own still unmatched for the pointer to stay valid.
        Platform* s_platform = nullptr;
        // Written under the platform lock; atomic so that the entry messages may read it before locking.
        std::atomic<std::int32_t> s_initCount{0};
        std::atomic<bool> s_logToStdErr{false};

        // Guards s_platform, s_initCount and the lazy ODBC string converter. Not recursive: no
        // operation asks for it while its thread already holds it.
        Support::OrderedMutex& PlatformLock()
        {
            // A function-local static is built on first use, so a static initialiser in another
            // source file can take the lock before this file's own statics have run.
            static Support::OrderedMutex& s_lock =
                Support::MakeProcessMutex("platform", Support::ProcessLockRank::OuterLeaf);
            return s_lock;
        }

        // Made at load as well, so that fork knows it before any thread can hold it.
        [[maybe_unused]] Support::OrderedMutex& s_platformLockAtLoad = PlatformLock();

        // Releases the platform's reference to the OpenSSL wrapper as a SharedRef release does.
        struct OpenSslWrapperDeleter
        {
            static void Release(ThreadSafeSharedObject* in_wrapper) noexcept
            {
                if (in_wrapper)
                {
                    in_wrapper->Release();
                }
            }
        };
    }

    // The holder of the process's OpenSSL wrapper. The wrapper's definition lives with the
    // crypto-library binding above this layer, so the holder keeps the wrapper's shared-object
    // base, named by the creator, and releases its reference through it.
    class OpenSslWrapperSingleton final
        : public ThreadSafeLazy<const OpenSslWrapper, OpenSslWrapperSingleton, NonDeleter<const OpenSslWrapper>,
                                Platform::OpenSSLWrapperFactory>
    {
    public:
        // NonDeleter keeps the lazy base from deleting the wrapper, whose type is incomplete here;
        // the destructor gives back the one reference instead, and the wrapper lives on if others
        // still hold references.
        OpenSslWrapperSingleton()
            : ThreadSafeLazy("OpenSSL wrapper singleton", ProcessLockRank::OpenSslWrapperSingleton), m_sharedObject(nullptr)
        {
        }
        ~OpenSslWrapperSingleton() { OpenSslWrapperDeleter::Release(m_sharedObject); }

    protected:
        const OpenSslWrapper* DoCreateInstance(const Platform::OpenSSLWrapperFactory* in_openSSLWrapperFactory) override
        {
            DROVO_ASSERT(in_openSSLWrapperFactory);
            const OpenSslWrapper* wrapper = in_openSSLWrapperFactory->CreateInstance();
            // A null wrapper leaves m_sharedObject null, and the release in the destructor then
            // does nothing.
            if (wrapper)
            {
                m_sharedObject = in_openSSLWrapperFactory->GetSharedObject(wrapper);
            }
            return wrapper;
        }
        using ThreadSafeLazy::DoCreateInstance;

    private:
        ThreadSafeSharedObject* m_sharedObject;
    };

    // Only the call that finds the count at zero uses in_driverType; AddDriverType is what merges
    // further kinds into a running platform.
    Platform* Platform::InitializePlatform(bool in_logToStdErr, DriverType in_driverType)
    {
        if (in_logToStdErr)
        {
            // The count is read before locking, so another thread may have changed it by the time
            // this call acts on it.
            DROVO_TR4CE(1, "Entering Drovo::Platform::InitializePlatform(true) with s_initCount ==%d.",
                        static_cast<int>(s_initCount.load()));
        }
        std::lock_guard lock(PlatformLock());
        if (0 == s_initCount)
        {
            DROVO_ASSERT(!s_platform);
            // If construction throws, the count is still zero and s_platform still null, so the
            // next call starts afresh. The constructor must not call anything that takes the
            // platform lock, such as GetODBCStringConverter, because the lock is not recursive.
            s_platform = new Platform(in_logToStdErr, in_driverType);
        }
        else if (in_logToStdErr)
        {
            DROVO_ASSERT(s_platform);
            s_logToStdErr.exchange(true);
        }
        ++s_initCount;
        return s_platform;
    }

    void Platform::UninitializePlatform()
    {
        if (s_logToStdErr.load())
        {
            DROVO_TR4CE(1, "Entering Drovo::Platform::UninitializePlatform() with s_initCount ==%d.",
                        static_cast<int>(s_initCount.load()));
        }
        std::lock_guard lock(PlatformLock());
        DROVO_ASSERT(s_initCount.load());
        DROVO_ASSERT(s_platform);
        // fetch_sub returns the count before the subtraction: with two start-ups outstanding it
        // yields 2 and the platform stays, and the next call yields 1 and deletes it.
        if (1 == s_initCount.fetch_sub(1))
        {
            delete s_platform;
            s_platform = nullptr;
        }
    }

    Platform* Platform::GetPlatform()
    {
        return s_platform;
    }

    std::int32_t Platform::GetInitCount()
    {
        std::lock_guard lock(PlatformLock());
        return s_initCount.load();
    }

    void Platform::LogToStdErr(const std::string& in_message)
    {
        // The message goes through "%s" so that percent signs inside it are not taken as format
        // directives.
        drovo_trace(1, __func__, __FILE__, __LINE__, "%s", in_message.c_str());
        if (s_logToStdErr.load())
        {
            std::fprintf(stderr, "%s\n", in_message.c_str());
        }
    }

    void Platform::ReportToStdErr(const std::string& in_message)
    {
        drovo_trace(1, __func__, __FILE__, __LINE__, "%s", in_message.c_str());
        std::fprintf(stderr, "%s\n", in_message.c_str());
        // Pushes the text out at once even if the application has given standard error a buffer.
        std::fflush(stderr);
    }

    void Platform::SetLogToStdErr(bool in_logToStdErr)
    {
        s_logToStdErr.exchange(in_logToStdErr);
    }

    Platform::Platform(bool in_logToStdErr, DriverType in_driverType)
        : m_odbcStringConverter(nullptr), m_wStringConverter(nullptr), m_streamConverterFactory(nullptr),
          m_localeName(nullptr), m_openSslWrapper(nullptr), m_driverTypes(in_driverType)
    {
        // The destructor does not run for an object whose constructor throws, so the catch block
        // frees what was made. The members start as null, which makes deleting those not yet
        // reached harmless; the wrapper holder comes last and needs no clean-up there.
        try
        {
            m_wStringConverter = new WideStringConverter();
            m_streamConverterFactory = new WideStreamConverterFactory(true);
            m_localeName = new drovo_wstring(icu::Locale::getDefault().getName());
            m_openSslWrapper = new OpenSslWrapperSingleton();
        }
        catch (...)
        {
            delete m_localeName;
            delete m_streamConverterFactory;
            delete m_wStringConverter;
            throw;
        }
        // The first start-up sets the echo either way: false here overrides an earlier
        // SetLogToStdErr(true).
        s_logToStdErr.exchange(in_logToStdErr);
        // Comes after the allocations, so a failure among them never leaves a sock_init without
        // its sock_exit.
        sock_init();
    }

    Platform::~Platform()
    {
        sock_exit();
        delete m_odbcStringConverter;
        delete m_wStringConverter;
        delete m_streamConverterFactory;
        delete m_localeName;
        delete m_openSslWrapper;
    }

    IWStringConverter* Platform::GetWStringConverter()
    {
        return m_wStringConverter;
    }

    IODBCStringConverter* Platform::GetODBCStringConverter()
    {
        // Creation happens under the platform lock, so two threads asking at once get the same
        // converter. A caller must not already hold that lock.
        std::lock_guard lock(PlatformLock());
        if (!m_odbcStringConverter)
        {
            m_odbcStringConverter = new ODBCStringConverter();
        }
        return m_odbcStringConverter;
    }

    IWideStreamConverterFactory* Platform::GetWideStreamConverterFactory()
    {
        return m_streamConverterFactory;
    }

    const drovo_wstring& Platform::GetLocaleName() const
    {
        return *m_localeName;
    }

    const OpenSslWrapper* Platform::GetOpenSslWrapper(const OpenSSLWrapperFactory* in_creator)
    {
        // Takes no platform lock; the lazy holder does the creation. in_creator must not be null
        // while the wrapper has yet to be made.
        return m_openSslWrapper->GetInstance(in_creator);
    }

    void Platform::AddDriverType(DriverType in_driverType)
    {
        // SERVER stands alone: adding SERVER to SERVER is accepted and changes nothing, while
        // mixing it with another kind in either order aborts. Adding ODBC to ODBC leaves the value
        // at 2.
        if (SERVER == m_driverTypes)
        {
            if (SERVER != in_driverType)
            {
                DROVO_ABORT("Platform DriverType is already set to SERVER");
            }
            return;
        }
        if (SERVER == in_driverType)
        {
            DROVO_ABORT("Platform DriverType::SERVER can't be combined with other driver types.");
        }
        m_driverTypes |= in_driverType;
    }

    bool Platform::IsDriverType(DriverType in_driverType) const
    {
        // True only when every bit asked for is set: with ODBC (2) stored, asking for SERVER
        // compares 1 with 2 & 1 = 0 and gives false.
        return in_driverType == (m_driverTypes & in_driverType);
    }

    Platform::DriverType Platform::GetDriverTypes() const
    {
        return static_cast<DriverType>(m_driverTypes);
    }

    drovo_wstring Platform::GetCurrentUserName() const
    {
        const uid_t uid = geteuid();
        // sysconf gives -1 when the system states no limit, and 16384 bytes are used then.
        long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
        // The strings that entry points to are stored in this buffer, so it must outlive the
        // reading of pw_name.
        std::vector<char> scratch(static_cast<std::size_t>(0 < suggested ? suggested : 16384));
        passwd entry{};
        passwd* found = nullptr;
        const int error = getpwuid_r(uid, &entry, scratch.data(), scratch.size(), &found);
        // getpwuid_r returns 0 with a null result when the user id has no entry, so both have to
        // be checked.
        if (0 == error && found && found->pw_name)
        {
            return drovo_wstring(found->pw_name, static_cast<std::int32_t>(std::strlen(found->pw_name)), ENC_UTF8);
        }
        const std::string reason = 0 != error ? drovo_strerror(error) : std::string("no entry for the user id");
        drovo_trace(1, __func__, __FILE__, __LINE__,
                    "Failed to retrieve username (Error: %s); using empty string instead", reason.c_str());
        return drovo_wstring(u"");
    }

    drovo_wstring Platform::GetHostApplicationPath() const
    {
        char path[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
        if (length <= 0)
        {
            drovo_trace(1, __func__, __FILE__, __LINE__, "readlink(/proc/self/exe) failed: %s",
                        drovo_strerror(errno).c_str());
            return drovo_wstring(u"");
        }
        // readlink writes no terminating null, so the length has to be passed along.
        return drovo_wstring(path, static_cast<std::int32_t>(length), ENC_UTF8);
    }

    drovo_wstring Platform::GetProcessIdAsString() const
    {
        return NumberConverter::ConvertUInt32ToWString(static_cast<std::uint32_t>(getpid()));
    }

    drovo_wstring Platform::GetLocaleLanguage() const
    {
        // Reads ICU's default locale at the time of the call, whereas GetLocaleName keeps the name
        // captured at construction; the two can differ if the application changes the default in
        // between.
        return drovo_wstring(icu::Locale::getDefault().getLanguage());
    }

    std::string Platform::GetLocaleLanguageAndCountry() const
    {
        const icu::Locale& locale = icu::Locale::getDefault();
        // A default locale of en_US gives "en-US"; the dash is written even when the locale names
        // no country.
        return std::string(locale.getLanguage()) + "-" + locale.getCountry();
    }

    drovo_wstring Platform::GetInitialValue() const
    {
        // The counterpart of the Windows system directory: the folder the C library was loaded from.
        Dl_info info{};
        if (0 == dladdr(reinterpret_cast<void*>(&std::strlen), &info) || !info.dli_fname)
        {
            const char* reason = dlerror();
            drovo_trace(1, __func__, __FILE__, __LINE__, "GetSystemDirectoryW() failed: (%u) %s", 0u,
                        reason ? reason : "dladdr failed");
            return drovo_wstring(u"");
        }
        std::string directory(info.dli_fname);
        const std::size_t slash = directory.rfind('/');
        // "/usr/lib/libc.so.6" gives "/usr/lib". A slash at position 0 is kept, so "/libc.so.6"
        // gives "/" rather than nothing, and a name without a slash gives the empty string.
        directory = std::string::npos == slash ? std::string() : directory.substr(0, 0 == slash ? 1 : slash);
        return drovo_wstring(directory.data(), static_cast<std::int32_t>(directory.size()), ENC_UTF8);
    }
}
