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
#include <string>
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
    };

    std::mutex s_scriptLock;
    std::deque<Step> s_script;

    class DialogWindow;
    // The dialogs on screen, innermost last; only the innermost takes script steps.
    std::vector<DialogWindow*> s_stack;

    class DialogWindow : public IDSDialogPort
    {
    public:
        DialogWindow(IDSDialog& io_dialog, GtkWindow* in_parent) : m_dialog(io_dialog), m_parent(in_parent) {}

        ~DialogWindow() override
        {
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
            g_main_loop_run(m_loop);
            g_source_remove(script);
            g_main_loop_unref(m_loop);
            m_loop = nullptr;
            s_stack.pop_back();
            gtk_widget_hide(m_window);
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
            gtk_dialog_run(GTK_DIALOG(box));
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

    private:
        struct Widget
        {
            const DSControlLayout* m_layout = nullptr;
            GtkWidget* m_outer = nullptr;
            GtkWidget* m_widget = nullptr;
        };

        static bool ScriptPending()
        {
            std::lock_guard<std::mutex> lock(s_scriptLock);
            return !s_script.empty();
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
                gtk_label_set_line_wrap(GTK_LABEL(widget.m_widget), TRUE);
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
                widget.m_widget = gtk_combo_box_text_new_with_entry();
                g_signal_connect(widget.m_widget, "changed", G_CALLBACK(&DialogWindow::OnComboChanged), this);
                g_signal_connect(widget.m_widget, "notify::popup-shown", G_CALLBACK(&DialogWindow::OnPopup), this);
                break;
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
            if (m_dialog.IsEnded())
            {
                if (nullptr != m_loop)
                {
                    g_main_loop_quit(m_loop);
                }
                return;
            }
            Render();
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

        static void OnPopup(GObject* in_combo, GParamSpec*, gpointer in_self)
        {
            auto* self = static_cast<DialogWindow*>(in_self);
            gboolean shown = FALSE;
            g_object_get(in_combo, "popup-shown", &shown, nullptr);
            if (shown)
            {
                self->Send(IdOf(in_combo), DS::DS_CBN_DROPDOWN);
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
                gtk_entry_set_max_length(GTK_ENTRY(w), in_state.m_textLimit);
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
            bool same = gtk_tree_model_iter_n_children(model, nullptr) == static_cast<gint>(in_state.m_items.size());
            for (std::size_t i = 0; same && (i < in_state.m_items.size()); ++i)
            {
                GtkTreeIter iter;
                gchar* text = nullptr;
                if (gtk_tree_model_iter_nth_child(model, &iter, nullptr, static_cast<gint>(i)))
                {
                    gtk_tree_model_get(model, &iter, 0, &text, -1);
                }
                same = (nullptr != text) && (in_state.m_items[i] == text);
                g_free(text);
            }
            if (!same)
            {
                gtk_combo_box_text_remove_all(combo);
                for (const std::string& item : in_state.m_items)
                {
                    gtk_combo_box_text_append_text(combo, item.c_str());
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
            if ("capture" == in_step.m_action)
            {
                Capture(in_step.m_value);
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

        void Capture(const std::string& in_file)
        {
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
        std::string m_lastMessage;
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
// "check <id> 0|1", "press <id>", "expect-message <file>"; each acts on the innermost dialog once
// it is on screen. The steps are added to those not yet taken.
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
        if (("capture" == step.m_action) || ("expect-message" == step.m_action))
        {
            std::getline(words >> std::ws, step.m_value);
        }
        else
        {
            words >> step.m_id;
            std::getline(words >> std::ws, step.m_value);
        }
        s_script.push_back(step);
    }
}
