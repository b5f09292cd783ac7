// The connection prompt: the dialog a connection shows at connect time (SQL_DRIVER_PROMPT, or
// COMPLETE/COMPLETE_REQUIRED while settings are missing). The dialog lives in the setup layer,
// above this one, so the library that holds both installs it here when it loads; without it, or
// when it cannot show a dialog (no display, no view), the connection cannot prompt.
#ifndef DROVO_DRIVER_CORE_KCONNECTIONPROMPT_H
#define DROVO_DRIVER_CORE_KCONNECTIONPROMPT_H

#include "DSI/Properties/ConnectionSettingsRequest.h"
#include "Support/ILogger.h"

namespace Drovo::Kevra
{
    struct KConnectionPrompt
    {
        // Whether a dialog can be shown now.
        bool (*m_canPrompt)();
        // Shows the dialog on the settings and writes the edited values back into them; false
        // after Cancel. Never throws.
        bool (*m_prompt)(DSI::DSIConnSettingRequestMap& io_settings, void* in_parentWindow, Support::ILogger* in_log);
    };

    // Installs the prompt (not owned; it must live as long as the process); null removes it.
    void SetConnectionPrompt(const KConnectionPrompt* in_prompt);
    const KConnectionPrompt* GetConnectionPrompt();
}

#endif
