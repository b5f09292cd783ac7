// DSLoggingDialog: the "Logging Options" dialog (9109): the driver's log level, folder and
// rotation, and, when offered, the export and import of the data source's other settings (see
// DSConfigurationFile.h). It edits the configuration in memory only; an OK that fails leaves the
// configuration as it was. An import replaces the configuration's values and ends the dialog with 0.
// While a level is chosen and a field it needs is empty, OK is disabled and a line under the folder
// names the empty fields.
#ifndef DROVO_DRIVER_SETUP_DSLOGGINGDIALOG_H
#define DROVO_DRIVER_SETUP_DSLOGGINGDIALOG_H

#include "Driver/Setup/DSConfigurationFile.h"
#include "Driver/Setup/DSDialogModel.h"

namespace Drovo::DriverSupport
{
    class DSLoggingDialog : public DSDialogModel
    {
    public:
        enum Id : std::int32_t
        {
            LEVEL_LABEL = 8015,
            LEVEL = 8014,
            PATH_LABEL = 8016,
            PATH = 8013,
            BROWSE = 8019,
            ROTATION_GROUP = 8020,
            COUNT_LABEL = 8017,
            COUNT = 8012,
            SIZE_LABEL = 8018,
            SIZE = 8011,
            IMPORT = 1003,
            EXPORT = 1004,
            // Says which fields OK waits for, while it is disabled.
            OK_HINT = 8021
        };

        // in_isSecret names the keys an export leaves out; in_isAccepted the keys an import takes.
        DSLoggingDialog(DSDSNConfiguration& io_configuration, bool in_offerImportExport, DSKeyPredicate in_isSecret,
                        DSKeyPredicate in_isAccepted);

        static const DSDialogLayout& Layout();

        // The folder an export or import starts in: $XDG_DOCUMENTS_DIR, else $HOME; empty without both.
        static std::string GetDocumentsFolder();

    protected:
        void Initialize() override;
        void DoOkAction() override;
        bool OnCommand(std::int32_t in_id, std::int32_t in_notification) override;

    private:
        void DoExportAction();
        void DoImportAction();
        void BrowseForDir();
        void UpdateOkButton();
        void UpdateLogControls();
        std::string DefaultFileName() const;

        DSDSNConfiguration& m_configuration;
        bool m_offerImportExport;
        DSKeyPredicate m_isSecret;
        DSKeyPredicate m_isAccepted;
    };
}

#endif
