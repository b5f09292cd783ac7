// The setup view plug-in: draws a setup dialog model with GTK 3 and feeds the user's actions back
// to it as events. Each dialog is built from its layout table (dialog units scaled to pixels), and
// after every event every control is drawn again from the model's state. Children run as nested
// modal loops. This is the only code that sees GTK; the driver loads it with dlopen only to show a
// dialog.
//
// A script of steps (KevraSetupViewScript) can act on the dialogs as a user would, through the
// same widgets and signals: it drives the tests under a virtual display and takes their
// screenshots.
#include "Driver/Setup/KSetupViewPlugin.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Drovo::DriverSupport::DSControlKind;
    using Drovo::DriverSupport::DSControlLayout;
    using Drovo::DriverSupport::DSControlState;
    using Drovo::DriverSupport::DSMessageKind;
    using Drovo::DriverSupport::IDSDialog;
    using Drovo::DriverSupport::IDSDialogPort;
    namespace DS = Drovo::DriverSupport;

    // Dialog units to pixels: a dialog unit is a quarter of the average character width across
    // and an eighth of the character height down; GTK's default font is larger than the one the
    // layouts were drawn for.
    constexpr double X_SCALE = 2.0;
    constexpr double Y_SCALE = 2.3;

    // The tallest label place, in dialog units, that holds one line of text.
    constexpr std::int16_t SINGLE_LINE_HEIGHT = 12;

    int Px(std::int16_t in_units, double in_scale)
    {
        return static_cast<int>(in_units * in_scale + 0.5);
    }

    // Drops the "&" that marks an access key ("&&" is a literal "&").
    std::string Plain(const std::string& in_text)
    {
        std::string text;
        for (std::size_t i = 0; i < in_text.size(); ++i)
        {
            if ('&' == in_text[i])
            {
                if ((i + 1 < in_text.size()) && ('&' == in_text[i + 1]))
                {
                    text += '&';
                    ++i;
                }
                continue;
            }
            text += in_text[i];
        }
        return text;
    }

    struct Step
    {
        std::string m_action;
        int m_id = 0;
        std::string m_value;
        // A report step has asked the display for every event sent before it.
        bool m_synced = false;
    };

    std::mutex s_scriptLock;
    std::deque<Step> s_script;

    // The buttons of a message box or question as a script and a report number them (those of
    // Win32: OK, Yes, No).
    constexpr std::pair<int, GtkResponseType> s_boxButtons[] = {
        {1, GTK_RESPONSE_OK}, {6, GTK_RESPONSE_YES}, {7, GTK_RESPONSE_NO}};

    // A step that only asks where things are, for a person's pointer: it acts on nothing.
    bool IsReportStep(const Step& in_step)
    {
        return ("report" == in_step.m_action) || ("report-busy" == in_step.m_action);
    }

    // The last step of a script that should have closed its dialogs.
    bool IsEndStep(const Step& in_step)
    {
        return "end" == in_step.m_action;
    }

    class DialogWindow;
    // The dialogs on screen, innermost last; only the innermost takes script steps.
    std::vector<DialogWindow*> s_stack;

    // Where the works of one window come back: the window while it is shown (read and written on
    // the dialog's thread only, under the lock), and the works finished but not yet handed over.
    struct WorkSlot
    {
        std::mutex m_lock;
        DialogWindow* m_window = nullptr;
        std::vector<std::shared_ptr<Drovo::DriverSupport::IDSBackgroundWork>> m_finished;
    };

    class DialogWindow : public IDSDialogPort
    {
    public:
        DialogWindow(IDSDialog& io_dialog, GtkWindow* in_parent) : m_dialog(io_dialog), m_parent(in_parent) {}

        ~DialogWindow() override
        {
            CloseSlot();
            KeepTrigger(nullptr);
            if (nullptr != m_window)
            {
                gtk_widget_destroy(m_window);
            }
        }

        int Run()
        {
            Build();
            m_updating = true;
            m_dialog.Start(*this);
            m_updating = false;
            if (m_dialog.IsEnded())
            {
                return m_dialog.GetResult();
            }
            Render();
            gtk_widget_show(m_window);
            s_stack.push_back(this);
            m_loop = g_main_loop_new(nullptr, FALSE);
            const guint script = g_timeout_add(20, &DialogWindow::OnScriptTick, this);
            if (!m_dialog.IsEnded())
            {
                g_main_loop_run(m_loop);
            }
            g_source_remove(script);
            g_main_loop_unref(m_loop);
            m_loop = nullptr;
            s_stack.pop_back();
            if (s_stack.empty())
            {
                // The end of a script whose dialogs all closed before it was reached: it belongs to
                // them, not to the next dialog shown.
                std::lock_guard<std::mutex> lock(s_scriptLock);
                while (!s_script.empty() && IsEndStep(s_script.front()))
                {
                    s_script.pop_front();
                }
            }
            gtk_widget_hide(m_window);
            CloseSlot();
            return m_dialog.GetResult();
        }

        // ---- The port ----
        void ShowMessage(DSMessageKind in_kind, const std::string& in_caption, const std::string& in_text) override
        {
            GtkWidget* box = gtk_message_dialog_new(
                GTK_WINDOW(m_window), GTK_DIALOG_MODAL,
                (DSMessageKind::Warning == in_kind) ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                in_text.c_str());
            gtk_window_set_title(GTK_WINDOW(box), in_caption.c_str());
            m_lastMessage = in_text;
            if (ScriptPending())
            {
                // A scripted run records the message instead of waiting for a person.
                gtk_widget_destroy(box);
                return;
            }
            m_box = box;
            gtk_dialog_run(GTK_DIALOG(box));
            m_box = nullptr;
            gtk_widget_destroy(box);
        }

        bool PickFile(const std::string& in_title, const std::string& in_filterName, const std::string& in_pattern,
                      bool in_forSaving, std::string& io_path) override
        {
            GtkWidget* chooser = gtk_file_chooser_dialog_new(
                in_title.c_str(), GTK_WINDOW(m_window),
                in_forSaving ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                GTK_RESPONSE_CANCEL, in_forSaving ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, in_filterName.c_str());
            gtk_file_filter_add_pattern(filter, in_pattern.c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
            if (in_forSaving)
            {
                gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
                if (!io_path.empty())
                {
                    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), io_path.c_str());
                    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser),
                                                      io_path.substr(io_path.rfind('/') + 1).c_str());
                }
            }
            bool chosen = false;
            if (GTK_RESPONSE_ACCEPT == gtk_dialog_run(GTK_DIALOG(chooser)))
            {
                char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
                if (nullptr != name)
                {
                    io_path = name;
                    chosen = true;
                    g_free(name);
                }
            }
            gtk_widget_destroy(chooser);
            return chosen;
        }

        bool PickFolder(const std::string& in_title, std::string& out_path) override
        {
            GtkWidget* chooser = gtk_file_chooser_dialog_new(in_title.c_str(), GTK_WINDOW(m_window),
                                                             GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                             GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT,
                                                             nullptr);
            bool chosen = false;
            if (GTK_RESPONSE_ACCEPT == gtk_dialog_run(GTK_DIALOG(chooser)))
            {
                char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
                if (nullptr != name)
                {
                    out_path = name;
                    chosen = true;
                    g_free(name);
                }
            }
            gtk_widget_destroy(chooser);
            return chosen;
        }

        bool OpenUrl(const std::string& in_url) override
        {
            // The desktop's handler for the scheme, started without a shell.
            GError* error = nullptr;
            const gboolean opened = g_app_info_launch_default_for_uri(in_url.c_str(), nullptr, &error);
            if (nullptr != error)
            {
                g_error_free(error);
            }
            return TRUE == opened;
        }

        void SetWaitCursor(bool in_wait) override
        {
            GdkWindow* window = gtk_widget_get_window(m_window);
            if (nullptr == window)
            {
                return;
            }
            GdkCursor* cursor =
                in_wait ? gdk_cursor_new_from_name(gdk_window_get_display(window), "wait") : nullptr;
            gdk_window_set_cursor(window, cursor);
            if (nullptr != cursor)
            {
                g_object_unref(cursor);
            }
            gdk_display_flush(gdk_window_get_display(window));
        }

        int RunChild(IDSDialog& io_child) override
        {
            DialogWindow child(io_child, GTK_WINDOW(m_window));
            const int result = child.Run();
            Render();
            return result;
        }

        bool AskYesNo(const std::string& in_caption, const std::string& in_text) override
        {
            GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(m_window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                                    GTK_BUTTONS_YES_NO, "%s", in_text.c_str());
            gtk_window_set_title(GTK_WINDOW(box), in_caption.c_str());
            // Keeping what exists is the answer that loses nothing.
            gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_NO);
            m_lastMessage = in_text;
            m_box = box;
            const gint answer = gtk_dialog_run(GTK_DIALOG(box));
            m_box = nullptr;
            gtk_widget_destroy(box);
            return GTK_RESPONSE_YES == answer;
        }

        void StartWork(std::shared_ptr<Drovo::DriverSupport::IDSBackgroundWork> in_work) override
        {
            if (!m_slot)
            {
                m_slot = std::make_shared<WorkSlot>();
                m_slot->m_window = this;
            }
            std::thread(
                [slot = m_slot, work = std::move(in_work)]() mutable
                {
                    work->Run();
                    std::unique_lock<std::mutex> lock(slot->m_lock);
                    if (nullptr == slot->m_window)
                    {
                        // The window has gone: the work is released here, on its own thread.
                        lock.unlock();
                        work.reset();
                        return;
                    }
                    slot->m_finished.push_back(std::move(work));
                    lock.unlock();
                    g_idle_add_full(G_PRIORITY_DEFAULT, &DialogWindow::OnWorkFinished,
                                    new std::shared_ptr<WorkSlot>(std::move(slot)),
                                    [](gpointer in_slot) { delete static_cast<std::shared_ptr<WorkSlot>*>(in_slot); });
                })
                .detach();
        }

    private:
        // The window goes: works still running are released where they end, those finished are
        // released now.
        void CloseSlot()
        {
            if (!m_slot)
            {
                return;
            }
            std::vector<std::shared_ptr<Drovo::DriverSupport::IDSBackgroundWork>> finished;
            {
                const std::lock_guard<std::mutex> lock(m_slot->m_lock);
                m_slot->m_window = nullptr;
                finished.swap(m_slot->m_finished);
            }
            m_delivered.clear();
            m_slot.reset();
        }

        // On the dialog's thread: the finished works go to the window that started them.
        static gboolean OnWorkFinished(gpointer in_slot)
        {
            const std::shared_ptr<WorkSlot>& slot = *static_cast<std::shared_ptr<WorkSlot>*>(in_slot);
            std::vector<std::shared_ptr<Drovo::DriverSupport::IDSBackgroundWork>> finished;
            DialogWindow* window = nullptr;
            {
                const std::lock_guard<std::mutex> lock(slot->m_lock);
                window = slot->m_window;
                finished.swap(slot->m_finished);
            }
            if (nullptr != window)
            {
                window->m_delivered.insert(window->m_delivered.end(), finished.begin(), finished.end());
                window->DeliverWorks();
            }
            return G_SOURCE_REMOVE;
        }

        // Hands the finished works to the dialog, unless an event is being handled (then once it
        // is), and opens the list whose content has come.
        void DeliverWorks()
        {
            if (m_updating || m_delivered.empty())
            {
                return;
            }
            std::vector<std::shared_ptr<Drovo::DriverSupport::IDSBackgroundWork>> works;
            works.swap(m_delivered);
            m_updating = true;
            for (const auto& work : works)
            {
                m_dialog.WorkDone(work, *this);
            }
            m_updating = false;
            works.clear();
            FinishEvent(true);
        }

        // After an event: ends the loop once the dialog has ended, else draws the states again and,
        // once a work has come back (in_delivered), opens the list that waited for its content; a
        // wait that ended otherwise (cancelled) opens nothing.
        void FinishEvent(bool in_delivered = false)
        {
            if (m_dialog.IsEnded())
            {
                if (nullptr != m_loop)
                {
                    g_main_loop_quit(m_loop);
                }
                return;
            }
            Render();
            ApplyFocus();
            if (m_dialog.IsBusy() || (0 == m_openWhenDone))
            {
                return;
            }
            if (!in_delivered)
            {
                m_openWhenDone = 0;
                KeepTrigger(nullptr);
                return;
            }
            const int id = m_openWhenDone;
            m_openWhenDone = 0;
            GdkEvent* trigger = m_trigger;
            m_trigger = nullptr;
            const auto found = m_widgets.find(id);
            if ((nullptr != trigger) && (m_widgets.end() != found) && gtk_widget_is_sensitive(found->second.m_widget))
            {
                // The user's own press (or Alt+Down) again, now that the content is there: GTK opens
                // the list as for any press, the event its trigger. It is dated now, so that the
                // pointer grab the open list takes is not refused as older than the last one.
                if ((GDK_BUTTON_PRESS == trigger->type))
                {
                    trigger->button.time = GDK_CURRENT_TIME;
                }
                else if (GDK_KEY_PRESS == trigger->type)
                {
                    trigger->key.time = GDK_CURRENT_TIME;
                }
                // The list opens with what the dialog now holds, also after a failed fetch: the
                // replayed event asks for no other fetch.
                m_replaying = true;
                gtk_main_do_event(trigger);
                m_replaying = false;
            }
            if (nullptr != trigger)
            {
                gdk_event_free(trigger);
            }
        }

        // Moves the keyboard focus to the control the dialog asked for (the field to mend).
        void ApplyFocus()
        {
            const int id = m_dialog.TakeFocus();
            const auto found = m_widgets.find(id);
            if ((0 == id) || (m_widgets.end() == found))
            {
                return;
            }
            GtkWidget* w = found->second.m_widget;
            if (GTK_IS_COMBO_BOX(w) && gtk_combo_box_get_has_entry(GTK_COMBO_BOX(w)))
            {
                w = gtk_bin_get_child(GTK_BIN(w));
            }
            gtk_widget_grab_focus(w);
        }

        // The event that asked for a list whose content is being fetched, kept to be replayed.
        void KeepTrigger(const GdkEvent* in_event)
        {
            if (nullptr != m_trigger)
            {
                gdk_event_free(m_trigger);
                m_trigger = nullptr;
            }
            if (nullptr != in_event)
            {
                m_trigger = gdk_event_copy(in_event);
            }
        }

        // The list's content is being fetched: it opens once it is there.
        bool WaitForContent(int in_id)
        {
            if (!m_dialog.IsBusy())
            {
                return false;
            }
            m_openWhenDone = in_id;
            return true;
        }

        static gboolean OnKeyPress(GtkWidget*, GdkEventKey* in_event, gpointer in_self)
        {
            auto* self = static_cast<DialogWindow*>(in_self);
            // Escape stops a wait; the dialog stays open. Without a wait it does what GTK does.
            if ((GDK_KEY_Escape != in_event->keyval) || !self->m_dialog.IsBusy() || self->m_updating)
            {
                return FALSE;
            }
            self->m_openWhenDone = 0;
            self->KeepTrigger(nullptr);
            self->m_updating = true;
            self->m_dialog.CancelWork(*self);
            self->m_updating = false;
            self->FinishEvent();
            return TRUE;
        }

        struct Widget
        {
            const DSControlLayout* m_layout = nullptr;
            GtkWidget* m_outer = nullptr;
            GtkWidget* m_widget = nullptr;
        };

        // True while a step that acts is waiting (a person's reports do not count: the person
        // answers a message box).
        static bool ScriptPending()
        {
            std::lock_guard<std::mutex> lock(s_scriptLock);
            return std::any_of(s_script.begin(), s_script.end(),
                               [](const Step& in_step) { return !IsReportStep(in_step); });
        }

        void Build()
        {
            m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_window_set_modal(GTK_WINDOW(m_window), TRUE);
            if (nullptr != m_parent)
            {
                gtk_window_set_transient_for(GTK_WINDOW(m_window), m_parent);
            }
            gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER_ON_PARENT);
            gtk_window_set_resizable(GTK_WINDOW(m_window), FALSE);
            const DS::DSDialogLayout& layout = m_dialog.GetLayout();
            GtkWidget* fixed = gtk_fixed_new();
            gtk_widget_set_size_request(fixed, Px(layout.m_width, X_SCALE), Px(layout.m_height, Y_SCALE));
            gtk_container_add(GTK_CONTAINER(m_window), fixed);
            g_signal_connect(m_window, "delete-event", G_CALLBACK(&DialogWindow::OnDelete), this);
            g_signal_connect(m_window, "key-press-event", G_CALLBACK(&DialogWindow::OnKeyPress), this);
            for (const DSControlLayout& control : layout.m_controls)
            {
                Widget widget = MakeWidget(control);
                // A drop-down's height in the layout includes its open list; closed it is one line.
                const bool dropDown = (DSControlKind::DropDownList == control.m_kind) ||
                                      (DSControlKind::ComboBox == control.m_kind) ||
                                      (DSControlKind::ListBox == control.m_kind);
                const std::int16_t height = dropDown ? std::min<std::int16_t>(control.m_height, 14) : control.m_height;
                gtk_widget_set_size_request(widget.m_outer, Px(control.m_width, X_SCALE), Px(height, Y_SCALE));
                gtk_fixed_put(GTK_FIXED(fixed), widget.m_outer, Px(control.m_x, X_SCALE), Px(control.m_y, Y_SCALE));
                gtk_widget_show_all(widget.m_outer);
                m_widgets[control.m_id] = widget;
            }
            gtk_widget_show(fixed);
        }

        Widget MakeWidget(const DSControlLayout& in_control)
        {
            Widget widget;
            widget.m_layout = &in_control;
            const std::string text = Plain(in_control.m_text);
            switch (in_control.m_kind)
            {
            case DSControlKind::Label:
            case DSControlKind::StaticText:
                widget.m_widget = gtk_label_new(text.c_str());
                gtk_label_set_xalign(GTK_LABEL(widget.m_widget), 0.0F);
                // A place one line high keeps its text on one line: a wrapped second line would go
                // below the place, under the control that follows.
                gtk_label_set_line_wrap(GTK_LABEL(widget.m_widget), in_control.m_height > SINGLE_LINE_HEIGHT);
                break;
            case DSControlKind::GroupBox:
                widget.m_widget = gtk_frame_new(text.empty() ? nullptr : text.c_str());
                break;
            case DSControlKind::Edit:
            case DSControlKind::NumberEdit:
            case DSControlKind::PasswordEdit:
                widget.m_widget = gtk_entry_new();
                gtk_entry_set_visibility(GTK_ENTRY(widget.m_widget), DSControlKind::PasswordEdit != in_control.m_kind);
                if (DSControlKind::NumberEdit == in_control.m_kind)
                {
                    gtk_entry_set_input_purpose(GTK_ENTRY(widget.m_widget), GTK_INPUT_PURPOSE_DIGITS);
                    gtk_entry_set_alignment(GTK_ENTRY(widget.m_widget), 1.0F);
                }
                g_signal_connect(widget.m_widget, "changed", G_CALLBACK(&DialogWindow::OnEntryChanged), this);
                break;
            case DSControlKind::MultiLineEdit:
            case DSControlKind::ReadOnlyText:
            {
                widget.m_widget = gtk_text_view_new();
                const bool editable = DSControlKind::MultiLineEdit == in_control.m_kind;
                gtk_text_view_set_editable(GTK_TEXT_VIEW(widget.m_widget), editable);
                gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(widget.m_widget), GTK_WRAP_WORD_CHAR);
                g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget.m_widget)), "changed",
                                 G_CALLBACK(&DialogWindow::OnBufferChanged), this);
                widget.m_outer = gtk_scrolled_window_new(nullptr, nullptr);
                gtk_container_add(GTK_CONTAINER(widget.m_outer), widget.m_widget);
                break;
            }
            case DSControlKind::CheckBox:
                widget.m_widget = gtk_check_button_new_with_label(text.c_str());
                g_signal_connect(widget.m_widget, "toggled", G_CALLBACK(&DialogWindow::OnToggled), this);
                break;
            case DSControlKind::DropDownList:
            case DSControlKind::ListBox:
                widget.m_widget = gtk_combo_box_text_new();
                g_signal_connect(widget.m_widget, "changed", G_CALLBACK(&DialogWindow::OnComboChanged), this);
                break;
            case DSControlKind::ComboBox:
            {
                widget.m_widget = gtk_combo_box_text_new_with_entry();
                // These lists are fetched when they open: GTK would make the arrow of a still empty
                // list insensitive, and the list could never be opened with the mouse.
                gtk_combo_box_set_button_sensitivity(GTK_COMBO_BOX(widget.m_widget), GTK_SENSITIVITY_ON);
                g_signal_connect(widget.m_widget, "changed", G_CALLBACK(&DialogWindow::OnComboChanged), this);
                g_signal_connect(widget.m_widget, "notify::popup-shown", G_CALLBACK(&DialogWindow::OnPopup), this);
                // Alt+Down: the list is filled before GTK opens it, as for a press on the arrow.
                g_signal_connect(widget.m_widget, "popup", G_CALLBACK(&DialogWindow::OnPopupKey), this);
                GtkWidget* arrow = FindArrow(widget.m_widget);
                if (nullptr != arrow)
                {
                    g_object_set_data(G_OBJECT(arrow), "control-id", GINT_TO_POINTER(in_control.m_id));
                    g_signal_connect(arrow, "event", G_CALLBACK(&DialogWindow::OnArrowEvent), this);
                }
                break;
            }
            case DSControlKind::Button:
            case DSControlKind::DefaultButton:
                widget.m_widget = gtk_button_new_with_label(text.c_str());
                g_signal_connect(widget.m_widget, "clicked", G_CALLBACK(&DialogWindow::OnClicked), this);
                if (DSControlKind::DefaultButton == in_control.m_kind)
                {
                    gtk_widget_set_can_default(widget.m_widget, TRUE);
                }
                break;
            }
            if (nullptr == widget.m_outer)
            {
                widget.m_outer = widget.m_widget;
            }
            g_object_set_data(G_OBJECT(widget.m_widget), "control-id", GINT_TO_POINTER(in_control.m_id));
            return widget;
        }

        // The toggle button that opens a combo box's list (an internal child, at some depth).
        static GtkWidget* FindArrow(GtkWidget* in_combo)
        {
            GtkWidget* found = nullptr;
            SearchArrow(in_combo, &found);
            return found;
        }

        static void SearchArrow(GtkWidget* in_widget, gpointer in_found)
        {
            auto* result = static_cast<GtkWidget**>(in_found);
            if ((nullptr != *result) || !GTK_IS_CONTAINER(in_widget))
            {
                return;
            }
            gtk_container_forall(
                GTK_CONTAINER(in_widget),
                [](GtkWidget* in_child, gpointer in_search)
                {
                    auto* arrow = static_cast<GtkWidget**>(in_search);
                    if ((nullptr == *arrow) && GTK_IS_TOGGLE_BUTTON(in_child))
                    {
                        *arrow = in_child;
                    }
                    SearchArrow(in_child, in_search);
                },
                in_found);
        }

        static int IdOf(gpointer in_widget)
        {
            return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(in_widget), "control-id"));
        }

        // Sends one event and draws the result; ends the loop once the dialog has ended.
        void Send(int in_id, int in_notification)
        {
            if (m_updating)
            {
                return;
            }
            m_updating = true;
            m_dialog.Command(in_id, in_notification, *this);
            m_updating = false;
            FinishEvent();
            // Works that finished while the event was handled.
            DeliverWorks();
        }

        static std::string TextOfBuffer(GtkTextBuffer* in_buffer)
        {
            GtkTextIter start;
            GtkTextIter end;
            gtk_text_buffer_get_bounds(in_buffer, &start, &end);
            char* text = gtk_text_buffer_get_text(in_buffer, &start, &end, FALSE);
            std::string result = (nullptr != text) ? text : "";
            g_free(text);
            return result;
        }

        // ---- From the widgets to the model ----
        static void OnEntryChanged(GtkEntry* in_entry, gpointer in_self)
        {
            auto* self = static_cast<DialogWindow*>(in_self);
            if (self->m_updating)
            {
                return;
            }
            const int id = IdOf(in_entry);
            self->m_dialog.Control(id).m_text = gtk_entry_get_text(in_entry);
            self->Send(id, DS::DS_EN_CHANGE);
        }

        static void OnBufferChanged(GtkTextBuffer* in_buffer, gpointer in_self)
        {
            auto* self = static_cast<DialogWindow*>(in_self);
            if (self->m_updating)
            {
                return;
            }
            for (auto& [id, widget] : self->m_widgets)
            {
                if (GTK_IS_TEXT_VIEW(widget.m_widget) &&
                    (gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget.m_widget)) == in_buffer))
                {
                    self->m_dialog.Control(id).m_text = TextOfBuffer(in_buffer);
                    self->Send(id, DS::DS_EN_CHANGE);
                    return;
                }
            }
        }

        static void OnToggled(GtkToggleButton* in_button, gpointer in_self)
        {
            auto* self = static_cast<DialogWindow*>(in_self);
            if (self->m_updating)
            {
                return;
            }
            const int id = IdOf(in_button);
            self->m_dialog.Control(id).m_checked = gtk_toggle_button_get_active(in_button);
            self->Send(id, DS::DS_BN_CLICKED);
        }

        static void OnComboChanged(GtkComboBox* in_combo, gpointer in_self)
        {
            auto* self = static_cast<DialogWindow*>(in_self);
            if (self->m_updating)
            {
                return;
            }
            const int id = IdOf(in_combo);
            DSControlState& state = self->m_dialog.Control(id);
            const int active = gtk_combo_box_get_active(in_combo);
            if ((active >= 0) && (static_cast<std::size_t>(active) >= state.m_items.size()))
            {
                // The line that says why the list is empty is not a choice.
                self->Render();
                return;
            }
            if (active >= 0)
            {
                state.m_selected = active;
                state.m_text = state.m_items[static_cast<std::size_t>(active)];
                self->Send(id, DS::DS_CBN_SELCHANGE);
                return;
            }
            // Typed into the edit field: no item is selected.
            GtkWidget* entry = gtk_bin_get_child(GTK_BIN(in_combo));
            state.m_selected = -1;
            state.m_text = (nullptr != entry) ? gtk_entry_get_text(GTK_ENTRY(entry)) : "";
            self->Send(id, DS::DS_CBN_EDITCHANGE);
        }

        // A press on the arrow: the list is filled before GTK opens it, so that the popup shows what
        // was fetched (the event goes on to GTK, which opens it). While the content is fetched the
        // press is kept from GTK: the list opens once the content is there.
        static gboolean OnArrowEvent(GtkWidget* in_arrow, GdkEvent* in_event, gpointer in_self)
        {
            auto* self = static_cast<DialogWindow*>(in_self);
            if ((GDK_BUTTON_PRESS == in_event->type) && (GDK_BUTTON_PRIMARY == in_event->button.button) &&
                !self->m_updating && !self->m_replaying)
            {
                const int id = IdOf(in_arrow);
                self->Send(id, DS::DS_CBN_DROPDOWN);
                if (self->WaitForContent(id))
                {
                    self->KeepTrigger(in_event);
                    return TRUE;
                }
                self->m_droppedOnPress = id;
            }
            return FALSE;
        }

        // Alt+Down on a list (GTK's keybinding signal, before GTK opens the list).
        static void OnPopupKey(GtkComboBox* in_combo, gpointer in_self)
        {
            auto* self = static_cast<DialogWindow*>(in_self);
            const int id = IdOf(in_combo);
            if (self->m_updating || self->m_replaying)
            {
                self->m_droppedOnPress = id;
                return;
            }
            self->Send(id, DS::DS_CBN_DROPDOWN);
            if (self->WaitForContent(id))
            {
                GdkEvent* current = gtk_get_current_event();
                self->KeepTrigger(current);
                if (nullptr != current)
                {
                    gdk_event_free(current);
                }
                g_signal_stop_emission_by_name(in_combo, "popup");
                return;
            }
            self->m_droppedOnPress = id;
        }

        // The list opened some other way: the dialog hears of each opening once. An open list must
        // not change under GTK, so it is closed while the dialog fills it and opened again.
        static void OnPopup(GObject* in_combo, GParamSpec*, gpointer in_self)
        {
            auto* self = static_cast<DialogWindow*>(in_self);
            gboolean shown = FALSE;
            g_object_get(in_combo, "popup-shown", &shown, nullptr);
            const int id = IdOf(in_combo);
            const bool announced = (self->m_droppedOnPress == id);
            self->m_droppedOnPress = 0;
            if (!shown || announced || self->m_updating || self->m_replaying)
            {
                return;
            }
            gtk_combo_box_popdown(GTK_COMBO_BOX(in_combo));
            self->Send(id, DS::DS_CBN_DROPDOWN);
            GdkEvent* current = gtk_get_current_event();
            if (self->WaitForContent(id))
            {
                self->KeepTrigger(current);
            }
            else if (!self->m_dialog.IsEnded() && (nullptr != current))
            {
                // Opened again within the event that opened it.
                self->m_droppedOnPress = id;
                gtk_combo_box_popup(GTK_COMBO_BOX(in_combo));
            }
            if (nullptr != current)
            {
                gdk_event_free(current);
            }
        }

        static void OnClicked(GtkButton* in_button, gpointer in_self)
        {
            static_cast<DialogWindow*>(in_self)->Send(IdOf(in_button), DS::DS_BN_CLICKED);
        }

        static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer in_self)
        {
            static_cast<DialogWindow*>(in_self)->Send(DS::DS_IDCANCEL, DS::DS_BN_CLICKED);
            // The window goes when the dialog has ended, not before.
            return TRUE;
        }

        // ---- From the model to the widgets ----
        void Render()
        {
            m_updating = true;
            gtk_window_set_title(GTK_WINDOW(m_window), m_dialog.GetCaption().c_str());
            for (auto& [id, widget] : m_widgets)
            {
                RenderControl(widget, m_dialog.Control(id));
            }
            m_updating = false;
        }

        static void RenderControl(Widget& io_widget, const DSControlState& in_state)
        {
            gtk_widget_set_sensitive(io_widget.m_widget, in_state.m_enabled);
            gtk_widget_set_visible(io_widget.m_outer, in_state.m_visible);
            GtkWidget* w = io_widget.m_widget;
            switch (io_widget.m_layout->m_kind)
            {
            case DSControlKind::Label:
            case DSControlKind::StaticText:
                gtk_label_set_text(GTK_LABEL(w), Plain(in_state.m_text).c_str());
                break;
            case DSControlKind::GroupBox:
                gtk_frame_set_label(GTK_FRAME(w), in_state.m_text.empty() ? nullptr : Plain(in_state.m_text).c_str());
                break;
            case DSControlKind::Edit:
            case DSControlKind::NumberEdit:
            case DSControlKind::PasswordEdit:
                if (in_state.m_text != gtk_entry_get_text(GTK_ENTRY(w)))
                {
                    gtk_entry_set_text(GTK_ENTRY(w), in_state.m_text.c_str());
                }
                gtk_entry_set_placeholder_text(GTK_ENTRY(w),
                                               in_state.m_placeholder.empty() ? nullptr : in_state.m_placeholder.c_str());
                break;
            case DSControlKind::MultiLineEdit:
            case DSControlKind::ReadOnlyText:
            {
                GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
                if (in_state.m_text != TextOfBuffer(buffer))
                {
                    gtk_text_buffer_set_text(buffer, in_state.m_text.c_str(), -1);
                }
                break;
            }
            case DSControlKind::CheckBox:
                gtk_button_set_label(GTK_BUTTON(w), Plain(in_state.m_text).c_str());
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), in_state.m_checked);
                break;
            case DSControlKind::DropDownList:
            case DSControlKind::ListBox:
            case DSControlKind::ComboBox:
                RenderCombo(io_widget, in_state);
                break;
            case DSControlKind::Button:
            case DSControlKind::DefaultButton:
                gtk_button_set_label(GTK_BUTTON(w), Plain(in_state.m_text).c_str());
                break;
            }
        }

        static void RenderCombo(Widget& io_widget, const DSControlState& in_state)
        {
            GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(io_widget.m_widget);
            GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
            // An empty list shows the line that says why, when the dialog gives one.
            const std::vector<std::string> rows = (in_state.m_items.empty() && !in_state.m_emptyListText.empty())
                                                      ? std::vector<std::string>{in_state.m_emptyListText}
                                                      : in_state.m_items;
            bool same = gtk_tree_model_iter_n_children(model, nullptr) == static_cast<gint>(rows.size());
            for (std::size_t i = 0; same && (i < rows.size()); ++i)
            {
                GtkTreeIter iter;
                gchar* text = nullptr;
                if (gtk_tree_model_iter_nth_child(model, &iter, nullptr, static_cast<gint>(i)))
                {
                    gtk_tree_model_get(model, &iter, 0, &text, -1);
                }
                same = (nullptr != text) && (rows[i] == text);
                g_free(text);
            }
            if (!same)
            {
                gtk_combo_box_text_remove_all(combo);
                for (const std::string& row : rows)
                {
                    gtk_combo_box_text_append_text(combo, row.c_str());
                }
            }
            gtk_combo_box_set_active(GTK_COMBO_BOX(combo), in_state.m_selected);
            if (gtk_combo_box_get_has_entry(GTK_COMBO_BOX(combo)) && (in_state.m_selected < 0))
            {
                GtkWidget* entry = gtk_bin_get_child(GTK_BIN(combo));
                if (in_state.m_text != gtk_entry_get_text(GTK_ENTRY(entry)))
                {
                    gtk_entry_set_text(GTK_ENTRY(entry), in_state.m_text.c_str());
                }
            }
        }

        // ---- The script ----
        static gboolean OnScriptTick(gpointer in_self)
        {
            auto* self = static_cast<DialogWindow*>(in_self);
            if (s_stack.empty() || (s_stack.back() != self) || !gtk_widget_get_mapped(self->m_window))
            {
                return G_SOURCE_CONTINUE;
            }
            Step step;
            {
                std::lock_guard<std::mutex> lock(s_scriptLock);
                if (s_script.empty())
                {
                    return G_SOURCE_CONTINUE;
                }
                step = s_script.front();
                s_script.pop_front();
            }
            self->Apply(step);
            return G_SOURCE_CONTINUE;
        }

        void Apply(const Step& in_step)
        {
            const auto found = m_widgets.find(in_step.m_id);
            GtkWidget* w = (m_widgets.end() == found) ? nullptr : found->second.m_widget;
            if ((nullptr != m_box) && ("press" == in_step.m_action))
            {
                // A message or question is up: a press of one of its buttons answers it; a press of
                // another control closes it, then acts on the dialog.
                const auto* button =
                    std::find_if(std::begin(s_boxButtons), std::end(s_boxButtons),
                                 [&in_step](const auto& in_button) { return in_step.m_id == in_button.first; });
                const bool boxButton = (std::end(s_boxButtons) != button);
                gtk_dialog_response(GTK_DIALOG(m_box), boxButton ? button->second : GTK_RESPONSE_DELETE_EVENT);
                if (!boxButton)
                {
                    std::lock_guard<std::mutex> lock(s_scriptLock);
                    s_script.push_front(in_step);
                }
            }
            else if ("capture" == in_step.m_action)
            {
                Capture(in_step.m_value);
            }
            else if (IsReportStep(in_step))
            {
                // "report" answers once no work is pending (a list being fetched has its rows),
                // "report-busy" once a work is.
                const bool wanted = ("report-busy" == in_step.m_action) ? m_dialog.IsBusy() : !m_dialog.IsBusy();
                Step next = in_step;
                if (!next.m_synced)
                {
                    // The events that reached the display before the step are handled by the loop
                    // (where a click may open a question of its own) before the report is written.
                    gdk_display_sync(gdk_display_get_default());
                    next.m_synced = true;
                    std::lock_guard<std::mutex> lock(s_scriptLock);
                    s_script.push_front(next);
                }
                else if (gtk_events_pending() || !wanted || !Report(in_step.m_value))
                {
                    // An open list not drawn yet: the step waits for it.
                    std::lock_guard<std::mutex> lock(s_scriptLock);
                    s_script.push_front(in_step);
                }
            }
            else if (IsEndStep(in_step))
            {
                EndOfScript(in_step);
            }
            else if ("expect-message" == in_step.m_action)
            {
                // Records the last message box's text beside the screenshots for the test to read.
                FILE* file = std::fopen(in_step.m_value.c_str(), "w");
                if (nullptr != file)
                {
                    std::fputs(m_lastMessage.c_str(), file);
                    std::fclose(file);
                }
            }
            else if (nullptr == w)
            {
                return;
            }
            else if ("text" == in_step.m_action)
            {
                if (GTK_IS_ENTRY(w))
                {
                    gtk_entry_set_text(GTK_ENTRY(w), in_step.m_value.c_str());
                }
                else if (GTK_IS_COMBO_BOX(w) && gtk_combo_box_get_has_entry(GTK_COMBO_BOX(w)))
                {
                    gtk_combo_box_set_active(GTK_COMBO_BOX(w), -1);
                    gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(w))), in_step.m_value.c_str());
                }
                else if (GTK_IS_TEXT_VIEW(w))
                {
                    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(w)), in_step.m_value.c_str(), -1);
                }
            }
            else if ("select" == in_step.m_action)
            {
                gtk_combo_box_set_active(GTK_COMBO_BOX(w), std::atoi(in_step.m_value.c_str()));
            }
            else if ("check" == in_step.m_action)
            {
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), "1" == in_step.m_value);
            }
            else if ("press" == in_step.m_action)
            {
                gtk_button_clicked(GTK_BUTTON(w));
            }
        }

        // The script is over and this dialog is still open: nobody will act on it, and a test
        // waiting for it would wait until it is killed. Once no work is pending (its end may still
        // close the dialog), says on standard error what the dialog shows and cancels it; the
        // dialogs under it meet the same end.
        void EndOfScript(const Step& in_step)
        {
            if (m_dialog.IsBusy() || gtk_events_pending())
            {
                std::lock_guard<std::mutex> lock(s_scriptLock);
                s_script.push_front(in_step);
                return;
            }
            if (!m_endReported)
            {
                m_endReported = true;
                std::fprintf(
                    stderr, "The setup view's script ended with the dialog \"%s\" still open; %s%s\n",
                    m_dialog.GetCaption().c_str(),
                    m_lastMessage.empty() ? "it showed no message" : "its last message: ", m_lastMessage.c_str());
                std::fflush(stderr);
            }
            if (nullptr != m_box)
            {
                // The message or question is closed first; the dialog is cancelled at the next tick,
                // once the event that showed it is over.
                gtk_dialog_response(GTK_DIALOG(m_box), GTK_RESPONSE_DELETE_EVENT);
                std::lock_guard<std::mutex> lock(s_scriptLock);
                s_script.push_front(in_step);
                return;
            }
            if (s_stack.size() > 1)
            {
                std::lock_guard<std::mutex> lock(s_scriptLock);
                s_script.push_front(in_step);
            }
            Send(DS::DS_IDCANCEL, DS::DS_BN_CLICKED);
            if (!m_dialog.IsEnded() && (nullptr != m_loop))
            {
                g_main_loop_quit(m_loop);
            }
        }

        // The place of a widget on the screen.
        static void WriteBox(std::ostream& io_out, GtkWidget* in_widget)
        {
            GtkWidget* top = gtk_widget_get_toplevel(in_widget);
            int x = 0;
            int y = 0;
            int originX = 0;
            int originY = 0;
            gtk_widget_translate_coordinates(in_widget, top, 0, 0, &x, &y);
            if (nullptr != gtk_widget_get_window(top))
            {
                gdk_window_get_origin(gtk_widget_get_window(top), &originX, &originY);
            }
            io_out << (originX + x) << ' ' << (originY + y) << ' ' << gtk_widget_get_allocated_width(in_widget) << ' '
                   << gtk_widget_get_allocated_height(in_widget);
        }

        // Writes where the controls of this dialog are on the screen, and the rows of an open list,
        // once every event that reached the display before has been handled: one line a control
        // ("control <id> <x> <y> <width> <height> <visible> <sensitive> <whole>", whole 0 for a
        // label whose text is cut), "arrow <id> <x> <y> <width> <height> <sensitive>" for a list's arrow,
        // "row <index> <x> <y> <width> <height> <text>" for each row of an open list, "focus <id>" for
        // the control that holds the keyboard focus, then "end". With a message or question open,
        // only its buttons. False while an open list is not drawn yet.
        bool Report(const std::string& in_file)
        {
            std::ostringstream out;
            if (nullptr != m_box)
            {
                // A message or question over the dialog: its buttons, once it is drawn.
                if (!gtk_widget_get_mapped(m_box))
                {
                    return false;
                }
                for (const auto& [id, response] : s_boxButtons)
                {
                    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(m_box), response);
                    if (nullptr != button)
                    {
                        out << "control " << id << ' ';
                        WriteBox(out, button);
                        out << " 1 " << (gtk_widget_is_sensitive(button) ? 1 : 0) << " 1\n";
                    }
                }
                out << "end\n";
                return WriteReport(in_file, out.str());
            }
            for (auto& [id, widget] : m_widgets)
            {
                GtkWidget* w = widget.m_widget;
                bool whole = true;
                if (GTK_IS_LABEL(w) && gtk_widget_get_visible(w))
                {
                    // A label may grow past its place (a wrapped line goes below it), where the
                    // control beneath it covers the rest: its text must fit the place of the layout.
                    PangoLayout* text = gtk_label_get_layout(GTK_LABEL(w));
                    int textWidth = 0;
                    int textHeight = 0;
                    pango_layout_get_pixel_size(text, &textWidth, &textHeight);
                    const int lines = std::max(1, pango_layout_get_line_count(text));
                    const int lineHeight = std::max(1, textHeight / lines);
                    whole = (lines <= std::max(1, Px(widget.m_layout->m_height, Y_SCALE) / lineHeight)) &&
                            ((lines > 1) || (textWidth <= Px(widget.m_layout->m_width, X_SCALE)));
                }
                out << "control " << id << ' ';
                WriteBox(out, widget.m_outer);
                out << ' ' << (gtk_widget_get_visible(widget.m_outer) ? 1 : 0) << ' '
                    << (gtk_widget_is_sensitive(w) ? 1 : 0) << ' ' << (whole ? 1 : 0) << '\n';
                if (!GTK_IS_COMBO_BOX(w))
                {
                    continue;
                }
                GtkWidget* arrow = FindArrow(w);
                if (nullptr != arrow)
                {
                    out << "arrow " << id << ' ';
                    WriteBox(out, arrow);
                    out << ' ' << (gtk_widget_is_sensitive(arrow) ? 1 : 0) << '\n';
                }
                gboolean shown = FALSE;
                g_object_get(w, "popup-shown", &shown, nullptr);
                AtkObject* accessible = shown ? gtk_combo_box_get_popup_accessible(GTK_COMBO_BOX(w)) : nullptr;
                GtkWidget* popup = (nullptr != accessible) ? gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible)) : nullptr;
                if ((nullptr == popup) || !GTK_IS_MENU(popup))
                {
                    continue;
                }
                if (!gtk_widget_get_mapped(gtk_widget_get_toplevel(popup)))
                {
                    return false;
                }
                // The menu's items are not kept in the order of the list's rows: each names its row.
                GList* items = gtk_container_get_children(GTK_CONTAINER(popup));
                for (GList* entry = items; nullptr != entry; entry = entry->next)
                {
                    GtkWidget* item = GTK_WIDGET(entry->data);
                    GtkWidget* cell = GTK_IS_BIN(item) ? gtk_bin_get_child(GTK_BIN(item)) : nullptr;
                    GtkTreePath* path =
                        GTK_IS_CELL_VIEW(cell) ? gtk_cell_view_get_displayed_row(GTK_CELL_VIEW(cell)) : nullptr;
                    if (nullptr == path)
                    {
                        continue;
                    }
                    if (gtk_widget_get_allocated_width(item) <= 1)
                    {
                        gtk_tree_path_free(path);
                        g_list_free(items);
                        return false;
                    }
                    const int index = gtk_tree_path_get_indices(path)[0];
                    gtk_tree_path_free(path);
                    out << "row " << index << ' ';
                    WriteBox(out, item);
                    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(w));
                    GtkTreeIter iter;
                    gchar* text = nullptr;
                    if (gtk_tree_model_iter_nth_child(model, &iter, nullptr, index))
                    {
                        gtk_tree_model_get(model, &iter, 0, &text, -1);
                    }
                    out << ' ' << ((nullptr != text) ? text : "") << '\n';
                    g_free(text);
                }
                g_list_free(items);
            }
            GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(m_window));
            for (const auto& [id, widget] : m_widgets)
            {
                if ((nullptr != focus) && ((focus == widget.m_outer) || gtk_widget_is_ancestor(focus, widget.m_outer)))
                {
                    out << "focus " << id << '\n';
                }
            }
            out << "end\n";
            return WriteReport(in_file, out.str());
        }

        static bool WriteReport(const std::string& in_file, const std::string& in_text)
        {
            FILE* file = std::fopen(in_file.c_str(), "w");
            if (nullptr != file)
            {
                std::fputs(in_text.c_str(), file);
                std::fclose(file);
            }
            return true;
        }

        void Capture(const std::string& in_file)
        {
            // A change just made (a label's text, a field shown) leaves the window's size allocation
            // pending until the main loop's next layout pass; drawing before it is a GTK error, and the
            // picture would show the old layout. Allocate now.
            gtk_container_check_resize(GTK_CONTAINER(m_window));
            const int width = gtk_widget_get_allocated_width(m_window);
            const int height = gtk_widget_get_allocated_height(m_window);
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
            cairo_t* cr = cairo_create(surface);
            gtk_widget_draw(m_window, cr);
            cairo_destroy(cr);
            cairo_surface_write_to_png(surface, in_file.c_str());
            cairo_surface_destroy(surface);
        }

        IDSDialog& m_dialog;
        GtkWindow* m_parent;
        GtkWidget* m_window = nullptr;
        GMainLoop* m_loop = nullptr;
        std::map<int, Widget> m_widgets;
        bool m_updating = false;
        // The combo box whose arrow was pressed and whose list is about to open (0: none).
        int m_droppedOnPress = 0;
        // The combo box that opens once the work in progress is done (0: none), and the press or
        // key that asked for it.
        int m_openWhenDone = 0;
        GdkEvent* m_trigger = nullptr;
        bool m_replaying = false;
        std::string m_lastMessage;
        // The end of the script has said what this dialog shows.
        bool m_endReported = false;
        // The message box or question shown over the dialog, while it is.
        GtkWidget* m_box = nullptr;
        std::shared_ptr<WorkSlot> m_slot;
        // Works finished and handed to this window, not yet to the dialog.
        std::vector<std::shared_ptr<Drovo::DriverSupport::IDSBackgroundWork>> m_delivered;
    };
}

extern "C" __attribute__((visibility("default"))) int KevraSetupViewOpen()
{
    static std::once_flag s_once;
    static bool s_opened = false;
    std::call_once(s_once, [] { s_opened = (TRUE == gtk_init_check(nullptr, nullptr)); });
    return s_opened ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) int KevraSetupViewRun(IDSDialog* io_dialog, void*)
{
    // The installer's parent handle belongs to another toolkit: the dialog is modal on its own.
    if ((nullptr == io_dialog) || (1 != KevraSetupViewOpen()))
    {
        return -1;
    }
    try
    {
        DialogWindow window(*io_dialog, nullptr);
        return window.Run();
    }
    catch (...)
    {
        return -1;
    }
}

// Steps, one a line: "capture <file.png>", "text <id> <value>", "select <id> <index>",
// "check <id> 0|1", "press <id>" (with a message or question open, 1, 6 or 7 answers it OK, Yes or
// No, any other closes it first), "expect-message <file>", "report <file>" (where the controls, an
// open list's rows and the keyboard focus are on the screen, for a test that acts with the pointer,
// once no work is pending; with a message or question open, its OK, Yes and No buttons as controls
// 1, 6 and 7), "report-busy <file>" (the same, once a work is pending), "end" (the script should
// have closed its dialogs: one still open once no work is pending is cancelled, and what it showed
// is written to standard error); each acts on the innermost dialog once it is on screen. The steps
// are added to those not yet taken. While steps other than reports wait, a message is recorded
// instead of waiting for a person.
extern "C" __attribute__((visibility("default"))) void KevraSetupViewScript(const char* in_script)
{
    std::istringstream lines((nullptr != in_script) ? in_script : "");
    std::string line;
    std::lock_guard<std::mutex> lock(s_scriptLock);
    while (std::getline(lines, line))
    {
        std::istringstream words(line);
        Step step;
        words >> step.m_action;
        if (step.m_action.empty())
        {
            continue;
        }
        if (("capture" == step.m_action) || ("expect-message" == step.m_action) || ("report" == step.m_action) ||
            ("report-busy" == step.m_action))
        {
            std::getline(words >> std::ws, step.m_value);
        }
        else if (!IsEndStep(step))
        {
            words >> step.m_id;
            std::getline(words >> std::ws, step.m_value);
        }
        s_script.push_back(step);
    }
}
