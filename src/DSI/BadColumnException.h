// BadColumnException: a column number or name that matches no column of a
// result (keys "InvalidColumnNum", "InvalidColumnName" of DSI_ERROR).
#ifndef DROVO_DSI_BADCOLUMNEXCEPTION_H
#define DROVO_DSI_BADCOLUMNEXCEPTION_H

#include "DSI/DSIException.h"

namespace Drovo::DSI {

class BadColumnException : public DSIException
{
public:
    explicit BadColumnException(
        Support::LocalizableDiagnostic in_message,
        std::int64_t in_rowNumber = -1,
        std::int32_t in_columnNumber = -1);

    BadColumnException(const BadColumnException& in_other) = default;
    ~BadColumnException() override;
};

} // namespace Drovo::DSI

#endif
