#ifndef DROVO_SUPPORT_CONNECTIONSETTINGPARSER_H
#define DROVO_SUPPORT_CONNECTIONSETTINGPARSER_H

// Reads ODBC connection strings into settings maps and writes maps back as strings.
// Stateless: every operation is static and may run on any thread over its own maps.
//
// Connection strings: KEY=value pairs separated by ";"; a value in braces runs to the first
// "}" not followed by another "}" and "}}" stands for one "}". The first occurrence of a key
// wins (keys compare case-insensitively). Keys and values may be of any length.
// Every malformed input throws SupportException(DV_ERR_PARSE_CONN_STR); pairs read before the
// error stay in the maps.
//
// Browse results: entries "[*]KEY[:Label]=value;" or "[*]KEY[:Label]={v1,v2};", "*" marking
// an optional setting. Values written into them are brace-quoted where needed, so a value can
// never add entries of its own.

#include "Support/ConnectionSetting.h"
#include "Support/Variant.h"
#include "Support/drovo_wstring.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Drovo
{
    namespace Support
    {

        // Connection settings by key, compared case-insensitively in the mode the comparator holds.
        typedef std::map<drovo_wstring, Variant, CaseInsensitiveKeyLess> ConnSettingMap;

        class ConnectionSettingParser
        {
        public:
            // One setting as the text gives it, in the order written, a repeated key included.
            struct WrittenSetting
            {
                drovo_wstring m_key;
                drovo_wstring m_value;
                // Whether its name begins where a setting may begin: at the start of the text or
                // after a ";" (blanks between allowed). A name that follows a braced value with no
                // ";" between was never written as a name: it is the rest of that value.
                bool m_isAfterSeparator = true;
            };

            // Which names a refusal may quote: a name the caller knows for no text a value may have
            // become (none when empty).
            using QuotableName = std::function<bool(const drovo_wstring&)>;

            // Splits a connection string into decoded values (out_settings) and values exactly as
            // written (out_rawSettings). Returns true when "DRIVER" occurs before "DSN"; false when
            // "DSN" comes first or neither occurs. A null string throws; an empty one returns false.
            // out_written (may be null) receives every setting read, in order, also those read before
            // a refusal. A refusal quotes no text of the string but a name in_quotable accepts: a
            // value cut short by a slip makes its rest the name of the next setting, and a name the
            // caller does not know may be a piece of a secret.
            static bool ParseConnectionString(const drovo_wstring& in_connectionString, ConnSettingMap& out_settings,
                                              ConnSettingMap& out_rawSettings,
                                              std::vector<WrittenSetting>* out_written = nullptr,
                                              const QuotableName& in_quotable = {});

            // Reads browse-result text back into entries; keys are upper-cased. A null text or a key
            // that occurs twice throws.
            static void ParseConnectionString(const drovo_wstring& in_browseResult,
                                              DSIConnSettingResponseMap& out_settings);

            // Writes "KEY=value;" for each entry in map order, values as stored (the raw map already
            // carries its braces), with the first DRIVER pair (in_isDriverFirst) or DSN pair moved to
            // the front. An empty map gives the empty string.
            static drovo_wstring BuildConnectionString(const ConnSettingMap& in_settings, bool in_isDriverFirst);

            // Writes the browse-result text of the entries in map order. A single value is quoted with
            // EscapeValue; inside a list {v1,v2} every "}" of a value is doubled. So no value can end
            // its entry early. An empty map gives the empty string.
            static drovo_wstring BuildBrowseResultString(const DSIConnSettingResponseMap& in_settings);

            // The value unchanged when it holds no reserved character, else with every "}" doubled
            // and enclosed in braces.
            static drovo_wstring EscapeValue(const drovo_wstring& in_value);

            // True for the bytes that force braces around a value: ! ( ) * , ; = ? @ [ ] { }
            static bool IsReservedCharacter(char in_char);

            // The values that a text of settings gives to the keys in_isSecretKey names, wherever
            // they stand: as settings of their own, or swallowed into another value (a "{" left
            // open before "ProxyPwd={s3cret}" makes the rest that value's), so that a message or a
            // log line quoting any part of the text can mask them whatever the parse made of it.
            // A key is a run of letters, digits, "_", "-" and "." before an "=" (blanks between
            // them allowed); its value is read the ways a parse may have read it: a braced value
            // from its "{" to the "}" that closes it ("}}" standing for "}"; the end of the text
            // when none does), as written and as meant, and also up to its first ";" or "}" unless
            // it closed where a setting may end (blanks, then ";" or the end of the text), having
            // parsed whole; a value without braces up to the next ";" or "}". A reading that lies
            // inside a reading of an earlier key is part of that value and is not given again.
            // Linear in the text: the values given add up to at most three times its length.
            // Never throws but bad_alloc.
            static std::vector<std::string> SecretValuesByKeyName(
                const drovo_wstring& in_text, const std::function<bool(const drovo_wstring&)>& in_isSecretKey);

            // A setting's name as its near misses are judged: ASCII letters lower-cased, blanks,
            // "_" and "-" dropped ("Client_Secret" and "client secret" are "clientsecret").
            static std::string FoldedName(const drovo_wstring& in_name);

            // Whether two folded names are at most one edit apart: a character more, less, changed,
            // or two neighbours swapped. Linear in their length.
            static bool IsWithinOneEdit(std::string_view in_folded, std::string_view in_otherFolded);
        };

    } // namespace Support
} // namespace Drovo

#endif
