/*
 * Collects the entries of one configuration section into a settings map, by one of two routes.
 * Data sources are parsed directly from the INI file that FindDataSourceFile picks; the drivers'
 * file, or an installer that cannot name its files, goes through a profile-string function that is
 * asked first for the key list and then for each value. Both routes overwrite the value of a key
 * already in the map and leave other entries alone. The parsing helpers work on views into the
 * current line, so a view must not outlive that line.
 */
#include "ODBC/ConnectionSettings/ODBCIniReader.h"

#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/DrovoAbort.h"
#include "Support/ILogger.h"
#include "Support/PlatformAbstraction/ODBCInstaller.h"

#include <fstream>
#include <limits>
#include <optional>
#include <string_view>
#include <strings.h>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        constexpr std::int64_t INITIAL_BUFFER_SIZE = 4096;
        // The profile function takes its buffer size as an int, so a larger size could not be
        // passed to it.
        constexpr std::int64_t MAX_BUFFER_SIZE = std::numeric_limits<std::int32_t>::max();

        // One profile-string call, repeated with a larger buffer while the answer fills it.
        // False on a negative count or when the buffer may not grow any more.
        bool ReadWithGrowth(ProfileStringReader in_reader, const char16_t* in_section, const char16_t* in_entry,
                            const char16_t* in_fileName, std::vector<char16_t>& io_buffer, std::int64_t& out_count,
                            Support::ILogger* in_log)
        {
            for (;;)
            {
                const std::int64_t size = static_cast<std::int64_t>(io_buffer.size());
                const int count =
                    in_reader(in_section, in_entry, u"", io_buffer.data(), static_cast<int>(size), in_fileName);
                if (count < 0)
                {
                    return false;
                }
                // A count that reaches size - 1 may be a cut-off answer, because one place is kept
                // for the terminator, so it is not accepted even if the text happened to fit
                // exactly. With 4096 characters, a count of 4094 is taken and 4095 leads to
                // another call with 8192.
                if (count < size - 1)
                {
                    out_count = count;
                    return true;
                }
                const std::int64_t newSize = ODBCIniReader::NextBufferSize(size);
                if (0 == newSize)
                {
                    ERROR_LOG(in_log, "Drovo::ODBC", "ODBCIniReader", "GetKeyValuePairs",
                              "SQLGetPrivateProfileString result too large.");
                    return false;
                }
                // The old contents are of no use: the same call is made again.
                std::vector<char16_t>(static_cast<std::size_t>(newSize), u'\0').swap(io_buffer);
            }
        }
    }

    // Doubles the size until the limit. From 4096 the sizes run 8192, 16384 and so on up to
    // 1073741824; that is more than half of the limit, so the next size is 2147483647, and after
    // that 0 tells ReadWithGrowth to give up. Testing against half the limit first keeps the
    // doubling within range.
    std::int64_t ODBCIniReader::NextBufferSize(std::int64_t in_size)
    {
        if (in_size >= MAX_BUFFER_SIZE)
        {
            return 0;
        }
        if (in_size > MAX_BUFFER_SIZE / 2)
        {
            return MAX_BUFFER_SIZE;
        }
        return in_size * 2;
    }

    const char16_t* ODBCIniReader::GetFileName(OdbcIniFile in_file)
    {
        switch (in_file)
        {
            case ODBC_INI:
                return u"odbc.ini";
            case ODBCINST_INI:
                return u"odbcinst.ini";
        }
        // Reached only with a value outside the enumeration, since both enumerators return above.
        DROVO_INVALID_ENUM(in_file);
    }

    void ODBCIniReader::GetKeyValuePairs(OdbcIniFile in_file, const Support::drovo_wstring& in_section,
                                         Support::ConnSettingMap& io_settings, Support::ILogger* in_log)
    {
        // unixODBC keeps every key list it is asked for in a cache that only grows (about 200
        // bytes a call, and a connect asks at least once): its data sources are read from the
        // files it names instead. Another installer is asked through its profile function.
        std::string path;
        if ((ODBC_INI == in_file) && FindDataSourceFile(in_section, path))
        {
            // An empty path with a true answer means that the files are known but none may be read
            // for this section. That is an empty result, not a reason to ask the profile function.
            if (!path.empty())
            {
                std::ifstream file(path);
                ReadSection(file, in_section, io_settings);
            }
            return;
        }
        GetKeyValuePairs(in_file, in_section, io_settings, in_log,
                         &Support::ODBCInstaller::SQLGetPrivateProfileStringW);
    }

    bool ODBCIniReader::FindDataSourceFile(const Support::drovo_wstring& in_section, std::string& out_path)
    {
        using namespace Support::ODBCInstaller;
        // Starts as "both", so the mode has a defined value even if the call does not write one.
        std::uint16_t mode = ODBC_BOTH_DSN;
        SQLGetConfigMode(&mode);
        std::string user;
        std::string system;
        // The mode is tested first, so the path of a file that the mode rules out is not asked for
        // and counts as unknown below.
        const bool knowsUser = (ODBC_SYSTEM_DSN != mode) && GetDataSourceFilePath(ODBC_USER_DSN, user);
        const bool knowsSystem = (ODBC_USER_DSN != mode) && GetDataSourceFilePath(ODBC_SYSTEM_DSN, system);
        if (!knowsUser && !knowsSystem)
        {
            return false;
        }
        out_path.clear();
        // Both: the user's section hides a system one of the same name, as in the installer.
        if (knowsUser)
        {
            std::ifstream file(user);
            if (HasSection(file, in_section))
            {
                out_path = user;
                return true;
            }
        }
        // The system file is not searched here: if it lacks the section, ReadSection simply finds
        // no entries.
        if (knowsSystem)
        {
            out_path = system;
        }
        return true;
    }

    namespace
    {
        constexpr const char* BLANKS = " \t\r\n\f\v";

        // Returns a view into the argument, so the text behind it must stay alive and unchanged.
        // The blanks include the carriage return, which std::getline leaves at the end of a line
        // in a file with CRLF line ends. Text made of blanks alone gives an empty view.
        std::string_view Trimmed(std::string_view in_text)
        {
            const std::size_t first = in_text.find_first_not_of(BLANKS);
            if (std::string_view::npos == first)
            {
                return std::string_view();
            }
            return in_text.substr(first, in_text.find_last_not_of(BLANKS) - first + 1);
        }

        // The section a line opens ("[name]"), or nothing.
        std::optional<std::string_view> SectionOf(std::string_view in_line)
        {
            if (in_line.empty() || ('[' != in_line.front()))
            {
                return std::nullopt;
            }
            in_line.remove_prefix(1);
            // Text after the bracket is ignored, so "[ Sales ] x" gives "Sales". Without a closing
            // bracket find returns npos and the whole rest of the line is the name.
            return Trimmed(in_line.substr(0, in_line.find(']')));
        }

        bool IsComment(std::string_view in_line)
        {
            return in_line.empty() || ('#' == in_line.front()) || (';' == in_line.front());
        }

        // The lengths must be equal before the bytes are compared: this keeps "Sales" from
        // matching "SalesEU", and it bounds the comparison, as a view has no terminator of its
        // own.
        bool IsSection(std::string_view in_name, const std::string& in_section)
        {
            return (in_name.size() == in_section.size()) &&
                   (0 == strncasecmp(in_name.data(), in_section.data(), in_section.size()));
        }
    }

    // Reads the stream up to the matching header, so the caller needs a fresh stream to read the
    // entries; GetKeyValuePairs opens the file again. A file that could not be opened fails the
    // first getline and counts as having no such section.
    bool ODBCIniReader::HasSection(std::istream& in_file, const Support::drovo_wstring& in_section)
    {
        const std::string section = in_section.GetAsUTF8();
        std::string line;
        while (std::getline(in_file, line))
        {
            const std::optional<std::string_view> name = SectionOf(Trimmed(line));
            if (name && IsSection(*name, section))
            {
                return true;
            }
        }
        return false;
    }

    void ODBCIniReader::ReadSection(std::istream& in_file, const Support::drovo_wstring& in_section,
                                    Support::ConnSettingMap& io_settings)
    {
        // The section name is converted once to UTF-8, because the lines are compared as raw
        // bytes.
        const std::string section = in_section.GetAsUTF8();
        // Keys met in this section: the first of a name is the one the installer answers.
        Support::ConnSettingMap seen{io_settings.key_comp()};
        bool inside = false;
        std::string line;
        while (std::getline(in_file, line))
        {
            const std::string_view text = Trimmed(line);
            if (IsComment(text))
            {
                continue;
            }
            if (const std::optional<std::string_view> name = SectionOf(text))
            {
                // The next header of any name ends the reading, so a second section with the same
                // name further down adds nothing.
                if (inside)
                {
                    return;
                }
                inside = IsSection(*name, section);
                continue;
            }
            if (!inside)
            {
                continue;
            }
            // Only the first equals sign splits the line: "Url = a=b" gives the key "Url" and the
            // value "a=b". A line without one is a key with an empty value, and a line that begins
            // with one has no key and is dropped below.
            const std::size_t equals = text.find('=');
            const std::string_view key = Trimmed(text.substr(0, equals));
            const std::string_view value =
                (std::string_view::npos == equals) ? std::string_view() : Trimmed(text.substr(equals + 1));
            if (key.empty())
            {
                continue;
            }
            Support::drovo_wstring keyString = Support::drovo_wstring::CreateFromUTF8(std::string(key));
            // The set of seen keys is separate from io_settings so that a repeat within the
            // section is skipped while a value the caller had already stored is still replaced.
            // The key is copied here, not moved, because it is used again below.
            if (!seen.emplace(keyString, Support::Variant()).second)
            {
                continue;
            }
            Support::Variant valueVariant(Support::drovo_wstring::CreateFromUTF8(std::string(value)));
            const auto found = io_settings.find(keyString);
            if (io_settings.end() != found)
            {
                // Assigning to the mapped value leaves the stored key, and so its spelling, as it
                // was.
                found->second = std::move(valueVariant);
            }
            else
            {
                io_settings.emplace(std::move(keyString), std::move(valueVariant));
            }
        }
    }

    void ODBCIniReader::GetKeyValuePairs(OdbcIniFile in_file, const Support::drovo_wstring& in_section,
                                         Support::ConnSettingMap& io_settings, Support::ILogger* in_log,
                                         ProfileStringReader in_reader)
    {
        const char16_t* const fileName = GetFileName(in_file);
        // Kept in a local because the pointer from c_str() is used in every call below.
        const std::u16string section = in_section.GetAsPlatformWString();

        std::vector<char16_t> keys(static_cast<std::size_t>(INITIAL_BUFFER_SIZE), u'\0');
        std::int64_t keysCount = 0;
        if (!ReadWithGrowth(in_reader, section.c_str(), nullptr, fileName, keys, keysCount, in_log))
        {
            throw ODBCInternalException(ODBCMessage::SQLGetPrivateProfileStringGetKeysFailed,
                                        {in_section, Support::drovo_wstring(fileName)});
        }

        std::vector<char16_t> value(static_cast<std::size_t>(INITIAL_BUFFER_SIZE), u'\0');
        std::int64_t position = 0;
        // The key list is a run of null-terminated names. For "UID", null, "PWD", null with a
        // count of 8, the position goes 0, 4, 8 and the loop stops. An empty name also ends it,
        // and a count of 0 gives no entries.
        while (position < keysCount && u'\0' != keys[static_cast<std::size_t>(position)])
        {
            const char16_t* const key = keys.data() + position;
            std::int64_t keyLength = 0;
            // Bounded by the count as well, so a last name without its terminator does not run
            // into old buffer contents.
            while (position + keyLength < keysCount && u'\0' != key[keyLength])
            {
                ++keyLength;
            }
            // A copy of its own gives the profile function a terminated name.
            const std::u16string keyText(key, static_cast<std::size_t>(keyLength));
            position += keyLength + 1;

            std::int64_t valueCount = 0;
            // The value buffer is shared by all keys and keeps its size once grown, so a later
            // long value may need no repeated call. Old characters remain in it, which is why the
            // value is cut by its count.
            if (!ReadWithGrowth(in_reader, section.c_str(), keyText.c_str(), fileName, value, valueCount, in_log))
            {
                throw ODBCInternalException(
                    ODBCMessage::SQLGetPrivateProfileStringGetValueFailed,
                    {Support::drovo_wstring(keyText), in_section, Support::drovo_wstring(fileName)});
            }
            const Support::drovo_wstring keyString(keyText);
            const Support::Variant valueVariant(
                Support::drovo_wstring(std::u16string(value.data(), static_cast<std::size_t>(valueCount))));
            const auto found = io_settings.find(keyString);
            if (io_settings.end() != found)
            {
                found->second = valueVariant;
            }
            else
            {
                io_settings.emplace(keyString, valueVariant);
            }
        }
    }
}
