// The setup's view: the dialogs are drawn by a plug-in library of their own, loaded with dlopen
// only when a dialog is to be shown (the setup entry with a parent window, a connection prompt),
// so that an ordinary ODBC application never loads the toolkit. The plug-in is
// "libkevra_setup_view.so" beside the driver library (the environment variable KEVRA_SETUP_VIEW
// names another file). Without a display, or without the plug-in, no dialog is shown.
#ifndef DROVO_DRIVER_SETUP_KSETUPVIEW_H
#define DROVO_DRIVER_SETUP_KSETUPVIEW_H

#include "Driver/Core/KConnectionPrompt.h"
#include "Driver/Setup/DSDialogModel.h"

#include <string>

namespace Drovo::Kevra
{
    // True when a display is named (DISPLAY or WAYLAND_DISPLAY), the plug-in loads and it opens the
    // display; the plug-in stays loaded for the life of the process.
    bool IsSetupViewAvailable();

    // The plug-in's path.
    std::string GetSetupViewPath();

    // Runs the dialog in the view; raises DSSetupException code 0 when no view can show it.
    std::int32_t RunSetupDialog(DriverSupport::IDSDialog& io_dialog, void* in_parentWindow);

    // The connection prompt of this library: the main setup dialog on the connection's settings.
    const KConnectionPrompt& GetSetupConnectionPrompt();
}

#endif
