// Each thread uses only its own channel.
#include "Support/Step/StepUtilities.h"

#include "Support/PlatformAbstraction/SharedLibrary.h"
#include "Support/drovo_wstring.h"
#include "Tools/step.h"
#include "Tools/trace.h"

#include <atomic>
#include <cstdio>

namespace Drovo
{
    namespace Support
    {
        // Constant initialisation makes this null before any static object's constructor runs, so
        // a step recorded that early finds recording off.
        constinit std::atomic<const pthread_key_t*> StepUtilities::s_stepKey{nullptr};

        namespace
        {
            typedef const pthread_key_t* (*GetStepKeyFunction)();
        }

        void StepUtilities::GetStepKey()
        {
#if defined(DROVO_NO_STEP_HOOKS)
            // Nothing is ever recorded: the host's key is not looked for.
            return;
#endif
            void* symbol = SharedLibrary::GetMainProgramSymbol("Drovo_GetStepKey", false, nullptr);
            if (nullptr == symbol)
            {
                DROVO_TR4CE(2, "can't get Drovo_stepKey");
                return;
            }
            // A null answer from the export is stored as it is and leaves recording off.
            SetStepKey(reinterpret_cast<GetStepKeyFunction>(symbol)());
        }

        void StepUtilities::SetStepKey(const pthread_key_t* in_key)
        {
            s_stepKey.store(in_key, std::memory_order_release);
        }

        void StepUtilities::Record(const char* in_stepName)
        {
            // Loaded again after RecordStep's own check, since SetStepKey may have stored null in
            // between.
            const pthread_key_t* key = s_stepKey.load(std::memory_order_acquire);
            if ((nullptr == key) || (nullptr == in_stepName))
            {
                return;
            }
            step_channel* channel = static_cast<step_channel*>(pthread_getspecific(*key));
            // A thread that never filled the key's slot gets null from pthread_getspecific and
            // records nothing.
            if ((nullptr == channel) || (-1 == channel->sock))
            {
                return;
            }
            // A longer text is cut: the host matches on the leading part of the step.
            char text[STEP_MAX_TEXT + 1];
            const int written = snprintf(text, sizeof(text), "%s%s", channel->prefix, in_stepName);
            // snprintf returns the length the whole text needed, so a result beyond the buffer
            // only means a cut; a negative one is a failure, and nothing is sent.
            if (written < 0)
            {
                return;
            }
            step_exchange(channel, text);
        }
    }
}
