/*
 * Builds the cancellation error by handing the ErrorException base a fixed diagnostic state,
 * DIAG_OPER_CANCELED, so code that throws it chooses just the component, the message key and, in
 * one overload, the message parameters.
 */
#include "DSI/Client/OperationCanceledException.h"

namespace Drovo::DSI
{
    OperationCanceledException::OperationCanceledException(std::int32_t in_componentId,
                                                           const Support::drovo_wstring& in_messageKey)
        : Support::ErrorException(Support::DIAG_OPER_CANCELED, in_componentId, in_messageKey, -1, -1)
    {
    }

    OperationCanceledException::OperationCanceledException(std::int32_t in_componentId,
                                                           const Support::drovo_wstring& in_messageKey,
                                                           const std::vector<Support::drovo_wstring>& in_messageParams)
        : Support::ErrorException(Support::DIAG_OPER_CANCELED, in_componentId, in_messageKey, in_messageParams, -1, -1)
    {
    }

    // The unnamed flag serves only to select this overload: it reaches neither the base nor a
    // member, so true and false build the same exception as the two-argument form.
    OperationCanceledException::OperationCanceledException(bool, std::int32_t in_componentId,
                                                           const Support::drovo_wstring& in_messageKey)
        : Support::ErrorException(Support::DIAG_OPER_CANCELED, in_componentId, in_messageKey, -1, -1)
    {
    }

    OperationCanceledException::~OperationCanceledException() = default;
}
