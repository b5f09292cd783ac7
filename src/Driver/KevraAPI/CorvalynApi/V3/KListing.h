// What the paged listings share: the checks on a page's members. A listing reads only what it
// needs and skips what it cannot use; a page whose collections are not of the expected JSON type
// is refused (KJSONParsingFailedGeneralException) rather than read as empty.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KLISTING_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KLISTING_H

#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"

#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    // The page's document when the attempt is final and its body parsed; nullptr otherwise (a
    // retry follows, or a 204 without body).
    const KJsonDocument* FinalPage(const KHTTPResponse& in_response);

    // Reads "nextPageToken" into io_token (cleared first) and logs it at LOG_DEBUG.
    void ReadNextPageToken(const KJsonValue& in_page, std::string& io_token, Support::ILogger* in_log,
                           const char* in_class);
}

#endif
