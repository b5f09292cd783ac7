/*
 * Serves registry keys from INI files, one file per hive, where a section name is a key path and
 * its entries are the key's values. Open does the real work: it finds the hive's file, loads it
 * whole, and copies the values and the direct subkey names of one key into a RegistryKey.
 * QueryInfo, EnumValue and EnumKey then answer from that copy without touching the file, while
 * OpenSubKey goes through Open again. A missing file, a missing key and malformed data come back
 * as status codes, and the output key is set only on success.
 */
#include "Support/PlatformAbstraction/FileRegistry.h"

#include "Support/ConnectionSettingParser.h"
#include "Support/Drovo.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/PlatformAbstraction/IniFileConfigurationReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace Drovo
{
    namespace Support
    {

        namespace
        {

            constexpr const char* REGISTRY_DIR_VARIABLE = "DROVO_REGISTRY_DIR";
            constexpr const char* MACHINE_REGISTRY_DIR = "/etc/drovo/registry";

            // Ties a hive to the name of its file; the folder is chosen separately in
            // GetRegistryHiveFile.
            struct HiveName
            {
                RegistryHive m_hive;
                const char* m_fileName;
            };

            constexpr std::array<HiveName, 2> HIVE_NAMES = {{
                {REGHIVE_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE.ini"},
                {REGHIVE_CURRENT_USER, "HKEY_CURRENT_USER.ini"},
            }};
            static_assert(2 == HIVE_NAMES.size(), "one file per hive");

            // Pairs a status code with the sentence GetRegistryStatusText returns for it.
            struct StatusText
            {
                std::int32_t m_status;
                const char* m_text;
            };

            constexpr std::array<StatusText, 5> STATUS_TEXTS = {{
                {DROVO_REG_SUCCESS, "The operation completed successfully."},
                {DROVO_REG_FILE_NOT_FOUND, "The system cannot find the file specified."},
                {DROVO_REG_INVALID_DATA, "The data is invalid."},
                {DROVO_REG_MORE_DATA, "More data is available."},
                {DROVO_REG_NO_MORE_ITEMS, "No more data is available."},
            }};
            static_assert(5 == STATUS_TEXTS.size(), "every status has a text");

            const char* GetHiveFileName(RegistryHive in_hive)
            {
                for (const HiveName& entry : HIVE_NAMES)
                {
                    if (entry.m_hive == in_hive)
                    {
                        return entry.m_fileName;
                    }
                }
                // Reached only by a value that has no row in HIVE_NAMES, so a new hive needs a row
                // there as well as a case in GetRegistryHiveFile.
                DROVO_INVALID_ENUM(in_hive);
            }

            // The parts of a key path ("\" or "/" between them, empty parts dropped), joined with "\".
            drovo_wstring NormalizeKeyPath(const drovo_wstring& in_path)
            {
                std::u16string result;
                const std::u16string path = in_path.GetAsPlatformWString();
                std::u16string part;
                auto flush = [&result, &part]()
                {
                    if (!part.empty())
                    {
                        // The separator is written ahead of a part, and not ahead of the first, so
                        // the result neither starts nor ends with one: "/Software//Drovo\" becomes
                        // "Software\Drovo".
                        if (!result.empty())
                        {
                            result.push_back(u'\\');
                        }
                        result += part;
                        part.clear();
                    }
                };
                for (const char16_t unit : path)
                {
                    if ((u'\\' == unit) || (u'/' == unit))
                    {
                        flush();
                    }
                    else
                    {
                        part.push_back(unit);
                    }
                }
                // The last part has no separator after it to trigger the flush, so it is added
                // here.
                flush();
                return drovo_wstring(result);
            }

            // Two names are the same when neither sorts before the other. The comparison is the
            // one Open gives its section map, so both agree on which names differ just by case.
            bool IsSameName(const drovo_wstring& in_left, const drovo_wstring& in_right)
            {
                const CaseInsensitiveKeyLess less(CASE_FOLD_FULL);
                return !less(in_left, in_right) && !less(in_right, in_left);
            }

            // True when in_path lies below in_key; out_child is the next part of the path below it.
            bool GetChildBelow(const drovo_wstring& in_key, const drovo_wstring& in_path, drovo_wstring& out_child)
            {
                // Both paths must already be normalized, because the code relies on a single "\"
                // between parts and none at the ends.
                drovo_wstring rest;
                // An empty key is the root of the hive, and any path that is not empty lies below
                // it.
                if (in_key.IsEmpty())
                {
                    rest = in_path;
                }
                else
                {
                    const std::int32_t keyLength = in_key.GetLength();
                    // The length test comes first so that the unit at keyLength exists and at
                    // least one unit follows it. The separator test then keeps "Software\DrovoX"
                    // from counting as a child of "Software\Drovo".
                    if ((in_path.GetLength() <= (keyLength + 1)) || (u'\\' != in_path.CodeUnitAt(keyLength)) ||
                        !IsSameName(in_path.Substr(0, keyLength), in_key))
                    {
                        return false;
                    }
                    rest = in_path.Substr(keyLength + 1);
                }
                if (rest.IsEmpty())
                {
                    return false;
                }
                const std::int32_t separator = rest.Find(drovo_wstring(u"\\"));
                // For the key "Software" and the path "Software\Drovo\Driver" the rest is
                // "Drovo\Driver" and the child is "Drovo". Deeper levels are not reported.
                out_child = (DROVO_NPOS == separator) ? rest : rest.Substr(0, separator);
                return true;
            }

            // Writes the low byte of each unit first and ends with a two-byte zero: "A" becomes 41
            // 00 00 00, and an empty text becomes 00 00. The terminator is part of the data and
            // counts in its length.
            void AppendUtf16(std::vector<std::uint8_t>& io_data, const std::u16string& in_text)
            {
                for (const char16_t unit : in_text)
                {
                    io_data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
                    io_data.push_back(static_cast<std::uint8_t>(unit >> 8));
                }
                io_data.push_back(0);
                io_data.push_back(0);
            }

            // 0x1234 in 4 bytes becomes 34 12 00 00. in_bytes must not exceed 8, as a shift by 64
            // or more is undefined.
            void AppendLittleEndian(std::vector<std::uint8_t>& io_data, std::uint64_t in_value, std::size_t in_bytes)
            {
                for (std::size_t index = 0; index < in_bytes; ++index)
                {
                    io_data.push_back(static_cast<std::uint8_t>((in_value >> (8 * index)) & 0xFF));
                }
            }

            // Reads decimal, or hexadecimal after "0x". Signs, spaces and other characters make it
            // fail, and out_value is written only on success. in_max must be at least 15, the
            // largest digit, or the subtraction in the limit test would wrap round.
            bool ParseNumber(const std::string& in_text, std::uint64_t in_max, std::uint64_t& out_value)
            {
                std::string text = in_text;
                int base = 10;
                // A bare "0x" is too short for the prefix, is read as decimal and fails at the
                // "x".
                if ((text.size() > 2) && ('0' == text[0]) && (('x' == text[1]) || ('X' == text[1])))
                {
                    text = text.substr(2);
                    base = 16;
                }
                // 20 digits are enough for the largest 64-bit decimal number,
                // 18446744073709551615.
                if (text.empty() || (text.size() > 20))
                {
                    return false;
                }
                std::uint64_t value = 0;
                for (const char digit : text)
                {
                    std::uint64_t digitValue = 0;
                    if (('0' <= digit) && (digit <= '9'))
                    {
                        digitValue = static_cast<std::uint64_t>(digit - '0');
                    }
                    else if ((16 == base) && ('a' <= (digit | 0x20)) && ((digit | 0x20) <= 'f'))
                    {
                        // Setting bit 0x20 maps "A" to "F" onto "a" to "f", so both cases give 10
                        // to 15.
                        digitValue = static_cast<std::uint64_t>((digit | 0x20) - 'a' + 10);
                    }
                    else
                    {
                        return false;
                    }
                    if (digitValue >= static_cast<std::uint64_t>(base))
                    {
                        return false;
                    }
                    // Tests value * base + digit against the limit without computing it, so
                    // nothing can overflow. For 4294967296 with a 32-bit limit, value is 429496729
                    // at the last digit 6, and (4294967295 - 6) / 10 is 429496728, so the number
                    // is refused.
                    if (value > ((in_max - digitValue) / static_cast<std::uint64_t>(base)))
                    {
                        return false;
                    }
                    value = (value * static_cast<std::uint64_t>(base)) + digitValue;
                }
                out_value = value;
                return true;
            }

            // Spaces and commas are dropped before pairing, so "01, FF 0a" gives the bytes 01 FF
            // 0A, and "1 2" gives the single byte 12. An empty text gives no bytes and succeeds.
            // On failure out_data may already hold the bytes before the bad pair.
            bool ParseHexBytes(const std::string& in_text, std::vector<std::uint8_t>& out_data)
            {
                std::string digits;
                for (const char character : in_text)
                {
                    if ((' ' != character) && (',' != character))
                    {
                        digits.push_back(character);
                    }
                }
                if (0 != (digits.size() % 2))
                {
                    return false;
                }
                for (std::size_t index = 0; index < digits.size(); index += 2)
                {
                    std::uint64_t byte = 0;
                    // The "0x" in front is what makes ParseNumber read the pair as hexadecimal;
                    // without it "10" would be ten.
                    if (!ParseNumber("0x" + digits.substr(index, 2), 0xFF, byte))
                    {
                        return false;
                    }
                    out_data.push_back(static_cast<std::uint8_t>(byte));
                }
                return true;
            }

            // Turns one "type:data" text of a hive file into a value as the registry would hold it.
            bool MakeValue(const drovo_wstring& in_name, const drovo_wstring& in_text, RegistryKey::Value& out_value)
            {
                // "@" stands for the key's default value, which has an empty name.
                out_value.m_name = (in_name == drovo_wstring(u"@")) ? drovo_wstring(u"") : in_name;
                out_value.m_data.clear();
                const std::u16string text = in_text.GetAsPlatformWString();
                // The first colon ends the type, so later ones belong to the data: "sz:a:b" holds
                // "a:b". With no colon the prefix stays empty and the text is taken as a plain
                // string below.
                const std::size_t colon = text.find(u':');
                std::string prefix;
                if (std::u16string::npos != colon)
                {
                    prefix = drovo_wstring(text.substr(0, colon)).GetAsUTF8();
                    // Lowers ASCII letters by hand, so "DWORD:5" works whatever the process locale
                    // is.
                    std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                                   [](char in_char) {
                                       return static_cast<char>(
                                           (('A' <= in_char) && (in_char <= 'Z')) ? (in_char | 0x20) : in_char);
                                   });
                }
                const std::u16string data = (std::u16string::npos != colon) ? text.substr(colon + 1) : text;

                if ("sz" == prefix)
                {
                    out_value.m_type = DROVO_REG_SZ;
                    AppendUtf16(out_value.m_data, data);
                }
                else if ("expand_sz" == prefix)
                {
                    out_value.m_type = DROVO_REG_EXPAND_SZ;
                    AppendUtf16(out_value.m_data, data);
                }
                else if ("multi_sz" == prefix)
                {
                    out_value.m_type = DROVO_REG_MULTI_SZ;
                    std::size_t start = 0;
                    // "a||b" is stored as "a" and "b", each with its own terminator, followed by
                    // one more two-byte zero that ends the list. Empty parts are skipped because
                    // an empty string would look like that end. The last part sets bar to the
                    // size, so start passes it and the loop stops.
                    while (start <= data.size())
                    {
                        std::size_t bar = data.find(u'|', start);
                        if (std::u16string::npos == bar)
                        {
                            bar = data.size();
                        }
                        if (bar > start)
                        {
                            AppendUtf16(out_value.m_data, data.substr(start, bar - start));
                        }
                        start = bar + 1;
                    }
                    out_value.m_data.push_back(0);
                    out_value.m_data.push_back(0);
                }
                else if (("dword" == prefix) || ("qword" == prefix))
                {
                    const bool isDword = ("dword" == prefix);
                    std::uint64_t number = 0;
                    const std::uint64_t max =
                        isDword ? std::numeric_limits<std::uint32_t>::max() : std::numeric_limits<std::uint64_t>::max();
                    // Nothing is trimmed after the colon, so "dword: 5" fails on the space. A
                    // number too large for the type fails too and is not cut down.
                    if (!ParseNumber(drovo_wstring(data).GetAsUTF8(), max, number))
                    {
                        return false;
                    }
                    out_value.m_type = isDword ? DROVO_REG_DWORD : DROVO_REG_QWORD;
                    AppendLittleEndian(out_value.m_data, number, isDword ? 4 : 8);
                }
                else if ("binary" == prefix)
                {
                    out_value.m_type = DROVO_REG_BINARY;
                    if (!ParseHexBytes(drovo_wstring(data).GetAsUTF8(), out_value.m_data))
                    {
                        return false;
                    }
                }
                else
                {
                    // No known type: the whole text is a string (so "C:\x" stays whole).
                    out_value.m_type = DROVO_REG_SZ;
                    // Stores text and not data, so what looked like a type name stays in the
                    // string.
                    AppendUtf16(out_value.m_data, text);
                }
                return true;
            }

            // A variable that is unset or does not start with "/" is passed over, so a relative
            // folder is not used. XDG_CONFIG_HOME comes before HOME, and an empty result means
            // neither served.
            std::string GetUserConfigDirectory()
            {
                const char* xdg = std::getenv("XDG_CONFIG_HOME");
                if ((nullptr != xdg) && ('/' == xdg[0]))
                {
                    return xdg;
                }
                const char* home = std::getenv("HOME");
                if ((nullptr != home) && ('/' == home[0]))
                {
                    return std::string(home) + "/.config";
                }
                return std::string();
            }

        } // namespace

        std::string GetRegistryStatusText(std::int32_t in_status)
        {
            for (const StatusText& entry : STATUS_TEXTS)
            {
                if (entry.m_status == in_status)
                {
                    return entry.m_text;
                }
            }
            // A code without a row still gives a usable text that carries its number.
            return "Registry status " + std::to_string(in_status) + ".";
        }

        // A non-empty DROVO_REGISTRY_DIR replaces the folder of both hives: with "/tmp/reg" the
        // user hive is "/tmp/reg/HKEY_CURRENT_USER.ini". Otherwise the machine hive has a fixed
        // folder and the user hive depends on the environment.
        std::string GetRegistryHiveFile(RegistryHive in_hive)
        {
            const char* fileName = GetHiveFileName(in_hive);
            const char* folder = std::getenv(REGISTRY_DIR_VARIABLE);
            if ((nullptr != folder) && ('\0' != folder[0]))
            {
                return std::string(folder) + "/" + fileName;
            }
            switch (in_hive)
            {
                case REGHIVE_LOCAL_MACHINE:
                    return std::string(MACHINE_REGISTRY_DIR) + "/" + fileName;

                case REGHIVE_CURRENT_USER:
                {
                    const std::string configDirectory = GetUserConfigDirectory();
                    // Without a home there is no user hive (an empty name opens nothing).
                    return configDirectory.empty() ? std::string() : (configDirectory + "/drovo/registry/" + fileName);
                }
            }
            DROVO_INVALID_ENUM(in_hive);
        }

        // Stores the hive and path alone. Open passes the path in normalized form and fills in the
        // values and subkeys afterwards.
        RegistryKey::RegistryKey(RegistryHive in_hive, const drovo_wstring& in_path) : m_hive(in_hive), m_path(in_path)
        {
        }

        RegistryKey::~RegistryKey() = default;

        std::int32_t RegistryKey::Open(RegistryHive in_hive, const drovo_wstring& in_path,
                                       AutoPtr<RegistryKey>& out_key)
        {
            // Emptied first, so that a caller who reuses the variable does not keep an earlier key
            // after a failure.
            out_key = AutoPtr<RegistryKey>();
            const std::string fileName = GetRegistryHiveFile(in_hive);
            struct stat fileStatus = {};
            // An absent file is the ordinary case of a hive that was not set up, so it is answered
            // here before the reader is involved.
            if (fileName.empty() || (0 != ::stat(fileName.c_str(), &fileStatus)))
            {
                return DROVO_REG_FILE_NOT_FOUND;
            }

            ConfigurationSectionMap sections{CaseInsensitiveKeyLess(CASE_FOLD_FULL)};
            try
            {
                IniFileConfigurationReader reader(true, nullptr);
                if (!reader.LoadConfiguration(sections, drovo_wstring::CreateFromUTF8(fileName), nullptr))
                {
                    return DROVO_REG_FILE_NOT_FOUND;
                }
            }
            catch (const ErrorException& in_exception)
            {
                // The hive is passed over as an ignored file is: said once, naming the line to mend.
                SayUnreadConfigurationOnce(in_exception);
                DROVO_TR4CE(1, "Registry hive %s is malformed: %s", fileName.c_str(), in_exception.what());
                return DROVO_REG_INVALID_DATA;
            }

            const drovo_wstring path = NormalizeKeyPath(in_path);
            AutoPtr<RegistryKey> key(new RegistryKey(in_hive, path));
            // The root needs no section of its own: it exists as soon as the file has loaded.
            bool exists = path.IsEmpty();
            for (const auto& section : sections)
            {
                // Entries under a null section name belong to the root. Section names are
                // normalized like the requested path, so "[Software/Drovo]" and "[Software\Drovo]"
                // mean the same key.
                const drovo_wstring sectionPath =
                    section.first.IsNull() ? drovo_wstring(u"") : NormalizeKeyPath(section.first);
                // The loop does not stop at a match, because another spelling of the path may be a
                // section of its own, and further sections may supply subkeys.
                if (IsSameName(sectionPath, path))
                {
                    exists = true;
                    for (const auto& entry : section.second)
                    {
                        Value value;
                        // One bad value fails the whole key. Just the values of the requested key
                        // are parsed, so a bad value under another key does not hinder this one.
                        if (!MakeValue(entry.first, entry.second.GetWStringValue(), value))
                        {
                            DROVO_TR4CE(1, "Registry value \"%s\" of %s is malformed", entry.first.GetAsUTF8().c_str(),
                                        fileName.c_str());
                            return DROVO_REG_INVALID_DATA;
                        }
                        key->m_values.push_back(std::move(value));
                    }
                    continue;
                }
                drovo_wstring child;
                if (GetChildBelow(path, sectionPath, child))
                {
                    // A key also exists when only something below it has a section:
                    // "[Software\Drovo\Driver]" alone lets "Software" open with the subkey "Drovo"
                    // and no values.
                    exists = true;
                    // Several sections can share a child: seen from the root, "Drovo\A" and
                    // "Drovo\B" both give "Drovo", which is listed once, in the spelling met
                    // first.
                    const bool isKnown =
                        std::any_of(key->m_subKeys.begin(), key->m_subKeys.end(),
                                    [&child](const drovo_wstring& in_name) { return IsSameName(in_name, child); });
                    if (!isKnown)
                    {
                        key->m_subKeys.push_back(child);
                    }
                }
            }
            if (!exists)
            {
                return DROVO_REG_FILE_NOT_FOUND;
            }
            // Handed over as the last step, so the early returns above leave out_key empty and a
            // half-filled key does not get out.
            out_key = std::move(key);
            return DROVO_REG_SUCCESS;
        }

        // Reads the hive file again, so the subkey shows the file as it is now, while this key
        // keeps its older copy. in_name may hold several parts, and an empty name reopens this
        // same key.
        std::int32_t RegistryKey::OpenSubKey(const drovo_wstring& in_name, AutoPtr<RegistryKey>& out_key) const
        {
            if (in_name.IsEmpty())
            {
                return Open(m_hive, m_path, out_key);
            }
            return Open(m_hive, m_path.IsEmpty() ? in_name : (m_path + drovo_wstring(u"\\") + in_name), out_key);
        }

        // Gives the sizes a caller needs for its buffers while enumerating. Name lengths leave out
        // a terminator, whereas data lengths are in bytes and include the one stored with strings:
        // "sz:abc" counts 8. A key without values or subkeys gives zeros.
        std::int32_t RegistryKey::QueryInfo(std::uint32_t& out_maxValueNameLength,
                                            std::uint32_t& out_maxValueDataLength,
                                            std::uint32_t& out_maxSubKeyNameLength) const
        {
            out_maxValueNameLength = 0;
            out_maxValueDataLength = 0;
            out_maxSubKeyNameLength = 0;
            for (const Value& value : m_values)
            {
                out_maxValueNameLength =
                    std::max(out_maxValueNameLength, static_cast<std::uint32_t>(value.m_name.GetLength()));
                out_maxValueDataLength =
                    std::max(out_maxValueDataLength, static_cast<std::uint32_t>(value.m_data.size()));
            }
            for (const drovo_wstring& name : m_subKeys)
            {
                out_maxSubKeyNameLength =
                    std::max(out_maxSubKeyNameLength, static_cast<std::uint32_t>(name.GetLength()));
            }
            return DROVO_REG_SUCCESS;
        }

        // Meant to be called with 0, 1, 2 and so on until DROVO_REG_NO_MORE_ITEMS. The pointer
        // leads into m_values, so it must not be used once this key is destroyed.
        std::int32_t RegistryKey::EnumValue(std::uint32_t in_index, const Value*& out_value) const
        {
            out_value = nullptr;
            if (in_index >= m_values.size())
            {
                return DROVO_REG_NO_MORE_ITEMS;
            }
            out_value = &m_values[in_index];
            return DROVO_REG_SUCCESS;
        }

        // Walks the subkeys by index in the same way but hands out a copy of the name. Past the
        // end out_name keeps its former content, so the status has to be checked first.
        std::int32_t RegistryKey::EnumKey(std::uint32_t in_index, drovo_wstring& out_name) const
        {
            if (in_index >= m_subKeys.size())
            {
                return DROVO_REG_NO_MORE_ITEMS;
            }
            out_name = m_subKeys[in_index];
            return DROVO_REG_SUCCESS;
        }

    } // namespace Support
} // namespace Drovo
