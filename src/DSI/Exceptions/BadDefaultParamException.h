// BadDefaultParamException: a data store refuses how a parameter asks for its default value (for
// example SQL_DEFAULT_PARAM where the statement has no default for it). The ODBC layer reports it
// as 07S01 with the same message, row and column; raised as it is, it is a general error.
#ifndef DROVO_DSI_BADDEFAULTPARAMEXCEPTION_H
#define DROVO_DSI_BADDEFAULTPARAMEXCEPTION_H

#include "DSI/Exceptions/DSIException.h"

namespace Drovo::DSI
{
    class BadDefaultParamException : public DSIException
    {
    public:
        explicit BadDefaultParamException(Support::LocalizableDiagnostic in_message, std::int64_t in_rowNumber = -1,
                                          std::int32_t in_columnNumber = -1);

        BadDefaultParamException(const BadDefaultParamException& in_other) = default;
        ~BadDefaultParamException() override;
    };
}

#endif
