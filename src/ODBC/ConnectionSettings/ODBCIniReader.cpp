#include "ODBC/ConnectionSettings/ODBCIniReader.h"

#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/DrovoAbort.h"
#include "Support/ILogger.h"
#include "Support/PlatformAbstraction/ODBCInstaller.h"

#include <limits>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        constexpr std::int64_t INITIAL_BUFFER_SIZE = 4096;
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
        DROVO_INVALID_ENUM(in_file);
    }

    void ODBCIniReader::GetKeyValuePairs(OdbcIniFile in_file, const Support::drovo_wstring& in_section,
                                         Support::ConnSettingMap& io_settings, Support::ILogger* in_log)
    {
        GetKeyValuePairs(in_file, in_section, io_settings, in_log,
                         &Support::ODBCInstaller::SQLGetPrivateProfileStringW);
    }

    void ODBCIniReader::GetKeyValuePairs(OdbcIniFile in_file, const Support::drovo_wstring& in_section,
                                         Support::ConnSettingMap& io_settings, Support::ILogger* in_log,
                                         ProfileStringReader in_reader)
    {
        const char16_t* const fileName = GetFileName(in_file);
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
        while (position < keysCount && u'\0' != keys[static_cast<std::size_t>(position)])
        {
            const char16_t* const key = keys.data() + position;
            std::int64_t keyLength = 0;
            while (position + keyLength < keysCount && u'\0' != key[keyLength])
            {
                ++keyLength;
            }
            const std::u16string keyText(key, static_cast<std::size_t>(keyLength));
            position += keyLength + 1;

            std::int64_t valueCount = 0;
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
