// DSIException: the exception of the data-store interface layer. An
// ErrorException whose key-based messages belong to the DSI_ERROR component;
// it adds no state of its own, so catch sites can tell it apart by type only.
#ifndef DROVO_DSI_DSIEXCEPTION_H
#define DROVO_DSI_DSIEXCEPTION_H

#include "DSI/Messages/DSIMessages.h"
#include "Support/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/LocalizableDiagnostic.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace Drovo::DSI
{

    // The native error code of a literal text that has no message-file entry.
    inline constexpr std::int32_t DSI_INVALID_ERRORCODE = -1;

    class DSIException : public Support::ErrorException
    {
        struct LiteralTextTag
        {
        };

    public:
        // The catalogue row's state and key, with the parameter texts in order.
        explicit DSIException(DSIMessage in_id, const std::vector<Support::drovo_wstring>& in_parameters = {},
                              std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);

        // DIAG_GENERAL_ERROR; the key of DSI_ERROR with a copy of the parameters.
        DSIException(const Support::drovo_wstring& in_key, const std::vector<Support::drovo_wstring>& in_parameters,
                     std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);

        // DIAG_GENERAL_ERROR; the key of DSI_ERROR without parameters.
        explicit DSIException(const Support::drovo_wstring& in_key, std::int64_t in_rowNumber = -1,
                              std::int32_t in_columnNumber = -1);

        // DIAG_GENERAL_ERROR; a message prepared by the caller (DRN_LOCALIZABLE_DIAG...).
        explicit DSIException(Support::LocalizableDiagnostic in_message, std::int64_t in_rowNumber = -1,
                              std::int32_t in_columnNumber = -1);

        // The given state with a key of DSI_ERROR, with or without parameters.
        DSIException(Support::DiagState in_diagState, const Support::drovo_wstring& in_key,
                     const std::vector<Support::drovo_wstring>& in_parameters, std::int64_t in_rowNumber = -1,
                     std::int32_t in_columnNumber = -1);
        DSIException(Support::DiagState in_diagState, const Support::drovo_wstring& in_key,
                     std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);

        // The given state with a message prepared by the caller.
        DSIException(Support::DiagState in_diagState, Support::LocalizableDiagnostic in_message,
                     std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);

        // DIAG_GENERAL_ERROR with a literal text that is never looked up, and its
        // native error code (DSI_INVALID_ERRORCODE when there is none). The flag
        // is not read.
        // (Only a real bool selects this form, so a diagnostic state never does.)
        template <typename Flag, typename = std::enable_if_t<std::is_same_v<Flag, bool>>>
        DSIException(Flag /* in_flag */, const Support::drovo_wstring& in_text, std::int32_t in_nativeErrorCode,
                     std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1)
            : DSIException(LiteralTextTag{}, in_text, in_nativeErrorCode, in_rowNumber, in_columnNumber)
        {
        }

        DSIException(const DSIException& in_other) = default;
        ~DSIException() override;

    private:
        DSIException(LiteralTextTag, const Support::drovo_wstring& in_text, std::int32_t in_nativeErrorCode,
                     std::int64_t in_rowNumber, std::int32_t in_columnNumber);
    };

} // namespace Drovo::DSI

#endif
