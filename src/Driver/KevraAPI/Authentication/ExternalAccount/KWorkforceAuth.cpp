/*
 * Carries out a credential refresh for a workforce pool in two steps joined by m_subjectToken: one
 * step settles which subject token to use, the next sends it and stores the answer. KAbstractAuth
 * decides when a refresh is due and calls RefreshCredential, which runs the steps in that order.
 * The request classes build the JSON body in layers, the common members first and the workforce
 * options last, and only the finished text is handed to the HTTP request. Failures leave as
 * exceptions, so credentials are replaced only after a complete exchange.
 */
#include "Driver/KevraAPI/Authentication/ExternalAccount/KWorkforceAuth.h"

#include "Driver/Utils/KFilePaths.h"
#include "Driver/Utils/KCredentialFile.h"
#include "Driver/Utils/KMessages.h"
#include "Support/Exceptions/MessageCatalogue.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>
#include <stdexcept>

namespace Drovo::Kevra::Authentication::ExternalAccount
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        // The token exchange identifiers of RFC 8693 are sent verbatim; this one selects the
        // exchange grant, the next asks for an access token in return.
        constexpr const char* TOKEN_EXCHANGE_GRANT = "urn:ietf:params:oauth:grant-type:token-exchange";
        constexpr const char* ACCESS_TOKEN_TYPE = "urn:ietf:params:oauth:token-type:access_token";

        std::string Serialise(const KJsonValue& in_value)
        {
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            in_value.Accept(writer);
            return std::string(buffer.GetString(), buffer.GetSize());
        }

        // Name and value are both copied into the document's own allocator, so callers may pass
        // temporaries such as the result of Serialise. The document must already be an object, and
        // AddMember does not look for an existing member: adding a name twice would write it
        // twice.
        void AddString(KJsonDocument& io_document, const char* in_name, const std::string& in_value)
        {
            auto& allocator = io_document.GetAllocator();
            io_document.AddMember(KJsonValue(in_name, allocator),
                                  KJsonValue(in_value.data(), static_cast<rapidjson::SizeType>(in_value.size()),
                                             allocator),
                                  allocator);
        }

        [[noreturn]] void ThrowAuthFail(const std::string& in_reason)
        {
            DROVO_THROW(Support::MakeError(KMessage::AuthFail, {Support::drovo_wstring(in_reason)}));
        }

        [[noreturn]] void ThrowInvalidFile(const std::string& in_path, const std::string& in_reason)
        {
            DROVO_THROW(Support::MakeError(KMessage::InvalidFile,
                                           {Support::drovo_wstring(in_path), Support::drovo_wstring(in_reason)}));
        }
    }

    // ---- Requests ----

    KExternalAccountTokenRequest::KExternalAccountTokenRequest(Support::ILogger* in_log,
                                                               const std::string& in_tokenUri,
                                                               const std::string& in_path)
        : KAuthTokenRequest(in_log, CorvalynApi::V3::CONTENT_TYPE_JSON, in_tokenUri, in_path)
    {
    }

    KExternalAccountTokenRequest::~KExternalAccountTokenRequest() = default;

    // Fills m_body only. The HTTP request has no body text from this call; the derived builder
    // adds its own members and then calls SetBody.
    void KExternalAccountTokenRequest::BuildTokenRequestBodyBase(const std::string& in_audience,
                                                                 const std::set<std::string>& in_scopes,
                                                                 const std::string& in_subjectToken,
                                                                 const std::string& in_subjectTokenType)
    {
        ENTRANCE_LOG(m_log, NS, "KExternalAccountTokenRequest", "BuildTokenRequestBodyBase", "+++++ enter +++++");
        // AddMember needs an object, and a new document is null. Resetting here also drops the
        // members of an earlier build, which would otherwise appear twice.
        m_body.SetObject();
        TRACE_LOG(m_log, NS, "KExternalAccountTokenRequest", "BuildTokenRequestBodyBase", "Audience: %s",
                  in_audience.c_str());
        AddString(m_body, "audience", in_audience);
        TRACE_LOG(m_log, NS, "KExternalAccountTokenRequest", "BuildTokenRequestBodyBase", "Grant type: %s",
                  TOKEN_EXCHANGE_GRANT);
        AddString(m_body, "grantType", TOKEN_EXCHANGE_GRANT);
        TRACE_LOG(m_log, NS, "KExternalAccountTokenRequest", "BuildTokenRequestBodyBase",
                  "Requested token type: %s", ACCESS_TOKEN_TYPE);
        AddString(m_body, "requestedTokenType", ACCESS_TOKEN_TYPE);
        // The set gives the scopes in sorted order without duplicates, separated by one blank: b
        // and a become "a b". An empty set still sends the member, as an empty string.
        const std::string scopes = JoinScopes(in_scopes);
        TRACE_LOG(m_log, NS, "KExternalAccountTokenRequest", "BuildTokenRequestBodyBase", "Requested scopes: %s",
                  scopes.c_str());
        AddString(m_body, "scope", scopes);
        // The other members are traced as they are added; this one has no trace line because its
        // value is a secret.
        AddString(m_body, "subjectToken", in_subjectToken);
        TRACE_LOG(m_log, NS, "KExternalAccountTokenRequest", "BuildTokenRequestBodyBase", "Subject token type: %s",
                  in_subjectTokenType.c_str());
        AddString(m_body, "subjectTokenType", in_subjectTokenType);
    }

    KWorkforceTokenRequest::KWorkforceTokenRequest(Support::ILogger* in_log, const std::string& in_tokenUri)
        : KExternalAccountTokenRequest(in_log, in_tokenUri, std::string(ExternalAccountKeys::TOKEN_PATH))
    {
    }

    KWorkforceTokenRequest::~KWorkforceTokenRequest() = default;

    void KWorkforceTokenRequest::BuildWorkforceTokenRequestBody(const std::string& in_audience,
                                                                const std::set<std::string>& in_scopes,
                                                                const std::string& in_subjectToken,
                                                                const std::string& in_subjectTokenType,
                                                                const std::string& in_workforcePoolUserProject)
    {
        ENTRANCE_LOG(m_log, NS, "KWorkforceTokenRequest", "BuildWorkforceTokenRequestBody", "+++++ enter +++++");
        BuildTokenRequestBodyBase(in_audience, in_scopes, in_subjectToken, in_subjectTokenType);
        TRACE_LOG(m_log, NS, "KWorkforceTokenRequest", "BuildWorkforceTokenRequestBody",
                  "Workforce billing project: %s", in_workforcePoolUserProject.c_str());
        // The options travel as text inside the JSON body, so they are serialised on their own
        // first and their quotes are escaped by the second pass. For project p1 the body ends with
        // "options":"{\"userProject\":\"p1\"}".
        KJsonDocument options;
        options.SetObject();
        AddString(options, "userProject", in_workforcePoolUserProject);
        AddString(m_body, "options", Serialise(options));
        // Has to come last: the text is a snapshot, and members added to m_body afterwards would
        // not be sent.
        SetBody(Serialise(m_body));
    }

    // ---- KWorkforceAuth ----

    KWorkforceAuth::KWorkforceAuth(const KExternalAuth::Builder& in_builder)
        : KExternalAuth(in_builder),
          m_workforcePoolUserProject(
              in_builder.GetConfiguration().at(std::string(ExternalAccountKeys::WORKFORCE_POOL_USER_PROJECT)))
    {
        ENTRANCE_LOG(m_log, NS, "KWorkforceAuth", "KWorkforceAuth", "+++++ enter +++++");
    }

    KWorkforceAuth::~KWorkforceAuth() = default;

    // The order matters, since RequestAccessToken reads the m_subjectToken that the first call
    // leaves behind. The returned reference is to that same member and can be ignored.
    void KWorkforceAuth::RefreshCredential()
    {
        GetNextSubjectToken();
        RequestAccessToken();
    }

    const std::string& KWorkforceAuth::GetNextSubjectToken()
    {
        ENTRANCE_LOG(m_log, NS, "KWorkforceAuth", "GetNextSubjectToken", "+++++ enter +++++");
        // Without a credential source the token given to the builder is reused at each refresh.
        // With one, the source is consulted first.
        if (m_credentialSourceText.empty())
        {
            if (m_subjectToken.empty())
            {
                ThrowAuthFail("No subject token to exchange.");
            }
            return m_subjectToken;
        }
        // Text applies both when "format" is absent and when it has no "type"; only the second
        // case is logged.
        SubjectTokenFormat format = SUBJECT_TOKEN_FORMAT_TEXT;
        const auto formatMember = m_credentialSource.FindMember("format");
        if (formatMember != m_credentialSource.MemberEnd())
        {
            const auto type = formatMember->value.FindMember("type");
            if (type == formatMember->value.MemberEnd())
            {
                WARNING_LOG(m_log, NS, "KWorkforceAuth", "GetNextSubjectToken",
                            "Missing `%s` specifier from JSON. Defaulting to `text` format.", "type");
            }
            else
            {
                // Exact names only: "TEXT" or "Json" are no formats.
                const std::string name(type->value.GetString(), type->value.GetStringLength());
                if (GetSubjectTokenFormatName(SUBJECT_TOKEN_FORMAT_TEXT) == name)
                {
                    format = SUBJECT_TOKEN_FORMAT_TEXT;
                }
                else if (GetSubjectTokenFormatName(SUBJECT_TOKEN_FORMAT_JSON) == name)
                {
                    format = SUBJECT_TOKEN_FORMAT_JSON;
                }
                else
                {
                    // Any other name, "csv" for instance, ends the refresh here before a file is
                    // opened. This is a plain std::out_of_range, not an error built from a
                    // KMessage.
                    throw std::out_of_range("invalid map<K, T> key");
                }
            }
        }
        // "file" wins over "url" when both are present. With neither, m_subjectToken is returned
        // as it stands, and if it is empty RequestAccessToken refuses it.
        const auto file = m_credentialSource.FindMember("file");
        if (file != m_credentialSource.MemberEnd())
        {
            const std::string path(file->value.GetString(), file->value.GetStringLength());
            // How the path is written; the file itself, its links and all, is judged as it is read.
            ValidateFilePath(Support::drovo_wstring(path));
            // Assigned only when the read succeeds, so a failed read leaves the previous value. An
            // empty file yields an empty token, which is refused before anything is sent.
            m_subjectToken = GetSubjectTokenFromFile(path, format);
        }
        else
        {
            const auto url = m_credentialSource.FindMember("url");
            if (url != m_credentialSource.MemberEnd())
            {
                GetSubjectTokenFromUrl(url->value.GetString(), format);
            }
        }
        return m_subjectToken;
    }

    std::string KWorkforceAuth::GetSubjectTokenFromFile(const std::string& in_path, SubjectTokenFormat in_format) const
    {
        ENTRANCE_LOG(m_log, NS, "KWorkforceAuth", "GetSubjectTokenFromFile", "+++++ enter +++++");
        std::string token;
        std::string reason;
        const std::optional<std::string> content = ReadCredentialFile(
            in_path, "credential_source.file", m_settings.m_timeoutMs, CREDENTIAL_FILE_MAX_BYTES, reason);
        // A file that cannot be read (refused for its links, owner or mode; not there) is named with
        // the reason, as a key file or a bundle is: the exchange could only say it had no token.
        if (!content)
        {
            // Does not return, which is what makes dereferencing content below valid.
            ThrowInvalidFile(in_path, "The file cannot be read: " + reason + ".");
        }
        // Line ends are dropped wherever they stand, not just at the end: "abc\r\ndef\n" becomes
        // "abcdef". Blanks and tabs are kept and become part of the token.
        for (const char c : *content)
        {
            if (('\n' != c) && ('\r' != c))
            {
                token += c;
            }
        }
        // Checked after the read, so an unreadable file is reported as such even when the format
        // is JSON.
        if (SUBJECT_TOKEN_FORMAT_JSON == in_format)
        {
            ThrowInvalidFile(in_path, "JSON is not a supported subject token file format.");
        }
        return token;
    }

    void KWorkforceAuth::GetSubjectTokenFromUrl(const std::string&, SubjectTokenFormat) const
    {
        ENTRANCE_LOG(m_log, NS, "KWorkforceAuth", "GetSubjectTokenFromUrl", "+++++ enter +++++");
        DROVO_THROW(Support::MakeError(
            KMessage::UnsupportedConfiguration,
            {Support::drovo_wstring(
                "Workforce authentication does not currently support retrieving subject tokens through URLs")}));
    }

    void KWorkforceAuth::RequestAccessToken()
    {
        ENTRANCE_LOG(m_log, NS, "KWorkforceAuth", "RequestAccessToken", "+++++ enter +++++");
        // Catches an empty token file, and a direct call made before any token was obtained.
        if (m_subjectToken.empty())
        {
            ThrowAuthFail("No subject token.");
        }
        // The request appends its path to the token URI unless the URI already ends with it.
        KWorkforceTokenRequest request(m_log, m_tokenUri);
        request.BuildWorkforceTokenRequestBody(m_audience, m_scopes, m_subjectToken, m_subjectTokenType,
                                               m_workforcePoolUserProject);
        // Must precede the response, whose constructor takes the request's sent secrets to remove
        // them from refusal messages, and Execute, which registers them for masking in the log.
        request.AddSentSecret(m_subjectToken);
        KAuthTokenResponse response(m_log, request);
        // Also runs the response's PostProcess, which raises for any status but 200 and for an
        // answer without a usable access token.
        Execute(request, response);
        // Reached only after a successful exchange, so a failed refresh keeps the earlier
        // credentials. GetAuthCredentials dereferences m_credentials right after the refresh and
        // relies on this call having created it.
        StoreCredentials(response);
    }
}
