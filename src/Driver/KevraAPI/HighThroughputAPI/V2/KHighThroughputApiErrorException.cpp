/*
 * Raises the storage read failures from one message row, HighThroughputApiError, with the caller's
 * text as its only parameter; the constructors differ in who chooses the diagnostic state.
 */
#include "Driver/KevraAPI/HighThroughputAPI/V2/KHighThroughputApiErrorException.h"

#include "Driver/Utils/KMessages.h"

namespace Drovo::Kevra::HighThroughputAPI::V2
{
    KHighThroughputApiErrorException::KHighThroughputApiErrorException(const std::string& in_text)
        : ErrorException(Support::MakeError(KMessage::HighThroughputApiError, {Support::drovo_wstring(in_text)}))
    {
    }

    // MakeError is passed no state, so this builds the base from its parts: the caller's state
    // beside the same row's key.
    KHighThroughputApiErrorException::KHighThroughputApiErrorException(const std::string& in_text,
                                                                       Support::DiagState in_state)
        : ErrorException(in_state, K_COMPONENT_ID, RowOf(KMessage::HighThroughputApiError).Key(),
                         std::vector<Support::drovo_wstring>{Support::drovo_wstring(in_text)})
    {
    }
}
