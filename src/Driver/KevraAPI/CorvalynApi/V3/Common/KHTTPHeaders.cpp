/*
 * Copies the header lines into a libcurl list that stays valid until the next build or the
 * destructor.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPHeaders.h"

#include <new>

namespace Drovo::Kevra::CorvalynApi::V3
{
    KHTTPHeaders::~KHTTPHeaders()
    {
        curl_slist_free_all(m_curlList);
    }

    curl_slist* KHTTPHeaders::BuildCurlList()
    {
        curl_slist_free_all(m_curlList);
        m_curlList = nullptr;
        for (const std::string& line : GetHeaders())
        {
            // A separate pointer keeps the partial list in m_curlList when appending fails, so it
            // can still be freed.
            curl_slist* const extended = curl_slist_append(m_curlList, line.c_str());
            if (nullptr == extended)
            {
                throw std::bad_alloc();
            }
            m_curlList = extended;
        }
        return m_curlList;
    }
}
