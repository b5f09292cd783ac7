/*
 * Gives the paged listings one shared way to get at a page that can be read and to pick up its
 * continuation token.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/KListing.h"

#include "Driver/KevraAPI/CorvalynApi/V3/KJsonMembers.h"

namespace Drovo::Kevra::CorvalynApi::V3
{
    const KJsonDocument* FinalPage(const KHTTPResponse& in_response)
    {
        if (in_response.ShouldRetry() || in_response.HasParseError())
        {
            return nullptr;
        }
        return &in_response.GetDocument();
    }

    void ReadNextPageToken(const KJsonValue& in_page, std::string& io_token, Support::ILogger* in_log,
                           const char* in_class)
    {
        // ReadString leaves its output alone when the member is absent, so without this a last
        // page would keep the previous token.
        io_token.clear();
        if (JsonMembers::ReadString(in_page, "nextPageToken", io_token))
        {
            DEBUG_LOG(in_log, "Drovo::Corvalyn", in_class, "PostProcess", "Next page token: %s", io_token.c_str());
        }
    }
}
