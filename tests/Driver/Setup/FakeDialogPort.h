// A port for driving the setup dialog models without a window system: it records message boxes,
// answers file and folder pickers, questions and URL openings from a script, and runs child dialogs
// with a script of their own (a child whose script does not end it is cancelled). Background works
// are held until the test runs them (each on a thread of its own, as the view does) and hands them
// back to the dialog, or cancels the wait. Event helpers write
// what a user changed into a control's state and send the event, as a view does.
#ifndef DROVO_TESTS_DRIVER_SETUP_FAKEDIALOGPORT_H
#define DROVO_TESTS_DRIVER_SETUP_FAKEDIALOGPORT_H

#include "Driver/Setup/DSDialogModel.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace DrovoTest
{
    namespace DS = Drovo::DriverSupport;

    class FakeDialogPort : public DS::IDSDialogPort
    {
    public:
        using ChildScript = std::function<void(DS::IDSDialog& io_child, FakeDialogPort& io_port)>;

        void ShowMessage(DS::DSMessageKind in_kind, const std::string& in_caption, const std::string& in_text) override
        {
            m_messages.push_back({in_kind, in_caption, in_text});
        }

        bool PickFile(const std::string& in_title, const std::string& in_filterName, const std::string& in_pattern,
                      bool in_forSaving, std::string& io_path) override
        {
            m_picks.push_back({in_title, in_filterName + "|" + in_pattern, in_forSaving, io_path});
            if (m_files.empty() || !m_files.front())
            {
                if (!m_files.empty())
                {
                    m_files.pop_front();
                }
                return false;
            }
            io_path = *m_files.front();
            m_files.pop_front();
            return true;
        }

        bool PickFolder(const std::string& in_title, std::string& out_path) override
        {
            m_folderTitles.push_back(in_title);
            if (!m_folder)
            {
                return false;
            }
            out_path = *m_folder;
            return true;
        }

        bool OpenUrl(const std::string& in_url) override
        {
            m_urls.push_back(in_url);
            return !m_onOpenUrl || m_onOpenUrl(in_url);
        }

        void SetWaitCursor(bool in_wait) override
        {
            m_waiting = in_wait;
            m_waitCalls += in_wait ? 1 : 0;
        }

        std::int32_t RunChild(DS::IDSDialog& io_child) override
        {
            m_children.push_back(io_child.GetLayout().m_resource);
            io_child.Start(*this);
            if (!m_childScripts.empty())
            {
                ChildScript script = std::move(m_childScripts.front());
                m_childScripts.pop_front();
                script(io_child, *this);
            }
            if (!io_child.IsEnded())
            {
                io_child.Command(DS::DS_IDCANCEL, DS::DS_BN_CLICKED, *this);
            }
            return io_child.GetResult();
        }

        bool AskYesNo(const std::string& in_caption, const std::string& in_text) override
        {
            m_questions.push_back({DS::DSMessageKind::Information, in_caption, in_text});
            if (m_answers.empty())
            {
                return false;
            }
            const bool answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        }

        void StartWork(std::shared_ptr<DS::IDSBackgroundWork> in_work) override
        {
            m_works.push_back(std::move(in_work));
        }

        // Runs the works started so far, each on a thread of its own, and hands each back to the
        // dialog on this thread.
        void RunWorks(DS::IDSDialog& io_dialog)
        {
            while (!m_works.empty())
            {
                std::shared_ptr<DS::IDSBackgroundWork> work = std::move(m_works.front());
                m_works.pop_front();
                std::thread([&work] { work->Run(); }).join();
                io_dialog.WorkDone(work, *this);
            }
        }

        // ---- What a user does ----
        // Opens a list: the dialog fetches its content, and the list is open once it came.
        void DropDown(DS::IDSDialog& io_dialog, std::int32_t in_id)
        {
            io_dialog.Command(in_id, DS::DS_CBN_DROPDOWN, *this);
            RunWorks(io_dialog);
        }

        // The field takes the whole text, as a view's does.
        void Type(DS::IDSDialog& io_dialog, std::int32_t in_id, const std::string& in_text)
        {
            DS::DSControlState& state = io_dialog.Control(in_id);
            state.m_text = in_text;
            const auto& controls = io_dialog.GetLayout().m_controls;
            const bool comboBox = std::any_of(controls.begin(), controls.end(),
                                              [in_id](const DS::DSControlLayout& in_control)
                                              {
                                                  return (in_id == in_control.m_id) &&
                                                         (DS::DSControlKind::ComboBox == in_control.m_kind);
                                              });
            if (comboBox || !state.m_items.empty() || (state.m_selected >= 0))
            {
                // Typing into a combo box's edit field leaves no item selected.
                state.m_selected = -1;
                io_dialog.Command(in_id, DS::DS_CBN_EDITCHANGE, *this);
                return;
            }
            io_dialog.Command(in_id, DS::DS_EN_CHANGE, *this);
        }

        void Select(DS::IDSDialog& io_dialog, std::int32_t in_id, std::int32_t in_index)
        {
            DS::DSControlState& state = io_dialog.Control(in_id);
            state.m_selected = in_index;
            state.m_text = state.m_items.at(static_cast<std::size_t>(in_index));
            io_dialog.Command(in_id, DS::DS_CBN_SELCHANGE, *this);
        }

        void Check(DS::IDSDialog& io_dialog, std::int32_t in_id, bool in_checked)
        {
            io_dialog.Control(in_id).m_checked = in_checked;
            io_dialog.Command(in_id, DS::DS_BN_CLICKED, *this);
        }

        bool Press(DS::IDSDialog& io_dialog, std::int32_t in_id)
        {
            return io_dialog.Command(in_id, DS::DS_BN_CLICKED, *this);
        }

        struct Message
        {
            DS::DSMessageKind m_kind;
            std::string m_caption;
            std::string m_text;
        };
        struct Pick
        {
            std::string m_title;
            std::string m_filter;
            bool m_forSaving;
            std::string m_proposed;
        };

        std::vector<Message> m_messages;
        std::vector<Pick> m_picks;
        // Answers to the file pickers in order; nullopt cancels.
        std::deque<std::optional<std::string>> m_files;
        std::optional<std::string> m_folder;
        std::vector<std::string> m_folderTitles;
        std::vector<std::string> m_urls;
        std::function<bool(const std::string&)> m_onOpenUrl;
        bool m_waiting = false;
        int m_waitCalls = 0;
        std::vector<std::int32_t> m_children;
        std::deque<ChildScript> m_childScripts;
        std::vector<Message> m_questions;
        // Answers to the questions in order; none left answers No.
        std::deque<bool> m_answers;
        // Works started and not yet run.
        std::deque<std::shared_ptr<DS::IDSBackgroundWork>> m_works;
    };
}

#endif
