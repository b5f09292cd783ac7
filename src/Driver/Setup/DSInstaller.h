// What the setup needs of the platform, behind an interface so that a test can make one part of it
// fail: the ODBC installer functions, and the driver-wide settings (the data-source defaults as the
// connections read them; the logging values from the one place the driver's own settings come from,
// which is where they are written back). The system form forwards to the installer library
// (Support/ODBCInstaller.h) and to the product helper.
#ifndef DROVO_DRIVER_SETUP_DSINSTALLER_H
#define DROVO_DRIVER_SETUP_DSINSTALLER_H

#include "DriverSupport/Core/DSProductHelper.h"
#include "Support/drovo_wstring.h"
#include "Tools/fileacl.h"
#include "Tools/filewalk.h"
#include "Tools/safefile.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace Drovo::DriverSupport
{
    class IDSInstaller
    {
    public:
        virtual ~IDSInstaller() = default;

        virtual bool ValidDSN(const std::u16string& in_name) = 0;
        // The key names of a section (in_key empty) or one value, as SQLGetPrivateProfileStringW
        // fills its buffer; the returned count as it returns it.
        virtual int GetPrivateProfileString(const std::u16string& in_section, const char16_t* in_key,
                                            char16_t* out_buffer, int in_bufferSize) = 0;
        // The keys and values of the data source in_section as the installer's profile reads find
        // them (GetPrivateProfileString: its key names, then each value), read with one pass over
        // each odbc.ini the configuration mode reads: the user's, then the system's where the user's
        // has no such entry (unixODBC parses the whole file again for every key it is asked). True
        // with out_keys (empty: no such entry); false where that cannot be done as the installer
        // reads (another installer library, a file there that cannot be read): the caller then asks
        // key by key. in_systemBehindUser: in the user mode too, the system's entry where the user's
        // file has none (a change of a data source only the system defines starts from what it
        // holds). out_file (may be null): the odbc.ini the entry was found in ("" for none).
        virtual bool ReadDataSourceEntry(const std::u16string& in_section,
                                         std::vector<std::pair<std::u16string, std::u16string>>& out_keys,
                                         bool in_systemBehindUser = false, std::string* out_file = nullptr)
        {
            static_cast<void>(in_section);
            static_cast<void>(in_systemBehindUser);
            out_keys.clear();
            if (nullptr != out_file)
            {
                out_file->clear();
            }
            return false;
        }
        // A null value removes the key.
        virtual bool WritePrivateProfileString(const std::u16string& in_section, const std::u16string& in_key,
                                               const char16_t* in_value) = 0;
        virtual bool WriteDSNToIni(const std::u16string& in_name, const std::u16string& in_driver) = 0;
        virtual bool RemoveDSNFromIni(const std::u16string& in_name) = 0;
        // False when the mode cannot be read.
        virtual bool GetConfigMode(std::uint16_t& out_mode) = 0;
        virtual void PostInstallerError(std::uint32_t in_code, const std::u16string& in_message) = 0;

        // The driver-wide setting of that name, else the default (in_mode: the key comparison).
        virtual Support::drovo_wstring GetDriverSetting(const Support::drovo_wstring& in_key,
                                                        const Support::drovo_wstring& in_default,
                                                        std::int32_t in_mode) = 0;
        // Where the driver reads its own driver-wide settings now, its logging values among them
        // (see DSProductHelper::FindDriverSettingsPlace), and what it reads there.
        virtual DSDriverSettingsPlace GetDriverSettingsPlace() = 0;
        virtual DSDriverWideSettings ReadDriverSettings(const DSDriverSettingsPlace& in_place, std::int32_t in_mode) = 0;

        // The odbc.ini the installer writes data sources to in its current configuration mode
        // (the user's first when both are allowed); empty when it cannot say.
        virtual std::string GetDataSourceFile() = 0;

        // After the driver changed an odbc.ini itself: the installer's profile reads in this process
        // read the files afresh (see Support::ODBCInstaller::ForgetCachedProfiles).
        virtual void ForgetCachedProfiles() = 0;
    };

    // Why the file cannot be written (or created in its folder): an errno value, or 0 when nothing
    // stands in the way.
    int FindWriteObstacle(const std::string& in_path);

    // Whether an account may write or make a file, as the system judges it (Tools/fileacl.h).
    using Support::AccountMay;

    // Why a change of odbc.ini may not follow the symbolic links of in_path (in its folders or at its
    // end) to the file they reach, or "" when it may. A link is followed only to a file its owner
    // could write (for a file not there yet: make in its folder): a link an account put at its
    // ~/.odbc.ini, or in a path its ODBCINI names, then never leads a save that root runs with that
    // account's HOME or ODBCINI into a file of root's. A dotfile link of the file's own owner, an
    // administrator's or a container's link of root's, a chain of them and a link to a shared file the
    // owner may write through its group are followed. The reason names the link, its owner and the
    // file, and what to do. A path that cannot be followed (a loop, a link that cannot be read) is
    // the change's own steps to name: "".
    std::string FindLinkObstacle(const std::string& in_path,
                                 const Support::SafeFileAccounts& in_accounts = Support::SafeFileAccounts::System());
    // The same judgement of a walked path (Tools/filewalk.h): the links its walk met, and the file (or
    // for a file not there, the folder) it reached, read from the walk's descriptors, so that the
    // file judged is the file the caller then writes through them.
    std::string FindLinkObstacle(const Support::WalkedFile& in_file,
                                 const Support::SafeFileAccounts& in_accounts = Support::SafeFileAccounts::System());

    // The step a save of odbc.ini or of the driver-wide settings file records (Support/Step/
    // StepUtilities.h) each time it has walked the file's path, before and again within the file's
    // turn: where a test lets another save replace the file between a walk and what follows it.
    inline constexpr const char* DS_SETUP_STEP_FILE_WALKED = "SetupFile_Walked";

    // The process's installer library; lives as long as the process.
    IDSInstaller& GetSystemInstaller();
}

#endif
