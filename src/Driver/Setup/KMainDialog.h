// KMainDialog: the main page of the data-source setup (dialog 101), also the prompt a connection
// shows at connect time (configuration type 0: no name or description, no Test or Logging). It
// fills its controls from the configuration, lets the user choose the sign-in mechanism, TLS
// options, project and dataset, opens the proxy, advanced, logging and test dialogs, signs the user
// in through the browser, and on OK writes every value back, the secrets only protected; in the
// setup of a data source OK also saves it, and the window closes only once it is saved. An OK
// that fails leaves the configuration as it was and the window open with what was typed; so does
// a Test whose values do not store. A new data source named like an existing one replaces it only
// when the user says so. No field cuts what is typed or pasted, and a value (given by the request,
// typed or picked) stays until the user changes that field: a new project or sign-in drops only the
// rows the lists fetched.
//
// The project and dataset lists are fetched, and Test's trial connection made, off the dialog's
// thread (the service may take up to the data source's time-out to answer): the user can cancel
// the wait, and Cancel closes the dialog at once, the listing's transfer stopped or, while it signs
// in, abandoned; a trial connection is abandoned and ends on its own.
#ifndef DROVO_DRIVER_SETUP_KMAINDIALOG_H
#define DROVO_DRIVER_SETUP_KMAINDIALOG_H

#include "Driver/Core/KConnectionSettings.h"
#include "Driver/KevraAPI/Authentication/KAbstractAuth.h"
#include "Driver/Setup/DSDialogModel.h"
#include "Driver/Setup/KDSNConfiguration.h"

#include <functional>
#include <memory>
#include <string>

namespace Drovo::Kevra
{
    // A setting the main dialog edits in clear: its key, control and, for a list, the values it
    // stores (null-ended). Secrets are not among them: they are only ever stored protected.
    struct KMainDialogField
    {
        const char* m_key;
        std::int32_t m_control;
        const char* const* m_choices;
        const char* m_help;
    };

    class KForwardingLogger;

    class KMainDialog : public DriverSupport::DSDialogModel
    {
    public:
        enum Id : std::int32_t
        {
            DSN_LABEL = 1029,
            DSN = 1006,
            DESCRIPTION_LABEL = 1030,
            DESCRIPTION = 1007,
            ENCRYPT_LABEL = 1092,
            ENCRYPT = 1091,
            AUTHENTICATION_GROUP = 1031,
            MECHANISM_LABEL = -1,
            MECHANISM = 1057,
            MECHANISM_FRAME = 1064,
            SIGN_IN_TEXT = 1032,
            SIGN_IN = 1001,
            REFRESH_TOKEN_LABEL = 1034,
            REFRESH_TOKEN = 1005,
            EMAIL_LABEL = 1087,
            EMAIL = 1060,
            KEY_FILE_LABEL = 1088,
            KEY_FILE = 1058,
            KEY_FILE_BROWSE = 1059,
            BRELM_SCOPE = 1069,
            SSL_GROUP = 1066,
            MIN_TLS_LABEL = 1078,
            MIN_TLS = 1077,
            SYSTEM_TRUST_STORE = 1070,
            TRUSTED_CERTS_LABEL = 1079,
            TRUSTED_CERTS = 1063,
            TRUSTED_CERTS_BROWSE = 1067,
            CATALOG_LABEL = 1040,
            CATALOG = 1014,
            DATASET_LABEL = 1074,
            DATASET = 1073,
            PROXY = 1068,
            LOGGING = 1004,
            ADVANCED = 1003,
            VERSION = 1015,
            TEST = 1002
        };

        // List indexes of the mechanisms.
        static constexpr std::int32_t USER_AUTHENTICATION = 0;
        static constexpr std::int32_t SERVICE_AUTHENTICATION = 1;
        static constexpr std::int32_t EXTERNAL_AUTHENTICATION = 2;

        explicit KMainDialog(KDSNConfiguration& io_configuration);
        ~KMainDialog() override;
        KMainDialog(const KMainDialog&) = delete;
        KMainDialog& operator=(const KMainDialog&) = delete;

        static const DriverSupport::DSDialogLayout& Layout();
        static std::span<const KMainDialogField> Fields();

        // The connection settings the dialog's values describe, for a sign-in or a listing; what they
        // build logs through in_log (null: the configuration's logger).
        std::unique_ptr<KConnectionSettings> GetKevraSettings(Support::ILogger* in_log = nullptr);
        // The builder of the chosen mechanism; null without a selection.
        std::unique_ptr<Authentication::KAbstractAuth::AbstractBuilder>
        CreateAuthBuilder(const KConnectionSettings& in_settings, Support::ILogger* in_log = nullptr);

        // The value "Catalog" takes: a row picked from the fetched list ("Name    id") gives its
        // project id; typed text is kept as typed.
        std::string GetCatalogValue() const;

        // What OK does once the values are stored (the setup entry writes the data source). It runs
        // while the window is up: when it raises, the configuration goes back as it was, the refusal
        // is shown in the window, which stays open with everything typed, and the field it names
        // takes the focus. Without one, OK only stores the values.
        void SetSaveAction(std::function<void()> in_save) { m_save = std::move(in_save); }

    protected:
        void Initialize() override;
        void DoOkAction() override;
        bool OnCommand(std::int32_t in_id, std::int32_t in_notification) override;
        void OnWorkDone(DriverSupport::IDSBackgroundWork& io_work) override;

    private:
        void InitializeText();
        void LoadSecretFields();
        void UpdateAuthenticationControls();
        void UpdateTrustStoreControls();
        void UpdateOkButton();
        void DoTestAction();
        void DoSignInAction();
        void InitializeCatalogs();
        void InitializeDatasets();
        // Starts the listing of one list unless it is loaded or being fetched.
        void StartListing(std::int32_t in_id);
        // The listing of in_id in progress is stale: it is cancelled.
        void CancelListing(std::int32_t in_id);
        void FillList(std::int32_t in_id, const std::vector<std::string>& in_items, const char* in_noItems);
        // Empties a list of its fetched items; its field keeps the text it shows.
        void DropListItems(std::int32_t in_id);
        // False when the user keeps the existing data source the new one would replace.
        bool ConfirmReplace();
        void SaveSettings(bool in_testMode);
        void SaveSecrets(bool in_testMode);
        void BrowseForFile(std::int32_t in_id, const char* in_filterName, const char* in_pattern);
        // Inside a catch block: puts the focus on the field that holds what the exception in flight
        // refuses, when the dialog shows one.
        void FocusRefusedField();

        KDSNConfiguration& m_configuration;
        // The logger the listings log through: it forwards to the configuration's until the dialog
        // goes, so that an abandoned listing never reaches a logger that is gone.
        std::shared_ptr<KForwardingLogger> m_workLog;
        std::function<void()> m_save;
    };
}

#endif
