/*
 * Turns a transferred body into parsed JSON and a verdict: accept, retry or throw. PostProcess
 * parses the sink's body once, then DecideRetryOrThrow judges the status; RetryTransferFailure
 * judges a transfer that brought no whole answer. Both work through m_retryable and the counters
 * read by ShouldRetry, which Reset leaves alone so that the limits span the whole call. When rows
 * are kept as text, RowsCountingHandler stands between the JSON reader and the document and holds
 * back the cells. Whoever changes the sink must also repoint the base's body target and reattach
 * the watcher.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"

#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPRequest.h"
#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "DriverSupport/Core/DSMessages.h"

#include <string_view>

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KHTTPResponse";

        constexpr std::uint16_t STATUS_OK = 200;
        constexpr std::uint16_t STATUS_NO_CONTENT = 204;
        constexpr std::uint16_t STATUS_BAD_REQUEST = 400;
        constexpr std::uint16_t STATUS_UNAUTHORIZED = 401;
        constexpr std::uint16_t STATUS_NOT_FOUND = 404;
        constexpr std::uint16_t STATUS_INTERNAL_ERROR = 500;
        constexpr std::uint16_t STATUS_UNAVAILABLE = 503;

        // Forwards the events of an answer to a document, except the elements of the top-level
        // "rows" array, which it counts: the document gets "rows" as an empty array.
        class RowsCountingHandler
        {
        public:
            explicit RowsCountingHandler(KJsonDocument& io_target) : m_target(io_target) {}

            // The elements of the first top-level "rows" array; -1 when there is none.
            std::int64_t m_rows = -1;

            // Each value event asks Scalar first: true means the value lies inside the rows and is
            // swallowed, and returning true keeps the reader going. Otherwise the document gets
            // the event, and its result decides whether parsing continues.
            bool Null() { return Scalar() || m_target.Null(); }
            bool Bool(bool in_value) { return Scalar() || m_target.Bool(in_value); }
            bool Int(int in_value) { return Scalar() || m_target.Int(in_value); }
            bool Uint(unsigned in_value) { return Scalar() || m_target.Uint(in_value); }
            bool Int64(std::int64_t in_value) { return Scalar() || m_target.Int64(in_value); }
            bool Uint64(std::uint64_t in_value) { return Scalar() || m_target.Uint64(in_value); }
            bool Double(double in_value) { return Scalar() || m_target.Double(in_value); }
            bool RawNumber(const char* in_text, rapidjson::SizeType in_length, bool in_copy)
            {
                return Scalar() || m_target.RawNumber(in_text, in_length, in_copy);
            }
            bool String(const char* in_text, rapidjson::SizeType in_length, bool in_copy)
            {
                return Scalar() || m_target.String(in_text, in_length, in_copy);
            }

            bool Key(const char* in_text, rapidjson::SizeType in_length, bool in_copy)
            {
                if (Skipping())
                {
                    return true;
                }
                // Only a key directly in the root object qualifies, and only until a rows array
                // has been found; a second "rows" array is forwarded whole. The key itself is
                // still forwarded, since the document needs a name for the empty array.
                m_rowsNext = (TOP == m_depth) && (m_rows < 0) && (std::string_view(in_text, in_length) == "rows");
                return m_target.Key(in_text, in_length, in_copy);
            }

            bool StartObject()
            {
                // An object that is itself a row is counted here once. Its depth is raised even
                // though it is skipped, so that its own members are not taken for rows.
                if (Scalar())
                {
                    ++m_depth;
                    return true;
                }
                ++m_depth;
                return m_target.StartObject();
            }

            bool EndObject(rapidjson::SizeType in_members)
            {
                --m_depth;
                return Skipping() || m_target.EndObject(in_members);
            }

            bool StartArray()
            {
                // Must be read before Scalar, which clears m_rowsNext.
                const bool rows = m_rowsNext && (TOP == m_depth);
                if (Scalar())
                {
                    ++m_depth;
                    return true;
                }
                ++m_depth;
                if (rows)
                {
                    // For {"rows":[{"f":1},{"f":2}]} the array opens at depth 2, so m_rowsDepth is
                    // 2. Each row object begins at depth 2 and raises m_rows, while the numbers
                    // inside come at depth 3 and do not, which leaves m_rows at 2. The array's own
                    // start is forwarded below.
                    m_rows = 0;
                    m_rowsDepth = m_depth;
                }
                return m_target.StartArray();
            }

            bool EndArray(rapidjson::SizeType in_elements)
            {
                // The depth test tells the end of the rows array from the end of an array nested
                // in a row, which is swallowed below.
                if (Skipping() && (m_depth == m_rowsDepth))
                {
                    m_rowsDepth = 0;
                    --m_depth;
                    // The document received none of the elements, so it must be told 0 rather than
                    // the reader's count, which would make it collect values it does not hold.
                    return m_target.EndArray(0);
                }
                --m_depth;
                return Skipping() || m_target.EndArray(in_elements);
            }

        private:
            static constexpr int TOP = 1;

            bool Skipping() const { return 0 != m_rowsDepth; }

            // A value begins: true when it belongs to the rows (counted, not forwarded).
            bool Scalar()
            {
                // The mark holds only for the value right after the key: with "rows":null it is
                // dropped here and m_rows stays -1.
                m_rowsNext = false;
                if (!Skipping())
                {
                    return false;
                }
                if (m_depth == m_rowsDepth)
                {
                    ++m_rows;
                }
                return true;
            }

            KJsonDocument& m_target;
            // Open objects and arrays, skipped ones included; 1 means directly inside the root.
            int m_depth = 0;
            // The depth inside the rows array while its elements are skipped, otherwise 0. The
            // array lies below the root object, so its real depth is never 0.
            int m_rowsDepth = 0;
            bool m_rowsNext = false;
        };
    }

    // The message row naming a RapidJSON parse error code; unknown codes read as "none".
    DriverSupport::DSMessage ParseErrorRow(rapidjson::ParseErrorCode in_code)
    {
        const auto first = static_cast<std::int32_t>(DriverSupport::DSMessage::ParseErrorNone);
        const auto last = static_cast<std::int32_t>(DriverSupport::DSMessage::ParseErrorUnspecificSyntaxError);
        const std::int32_t code = static_cast<std::int32_t>(in_code);
        // Relies on the message rows standing in the same order as RapidJSON's codes, without
        // gaps: code 3 gives the third row after ParseErrorNone.
        return ((code < 0) || (first + code > last)) ? DriverSupport::DSMessage::ParseErrorNone
                                                     : static_cast<DriverSupport::DSMessage>(first + code);
    }

    KHTTPResponse::KHTTPResponse(Support::ILogger* in_log, const KHTTPRequest& in_request)
        : KHTTPResponse(in_log, in_request.GetBaseURL(), in_request.GetEndpoint())
    {
    }

    KHTTPResponse::KHTTPResponse(Support::ILogger* in_log, std::string in_baseUrl, std::string in_endpoint)
        : m_log(in_log), m_sink(std::make_unique<Sink>()), m_baseUrl(std::move(in_baseUrl)),
          m_endpoint(std::move(in_endpoint))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "KHTTPResponse", "unused");
        SetBodyTarget(&m_sink->GetBody());
    }

    KHTTPResponse::~KHTTPResponse()
    {
        // The base must not keep pointing into the sink while it is destroyed.
        SetBodyTarget(nullptr);
    }

    void KHTTPResponse::Reset()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Reset", "unused");
        auto sink = std::make_unique<Sink>();
        // The base is pointed at the new body before the assignment below destroys the old sink,
        // so it never holds a dangling pointer. ReplaceSink keeps the same order.
        SetBodyTarget(&sink->GetBody());
        m_sink = std::move(sink);
        AttachWatcher();
        DEBUG_LOG(m_log, NS, CLASS, "Reset", "Entering HTTPResponse::Reset()");
        HTTPResponse::Reset();
    }

    void KHTTPResponse::ReplaceSink(std::unique_ptr<Sink> in_sink)
    {
        SetBodyTarget(&in_sink->GetBody());
        m_sink = std::move(in_sink);
        AttachWatcher();
    }

    void KHTTPResponse::WatchTotalRows(KTotalRowsWatcher::Callback in_seen)
    {
        m_watcher = std::make_unique<KTotalRowsWatcher>(std::move(in_seen));
        // The constructor has already made a sink, so the watcher is attached at once; later sinks
        // get it from Reset or ReplaceSink.
        AttachWatcher();
    }

    void KHTTPResponse::AttachWatcher()
    {
        if (m_watcher)
        {
            // One watcher serves all attempts. It restarts because the new sink's body begins from
            // nothing, and the sink gets only a plain pointer, as m_watcher keeps the ownership.
            m_watcher->Restart();
            m_sink->SetWatcher(m_watcher.get());
        }
    }

    bool KHTTPResponse::IsBodyEmpty() const
    {
        return m_sink->GetBody().empty();
    }

    void KHTTPResponse::PostProcess()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PostProcess", "unused");
        DEBUG_LOG(m_log, NS, CLASS, "PostProcess", "Processing response from: %s%s", m_baseUrl.c_str(),
                  m_endpoint.c_str());
        // Parsing in situ rewrites the body, so the same sink must not be parsed twice. A repeated
        // call still runs the status table and counts another attempt.
        if (!m_sink->IsParsed())
        {
            JsonResponse& data = m_sink->GetData();
            if (m_rowsAsText)
            {
                // Not in situ: the text stays whole for the reader of the rows.
                rapidjson::StringStream stream(m_sink->GetBody().c_str());
                rapidjson::ParseResult result;
                std::int64_t rows = -1;
                const auto generate = [&](KJsonDocument& io_document)
                {
                    RowsCountingHandler handler(io_document);
                    rapidjson::Reader reader;
                    result = reader.Parse<rapidjson::kParseDefaultFlags>(stream, handler);
                    rows = handler.m_rows;
                    return !result.IsError();
                };
                // Populate takes over the built value only if generate returns true. It records no
                // parse error in the document, so the reader's result is stored separately.
                data.m_document.Populate(generate);
                data.m_parseResult = result;
                // Text that breaks off after two rows has already counted 2; the failed parse
                // reports -1 instead of that partial number.
                m_rowCount = result.IsError() ? -1 : rows;
            }
            else
            {
                // The document's strings point into the body from here on, so the body must stay
                // unchanged for as long as the document is read.
                data.m_document.ParseInsitu(m_sink->GetBody().data());
                data.m_parseResult =
                    rapidjson::ParseResult(data.m_document.GetParseError(), data.m_document.GetErrorOffset());
            }
            m_sink->SetParsed();
        }
        const bool retry = DecideRetryOrThrow();
        // A retry leaves the unparsable body to the next attempt, and a 204 has no body to parse.
        // What remains is a final answer that is not JSON.
        if (retry || (STATUS_NO_CONTENT == GetStatusCode()) || !HasParseError())
        {
            return;
        }
        DROVO_THROW(Support::MakeError(ParseErrorRow(m_sink->GetData().m_parseResult.Code())));
    }

    std::string KHTTPResponse::TakeBodyText()
    {
        std::string text = std::move(m_sink->GetBody());
        // A moved-from string has unspecified content; clearing it makes IsBodyEmpty reliable
        // afterwards.
        m_sink->GetBody().clear();
        return text;
    }

    bool KHTTPResponse::ShouldRetry() const
    {
        // The retry limit counts repeats, not requests: with a limit of 2, attempts 1 and 2 may be
        // followed by another and attempt 3 may not.
        return !IsInterrupted() && (0 != m_retryable) && (m_serverErrorCount < MAX_SERVER_ERRORS) &&
               (m_unparsableCount < MAX_UNPARSABLE_ANSWERS) &&
               ((0 == m_retryLimit) || (m_attemptCount <= m_retryLimit));
    }

    bool KHTTPResponse::RetryTransferFailure(bool in_repeatable, bool in_cutAnswer)
    {
        // The counter comes last, so only repeatable, uninterrupted cut answers raise it. The
        // first two allow another request; the third reaches MAX_CUT_ANSWERS and ends the call.
        if (!in_repeatable || !in_cutAnswer || IsInterrupted() || (++m_cutAnswerCount >= MAX_CUT_ANSWERS))
        {
            // The failure ends the call: no retry asked for by an earlier attempt may outlive it.
            m_retryable = 0;
            return false;
        }
        m_retryable = 1;
        WARNING_LOG(m_log, NS, CLASS, "RetryTransferFailure", "The answer was cut short; sending the request again.");
        return ShouldRetry();
    }

    bool KHTTPResponse::DecideRetryOrThrow()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "DecideRetryOrThrow", "unused");
        if (IsInterrupted())
        {
            m_retryable = 0;
            DROVO_THROW(KevraApiExceptions::KTaskCancelledException(CLASS, KevraApiExceptions::CurrentThreadId()));
        }
        // Retryable is the starting assumption, so a path that throws for good must clear the flag
        // first.
        m_retryable = 1;
        ++m_attemptCount;
        const bool bodyParsed = !HasParseError();
        const std::uint16_t status = GetStatusCode();
        if (STATUS_OK != status)
        {
            if (bodyParsed)
            {
                // The error record is filled before the switch because the exceptions below take
                // their reason and message from it.
                m_apiError.Parse(GetDocument());
                m_apiError.LogError(m_log);
            }
            else
            {
                ERROR_LOG(m_log, NS, CLASS, "DecideRetryOrThrow", "HTTP error. cURL response code: %d",
                          static_cast<int>(status));
            }
        }

        bool retry = false;
        switch (status)
        {
            case STATUS_OK:
                if (!bodyParsed)
                {
                    // The third unparsable 200 makes ShouldRetry false; nothing is thrown here,
                    // and PostProcess then raises the parse error.
                    ++m_unparsableCount;
                    retry = true;
                }
                break;
            case STATUS_NO_CONTENT:
                break;
            case STATUS_BAD_REQUEST:
                // A 400 is final unless its reason contains "resourceInUse".
                if (std::string::npos == m_apiError.GetReason().find("resourceInUse"))
                {
                    m_retryable = 0;
                    DROVO_THROW(KHttpBadRequestException(m_apiError.GetReason(), m_apiError.GetFirstErrorMessage()));
                }
                retry = true;
                break;
            case STATUS_UNAUTHORIZED:
                // The first 401 leaves the flag set: the client manager refreshes the token and
                // sends the request once more.
                if (m_attemptCount > 1)
                {
                    m_retryable = 0;
                }
                DROVO_THROW(KHttpUnauthorizedException(m_apiError.GetReason(), m_apiError.GetFirstErrorMessage()));
            case STATUS_NOT_FOUND:
                m_retryable = 0;
                if (bodyParsed)
                {
                    DROVO_THROW(KHttpNotFoundException(m_apiError.GetReason(), m_apiError.GetFirstErrorMessage()));
                }
                DROVO_THROW(KHttpNotFoundException(m_apiError.GetReason(),
                                                   "( Service {" + m_baseUrl + m_endpoint + "} not found)."));
            case STATUS_INTERNAL_ERROR:
            case STATUS_UNAVAILABLE:
                // Both statuses share one counter: three 500s and two 503s reach the limit of 5,
                // and the fifth raises the error below.
                ++m_serverErrorCount;
                retry = true;
                break;
            default:
                m_retryable = 0;
                ThrowHttpError(bodyParsed);
        }

        m_retryable = retry ? 1 : 0;
        // Status 200 is left out because PostProcess reports an unparsable body with its own, more
        // exact error.
        if (retry && (STATUS_OK != status) && !ShouldRetry())
        {
            // The retries ran out on an error status: the caller gets the error, not an answer
            // that looks like a success.
            m_retryable = 0;
            ThrowHttpError(bodyParsed);
        }
        return ShouldRetry();
    }

    void KHTTPResponse::ThrowHttpError(bool in_bodyParsed) const
    {
        // Without a parsed body the error record was not filled from this answer, so the exception
        // carries the status alone.
        if (in_bodyParsed)
        {
            DROVO_THROW(
                KHttpErrorException(GetStatusCode(), m_apiError.GetReason(), m_apiError.GetFirstErrorMessage()));
        }
        DROVO_THROW(KHttpErrorException(GetStatusCode()));
    }
}
