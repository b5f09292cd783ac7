#ifndef DROVO_SUPPORT_STEPUTILITIES_H
#define DROVO_SUPPORT_STEPUTILITIES_H

#include <pthread.h>

#include <atomic>

namespace Drovo
{
    namespace Support
    {
        /// Test hook through which a host program paces the driver's threads. The host exports
        /// "Drovo_GetStepKey" (extern "C" pthread_key_t* (void)); the key names a thread-local slot
        /// holding each host thread's step_channel. Without a key, recording a step does nothing.
        class StepUtilities
        {
        public:
            /// Looks the export up in the main program once, at start-up, and turns recording on when
            /// it is there.
            static void GetStepKey();

            /// Installs the key the host handed over (what GetStepKey does with the export's answer).
            /// Null turns recording off.
            static void SetStepKey(const pthread_key_t* in_key);

#if !defined(DROVO_NO_STEP_HOOKS)
            /// Inline: the driver asks on every call.
            static bool IsRecording() noexcept { return nullptr != s_stepKey.load(std::memory_order_acquire); }
#else
            /// A build without step hooks (a release build, which no test paces) never records:
            /// the calls' checks compile away.
            static constexpr bool IsRecording() noexcept { return false; }
#endif

            /// Reports the named step on the calling thread's channel, waiting for the host's answer.
            static void RecordStep(const char* in_stepName)
            {
                if (IsRecording())
                {
                    Record(in_stepName);
                }
            }

        private:
            static void Record(const char* in_stepName);

            // Written once at start-up and read on every step, hence an atomic pointer and no lock.
            static std::atomic<const pthread_key_t*> s_stepKey;
        };
    }
}

#endif
