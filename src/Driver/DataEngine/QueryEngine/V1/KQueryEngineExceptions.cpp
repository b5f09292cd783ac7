/*
 * Builds the two errors about a statement's schema. Each converts the UTF-8 query text to the
 * driver's wide string and passes it as the single message parameter, so the error carries the
 * whole statement.
 */
#include "Driver/DataEngine/QueryEngine/V1/KQueryEngineExceptions.h"

#include "Driver/Utils/KMessages.h"

namespace Drovo::Kevra::QueryEngine::V1
{
    KInvalidSchemaOnlyQueryException::KInvalidSchemaOnlyQueryException(const std::string& in_query)
        : Support::ErrorException(
              Support::MakeError(KMessage::InvalidSchemaOnlyQuery, {Support::drovo_wstring::CreateFromUTF8(in_query)}))
    {
    }

    KNoSchemaInResponseException::KNoSchemaInResponseException(const std::string& in_query)
        : Support::ErrorException(
              Support::MakeError(KMessage::NoSchemaInResponse, {Support::drovo_wstring::CreateFromUTF8(in_query)}))
    {
    }
}
