// OperationCanceledException: ends an operation that the application cancelled (SQLSTATE HY008,
// row and column -1).
#ifndef DROVO_DSI_CLIENT_OPERATIONCANCELEDEXCEPTION_H
#define DROVO_DSI_CLIENT_OPERATIONCANCELEDEXCEPTION_H

#include "Support/Exceptions/ErrorException.h"

#include <cstdint>
#include <vector>

namespace Drovo::DSI
{
    // Adds no data members, so what a handler reads comes from the ErrorException base. A handler
    // for that base also catches a cancellation, so where both are caught, this type's handler
    // must come first.
    class OperationCanceledException : public Support::ErrorException
    {
    public:
        OperationCanceledException(std::int32_t in_componentId, const Support::drovo_wstring& in_messageKey);
        OperationCanceledException(std::int32_t in_componentId, const Support::drovo_wstring& in_messageKey,
                                   const std::vector<Support::drovo_wstring>& in_messageParams);
        // The leading argument is not used.
        OperationCanceledException(bool in_unused, std::int32_t in_componentId,
                                   const Support::drovo_wstring& in_messageKey);
        // Copying carries the base's state along, so the exception can be thrown from a named
        // object or caught by value.
        OperationCanceledException(const OperationCanceledException& in_other) = default;
        ~OperationCanceledException() override;
    };
}

#endif
