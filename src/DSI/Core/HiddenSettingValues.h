// Values of settings that no log line shows whatever the name of their key: the data store's layer
// knows values that must stay out though their key is no secret's (a proxy address it refuses may
// be a password typed into the wrong field), and installs its judge of them once, before any
// connection reads its settings; the settings lines of the layers below it ask the judge. Without
// one, no value is hidden by this road (sensitive keys are hidden by IsSensitiveAttribute).
// Thread-safe.
#ifndef DROVO_DSI_CORE_HIDDENSETTINGVALUES_H
#define DROVO_DSI_CORE_HIDDENSETTINGVALUES_H

#include "Support/drovo_wstring.h"

namespace Drovo::DSI
{
    using HiddenSettingValueJudge = bool (*)(const Support::drovo_wstring& in_key,
                                             const Support::drovo_wstring& in_value);

    void SetHiddenSettingValueJudge(HiddenSettingValueJudge in_judge);

    bool IsHiddenSettingValue(const Support::drovo_wstring& in_key, const Support::drovo_wstring& in_value);
}

#endif
