#ifndef DROVO_SUPPORT_INIFILECONFIGURATIONREADER_H
#define DROVO_SUPPORT_INIFILECONFIGURATIONREADER_H

// Reads INI-style configuration files ("[Section]" headers, "key=value" lines, ";" and "#"
// comments) into case-insensitive maps; never writes a file. Files are UTF-8, whatever the
// application's encoding.
//
// Lines are trimmed of ASCII white space after the comment is cut; ";" and "#" start a
// comment only outside an apostrophe- or double-quoted stretch, so a quoted value may hold
// them. A value quoted with ' or " must end with its closing quote and loses both quotes.
// Section names are upper-cased at once; keys too unless key case is preserved. Keys before
// the first header belong to the null section. A repeated key keeps its last value.
//
// A relative file name is looked up in the directory of the driver's own module, never in
// the current directory. Files are opened as every file others can name (Tools/safefile.h): a
// symbolic link, a FIFO, a folder or a file of an account other than the user and root is
// ignored (standard error says so once per file and process), and the open never blocks. Only
// regular files of bounded size are read, and an over-long line is a parse error.
//
// A malformed line throws a ProductException whose text is formatted without any message file
// (INI_PARSE_ERROR), naming the file and the line counted from 1. An unopenable file makes
// LoadConfiguration return false.

#include "Support/AutoPtr.h"
#include "Support/ConnectionSettingParser.h"
#include "Support/PlatformAbstraction/TextFile.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <map>
#include <string>

namespace Drovo
{
    namespace Support
    {

        class ErrorException;

        // Sections by name (same key ordering as ConnSettingMap), each a map of settings.
        typedef std::map<drovo_wstring, ConnSettingMap, CaseInsensitiveKeyLess> ConfigurationSectionMap;

        class IniFileConfigurationReader
        {
        public:
            // in_module: any non-null value lets relative names resolve against the module's
            // directory; with null, relative names are refused.
            IniFileConfigurationReader(bool in_preserveKeyCase, const void* in_module);
            virtual ~IniFileConfigurationReader();

            // Every section of the file, or only the filter's section when in_filter is given
            // (a null filter selects the keys before the first header). True when the file was read
            // to its end.
            bool LoadConfiguration(ConfigurationSectionMap& out_sections, const drovo_wstring& in_fileName,
                                   const drovo_wstring* in_filter);

            // The keys of one section (null pointer: the keys before the first header). Replaces the
            // whole content of out_settings when the file was read; a missing section gives an empty
            // map and true. On false or an exception out_settings is untouched.
            bool LoadConfiguration(ConnSettingMap& out_settings, const drovo_wstring& in_fileName,
                                   const drovo_wstring* in_section);

            // The file opened for reading, or null (empty name, relative name without a module
            // directory, not a regular file, too large, or not openable).
            AutoPtr<TextFile> OpenIniFile(const drovo_wstring& in_fileName);

        private:
            bool m_preserveKeyCase;
            const void* m_module;
        };

        // The native code of the error a malformed line raises.
        inline constexpr std::int32_t INI_PARSE_ERROR = 3102;

        // The most bytes of a configuration file that is read (the driver-wide settings file, a
        // registry hive, a file DSN): a larger one is passed over whole, as a runaway file (a log
        // written into it) would take the reader's time and memory. Every save of the driver-wide
        // settings file keeps within it (Driver/Setup/DSDriverSettingsFile.h), so that no save lands
        // in a file the driver then ignores.
        inline constexpr std::int64_t CONFIGURATION_FILE_MOST_BYTES = TextFile::MAX_SOURCE_FILE_SIZE;

        // Why a configuration file of in_size bytes is passed over ("it is larger than 67108864
        // bytes"), or "" for one that is read: the one judgement of the reader and of every save.
        std::string ConfigurationFileSizeRefusal(std::int64_t in_size);

        // For a caller that goes on without a file whose read failed (a registry hive, a file
        // DSN): standard error says the error's text, which names the file and the line, once
        // per text and process. True when written.
        bool SayUnreadConfigurationOnce(const ErrorException& in_error);

        // True for an empty path, one starting with ".", and any path not starting with "/".
        bool IsRelativePath(const std::string& in_path);
        bool IsRelativePath(const drovo_wstring& in_path);

        // Where the library that holds this code lives (found with dladdr on first use).
        class ModuleLocation
        {
        public:
            // Full path of the module; null when it could not be found.
            static drovo_wstring GetModulePath();

            // Its directory, ending in "/".
            static drovo_wstring GetModuleDirectory();

            // Its file name.
            static drovo_wstring GetModuleName();

            // Uses the given full path instead (nothing is stored for a path without "/").
            static void SetModulePath(const drovo_wstring& in_path);
        };

    } // namespace Support
} // namespace Drovo

#endif
