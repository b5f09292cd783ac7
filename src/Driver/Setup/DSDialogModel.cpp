/*
 * Holds the state of a setup dialog apart from any window: texts, lists, selections and flags are
 * kept by control number, and messages, the wait cursor and works go out through a port. Start,
 * Command, CancelWork and WorkDone first store the port they are given, then run the dialog's own
 * handling inside a try, where ReportCurrentFailure turns an exception into a log line and a
 * message. At most one background work is current: m_work names it, and a result is taken only
 * from that one. Apart from the dialogs, a process-wide count under one lock lets a caller wait
 * until no counted work is left.
 */
#include "Driver/Setup/DSDialogModel.h"

#include "DSI/Core/DSIDriverSingleton.h"
#include "DSI/Interfaces/IDriver.h"
#include "DSI/Messages/DSIMessageSource.h"
#include "Driver/Setup/DSEntryText.h"
#include "Driver/Setup/DSSetupException.h"
#include "Driver/Setup/DSSetupStrings.h"
#include "Support/DrovoAbort.h"
#include "Support/DrovoSettingReader.h"
#include "Support/ProcessLocks.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace Drovo::DriverSupport
{
    namespace
    {
        constexpr const char* WHITE_SPACE = " \t\r\n\f\v";

        // The text without the white space at either end; blanks inside stay. For "  a b\r\n" the
        // first kept character is at 2 and the last at 4, so 4 - 2 + 1 = 3 characters, "a b", are
        // returned.
        std::string Trimmed(const std::string& in_text)
        {
            const std::size_t first = in_text.find_first_not_of(WHITE_SPACE);
            // Without this return a blank or empty text would reach substr with npos as its start,
            // which throws std::out_of_range.
            if (std::string::npos == first)
            {
                return std::string();
            }
            return in_text.substr(first, in_text.find_last_not_of(WHITE_SPACE) - first + 1);
        }

        std::string ErrorCaption()
        {
            return LoadResourceString(9101).GetAsUTF8();
        }
    }

    namespace
    {
        // The works alive in the process, counted by every dialog's works.
        struct AliveWorks
        {
            // Guards m_count. It is not a std::mutex, so the condition beside it has to be the
            // _any kind, which waits on other lock types.
            Support::OrderedMutex m_lock;
            std::condition_variable_any m_changed;
            std::int32_t m_count = 0;

            // Fork takes the lock; the child makes lock and condition anew, since the condition's
            // waiters were the parent's threads.
            static void Remake(void* io_works) noexcept
            {
                AliveWorks& works = *static_cast<AliveWorks*>(io_works);
                // Built over the old objects without destroying them first: destroying a held lock
                // or a condition with waiters is not allowed. m_count is left alone, so the child
                // goes on with the number it had at the fork.
                new (&works.m_lock) Support::OrderedMutex;
                new (&works.m_changed) std::condition_variable_any;
            }

            // Declared after the lock, the condition and the count, because members are made in
            // that order: all three exist by the time the entry is given the lock and this object.
            Support::ProcessLock m_lockEntry{"setup works alive",
                                             Support::ProcessLockRank::Innermost,
                                             Support::ProcessLockAtFork::TakenAndRemadeInChild,
                                             m_lock,
                                             this,
                                             &Remake};
        };

        // Never destroyed, and registered with fork while it is made, at load.
        AliveWorks& s_alive = *new AliveWorks();
    }

    // Counting in the base class covers the whole life of a derived work: this runs before the
    // derived members are made, and if their construction throws, the base destructor takes the
    // count back.
    DSCountedWork::DSCountedWork()
    {
        const std::lock_guard lock(s_alive.m_lock);
        ++s_alive.m_count;
    }

    DSCountedWork::~DSCountedWork()
    {
        // The derived work's members are gone by now: what it owned has been released.
        const std::lock_guard lock(s_alive.m_lock);
        // Changed under the lock, so a waiter cannot test the old count and then fall asleep after
        // the notification has gone by.
        --s_alive.m_count;
        s_alive.m_changed.notify_all();
    }

    std::int32_t DSCountedWork::CountAlive()
    {
        const std::lock_guard lock(s_alive.m_lock);
        return s_alive.m_count;
    }

    // True once the count is 0, false when the time runs out first. The count is tested before any
    // waiting, so 0 milliseconds simply asks. The answer holds for that moment only: a work made
    // afterwards counts again.
    bool DSCountedWork::WaitUntilNoneAlive(std::int32_t in_milliseconds)
    {
        std::unique_lock lock(s_alive.m_lock);
        return s_alive.m_changed.wait_for(lock, std::chrono::milliseconds(in_milliseconds),
                                          [] { return 0 == s_alive.m_count; });
    }

    std::string GetExceptionMessage(const Support::ErrorException& in_error)
    {
        DSI::IDriver* driver = DSI::DSIDriverSingleton::GetInstance();
        if (nullptr == driver)
        {
            // The message texts are reached through the driver, so without one the key or the
            // plain text in the exception has to do.
            return in_error.GetMessageKeyOrText().GetAsUTF8();
        }
        return in_error.GetMessageText(driver->GetMessageSource().Get(), Support::DrovoSettingReader::GetDriverLocale())
            .GetAsUTF8();
    }

    // The port stays null until the first event, so a derived constructor may fill controls but
    // must not call anything that goes through Port().
    DSDialogModel::DSDialogModel(const DSDialogLayout& in_layout, Support::ILogger* in_log, const char* in_namespace,
                                 const char* in_className)
        : m_layout(in_layout), m_caption(in_layout.m_caption), m_log(in_log), m_namespace(in_namespace),
          m_className(in_className), m_port(nullptr)
    {
        for (const DSControlLayout& control : in_layout.m_controls)
        {
            // Makes the state on first use of the number. Only controls of the layout get one, and
            // Control() aborts for any other number. Two controls with the same number would share
            // a state, holding the later one's text.
            DSControlState& state = m_controls[control.m_id];
            state.m_text = control.m_text;
        }
    }

    DSDialogModel::~DSDialogModel()
    {
        // A work still running is abandoned: it holds nothing of this dialog.
        if (m_work)
        {
            // Cancelled directly and not through CancelPendingWork, which would also use the port
            // and call OnWorkCancelled, when the derived part of the dialog is already destroyed.
            m_work->Cancel();
        }
    }

    void DSDialogModel::StartWork(std::shared_ptr<IDSBackgroundWork> in_work)
    {
        // Must come before m_work is set, or it would cancel the new work. It also switches the
        // wait cursor off, so the cursor is switched on only afterwards.
        CancelPendingWork();
        // Stored before the port gets the work, so that a work finishing at once is already the
        // current one when WorkDone compares it.
        m_work = in_work;
        Port().SetWaitCursor(true);
        Port().StartWork(std::move(in_work));
    }

    void DSDialogModel::CancelPendingWork()
    {
        if (!m_work)
        {
            return;
        }
        // Taken out of m_work before Cancel, so a call coming back into the dialog finds no
        // pending work; the local pointer keeps the object alive until this method ends.
        const std::shared_ptr<IDSBackgroundWork> work = std::move(m_work);
        m_work.reset();
        work->Cancel();
        // Tests the pointer itself, since Port() would abort in a dialog that has had no event
        // yet.
        if (nullptr != m_port)
        {
            m_port->SetWaitCursor(false);
        }
        OnWorkCancelled();
    }

    void DSDialogModel::CancelWork(IDSDialogPort& io_port)
    {
        m_port = &io_port;
        LogEntry("CancelWork");
        try
        {
            CancelPendingWork();
        }
        catch (...)
        {
            ReportCurrentFailure("CancelWork");
        }
    }

    // Compares the objects, not their contents. If B has replaced A and A's end arrives late, A is
    // not m_work: nothing happens, and the wait cursor stays on for B.
    void DSDialogModel::WorkDone(const std::shared_ptr<IDSBackgroundWork>& in_work, IDSDialogPort& io_port)
    {
        m_port = &io_port;
        // A work cancelled meanwhile, or replaced by another, is only released.
        if (!in_work || (in_work != m_work) || IsEnded())
        {
            return;
        }
        // Cleared before OnWorkDone, so the handler can start a follow-up work without StartWork
        // cancelling the finished one and calling OnWorkCancelled.
        m_work.reset();
        io_port.SetWaitCursor(false);
        try
        {
            OnWorkDone(*in_work);
        }
        catch (...)
        {
            ReportCurrentFailure("WorkDone");
        }
    }

    void DSDialogModel::OnWorkDone(IDSBackgroundWork&) {}

    DSControlState& DSDialogModel::Control(std::int32_t in_id)
    {
        const auto found = m_controls.find(in_id);
        if (m_controls.end() == found)
        {
            // An unknown number is a mistake in the program, not in the user's input, so it ends
            // here instead of going on with an iterator that points at nothing.
            DROVO_ABORT("No control %d in dialog %d.", in_id, m_layout.m_resource);
        }
        return found->second;
    }

    const DSControlState& DSDialogModel::Control(std::int32_t in_id) const
    {
        // The cast only shares the lookup: the other overload changes nothing itself, and its
        // result is handed on as const.
        return const_cast<DSDialogModel*>(this)->Control(in_id);
    }

    void DSDialogModel::Start(IDSDialogPort& io_port)
    {
        m_port = &io_port;
        try
        {
            Initialize();
        }
        catch (...)
        {
            ReportCurrentFailure("Initialize");
        }
    }

    // True means the command was dealt with. OK and Cancel always are, and so is a command whose
    // handling threw, since its failure has been reported; for other controls OnCommand decides.
    bool DSDialogModel::Command(std::int32_t in_id, std::int32_t in_notification, IDSDialogPort& io_port)
    {
        m_port = &io_port;
        try
        {
            switch (in_id)
            {
                case DS_IDOK:
                    DoOkAction();
                    return true;
                case DS_IDCANCEL:
                    LogEntry("DoCancelAction");
                    // Done before the result is set, so OnWorkCancelled runs while the dialog has
                    // not yet been ended by this command.
                    CancelPendingWork();
                    EndDialog(0);
                    return true;
                default:
                    return OnCommand(in_id, in_notification);
            }
        }
        catch (...)
        {
            ReportCurrentFailure("ActionProc");
            return true;
        }
    }

    IDSDialogPort& DSDialogModel::Port()
    {
        if (nullptr == m_port)
        {
            DROVO_ABORT("The dialog %d has not started.", m_layout.m_resource);
        }
        return *m_port;
    }

    void DSDialogModel::LogEntry(const char* in_function) const
    {
        ENTRANCE_LOG(m_log, m_namespace, m_className, in_function, "+++++ enter +++++");
    }

    // Only stores the result. The port is not told here, and the code after the call still runs.
    void DSDialogModel::EndDialog(std::int32_t in_result)
    {
        m_result = in_result;
    }

    std::string DSDialogModel::GetControlText(std::int32_t in_id) const
    {
        return Trimmed(Control(in_id).m_text);
    }

    // For texts whose outer blanks count. The reference points into the control's state, so a
    // later SetControlText shows through it; copy the text to keep the old one.
    const std::string& DSDialogModel::GetRawControlText(std::int32_t in_id) const
    {
        return Control(in_id).m_text;
    }

    void DSDialogModel::SetControlText(std::int32_t in_id, const std::string& in_text)
    {
        Control(in_id).m_text = in_text;
    }

    std::int32_t DSDialogModel::GetComboBoxSelection(std::int32_t in_id) const
    {
        return Control(in_id).m_selected;
    }

    std::string DSDialogModel::GetComboBoxSelectedText(std::int32_t in_id) const
    {
        const DSControlState& state = Control(in_id);
        // Covers both no selection (-1) and an index beyond the list.
        if ((state.m_selected < 0) || (static_cast<std::size_t>(state.m_selected) >= state.m_items.size()))
        {
            return std::string();
        }
        return Trimmed(state.m_items[static_cast<std::size_t>(state.m_selected)]);
    }

    std::int32_t DSDialogModel::GetComboBoxCount(std::int32_t in_id) const
    {
        return static_cast<std::int32_t>(Control(in_id).m_items.size());
    }

    void DSDialogModel::ClearComboBox(std::int32_t in_id)
    {
        DSControlState& state = Control(in_id);
        state.m_items.clear();
        // Runs parallel to m_items: the value of item i stands at i, so the two lists are always
        // cleared and extended together.
        state.m_itemValues.clear();
        state.m_selected = -1;
        state.m_text.clear();
    }

    std::int32_t DSDialogModel::AddComboBoxItem(std::int32_t in_id, const std::string& in_text, std::int32_t in_value)
    {
        DSControlState& state = Control(in_id);
        std::size_t at = state.m_items.size();
        if (state.m_sorted)
        {
            // Goes after equal texts, in byte order, so capitals come before small ASCII letters.
            // The search needs a list already in order, so m_sorted has to be set before items are
            // added.
            at = static_cast<std::size_t>(std::upper_bound(state.m_items.begin(), state.m_items.end(), in_text) -
                                          state.m_items.begin());
        }
        state.m_items.insert(state.m_items.begin() + static_cast<std::ptrdiff_t>(at), in_text);
        state.m_itemValues.insert(state.m_itemValues.begin() + static_cast<std::ptrdiff_t>(at), in_value);
        // Keeps the same item selected. With "a" and "c" listed and "c" selected (1), adding "b"
        // to a sorted list puts it at 1 and moves the selection to 2, still "c".
        if ((state.m_selected >= 0) && (static_cast<std::size_t>(state.m_selected) >= at))
        {
            ++state.m_selected;
        }
        return static_cast<std::int32_t>(at);
    }

    void DSDialogModel::SelectItem(std::int32_t in_id, std::int32_t in_index)
    {
        DSControlState& state = Control(in_id);
        if ((in_index < 0) || (static_cast<std::size_t>(in_index) >= state.m_items.size()))
        {
            // An index outside the list only drops the selection; the control's text stays as it
            // was.
            state.m_selected = -1;
            return;
        }
        state.m_selected = in_index;
        state.m_text = state.m_items[static_cast<std::size_t>(in_index)];
    }

    std::int32_t DSDialogModel::GetItemValue(std::int32_t in_id, std::int32_t in_index) const
    {
        const DSControlState& state = Control(in_id);
        if ((in_index < 0) || (static_cast<std::size_t>(in_index) >= state.m_itemValues.size()))
        {
            // Also what an item added with the value -1 returns, so that value cannot be told from
            // a missing item.
            return -1;
        }
        return state.m_itemValues[static_cast<std::size_t>(in_index)];
    }

    bool DSDialogModel::IsChecked(std::int32_t in_id) const
    {
        return Control(in_id).m_checked;
    }

    void DSDialogModel::SetCheckBox(std::int32_t in_id, bool in_checked)
    {
        Control(in_id).m_checked = in_checked;
    }

    void DSDialogModel::EnableControl(std::int32_t in_id, bool in_enabled)
    {
        Control(in_id).m_enabled = in_enabled;
    }

    void DSDialogModel::HideControl(std::int32_t in_id, bool in_hidden)
    {
        Control(in_id).m_visible = !in_hidden;
    }

    bool DSDialogModel::IsEnabled(std::int32_t in_id) const
    {
        return Control(in_id).m_enabled;
    }

    // A disabled control is never reported as empty, and one holding only white space counts as
    // empty.
    bool DSDialogModel::IsEnabledControlEmpty(std::int32_t in_id) const
    {
        return IsEnabled(in_id) && GetControlText(in_id).empty();
    }

    void DSDialogModel::LoadText(std::int32_t in_id, std::uint32_t in_number)
    {
        Support::drovo_wstring text;
        // Loaded into a local first, so a throw leaves the old text in place. The number 0 stands
        // for the dialog's caption, not for a control.
        LoadResourceStringOrThrow(in_number, text);
        if (0 == in_id)
        {
            m_caption = text.GetAsUTF8();
        }
        else
        {
            Control(in_id).m_text = text.GetAsUTF8();
        }
    }

    void DSDialogModel::ShowErrorMessage(const std::string& in_text)
    {
        Port().ShowMessage(DSMessageKind::Warning, ErrorCaption(), in_text);
    }

    void DSDialogModel::ShowErrorException(const Support::ErrorException& in_error)
    {
        ShowErrorMessage(GetExceptionMessage(in_error));
    }

    void DSDialogModel::ReportCurrentFailure(const char* in_function)
    {
        // Nothing may leave a dialog's event: the application showing it must not end.
        try
        {
            // Throws the exception being handled once more to sort it by type. This method may
            // therefore be called only from within a catch block: with no current exception, a
            // bare throw ends the process.
            throw;
        }
        catch (const DSSetupException& e)
        {
            const std::string message = e.GetErrorMessage().GetAsUTF8();
            // Logged before it is shown, so the record is there even if showing the message
            // throws, which the inner catch swallows.
            ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, m_namespace, m_className, in_function, "%s", message.c_str());
            try
            {
                ShowErrorMessage(message);
            }
            catch (...)
            {
            }
        }
        catch (const Support::ErrorException& e)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, m_namespace, m_className, in_function);
            try
            {
                ShowErrorException(e);
            }
            catch (...)
            {
            }
        }
        catch (const std::exception& e)
        {
            ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, m_namespace, m_className, in_function, "%s", e.what());
            try
            {
                ShowErrorMessage(e.what());
            }
            catch (...)
            {
            }
        }
        catch (...)
        {
            ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, m_namespace, m_className, in_function, "Unknown error.");
            try
            {
                // An exception of unknown type carries no readable text, so the general message
                // for a failed request is shown.
                ShowErrorMessage(DSSetupException(DSSetupError::RequestFailed).GetErrorMessage().GetAsUTF8());
            }
            catch (...)
            {
            }
        }
    }

    // Checks only what is new or different. With A=1, B=2 before and A=1, B=3, C=4 after, B and C
    // are checked. An old value left as it was is not checked again, and a key that is gone from
    // in_after is not looked at.
    void DSDialogModel::CheckChangedEntryText(const DSConfigMap& in_before, const DSConfigMap& in_after)
    {
        for (const auto& [key, value] : in_after)
        {
            const auto old = in_before.find(key);
            if ((in_before.end() == old) || !old->second.IsEqual(value))
            {
                CheckEntryText(key, value);
            }
        }
    }
}
