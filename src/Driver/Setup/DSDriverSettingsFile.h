// Writes driver-wide settings where the driver reads them: "key=value" lines of one section of a
// settings file, either the driver's configuration file or a hive file of the file-backed registry
// (Support/FileRegistry.h), whose sections are registry key paths and whose values carry a type.
// Other lines, comments and sections are kept as they were.
//
// A file changes in one step that readers and crashes see whole (Tools/filereplace.h): a connect
// reading it meanwhile, or a save killed midway, finds the old content or the new, never the new
// followed by the old tail. The file keeps its owner, group and mode (where a new file could not
// have them, or the file has other hard links, the whole content is written into it in place).
//
// A change is read, built and written under the file's turn (Tools/fileturn.h), which every save
// of it takes, in this process or another: two saves of different values each find the other's in
// the file, and a file another setup made since the save began is changed, not replaced. A save
// that changes odbc.ini too takes odbc.ini's turn first and this file's within it, never the other
// way round; a save of this file alone takes no other turn.
//
// A save checks every file it changes (judged, the values ones it can hold, the account able to
// read and write it) before the first one lands, so that a file refused or a value it cannot hold
// fails the save with every file as it was; the file is read only within its turn. The file
// changed is judged as the driver's reader judges the file it reads: the path's symbolic links are
// followed (dotfile managers link the user's own file, containers mount configuration as links)
// and the file they reach must be a regular file of this account or root's (a root save never
// takes over another account's file) that no other account may write; the links stay. As for
// odbc.ini, a link is followed only to a file its owner could write (DSInstaller.h:
// FindLinkObstacle), so that a root save run with another account's HOME never follows that
// account's link into a file of root's; the path is walked from descriptors (Tools/filewalk.h) and
// the file judged is the file read and written. A dangling link or a loop is refused with the
// reason. A missing file is made whole, mode 0600. A file larger than the driver reads of a settings
// file (Support/PlatformAbstraction/IniFileConfigurationReader.h: CONFIGURATION_FILE_MOST_BYTES), or
// one the change would make so, is refused (EFBIG) naming the bound: the driver would ignore it whole.
#ifndef DROVO_DRIVER_SETUP_DSDRIVERSETTINGSFILE_H
#define DROVO_DRIVER_SETUP_DSDRIVERSETTINGSFILE_H

#include "DriverSupport/GeneralUtils/DSEncryptionUtils.h"
#include "Tools/filereplace.h"
#include "Tools/filewalk.h"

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

    // One change of a settings file: in_values set in in_section. Every step answers 0 or an errno
    // value, and GetFailureText says why in words (naming the folder when the folder is what stands
    // in the way).
    class DSFileReplacement
    {
    public:
        DSFileReplacement(std::string in_file, DSSettingsFileKind in_kind, std::string in_section,
                          DSSettingsValues in_values);

        // Whether the change can be made as the file is now: judged as above, the values ones the
        // file can hold, and the file (for a missing one, its folder) writable by this account.
        // Nothing is read (only a save's turn reads the file) and nothing is kept.
        int Check();
        // In the file's turn: the file judged and read as it is then (links put or changed since
        // Check lead to a file judged as any other), the values set in what it holds, and the
        // content given to it in one step; a failure leaves it as it was.
        int Commit();

        const std::string& GetFile() const { return m_file; }
        const std::string& GetFailureText() const { return m_failure; }

    private:
        struct JudgedContent
        {
            Support::WalkedFile m_walked; // the end of the path's links, as walked and judged
            std::string m_content;        // what it is to hold
            bool m_missing = false;
        };

        // Walks and judges the file: nothing is read.
        int Judge(JudgedContent& out_judged);
        // Reads the judged file through its walk and sets the values in what it holds.
        int Build(JudgedContent& io_judged);
        int Fail(int in_error, std::string in_text);

        std::string m_file;
        std::string m_section;
        DSSettingsValues m_values;
        std::string m_failure;
        DSSettingsFileKind m_kind;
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

    // Sets in_values in in_section of in_file at once, in its turn: 0 or an errno value; out_failure
    // (when given) says why.
    int WriteSettingsValues(const std::string& in_file, DSSettingsFileKind in_kind, const std::string& in_section,
                            const DSSettingsValues& in_values, std::string* out_failure = nullptr);

    // One value of the driver's configuration file: 0 or an errno value.
    int WriteDriverSettingsValue(const std::string& in_file, const std::string& in_section,
                                 const std::string& in_key, const std::string& in_value);
}

#endif
