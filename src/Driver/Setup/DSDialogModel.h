// The setup dialogs as models in plain C++, apart from the toolkit that draws them. A model holds
// the state of every control of its dialog (keyed by the dialog's control numbers), fills it in
// Start and reacts to Command(control, notification) events through its routing table; its side
// effects (message boxes, pickers, opening a URL, the wait cursor, a child dialog) go through a
// port the view supplies, so a test drives a model with a fake port and a script of events.
//
// A view shows the layout, writes what the user changed into the control's state before it sends
// the event, and draws the states again after every event; it ends its loop once the model has
// ended. Start and Command never throw: a failure is logged and shown in the warning box captioned
// "DSN Configuration Error", and the dialog stays open. The dialog's thread is the only one that
// touches a model; work that may wait on the network (a listing) runs on a thread of its own as an
// IDSBackgroundWork that owns everything it uses, and comes back to the model through the view on
// the dialog's thread (WorkDone), so the window stays responsive and the user can cancel the wait.
#ifndef DROVO_DRIVER_SETUP_DSDIALOGMODEL_H
#define DROVO_DRIVER_SETUP_DSDIALOGMODEL_H

#include "Driver/Setup/DSDSNConfiguration.h"
#include "Support/Exceptions/ErrorException.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Drovo::DriverSupport
{
    // Notification codes of the events.
    inline constexpr std::int32_t DS_BN_CLICKED = 0;
    inline constexpr std::int32_t DS_CBN_SELCHANGE = 1;
    inline constexpr std::int32_t DS_LBN_SETFOCUS = 4;
    inline constexpr std::int32_t DS_CBN_EDITCHANGE = 5;
    inline constexpr std::int32_t DS_CBN_DROPDOWN = 7;
    inline constexpr std::int32_t DS_EN_CHANGE = 0x300;

    inline constexpr std::int32_t DS_IDOK = 1;
    inline constexpr std::int32_t DS_IDCANCEL = 2;

    enum class DSControlKind : std::uint8_t
    {
        Label,
        GroupBox,
        StaticText,
        Edit,
        PasswordEdit,
        NumberEdit,
        MultiLineEdit,
        ReadOnlyText,
        CheckBox,
        DropDownList,
        ComboBox,
        ListBox,
        Button,
        DefaultButton
    };

    // One control of a dialog: its number (labels without one have negative numbers), kind, the
    // resource's text and its place in dialog units.
    struct DSControlLayout
    {
        std::int32_t m_id;
        DSControlKind m_kind;
        const char* m_text;
        std::int16_t m_x;
        std::int16_t m_y;
        std::int16_t m_width;
        std::int16_t m_height;
    };

    struct DSDialogLayout
    {
        std::int32_t m_resource;
        const char* m_caption;
        std::int16_t m_width;
        std::int16_t m_height;
        std::span<const DSControlLayout> m_controls;
    };

    struct DSControlState
    {
        std::string m_text;
        std::vector<std::string> m_items;
        std::vector<std::int32_t> m_itemValues;
        std::int32_t m_selected = -1;
        bool m_enabled = true;
        bool m_visible = true;
        bool m_checked = false;
        // Items are kept in text order.
        bool m_sorted = false;
        // What an open list without items shows instead (why it has none); empty: nothing.
        std::string m_emptyListText;
        // What an empty edit shows greyed (the value that applies when none is given); never a value.
        std::string m_placeholder;
    };

    enum class DSMessageKind
    {
        Warning,
        Information
    };

    class IDSDialog;

    // Work a dialog runs off its own thread. Run is called once, on another thread, and touches
    // nothing of the dialog: the work owns its inputs and outputs. Cancel may come from the dialog's
    // thread at any time (before, during or after Run) and makes Run end soon; what cannot be
    // interrupted is abandoned, and ends on its own holding only what the work owns.
    class IDSBackgroundWork
    {
    public:
        virtual ~IDSBackgroundWork() = default;

        virtual void Run() noexcept = 0;
        virtual void Cancel() noexcept = 0;
    };

    // A work of the driver's dialogs, counted while it is alive (started and not yet destroyed),
    // for a test that must know that an abandoned work has ended and released what it held.
    class DSCountedWork : public IDSBackgroundWork
    {
    public:
        DSCountedWork();
        ~DSCountedWork() override;
        DSCountedWork(const DSCountedWork&) = delete;
        DSCountedWork& operator=(const DSCountedWork&) = delete;

        static std::int32_t CountAlive();
        // Waits until no work is alive, or the time in milliseconds runs out; true when none is.
        static bool WaitUntilNoneAlive(std::int32_t in_milliseconds);
    };

    // What a model asks of the view. Texts are UTF-8.
    class IDSDialogPort
    {
    public:
        virtual ~IDSDialogPort() = default;

        virtual void ShowMessage(DSMessageKind in_kind, const std::string& in_caption, const std::string& in_text) = 0;
        // True when the user chose a file; io_path holds the proposed name before and the choice after.
        virtual bool PickFile(const std::string& in_title, const std::string& in_filterName,
                              const std::string& in_pattern, bool in_forSaving, std::string& io_path) = 0;
        virtual bool PickFolder(const std::string& in_title, std::string& out_path) = 0;
        // False when the URL could not be handed to the desktop.
        virtual bool OpenUrl(const std::string& in_url) = 0;
        virtual void SetWaitCursor(bool in_wait) = 0;
        // Runs the child modally over this dialog and returns its result.
        virtual std::int32_t RunChild(IDSDialog& io_child) = 0;
        // A question with the answers Yes and No; true for Yes.
        virtual bool AskYesNo(const std::string& in_caption, const std::string& in_text) = 0;
        // Runs the work on a thread of its own; once Run returned, the view hands it to the dialog's
        // WorkDone on the dialog's thread, unless the dialog has ended (then it is only released).
        virtual void StartWork(std::shared_ptr<IDSBackgroundWork> in_work) = 0;
    };

    // What a view drives. Only virtual calls cross from the view's library into the driver's, whose
    // other names are hidden.
    class IDSDialog
    {
    public:
        virtual ~IDSDialog() = default;

        virtual const DSDialogLayout& GetLayout() const = 0;
        virtual const std::string& GetCaption() const = 0;
        // The state of a control of the layout; an unknown number ends the process.
        virtual DSControlState& Control(std::int32_t in_id) = 0;
        // Initialize; never throws.
        virtual void Start(IDSDialogPort& io_port) = 0;
        // Routes one event; false for a control the dialog does not handle. Never throws.
        virtual bool Command(std::int32_t in_id, std::int32_t in_notification, IDSDialogPort& io_port) = 0;
        virtual bool IsEnded() const = 0;
        // The result the dialog ended with (1 OK, 0 Cancel); 0 before it ended.
        virtual std::int32_t GetResult() const = 0;
        // True while the dialog waits for a work it started.
        virtual bool IsBusy() const = 0;
        // The user stops the wait: the work is cancelled and the dialog goes on without its result.
        virtual void CancelWork(IDSDialogPort& io_port) = 0;
        // The control the dialog has asked the keyboard focus for since the last call (the field a
        // refusal names); 0 when none. The view moves the focus there after the event.
        virtual std::int32_t TakeFocus() = 0;
        // A work the dialog started has run; on the dialog's thread. Never throws.
        virtual void WorkDone(const std::shared_ptr<IDSBackgroundWork>& in_work, IDSDialogPort& io_port) = 0;
    };

    // Shows the wait cursor for the life of the object, and the arrow again on every path.
    class DSWaitCursor
    {
    public:
        explicit DSWaitCursor(IDSDialogPort& io_port) : m_port(io_port) { m_port.SetWaitCursor(true); }
        ~DSWaitCursor() { m_port.SetWaitCursor(false); }
        DSWaitCursor(const DSWaitCursor&) = delete;
        DSWaitCursor& operator=(const DSWaitCursor&) = delete;

    private:
        IDSDialogPort& m_port;
    };

    class DSDialogModel : public IDSDialog
    {
    public:
        ~DSDialogModel() override;
        DSDialogModel(const DSDialogModel&) = delete;
        DSDialogModel& operator=(const DSDialogModel&) = delete;

        const DSDialogLayout& GetLayout() const override { return m_layout; }
        const std::string& GetCaption() const override { return m_caption; }
        DSControlState& Control(std::int32_t in_id) override;
        const DSControlState& Control(std::int32_t in_id) const;

        void Start(IDSDialogPort& io_port) override;
        bool Command(std::int32_t in_id, std::int32_t in_notification, IDSDialogPort& io_port) override;

        bool IsEnded() const override { return m_result.has_value(); }
        std::int32_t GetResult() const override { return m_result.value_or(0); }
        bool IsBusy() const override { return nullptr != m_work; }
        void CancelWork(IDSDialogPort& io_port) override;
        void WorkDone(const std::shared_ptr<IDSBackgroundWork>& in_work, IDSDialogPort& io_port) override;
        std::int32_t TakeFocus() override { return std::exchange(m_focus, 0); }

    protected:
        DSDialogModel(const DSDialogLayout& in_layout, Support::ILogger* in_log, const char* in_namespace,
                      const char* in_className);

        virtual void Initialize() = 0;
        // OK (control 1) of every dialog; Cancel (control 2) cancels the work in progress and ends
        // every dialog with 0.
        virtual void DoOkAction() = 0;
        // The work started with StartWork has run (not called for a cancelled one); it may throw.
        virtual void OnWorkDone(IDSBackgroundWork& io_work);
        // The work started with StartWork is cancelled (the user, Cancel, or another work).
        virtual void OnWorkCancelled() {}
        // Starts the work through the port, cancelling the one in progress; the wait cursor shows
        // until it is done or cancelled.
        void StartWork(std::shared_ptr<IDSBackgroundWork> in_work);
        // Cancels the work in progress, if any.
        void CancelPendingWork();
        IDSBackgroundWork* GetPendingWork() const { return m_work.get(); }
        // The dialog's other controls; false for a control the dialog does not handle.
        virtual bool OnCommand(std::int32_t in_id, std::int32_t in_notification) = 0;

        IDSDialogPort& Port();
        Support::ILogger* GetLog() const { return m_log; }
        const char* GetNamespace() const { return m_namespace; }
        const char* GetClassName() const { return m_className; }
        void LogEntry(const char* in_function) const;
        void EndDialog(std::int32_t in_result);
        void SetCaption(const std::string& in_caption) { m_caption = in_caption; }

        // ---- Controls ----
        // No edit has a length of its own: a field that cut a paste would store another value than
        // the one shown without a word. What odbc.ini cannot hold is refused by the save, naming the
        // setting, as a request without a window is.
        // Trimmed of white space at both ends.
        std::string GetControlText(std::int32_t in_id) const;
        // As typed: secrets keep their blanks.
        const std::string& GetRawControlText(std::int32_t in_id) const;
        void SetControlText(std::int32_t in_id, const std::string& in_text);
        std::int32_t GetComboBoxSelection(std::int32_t in_id) const;
        // The selected item's text, trimmed; empty without a selection.
        std::string GetComboBoxSelectedText(std::int32_t in_id) const;
        std::int32_t GetComboBoxCount(std::int32_t in_id) const;
        // Removes the items and the edit text.
        void ClearComboBox(std::int32_t in_id);
        // At the end, or at its place in text order for a sorted list; returns its index.
        std::int32_t AddComboBoxItem(std::int32_t in_id, const std::string& in_text, std::int32_t in_value = 0);
        void SelectItem(std::int32_t in_id, std::int32_t in_index);
        std::int32_t GetItemValue(std::int32_t in_id, std::int32_t in_index) const;
        bool IsChecked(std::int32_t in_id) const;
        void SetCheckBox(std::int32_t in_id, bool in_checked);
        void EnableControl(std::int32_t in_id, bool in_enabled);
        void HideControl(std::int32_t in_id, bool in_hidden);
        bool IsEnabled(std::int32_t in_id) const;
        // Asks the view to put the keyboard focus on the control.
        void FocusControl(std::int32_t in_id) { m_focus = in_id; }
        // Enabled and without text.
        bool IsEnabledControlEmpty(std::int32_t in_id) const;
        // The setup text of a number on a control (0: the caption); raises when it is missing.
        void LoadText(std::int32_t in_id, std::uint32_t in_number);

        // ---- Reporting ----
        void ShowErrorMessage(const std::string& in_text);
        void ShowErrorException(const Support::ErrorException& in_error);
        // Inside a catch block: logs the exception in flight under in_function and shows it.
        void ReportCurrentFailure(const char* in_function);

        // Runs the edits of an OK: when one fails, every value of the configuration is put back as it
        // was before, and the failure reaches the caller. For a data source (not a connection's
        // prompt) a key or value the edits set holding a control character is such a failure
        // (CheckChangedEntryText), so the dialog stays open with the message naming the key.
        template <typename TEdits>
        static void CommitOrRestore(DSDSNConfiguration& io_configuration, TEdits&& in_edits)
        {
            const DSConfigMap before = io_configuration.GetConfigMap();
            try
            {
                in_edits();
                if (io_configuration.IsDSNSetup())
                {
                    CheckChangedEntryText(before, io_configuration.GetConfigMap());
                }
            }
            catch (...)
            {
                io_configuration.GetConfigMap() = before;
                throw;
            }
        }

        // Raises (see CheckEntryText) for the first key or value of in_after that is new or changed
        // since in_before and holds a control character. Unchanged values are left to the save,
        // which names them: the dialog may not show them at all.
        static void CheckChangedEntryText(const DSConfigMap& in_before, const DSConfigMap& in_after);

    private:
        const DSDialogLayout& m_layout;
        std::map<std::int32_t, DSControlState> m_controls;
        std::string m_caption;
        Support::ILogger* m_log;
        const char* m_namespace;
        const char* m_className;
        IDSDialogPort* m_port;
        std::optional<std::int32_t> m_result;
        // The work in progress; null when none.
        std::shared_ptr<IDSBackgroundWork> m_work;
        // The control the focus goes to after the event; 0: where it is.
        std::int32_t m_focus = 0;
    };

    // The message of an exception in the driver's locale, through the driver's message files.
    std::string GetExceptionMessage(const Support::ErrorException& in_error);
}

#endif
