/*
 * Builds the support exceptions by reducing their constructor forms to one ErrorException base.
 * Where a SupportError is given, the FromSupportError helpers read its key, row and column, and
 * the constructor decides whether state and component come from the error or from the caller. The
 * forms without a SupportError pass their arguments straight to ErrorException. The derived
 * classes add no data here, so their type serves to select a catch handler. The Throw functions
 * raise a copy of an exception that is already built.
 */
#include "Support/Exceptions/SupportExceptions.h"

#include <utility>

namespace Drovo::Support
{

    namespace
    {

        // The base part the Support exceptions build from a SupportError: its state (unless given), its
        // key under the component (SUPPORT_ERROR unless given), its row and column.
        ErrorException FromSupportError(const SupportError& in_error)
        {
            // The plain form: everything but the component comes from the error, and no parameters
            // are attached.
            return ErrorException(in_error.GetDiagState(), SUPPORT_ERROR, in_error.GetMessageKey(),
                                  in_error.GetRowNumber(), in_error.GetColumnNumber());
        }

        // State and component are the caller's choice, but the position is still the error's own:
        // an error at row 7, column 3 stays at row 7, column 3 under another component. Each text
        // becomes one plain-text parameter, the first text being the first parameter.
        ErrorException FromSupportError(DiagState in_diagState, std::int32_t in_componentId,
                                        const SupportError& in_error,
                                        const std::vector<drovo_wstring>& in_parameterTexts)
        {
            return ErrorException(in_diagState, in_componentId, in_error.GetMessageKey(), in_parameterTexts,
                                  in_error.GetRowNumber(), in_error.GetColumnNumber());
        }

        // This overload is for parameters that are already a LocalizableParamList. It builds the
        // diagnostic itself, because the key-based ErrorException constructors take only plain
        // texts. The list is handed on as an rvalue, so the caller must not rely on its content
        // afterwards.
        ErrorException FromSupportError(DiagState in_diagState, std::int32_t in_componentId,
                                        const SupportError& in_error, LocalizableParamList&& in_parameters)
        {
            return ErrorException(
                in_diagState, LocalizableDiagnostic(in_componentId, in_error.GetMessageKey(), std::move(in_parameters)),
                in_error.GetRowNumber(), in_error.GetColumnNumber());
        }

    } // namespace

    // ---- SupportException ----

    SupportException::SupportException(const SupportError& in_error) : ErrorException(FromSupportError(in_error)) {}

    SupportException::SupportException(const SupportError& in_error,
                                       const std::vector<drovo_wstring>& in_parameterTexts)
        : ErrorException(FromSupportError(in_error.GetDiagState(), SUPPORT_ERROR, in_error, in_parameterTexts))
    {
    }

    // The list is taken by value, so a caller passing a named list keeps its own. Inside, the
    // parameter is an lvalue and needs std::move to bind to the rvalue overload of
    // FromSupportError.
    SupportException::SupportException(const SupportError& in_error, LocalizableParamList in_parameters)
        : ErrorException(FromSupportError(in_error.GetDiagState(), SUPPORT_ERROR, in_error, std::move(in_parameters)))
    {
    }

    // The throw copies the argument into the exception object, so a temporary may be passed. The
    // copy has the static type SupportException: an InvalidTypeConversionException passed here
    // arrives as a SupportException and a handler for the derived type does not match. The trace
    // step of DROVO_THROW is not part of this path.
    void ThrowSupportException(const SupportException& in_exception)
    {
        throw in_exception;
    }

    void ThrowBadPrecisionException(const BadPrecisionException& in_exception)
    {
        throw in_exception;
    }

    void ThrowBadScaleException(const BadScaleException& in_exception)
    {
        throw in_exception;
    }

    // ---- InvalidArgumentException ----

    InvalidArgumentException::InvalidArgumentException(const SupportError& in_error)
        : ErrorException(FromSupportError(in_error))
    {
    }

    InvalidArgumentException::InvalidArgumentException(const SupportError& in_error,
                                                       const std::vector<drovo_wstring>& in_parameterTexts)
        : ErrorException(FromSupportError(in_error.GetDiagState(), SUPPORT_ERROR, in_error, in_parameterTexts))
    {
    }

    // Delegates to the constructor with a component, so both forms build the same base and differ
    // only in SUPPORT_ERROR being fixed here.
    InvalidArgumentException::InvalidArgumentException(const SupportError& in_error, LocalizableParamList in_parameters)
        : InvalidArgumentException(in_error, SUPPORT_ERROR, std::move(in_parameters))
    {
    }

    InvalidArgumentException::InvalidArgumentException(const SupportError& in_error, std::int32_t in_componentId,
                                                       LocalizableParamList&& in_parameters)
        : ErrorException(FromSupportError(in_error.GetDiagState(), in_componentId, in_error, std::move(in_parameters)))
    {
    }

    // The given state replaces the one in the error; the error still supplies key, row and column.
    InvalidArgumentException::InvalidArgumentException(DiagState in_diagState, std::int32_t in_componentId,
                                                       const SupportError& in_error,
                                                       const std::vector<drovo_wstring>& in_parameterTexts)
        : ErrorException(FromSupportError(in_diagState, in_componentId, in_error, in_parameterTexts))
    {
    }

    // With no SupportError there is no position to take over, so row and column keep their default
    // of -1. That counts as unset, and SetRowNumber or SetColumnNumber can fill it in later
    // without overwriting.
    InvalidArgumentException::InvalidArgumentException(DiagState in_diagState, std::int32_t in_componentId,
                                                       const drovo_wstring& in_messageKey,
                                                       const std::vector<drovo_wstring>& in_parameterTexts)
        : ErrorException(in_diagState, in_componentId, in_messageKey, in_parameterTexts)
    {
    }

    InvalidArgumentException::InvalidArgumentException(DiagState in_diagState, LocalizableDiagnostic in_message)
        : ErrorException(in_diagState, std::move(in_message))
    {
    }

    void ThrowInvalidArgumentException(const InvalidArgumentException& in_exception)
    {
        throw in_exception;
    }

    // ---- InvalidOperationException ----

    InvalidOperationException::InvalidOperationException(const SupportError& in_error)
        : ErrorException(FromSupportError(in_error))
    {
    }

    InvalidOperationException::InvalidOperationException(const SupportError& in_error,
                                                         const std::vector<drovo_wstring>& in_parameterTexts)
        : ErrorException(FromSupportError(in_error.GetDiagState(), SUPPORT_ERROR, in_error, in_parameterTexts))
    {
    }

    // Delegates with the error's own state and SUPPORT_ERROR, so the base is built in one place
    // for both list forms.
    InvalidOperationException::InvalidOperationException(const SupportError& in_error,
                                                         LocalizableParamList in_parameters)
        : InvalidOperationException(in_error.GetDiagState(), SUPPORT_ERROR, in_error, std::move(in_parameters))
    {
    }

    InvalidOperationException::InvalidOperationException(DiagState in_diagState, std::int32_t in_componentId,
                                                         const SupportError& in_error,
                                                         const std::vector<drovo_wstring>& in_parameterTexts)
        : ErrorException(FromSupportError(in_diagState, in_componentId, in_error, in_parameterTexts))
    {
    }

    // in_parameters has a name and is therefore an lvalue despite its && type; the second
    // std::move is what selects the list overload.
    InvalidOperationException::InvalidOperationException(DiagState in_diagState, std::int32_t in_componentId,
                                                         const SupportError& in_error,
                                                         LocalizableParamList&& in_parameters)
        : ErrorException(FromSupportError(in_diagState, in_componentId, in_error, std::move(in_parameters)))
    {
    }

    InvalidOperationException::InvalidOperationException(DiagState in_diagState, std::int32_t in_componentId,
                                                         const drovo_wstring& in_messageKey,
                                                         const std::vector<drovo_wstring>& in_parameterTexts)
        : ErrorException(in_diagState, in_componentId, in_messageKey, in_parameterTexts)
    {
    }

    // Component, key and parameters are already inside the message, so only the state is added;
    // row and column stay -1.
    InvalidOperationException::InvalidOperationException(DiagState in_diagState, LocalizableDiagnostic in_message)
        : ErrorException(in_diagState, std::move(in_message))
    {
    }

    // ---- ProductException ----

    ProductException::ProductException(LocalizableDiagnostic&& in_message) : ErrorException(std::move(in_message)) {}

    // Also slices to its parameter type: a StartupInitException passed here is caught as a
    // ProductException, not as a StartupInitException.
    void ThrowProductException(const ProductException& in_exception)
    {
        throw in_exception;
    }

} // namespace Drovo::Support
