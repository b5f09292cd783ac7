/*
 * Loads the setup dialog's view from a shared library on first use and runs dialogs through it,
 * both for data source setup and for prompting during a connection. A dialog goes through
 * RunSetupDialog, which asks OpenView for a display, a loaded library and a successful open call
 * before it hands the dialog to the view's run function. If one of these is lacking,
 * RunSetupDialog throws; the connection prompt turns that into false, while ShowDSNDialog lets it
 * reach its caller. A presenter, when set, takes the place of the whole path in ShowDSNDialog but
 * has no effect on connection prompts.
 */
#include "Driver/Setup/KSetupView.h"

#include "Driver/Setup/DSSetupException.h"
#include "Driver/Setup/KMainDialog.h"
#include "Driver/Setup/KSetupEntry.h"
#include "Driver/Setup/KSetupViewPlugin.h"
#include "DriverSupport/Core/DSProductHelper.h"
#include "DriverSupport/GeneralUtils/DSModuleLocation.h"
#include "Support/ProcessLocks.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <dlfcn.h>

namespace Drovo::Kevra
{
    using DriverSupport::DSSetupError;
    using DriverSupport::DSSetupException;

    namespace
    {
        constexpr const char* VIEW_FILE = "libkevra_setup_view.so";
        constexpr const char* VIEW_VARIABLE = "KEVRA_SETUP_VIEW";
        constexpr const char* NS = "Drovo::Corvalyn";

        // Reads the environment only and contacts no display server, so DISPLAY=":0" passes even
        // with no server running; the view's open function decides after that. A variable set to
        // empty text counts as unset.
        bool HasDisplay()
        {
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
            {
                const char* value = std::getenv(name);
                if ((nullptr != value) && ('\0' != value[0]))
                {
                    return true;
                }
            }
            return false;
        }

        struct View
        {
            // Stored last, once the functions are found: a child of fork sees the view whole or not.
            std::atomic<void*> m_handle{nullptr};
            // Valid only while m_handle is non-null: a failed load can leave values here, so reach
            // them through the pointer LoadView returns.
            KSetupViewOpenFunction m_open = nullptr;
            KSetupViewRunFunction m_run = nullptr;
        };

        struct ViewLoader
        {
            // Must stay declared before m_lockEntry, which is built from a reference to it.
            Support::OrderedMutex m_lock;
            View m_view;
            // Held across dlopen of the toolkit: fork takes it, so that a child never finds the
            // toolkit half loaded (the C library lets a fork handler be registered meanwhile).
            Support::ProcessLock m_lockEntry{"setup view loader", Support::ProcessLockRank::Loaders, m_lock};
        };

        // Never destroyed, and registered with fork at load.
        ViewLoader& s_loader = *new ViewLoader();

        // The plug-in, loaded once; a failed load is tried again at the next dialog.
        const View* LoadView()
        {
            View& view = s_loader.m_view;
            std::lock_guard lock(s_loader.m_lock);
            if (nullptr == view.m_handle.load(std::memory_order_acquire))
            {
                // RTLD_LOCAL: the toolkit's names never reach the application's namespace.
                void* handle = ::dlopen(GetSetupViewPath().c_str(), RTLD_NOW | RTLD_LOCAL);
                if (nullptr == handle)
                {
                    return nullptr;
                }
                view.m_open = reinterpret_cast<KSetupViewOpenFunction>(::dlsym(handle, SETUP_VIEW_OPEN));
                view.m_run = reinterpret_cast<KSetupViewRunFunction>(::dlsym(handle, SETUP_VIEW_RUN));
                // Both functions are required. With one missing, m_handle stays null, so the next
                // call opens the library afresh.
                if ((nullptr == view.m_open) || (nullptr == view.m_run))
                {
                    ::dlclose(handle);
                    return nullptr;
                }
                view.m_handle.store(handle, std::memory_order_release);
            }
            return &view;
        }

        // The view when a dialog can be shown now, else null.
        const View* OpenView()
        {
            if (!HasDisplay())
            {
                return nullptr;
            }
            const View* view = LoadView();
            // The open function runs for every request, not just after loading, and outside the
            // loader's lock. Any answer but 1 means no view.
            return ((nullptr != view) && (1 == view->m_open())) ? view : nullptr;
        }

        std::atomic<KDSNDialogPresenter> s_presenter{nullptr};

        bool CanPromptConnection()
        {
            try
            {
                return IsSetupViewAvailable();
            }
            catch (...)
            {
                return false;
            }
        }

        // Returns true only when the dialog ends with 1; after Cancel or a dialog that can't be
        // shown, io_settings is left as it came.
        bool PromptConnection(DSI::DSIConnSettingRequestMap& io_settings, void* in_parentWindow,
                              Support::ILogger* in_log)
        {
            try
            {
                const auto driver = io_settings.find(Support::drovo_wstring(u"Driver"));
                const Support::drovo_wstring driverName = (io_settings.end() == driver)
                                                              ? DriverSupport::DSProductHelper::GetDriverName()
                                                              : driver->second.GetWStringValue();
                KDSNConfiguration configuration(driverName, in_log, DriverSupport::DS_CONFIG_CONNECTION_DIALOG, true);
                configuration.Load(io_settings, true);
                KMainDialog dialog(configuration);
                if (1 != RunSetupDialog(dialog, in_parentWindow))
                {
                    return false;
                }
                DriverSupport::DSAttributeMap values{Support::CaseInsensitiveKeyLess(configuration.GetCompareMode())};
                configuration.GetAttributes(values);
                for (const auto& [key, value] : values)
                {
                    // Overwrites a setting already present and adds a new one; settings the
                    // configuration doesn't return keep their values.
                    io_settings.insert_or_assign(key, value);
                }
                return true;
            }
            catch (...)
            {
                // A prompting application must never see the dialog's failure as a crash: the
                // connection goes on as after Cancel.
                EXCEPTION_LOG_SWALLOW_EXCEPTIONS(in_log, NS, "KConnectionPrompt", "PromptConnection");
                return false;
            }
        }

        constexpr KConnectionPrompt s_connectionPrompt{&CanPromptConnection, &PromptConnection};
    }

    // The variable's text is used unchanged, so a name without a slash goes through dlopen's
    // library search. Otherwise the file name is appended with no separator, and the directory
    // text must end in one. Once a load succeeds, changing the variable has no effect.
    std::string GetSetupViewPath()
    {
        const char* named = std::getenv(VIEW_VARIABLE);
        if ((nullptr != named) && ('\0' != named[0]))
        {
            return named;
        }
        return DriverSupport::GetDriverModuleDirectory().GetAsUTF8() + VIEW_FILE;
    }

    bool IsSetupViewAvailable()
    {
        // More than a query: it can load the library, and it calls the view's open function.
        return nullptr != OpenView();
    }

    std::int32_t RunSetupDialog(DriverSupport::IDSDialog& io_dialog, void* in_parentWindow)
    {
        const View* view = OpenView();
        // A missing view and a negative result from the view end in the same exception. Other
        // results go back to the callers, who take 1 as confirmed and anything else, such as 0 or
        // 2, as cancelled.
        const std::int32_t result = (nullptr == view) ? -1 : view->m_run(&io_dialog, in_parentWindow);
        if (result < 0)
        {
            throw DSSetupException(DSSetupError::InvalidWindowHandle);
        }
        return result;
    }

    const KConnectionPrompt& GetSetupConnectionPrompt()
    {
        return s_connectionPrompt;
    }

    void SetDSNDialogPresenter(KDSNDialogPresenter in_presenter)
    {
        s_presenter.store(in_presenter);
    }

    bool ShowDSNDialog(void* in_parentWindow, KDSNConfiguration& io_configuration, const std::function<void()>& in_save)
    {
        // Read once, so a presenter replaced during the call doesn't affect this dialog.
        if (const KDSNDialogPresenter presenter = s_presenter.load(); nullptr != presenter)
        {
            if (!presenter(in_parentWindow, io_configuration))
            {
                return false;
            }
            // No window of this code is open here, so an exception from the save goes straight to
            // the caller.
            in_save();
            return true;
        }
        KMainDialog dialog(io_configuration);
        // Has to be set before the run, which returns only with the dialog's final result.
        dialog.SetSaveAction(in_save);
        return 1 == RunSetupDialog(dialog, in_parentWindow);
    }
}
