#pragma once
// The process-wide support object. The first InitializePlatform creates it and the matching
// last UninitializePlatform destroys it; in between GetPlatform() returns it and it owns the
// string converters, the stream-converter factory, the default locale's name and the lazily
// created OpenSSL wrapper. Host-process questions and the start-up echo to standard error
// live here too. Lifetime misuse (unbalanced calls, conflicting driver types) ends the process.

#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class drovo_wstring;
    class IWStringConverter;
    class IODBCStringConverter;
    class IWideStreamConverterFactory;
    class WideStringConverter;
    class ODBCStringConverter;
    class WideStreamConverterFactory;
    class OpenSslWrapper;
    class OpenSslWrapperSingleton;
    class ThreadSafeSharedObject;

    class Platform
    {
    public:
        // Bit set of the kinds of driver the process hosts. SERVER excludes every other kind.
        enum DriverType : std::int32_t
        {
            SERVER = 1,
            ODBC = 2
        };

        // Creates the OpenSSL wrapper on first request. The concrete creator belongs to the
        // crypto-library binding, which alone sees the wrapper's definition: it also names the
        // wrapper's shared-object base, through which the platform releases its reference.
        class OpenSSLWrapperFactory
        {
        public:
            // A new wrapper holding one reference, which the platform takes over.
            virtual const OpenSslWrapper* CreateInstance() const = 0;
            virtual ~OpenSSLWrapperFactory() = default;
            virtual ThreadSafeSharedObject* GetSharedObject(const OpenSslWrapper* in_wrapper) const = 0;
        };

        // Counts one start-up; the first builds the platform. in_logToStdErr true also turns on
        // the standard-error echo (a later false never turns it off). The entry lines of start-up
        // and teardown are the developer's: they go to the developer trace only.
        static Platform* InitializePlatform(bool in_logToStdErr, DriverType in_driverType);

        // Counts one teardown; the last destroys the platform.
        static void UninitializePlatform();

        // The platform, or null outside start-up and teardown.
        static Platform* GetPlatform();

        // Writes the message to the developer trace and, when enabled, to standard error.
        static void LogToStdErr(const std::string& in_message);
        static void SetLogToStdErr(bool in_logToStdErr);

        // For what the application's user must read when there is nowhere else to put it (a
        // start-up that failed before any log exists): the developer trace and standard error,
        // whatever the echo says. The echo stays as it was, so that the developer lines of a
        // later start-up or teardown stay off standard error.
        static void ReportToStdErr(const std::string& in_message);

        IWStringConverter* GetWStringConverter();
        IODBCStringConverter* GetODBCStringConverter();
        IWideStreamConverterFactory* GetWideStreamConverterFactory();
        const drovo_wstring& GetLocaleName() const;

        // The process's OpenSSL wrapper, created with in_creator on first call.
        const OpenSslWrapper* GetOpenSslWrapper(const OpenSSLWrapperFactory* in_creator);

        // The number of InitializePlatform calls not yet matched (for diagnostics and tests).
        static std::int32_t GetInitCount();

        void AddDriverType(DriverType in_driverType);
        bool IsDriverType(DriverType in_driverType) const;
        DriverType GetDriverTypes() const;

        // Host-process questions; failures give the empty string, never an exception.
        drovo_wstring GetCurrentUserName() const;
        drovo_wstring GetHostApplicationPath() const;
        drovo_wstring GetProcessIdAsString() const;
        drovo_wstring GetLocaleLanguage() const;
        std::string GetLocaleLanguageAndCountry() const;
        drovo_wstring GetInitialValue() const;

        Platform(const Platform&) = delete;
        Platform& operator=(const Platform&) = delete;

    private:
        Platform(bool in_logToStdErr, DriverType in_driverType);
        ~Platform();

        ODBCStringConverter* m_odbcStringConverter;
        WideStringConverter* m_wStringConverter;
        WideStreamConverterFactory* m_streamConverterFactory;
        drovo_wstring* m_localeName;
        OpenSslWrapperSingleton* m_openSslWrapper;
        std::int32_t m_driverTypes;
    };
}
