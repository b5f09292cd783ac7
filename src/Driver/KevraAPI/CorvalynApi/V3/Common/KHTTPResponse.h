// KHTTPResponse: the base of every REST resource response. It lives for one logical call and all
// its attempts: the transfer writes the body into the data sink, PostProcess parses it once (in
// situ) and applies the status table (DecideRetryOrThrow), which either accepts the answer, asks
// for a retry, or throws the API exception of the status. The counters span all attempts made with
// one response object; Reset renews only the sink, the headers and the status.
//
// Status table: 200 with a JSON body and 204 succeed; 200 whose body does not parse is retried at
// most MAX_UNPARSABLE_ANSWERS times, then PostProcess raises the parse error; 400 "resourceInUse"
// and 500/503 are retried (at most MAX_SERVER_ERRORS server errors); a 401 is retried once; every
// other status raises. When retries run out on an error status, the status's KHttpErrorException
// is raised: an error answer never comes back as a success.
//
// Subclasses read further members of the parsed document in their PostProcess, after calling this
// one, and may translate the HTTP exceptions in their own DecideRetryOrThrow.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_COMMON_KHTTPRESPONSE_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_COMMON_KHTTPRESPONSE_H

#include "Driver/KevraAPI/CorvalynApi/V3/Common/KInterruptableData.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Utils/KCVApiError.h"
#include "DriverSupport/Core/DSMessages.h"
#include "DriverSupport/HTTP/HTTPResponse.h"
#include "Support/ILogger.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KHTTPRequest;

    // The message row naming a RapidJSON parse error code ("DSkParseError..."); unknown codes read
    // as "none".
    DriverSupport::DSMessage ParseErrorRow(rapidjson::ParseErrorCode in_code);

    class KHTTPResponse : public DriverSupport::HTTPResponse
    {
    public:
        using Sink = KInterruptableData<JsonResponse>;
        using WriteFunction = std::size_t (*)(char*, std::size_t, std::size_t, void*);
        using ProgressFunction = int (*)(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

        static constexpr std::uint8_t MAX_SERVER_ERRORS = 5;
        static constexpr std::uint8_t MAX_UNPARSABLE_ANSWERS = 3;
        static constexpr std::uint8_t MAX_CUT_ANSWERS = 3;

        // in_log (not owned) may be null. Takes the request's base URL and endpoint for its logs.
        KHTTPResponse(Support::ILogger* in_log, const KHTTPRequest& in_request);
        KHTTPResponse(Support::ILogger* in_log, std::string in_baseUrl, std::string in_endpoint);
        ~KHTTPResponse() override;

        // A new, empty sink; headers, status and interruption as new. Counters and error record stay.
        void Reset() override;

        bool IsBodyEmpty() const;
        bool IsRetryable() const { return 0 != m_retryable; }

        // Parses the body (once per attempt), then DecideRetryOrThrow. Raises the parse error
        // ("DSkParseError...", HY000) when the answer is final, not 204, and not JSON.
        virtual void PostProcess();

        void SetBaseURL(std::string in_baseUrl) { m_baseUrl = std::move(in_baseUrl); }
        void SetEndpoint(std::string in_endpoint) { m_endpoint = std::move(in_endpoint); }

        // After a transfer that failed before a whole answer arrived: true (and the response asks
        // for a retry) when the request may be sent again (in_repeatable), the failure left no
        // answer (in_cutAnswer), and this is not the MAX_CUT_ANSWERS-th such failure.
        bool RetryTransferFailure(bool in_repeatable, bool in_cutAnswer);

        // Not interrupted, retryable, fewer than MAX_SERVER_ERRORS server errors, fewer than
        // MAX_UNPARSABLE_ANSWERS unparsable answers, and within the retry limit (0: none).
        bool ShouldRetry() const;
        // The status table; answers ShouldRetry when it throws nothing.
        virtual bool DecideRetryOrThrow();

        const KCVApiError& GetApiError() const { return m_apiError; }

        // The transport connects these to the transfer.
        Sink& GetDataSink() { return *m_sink; }
        static WriteFunction GetWriteCallback() { return &Sink::WriteCallback; }
        static ProgressFunction GetProgressCallback() { return &Sink::ProgressCallback; }

        // The parsed answer (valid after PostProcess until the next Reset).
        const KJsonDocument& GetDocument() const { return m_sink->GetData().m_document; }
        KJsonDocument& GetDocument() { return m_sink->GetData().m_document; }
        bool HasParseError() const { return m_sink->GetData().m_parseResult.IsError(); }

        // For answers that may carry a page of result rows: the body is parsed without taking the
        // rows' cells into the document ("rows" is an empty array there; GetRowCount counts its
        // elements) and stays as it came, so that the rows are parsed once, by the reader of the
        // page, from TakeBodyText. A page of many rows then costs no value allocation per cell and
        // no second text. Set before the transfer; it holds for every attempt.
        void KeepRowsAsText() { m_rowsAsText = true; }
        bool KeepsRowsAsText() const { return m_rowsAsText; }
        // After PostProcess with KeepRowsAsText: the elements of the answer's "rows" array, -1
        // when it has none.
        std::int64_t GetRowCount() const { return m_rowCount; }
        // After PostProcess with KeepRowsAsText: the answer's text, moved out (empty afterwards).
        std::string TakeBodyText();

        // For answers that may carry a page of result rows: in_seen gets the page's "totalRows" as
        // soon as it arrives, ahead of the rows (see KTotalRowsWatcher), at most once for all
        // attempts. Set before the transfer.
        void WatchTotalRows(KTotalRowsWatcher::Callback in_seen);

        // A limit on the attempts besides the status table's (0: none).
        void SetRetryLimit(std::uint8_t in_limit) { m_retryLimit = in_limit; }
        std::uint8_t GetAttemptCount() const { return m_attemptCount; }
        std::uint8_t GetServerErrorCount() const { return m_serverErrorCount; }

        const std::string& GetBaseURL() const { return m_baseUrl; }
        const std::string& GetEndpoint() const { return m_endpoint; }

    protected:
        // For responses that parse their body while it arrives: the sink of the next transfer.
        void ReplaceSink(std::unique_ptr<Sink> in_sink);

        void ClearRetryable() { m_retryable = 0; }
        void SetRetryable() { m_retryable = 1; }

        Support::ILogger* m_log;

    private:
        // Throws the HTTP exception of the current status and error record.
        [[noreturn]] void ThrowHttpError(bool in_bodyParsed) const;

        // Shows m_sink's body to the watcher, which starts over with a new sink.
        void AttachWatcher();

        std::unique_ptr<Sink> m_sink;
        std::unique_ptr<KTotalRowsWatcher> m_watcher;
        std::string m_baseUrl;
        std::string m_endpoint;
        KCVApiError m_apiError;
        std::int64_t m_rowCount = -1;
        bool m_rowsAsText = false;
        std::uint8_t m_retryable = 0;
        std::uint8_t m_retryLimit = 0;
        std::uint8_t m_serverErrorCount = 0;
        std::uint8_t m_attemptCount = 0;
        std::uint8_t m_unparsableCount = 0;
        std::uint8_t m_cutAnswerCount = 0;
    };
}

#endif
