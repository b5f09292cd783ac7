/*
 * Takes in one page of query results and parses its rows while the transfer is still running. Each
 * received chunk passes through a sink into the page's cache, and when the transfer ends
 * PostProcess gives the text the cache still holds to the base response. A new attempt starts from
 * Reset, which empties the cache and installs a fresh sink on it. The response owns the cache
 * until ConsumeParsedData moves it out, so that call has to come last.
 */
#include "Driver/DataEngine/QueryEngine/V1/Utils/KFetchQueryResultsResponse.h"

#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"

#include <typeinfo>

namespace Drovo::Kevra::QueryEngine::V1
{
    using CorvalynApi::V3::KHttpErrorException;
    using CorvalynApi::V3::KHTTPResponse;

    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KFetchQueryResultsResponse";
        constexpr std::uint16_t STATUS_UNAUTHORIZED = 401;

        // Feeds every received chunk to the page's cache and parses it at once.
        class KFetchInterruptableData : public KHTTPResponse::Sink
        {
        public:
            KFetchInterruptableData(const CorvalynApi::V3::KHTTPRequest& in_request, IKPageTokenSink* in_tokenSink,
                                    KRestResponseCache& io_cache)
                : m_request(in_request), m_tokenSink(in_tokenSink), m_cache(io_cache)
            {
            }

            std::size_t Write(const char* in_data, std::size_t in_length) override
            {
                // Reporting 0 bytes for a chunk that holds some ends the transfer, so a cancelled
                // fetch does not wait for the rest of the page.
                if (m_request.IsCancelled())
                {
                    return 0;
                }
                try
                {
                    m_cache.AppendChunk(in_data, in_length);
                    m_cache.ParseReceived(m_tokenSink);
                    return in_length;
                }
                catch (...)
                {
                    // Nothing may cross the transfer library; the transfer ends as failed.
                    return 0;
                }
            }

        private:
            const CorvalynApi::V3::KHTTPRequest& m_request;
            IKPageTokenSink* m_tokenSink;
            KRestResponseCache& m_cache;
        };
    }

    KFetchQueryResultsResponse::KFetchQueryResultsResponse(
        Support::ILogger* in_log, const CorvalynApi::V3::KJobsGetQueryResultsRequest& in_request,
        IKPageTokenSink* in_tokenSink, const std::vector<KResultColumnInfo>& in_columns, bool in_captureComplex,
        std::uint64_t in_rowsPerPage, std::unique_ptr<KRestResponseCache>& io_cacheSlot)
        : KJobsGetQueryResultsResponse(in_log, in_request), m_request(in_request), m_tokenSink(in_tokenSink),
          m_rowsPerPage(in_rowsPerPage), m_cache(std::move(io_cacheSlot))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "KFetchQueryResultsResponse", "unused");
        // The move left the caller's slot null, so the slot holds no cache until ConsumeParsedData
        // fills one.
        if (!m_cache)
        {
            m_cache = std::make_unique<KRestResponseCache>(in_log, in_columns, in_captureComplex);
        }
        // A cache taken from the slot may still hold the rows of the page it served before.
        m_cache->Reset(m_rowsPerPage);
        // No retry limit of its own: a page is retried on 500 and 503 like every other call.
        InstallSink();
    }

    void KFetchQueryResultsResponse::InstallSink()
    {
        // The sink refers to the cache object itself, so m_cache must be set before this and must
        // not be moved out while data can still arrive.
        ReplaceSink(std::make_unique<KFetchInterruptableData>(m_request, m_tokenSink, *m_cache));
    }

    void KFetchQueryResultsResponse::Reset()
    {
        // m_retriedOnce is deliberately not cleared: it has to outlast the reset between attempts,
        // or each HTTP error would be granted a retry of its own.
        KJobsGetQueryResultsResponse::Reset();
        m_cache->Reset(m_rowsPerPage);
        InstallSink();
    }

    void KFetchQueryResultsResponse::PostProcess()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PostProcess", "unused");
        DEBUG_LOG(m_log, NS, CLASS, "PostProcess", "Processing response from: %s%s", GetBaseURL().c_str(),
                  GetEndpoint().c_str());
        // The rows are in the cache already; what is left of the text is the document's frame (or
        // an error answer), which the base reads.
        GetDataSink().GetBody() = m_cache->GetBuffer();
        // The base reads the sink's body, so the cache's text has to be put there first.
        KJobsGetQueryResultsResponse::PostProcess();
    }

    bool KFetchQueryResultsResponse::DecideRetryOrThrow()
    {
        try
        {
            return KJobsGetQueryResultsResponse::DecideRetryOrThrow();
        }
        catch (const KevraApiExceptions::KTaskCancelledException&)
        {
            DEBUG_LOG(m_log, NS, CLASS, "DecideRetryOrThrow", "Fetch was cancelled.");
            return false;
        }
        catch (const KHttpErrorException& e)
        {
            WARNING_LOG(m_log, NS, CLASS, "DecideRetryOrThrow",
                        "Intercepted exception %s. [HTTP %d] with Ombrix code {%s}. Message: %s.", typeid(e).name(),
                        static_cast<int>(e.GetStatusCode()), e.GetServiceReason().c_str(),
                        e.GetServiceMessage().c_str());
            // A first 403 passes this test and is retried; a second one finds m_retriedOnce set
            // and is raised. A 401 is raised at once and does not use up the one retry.
            if ((STATUS_UNAUTHORIZED == e.GetStatusCode()) || m_retriedOnce)
            {
                throw;
            }
            // The response is marked before ShouldRetry is asked; if the answer is no, the mark is
            // taken back before the error goes on.
            SetRetryable();
            if (!ShouldRetry())
            {
                ClearRetryable();
                throw;
            }
            m_retriedOnce = true;
            TRACE_LOG(m_log, NS, CLASS, "PostProcess", "Retrying fetch request once.");
            return true;
        }
    }

    // Leaves m_cache null: GetCache, Reset and PostProcess must not be called afterwards.
    void KFetchQueryResultsResponse::ConsumeParsedData(std::unique_ptr<KRestResponseCache>& out_slot)
    {
        out_slot = std::move(m_cache);
    }
}
