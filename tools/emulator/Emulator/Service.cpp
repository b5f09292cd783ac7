/*
 * Answers the emulator's HTTP calls: Handle splits the target, RouteOf names the call, TakeFault
 * looks for a scripted failure, and Dispatch checks the bearer token and runs the handler. A fault
 * either replaces that handling or spoils the reply it produced, and the request is then journaled
 * with the final status. Planned faults, call counters, issued tokens, the journal and the count
 * of silences are shared state under m_mutex. A fault's position is counted from the moment it is
 * added, so it has to be planned before the calls it should hit.
 */
#include "Emulator/Service.h"

#include "Emulator/Json.h"
#include "Emulator/ServiceError.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <strings.h>

namespace Drovo::Emulator
{

    namespace
    {

        constexpr std::string_view kUnauthenticated = "Request had invalid authentication credentials. Expected OAuth "
                                                      "2 access token, login cookie or other valid "
                                                      "authentication credential.";

        // Builds a JSON error reply. Refused tokens and scripted 401 faults both come through
        // here, so both carry the WWW-Authenticate challenge.
        WireReply ErrorReply(int status, const std::string& reason, const std::string& message)
        {
            WireReply reply;
            reply.status = status;
            reply.body = ErrorBody(status, reason, message);
            if (status == 401)
                reply.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"https://accounts.example.com/\"");
            return reply;
        }

        std::string UnicodeEscape(unsigned long unit)
        {
            static constexpr char kDigits[] = "0123456789abcdef";
            return {'\\', 'u', kDigits[(unit >> 12) & 0xF], kDigits[(unit >> 8) & 0xF], kDigits[(unit >> 4) & 0xF],
                    kDigits[unit & 0xF]};
        }

        // The content of a JSON string as other common writers escape it: `ascii`, every character
        // beyond ASCII as \uXXXX (a surrogate pair beyond the first plane), as Python's json.dumps
        // does by default; otherwise <, > and & as \u003c, \u003e, \u0026, as Go's encoding/json.
        std::string JsonContentOf(std::string_view text, bool ascii)
        {
            // JsonOut does the escaping that JSON requires and the surrounding quotes are cut off,
            // so the loop only adds what the other writers escape beyond that.
            const std::string quoted = JsonOut().String(text).Text();
            const std::string content = quoted.substr(1, quoted.size() - 2);
            std::string out;
            for (std::size_t i = 0; i < content.size(); ++i)
            {
                const auto byte = static_cast<unsigned char>(content[i]);
                if (ascii && (byte >= 0x80))
                {
                    // Number of continuation bytes, told from the lead byte. The mask keeps the
                    // lead's payload bits: 0x1F, 0x0F or 0x07. For the bytes C3 A9 the point
                    // becomes (3 << 6) | 0x29, which is 0xE9.
                    const int tail = (byte >= 0xF0) ? 3 : ((byte >= 0xE0) ? 2 : 1);
                    unsigned long point = byte & (0x3F >> tail);
                    // Advancing i here makes the outer loop go on after the whole character. The
                    // bound on i ends the loop when the text stops in the middle of one.
                    for (int k = 0; (k < tail) && (i + 1 < content.size()); ++k)
                        point = (point << 6) | (static_cast<unsigned char>(content[++i]) & 0x3F);
                    // U+1F600 leaves 0xF600 after the subtraction; its upper ten bits give 0xD83D
                    // and its lower ten 0xDE00.
                    if (point >= 0x10000)
                        out += UnicodeEscape(0xD800 + ((point - 0x10000) >> 10)) +
                               UnicodeEscape(0xDC00 + ((point - 0x10000) & 0x3FF));
                    else
                        out += UnicodeEscape(point);
                }
                else if (!ascii && (('<' == content[i]) || ('>' == content[i]) || ('&' == content[i])))
                    out += UnicodeEscape(byte);
                else
                    out += content[i];
            }
            return out;
        }

        // Percent-encoding that keeps "/", as Python's urllib.parse.quote() does by default.
        std::string QuoteKeepingSlash(std::string_view text)
        {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            std::string out;
            for (const char c : text)
            {
                // isalnum is undefined for negative values, which a plain char beyond ASCII may
                // have.
                const auto byte = static_cast<unsigned char>(c);
                if (std::isalnum(byte) || (std::string_view("-._~/").find(c) != std::string_view::npos))
                    out += c;
                else
                    out += {'%', kDigits[byte >> 4], kDigits[byte & 0xF]};
            }
            return out;
        }

        // An EchoRequest fault's body with its placeholders replaced by the request's body.
        std::string EchoOf(std::string body, std::string_view request)
        {
            const auto jsonContent = [](std::string_view text)
            {
                const std::string quoted = JsonOut().String(text).Text();
                return quoted.substr(1, quoted.size() - 2);
            };
            // Three views of the request, each offered plain and in four escaped variants, so 15
            // placeholders in all. The variant goes before the closing brace, as in
            // {request-decoded-json}.
            const std::string forms[][2] = {{"{request}", std::string(request)},
                                            {"{request-decoded}", PercentDecode(request, true)},
                                            {"{request-base64}", Base64Encode(request)}};
            for (const auto& [name, text] : forms)
            {
                const std::string stem = name.substr(0, name.size() - 1);
                for (const auto& [placeholder, replacement] :
                     {std::pair<std::string, std::string>{name, text}, {stem + "-json}", jsonContent(text)},
                      {stem + "-pyjson}", JsonContentOf(text, true)}, {stem + "-gojson}", JsonContentOf(text, false)},
                      {stem + "-quote}", QuoteKeepingSlash(text)}})
                {
                    // The search resumes behind the inserted text, so a request that itself
                    // contains this placeholder can't keep the loop running for ever.
                    for (std::size_t at = body.find(placeholder); at != std::string::npos;
                         at = body.find(placeholder, at + replacement.size()))
                        body.replace(at, placeholder.size(), replacement);
                }
            }
            return body;
        }

        // Supplies the reason for a scripted failure that names none.
        std::string DefaultReason(int status)
        {
            switch (status)
            {
                case 400:
                    return "invalid";
                case 401:
                    return "authError";
                case 403:
                    return "accessDenied";
                case 404:
                    return "notFound";
                case 409:
                    return "duplicate";
                case 429:
                    return "rateLimitExceeded";
                case 500:
                    return "backendError";
                case 503:
                    return "backendError";
                default:
                    return "error";
            }
        }

        // Separates the calls under corvalyn/v2 from the token, consent and storage routes. The
        // answer decides the token check, the dropped path prefix, the AnyRest counter and the
        // journal's AnyRest filter, so placing a new route here affects all four. With no default
        // label, a compiler that warns about unhandled enumerators points out a route left off the
        // list.
        bool IsRest(Route route)
        {
            switch (route)
            {
                case Route::JobsQuery:
                case Route::JobsInsert:
                case Route::GetQueryResults:
                case Route::JobsGet:
                case Route::JobsCancel:
                case Route::JobsList:
                case Route::DatasetsInsert:
                case Route::DatasetsList:
                case Route::ProjectsList:
                case Route::RoutinesList:
                case Route::TablesList:
                case Route::TablesGet:
                    return true;
                case Route::Token:
                case Route::StsToken:
                case Route::Consent:
                case Route::CreateReadSession:
                case Route::ReadRows:
                case Route::Unknown:
                case Route::AnyRest:
                    return false;
            }
            return false;
        }

    } // namespace

    const char* RouteName(Route route)
    {
        switch (route)
        {
            case Route::JobsQuery:
                return "jobs.query";
            case Route::JobsInsert:
                return "jobs.insert";
            case Route::GetQueryResults:
                return "jobs.getQueryResults";
            case Route::JobsGet:
                return "jobs.get";
            case Route::JobsCancel:
                return "jobs.cancel";
            case Route::JobsList:
                return "jobs.list";
            case Route::DatasetsInsert:
                return "datasets.insert";
            case Route::DatasetsList:
                return "datasets.list";
            case Route::ProjectsList:
                return "projects.list";
            case Route::RoutinesList:
                return "routines.list";
            case Route::TablesList:
                return "tables.list";
            case Route::TablesGet:
                return "tables.get";
            case Route::Token:
                return "token";
            case Route::StsToken:
                return "sts.token";
            case Route::Consent:
                return "consent";
            case Route::CreateReadSession:
                return "storage.createReadSession";
            case Route::ReadRows:
                return "storage.readRows";
            case Route::Unknown:
                return "unknown";
            case Route::AnyRest:
                return "any REST call";
        }
        return "unknown";
    }

    // Gives the symbolic name that ErrorBody puts beside the numeric code. Scripted faults on HTTP
    // routes may carry a status outside this list, which yields UNKNOWN.
    const char* StatusName(int status)
    {
        switch (status)
        {
            case 400:
                return "INVALID_ARGUMENT";
            case 401:
                return "UNAUTHENTICATED";
            case 403:
                return "PERMISSION_DENIED";
            case 404:
                return "NOT_FOUND";
            case 405:
                return "METHOD_NOT_ALLOWED";
            case 409:
                return "ALREADY_EXISTS";
            case 429:
                return "RESOURCE_EXHAUSTED";
            case 500:
                return "INTERNAL";
            case 503:
                return "UNAVAILABLE";
            default:
                return "UNKNOWN";
        }
    }

    std::string ErrorBody(int status, const std::string& reason, const std::string& message)
    {
        JsonOut out;
        // The message is written twice, in the error object and in the single entry of its errors
        // array. The closing calls end the entry, the array, the error object and the outer
        // object, in that order.
        out.Object()
            .Key("error")
            .Object()
            .Member("code", static_cast<std::int64_t>(status))
            .Member("message", message)
            .Member("status", StatusName(status))
            .Key("errors")
            .Array()
            .Object()
            .Member("reason", reason)
            .Member("message", message)
            .Member("domain", "global")
            .End()
            .EndArray()
            .End()
            .End();
        return out.Text();
    }

    std::string JournalEntry::Header(std::string_view name) const
    {
        return std::string(FindPair(headers, name, true));
    }
    std::string JournalEntry::Query(std::string_view name) const
    {
        return std::string(FindPair(query, name));
    }
    bool JournalEntry::HasQuery(std::string_view name) const
    {
        return HasPair(query, name);
    }

    // Members are initialised in the order of their declaration, not of this list, so m_options
    // has to be declared before the members built from it. A block size or token lifetime below 1
    // is raised to 1.
    Service::Service(Options options)
        : m_options(std::move(options)), m_store(m_options.defaultLocation),
          m_readBlockRows(std::max<std::size_t>(m_options.readBlockRows, 1)),
          m_tokenLifetimeSeconds(std::max<std::int64_t>(m_options.tokenLifetimeSeconds, 1))
    {
    }

    // Has to run before MakeServiceAccountKey when no jwtAudience is set, because the key file's
    // token_uri is then built from this address.
    void Service::SetBaseUrl(const std::string& baseUrl)
    {
        m_baseUrl = baseUrl;
    }

    // Keeps the new key in m_serviceAccountKey and writes its private key into the configured
    // file. A second call replaces both, so a copy of the file read earlier no longer matches the
    // key held here.
    void Service::MakeServiceAccountKey()
    {
        m_serviceAccountKey = MakeRsaKey();
        JsonOut out;
        out.Object()
            .Member("type", "service_account")
            .Member("project_id", "demo-project")
            .Member("private_key_id", RandomHex(20))
            .Member("private_key", PrivateKeyPem(m_serviceAccountKey.get()))
            .Member("client_email", m_options.serviceAccountEmail)
            .Member("client_id", "100000000000000000001")
            .Member("token_uri", m_options.jwtAudience.empty() ? m_baseUrl + "/token" : m_options.jwtAudience)
            .End();
        WritePrivateFile(m_options.serviceAccountKeyFile, out.Text());
    }

    // Matches the method, the number of segments and the fixed words, but not the names between
    // them; whether a project or job exists is not decided here. A known path with the wrong
    // method gives Unknown, which Dispatch answers with 404.
    Route Service::RouteOf(const std::string& method, const std::vector<std::string>& s)
    {
        bool get = method == "GET";
        bool post = method == "POST";
        std::size_t n = s.size();
        if (n == 1 && s[0] == "token")
            return post ? Route::Token : Route::Unknown;
        if (n == 2 && s[0] == "v1" && s[1] == "token")
            return post ? Route::StsToken : Route::Unknown;
        if (n == 3 && s[0] == "o" && s[1] == "oauth2" && s[2] == "auth")
            return get ? Route::Consent : Route::Unknown;
        if (n < 3 || s[0] != "corvalyn" || s[1] != "v2" || s[2] != "projects")
            return Route::Unknown;
        // From here the segments are those after "corvalyn/v2".
        auto at = [&](std::size_t i) -> const std::string&
        {
            return s[i + 2];
        };
        // For corvalyn/v2/projects/p/jobs/j/cancel n is 7 and m is 5, at(2) is jobs and at(4) is
        // cancel. The check above ensures n is at least 3, so the subtraction can't wrap.
        std::size_t m = n - 2;
        if (m == 1)
            return get ? Route::ProjectsList : Route::Unknown;
        if (m == 3 && at(2) == "queries")
            return post ? Route::JobsQuery : Route::Unknown;
        if (m == 4 && at(2) == "queries")
            return get ? Route::GetQueryResults : Route::Unknown;
        if (m == 3 && at(2) == "jobs")
            return post ? Route::JobsInsert : get ? Route::JobsList : Route::Unknown;
        if (m == 4 && at(2) == "jobs")
            return get ? Route::JobsGet : Route::Unknown;
        if (m == 5 && at(2) == "jobs" && at(4) == "cancel")
            return post ? Route::JobsCancel : Route::Unknown;
        if (m == 3 && at(2) == "datasets")
            return post ? Route::DatasetsInsert : get ? Route::DatasetsList : Route::Unknown;
        if (m == 5 && at(2) == "datasets" && at(4) == "routines")
            return get ? Route::RoutinesList : Route::Unknown;
        if (m == 5 && at(2) == "datasets" && at(4) == "tables")
            return get ? Route::TablesList : Route::Unknown;
        if (m == 6 && at(2) == "datasets" && at(4) == "tables")
            return get ? Route::TablesGet : Route::Unknown;
        return Route::Unknown;
    }

    // Counts the call and returns the fault planned for it, if there is one. It must run once per
    // request, because each run moves the counters. Faults are not removed after use; they stop
    // matching when their range has passed.
    std::optional<Fault> Service::TakeFault(Route route)
    {
        std::lock_guard lock(m_mutex);
        std::uint64_t count = ++m_calls[route];
        std::uint64_t any = IsRest(route) ? ++m_calls[Route::AnyRest] : 0;
        // The route's own faults are tried before those for any REST call, and within one list the
        // match added first wins.
        for (Route key : {route, Route::AnyRest})
        {
            if (key == Route::AnyRest && !IsRest(route))
                continue;
            auto found = m_faults.find(key);
            if (found == m_faults.end())
                continue;
            std::uint64_t n = key == Route::AnyRest ? any : count;
            for (const PlannedFault& planned : found->second)
            {
                // base is the counter's value when the fault was added. With base 3, call 1 and
                // times 2 the range covers counts 4 and 5, which are the next two calls. With
                // times 0 nothing matches.
                std::uint64_t first = planned.base + planned.fault.call;
                if (n >= first && n < first + planned.fault.times)
                    return planned.fault;
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> Service::CheckBearer(const Parsed& request)
    {
        return CheckAuthorization(FindPair(request.headers, "Authorization", true));
    }

    // An empty optional means the header is accepted; otherwise the text is the message for the
    // 401 reply. A missing header gets a different message from a bad one.
    std::optional<std::string> Service::CheckAuthorization(std::string_view header)
    {
        if (header.empty())
        {
            return std::string(
                "Request is missing required authentication credential. Expected OAuth 2 access token, login "
                "cookie or other valid authentication credential.");
        }
        // The length test keeps strncasecmp inside the view. The scheme is matched without regard
        // to case, the token exactly.
        if (header.size() < 7 || strncasecmp(header.data(), "Bearer ", 7) != 0)
            return std::string(kUnauthenticated);
        std::string token(header.substr(7));
        std::lock_guard lock(m_mutex);
        auto found = m_accessTokens.find(token);
        // An expiry equal to the present time already counts as expired, which lets
        // ExpireAccessTokens end a token by setting its expiry to now.
        if (found == m_accessTokens.end() || found->second <= std::chrono::steady_clock::now())
        {
            return std::string(kUnauthenticated);
        }
        return std::nullopt;
    }

    WireReply Service::Handle(const WireRequest& wire)
    {
        Parsed request;
        request.method = wire.method;
        std::string_view target = wire.target;
        std::size_t question = target.find('?');
        request.path = PercentDecode(target.substr(0, question), false);
        if (question != std::string_view::npos)
            request.query = ParseForm(target.substr(question + 1));
        request.headers = wire.headers;
        request.body = wire.body;
        // Split from the raw target, because in the decoded path an encoded slash could no longer
        // be told from a separator.
        std::vector<std::string> segments = PathSegments(target.substr(0, question));
        Route route = RouteOf(request.method, segments);
        // RouteOf returns a REST route only for paths that begin with corvalyn, v2 and projects,
        // so two segments can be dropped without a length check. Handlers then find projects at
        // index 0.
        if (IsRest(route))
            segments.erase(segments.begin(), segments.begin() + 2);
        request.segments = std::move(segments);

        WireReply reply;
        std::optional<Fault> fault = TakeFault(route);
        // These kinds answer in place of the handler: Dispatch is not called, so no token is
        // checked. The kinds in the other branch alter what Dispatch returned, so whatever the
        // handler did stays done.
        if (fault && (fault->kind == Fault::Kind::Status || fault->kind == Fault::Kind::Unauthorized ||
                      fault->kind == Fault::Kind::EchoRequest))
        {
            int status = fault->kind == Fault::Kind::Unauthorized ? 401 : fault->status;
            std::string reason = fault->reason.empty() ? DefaultReason(status) : fault->reason;
            reply = ErrorReply(status, reason,
                               status == 401 ? std::string(kUnauthenticated)
                                             : "Scripted failure of " + std::string(RouteName(route)));
            // A scripted body replaces the standard error JSON, while the status and the 401
            // challenge header stay.
            if (!fault->body.empty())
                reply.body = fault->kind == Fault::Kind::EchoRequest ? EchoOf(fault->body, request.body) : fault->body;
            if (fault->kind == Fault::Kind::EchoRequest)
            {
                for (const auto& [name, value] : fault->headers)
                {
                    std::string echoed = EchoOf(value, request.body);
                    // The request's text may hold line breaks, which would end the header line
                    // early. They are replaced after the placeholders are filled in, when all of
                    // the text is present.
                    std::replace_if(echoed.begin(), echoed.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
                    reply.headers.emplace_back(name, std::move(echoed));
                }
            }
        }
        else
        {
            reply = Dispatch(route, request);
            if (fault)
            {
                switch (fault->kind)
                {
                    case Fault::Kind::TruncatedBody:
                        // With 200 forced, even over an error from Dispatch, the damage shows only
                        // in the body. The cut is made by bytes: 101 become 50.
                        reply.status = 200;
                        reply.body.resize(reply.body.size() / 2);
                        break;
                    case Fault::Kind::NonJsonBody:
                        reply.status = 200;
                        reply.contentType = "text/html; charset=UTF-8";
                        reply.body = "<!DOCTYPE html><html><body><h1>502. That is an error.</h1></body></html>";
                        break;
                    case Fault::Kind::DropMidBody:
                        // The body is left whole and the reply only marked; breaking off is up to
                        // the code that sends it.
                        reply.delivery = WireReply::Delivery::DropMidBody;
                        break;
                    case Fault::Kind::StallMidBody:
                        reply.delivery = WireReply::Delivery::StallMidBody;
                        reply.stall = fault->delay;
                        break;
                    case Fault::Kind::RewindToken:
                    {
                        // The token this page was asked with; the first page's is that of row 0.
                        std::string again(FindPair(request.query, "pageToken"));
                        if (again.empty())
                            again = "page-0";
                        // Both tokens are set to the one just used, so a client that follows them
                        // asks for the same page again. The opening quote in the first pattern
                        // keeps it from matching inside nextPageToken. A key that is absent, as on
                        // a last page, is left out.
                        for (const char* key : {"\"pageToken\":\"", "\"nextPageToken\":\""})
                        {
                            const std::size_t at = reply.body.find(key);
                            if (at == std::string::npos)
                                continue;
                            const std::size_t start = at + std::char_traits<char>::length(key);
                            const std::size_t end = reply.body.find('"', start);
                            if (end != std::string::npos)
                                reply.body.replace(start, end - start, again);
                        }
                        break;
                    }
                    // Nothing is left to do for these. A delay is set below, three kinds were
                    // answered above, and AddFault accepts the stream kinds only for ReadRows,
                    // which RouteOf does not return.
                    case Fault::Kind::Delay:
                    case Fault::Kind::Status:
                    case Fault::Kind::Unauthorized:
                    case Fault::Kind::EchoRequest:
                    case Fault::Kind::CutStream:
                    case Fault::Kind::EmptyBlock:
                    case Fault::Kind::StallStream:
                        break;
                }
            }
        }
        // For StallMidBody the delay has already become the stall within the body and must not
        // hold back the start of the reply as well.
        if (fault && fault->kind != Fault::Kind::StallMidBody)
            reply.delay = fault->delay;

        // The request is moved from here on, so this has to stay after Dispatch and the fault
        // handling, which still read it.
        JournalEntry entry;
        entry.route = route;
        entry.method = request.method;
        entry.path = request.path;
        entry.query = std::move(request.query);
        entry.headers = std::move(request.headers);
        entry.body = std::move(request.body);
        entry.status = reply.status;
        Record(std::move(entry));
        return reply;
    }

    // The time is taken before the lock, so entries of parallel calls may be stored in a slightly
    // different order from their times.
    void Service::Record(JournalEntry entry)
    {
        entry.time = std::chrono::system_clock::now();
        std::lock_guard lock(m_mutex);
        m_journal.push_back(std::move(entry));
    }

    // Runs the route's handler and turns exceptions into error replies, so that a failed call is
    // still journaled by Handle. A ServiceError keeps its own status and reason, while another
    // std::exception becomes a 500 carrying its text.
    WireReply Service::Dispatch(Route route, const Parsed& request)
    {
        try
        {
            // Token and consent calls skip this check, since a client makes them to obtain an
            // access token in the first place.
            if (IsRest(route))
            {
                if (auto refusal = CheckBearer(request))
                    return ErrorReply(401, "authError", *refusal);
            }
            switch (route)
            {
                case Route::JobsQuery:
                    return JobsQuery(request);
                case Route::JobsInsert:
                    return JobsInsert(request);
                case Route::GetQueryResults:
                    return GetQueryResults(request);
                case Route::JobsGet:
                    return JobsGet(request);
                case Route::JobsCancel:
                    return JobsCancel(request);
                case Route::JobsList:
                    return JobsList(request);
                case Route::DatasetsInsert:
                    return DatasetsInsert(request);
                case Route::DatasetsList:
                    return DatasetsList(request);
                case Route::ProjectsList:
                    return ProjectsList(request);
                case Route::RoutinesList:
                    return RoutinesList(request);
                case Route::TablesList:
                    return TablesList(request);
                case Route::TablesGet:
                    return TablesGet(request);
                case Route::Token:
                    return Token(request);
                case Route::StsToken:
                    return StsToken(request);
                case Route::Consent:
                    return Consent(request);
                case Route::CreateReadSession: // served by the gRPC server, never over HTTP
                case Route::ReadRows:
                case Route::Unknown:
                case Route::AnyRest:
                    break;
            }
            return ErrorReply(404, "notFound", "Not found: " + request.method + " " + request.path);
        }
        catch (const ServiceError& error)
        {
            return ErrorReply(error.Status(), error.Reason(), error.what());
        }
        catch (const std::exception& error)
        {
            return ErrorReply(500, "backendError", std::string("Internal error: ") + error.what());
        }
    }

    std::string Service::IssueAccessToken()
    {
        return IssueAccessToken(m_tokenLifetimeSeconds.load());
    }

    // Registers a new random token. The lifetime is not raised to 1 here, so with zero or less
    // CheckAuthorization refuses the token from the start.
    std::string Service::IssueAccessToken(std::int64_t lifetimeSeconds)
    {
        std::string token = "ya29.emulator_" + RandomHex(24);
        std::lock_guard lock(m_mutex);
        m_accessTokens[token] = std::chrono::steady_clock::now() + std::chrono::seconds(lifetimeSeconds);
        return token;
    }

    // The tokens stay in the map with a past expiry. The clock is steady and can't go back, so
    // they remain refused, while tokens issued later work as usual.
    void Service::ExpireAccessTokens()
    {
        std::lock_guard lock(m_mutex);
        auto now = std::chrono::steady_clock::now();
        for (auto& [token, expiry] : m_accessTokens)
            expiry = now;
    }

    // Returns copies, so the caller can read them without the lock while new calls are recorded.
    // AnyRest selects the entries of every REST route, although each is stored under its own
    // route.
    std::vector<JournalEntry> Service::Journal(std::optional<Route> route) const
    {
        std::lock_guard lock(m_mutex);
        if (!route)
            return m_journal;
        std::vector<JournalEntry> entries;
        for (const JournalEntry& entry : m_journal)
        {
            if (entry.route == *route || (*route == Route::AnyRest && IsRest(entry.route)))
                entries.push_back(entry);
        }
        return entries;
    }

    // The call counters are not touched, so faults still waiting for their call keep their place.
    void Service::ClearJournal()
    {
        std::lock_guard lock(m_mutex);
        m_journal.clear();
    }

    // Plans a fault after checking that its kind can work on the route. A mismatch throws before
    // anything is stored, so earlier faults stay as they were.
    void Service::AddFault(Route route, Fault fault)
    {
        bool storage = route == Route::CreateReadSession || route == Route::ReadRows;
        bool fits = true;
        switch (fault.kind)
        {
            case Fault::Kind::Delay:
            case Fault::Kind::Unauthorized:
                break;
            case Fault::Kind::Status:
                // On storage routes the status is a gRPC code, where 0 means success and 1 to 16
                // are errors. On other routes it is an HTTP status and is not checked.
                fits = !storage || (fault.status >= 1 && fault.status <= 16);
                break;
            case Fault::Kind::TruncatedBody:
            case Fault::Kind::NonJsonBody:
            case Fault::Kind::DropMidBody:
            case Fault::Kind::StallMidBody:
            case Fault::Kind::RewindToken:
            case Fault::Kind::EchoRequest:
                fits = !storage;
                break;
            case Fault::Kind::StallStream:
                fits = route == Route::ReadRows;
                break;
            case Fault::Kind::CutStream:
                fits = route == Route::ReadRows && fault.status >= 1 && fault.status <= 16;
                break;
            case Fault::Kind::EmptyBlock:
                fits = route == Route::ReadRows;
                break;
        }
        if (!fits)
        {
            throw std::invalid_argument(std::string("this fault does not apply to ") + RouteName(route) +
                                        (storage ? " (storage faults take a gRPC status code, 1 to 16)" : ""));
        }
        std::lock_guard lock(m_mutex);
        // Storing the present count makes fault.call relative to this moment, with 1 meaning the
        // next call. For AnyRest it is the shared counter that each REST call advances.
        m_faults[route].push_back(PlannedFault{std::move(fault), m_calls[route]});
    }

    // The call counters go on from where they are, because later faults take them as their base.
    // With m_silences back at 0, WaitForSilence counts afresh.
    void Service::ClearFaults()
    {
        std::lock_guard lock(m_mutex);
        m_faults.clear();
        m_silences = 0;
    }

    void Service::NoteSilence()
    {
        {
            // The count changes under the mutex, or a waiter could miss the wake-up between its
            // test and its sleep. The inner scope then releases the mutex before the notification,
            // so a woken waiter can take it.
            std::lock_guard lock(m_mutex);
            ++m_silences;
        }
        m_silenceBegun.notify_all();
    }

    // Waits until `count` silences have been noted in total since the last ClearFaults, not since
    // this call. It returns at once if they already have been, and false if the timeout passes
    // first. The mutex is released during the wait, so NoteSilence can get in.
    bool Service::WaitForSilence(std::size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_silenceBegun.wait_for(lock, timeout, [&] { return m_silences >= count; });
    }

    void Service::SetTokenLifetime(std::chrono::seconds lifetime)
    {
        // Applies to tokens issued from now on with the default lifetime; those already in the map
        // keep their expiry.
        m_tokenLifetimeSeconds = std::max<std::int64_t>(lifetime.count(), 1);
    }

    void Service::SetReadBlockRows(std::size_t rows)
    {
        // Zero is raised to 1, as in the constructor, so a block size is at least one row.
        m_readBlockRows = std::max<std::size_t>(rows, 1);
    }

    void Service::SetRunningPolls(unsigned polls)
    {
        std::lock_guard lock(m_mutex);
        m_runningPolls = polls;
    }

} // namespace Drovo::Emulator
