/*
 * Turns every accepted form of error into an ErrorException. The catalogue and key forms delegate
 * to the constructors that take a state, which bind the key to DSI_ERROR; prepared messages and
 * literal text go to the base directly. No form looks up the message text here.
 */
#include "DSI/Exceptions/DSIException.h"

#include <utility>

namespace Drovo::DSI
{

    using Support::DIAG_GENERAL_ERROR;
    using Support::DiagState;
    using Support::drovo_wstring;
    using Support::DSI_ERROR;
    using Support::LocalizableDiagnostic;

    // Unlike the key-only forms, this one takes the state from the catalogue row, so the same key
    // can be reported with a different state depending on the constructor used.
    DSIException::DSIException(DSIMessage in_id, const std::vector<drovo_wstring>& in_parameters,
                               std::int64_t in_rowNumber, std::int32_t in_columnNumber)
        : DSIException(RowOf(in_id).m_state, RowOf(in_id).Key(), in_parameters, in_rowNumber, in_columnNumber)
    {
    }

    DSIException::DSIException(const drovo_wstring& in_key, const std::vector<drovo_wstring>& in_parameters,
                               std::int64_t in_rowNumber, std::int32_t in_columnNumber)
        : DSIException(DIAG_GENERAL_ERROR, in_key, in_parameters, in_rowNumber, in_columnNumber)
    {
    }

    DSIException::DSIException(const drovo_wstring& in_key, std::int64_t in_rowNumber, std::int32_t in_columnNumber)
        : DSIException(DIAG_GENERAL_ERROR, in_key, in_rowNumber, in_columnNumber)
    {
    }

    // The message is not rebound to DSI_ERROR, so one from another component keeps its identity.
    DSIException::DSIException(LocalizableDiagnostic in_message, std::int64_t in_rowNumber,
                               std::int32_t in_columnNumber)
        : ErrorException(DIAG_GENERAL_ERROR, std::move(in_message), in_rowNumber, in_columnNumber)
    {
    }

    // The key is copied into a temporary for the diagnostic, so the caller's string is left
    // untouched.
    DSIException::DSIException(DiagState in_diagState, const drovo_wstring& in_key,
                               const std::vector<drovo_wstring>& in_parameters, std::int64_t in_rowNumber,
                               std::int32_t in_columnNumber)
        : ErrorException(in_diagState, LocalizableDiagnostic(DSI_ERROR, drovo_wstring(in_key), in_parameters),
                         in_rowNumber, in_columnNumber)
    {
    }

    // An explicit empty vector selects the same component-and-key diagnostic as the form with
    // parameters.
    DSIException::DSIException(DiagState in_diagState, const drovo_wstring& in_key, std::int64_t in_rowNumber,
                               std::int32_t in_columnNumber)
        : ErrorException(in_diagState,
                         LocalizableDiagnostic(DSI_ERROR, drovo_wstring(in_key), std::vector<drovo_wstring>()),
                         in_rowNumber, in_columnNumber)
    {
    }

    DSIException::DSIException(DiagState in_diagState, LocalizableDiagnostic in_message, std::int64_t in_rowNumber,
                               std::int32_t in_columnNumber)
        : ErrorException(in_diagState, std::move(in_message), in_rowNumber, in_columnNumber)
    {
    }

    // The tag type is private, so outside code gets here only through the public bool template.
    // The diagnostic is built from text and native code alone, without a component or key, which
    // is what keeps the text from being looked up.
    DSIException::DSIException(LiteralTextTag, const drovo_wstring& in_text, std::int32_t in_nativeErrorCode,
                               std::int64_t in_rowNumber, std::int32_t in_columnNumber)
        : ErrorException(DIAG_GENERAL_ERROR, LocalizableDiagnostic(drovo_wstring(in_text), in_nativeErrorCode),
                         in_rowNumber, in_columnNumber)
    {
    }

    DSIException::~DSIException() = default;

} // namespace Drovo::DSI
