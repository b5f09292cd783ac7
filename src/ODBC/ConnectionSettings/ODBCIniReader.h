// Reads every key and value of one section of the ODBC configuration files: a data source
// section of odbc.ini straight from the file the installer library locates (its key listing
// grows a cache with every call), anything else through the installer library's profile-string
// function. Only inserts into the caller's map, whose own comparison decides which keys are the
// same: a later key equal to an earlier one replaces its value under the earlier key's spelling.
// A missing section or installer gives no entries.
#ifndef DROVO_ODBC_CONNECTIONSETTINGS_ODBCINIREADER_H
#define DROVO_ODBC_CONNECTIONSETTINGS_ODBCINIREADER_H

#include "Support/ConnectionSettingParser.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <istream>
#include <string>

namespace Drovo::Support
{
    class ILogger;
}

namespace Drovo::ODBC
{
    enum OdbcIniFile : std::int32_t
    {
        ODBC_INI = 0,    // "odbc.ini", the data sources
        ODBCINST_INI = 1 // "odbcinst.ini", the drivers
    };

    // The installer's SQLGetPrivateProfileStringW: section, entry (null for the key list),
    // default, buffer, buffer size in characters, file name; the count of characters written.
    typedef int (*ProfileStringReader)(const char16_t*, const char16_t*, const char16_t*, char16_t*, int,
                                       const char16_t*);

    class ODBCIniReader
    {
    public:
        // Fills io_settings with the section's entries (values are wide-string Variants).
        // Throws ODBCInternalException "SQLGetPrivateProfileStringGetKeysFailed" (section, file)
        // or "SQLGetPrivateProfileStringGetValueFailed" (key, section, file) when the installer
        // fails or a value would need more than 2147483647 characters; entries stored before a
        // failure stay. in_log may be null.
        static void GetKeyValuePairs(OdbcIniFile in_file, const Support::drovo_wstring& in_section,
                                     Support::ConnSettingMap& io_settings, Support::ILogger* in_log);

        // The same over a given profile-string function (the installer's in production).
        static void GetKeyValuePairs(OdbcIniFile in_file, const Support::drovo_wstring& in_section,
                                     Support::ConnSettingMap& io_settings, Support::ILogger* in_log,
                                     ProfileStringReader in_reader);

        // Where the installer reads a data source section of odbc.ini: the user's file when its
        // configuration mode allows and the file holds the section, else the system's (when
        // allowed; out_path empty when neither may be read). False when the installer library
        // cannot locate its files.
        static bool FindDataSourceFile(const Support::drovo_wstring& in_section, std::string& out_path);

        // Whether an INI text has the section (names compare without regard to case).
        static bool HasSection(std::istream& in_file, const Support::drovo_wstring& in_section);

        // The section's entries of an INI text as the installer reads them: "[name]" opens a
        // section, lines starting "#" or ";" are comments, an entry is "key = value" (both
        // trimmed, the value being everything after the first "="), and of a key written twice
        // the first counts. Inserted as GetKeyValuePairs does.
        static void ReadSection(std::istream& in_file, const Support::drovo_wstring& in_section,
                                Support::ConnSettingMap& io_settings);

        // The buffer size after one that was too small, or 0 when no larger buffer is allowed:
        // twice the size, but never more than 2147483647 characters.
        static std::int64_t NextBufferSize(std::int64_t in_size);

        static const char16_t* GetFileName(OdbcIniFile in_file);
    };
}

#endif
