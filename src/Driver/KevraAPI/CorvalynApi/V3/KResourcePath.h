// Ids in REST resource paths. An id is one path segment: one that would address another resource
// (empty, "." or "..", or holding "/", "?" or "#") is refused before its request is built, and
// every accepted id is written percent-encoded (only unreserved characters stay as they are).
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KRESOURCEPATH_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KRESOURCEPATH_H

#include <ostream>
#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    // Raises "KInvalidResourceId" (HY000) with the kind ("project", "dataset", ...) and the id.
    void CheckResourceId(const char* in_kind, const std::string& in_id);

    void WritePathSegment(std::ostream& io_path, const std::string& in_id);
}

#endif
