// Ids in REST resource paths. An id is one path segment: one that would address another resource
// (empty, "." or "..", or holding "/", "?" or "#") is refused before its request is built, and
// every accepted id is written percent-encoded (only unreserved characters stay as they are).
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KRESOURCEPATH_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KRESOURCEPATH_H

#include <ostream>
#include <string>
#include <string_view>

namespace Drovo::Kevra::CorvalynApi::V3
{
    // Raises "KInvalidResourceId" (HY000) with the kind ("project", "dataset", ...) and the id.
    void CheckResourceId(const char* in_kind, const std::string& in_id);

    // Every byte but ASCII letters, digits and "-._~" as "%XX" (upper-case hexadecimal): the form
    // of a path segment, and of a key or value in a form body.
    std::string PercentEncode(std::string_view in_text);

    void WritePathSegment(std::ostream& io_path, const std::string& in_id);
}

#endif
