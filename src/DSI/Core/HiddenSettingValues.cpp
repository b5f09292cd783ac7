/*
 * Keeps one process-wide function pointer in an atomic, written by the setter and read at each
 * question.
 */
#include "DSI/Core/HiddenSettingValues.h"

#include <atomic>

namespace Drovo::DSI
{
    namespace
    {
        std::atomic<HiddenSettingValueJudge> s_hiddenSettingValueJudge{nullptr};
    }

    void SetHiddenSettingValueJudge(HiddenSettingValueJudge in_judge)
    {
        s_hiddenSettingValueJudge.store(in_judge, std::memory_order_release);
    }

    bool IsHiddenSettingValue(const Support::drovo_wstring& in_key, const Support::drovo_wstring& in_value)
    {
        // Loaded once, so the null test and the call use the same pointer.
        const HiddenSettingValueJudge judge = s_hiddenSettingValueJudge.load(std::memory_order_acquire);
        return (nullptr != judge) && judge(in_key, in_value);
    }
}
