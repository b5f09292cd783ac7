#ifndef DROVO_SUPPORT_ODBCINSTALLER_H
#define DROVO_SUPPORT_ODBCINSTALLER_H

// The ODBC installer functions (data-source entries, driver sections, configuration mode,
// installer errors), bound at run time. The installer library is loaded on the first call
// (the name in the driver-wide setting "ODBCInstLib", else "libodbcinst.so.2", unixODBC's),
// each function is looked up by its exported name when called, and the library is never
// unloaded. When the library or a function is missing, the call returns 0 (no characters,
// FALSE), or -1 for SQLPostInstallerError(W). Text is UTF-16 (SQLWCHAR).

#include <cstdint>
#include <string>

namespace Drovo
{
    namespace Support
    {
        namespace ODBCInstaller
        {

            // The installer library's general "request failed" error code.
            constexpr std::uint32_t ODBC_ERROR_REQUEST_FAILED = 11;

            // Configuration modes of SQLGetConfigMode.
            constexpr std::uint16_t ODBC_BOTH_DSN = 0;
            constexpr std::uint16_t ODBC_USER_DSN = 1;
            constexpr std::uint16_t ODBC_SYSTEM_DSN = 2;

            int SQLGetPrivateProfileStringW(const char16_t* in_section, const char16_t* in_entry,
                                            const char16_t* in_default, char16_t* out_buffer, int in_bufferSize,
                                            const char16_t* in_fileName);

            int SQLWritePrivateProfileStringW(const char16_t* in_section, const char16_t* in_entry,
                                              const char16_t* in_value, const char16_t* in_fileName);

            int SQLWriteDSNToIniW(const char16_t* in_dsn, const char16_t* in_driver);

            int SQLRemoveDSNFromIniW(const char16_t* in_dsn);

            int SQLValidDSNW(const char16_t* in_dsn);

            int SQLGetConfigMode(std::uint16_t* out_configMode);

            // The narrow forms, which unixODBC passes to and from its files byte for byte (its wide
            // forms keep only the low byte of each UTF-16 unit): the text is UTF-8, as the driver
            // reads odbc.ini.
            int SQLGetPrivateProfileString(const char* in_section, const char* in_entry, const char* in_default,
                                           char* out_buffer, int in_bufferSize, const char* in_fileName);
            int SQLWritePrivateProfileString(const char* in_section, const char* in_entry, const char* in_value,
                                             const char* in_fileName);
            int SQLWriteDSNToIni(const char* in_dsn, const char* in_driver);
            int SQLRemoveDSNFromIni(const char* in_dsn);
            int SQLValidDSN(const char* in_dsn);

            // The path of the user's (ODBC_USER_DSN) or the system's (ODBC_SYSTEM_DSN) odbc.ini as
            // the installer library locates it; false when the library cannot say (another
            // installer than unixODBC's, or no such file name).
            bool GetDataSourceFilePath(std::uint16_t in_configMode, std::string& out_path);

            std::int16_t SQLPostInstallerErrorW(std::uint32_t in_errorCode, const char16_t* in_message);
            // The narrow form, UTF-8 text: unixODBC keeps an error's text narrow, so its wide form
            // would keep only the low byte of each unit of the message.
            std::int16_t SQLPostInstallerError(std::uint32_t in_errorCode, const char* in_message);

            // Makes the installer library's own profile reads of this process read the files afresh.
            // unixODBC 2.3 keeps what SQLGetPrivateProfileString found for 20 seconds and forgets it
            // only when one of its own writes lands, so an entry the driver wrote itself would read as
            // before for that long (a connect right after a save would use the old entry). One key is
            // written to a scratch file in memory (memfd, named through /proc), which no file system
            // holds and which goes with its descriptor: a process killed at any moment leaves nothing.
            // False when the library cannot be asked or the scratch file cannot be written.
            bool ForgetCachedProfiles();

            // The library names tried, in order (the setting's value, else the default).
            std::string GetInstallerLibraryName();

        } // namespace ODBCInstaller
    }     // namespace Support
} // namespace Drovo

#endif
