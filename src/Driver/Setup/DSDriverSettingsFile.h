// Writes driver-wide settings where the driver reads them: "key=value" lines of one section of a
// settings file, either the driver's configuration file or a hive file of the file-backed registry
// (Support/FileRegistry.h), whose sections are registry key paths and whose values carry a type.
// Other lines, comments and sections are kept as they were.
//
// A file changes in one step that readers and crashes see whole (Tools/filereplace.h): a connect
// reading it meanwhile, or a save killed midway, finds the old content or the new, never the new
// followed by the old tail. The file keeps its owner, group and mode (where a new file could not
// have them, or the file has other hard links, the whole content is written into it in place). A
// save prepares every file it changes (opened, read, its new content built) before the first one
// lands, so that a file that cannot be read or a value it cannot hold fails the save with every
// file as it was. The file changed is judged as the driver's reader judges the file it reads: the
// path's symbolic links are followed (dotfile managers link the user's own file, containers mount
// configuration as links) and the file they reach must be a regular file of this account or root's
// (a root save never takes over another account's file) that no other account may write; the
// links stay. A dangling link or a loop is refused with the reason. A missing file is made whole,
// mode 0600.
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
        // Sections are key paths ("\" or "/" between the parts); values carry their type (see
        // BuildSettingsContent).
        RegistryHive
    };

    using DSSettingsValues = std::vector<std::pair<std::string, std::string>>;

    // One file's change, staged before it lands. An uncommitted stage is dropped when the object
    // goes, so a failed save leaves the file as it was. Every step answers 0 or an errno value, and
    // GetFailureText says why in words (naming the folder when the folder is what stands in the way).
    class DSFileReplacement
    {
    public:
        explicit DSFileReplacement(std::string in_file);
        ~DSFileReplacement();
        DSFileReplacement(const DSFileReplacement&) = delete;
        DSFileReplacement& operator=(const DSFileReplacement&) = delete;

        // Opens the file to be changed and reads what it holds (GetContent), or finds it missing
        // and its folder able to take it, through the path's symbolic links. Refuses a dangling link
        // or a loop, a file that is not regular, a file others may write, a file or (for a new one)
        // a folder of another account, and a file this account may not write.
        int Open();
        // What the file held when opened; empty for a missing file.
        const std::string& GetContent() const { return m_old; }
        // Opens the file if that was not done, and keeps in_content to be written (a missing file
        // is made with in_mode).
        int Stage(const std::string& in_content, mode_t in_mode);
        // Gives the file the staged content in one step, judged again as Open judges it (the links
        // are kept); a failure leaves it as it was, and GetFailureText says why.
        int Commit();
        // Drops the stage, if any; the file is as it was.
        void Discard() noexcept;

        const std::string& GetFile() const { return m_file; }
        const std::string& GetFailureText() const { return m_failure; }

    private:
        int Fail(int in_error, std::string in_text);

        std::string m_file;
        std::string m_old;
        std::string m_new;
        std::string m_failure;
        int m_descriptor = -1;
        mode_t m_mode = 0600;
        bool m_staged = false;
        bool m_opened = false;
        bool m_missing = false;
    };

    // Removes, unless Landed is called, the empty folders this thread made while it lived for the
    // secret key files it was given. The key files themselves stay, even one the failed save made:
    // another setup of the account may have sealed a value with it meanwhile, and an unused key is
    // harmless.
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

    // in_current (a settings file's content) with in_values set in in_section (made at the end when
    // absent): 0, or EINVAL for a value the file cannot hold (a line break, or both quote characters
    // with a comment character). In a registry hive a changed value keeps its line's type when the
    // new value is of that type too (a number for "dword:" or "qword:", any text for "expand_sz:"),
    // and is a string ("sz:") otherwise, so that a text that looks like a type's prefix stays text.
    int BuildSettingsContent(const std::string& in_current, DSSettingsFileKind in_kind, const std::string& in_section,
                             const DSSettingsValues& in_values, std::string& out_content);

    // Opens io_replacement's file and stages its content with in_values set in in_section: 0 or an
    // errno value, out_failure saying why.
    int StageSettingsValues(DSFileReplacement& io_replacement, DSSettingsFileKind in_kind,
                            const std::string& in_section, const DSSettingsValues& in_values, std::string& out_failure);

    // Stages and commits at once: 0 or an errno value; out_failure (when given) says why.
    int WriteSettingsValues(const std::string& in_file, DSSettingsFileKind in_kind, const std::string& in_section,
                            const DSSettingsValues& in_values, std::string* out_failure = nullptr);

    // One value of the driver's configuration file: 0 or an errno value.
    int WriteDriverSettingsValue(const std::string& in_file, const std::string& in_section,
                                 const std::string& in_key, const std::string& in_value);

    // The system's text of an errno value.
    std::string GetSystemErrorText(int in_error);
}

#endif
