/*
 * Copies settings out of the file-backed registry into setting maps, either the values of one key
 * or one section for each direct sub-key. A load turns the root text into a hive and opens the
 * key, checks that the key can report its sizes, then enumerates by rising index until the
 * registry has no more items. Values that are kept pass through one converter, which picks the
 * Variant type and settles the case of the name. If the starting key cannot be opened the load
 * ends quietly; a failure after that throws, and what was stored before it stays in the map.
 */
#include "Support/PlatformAbstraction/RegistryConfigurationReader.h"

#include "Support/Drovo.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/PlatformAbstraction/FileRegistry.h"

#include <stdexcept>

namespace Drovo
{
    namespace Support
    {

        namespace
        {

            // Allocated once and never freed, so the text can still be compared while other static
            // objects are destroyed at exit. Initialisation of a local static is thread-safe, so
            // the first use may come from any thread.
            const drovo_wstring& LocalMachineRoot()
            {
                static const drovo_wstring& s_root = *new const drovo_wstring(u"HKEY_LOCAL_MACHINE");
                return s_root;
            }

            // Lives until the process ends, like the machine root. OpenRegKey compares with it
            // only when the root is neither the machine root nor empty.
            const drovo_wstring& CurrentUserRoot()
            {
                static const drovo_wstring& s_root = *new const drovo_wstring(u"HKEY_CURRENT_USER");
                return s_root;
            }

            // Matched with IsEqualIgnoreCase, so the upper case here does not limit which spelling
            // in the registry is recognised.
            const drovo_wstring& DriverValueName()
            {
                static const drovo_wstring& s_name = *new const drovo_wstring(u"DRIVER");
                return s_name;
            }

            // Turns every status except success into a null pointer, so a caller cannot tell a
            // missing key from one that failed to open for another reason; the status only reaches
            // the trace. OpenRegKey uses the null to decide whether to try the second hive.
            AutoPtr<RegistryKey> DoOpenRegKey(RegistryHive in_hive, const drovo_wstring& in_path)
            {
                AutoPtr<RegistryKey> key;
                const std::int32_t status = RegistryKey::Open(in_hive, in_path, key);
                if (DROVO_REG_SUCCESS != status)
                {
                    DROVO_TR4CE(1, "RegOpenKeyExW(\"%s\") failed: %s", in_path.GetAsUTF8().c_str(),
                                GetRegistryStatusText(status).c_str());
                    return AutoPtr<RegistryKey>();
                }
                return key;
            }

            // Root text to the key, trying the machine hive only when the user hive lacks it.
            AutoPtr<RegistryKey> OpenRegKey(const drovo_wstring& in_root, const drovo_wstring& in_path)
            {
                // This default also serves the empty root, which passes both tests below without
                // changing it.
                RegistryHive hive = REGHIVE_CURRENT_USER;
                if (in_root == LocalMachineRoot())
                {
                    hive = REGHIVE_LOCAL_MACHINE;
                }
                else if (!in_root.IsEmpty() && (in_root != CurrentUserRoot()))
                {
                    DROVO_TR4CE(1, "Unhandled root: \"%s\"", in_root.GetAsUTF8().c_str());
                    // Thrown before any hive is opened, so a wrong root is reported even if the
                    // path exists nowhere.
                    DROVO_THROW(
                        std::runtime_error("Invalid root passed to RegistryConfigurationReader::LoadConfiguration()."));
                }

                AutoPtr<RegistryKey> key = DoOpenRegKey(hive, in_path);
                // A machine root is not retried, because that would repeat the same open. With an
                // empty root, a key present in both hives comes from the user hive alone, and one
                // present only in the machine hive comes from there.
                if (key.IsNull() && (REGHIVE_LOCAL_MACHINE != hive))
                {
                    key = DoOpenRegKey(REGHIVE_LOCAL_MACHINE, in_path);
                }
                return key;
            }

            // Stores one value under its final name. A value it cannot use is traced and left out,
            // so it does not stop the rest of the key from loading. An entry already stored under
            // an equal name is overwritten, so the value enumerated last wins.
            void RegValueToVariant(const RegistryKey::Value& in_value, bool in_preserveKeyCase,
                                   ConnSettingMap& io_settings)
            {
                drovo_wstring name = in_value.m_name;
                if (!in_preserveKeyCase)
                {
                    // Changes the local copy only; the registry's value keeps its spelling.
                    name.ToUpper(CASE_MAP_DEFAULT_LOCALE);
                }
                const std::vector<std::uint8_t>& data = in_value.m_data;

                switch (in_value.m_type)
                {
                    case DROVO_REG_SZ:
                    {
                        // Counts whole UTF-16 units, so an odd last byte is dropped.
                        std::int32_t units = static_cast<std::int32_t>(data.size() / 2);
                        // Removes one terminating zero unit if the data has one, since it is not
                        // part of the text. The bytes 41 00 00 00 give 2 units, the last is zero,
                        // and 1 unit is left, "A". The test for units above zero must come first,
                        // or empty data would be indexed before its start.
                        if ((units > 0) && (0 == data[2 * (units - 1)]) && (0 == data[(2 * (units - 1)) + 1]))
                        {
                            --units;
                        }
                        // The length passed is in bytes, hence twice the units. Empty data still
                        // yields an entry, holding an empty string.
                        const drovo_wstring text =
                            (units > 0) ? drovo_wstring(data.data(), units * 2, ENC_UTF16_LE) : drovo_wstring(u"");
                        DROVO_TR4CE(2, "\"%s\" -> \"%s\"", name.GetAsUTF8().c_str(), text.GetAsUTF8().c_str());
                        io_settings[name] = Variant(text);
                        return;
                    }

                    case DROVO_REG_DWORD:
                    case DROVO_REG_QWORD:
                    {
                        // Four bytes for a DWORD and eight for a QWORD; data beyond that width is
                        // ignored.
                        const std::size_t width = (DROVO_REG_DWORD == in_value.m_type) ? 4 : 8;
                        if (data.size() < width)
                        {
                            // Never read past the value's data: a short number is no number.
                            DROVO_TR4CE(1, "\"%s\" has %zu data bytes, too few for type %u, skipping.",
                                        name.GetAsUTF8().c_str(), data.size(), static_cast<unsigned>(in_value.m_type));
                            return;
                        }
                        std::uint64_t number = 0;
                        // Builds the number from its lowest byte up, which gives the same result
                        // on a host of either byte order and needs no aligned data. The bytes 10
                        // 27 00 00 give 0x10 + (0x27 << 8) = 0x2710, that is 10000.
                        for (std::size_t index = 0; index < width; ++index)
                        {
                            number |= static_cast<std::uint64_t>(data[index]) << (8 * index);
                        }
                        // The width is kept in the Variant: a DWORD is stored as a 32-bit number
                        // even though it was gathered in 64 bits.
                        if (4 == width)
                        {
                            DROVO_TR4CE(2, "\"%s\" -> %u", name.GetAsUTF8().c_str(), static_cast<unsigned>(number));
                            io_settings[name] = Variant(static_cast<std::uint32_t>(number));
                        }
                        else
                        {
                            DROVO_TR4CE(2, "\"%s\" -> %llu", name.GetAsUTF8().c_str(),
                                        static_cast<unsigned long long>(number));
                            io_settings[name] = Variant(number);
                        }
                        return;
                    }

                    // These types leave the switch and reach the trace below, as does a type with
                    // no case label, since there is no default. The cases that handle their type
                    // return instead.
                    case DROVO_REG_NONE:
                    case DROVO_REG_EXPAND_SZ:
                    case DROVO_REG_BINARY:
                    case DROVO_REG_MULTI_SZ:
                        break;
                }
                DROVO_TR4CE(1, "\"%s\" has type %u, not handled currently, skipping.", name.GetAsUTF8().c_str(),
                            static_cast<unsigned>(in_value.m_type));
            }

            // A key that cannot report its sizes is treated as absent before any of it is enumerated.
            void RequireReadableKey(const RegistryKey& in_key)
            {
                // The three sizes are only here to satisfy the call; the status alone decides.
                std::uint32_t maxNameLength = 0;
                std::uint32_t maxDataLength = 0;
                std::uint32_t maxSubKeyLength = 0;
                const std::int32_t infoStatus = in_key.QueryInfo(maxNameLength, maxDataLength, maxSubKeyLength);
                if (DROVO_REG_SUCCESS != infoStatus)
                {
                    DROVO_TR4CE(1, "RegQueryInfoKeyW() failed: %s", GetRegistryStatusText(infoStatus).c_str());
                    DROVO_THROW(MakeProductError(SupportMessage::RegKeyNotFound));
                }
            }

            // Adds to the map without clearing it, so entries from an earlier load stay unless a
            // value of equal name replaces them.
            void RegKeyValuesToMap(const RegistryKey& in_key, bool in_preserveKeyCase, ConnSettingMap& io_settings,
                                   bool in_includeDriver)
            {
                RequireReadableKey(in_key);

                // The loop has no bound of its own; it ends by the status for no more items, or by
                // an exception.
                for (std::uint32_t index = 0;; ++index)
                {
                    const RegistryKey::Value* value = nullptr;
                    const std::int32_t status = in_key.EnumValue(index, value);
                    if (DROVO_REG_NO_MORE_ITEMS == status)
                    {
                        break;
                    }
                    // Any other status ends the whole load, because going on could silently leave
                    // settings out.
                    if (DROVO_REG_SUCCESS != status)
                    {
                        DROVO_TR4CE(1, "RegEnumValueW() failed: %s", GetRegistryStatusText(status).c_str());
                        DROVO_THROW(std::runtime_error(
                            "RegistryConfigurationReader::LoadConfiguration() failed: RegEnumValueW() failed."));
                    }
                    // Tested on the name as the registry spells it, before the converter changes
                    // its case.
                    if (!in_includeDriver && value->m_name.IsEqualIgnoreCase(DriverValueName(), CASE_FOLD_FULL))
                    {
                        DROVO_TR4CE(2, "Skipping \"%s\"", value->m_name.GetAsUTF8().c_str());
                        continue;
                    }
                    RegValueToVariant(*value, in_preserveKeyCase, io_settings);
                }
            }

            // Goes exactly one level down: each direct sub-key becomes a section, while values of
            // the key itself and keys further below are not read.
            void RegKeyValuesToMap(const RegistryKey& in_key, bool in_preserveKeyCase,
                                   ConfigurationSectionMap& io_sections)
            {
                RequireReadableKey(in_key);

                // Taken from the outer map, so that names inside a new section are compared in the
                // same case mode as the section names.
                const std::int32_t caseMode = io_sections.key_comp().GetCaseMode();
                for (std::uint32_t index = 0;; ++index)
                {
                    drovo_wstring subKeyName;
                    const std::int32_t status = in_key.EnumKey(index, subKeyName);
                    if (DROVO_REG_NO_MORE_ITEMS == status)
                    {
                        break;
                    }
                    if (DROVO_REG_SUCCESS != status)
                    {
                        DROVO_TR4CE(1, "RegEnumKeyW() failed: %s", GetRegistryStatusText(status).c_str());
                        DROVO_THROW(std::runtime_error(
                            "RegistryConfigurationReader::LoadConfiguration() failed: RegEnumKeyW() failed."));
                    }
                    AutoPtr<RegistryKey> subKey;
                    const std::int32_t openStatus = in_key.OpenSubKey(subKeyName, subKey);
                    if (DROVO_REG_SUCCESS != openStatus)
                    {
                        DROVO_TR4CE(1, "RegOpenKeyExW() failed: %s", GetRegistryStatusText(openStatus).c_str());
                        DROVO_THROW(std::runtime_error(
                            "RegistryConfigurationReader::LoadConfiguration() failed: RegOpenKeyExW() failed."));
                    }
                    // The sub-key is opened by its original name above; only the section gets the
                    // lower-cased one.
                    drovo_wstring sectionName = subKeyName;
                    sectionName.ToLower(CASE_MAP_DEFAULT_LOCALE);
                    // An existing section is kept with its contents and its own comparer, and the
                    // new values are added to it. Sub-keys whose names become equal here therefore
                    // share one section.
                    auto section =
                        io_sections.try_emplace(sectionName, ConnSettingMap(CaseInsensitiveKeyLess(caseMode))).first;
                    try
                    {
                        RegKeyValuesToMap(*subKey.Get(), in_preserveKeyCase, section->second, false);
                    }
                    catch (...)
                    {
                        DROVO_TR4CE(1, "Rethrowing current exception");
                        throw;
                    }
                }
            }

        } // namespace

        RegistryConfigurationReader::RegistryConfigurationReader(bool in_preserveKeyCase)
            : m_preserveKeyCase(in_preserveKeyCase)
        {
        }

        RegistryConfigurationReader::~RegistryConfigurationReader() = default;

        // Builds the path, opens the key and copies its values. The case flag is the only state
        // used, so calls do not depend on one another.
        void RegistryConfigurationReader::LoadConfiguration(ConnSettingMap& out_settings, const drovo_wstring& in_root,
                                                            const drovo_wstring& in_path,
                                                            const drovo_wstring* in_branch, bool in_includeDriver)
        {
            drovo_wstring path = in_path;
            // The pointer decides, not the text: null means that in_path is itself the key to
            // read.
            if (nullptr != in_branch)
            {
                path += drovo_wstring(u"\\");
                path += *in_branch;
            }
            // Comes before the map is touched, so a key that will not open leaves the map as it
            // was.
            AutoPtr<RegistryKey> key = OpenRegKey(in_root, path);
            if (key.IsNull())
            {
                return;
            }
            try
            {
                RegKeyValuesToMap(*key.Get(), m_preserveKeyCase, out_settings, in_includeDriver);
            }
            catch (...)
            {
                DROVO_TR4CE(1, "Rethrowing current exception");
                throw;
            }
        }

        // With a branch, one key fills one section; without, the sub-keys are walked. Both ways
        // leave DRIVER values out, as there is no parameter to ask for them.
        void RegistryConfigurationReader::LoadConfiguration(ConfigurationSectionMap& out_sections,
                                                            const drovo_wstring& in_root, const drovo_wstring& in_path,
                                                            const drovo_wstring* in_branch)
        {
            if (nullptr != in_branch)
            {
                // Opened before the section is created, so a branch that will not open adds no
                // empty section.
                AutoPtr<RegistryKey> key = OpenRegKey(in_root, in_path + drovo_wstring(u"\\") + *in_branch);
                if (key.IsNull())
                {
                    return;
                }
                drovo_wstring sectionName = *in_branch;
                sectionName.ToLower(CASE_MAP_DEFAULT_LOCALE);
                const std::int32_t caseMode = out_sections.key_comp().GetCaseMode();
                // Reuses a section that is already there, so loading the same branch again merges
                // into it, with later values replacing equal names.
                auto section =
                    out_sections.try_emplace(sectionName, ConnSettingMap(CaseInsensitiveKeyLess(caseMode))).first;
                try
                {
                    RegKeyValuesToMap(*key.Get(), m_preserveKeyCase, section->second, false);
                }
                catch (...)
                {
                    DROVO_TR4CE(1, "Rethrowing current exception");
                    throw;
                }
                return;
            }

            AutoPtr<RegistryKey> key = OpenRegKey(in_root, in_path);
            if (key.IsNull())
            {
                return;
            }
            // Picks the overload that walks sub-keys, by the type of the map.
            RegKeyValuesToMap(*key.Get(), m_preserveKeyCase, out_sections);
        }

        // Only stores the flag; no registry access happens until a load.
        ConfigurationReader::ConfigurationReader(bool in_preserveKeyCase) : m_preserveKeyCase(in_preserveKeyCase) {}

        ConfigurationReader::~ConfigurationReader() = default;

        // Builds a reader for the one call and passes the arguments on unchanged, so its rules and
        // exceptions apply here too.
        void ConfigurationReader::LoadConfiguration(ConnSettingMap& out_settings, const drovo_wstring& in_root,
                                                    const drovo_wstring& in_path, const drovo_wstring* in_branch,
                                                    bool in_includeDriver)
        {
            RegistryConfigurationReader reader(m_preserveKeyCase);
            reader.LoadConfiguration(out_settings, in_root, in_path, in_branch, in_includeDriver);
        }

        void ConfigurationReader::LoadConfiguration(ConfigurationSectionMap& out_sections, const drovo_wstring& in_root,
                                                    const drovo_wstring& in_path, const drovo_wstring* in_branch)
        {
            RegistryConfigurationReader reader(m_preserveKeyCase);
            reader.LoadConfiguration(out_sections, in_root, in_path, in_branch);
        }

    } // namespace Support
} // namespace Drovo
