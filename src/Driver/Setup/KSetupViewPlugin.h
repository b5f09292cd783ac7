// The functions the setup view's plug-in library exports (C names, looked up with dlsym). Only
// virtual calls on the dialog and its port cross between the plug-in and the driver library.
#ifndef DROVO_DRIVER_SETUP_KSETUPVIEWPLUGIN_H
#define DROVO_DRIVER_SETUP_KSETUPVIEWPLUGIN_H

#include "Driver/Setup/DSDialogModel.h"

namespace Drovo::Kevra
{
    // 1 when the view can open the display (it then stays open), else 0.
    using KSetupViewOpenFunction = int (*)();
    // Runs the dialog modally until it ends and returns its result; -1 when it cannot be shown.
    // in_parentWindow may be null. Never throws.
    using KSetupViewRunFunction = int (*)(DriverSupport::IDSDialog* io_dialog, void* in_parentWindow);
    // Adds steps that act on the dialogs as a user would (see the plug-in's source for the steps);
    // tests drive the view and take screenshots with it.
    using KSetupViewScriptFunction = void (*)(const char* in_script);

    inline constexpr const char* SETUP_VIEW_OPEN = "KevraSetupViewOpen";
    inline constexpr const char* SETUP_VIEW_RUN = "KevraSetupViewRun";
    inline constexpr const char* SETUP_VIEW_SCRIPT = "KevraSetupViewScript";
}

#endif
