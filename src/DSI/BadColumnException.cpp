/*
 * Passes a column error's message, row and column on to DSIException; the by-value message is
 * moved, not copied again.
 */
#include "DSI/BadColumnException.h"

#include <utility>

namespace Drovo::DSI {

BadColumnException::BadColumnException(
    Support::LocalizableDiagnostic in_message, std::int64_t in_rowNumber, std::int32_t in_columnNumber) :
    DSIException(std::move(in_message), in_rowNumber, in_columnNumber)
{
}

BadColumnException::~BadColumnException() = default;

} // namespace Drovo::DSI
