/*
 * Forwards each way of naming a column error to the matching DSIException constructor, none of
 * which is given a state, so the base supplies the general error.
 */
#include "DSI/Exceptions/BadColumnException.h"

#include <utility>

namespace Drovo::DSI
{

    // Only the key is taken from the catalogue row. Its state is dropped, because the base
    // overload that takes a key without a state is chosen.
    BadColumnException::BadColumnException(DSIMessage in_id,
                                           const std::vector<Support::drovo_wstring>& in_messageParams,
                                           std::int64_t in_rowNumber, std::int32_t in_columnNumber)
        : DSIException(RowOf(in_id).Key(), in_messageParams, in_rowNumber, in_columnNumber)
    {
    }

    BadColumnException::BadColumnException(const Support::drovo_wstring& in_messageKey,
                                           const std::vector<Support::drovo_wstring>& in_messageParams,
                                           std::int64_t in_rowNumber, std::int32_t in_columnNumber)
        : DSIException(in_messageKey, in_messageParams, in_rowNumber, in_columnNumber)
    {
    }

    BadColumnException::BadColumnException(const Support::drovo_wstring& in_messageKey, std::int64_t in_rowNumber,
                                           std::int32_t in_columnNumber)
        : DSIException(in_messageKey, in_rowNumber, in_columnNumber)
    {
    }

    // The message arrives by value and is moved on, so the caller's component and key stay as
    // prepared.
    BadColumnException::BadColumnException(Support::LocalizableDiagnostic in_message, std::int64_t in_rowNumber,
                                           std::int32_t in_columnNumber)
        : DSIException(std::move(in_message), in_rowNumber, in_columnNumber)
    {
    }

    // Defined here so that the header only needs to declare it.
    BadColumnException::~BadColumnException() = default;

} // namespace Drovo::DSI
