// KHTTPHeaders: the header lines of a request, with the libcurl list the transport builds from
// them before each transfer (the previous list is freed then, and with the headers).
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_COMMON_KHTTPHEADERS_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_COMMON_KHTTPHEADERS_H

#include "DriverSupport/HTTP/HTTPHeaders.h"

#include <curl/curl.h>

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KHTTPHeaders : public DriverSupport::HTTPHeaders
    {
    public:
        KHTTPHeaders() = default;
        KHTTPHeaders(const KHTTPHeaders&) = delete;
        KHTTPHeaders& operator=(const KHTTPHeaders&) = delete;
        ~KHTTPHeaders() override;

        // Frees the previous list and builds a new one from the lines in order; the headers own it.
        // Throws std::bad_alloc when libcurl cannot allocate.
        curl_slist* BuildCurlList();

    private:
        curl_slist* m_curlList = nullptr;
    };
}

#endif
