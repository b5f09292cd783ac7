// KHighThroughputApiErrorException: a failure of the storage read road (the read session, its row
// stream or the decoding of its row blocks) as a general error (HY000, "KHighThroughputApiError")
// whose one parameter is the failure's text.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_V2_KHIGHTHROUGHPUTAPIERROREXCEPTION_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_V2_KHIGHTHROUGHPUTAPIERROREXCEPTION_H

#include "Support/Exceptions/ErrorException.h"

#include <string>

namespace Drovo::Kevra::HighThroughputAPI::V2
{
    class KHighThroughputApiErrorException : public Support::ErrorException
    {
    public:
        explicit KHighThroughputApiErrorException(const std::string& in_text);
    };
}

#endif
