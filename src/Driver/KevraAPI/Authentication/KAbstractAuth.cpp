#include "Driver/KevraAPI/Authentication/KAbstractAuth.h"

#include "Driver/Utils/KMessages.h"
#include "Support/Exceptions/MessageCatalogue.h"

#include "Driver/KevraAPI/Helpers/KJson.h"

#include <cctype>
#include <cstring>

namespace Drovo::Kevra::Authentication
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr std::int32_t REQUEST_POST = 2;
        constexpr std::uint16_t STATUS_OK = 200;
        constexpr std::int64_t DEFAULT_LIFETIME_SECONDS = 3600;
        constexpr std::size_t MAX_EXCERPT_LENGTH = 160;
        // An OAuth error and its description are written to be read, and may be longer than what
        // an error page is worth.
        constexpr std::size_t MAX_QUOTED_LENGTH = 256;
        constexpr std::size_t MIN_MASKED_RUN = 24;

        [[noreturn]] void ThrowAuthFail(const std::string& in_message, KMessage in_id = KMessage::AuthFail)
        {
            DROVO_THROW(Support::MakeError(in_id, {Support::drovo_wstring(in_message)}));
        }

        // At most in_limit bytes of in_text, cut on a character boundary of UTF-8 and followed by
        // "..." when cut.
        std::string Bounded(std::string in_text, std::size_t in_limit)
        {
            if (in_text.size() <= in_limit)
            {
                return in_text;
            }
            std::size_t cut = in_limit;
            while ((cut > 0) && (0x80 == (static_cast<unsigned char>(in_text[cut]) & 0xC0)))
            {
                --cut;
            }
            in_text.resize(cut);
            return in_text + "...";
        }

        std::string StringMember(const KJsonValue& in_object, const char* in_name)
        {
            const auto member = in_object.FindMember(in_name);
            return ((member != in_object.MemberEnd()) && member->value.IsString()) ? member->value.GetString()
                                                                                   : std::string();
        }

        bool IsTokenCharacter(char in_char)
        {
            const auto c = static_cast<unsigned char>(in_char);
            return (0 != std::isalnum(c)) || (nullptr != std::strchr("-._~+/=", in_char));
        }

        // The excerpt of a refusal's text (a body that is not JSON, or the error a JSON body names)
        // with the sent secrets removed. The secrets leave before the excerpt is made (its folding
        // of markup and blanks could split them); what the excerpt joins is searched once more.
        // Only the part of the text that can reach the excerpt is searched, with a margin past the
        // last byte the excerpt took that holds a secret in its longest encoding: a secret that
        // straddles the end of the searched part lies within the margin, which the excerpt did not
        // reach. Removing secrets shortens the text, so the excerpt may reach further: the searched
        // part then doubles until the excerpt stays clear of its margin. in_excerpt(text, &used)
        // gives the excerpt of a text and how many of its bytes it settled.
        template <typename TExcerpt>
        std::string ExcerptWithoutSecrets(std::string_view in_text, const KSentSecrets& in_sent, TExcerpt in_excerpt)
        {
            const std::size_t margin = in_sent.LongestEncodedLength();
            std::size_t reached = 0;
            in_excerpt(in_text, &reached);
            std::size_t length = std::min(in_text.size(), reached + margin);
            for (;;)
            {
                const std::string removed = in_sent.Remove(in_text.substr(0, length));
                std::size_t used = 0;
                const std::string excerpt = in_excerpt(removed, &used);
                if ((length == in_text.size()) || (used + margin <= removed.size()))
                {
                    return in_sent.Remove(excerpt);
                }
                length = std::min(in_text.size(), 2 * length);
            }
        }

        // The first MAX_QUOTED_LENGTH bytes of an error a JSON refusal names.
        std::string QuotedError(std::string_view in_text, std::size_t* out_used)
        {
            *out_used = std::min(in_text.size(), MAX_QUOTED_LENGTH + 1);
            return Bounded(std::string(in_text.substr(0, MAX_QUOTED_LENGTH + 1)), MAX_QUOTED_LENGTH);
        }
    }

    std::string ExcerptOfBody(std::string_view in_body, std::size_t* out_sourceLength)
    {
        // Markup is dropped and white space folded, so that an error page reads as its words, and
        // a long unbroken run of token characters (it may be a token or a key that the endpoint
        // echoed) never reaches a message. The page is read only as far as the excerpt reaches:
        // once more than the excerpt's bytes are settled, the rest cannot change them.
        std::string masked;
        std::string run;
        bool inTag = false;
        bool blankPending = false;
        std::size_t used = in_body.size();
        const auto flushRun = [&masked, &run]
        {
            masked += (run.size() >= MIN_MASKED_RUN) ? std::string("***") : run;
            run.clear();
        };
        for (std::size_t i = 0; i < in_body.size(); ++i)
        {
            if (masked.size() > MAX_EXCERPT_LENGTH)
            {
                used = i;
                break;
            }
            const char c = in_body[i];
            const auto byte = static_cast<unsigned char>(c);
            const bool blank = inTag || ('<' == c) || ('>' == c) || (0 != std::isspace(byte)) || (0 != std::iscntrl(byte));
            if ('<' == c)
            {
                inTag = true;
            }
            else if ('>' == c)
            {
                inTag = false;
            }
            if (blank)
            {
                blankPending = blankPending || !masked.empty() || !run.empty();
                continue;
            }
            if (blankPending)
            {
                flushRun();
                masked += ' ';
                blankPending = false;
            }
            if (IsTokenCharacter(c))
            {
                // A run already long enough to be masked need not be kept.
                if (run.size() < MIN_MASKED_RUN)
                {
                    run += c;
                }
                else
                {
                    run.resize(MIN_MASKED_RUN);
                }
                continue;
            }
            flushRun();
            masked += c;
        }
        flushRun();
        if (nullptr != out_sourceLength)
        {
            *out_sourceLength = used;
        }
        return Bounded(std::move(masked), MAX_EXCERPT_LENGTH);
    }

    std::string DescribeTokenRefusal(std::uint16_t in_status, const KJsonDocument* in_document,
                                     std::string_view in_body, const KSentSecrets& in_sent)
    {
        std::string message = "the token endpoint answered HTTP " + std::to_string(in_status);
        if (nullptr == in_document)
        {
            const std::string excerpt = ExcerptWithoutSecrets(in_body, in_sent, &ExcerptOfBody);
            return message + (excerpt.empty() ? std::string(" with an empty body") : ": " + excerpt);
        }
        if (!in_document->IsObject())
        {
            return message + " with a JSON body that names no error";
        }
        std::string detail;
        const auto member = in_document->FindMember("error");
        if ((member != in_document->MemberEnd()) && member->value.IsObject())
        {
            // The REST APIs' error object: its message and status name.
            detail = StringMember(member->value, "message");
            const std::string status = StringMember(member->value, "status");
            if (!status.empty())
            {
                detail += (detail.empty() ? "" : " ") + ("(" + status + ")");
            }
        }
        else
        {
            detail = StringMember(*in_document, "error");
            const std::string description = StringMember(*in_document, "error_description");
            if (!description.empty())
            {
                detail += (detail.empty() ? "" : ". ") + ("error_description: " + description);
            }
        }
        if (detail.empty())
        {
            return message + ((STATUS_OK == in_status) ? " without an access_token"
                                                       : " with a JSON body that names no error");
        }
        return message + ": " + ExcerptWithoutSecrets(detail, in_sent, &QuotedError);
    }

    std::string JoinScopes(const std::set<std::string>& in_scopes)
    {
        std::string joined;
        for (const std::string& scope : in_scopes)
        {
            if (!joined.empty())
            {
                joined += ' ';
            }
            joined += scope;
        }
        return joined;
    }

    std::string WithPath(const std::string& in_uri, std::string_view in_path)
    {
        if (in_uri.ends_with(in_path))
        {
            return in_uri;
        }
        return in_uri + (in_uri.ends_with('/') ? "" : "/") + std::string(in_path);
    }

    std::string EncodeForm(const KFormPairs& in_pairs)
    {
        std::string body;
        for (const auto& [key, value] : in_pairs)
        {
            if (!body.empty())
            {
                body += '&';
            }
            body += PercentEncode(key);
            body += '=';
            body += PercentEncode(value);
        }
        return body;
    }

    // ---- KAuthTokenRequest ----

    KAuthTokenRequest::KAuthTokenRequest(Support::ILogger* in_log, std::int32_t in_option,
                                         const std::string& in_tokenUri, const std::string& in_path)
        : KHTTPRequest(in_log, REQUEST_POST, in_option, in_tokenUri, in_path), m_url(WithPath(in_tokenUri, in_path))
    {
        ENTRANCE_LOG(m_log, NS, "KAuthTokenRequest", "KAuthTokenRequest", "+++++ enter +++++");
    }

    KAuthTokenRequest::~KAuthTokenRequest() = default;

    std::string KAuthTokenRequest::GetCompleteURL() const
    {
        return m_url;
    }

    // ---- KAuthTokenResponse ----

    KAuthTokenResponse::KAuthTokenResponse(Support::ILogger* in_log, const KAuthTokenRequest& in_request)
        : KHTTPResponse(in_log, in_request.GetCompleteURL(), std::string()), m_sentSecrets(in_request.GetSentSecrets())
    {
    }

    KAuthTokenResponse::~KAuthTokenResponse() = default;

    void KAuthTokenResponse::PostProcess()
    {
        ENTRANCE_LOG(m_log, NS, "KAuthTokenResponse", "PostProcess", "+++++ enter +++++");
        Sink& sink = GetDataSink();
        if (!sink.IsParsed())
        {
            CorvalynApi::V3::JsonResponse& data = sink.GetData();
            data.m_document.Parse(sink.GetBody().data(), sink.GetBody().size());
            data.m_parseResult =
                rapidjson::ParseResult(data.m_document.GetParseError(), data.m_document.GetErrorOffset());
            sink.SetParsed();
        }
        const KJsonDocument& document = GetDocument();
        if (STATUS_OK != GetStatusCode())
        {
            // A refusal says what the endpoint answered, JSON or not: an overloaded endpoint's
            // error page is no parse error of ours. Only a JSON answer is the endpoint's verdict
            // on the credentials (28000); a page that is not JSON comes from whatever stood in
            // the way (a proxy, a load balancer), and a user asked for the password again would
            // change nothing.
            const bool isJson = !HasParseError();
            ThrowAuthFail(
                DescribeTokenRefusal(GetStatusCode(), isJson ? &document : nullptr, sink.GetBody(), m_sentSecrets),
                isJson ? KMessage::AuthFail : KMessage::AuthFailGeneralError);
        }
        if (HasParseError())
        {
            DROVO_THROW(Support::MakeError(CorvalynApi::V3::ParseErrorRow(sink.GetData().m_parseResult.Code())));
        }
        if (!document.IsObject())
        {
            ThrowAuthFail("the token endpoint's answer is not a JSON object");
        }
        const auto token = document.FindMember("access_token");
        if (token != document.MemberEnd())
        {
            std::int64_t lifetime = DEFAULT_LIFETIME_SECONDS;
            const auto expiresIn = document.FindMember("expires_in");
            if (expiresIn != document.MemberEnd())
            {
                if (!expiresIn->value.IsInt64() || (expiresIn->value.GetInt64() < 0))
                {
                    ThrowAuthFail("the token endpoint's answer has an invalid expires_in");
                }
                lifetime = expiresIn->value.GetInt64();
            }
            if (!token->value.IsString() || (0 == token->value.GetStringLength()))
            {
                ThrowAuthFail("the token endpoint's answer has an invalid access_token");
            }
            m_credentials.Assign(CorvalynApi::V3::CREDENTIALS_BEARER, token->value.GetString(),
                                 static_cast<std::uint64_t>(lifetime));
            return;
        }
        ThrowAuthFail(DescribeTokenRefusal(GetStatusCode(), &document, sink.GetBody(), m_sentSecrets));
    }

    void KAuthCodeTokenResponse::PostProcess()
    {
        KAuthTokenResponse::PostProcess();
        static_cast<KHttpCredentials&>(m_refreshCredentials) = m_credentials;
        m_refreshCredentials.m_refreshToken = StringMember(GetDocument(), "refresh_token");
    }

    // ---- KAbstractAuth ----

    KAbstractAuth::AbstractBuilder::AbstractBuilder(Support::ILogger* in_log,
                                                    CorvalynApi::V3::KClientSettings in_settings)
        : m_log(in_log), m_settings(std::move(in_settings))
    {
    }

    KAbstractAuth::AbstractBuilder& KAbstractAuth::AbstractBuilder::SetRefreshOnExpiry(bool in_refresh)
    {
        m_refreshOnExpiry = in_refresh;
        return *this;
    }

    KAbstractAuth::AbstractBuilder& KAbstractAuth::AbstractBuilder::SetTokenUri(std::string in_tokenUri)
    {
        m_tokenUri = std::move(in_tokenUri);
        return *this;
    }

    KAbstractAuth::AbstractBuilder& KAbstractAuth::AbstractBuilder::SetClock(KSteadyClock in_clock)
    {
        m_clock = std::move(in_clock);
        return *this;
    }

    KAbstractAuth::KAbstractAuth(const AbstractBuilder& in_builder)
        : m_log(in_builder.m_log), m_settings(in_builder.m_settings), m_authType(in_builder.m_authType),
          m_refreshOnExpiry(in_builder.m_refreshOnExpiry), m_tokenUri(in_builder.m_tokenUri),
          m_clock(in_builder.m_clock ? in_builder.m_clock : KSteadyClock(&std::chrono::steady_clock::now)),
          m_client(
              std::make_unique<CorvalynApi::V3::KApiClient>(m_log, m_settings.m_sslSettings, m_settings.m_timeoutMs))
    {
    }

    KAbstractAuth::~KAbstractAuth() = default;

    const KHttpCredentials& KAbstractAuth::GetAuthCredentials(bool in_forceRefresh)
    {
        ENTRANCE_LOG(m_log, NS, "KAbstractAuth", "GetAuthCredentials", "+++++ enter +++++");
        if (m_credentials && !in_forceRefresh)
        {
            const bool expired = (CorvalynApi::V3::CREDENTIALS_NONE != m_credentials->GetKind()) &&
                                 (m_clock() >= m_credentials->GetExpiry());
            if (!m_refreshOnExpiry || !expired)
            {
                return *m_credentials;
            }
        }
        RefreshCredential();
        TRACE_LOG(m_log, NS, "KAbstractAuth", "GetAuthCredentials",
                  "Credentials refreshed, and valid for %lli seconds.",
                  static_cast<long long>(m_credentials->GetSecondsLeft()));
        return *m_credentials;
    }

    KAbstractAuth& KAbstractAuth::EnableRefreshOnExpiry()
    {
        m_refreshOnExpiry = true;
        return *this;
    }

    void KAbstractAuth::Execute(KAuthTokenRequest& io_request, KAuthTokenResponse& io_response)
    {
        // Kept masked once the request is gone: the endpoint or the service may quote them later.
        for (const std::string& secret : io_request.GetSentSecrets().Values())
        {
            m_loggedTokens.Add(secret);
        }
        m_client->Reset();
        io_response.Reset();
        m_client->Execute(io_request, io_response);
        io_response.PostProcess();
    }

    void KAbstractAuth::StoreCredentials(const KAuthTokenResponse& in_response)
    {
        if (!m_credentials)
        {
            m_credentials = std::make_shared<KHttpCredentials>(CorvalynApi::V3::CREDENTIALS_NONE, std::string(), 3600);
        }
        in_response.GetCredentials(*m_credentials);
        RegisterTokens({m_credentials->GetToken()});
    }

    void KAbstractAuth::RegisterTokens(std::initializer_list<std::string_view> in_tokens)
    {
        for (const std::string_view token : in_tokens)
        {
            m_loggedTokens.Add(token);
        }
    }
}
