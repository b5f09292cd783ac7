#ifndef DROVO_SUPPORT_FILEREGISTRY_H
#define DROVO_SUPPORT_FILEREGISTRY_H

// A small file-backed registry: each hive is one INI file, each section one key (its full
// path below the hive, "\" or "/" between the parts), each line one value.
//
//   [SOFTWARE\Drovo\Driver]
//   LogLevel = sz:4           ; REG_SZ        (a value without a type prefix is REG_SZ too)
//   Port     = dword:443      ; REG_DWORD     (decimal or 0x hexadecimal)
//   Limit    = qword:0x10     ; REG_QWORD
//   Path     = expand_sz:...  ; REG_EXPAND_SZ
//   List     = multi_sz:a|b   ; REG_MULTI_SZ  ("|" between the strings)
//   Blob     = binary:0a0b    ; REG_BINARY    (hexadecimal bytes)
//   @        = sz:x           ; the key's default (unnamed) value
//
// Keys and value names compare case-insensitively. A key exists when its section holds a
// value or when a key with values lies below it (so "SOFTWARE" exists above
// "SOFTWARE\Drovo"); a section without values does not make a key. Value data is
// handed out as the registry does: strings as UTF-16LE with a terminating NUL, numbers as
// little-endian bytes.
//
// Hive files: the folder named by the environment variable DROVO_REGISTRY_DIR holds both
// "HKEY_LOCAL_MACHINE.ini" and "HKEY_CURRENT_USER.ini". Without it, the machine hive is
// /etc/drovo/registry/HKEY_LOCAL_MACHINE.ini and the user hive is
// $XDG_CONFIG_HOME/drovo/registry/HKEY_CURRENT_USER.ini (or ~/.config/... without
// XDG_CONFIG_HOME). The store is read-only: keys are snapshots of the file when opened.

#include "Support/AutoPtr.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Drovo
{
    namespace Support
    {

        enum RegistryHive : std::int32_t
        {
            REGHIVE_LOCAL_MACHINE = 0,
            REGHIVE_CURRENT_USER = 1
        };

        // Value types, numbered as the registry numbers them.
        enum RegistryValueType : std::uint32_t
        {
            DROVO_REG_NONE = 0,
            DROVO_REG_SZ = 1,
            DROVO_REG_EXPAND_SZ = 2,
            DROVO_REG_BINARY = 3,
            DROVO_REG_DWORD = 4,
            DROVO_REG_MULTI_SZ = 7,
            DROVO_REG_QWORD = 11
        };

        // Status codes, numbered as the registry numbers them.
        enum RegistryStatus : std::int32_t
        {
            DROVO_REG_SUCCESS = 0,
            DROVO_REG_FILE_NOT_FOUND = 2,
            DROVO_REG_MORE_DATA = 234,
            DROVO_REG_NO_MORE_ITEMS = 259,
            DROVO_REG_INVALID_DATA = 13
        };

        // Text of a status code for messages.
        std::string GetRegistryStatusText(std::int32_t in_status);

        // The hive's file as currently configured (see above).
        std::string GetRegistryHiveFile(RegistryHive in_hive);

        class RegistryKey
        {
        public:
            struct Value
            {
                drovo_wstring m_name;
                std::uint32_t m_type;
                std::vector<std::uint8_t> m_data;
            };

            // Opens a key below a hive. Returns DROVO_REG_SUCCESS and the key, or
            // DROVO_REG_FILE_NOT_FOUND when the hive file or the key does not exist; a malformed
            // hive file or value gives DROVO_REG_INVALID_DATA.
            static std::int32_t Open(RegistryHive in_hive, const drovo_wstring& in_path, AutoPtr<RegistryKey>& out_key);

            // Opens a direct sub-key by name.
            std::int32_t OpenSubKey(const drovo_wstring& in_name, AutoPtr<RegistryKey>& out_key) const;

            // Longest value name and sub-key name in UTF-16 code units, longest value data in bytes.
            std::int32_t QueryInfo(std::uint32_t& out_maxValueNameLength, std::uint32_t& out_maxValueDataLength,
                                   std::uint32_t& out_maxSubKeyNameLength) const;

            // The value at an index: DROVO_REG_NO_MORE_ITEMS past the last one.
            std::int32_t EnumValue(std::uint32_t in_index, const Value*& out_value) const;

            // The name of the direct sub-key at an index: DROVO_REG_NO_MORE_ITEMS past the last one.
            std::int32_t EnumKey(std::uint32_t in_index, drovo_wstring& out_name) const;

            const drovo_wstring& GetPath() const { return m_path; }

            ~RegistryKey();

        private:
            RegistryKey(RegistryHive in_hive, const drovo_wstring& in_path);

            RegistryHive m_hive;
            drovo_wstring m_path;
            std::vector<Value> m_values;
            std::vector<drovo_wstring> m_subKeys;
        };

    } // namespace Support
} // namespace Drovo

#endif
