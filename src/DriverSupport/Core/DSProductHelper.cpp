/*
 * Answers what the driver is called, which version and access mode it has, and where its
 * driver-wide settings come from. An identity value is looked up first in the product settings,
 * which are loaded from a product file on first use or supplied through SetProductSettings, and
 * then in the defaults given to Initialize. Initialize also derives the configuration file's name
 * from those values and hands it to the setting reader, so it has to run before driver-wide
 * settings are read; those are then merged from registry and file once and kept. All state sits in
 * one object under three locks, taken in the order caches, main, module.
 */
#include "DriverSupport/Core/DSProductHelper.h"

#include "DriverSupport/GeneralUtils/DSModuleLocation.h"
#include "DriverSupport/GeneralUtils/DSStringUtils.h"
#include "Support/CriticalSection.h"
#include "Support/DrovoSettingReader.h"
#include "Support/PlatformAbstraction/FileRegistry.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/IniFileConfigurationReader.h"
#include "Support/PlatformAbstraction/RegistryConfigurationReader.h"
#include "Support/PlatformAbstraction/TextFile.h"
#include "Support/ProcessLocks.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace Drovo::DriverSupport
{
    namespace
    {
        using Support::drovo_wstring;

        // Product-setting keys.
        const char* const KEY_ACCESS_MODE = "access-mode";
        const char* const KEY_CHECK_CERT_REVOCATION = "check-cert-revocation";
        const char* const KEY_DISABLE_OPTIMIZED_ENCODING = "disable-optimized-encoding-converter-default-value";
        const char* const KEY_DRIVER_NAME = "driver-name";
        const char* const KEY_ENABLE_OIDC = "enable-oidc";
        const char* const KEY_PRODUCT_NAME = "product-name";
        const char* const KEY_USE_FILE_NAME_FOR_SQL_DRIVER_NAME = "use-file-name-for-sql-driver-name";
        const char* const KEY_USE_SYSTEM_TRUST_STORE = "use-system-trust-store";
        const char* const KEY_VENDOR_NAME = "vendor-name";
        const char* const KEY_VERSION_NUMBER = "version-number";
        const char* const KEY_DRIVER_LOG_PREFIX = "driver-log-file-name-prefix";
        const char* const KEY_CONNECTION_LOG_PREFIX = "connection-log-file-name-prefix";

        // Serves both as the section name in the configuration file and as the last part of the
        // registry key path.
        const char* const SECTION_DRIVER = "Driver";
        // Appended directly to the module directory, which therefore has to end with its own
        // separator.
        const char* const PRODUCT_FILE = "drovoproduct.ini";
        const char* const PRODUCT_SECTION = "Product";
        // Removed from the driver name to make file names.
        const char* const FILE_NAME_UNSAFE = "#%&{}\\<>*?/$!'\":@+`|=";

        // The one set of shared data behind the static methods of DSProductHelper. Where locks are
        // nested, m_cachesLock comes first, then m_mainLock, then m_moduleLock; taking them in
        // another order could deadlock two threads.
        struct ProductState
        {
            // Guards the defaults and the product settings, current and replaced. It must let its
            // owner enter again: Initialize holds it while calling getters that take it too.
            Support::CriticalSection m_mainLock;
            // The driver-wide settings' and the file-name-safe driver name's: each is built once,
            // and neither is built under the other.
            Support::CriticalSection m_cachesLock;
            // Guards the module handle alone. Initialize takes it while holding the main lock, so
            // code holding this one must not ask for the main lock.
            Support::CriticalSection m_moduleLock;
            // Every handle's calls read the product's identity: fork takes these locks.
            Support::ProcessLock m_mainEntry{"product", Support::ProcessLockRank::Product, m_mainLock};
            // The entries are given the locks declared above, and members are built in declaration
            // order, so the locks have to stay ahead of them.
            Support::ProcessLock m_cachesEntry{"product caches", Support::ProcessLockRank::ProductCaches, m_cachesLock};
            Support::ProcessLock m_moduleEntry{"product module handle", Support::ProcessLockRank::ProductModule,
                                               m_moduleLock};

            // These defaults apply when the matching product setting is absent or empty.
            drovo_wstring m_defaultDriverName;
            drovo_wstring m_defaultVersion;
            // The value seen by a caller that asks for the vendor before Initialize has run;
            // Initialize replaces it.
            drovo_wstring m_defaultVendorName = drovo_wstring("Drovo");
            std::string m_defaultProductName;
            const void* m_moduleHandle = nullptr;
            // Null means not built yet. SetProductSettings sets it back to null because the driver
            // name may have changed.
            drovo_wstring m_sanitizedDriverName;

            // A null pointer means that nothing has been loaded yet, while an empty map means that
            // loading was tried or the store was set and has no values. Only the first case
            // triggers a load.
            std::unique_ptr<Support::ConnSettingMap> m_productSettings;
            // Stores replaced by SetProductSettings stay alive: GetProductSetting hands out
            // references into them, which a caller may still hold.
            std::vector<std::unique_ptr<Support::ConnSettingMap>> m_replacedProductSettings;
            // The same settings are held twice because a map's key comparison is fixed when it is
            // built: this one serves mode 0, the next one mode 1.
            DSDriverWideSettings m_driverWide0{Support::CaseInsensitiveKeyLess(0)};
            DSDriverWideSettings m_driverWide1{Support::CaseInsensitiveKeyLess(1)};
            // Set after both maps are filled, so a read that throws leaves it false and the next
            // call tries again.
            bool m_driverWideLoaded = false;
        };

        // The object is created on first use, which the language makes thread-safe for a local
        // static, and is never deleted. Code that runs during process exit can therefore still use
        // the locks and the strings.
        ProductState& State()
        {
            static ProductState& state = *new ProductState();
            return state;
        }

        // Under the main lock.
        void LoadProductSettings(ProductState& io_state)
        {
            // The empty store is put in place before anything can fail. Each way out of this
            // method then leaves a non-null store, and the file is not tried again on every
            // lookup.
            io_state.m_productSettings = std::make_unique<Support::ConnSettingMap>(Support::CaseInsensitiveKeyLess(0));
            const drovo_wstring& directory = GetDriverModuleDirectory();
            if (directory.IsNull())
            {
                // With no module directory there is no place to look, so the store stays empty and
                // the defaults apply.
                return;
            }
            Support::IniFileConfigurationReader reader(true, io_state.m_moduleHandle);
            const drovo_wstring section(PRODUCT_SECTION);
            try
            {
                reader.LoadConfiguration(*io_state.m_productSettings, directory + drovo_wstring(PRODUCT_FILE),
                                         &section);
            }
            catch (const Support::ErrorException& in_error)
            {
                // A damaged product file counts as no store: every default applies, and standard
                // error names the line to mend.
                Support::SayUnreadConfigurationOnce(in_error);
                // The reader may have stored some values before it threw. They are dropped, so
                // that a half-read file does not mix with the defaults.
                io_state.m_productSettings->clear();
            }
            catch (...)
            {
                // Any other exception gets the same result without a message. It must not escape,
                // as the load runs inside ordinary getters.
                io_state.m_productSettings->clear();
            }
        }

        // A null value matches no text. The callers build their defaults on this: negating a match
        // with "0" gives a switch that is on unless turned off, and a plain match with "1" gives
        // one that is off unless turned on.
        bool IsExactly(const drovo_wstring& in_value, const char* in_text)
        {
            return !in_value.IsNull() && in_value.IsEqual(drovo_wstring(in_text), true);
        }

        // The default is passed as a pointer to a ProductState member so that it is read only when
        // needed and under the main lock. The result is a copy, so the caller holds nothing that a
        // later Initialize could change.
        drovo_wstring SettingOrDefault(const char* in_key, const drovo_wstring ProductState::*in_default)
        {
            const drovo_wstring& value = DSProductHelper::GetProductSetting(drovo_wstring(in_key));
            // An empty setting counts as absent: vendor-name with no text still gives the default
            // vendor.
            if (!value.IsEmpty())
            {
                return value;
            }
            ProductState& state = State();
            Support::CriticalSectionLock lock(state.m_mainLock);
            return state.*in_default;
        }

        // Works byte by byte on its own copy. With an ASCII set this cannot split a UTF-8
        // character, since the bytes of a multi-byte character are all 0x80 or higher.
        std::string RemoveCharacters(std::string in_text, const char* in_characters)
        {
            std::erase_if(in_text, [in_characters](char c) { return nullptr != std::strchr(in_characters, c); });
            return in_text;
        }

        // Deletes unwanted characters and puts nothing in their place: "My+Driver?" becomes
        // "MyDriver", or "mydriver" with in_lowerCase. Dots and hyphens are not in the unsafe
        // list. Two names that differ only in deleted characters give the same result.
        drovo_wstring FileNameSafe(drovo_wstring in_name, bool in_lowerCase)
        {
            if (in_lowerCase)
            {
                in_name.ToLower();
            }
            std::string text = in_name.GetAsUTF8();
            // strchr also matches the terminating zero: a zero byte is never in a driver name.
            text = RemoveCharacters(RemoveCharacters(text, FILE_NAME_UNSAFE), DS_WHITE_SPACE);
            return drovo_wstring::CreateFromUTF8(text);
        }

        // Removes the space character only; tabs and other white space stay, unlike in
        // FileNameSafe.
        drovo_wstring WithoutSpaces(const drovo_wstring& in_text)
        {
            return drovo_wstring::CreateFromUTF8(RemoveCharacters(in_text.GetAsUTF8(), " "));
        }

        // The text between the given "." and the next one.
        std::string VersionPart(const std::string& in_version, std::size_t in_index)
        {
            // Parts count from 0. For "2.10.3" and index 1, the first dot is at 1, so start
            // becomes 2; the next dot is at 4, and substr(2, 2) gives "10".
            std::size_t start = 0;
            for (std::size_t i = 0; i < in_index; ++i)
            {
                const std::size_t dot = in_version.find('.', start);
                if (std::string::npos == dot)
                {
                    // The version has too few parts: index 2 of "2.10" ends here with an empty
                    // string.
                    return std::string();
                }
                start = dot + 1;
            }
            const std::size_t end = in_version.find('.', start);
            // The last part has no dot after it and runs to the end of the text.
            return in_version.substr(start, (std::string::npos == end) ? std::string::npos : end - start);
        }

        // The environment variable comes first, then the home directory, then the bare name. A
        // variable that is set but empty counts as unset. With HOME=/home/me, ".sql.ini" becomes
        // "/home/me/.sql.ini".
        drovo_wstring ConfigurationFilePath(const drovo_wstring& in_fileName)
        {
            const char* named = std::getenv(DSProductHelper::CONFIGURATION_FILE_VARIABLE);
            if ((nullptr != named) && ('\0' != named[0]))
            {
                // The variable names the complete file, so the name derived by Initialize plays no
                // part.
                return drovo_wstring::CreateFromUTF8(named);
            }
            const char* home = std::getenv("HOME");
            if ((nullptr == home) || ('\0' == home[0]))
            {
                return in_fileName;
            }
            return drovo_wstring::CreateFromUTF8(std::string(home) + "/") + in_fileName;
        }
    }

    // Stores the defaults and then points the setting reader at the registry path and the
    // configuration file derived from them. The main lock is held throughout, so no other thread
    // sees only part of the defaults replaced. SetModuleHandle should come first, because the
    // handle is passed on at the end.
    void DSProductHelper::Initialize(const drovo_wstring& in_defaultDriverName, const drovo_wstring& in_version,
                                     const std::string& in_productName, const drovo_wstring& in_configFileName,
                                     const drovo_wstring& in_vendorName)
    {
        ProductState& state = State();
        Support::CriticalSectionLock lock(state.m_mainLock);
        if (drovo_wstring::IsTurkishLocale())
        {
            Support::DrovoSettingReader::OverrideKeyComparator(Support::KEYCOMPARE_TURKIC_NOCASE);
        }
        // The defaults must be in place before the calls below, as GetVendorName and GetDriverName
        // fall back on them.
        state.m_defaultDriverName = in_defaultDriverName;
        state.m_defaultVersion = in_version;
        state.m_defaultProductName = in_productName;
        state.m_defaultVendorName = in_vendorName;

        Support::DrovoSettingReader::SetRegistryPath(GetVendorDriverPath());

        drovo_wstring fileName;
        if (!in_configFileName.IsEmpty())
        {
            // A given name is only prefixed with the vendor: "Drovo" and ".My.ini" end up as
            // "drovo.my.ini" after the common steps below.
            fileName = GetVendorName() + in_configFileName;
        }
        else
        {
            drovo_wstring vendorWord = GetVendorName();
            vendorWord.ToLower();
            // Without a given name, one is made from vendor and driver. "Drovo" and "SQL Driver"
            // give "drovo.sql driver.ini"; removing the vendor word leaves ".sql driver.ini",
            // removing "driver" leaves ".sql .ini", and the space goes last, giving ".sql.ini".
            // Lower-casing comes before the replacements because both search words are in lower
            // case.
            fileName = GetVendorName() + drovo_wstring(".") + GetDriverName() + drovo_wstring(".ini");
            fileName.ToLower();
            fileName.Replace(vendorWord, drovo_wstring(""));
            fileName.Replace(drovo_wstring("driver"), drovo_wstring(""));
        }
        // Spaces are removed after the vendor word, because a vendor such as "Acme Data" would no
        // longer be found in a name already stripped of them.
        fileName = WithoutSpaces(fileName);
        fileName.ToLower();
        Support::DrovoSettingReader::SetIniFileName(ConfigurationFilePath(fileName));

        Support::CriticalSectionLock moduleLock(state.m_moduleLock);
        Support::DrovoSettingReader::SetModuleHandle(state.m_moduleHandle);
    }

    // Only stores the handle. Initialize passes it to the setting reader and the product file load
    // uses it, so a handle set after those steps does not reach them from here.
    void DSProductHelper::SetModuleHandle(const void* in_module)
    {
        ProductState& state = State();
        Support::CriticalSectionLock lock(state.m_moduleLock);
        state.m_moduleHandle = in_module;
    }

    const void* DSProductHelper::GetModuleHandle()
    {
        ProductState& state = State();
        Support::CriticalSectionLock lock(state.m_moduleLock);
        return state.m_moduleHandle;
    }

    const void*& DSProductHelper::GetModuleHandleRef()
    {
        ProductState& state = State();
        Support::CriticalSectionLock lock(state.m_moduleLock);
        return state.m_moduleHandle;
    }

    drovo_wstring DSProductHelper::GetDriverDirectory()
    {
        return GetDriverModuleDirectory();
    }

    // Tells an absent key from an empty value: the first gives a null string, the second an empty
    // one. The reference outlives the lock because replaced stores are kept.
    const drovo_wstring& DSProductHelper::GetProductSetting(const drovo_wstring& in_key)
    {
        ProductState& state = State();
        Support::CriticalSectionLock lock(state.m_mainLock);
        if (!state.m_productSettings)
        {
            // The first lookup loads the product file, unless SetProductSettings has already
            // supplied a store.
            LoadProductSettings(state);
        }
        const auto found = state.m_productSettings->find(in_key);
        if (state.m_productSettings->end() == found)
        {
            // One shared null string, never destroyed, gives the returned reference something
            // lasting to refer to.
            static const drovo_wstring& s_null = *new const drovo_wstring();
            return s_null;
        }
        return found->second.GetWStringValue();
    }

    // The return value says whether the setting held a recognised word, and out_value is written
    // only then. A caller can therefore put its default in out_value beforehand: "yes", for
    // instance, returns false and leaves it alone.
    bool DSProductHelper::GetBooleanProductSetting(const drovo_wstring& in_key, bool& out_value)
    {
        const drovo_wstring& value = GetProductSetting(in_key);
        if (value.IsNull())
        {
            return false;
        }
        if (value.IsEqual(drovo_wstring("1")) || value.IsEqual(drovo_wstring("true"), false))
        {
            out_value = true;
            return true;
        }
        if (value.IsEqual(drovo_wstring("0")) || value.IsEqual(drovo_wstring("false"), false))
        {
            out_value = false;
            return true;
        }
        return false;
    }

    // Replaces the whole store and merges nothing: a key missing from in_settings falls back to
    // its default, even if the product file had it. If this runs before the first lookup, the
    // product file is not read at all.
    void DSProductHelper::SetProductSettings(const std::map<std::string, std::string>& in_settings)
    {
        // Filled before any lock is taken, so other threads do not wait for the conversions, and
        // an exception here leaves the current store in force.
        auto settings = std::make_unique<Support::ConnSettingMap>(Support::CaseInsensitiveKeyLess(0));
        for (const auto& [key, value] : in_settings)
        {
            (*settings)[drovo_wstring::CreateFromUTF8(key)] = Support::Variant(drovo_wstring::CreateFromUTF8(value));
        }
        ProductState& state = State();
        // The name cache is built from the store, so both change together; its lock comes first,
        // as in GetSanitizedDriverName.
        Support::CriticalSectionLock nameLock(state.m_cachesLock);
        Support::CriticalSectionLock lock(state.m_mainLock);
        if (state.m_productSettings)
        {
            state.m_replacedProductSettings.push_back(std::move(state.m_productSettings));
        }
        state.m_productSettings = std::move(settings);
        state.m_sanitizedDriverName.SetNull();
    }

    drovo_wstring DSProductHelper::GetDriverName()
    {
        return SettingOrDefault(KEY_DRIVER_NAME, &ProductState::m_defaultDriverName);
    }

    drovo_wstring DSProductHelper::GetVendorName()
    {
        return SettingOrDefault(KEY_VENDOR_NAME, &ProductState::m_defaultVendorName);
    }

    drovo_wstring DSProductHelper::GetVersion()
    {
        return SettingOrDefault(KEY_VERSION_NUMBER, &ProductState::m_defaultVersion);
    }

    // Repeats the rule of SettingOrDefault, which cannot serve here because this default is a
    // std::string.
    std::string DSProductHelper::GetProductName()
    {
        const drovo_wstring& value = GetProductSetting(drovo_wstring(KEY_PRODUCT_NAME));
        if (!value.IsEmpty())
        {
            return value.GetAsUTF8();
        }
        ProductState& state = State();
        Support::CriticalSectionLock lock(state.m_mainLock);
        return state.m_defaultProductName;
    }

    // Changes the default only, so a non-empty product-name setting still wins in GetProductName.
    void DSProductHelper::SetProductName(const std::string& in_productName)
    {
        ProductState& state = State();
        Support::CriticalSectionLock lock(state.m_mainLock);
        state.m_defaultProductName = in_productName;
    }

    // On unless the setting is "0". An absent or empty value, or the word "false", keeps the check
    // on.
    bool DSProductHelper::IsCheckCertRevocation()
    {
        return !IsExactly(GetProductSetting(drovo_wstring(KEY_CHECK_CERT_REVOCATION)), "0");
    }

    // Off unless the setting is "1"; the word "true" does not turn it on.
    bool DSProductHelper::IsUseSystemTrustStoreDefault()
    {
        return IsExactly(GetProductSetting(drovo_wstring(KEY_USE_SYSTEM_TRUST_STORE)), "1");
    }

    bool DSProductHelper::IsUseFileNameForSqlDriverName()
    {
        return !IsExactly(GetProductSetting(drovo_wstring(KEY_USE_FILE_NAME_FOR_SQL_DRIVER_NAME)), "0");
    }

    bool DSProductHelper::IsEnableOIDC()
    {
        return IsExactly(GetProductSetting(drovo_wstring(KEY_ENABLE_OIDC)), "1");
    }

    // Only "rw" allows writing. A missing or misspelt access mode leaves the driver read-only.
    bool DSProductHelper::IsReadOnly()
    {
        return !IsExactly(GetProductSetting(drovo_wstring(KEY_ACCESS_MODE)), "rw");
    }

    // Unlike GetBooleanProductSetting, this accepts only the words true and false: "1" and "0"
    // count as not set, returning false with out_value untouched.
    bool DSProductHelper::GetDisableOptimizedEncodingConverterDefault(bool& out_value)
    {
        const drovo_wstring& value = GetProductSetting(drovo_wstring(KEY_DISABLE_OPTIMIZED_ENCODING));
        if (value.IsNull())
        {
            return false;
        }
        if (value.IsEqual(drovo_wstring("true"), false))
        {
            out_value = true;
            return true;
        }
        if (value.IsEqual(drovo_wstring("false"), false))
        {
            out_value = false;
            return true;
        }
        return false;
    }

    drovo_wstring DSProductHelper::GetVendorDriverPath()
    {
        return GetVendorName() + drovo_wstring("\\") + GetDriverName();
    }

    // For vendor "Drovo" and driver "SQL Driver" this gives SOFTWARE\Drovo\SQL Driver\Driver. The
    // registry readers below are given the path without the last part and receive that as the
    // section.
    drovo_wstring DSProductHelper::GetDriverRegistryKeyPath()
    {
        return drovo_wstring("SOFTWARE\\") + GetVendorDriverPath() + drovo_wstring("\\") +
               drovo_wstring(SECTION_DRIVER);
    }

    // Returns what the setting reader holds, which Initialize sets. It can be a relative name when
    // there is no home directory.
    drovo_wstring DSProductHelper::GetConfigurationFilePath()
    {
        return Support::DrovoSettingReader::GetIniFileName();
    }

    // Reads the sources afresh on each call and caches nothing; GetDriverWideSettings does that.
    // It must not be called with the module lock held, as it takes the main lock for the names.
    DSDriverWideSettings DSProductHelper::ReadDriverWideSettings(std::int32_t in_mode)
    {
        DSDriverWideSettings settings{Support::CaseInsensitiveKeyLess(0)};
        const drovo_wstring section(SECTION_DRIVER);
        Support::ConnSettingMap registryValues(Support::CaseInsensitiveKeyLess(0));
        Support::RegistryConfigurationReader registry(true);
        registry.LoadConfiguration(registryValues, drovo_wstring("HKEY_LOCAL_MACHINE"),
                                   drovo_wstring("SOFTWARE\\") + GetVendorDriverPath(), &section, true);
        for (auto& [key, value] : registryValues)
        {
            // The registry goes in first and assignment overwrites, so the file's loop below
            // decides any conflict. With LogLevel 2 here and 4 in the file the result is 4, while
            // keys found only in the registry survive.
            settings[key] = value;
        }
        // The configuration file wins over the registry.
        Support::ConnSettingMap fileValues(Support::CaseInsensitiveKeyLess(0));
        const drovo_wstring fileName = GetConfigurationFilePath();
        if (!fileName.IsEmpty())
        {
            Support::IniFileConfigurationReader reader(true, GetModuleHandle());
            reader.LoadConfiguration(fileValues, fileName, &section);
        }
        for (auto& [key, value] : fileValues)
        {
            settings[key] = value;
        }
        if (1 != in_mode)
        {
            return settings;
        }
        // Mode 1 needs a new map because the comparison cannot be changed afterwards. If two keys
        // are equal under it, emplace keeps the first.
        DSDriverWideSettings turkic{Support::CaseInsensitiveKeyLess(1)};
        for (const auto& [key, value] : settings)
        {
            turkic.emplace(key, value);
        }
        return turkic;
    }

    // Names the single place that counts as the source: the configuration file if it opens, else
    // the user's registry key, else the machine's. Unlike ReadDriverWideSettings, it merges
    // nothing and also looks at the user's hive.
    DSDriverSettingsPlace DSProductHelper::FindDriverSettingsPlace()
    {
        const drovo_wstring fileName = GetConfigurationFilePath();
        // A relative name (no $HOME) is the reader's: it looks beside the driver library.
        const drovo_wstring resolved = Support::IsRelativePath(fileName)
                                           ? Support::ModuleLocation::GetModuleDirectory() + fileName
                                           : fileName;
        Support::IniFileConfigurationReader reader(true, GetModuleHandle());
        // The reader is given the name as it stands and resolves a relative one itself; the
        // resolved path is only for the result.
        if (!fileName.IsEmpty() && !reader.OpenIniFile(fileName).IsNull())
        {
            return {DSDriverSettingsSource::ConfigurationFile, resolved.GetAsUTF8(), SECTION_DRIVER};
        }
        const drovo_wstring key = GetDriverRegistryKeyPath();
        // The order of the pairs is the order of preference, as the first key that opens ends the
        // search.
        for (const auto& [hive, source] : {std::pair{Support::REGHIVE_CURRENT_USER, DSDriverSettingsSource::UserRegistry},
                                           std::pair{Support::REGHIVE_LOCAL_MACHINE, DSDriverSettingsSource::MachineRegistry}})
        {
            Support::AutoPtr<Support::RegistryKey> opened;
            if (Support::DROVO_REG_SUCCESS == Support::RegistryKey::Open(hive, key, opened))
            {
                return {source, Support::GetRegistryHiveFile(hive), key.GetAsUTF8()};
            }
        }
        // Even when nothing is found, the result carries the path and section where the
        // configuration file was looked for.
        return {DSDriverSettingsSource::Nowhere, resolved.GetAsUTF8(), SECTION_DRIVER};
    }

    // Reads one place as found by FindDriverSettingsPlace, without falling back to another.
    DSDriverWideSettings DSProductHelper::ReadDriverSettingsAt(const DSDriverSettingsPlace& in_place,
                                                               std::int32_t in_mode)
    {
        Support::ConnSettingMap values(Support::CaseInsensitiveKeyLess(0));
        const drovo_wstring branch(SECTION_DRIVER);
        switch (in_place.m_source)
        {
        case DSDriverSettingsSource::ConfigurationFile:
        {
            Support::IniFileConfigurationReader reader(true, GetModuleHandle());
            reader.LoadConfiguration(values, drovo_wstring::CreateFromUTF8(in_place.m_file), &branch);
            break;
        }
        case DSDriverSettingsSource::UserRegistry:
        case DSDriverSettingsSource::MachineRegistry:
        {
            Support::RegistryConfigurationReader reader(true);
            // For the registry, only m_source is used, to pick the hive. The key path is built
            // again from the current vendor and driver names.
            reader.LoadConfiguration(values,
                                     drovo_wstring((DSDriverSettingsSource::UserRegistry == in_place.m_source)
                                                       ? "HKEY_CURRENT_USER"
                                                       : "HKEY_LOCAL_MACHINE"),
                                     drovo_wstring("SOFTWARE\\") + GetVendorDriverPath(), &branch, true);
            break;
        }
        // Nothing to read, so the caller gets an empty map.
        case DSDriverSettingsSource::Nowhere:
            break;
        }
        DSDriverWideSettings settings{Support::CaseInsensitiveKeyLess((1 == in_mode) ? 1 : 0)};
        for (auto& [name, value] : values)
        {
            settings.emplace(name, value);
        }
        return settings;
    }

    // Reads the sources once per process, so later edits to the file or registry are not seen.
    // Once loaded, the maps are not written again here, which is why references to them can be
    // returned past the lock.
    const DSDriverWideSettings& DSProductHelper::GetDriverWideSettings(std::int32_t in_mode)
    {
        ProductState& state = State();
        Support::CriticalSectionLock lock(state.m_cachesLock);
        if (!state.m_driverWideLoaded)
        {
            // Runs with the caches lock held and takes the main and module locks inside, which
            // fixes the order caches first.
            state.m_driverWide0 = ReadDriverWideSettings(0);
            for (const auto& [key, value] : state.m_driverWide0)
            {
                // The second map is copied from the first instead of being read again, so both
                // modes show the same snapshot.
                state.m_driverWide1.emplace(key, value);
            }
            state.m_driverWideLoaded = true;
        }
        return (1 == in_mode) ? state.m_driverWide1 : state.m_driverWide0;
    }

    drovo_wstring DSProductHelper::GetDriverWideSetting(const drovo_wstring& in_key, std::int32_t in_mode)
    {
        const DSDriverWideSettings& settings = GetDriverWideSettings(in_mode);
        const auto found = settings.find(in_key);
        return (settings.end() == found) ? drovo_wstring() : found->second.GetWStringValue();
    }

    // Only a missing setting gives the default. One that is present but empty is returned as it
    // is, unlike in SettingOrDefault.
    drovo_wstring DSProductHelper::GetDriverWideSetting(const drovo_wstring& in_key, const drovo_wstring& in_default,
                                                        std::int32_t in_mode)
    {
        const drovo_wstring value = GetDriverWideSetting(in_key, in_mode);
        return value.IsNull() ? in_default : value;
    }

    // Keeps the letter case of the driver name, and builds the result once until
    // SetProductSettings clears it.
    drovo_wstring DSProductHelper::GetSanitizedDriverName()
    {
        ProductState& state = State();
        Support::CriticalSectionLock lock(state.m_cachesLock);
        if (state.m_sanitizedDriverName.IsNull())
        {
            state.m_sanitizedDriverName = FileNameSafe(GetDriverName(), false);
        }
        return state.m_sanitizedDriverName;
    }

    // The lower-case form, worked out on each call and not cached.
    drovo_wstring DSProductHelper::GetLogFileNameStem()
    {
        return FileNameSafe(GetDriverName(), true);
    }

    drovo_wstring DSProductHelper::GetDriverLogFileName()
    {
        const drovo_wstring& prefix = GetProductSetting(drovo_wstring(KEY_DRIVER_LOG_PREFIX));
        // A configured prefix is used exactly as written; only the name derived from the driver is
        // cleaned. Driver "My+Driver" without a prefix gives "mydriver.log".
        return (prefix.IsEmpty() ? GetLogFileNameStem() : prefix) + drovo_wstring(".log");
    }

    drovo_wstring DSProductHelper::GetConnectionLogFileName(std::uint64_t in_connectionNumber)
    {
        const drovo_wstring number = drovo_wstring(std::to_string(in_connectionNumber));
        const drovo_wstring& prefix = GetProductSetting(drovo_wstring(KEY_CONNECTION_LOG_PREFIX));
        if (!prefix.IsEmpty())
        {
            // The number follows the prefix directly: "conn" and 7 give "conn7.log". Without a
            // prefix the same connection of "My+Driver" gets "mydriver_connection_7.log".
            return prefix + number + drovo_wstring(".log");
        }
        return GetLogFileNameStem() + drovo_wstring("_connection_") + number + drovo_wstring(".log");
    }

    // Driver "SQL Driver" with version "2.10.3" gives "SQLDriver/2.10 (OPN:Drovo;)". The first
    // extra goes inside the parentheses, the second after them. No separator is added, so the
    // second extra has to bring its own leading space.
    drovo_wstring DSProductHelper::BuildUserAgent(const drovo_wstring& in_extra1, const drovo_wstring& in_extra2)
    {
        const std::string version = GetVersion().GetAsUTF8();
        const std::size_t first = version.find('.');
        // The second dot ends the version text. With fewer than two dots this is npos, and substr
        // takes the whole version.
        const std::size_t second = (std::string::npos == first) ? std::string::npos : version.find('.', first + 1);
        std::string agent =
            RemoveCharacters(GetDriverName().GetAsUTF8(), " ") + "/" + version.substr(0, second) + " (OPN:Drovo;";
        if (!in_extra1.IsEmpty())
        {
            agent += in_extra1.GetAsUTF8();
        }
        agent += ")";
        if (!in_extra2.IsEmpty())
        {
            agent += in_extra2.GetAsUTF8();
        }
        return drovo_wstring::CreateFromUTF8(agent);
    }

    // Spaces are removed from the vendor name but not from the suffix, and both are upper-cased:
    // "Acme Data" and "_url" give "ACMEDATA_URL".
    drovo_wstring DSProductHelper::BuildUpperVendorName(const drovo_wstring& in_suffix)
    {
        drovo_wstring name = WithoutSpaces(GetVendorName()) + in_suffix;
        name.ToUpper();
        return name;
    }

    std::uint32_t DSProductHelper::GetMajorVersion(const drovo_wstring& in_version)
    {
        return Support::NumberConverter::ConvertStringToUInt32(VersionPart(in_version.GetAsUTF8(), 0), true);
    }

    // "2.10.3" gives 10. A version without a dot passes an empty string to the converter.
    std::uint32_t DSProductHelper::GetMinorVersion(const drovo_wstring& in_version)
    {
        return Support::NumberConverter::ConvertStringToUInt32(VersionPart(in_version.GetAsUTF8(), 1), true);
    }

    // Uses the version given to Initialize, not the version-number setting, so it can differ from
    // what GetVersion reports.
    std::uint32_t DSProductHelper::GetDriverMajorVersion()
    {
        ProductState& state = State();
        Support::CriticalSectionLock lock(state.m_mainLock);
        return GetMajorVersion(state.m_defaultVersion);
    }

    std::uint32_t DSProductHelper::GetDriverMinorVersion()
    {
        ProductState& state = State();
        Support::CriticalSectionLock lock(state.m_mainLock);
        return GetMinorVersion(state.m_defaultVersion);
    }

    void DSProductHelper::LogProductInfo(Support::ILogger* in_log)
    {
        // Checked first so that the lookups and string conversions below are skipped when nothing
        // would be logged.
        if (!Support::Impl::WillLogOrTr4ce(in_log, Support::LOG_INFO))
        {
            return;
        }
        const char* const ns = "Drovo::DriverSupport";
        INFO_LOG(in_log, ns, "DSProductHelper", "LogProductInfo", "Vendor name: %s",
                 GetVendorName().GetAsUTF8().c_str());
        INFO_LOG(in_log, ns, "DSProductHelper", "LogProductInfo", "Driver name: %s",
                 GetDriverName().GetAsUTF8().c_str());
        INFO_LOG(in_log, ns, "DSProductHelper", "LogProductInfo", "Driver version: %s",
                 GetVersion().GetAsUTF8().c_str());
        INFO_LOG(in_log, ns, "DSProductHelper", "LogProductInfo", "Driver is %s",
                 IsReadOnly() ? "read-only" : "read-write");
        INFO_LOG(in_log, ns, "DSProductHelper", "LogProductInfo", "%s",
                 (GetHostApplicationPath() + " loaded this 64-bit driver").c_str());
    }
}
