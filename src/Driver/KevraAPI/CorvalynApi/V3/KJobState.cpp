/*
 * Turns a job state into the service's name for it, by looking it up in a fixed table built once.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/KJobState.h"

#include <array>
#include <utility>

namespace Drovo::Kevra::CorvalynApi::V3
{
    const std::string& KJobState::ToString() const
    {
        static const std::array<std::pair<JobStateEnum, std::string>, 3> names{{
            {DONE, "DONE"},
            {PENDING, "PENDING"},
            {RUNNING, "RUNNING"},
        }};
        return LookUpRow(names, m_value);
    }
}
