// Writes driver-wide settings where the driver reads them: "key=value" lines of one section of a
// settings file, either the driver's configuration file or a hive file of the file-backed registry
// (Support/FileRegistry.h), whose sections are registry key paths and whose values carry a type.
// Other lines, comments and sections are kept as they were.
//
// A file is never written in place: its new content is staged in a temporary file beside it (the
// old file's mode, else 0600), flushed, and renamed over it, so a reader never sees half a file and
// a save can prepare every file it changes before the first one lands.
#ifndef DROVO_DRIVER_SETUP_DSDRIVERSETTINGSFILE_H
#define DROVO_DRIVER_SETUP_DSDRIVERSETTINGSFILE_H

#include "DriverSupport/GeneralUtils/DSEncryptionUtils.h"

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace Drovo::DriverSupport
{
    enum class DSSettingsFileKind
    {
        // Sections named as written (letter case aside); values as the INI reader reads them back.
        ConfigurationFile,
        // Sections are key paths ("\" or "/" between the parts); every value is written as a string
        // ("sz:"), so a text that looks like another type's prefix stays text.
        RegistryHive
    };

    using DSSettingsValues = std::vector<std::pair<std::string, std::string>>;

    // One file's replacement, staged before it lands. An uncommitted stage is removed when the
    // object goes, so a failed save leaves the file as it was.
    class DSFileReplacement
    {
    public:
        explicit DSFileReplacement(std::string in_file);
        ~DSFileReplacement();
        DSFileReplacement(const DSFileReplacement&) = delete;
        DSFileReplacement& operator=(const DSFileReplacement&) = delete;

        // Writes and flushes the content to a temporary file beside the target: 0 or an errno value.
        // A target this account may not write (a read-only file in a writable folder included), a
        // folder in its place, or a folder that cannot take the temporary file fail here.
        int Stage(const std::string& in_content, mode_t in_mode);
        // Renames the staged file over the target: 0 or an errno value.
        int Commit();
        // Drops the staged file, if any.
        void Discard() noexcept;

        const std::string& GetFile() const { return m_file; }

    private:
        std::string m_file;
        std::string m_staged;
    };

    // Removes, unless Landed is called, those of the secret key files it was given (and the
    // folders made for them) that this thread made while it lived: what a failed save made is not
    // left behind, and a key another setup made or replaced meanwhile is kept.
    class DSCreatedFiles
    {
    public:
        explicit DSCreatedFiles(std::vector<std::string> in_candidates);
        ~DSCreatedFiles();
        DSCreatedFiles(const DSCreatedFiles&) = delete;
        DSCreatedFiles& operator=(const DSCreatedFiles&) = delete;

        void Landed() { m_landed = true; }

    private:
        std::vector<std::string> m_candidates;
        DSMadeKeyFiles m_made;
        bool m_landed = false;
    };

    // The new content of in_file with in_values set in in_section (made at the end when absent) and
    // the mode the file has (0600 for a file still to be made): 0, or an errno value (EINVAL for a
    // value the file cannot hold: a line break, or both quote characters with a comment character;
    // EISDIR and the like for a target that is no regular file).
    int BuildSettingsFileContent(const std::string& in_file, DSSettingsFileKind in_kind, const std::string& in_section,
                                 const DSSettingsValues& in_values, std::string& out_content, mode_t& out_mode);

    // Builds, stages and commits at once: 0 or an errno value.
    int WriteSettingsValues(const std::string& in_file, DSSettingsFileKind in_kind, const std::string& in_section,
                            const DSSettingsValues& in_values);

    // One value of the driver's configuration file: 0 or an errno value.
    int WriteDriverSettingsValue(const std::string& in_file, const std::string& in_section,
                                 const std::string& in_key, const std::string& in_value);

    // The system's text of an errno value.
    std::string GetSystemErrorText(int in_error);
}

#endif
