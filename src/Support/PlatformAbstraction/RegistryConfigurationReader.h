#ifndef DROVO_SUPPORT_REGISTRYCONFIGURATIONREADER_H
#define DROVO_SUPPORT_REGISTRYCONFIGURATIONREADER_H

// Reads settings from the (file-backed) registry into the maps of the INI reader: the values
// of one key as a flat map, or the sub-keys of a key as sections. Never writes.
//
// Roots: "HKEY_LOCAL_MACHINE"; "HKEY_CURRENT_USER" or empty (the user hive, and the machine
// hive only when the key cannot be opened in the user hive; never merged). Any other root
// throws std::runtime_error. A key that cannot be opened leaves the map unchanged.
// REG_SZ values become string Variants, REG_DWORD and REG_QWORD unsigned numbers; other types
// are skipped. Value names are upper-cased unless key case is preserved.

#include "Support/PlatformAbstraction/IniFileConfigurationReader.h"
#include "Support/drovo_wstring.h"

namespace Drovo
{
    namespace Support
    {

        class RegistryConfigurationReader
        {
        public:
            explicit RegistryConfigurationReader(bool in_preserveKeyCase);
            virtual ~RegistryConfigurationReader();

            // The values of root\path[\branch]; values named "DRIVER" (any case) only when
            // in_includeDriver is true.
            void LoadConfiguration(ConnSettingMap& out_settings, const drovo_wstring& in_root,
                                   const drovo_wstring& in_path, const drovo_wstring* in_branch, bool in_includeDriver);

            // With a branch: the values of root\path\branch into the section named by the branch
            // lower-cased. Without: each sub-key of root\path as a section named by the sub-key
            // lower-cased. "DRIVER" values are left out.
            void LoadConfiguration(ConfigurationSectionMap& out_sections, const drovo_wstring& in_root,
                                   const drovo_wstring& in_path, const drovo_wstring* in_branch);

        private:
            bool m_preserveKeyCase;
        };

        // The platform's configuration reader for layers above this one; here a registry reader.
        class ConfigurationReader
        {
        public:
            explicit ConfigurationReader(bool in_preserveKeyCase);
            virtual ~ConfigurationReader();

            void LoadConfiguration(ConnSettingMap& out_settings, const drovo_wstring& in_root,
                                   const drovo_wstring& in_path, const drovo_wstring* in_branch, bool in_includeDriver);

            void LoadConfiguration(ConfigurationSectionMap& out_sections, const drovo_wstring& in_root,
                                   const drovo_wstring& in_path, const drovo_wstring* in_branch);

        private:
            bool m_preserveKeyCase;
        };

    } // namespace Support
} // namespace Drovo

#endif
