// DSProductHelper: the driver's product identity, in static members only: the product constants
// handed over once at start (Initialize), product settings (a read-only key-to-text table through
// which a packaging changes names, defaults and switches), the driver-wide settings (the
// "Driver" branch of the file-backed registry, overridden by the "Driver" section of the driver's
// per-user configuration file), log-file names, the HTTP user agent and the product lines of the
// driver log. Nothing is reset at driver teardown.
//
// Locks: driver-wide settings lock, then main lock, then module-handle lock; the main lock before
// the settings reader's lock; the name-cache lock before the main lock. Defaults are written only
// during start-up (Initialize, SetProductName) and returned by reference.
#ifndef DROVO_DRIVERSUPPORT_CORE_DSPRODUCTHELPER_H
#define DROVO_DRIVERSUPPORT_CORE_DSPRODUCTHELPER_H

#include "Support/ConnectionSetting.h"
#include "Support/ILogger.h"
#include "Support/Variant.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <map>
#include <string>

namespace Drovo::DriverSupport
{
    // Driver-wide settings by key; the comparator's mode is 0 (ordinary) or 1 (Turkic).
    typedef std::map<Support::drovo_wstring, Support::Variant, Support::CaseInsensitiveKeyLess> DSDriverWideSettings;

    // Where the driver's settings reader takes the driver's own settings (its log level among them)
    // from. It reads one place as a whole, never a merge: the configuration file whenever it can be
    // opened (its "Driver" section, or nothing when the file lacks the section), else the registry's
    // driver key in the user hive, else that key in the machine hive.
    enum class DSDriverSettingsSource
    {
        ConfigurationFile,
        UserRegistry,
        MachineRegistry,
        // Neither the file nor a registry key is there: the driver reads no such setting.
        Nowhere
    };

    struct DSDriverSettingsPlace
    {
        DSDriverSettingsSource m_source;
        // The file read: the configuration file or the hive's file. For Nowhere, the configuration
        // file, the one place a new value can go without hiding another.
        std::string m_file;
        // The file's section: "Driver", or the registry key's path below its hive.
        std::string m_section;
    };

    class DSProductHelper
    {
    public:
        // The environment variable that names the per-user configuration file; else the file of
        // that name in $HOME.
        static constexpr const char* CONFIGURATION_FILE_VARIABLE = "OMBRIXCORVALYNODBCINI";

        // Stores the defaults and points the settings reader at the driver's registry path, its
        // configuration file and the module. An empty in_configFileName builds the name from the
        // vendor and driver names.
        static void Initialize(const Support::drovo_wstring& in_defaultDriverName,
                               const Support::drovo_wstring& in_version, const std::string& in_productName,
                               const Support::drovo_wstring& in_configFileName,
                               const Support::drovo_wstring& in_vendorName);

        static void SetModuleHandle(const void* in_module);
        static const void* GetModuleHandle();
        static const void*& GetModuleHandleRef();

        // The driver library's folder with a trailing "/".
        static Support::drovo_wstring GetDriverDirectory();

        // The stored text, or the null string for an absent key. The store is loaded on the first
        // lookup from the section "Product" of "drovoproduct.ini" beside the driver library;
        // without that file every lookup yields null.
        static const Support::drovo_wstring& GetProductSetting(const Support::drovo_wstring& in_key);
        // "1"/"true" and "0"/"false" in any case; false (out value untouched) for anything else.
        static bool GetBooleanProductSetting(const Support::drovo_wstring& in_key, bool& out_value);
        // Replaces the store (packaging tools and tests); references into the replaced store stay valid.
        static void SetProductSettings(const std::map<std::string, std::string>& in_settings);

        static Support::drovo_wstring GetDriverName();
        static Support::drovo_wstring GetVendorName();
        static Support::drovo_wstring GetVersion();
        static std::string GetProductName();
        static void SetProductName(const std::string& in_productName);

        static bool IsCheckCertRevocation();
        static bool IsUseSystemTrustStoreDefault();
        static bool IsUseFileNameForSqlDriverName();
        static bool IsEnableOIDC();
        static bool IsReadOnly();
        static bool GetDisableOptimizedEncodingConverterDefault(bool& out_value);

        static Support::drovo_wstring GetVendorDriverPath();
        static Support::drovo_wstring GetDriverRegistryKeyPath();
        // The path of the driver's configuration file, as handed to the settings reader.
        static Support::drovo_wstring GetConfigurationFilePath();

        // Built once, on the first call; in_mode 1 for a Turkic driver locale, else 0.
        static const DSDriverWideSettings& GetDriverWideSettings(std::int32_t in_mode);
        static Support::drovo_wstring GetDriverWideSetting(const Support::drovo_wstring& in_key, std::int32_t in_mode);
        static Support::drovo_wstring GetDriverWideSetting(const Support::drovo_wstring& in_key,
                                                           const Support::drovo_wstring& in_default,
                                                           std::int32_t in_mode);
        // The driver-wide settings as they stand now (registry, then the configuration file),
        // read afresh on every call: the data-source setup reads them per request, since an earlier
        // request of the same process may have changed them. The cache above is left as it is.
        static DSDriverWideSettings ReadDriverWideSettings(std::int32_t in_mode);

        // Where the driver reads its own settings now (see DSDriverSettingsPlace); looked at afresh
        // on every call.
        static DSDriverSettingsPlace FindDriverSettingsPlace();
        // The settings of that place as the driver reads them (none for Nowhere); keys keep their case.
        static DSDriverWideSettings ReadDriverSettingsAt(const DSDriverSettingsPlace& in_place, std::int32_t in_mode);

        static Support::drovo_wstring GetSanitizedDriverName();
        static Support::drovo_wstring GetLogFileNameStem();
        static Support::drovo_wstring GetDriverLogFileName();
        static Support::drovo_wstring GetConnectionLogFileName(std::uint64_t in_connectionNumber);

        static Support::drovo_wstring
        BuildUserAgent(const Support::drovo_wstring& in_extra1 = Support::drovo_wstring(),
                       const Support::drovo_wstring& in_extra2 = Support::drovo_wstring());
        static Support::drovo_wstring BuildUpperVendorName(const Support::drovo_wstring& in_suffix);

        // The number before the first "." and the one between the first and second ".".
        static std::uint32_t GetMajorVersion(const Support::drovo_wstring& in_version);
        static std::uint32_t GetMinorVersion(const Support::drovo_wstring& in_version);
        static std::uint32_t GetDriverMajorVersion();
        static std::uint32_t GetDriverMinorVersion();

        static void LogProductInfo(Support::ILogger* in_log);
    };
}

#endif
