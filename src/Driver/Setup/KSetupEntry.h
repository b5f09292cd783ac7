// The setup entry: what the ODBC installer asks of the driver library through ConfigDSN and
// ConfigDSNW (add, change or remove a data source; requests 1 to 6). Each request starts the
// process's driver singletons, builds one configuration, loads it from the request's attributes
// and the stored entry, shows the main setup dialog when a parent window is given, saves or
// removes the entry, and releases everything again. Every failure, of any kind, ends in one
// posted installer error and a false result: nothing escapes to the installer.
#ifndef DROVO_DRIVER_SETUP_KSETUPENTRY_H
#define DROVO_DRIVER_SETUP_KSETUPENTRY_H

#include "Driver/Setup/DSInstaller.h"
#include "Driver/Setup/KDSNConfiguration.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Drovo::Kevra
{
    // The driver's configuration for a request.
    std::unique_ptr<KDSNConfiguration> CreateDSNConfiguration(const Support::drovo_wstring& in_driverName,
                                                              Support::ILogger* in_log, std::int32_t in_configType,
                                                              DriverSupport::IDSInstaller* in_installer);

    // Shows the main setup dialog over the parent window; its OK runs in_save (which writes the data
    // source) while the window is up, so that a refusal is shown in the window, which stays open
    // with what was typed. True once saved, false after Cancel. Raises DSSetupException code 0 when
    // no dialog can be shown (no display, or no view).
    bool ShowDSNDialog(void* in_parentWindow, KDSNConfiguration& io_configuration,
                       const std::function<void()>& in_save);

    // Replaces the view that ShowDSNDialog runs (null: the setup's own view again), for a program
    // that draws the dialog itself or drives it from a script. Set it before any request runs. It
    // answers whether the user confirmed; the save follows, and a refusal fails the request.
    using KDSNDialogPresenter = bool (*)(void* in_parentWindow, KDSNConfiguration& io_configuration);
    void SetDSNDialogPresenter(KDSNDialogPresenter in_presenter);
}

namespace Drovo::DriverSupport
{
    // 1 on success, 0 after a posted error; for a removal or a renamed data source, the
    // installer's result of removing the old entry. in_installer (not owned) defaults to the
    // system's.
    std::int32_t ConfigDSNInternal(void* in_window, std::uint16_t in_request, const Support::drovo_wstring& in_driver,
                                   const Support::drovo_wstring& in_attributes, IDSInstaller* in_installer = nullptr);

    // Posts "Request failed." (installer error 11) and returns 0.
    std::int32_t FailRequest(IDSInstaller& io_installer) noexcept;

    // The installer's two forms: the driver name as NUL-terminated text, the attributes as
    // "key=value" texts each ended by a NUL, the list ended by an empty one (a null list is
    // empty). The narrow form is in the application encoding, the wide one UTF-16.
    std::int32_t ConfigDSNNarrow(void* in_window, std::uint16_t in_request, const char* in_driver,
                                 const char* in_attributes);
    std::int32_t ConfigDSNWide(void* in_window, std::uint16_t in_request, const char16_t* in_driver,
                               const char16_t* in_attributes);

    // The attribute list up to and including the NUL that ends its last pair; empty for a null or
    // empty list.
    std::u16string ReadAttributeList(const char16_t* in_attributes);
    std::string ReadAttributeList(const char* in_attributes);
}

#endif
