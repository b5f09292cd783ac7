/*
 * Shows the advanced settings of a data source and writes them back when the user confirms.
 * Initialize fills the controls from the configuration, then runs OnDialectChanged, which ends in
 * UpdateControls; OnCommand sends later edits down the same path, so the enabled controls and the
 * OK button follow the current input. The configuration is not written while the user edits:
 * DoOkAction reads the controls and makes all the changes inside one CommitOrRestore call. The
 * dialect and the parent's trust store setting decide which options can be ticked.
 */
#include "Driver/Setup/KAdvancedDialog.h"

#include <array>

namespace Drovo::Kevra
{
    using namespace DriverSupport;
    using Support::drovo_wstring;

    namespace
    {
        using D = KAdvancedDialog;
        // The array size must match the rows: one row too many does not compile, while one too few
        // leaves an empty control at the end. The last four numbers of a row are left, top, width
        // and height. An ampersand marks the access key; L, N, H, B and S are taken.
        constexpr std::array<DSControlLayout, 29> s_controls{{
            {D::DIALECT_LABEL, DSControlKind::Label, "Language Dialect", 7, 13, 66, 8},
            {D::DIALECT, DSControlKind::ListBox, "", 167, 10, 74, 19},
            {D::LARGE_RESULTS_GROUP, DSControlKind::GroupBox, "Large Results Options", 7, 34, 234, 87},
            {D::ALLOW_LARGE_RESULTS, DSControlKind::CheckBox, "Allow &Large Result Sets", 14, 45, 160, 10},
            {D::USE_DEFAULT_DATASET, DSControlKind::CheckBox,
             "Use Default \"_cvodbc_temp_tables\" Large Results Dataset", 25, 59, 201, 10},
            {D::DATASET_LABEL, DSControlKind::Label, "Dataset &Name For Large Result Sets:", 25, 75, 122, 8},
            {D::DATASET, DSControlKind::Edit, "", 159, 72, 74, 14},
            {D::EXPIRATION_LABEL, DSControlKind::Label, "Default temp table expiration time (ms):", 25, 88, 130, 16},
            {D::EXPIRATION, DSControlKind::NumberEdit, "", 159, 88, 74, 14},
            {D::ALLOW_HTAPI, DSControlKind::CheckBox, "Allow &High-Throughput API For Large Results Queries", 14,
             105, 200, 10},
            {D::HTAPI_GROUP, DSControlKind::GroupBox, "High-Throughput API Options", 7, 125, 234, 32},
            {D::HTAPI_THRESHOLD_LABEL, DSControlKind::Label, "Activation Threshold for High-Throughput API:", 14, 137,
             144, 16},
            {D::HTAPI_THRESHOLD, DSControlKind::NumberEdit, "", 161, 137, 74, 14},
            {D::KMS_KEY_LABEL, DSControlKind::Label, "Customer-Managed Encryption Key:", 7, 163, 234, 8},
            {D::KMS_KEY, DSControlKind::Edit, "", 7, 173, 234, 14},
            {D::ROWS_PER_BLOCK_LABEL, DSControlKind::Label, "Rows Per &Block:", 7, 200, 145, 10},
            {D::ROWS_PER_BLOCK, DSControlKind::NumberEdit, "", 167, 197, 74, 14},
            {D::STRING_LENGTH_LABEL, DSControlKind::Label, "Default &String Column Length:", 7, 216, 145, 10},
            {D::STRING_LENGTH, DSControlKind::NumberEdit, "", 167, 213, 74, 14},
            {D::ENABLE_SESSION, DSControlKind::CheckBox, "Enable Session", 7, 233, 90, 11},
            {D::SESSION_LOCATION_LABEL, DSControlKind::Label, "Session Location:", 105, 235, 100, 8},
            {D::SESSION_LOCATION, DSControlKind::Edit, "", 167, 232, 74, 14},
            {D::USE_WVARCHAR, DSControlKind::CheckBox, "Use SQL_WVARCHAR instead of SQL_VARCHAR", 7, 254, 178, 10},
            {D::ADDITIONAL_PROJECTS_LABEL, DSControlKind::Label, "Additional Projects: ", 7, 270, 63, 8},
            {D::ADDITIONAL_PROJECTS, DSControlKind::MultiLineEdit, "", 7, 280, 234, 31},
            {D::QUERY_PROPERTIES_LABEL, DSControlKind::Label, "Query Properties:", 7, 315, 100, 8},
            {D::QUERY_PROPERTIES, DSControlKind::MultiLineEdit, "", 7, 325, 234, 31},
            {DS_IDOK, DSControlKind::DefaultButton, "OK", 119, 360, 50, 14},
            {DS_IDCANCEL, DSControlKind::Button, "Cancel", 191, 360, 50, 14},
        }};
        // Cancel ends at 191 + 50 = 241 across and 360 + 14 = 374 down, inside the 248 by 378
        // window. Controls added below the last row need a larger height here.
        constexpr DSDialogLayout s_layout{102, "Advanced Options", 248, 378, s_controls};

        // These are the values stored with the list items and saved as the dialect, not list
        // positions. The two run opposite ways: position 0 holds Standard SQL with value 1,
        // position 1 holds Legacy SQL with value 0.
        constexpr std::int32_t STANDARD_SQL = 1;
        constexpr std::int32_t LEGACY_SQL = 0;

        // The controls deliver UTF-8 text while the configuration's setters take drovo_wstring, so
        // each text passes through here on its way back.
        drovo_wstring Text(const std::string& in_text)
        {
            return drovo_wstring::CreateFromUTF8(in_text);
        }
    }

    const DSDialogLayout& KAdvancedDialog::Layout()
    {
        return s_layout;
    }

    // The trust store flag is taken when the dialog is built; if it is true, the High-Throughput
    // API option stays off for as long as the dialog is open.
    KAdvancedDialog::KAdvancedDialog(KDSNConfiguration& io_configuration, bool in_parentUsesSystemTrustStore)
        : DSDialogModel(s_layout, io_configuration.GetLog(), "Drovo::Corvalyn", "KAdvancedDialog"),
          m_configuration(io_configuration), m_parentUsesSystemTrustStore(in_parentUsesSystemTrustStore)
    {
    }

    // The order matters: the dialect and the texts that decide the OK button must be in place
    // before OnDialectChanged looks at them.
    void KAdvancedDialog::Initialize()
    {
        LogEntry("Initialize");
        LoadText(0, 171);
        // Pairs each control with its message number. The dialect label, the default dataset box
        // and the query properties label are not listed and keep their text from s_controls.
        const std::pair<std::int32_t, std::uint32_t> texts[] = {
            {ROWS_PER_BLOCK_LABEL, 144},   {STRING_LENGTH_LABEL, 173},      {ALLOW_LARGE_RESULTS, 176},
            {DATASET_LABEL, 177},          {EXPIRATION_LABEL, 178},         {ENABLE_SESSION, 190},
            {SESSION_LOCATION_LABEL, 191}, {USE_WVARCHAR, 179},             {ADDITIONAL_PROJECTS_LABEL, 183},
            {KMS_KEY_LABEL, 184},          {LARGE_RESULTS_GROUP, 186},      {HTAPI_GROUP, 185},
            {ALLOW_HTAPI, 187},            {HTAPI_THRESHOLD_LABEL, 189},    {DS_IDOK, 9114},
            {DS_IDCANCEL, 9115}};
        for (const auto& [id, number] : texts)
        {
            LoadText(id, number);
        }
        const auto value = [this](const char16_t* in_key) { return m_configuration.GetValue(drovo_wstring(in_key)).GetAsUTF8(); };
        const auto flag = [this](const char16_t* in_key) { return m_configuration.GetBoolean(drovo_wstring(in_key)); };
        SetControlText(DATASET, value(u"LargeResultsDatasetId"));
        SetControlText(ROWS_PER_BLOCK, value(u"RowsFetchedPerBlock"));
        SetControlText(STRING_LENGTH, value(u"DefaultStringColumnLength"));
        SetControlText(ADDITIONAL_PROJECTS, value(u"AdditionalProjects"));
        SetControlText(KMS_KEY, value(u"KMSKeyName"));
        EnableControl(USE_DEFAULT_DATASET, true);
        SetCheckBox(USE_DEFAULT_DATASET, flag(u"UseDefaultLargeResultsDataset"));
        SetCheckBox(ENABLE_SESSION, flag(u"EnableSession"));
        SetControlText(SESSION_LOCATION, value(u"SessionLocation"));
        SetCheckBox(USE_WVARCHAR, flag(u"UseWVarChar"));

        // Emptying the list first keeps the items from doubling if Initialize runs again; the add
        // order fixes the positions used by SelectItem below.
        ClearComboBox(DIALECT);
        AddComboBoxItem(DIALECT, "Standard SQL", STANDARD_SQL);
        AddComboBoxItem(DIALECT, "Legacy SQL", LEGACY_SQL);
        // Only the exact text "0" selects Legacy SQL, at position 1. Any other value, an empty one
        // included, falls to Standard SQL, where the large results box is not loaded from the
        // configuration because OnDialectChanged clears it.
        if ("0" == value(u"SQLDialect"))
        {
            SelectItem(DIALECT, 1);
            SetCheckBox(ALLOW_LARGE_RESULTS, flag(u"AllowLargeResults"));
        }
        else
        {
            SelectItem(DIALECT, 0);
            EnableControl(ALLOW_LARGE_RESULTS, false);
        }
        if (m_parentUsesSystemTrustStore)
        {
            EnableControl(ALLOW_HTAPI, false);
        }
        else
        {
            SetCheckBox(ALLOW_HTAPI, flag(u"AllowHtapiForLargeResults"));
        }
        SetControlText(EXPIRATION, value(u"LargeResultsTempTableExpirationTime"));
        // Sets the enabled states and the OK button for the loaded values. The two texts filled
        // after this call play no part in that check.
        OnDialectChanged();
        SetControlText(HTAPI_THRESHOLD, value(u"HTAPI_ActivationThreshold"));
        SetControlText(QUERY_PROPERTIES, value(u"QueryProperties"));
    }

    // Returns true for the controls handled here, whether or not the notification led to any work,
    // and false for the rest.
    bool KAdvancedDialog::OnCommand(std::int32_t in_id, std::int32_t in_notification)
    {
        switch (in_id)
        {
        case ROWS_PER_BLOCK:
        case STRING_LENGTH:
        case DATASET:
        case EXPIRATION:
            // Each change to a text can make a required field empty or filled, so the OK button is
            // worked out again.
            if (DS_EN_CHANGE == in_notification)
            {
                OnDialectChanged();
            }
            return true;
        case ALLOW_LARGE_RESULTS:
        case USE_DEFAULT_DATASET:
            OnDialectChanged();
            return true;
        case DIALECT:
            if ((DS_CBN_SELCHANGE == in_notification) || (DS_LBN_SETFOCUS == in_notification))
            {
                OnDialectChanged();
            }
            return true;
        case ENABLE_SESSION:
            if (DS_BN_CLICKED == in_notification)
            {
                // Only the location field follows this box. The OK button does not depend on the
                // session settings, so no full refresh is needed.
                EnableControl(SESSION_LOCATION, IsChecked(ENABLE_SESSION));
            }
            else if ((DS_CBN_SELCHANGE == in_notification) || (DS_LBN_SETFOCUS == in_notification))
            {
                OnDialectChanged();
            }
            return true;
        default:
            return false;
        }
    }

    // Serves as the general refresh after any relevant edit, not just a change of dialect, so it
    // must be able to run repeatedly without changing a settled state.
    void KAdvancedDialog::OnDialectChanged()
    {
        if (STANDARD_SQL == GetItemValue(DIALECT, GetComboBoxSelection(DIALECT)))
        {
            // The tick is removed, not just greyed out, because UpdateControls would otherwise go
            // on requiring a dataset and an expiration time. Going back to Legacy SQL does not
            // bring the tick back.
            SetCheckBox(ALLOW_LARGE_RESULTS, false);
            EnableControl(ALLOW_LARGE_RESULTS, false);
        }
        else
        {
            EnableControl(ALLOW_LARGE_RESULTS, true);
        }
        EnableControl(EXPIRATION, true);
        // Must come last, since it reads the large results box that was set above.
        UpdateControls();
    }

    void KAdvancedDialog::UpdateControls()
    {
        // Depends on the default dataset box alone, so the name can be edited even while large
        // results are off.
        EnableControl(DATASET, !IsChecked(USE_DEFAULT_DATASET));
        // Tests only that the texts are not empty. A value that is filled in but unsuitable does
        // not disable OK here.
        bool ok = !GetControlText(ROWS_PER_BLOCK).empty() && !GetControlText(STRING_LENGTH).empty();
        if (IsChecked(ALLOW_LARGE_RESULTS))
        {
            // With large results ticked, the default box clear and no dataset name, OK is
            // disabled; ticking the default box enables it again, provided the expiration time,
            // rows per block and string length are filled in.
            ok = ok && (!GetControlText(DATASET).empty() || IsChecked(USE_DEFAULT_DATASET)) &&
                 !GetControlText(EXPIRATION).empty();
        }
        if (m_parentUsesSystemTrustStore)
        {
            // Clearing the tick also decides what is saved: DoOkAction then writes false for
            // AllowHtapiForLargeResults, even if the configuration held true when the dialog
            // opened.
            SetCheckBox(ALLOW_HTAPI, false);
            EnableControl(ALLOW_HTAPI, false);
        }
        else
        {
            EnableControl(ALLOW_HTAPI, true);
        }
        EnableControl(DS_IDOK, ok);
    }

    void KAdvancedDialog::DoOkAction()
    {
        LogEntry("DoOkAction");
        try
        {
            // All writes belong inside this function, so that CommitOrRestore covers them as one
            // change when a setter throws partway through.
            CommitOrRestore(
                m_configuration,
                [this]
                {
                    const std::int32_t selection = GetComboBoxSelection(DIALECT);
                    // Initialize always selects a dialect; a view that cleared it keeps the standard one.
                    const std::int32_t dialect = (selection < 0) ? STANDARD_SQL : GetItemValue(DIALECT, selection);
                    m_configuration.SetSQLDialect(static_cast<std::uint16_t>(dialect));
                    // Reads back what SetSQLDialect has just stored, so this line must stay after
                    // that call.
                    const bool standard = m_configuration.GetValue(drovo_wstring(u"SQLDialect")).IsEqual(drovo_wstring(u"1"), false);
                    // Standard SQL saves true although its box is cleared and disabled; for Legacy
                    // SQL the box decides. Saving the box alone would turn large results off for
                    // every Standard SQL data source.
                    m_configuration.SetBoolean(drovo_wstring(u"AllowLargeResults"),
                                               standard || IsChecked(ALLOW_LARGE_RESULTS));
                    m_configuration.SetBoolean(drovo_wstring(u"UseDefaultLargeResultsDataset"),
                                               IsChecked(USE_DEFAULT_DATASET));
                    m_configuration.SetBoolean(drovo_wstring(u"AllowHtapiForLargeResults"), IsChecked(ALLOW_HTAPI));
                    m_configuration.SetValue(drovo_wstring(u"HTAPI_ActivationThreshold"),
                                             Text(GetControlText(HTAPI_THRESHOLD)));
                    // With the default dataset ticked an empty name is saved, so a name still
                    // showing in the disabled field is dropped.
                    m_configuration.SetValue(drovo_wstring(u"LargeResultsDatasetId"),
                                             IsChecked(USE_DEFAULT_DATASET) ? drovo_wstring(u"")
                                                                            : Text(GetControlText(DATASET)));
                    m_configuration.SetLargeResultsTempTableExpirationTime(Text(GetControlText(EXPIRATION)));
                    m_configuration.SetRowsFetchedPerBlock(Text(GetControlText(ROWS_PER_BLOCK)));
                    m_configuration.SetValue(drovo_wstring(u"DefaultStringColumnLength"),
                                             Text(GetControlText(STRING_LENGTH)));
                    m_configuration.SetValue(drovo_wstring(u"AdditionalProjects"),
                                             Text(GetControlText(ADDITIONAL_PROJECTS)));
                    m_configuration.SetValue(drovo_wstring(u"KMSKeyName"), Text(GetControlText(KMS_KEY)));
                    m_configuration.SetValue(drovo_wstring(u"QueryProperties"), Text(GetControlText(QUERY_PROPERTIES)));
                    m_configuration.SetBoolean(drovo_wstring(u"EnableSession"), IsChecked(ENABLE_SESSION));
                    // Saved whether or not sessions are enabled, so the location is kept while the
                    // option is off.
                    m_configuration.SetValue(drovo_wstring(u"SessionLocation"), Text(GetControlText(SESSION_LOCATION)));
                    m_configuration.SetBoolean(drovo_wstring(u"UseWVarChar"), IsChecked(USE_WVARCHAR));
                });
            // Reached only when every setter has succeeded. A failure skips it and goes to the
            // handler below, which reports the error without ending the dialog itself.
            EndDialog(1);
        }
        catch (...)
        {
            ReportCurrentFailure("DoOkAction");
        }
    }
}
