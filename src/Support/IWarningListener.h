// IWarningListener: where conversions and other row-level work post their warnings and errors
// instead of throwing. Each call records one diagnostic on the listener's owner (a statement, a
// connection) with the row and column it concerns; none raises for a well-formed call.
// Component ids are those of LocalizableDiagnostic; preformatted posts carry finished text.
#ifndef DROVO_SUPPORT_IWARNINGLISTENER_H
#define DROVO_SUPPORT_IWARNINGLISTENER_H

#include "Support/DiagState.h"
#include "Support/LocalizableDiagnostic.h"
#include "Support/SQLState.h"
#include "Support/drovo_wstring.h"

#include <cstdint>

namespace Drovo::Support
{
    class IWarningListener
    {
    public:
        virtual ~IWarningListener() = default;

        virtual void PostError(const SQLState& in_customState, std::int32_t in_componentId,
                               const drovo_wstring& in_messageKey, std::int64_t in_row, std::int32_t in_column) = 0;
        virtual void PostError(const SQLState& in_customState, std::int32_t in_componentId,
                               const drovo_wstring& in_messageKey, const LocalizableParamList& in_parameters,
                               std::int64_t in_row, std::int32_t in_column) = 0;
        virtual void PostError(DiagState in_diagState, std::int32_t in_componentId, const drovo_wstring& in_messageKey,
                               std::int64_t in_row, std::int32_t in_column) = 0;
        virtual void PostError(DiagState in_diagState, std::int32_t in_componentId, const drovo_wstring& in_messageKey,
                               const LocalizableParamList& in_parameters, std::int64_t in_row,
                               std::int32_t in_column) = 0;

        virtual void PostPreformattedError(const SQLState& in_customState, std::int32_t in_componentId,
                                           const drovo_wstring& in_text, std::int64_t in_row,
                                           std::int32_t in_column) = 0;
        virtual void PostPreformattedError(DiagState in_diagState, std::int32_t in_componentId,
                                           const drovo_wstring& in_text, std::int64_t in_row,
                                           std::int32_t in_column) = 0;

        virtual void PostWarning(DiagState in_diagState, std::int32_t in_componentId,
                                 const drovo_wstring& in_messageKey, std::int64_t in_row, std::int32_t in_column) = 0;
        virtual void PostPreformattedWarning(DiagState in_diagState, std::int32_t in_componentId,
                                             const drovo_wstring& in_text, std::int64_t in_row,
                                             std::int32_t in_column) = 0;
    };
}

#endif
