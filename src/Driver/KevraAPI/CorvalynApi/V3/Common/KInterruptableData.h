// KInterruptableData<T>: the sink a transfer writes a response body into. The body is collected in
// one growing text and parsed once, in situ, into T's document after the transfer, so the strings
// of the document point into the body text. Both transfer callbacks stop the transfer as soon as
// the API client's interrupt flag or one of the request's cancel flags is set (written from any
// thread, read here without a lock). libcurl calls the progress callback at least once a second
// even while the peer sends nothing, so a cancel ends a stalled transfer too. The progress callback
// also ends a transfer that moved no byte either way for the stall limit: libcurl's own low-speed
// check averages over seconds that still hold the request's upload, and lets a silent peer hold a
// call several seconds past the limit. With step hooks built in, the progress callback also tells
// the test hook (KTransferObserver) once the request went out.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_COMMON_KINTERRUPTABLEDATA_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_COMMON_KINTERRUPTABLEDATA_H

#include "Driver/KevraAPI/CorvalynApi/V3/Common/KTotalRowsWatcher.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KTransferObserver.h"
#include "Driver/KevraAPI/Helpers/KJson.h"

#include <curl/curl.h>
#include <rapidjson/error/error.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    // One parsed answer: the document and the result of its parse.
    struct JsonResponse
    {
        KJsonDocument m_document;
        rapidjson::ParseResult m_parseResult;
    };

    template <typename T>
    class KInterruptableData
    {
    public:
        KInterruptableData() = default;
        KInterruptableData(const KInterruptableData&) = delete;
        KInterruptableData& operator=(const KInterruptableData&) = delete;
        virtual ~KInterruptableData() = default;

        // libcurl's write callback; in_sink is the sink. 0 (abort) once interrupted.
        static std::size_t WriteCallback(char* in_data, std::size_t in_size, std::size_t in_count, void* in_sink)
        {
            auto* const sink = static_cast<KInterruptableData*>(in_sink);
            if (sink->IsInterrupted())
            {
                return 0;
            }
            try
            {
                return sink->Write(in_data, in_size * in_count);
            }
            catch (...)
            {
                // Nothing may cross the transfer library (memory ran out): the transfer fails.
                return 0;
            }
        }

        // One received chunk: the bytes taken (fewer aborts the transfer). Collected in the body
        // here; a sink that parses while the bytes arrive takes them itself.
        virtual std::size_t Write(const char* in_data, std::size_t in_length)
        {
            ReserveExpectedBody();
            m_body.append(in_data, in_length);
            if (nullptr != m_watcher)
            {
                m_watcher->Arrived(m_body);
            }
            return in_length;
        }

        // libcurl's progress callback (CURLOPT_XFERINFOFUNCTION); non-zero (abort) once interrupted
        // or stalled.
        static int ProgressCallback(void* in_sink, curl_off_t, curl_off_t in_received, curl_off_t, curl_off_t in_sent)
        {
            auto* const sink = static_cast<KInterruptableData*>(in_sink);
            if (sink->IsInterrupted() || sink->HasStalled(in_received + in_sent))
            {
                return 1;
            }
#if !defined(DROVO_NO_STEP_HOOKS)
            sink->TellRequestSent();
#endif
            return 0;
        }

#if !defined(DROVO_NO_STEP_HOOKS)
        // The test hook this transfer tells once its request went out, and that request; null: none.
        void SetObserver(KTransferObserver* in_observer, const KHTTPRequest* in_request)
        {
            m_observer = (nullptr != in_request) ? in_observer : nullptr;
            m_observedRequest = in_request;
        }
#endif

        // How long a transfer may move no byte; zero: no limit.
        void SetStallLimit(std::chrono::milliseconds in_limit) { m_stallLimit = in_limit; }
        // The transfer was abandoned because it stalled.
        bool IsStalled() const { return m_stalled; }

        void SetInterruptFlag(const std::atomic<bool>* in_flag) { m_interruptFlag = in_flag; }
        // The transfer that writes into this sink (may be null), for the length it announces.
        void SetTransfer(CURL* in_transfer) { m_transfer = in_transfer; }
        // The request's own cancel flag and the one it follows; either may be null.
        void SetCancelFlags(const std::atomic<bool>* in_own, const std::atomic<bool>* in_followed)
        {
            m_cancelFlags[0] = in_own;
            m_cancelFlags[1] = in_followed;
        }
        bool IsInterrupted() const
        {
            return IsSet(m_interruptFlag) || IsSet(m_cancelFlags[0]) || IsSet(m_cancelFlags[1]);
        }

        // Shown the body after each chunk; not owned, may be null.
        void SetWatcher(KTotalRowsWatcher* in_watcher) { m_watcher = in_watcher; }

        std::string& GetBody() { return m_body; }
        T& GetData() { return m_data; }
        const T& GetData() const { return m_data; }
        bool IsParsed() const { return m_isParsed; }
        void SetParsed() { m_isParsed = true; }

    private:
        // At the first chunk, the answer's announced length (the headers are in by then): the body
        // gets its room at once instead of growing by doubling, which copies what came before and
        // touches about twice the memory (a first results page is megabytes). A length beyond
        // MAX_RESERVED_BODY is not trusted with memory before it comes.
        void ReserveExpectedBody()
        {
            if ((nullptr == m_transfer) || !m_body.empty())
            {
                return;
            }
            curl_off_t expected = -1;
            if ((CURLE_OK == curl_easy_getinfo(m_transfer, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected)) &&
                (expected > 0) && (expected <= MAX_RESERVED_BODY))
            {
                m_body.reserve(static_cast<std::size_t>(expected));
            }
        }

        static constexpr curl_off_t MAX_RESERVED_BODY = curl_off_t(64) << 20;

#if !defined(DROVO_NO_STEP_HOOKS)
        void TellRequestSent()
        {
            if ((nullptr == m_observer) || m_observerTold || (nullptr == m_transfer))
            {
                return;
            }
            long issued = 0;
            if ((CURLE_OK == curl_easy_getinfo(m_transfer, CURLINFO_REQUEST_SIZE, &issued)) && (issued > 0))
            {
                m_observerTold = true;
                m_observer->RequestSent(*m_observedRequest);
            }
        }

        KTransferObserver* m_observer = nullptr;
        const KHTTPRequest* m_observedRequest = nullptr;
        bool m_observerTold = false;
#endif

        static bool IsSet(const std::atomic<bool>* in_flag)
        {
            return (nullptr != in_flag) && in_flag->load(std::memory_order_relaxed);
        }

        // True once in_bytes (received and sent so far) stayed the same for the stall limit.
        bool HasStalled(curl_off_t in_bytes)
        {
            const auto now = std::chrono::steady_clock::now();
            if (!m_progressSeen || (in_bytes != m_lastBytes))
            {
                m_progressSeen = true;
                m_lastBytes = in_bytes;
                m_lastProgress = now;
                return false;
            }
            m_stalled = (m_stallLimit.count() > 0) && (now - m_lastProgress >= m_stallLimit);
            return m_stalled;
        }

        CURL* m_transfer = nullptr;
        KTotalRowsWatcher* m_watcher = nullptr;
        std::chrono::milliseconds m_stallLimit{0};
        std::chrono::steady_clock::time_point m_lastProgress;
        curl_off_t m_lastBytes = 0;
        bool m_progressSeen = false;
        bool m_stalled = false;

        const std::atomic<bool>* m_interruptFlag = nullptr;
        const std::atomic<bool>* m_cancelFlags[2] = {nullptr, nullptr};
        bool m_isParsed = false;
        T m_data;
        std::string m_body;
    };
}

#endif
