#include "Driver/KevraAPI/HighThroughputAPI/V2/KHighThroughputApiErrorException.h"

#include "Driver/Utils/KMessages.h"

namespace Drovo::Kevra::HighThroughputAPI::V2
{
    KHighThroughputApiErrorException::KHighThroughputApiErrorException(const std::string& in_text)
        : ErrorException(Support::MakeError(KMessage::HighThroughputApiError, {Support::drovo_wstring(in_text)}))
    {
    }
}
