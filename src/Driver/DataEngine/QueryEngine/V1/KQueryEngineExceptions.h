// The query engine's own failures. KInvalidSchemaOnlyQueryException (42000) refuses a statement
// that schema-only mode cannot describe; KNoSchemaInResponseException (HY000) reports an answer
// without a result schema. KFetchFailureException is no ErrorException: a page request throws it
// to its own response handling, which turns it back into the HTTP error it carries or a retry; it
// never reaches the application.
#ifndef DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_KQUERYENGINEEXCEPTIONS_H
#define DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_KQUERYENGINEEXCEPTIONS_H

#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "Support/Exceptions/ErrorException.h"

#include <string>

namespace Drovo::Kevra::QueryEngine::V1
{
    class KInvalidSchemaOnlyQueryException : public Support::ErrorException
    {
    public:
        explicit KInvalidSchemaOnlyQueryException(const std::string& in_query);
    };

    class KNoSchemaInResponseException : public Support::ErrorException
    {
    public:
        explicit KNoSchemaInResponseException(const std::string& in_query);
    };

    class KFetchFailureException
    {
    public:
        KFetchFailureException(const CorvalynApi::V3::KHttpErrorException& in_error, bool in_shouldRetry)
            : m_error(in_error), m_shouldRetry(in_shouldRetry)
        {
        }

        const CorvalynApi::V3::KHttpErrorException& GetError() const { return m_error; }
        bool ShouldRetry() const { return m_shouldRetry; }

    private:
        CorvalynApi::V3::KHttpErrorException m_error;
        bool m_shouldRetry;
    };
}

#endif
