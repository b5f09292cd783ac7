/*
 * Translates the service's status numbers to their names and back through one table, so both
 * directions agree and a new status needs a single entry.
 */
#include "Driver/Utils/KRestVocabulary.h"

#include "Driver/Utils/KMapLookup.h"

#include <map>

namespace Drovo::Kevra::RestVocabulary
{
    namespace
    {
        const std::map<std::int32_t, std::string>& StatusNames()
        {
            // Built on the first call and, as a function-local static, initialised once even when
            // several threads arrive together.
            static const std::map<std::int32_t, std::string> s_names{
                {0, "OK"}, {1, "CANCELLED"}, {2, "UNKNOWN"}, {3, "INVALID_ARGUMENT"}, {4, "DEADLINE_EXCEEDED"},
                {5, "NOT_FOUND"}, {6, "ALREADY_EXISTS"}, {7, "PERMISSION_DENIED"}, {8, "RESOURCE_EXHAUSTED"},
                {9, "FAILED_PRECONDITION"}, {10, "ABORTED"}, {11, "OUT_OF_RANGE"}, {12, "UNIMPLEMENTED"},
                {13, "INTERNAL"}, {14, "UNAVAILABLE"}, {15, "DATA_LOSS"}, {16, "UNAUTHENTICATED"},
                {-1, "DO_NOT_USE"}, {-5, "HTAPI_CERTS_BAD_FILEPATH"}, {20, "HTAPI_SESSION_CLOSED"},
                {30, "HTAPI_READROWS_SUCCESS"}, {-30, "HTAPI_READROWS_FAIL"}, {40, "HTAPI_READDATA_SUCCESS"},
                {41, "HTAPI_READDATA_NO_DATA"}};
            return s_names;
        }
    }

    const std::string& GetStatusName(std::int32_t in_status)
    {
        return AtKey(StatusNames(), in_status);
    }

    std::int32_t GetStatusNumber(const std::string& in_name)
    {
        // The map is ordered by number, so finding a name takes a scan. The names are unique:
        // "ABORTED" can only give 10.
        for (const auto& [number, name] : StatusNames())
        {
            if (name == in_name)
            {
                return number;
            }
        }
        // Has to leave by an exception, since no value is returned from here.
        ThrowInvalidMapKey();
    }
}
