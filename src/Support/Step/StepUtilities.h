#ifndef DROVO_SUPPORT_STEPUTILITIES_H
#define DROVO_SUPPORT_STEPUTILITIES_H

#include <pthread.h>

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

            static bool IsRecording();

            /// Reports the named step on the calling thread's channel, waiting for the host's answer.
            static void RecordStep(const char* in_stepName);
        };
    }
}

#endif
