/*
 * Runs the dialog that edits the logging level, folder and rotation limits of a data-source
 * configuration. Initialize copies the configuration into the controls, and OnCommand answers each
 * change by enabling fields and holding OK back until a level that logs has all it needs. Edits
 * stay in the controls until DoOkAction writes them to the configuration as one change that is
 * kept or undone whole. Export and import work on the configuration itself and bypass the
 * controls.
 */
#include "Driver/Setup/DSLoggingDialog.h"

#include "DSI/Logging/DSILogger.h"
#include "Driver/Setup/DSSetupStrings.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace Drovo::DriverSupport
{
    using Support::drovo_wstring;

    namespace
    {
        using D = DSLoggingDialog;
        // Each row gives the id, kind, text, left, top, width and height. Most captions are
        // replaced in Initialize by numbered strings. The array's size must follow the rows: a
        // missing row would still compile and leave a zeroed control at the end.
        constexpr std::array<DSControlLayout, 15> s_controls{{
            {D::LEVEL_LABEL, DSControlKind::Label, "Log &Level:", 7, 9, 60, 8},
            {D::LEVEL, DSControlKind::DropDownList, "", 80, 7, 150, 80},
            {D::PATH_LABEL, DSControlKind::Label, "Log &Directory:", 7, 27, 60, 8},
            {D::PATH, DSControlKind::Edit, "", 80, 25, 150, 14},
            {D::BROWSE, DSControlKind::Button, "&Browse...", 235, 25, 50, 14},
            {D::OK_HINT, DSControlKind::StaticText, "", 80, 41, 205, 18},
            {D::ROTATION_GROUP, DSControlKind::GroupBox, "Log Rotation", 7, 62, 278, 50},
            {D::COUNT_LABEL, DSControlKind::Label, "Max &Number Files:", 14, 76, 70, 8},
            {D::COUNT, DSControlKind::NumberEdit, "", 100, 74, 80, 14},
            {D::SIZE_LABEL, DSControlKind::Label, "Max File &Size (MB):", 14, 94, 70, 8},
            {D::SIZE, DSControlKind::NumberEdit, "", 100, 92, 80, 14},
            {D::IMPORT, DSControlKind::Button, "Import Configuration...", 7, 119, 100, 14},
            {D::EXPORT, DSControlKind::Button, "Export Configuration...", 112, 119, 100, 14},
            {DS_IDOK, DSControlKind::DefaultButton, "OK", 180, 139, 50, 14},
            {DS_IDCANCEL, DSControlKind::Button, "Cancel", 235, 139, 50, 14},
        }};
        // The size leaves a margin of 7 around the controls: the rightmost end at 235 + 50 = 285
        // of 292, the lowest at 139 + 14 = 153 of 160.
        constexpr DSDialogLayout s_layout{9109, "Logging Configuration", 292, 160, s_controls};

        // The position in this list is the level's number: Initialize selects by the parsed level,
        // DoOkAction stores the selected index, and index 0 is tested as "off". Reordering it
        // would change what a stored level means.
        constexpr std::array<const char*, 7> s_levels{"LOG_OFF",  "LOG_FATAL", "LOG_ERROR", "LOG_WARNING",
                                                      "LOG_INFO", "LOG_DEBUG", "LOG_TRACE"};

        std::string Title(std::uint32_t in_number)
        {
            return LoadResourceString(in_number).GetAsUTF8();
        }

        // A label's text as a name: without its access key mark and its closing colon.
        std::string NameOfLabel(const std::string& in_label)
        {
            // "Max &Number Files:" becomes "Max Number Files". Colons and blanks are taken only
            // from the end, so those inside a label stay.
            std::string name;
            for (const char c : in_label)
            {
                if ('&' != c)
                {
                    name += c;
                }
            }
            while (!name.empty() && ((':' == name.back()) || (' ' == name.back())))
            {
                name.pop_back();
            }
            return name;
        }
    }

    const DSDialogLayout& DSLoggingDialog::Layout()
    {
        return s_layout;
    }

    // The two predicates serve one direction each: in_isSecret goes to the export and
    // in_isAccepted to the import.
    DSLoggingDialog::DSLoggingDialog(DSDSNConfiguration& io_configuration, bool in_offerImportExport,
                                     DSKeyPredicate in_isSecret, DSKeyPredicate in_isAccepted)
        : DSDialogModel(s_layout, io_configuration.GetLog(), "Drovo::DriverSupport", "DSLoggingDialog"),
          m_configuration(io_configuration), m_offerImportExport(in_offerImportExport),
          m_isSecret(std::move(in_isSecret)), m_isAccepted(std::move(in_isAccepted))
    {
    }

    std::string DSLoggingDialog::GetDocumentsFolder()
    {
        // The first variable that is set and not empty wins. With XDG_DOCUMENTS_DIR set to "" and
        // HOME to "/home/u", the result is "/home/u".
        for (const char* name : {"XDG_DOCUMENTS_DIR", "HOME"})
        {
            const char* value = std::getenv(name);
            if ((nullptr != value) && ('\0' != value[0]))
            {
                return value;
            }
        }
        return std::string();
    }

    std::string DSLoggingDialog::DefaultFileName() const
    {
        const std::string folder = GetDocumentsFolder();
        // With no folder known the name stays empty, since adding to an empty folder would suggest
        // "/backup.sdc" in the root directory.
        return folder.empty() ? std::string() : folder + "/backup.sdc";
    }

    void DSLoggingDialog::Initialize()
    {
        LogEntry("Initialize");
        LoadText(0, 9124);
        const std::pair<std::int32_t, std::uint32_t> texts[] = {
            {LEVEL_LABEL, 9125}, {PATH_LABEL, 9126}, {BROWSE, 9113}, {ROTATION_GROUP, 9118}, {COUNT_LABEL, 9116},
            {SIZE_LABEL, 9117},  {IMPORT, 1096},     {EXPORT, 1097}, {DS_IDOK, 9114},        {DS_IDCANCEL, 9115}};
        for (const auto& [id, number] : texts)
        {
            LoadText(id, number);
        }
        // Shown only while OK waits for a field (UpdateOkButton); the prompt never disables OK.
        HideControl(OK_HINT, true);
        ClearComboBox(LEVEL);
        for (const char* level : s_levels)
        {
            AddComboBoxItem(LEVEL, level);
        }
        // The list must be filled before this, because the level's number is used directly as the
        // item's index.
        SelectItem(LEVEL,
                   static_cast<std::int32_t>(DSI::DSILogger::ParseLogLevel(m_configuration.GetLogLevel().GetAsUTF8())));
        SetControlText(PATH, m_configuration.GetLogPath().GetAsUTF8());
        SetControlText(COUNT, m_configuration.GetLogFileCount().GetAsUTF8());
        SetControlText(SIZE, m_configuration.GetLogFileSize().GetAsUTF8());
        if (!m_offerImportExport)
        {
            for (const std::int32_t id : {EXPORT, IMPORT})
            {
                EnableControl(id, false);
                HideControl(id, true);
            }
        }
        // Logging values that came from the connection settings are only shown. UpdateLogControls
        // is skipped for them, as it would enable the fields again for any level but LOG_OFF.
        if (!m_configuration.IsLoadedFromConnSettings())
        {
            UpdateLogControls();
        }
        else
        {
            for (const std::int32_t id : {LEVEL, PATH, COUNT, SIZE})
            {
                EnableControl(id, false);
            }
        }
    }

    // The result says whether the id belongs to this dialog, not whether anything was done: a
    // notification of PATH that is no change still returns true. OK and Cancel fall to the default
    // case and are left to the caller.
    bool DSLoggingDialog::OnCommand(std::int32_t in_id, std::int32_t in_notification)
    {
        switch (in_id)
        {
        case IMPORT:
            DoImportAction();
            return true;
        case EXPORT:
            DoExportAction();
            return true;
        case SIZE:
        case COUNT:
        case PATH:
            if (DS_EN_CHANGE == in_notification)
            {
                UpdateOkButton();
            }
            return true;
        case LEVEL:
            // A new level can switch the fields on or off as well as change what OK waits for, so
            // it takes the wider update, which ends in UpdateOkButton.
            if (DS_CBN_SELCHANGE == in_notification)
            {
                UpdateLogControls();
            }
            return true;
        case BROWSE:
            BrowseForDir();
            return true;
        default:
            return false;
        }
    }

    void DSLoggingDialog::UpdateLogControls()
    {
        // Index 0 is LOG_OFF. Any other result, a negative one included, counts as a level that
        // logs.
        const bool enabled = (0 != GetComboBoxSelection(LEVEL));
        for (const std::int32_t id : {PATH, BROWSE, COUNT, SIZE})
        {
            EnableControl(id, enabled);
        }
        UpdateOkButton();
    }

    void DSLoggingDialog::UpdateOkButton()
    {
        // A level that logs needs the folder and the rotation: OK waits for them, and the line under
        // the folder names the ones still empty, in the order of the dialog, by their labels.
        std::vector<std::string> missing;
        const std::int32_t level = GetComboBoxSelection(LEVEL);
        if (0 != level)
        {
            for (const auto& [field, label] : {std::pair{PATH, PATH_LABEL}, std::pair{COUNT, COUNT_LABEL},
                                               std::pair{SIZE, SIZE_LABEL}})
            {
                // Only emptiness is tested here; whether a size or count is acceptable is settled
                // when DoOkAction sets it.
                if (GetControlText(field).empty())
                {
                    // The name is taken from the label on screen, so the hint matches the caption
                    // that Initialize loaded.
                    missing.push_back(NameOfLabel(GetRawControlText(label)));
                }
            }
        }
        // Both controls follow the same list, so the hint shows exactly when OK is disabled.
        EnableControl(DS_IDOK, missing.empty());
        HideControl(OK_HINT, missing.empty());
        // The sentence below starts from missing.front(), which needs at least one name.
        if (missing.empty())
        {
            return;
        }
        std::string names = missing.front();
        for (std::size_t i = 1; i < missing.size(); ++i)
        {
            // The last name is joined with " and ", the ones before it with ", ". Three missing
            // fields give "Log Directory, Max Number Files and Max File Size (MB)" with the
            // built-in captions.
            names += ((i + 1 == missing.size()) ? " and " : ", ") + missing[i];
        }
        const std::size_t index = static_cast<std::size_t>(level);
        // The sign is tested on level itself, because a negative number turned into an index
        // becomes a huge one. A selection outside the list is worded as "this level".
        const std::string shown = ((level >= 0) && (index < s_levels.size())) ? s_levels[index] : "this level";
        SetControlText(OK_HINT, "To log at " + shown + ", fill in " + names + ".");
    }

    void DSLoggingDialog::DoOkAction()
    {
        LogEntry("DoOkAction");
        // Every value is checked before any is kept: a refused size or count keeps the old level and folder.
        CommitOrRestore(m_configuration,
                        [this]
                        {
                            // The level is stored as its number in text form: LOG_INFO, at index
                            // 4, becomes "4".
                            m_configuration.SetLogLevel(
                                Support::NumberConverter::ConvertInt32ToWString(GetComboBoxSelection(LEVEL)));
                            m_configuration.SetLogPath(drovo_wstring::CreateFromUTF8(GetControlText(PATH)));
                            m_configuration.SetLogFileSize(drovo_wstring::CreateFromUTF8(GetControlText(SIZE)));
                            m_configuration.SetLogFileCount(drovo_wstring::CreateFromUTF8(GetControlText(COUNT)));
                            // A log folder that is not there would send every connection's log to
                            // the application's standard error instead.
                            const std::string folder = GetControlText(PATH);
                            // With an error code passed in, is_directory returns false instead of
                            // throwing when the path cannot be examined, so that case gets the
                            // same message as a missing folder. The check is skipped for LOG_OFF,
                            // for values from the connection settings and for an empty folder. It
                            // stands inside the callback so that its exception also undoes the
                            // values set above.
                            std::error_code error;
                            if ((0 != GetComboBoxSelection(LEVEL)) && !m_configuration.IsLoadedFromConnSettings() &&
                                !folder.empty() && !std::filesystem::is_directory(std::filesystem::path(folder), error))
                            {
                                throw std::runtime_error("The log folder " + folder +
                                                         " does not exist. Choose an existing folder.");
                            }
                        });
        EndDialog(1);
    }

    void DSLoggingDialog::BrowseForDir()
    {
        LogEntry("BrowseForDir");
        std::string folder;
        if (Port().PickFolder(Title(9119), folder))
        {
            SetControlText(PATH, folder);
            // Called directly, so that OK does not depend on a change notification for text set by
            // the program.
            UpdateOkButton();
        }
    }

    void DSLoggingDialog::DoExportAction()
    {
        LogEntry("DoExportAction");
        std::string path = DefaultFileName();
        if (!Port().PickFile(Title(1098), "DSN Definition", "*.sdc", true, path))
        {
            return;
        }
        // Writes what the configuration holds, not what the fields show: edits not yet confirmed
        // with OK are absent from the file.
        ExportConfiguration(m_configuration, path, m_isSecret);
    }

    void DSLoggingDialog::DoImportAction()
    {
        LogEntry("DoImportAction");
        std::string path = DefaultFileName();
        if (!Port().PickFile(Title(1099), "DSN Definition", "*.sdc", false, path))
        {
            return;
        }
        ImportConfiguration(m_configuration, path, m_isAccepted);
        // The fields still show the values from before the import. Closing here without DoOkAction
        // keeps them from being written over the imported ones; the result is 0, where DoOkAction
        // ends with 1.
        EndDialog(0);
    }
}
