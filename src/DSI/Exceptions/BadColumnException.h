// BadColumnException: a column number, name or tag that matches no column of a result (keys
// "InvalidColumnNum", "InvalidColumnName" of DSI_ERROR; state HY000).
#ifndef DROVO_DSI_BADCOLUMNEXCEPTION_H
#define DROVO_DSI_BADCOLUMNEXCEPTION_H

#include "DSI/Exceptions/DSIException.h"

#include <vector>

namespace Drovo::DSI
{

    class BadColumnException : public DSIException
    {
    public:
        // The catalogue row's key (the state stays a general error's).
        explicit BadColumnException(DSIMessage in_id, const std::vector<Support::drovo_wstring>& in_messageParams = {},
                                    std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);

        BadColumnException(const Support::drovo_wstring& in_messageKey,
                           const std::vector<Support::drovo_wstring>& in_messageParams, std::int64_t in_rowNumber = -1,
                           std::int32_t in_columnNumber = -1);

        explicit BadColumnException(const Support::drovo_wstring& in_messageKey, std::int64_t in_rowNumber = -1,
                                    std::int32_t in_columnNumber = -1);

        explicit BadColumnException(Support::LocalizableDiagnostic in_message, std::int64_t in_rowNumber = -1,
                                    std::int32_t in_columnNumber = -1);

        BadColumnException(const BadColumnException& in_other) = default;
        ~BadColumnException() override;
    };

} // namespace Drovo::DSI

#endif
