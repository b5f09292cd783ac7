/*
 * Collects an external-account configuration and turns it into an authentication object. The
 * Builder's constructor puts defaults into a map of strings, which setters and ParseConfiguration
 * then overwrite key by key, the last write winning. Build classifies the audience through
 * GetPoolType, goes on only for a workforce pool, and requires the token URL to lie on a trusted
 * authority. Those authorities are kept apart from the map and grow only through TrustTokenUrl.
 * The KExternalAuth constructor finally copies the values out of the map and parses and checks the
 * credential source.
 */
#include "Driver/KevraAPI/Authentication/ExternalAccount/KExternalAuth.h"

#include "Driver/KevraAPI/Authentication/ExternalAccount/KWorkforceAuth.h"
#include "Driver/Utils/KCredentialFile.h"
#include "Driver/Utils/KMessages.h"
#include "Support/Exceptions/MessageCatalogue.h"
#include "Support/PlatformAbstraction/SafeRegex.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace Drovo::Kevra::Authentication::ExternalAccount
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KExternalAuth";

        // Whole-audience patterns; the host's dots stay unescaped as the service writes them.
        const std::string& WorkforcePattern()
        {
            // The string is allocated once and deliberately never destroyed, so it stays usable
            // even while other statics are being torn down at exit.
            static const std::string& s_pattern =
                *new const std::string("^//" + std::string(IAM_HOST) + "/locations/.+/workforcePools/.+/providers/.+$");
            return s_pattern;
        }

        const std::string& WorkloadPattern()
        {
            // This form needs /projects/ right after the host where the workforce form needs
            // /locations/, so one audience cannot match both.
            static const std::string& s_pattern = *new const std::string(
                "^//" + std::string(IAM_HOST) + "/projects/.+/locations/.+/workloadIdentityPools/.+/providers/.+$");
            return s_pattern;
        }

        // Find only searches, so it is the ^ and $ in the patterns that make this a match of the
        // whole text. Each ".+" needs at least one character and may also span slashes.
        bool Matches(const std::string& in_pattern, const std::string& in_text)
        {
            Support::SafeRegex regex(in_pattern.c_str(), 0);
            const Support::drovo_wstring text(in_text);
            regex.SetText(text);
            return regex.Find(0);
        }

        // Being noreturn, this can end a switch case in Build without a break.
        [[noreturn]] void ThrowUnsupported(const std::string& in_reason)
        {
            DROVO_THROW(Support::MakeError(KMessage::UnsupportedConfiguration, {Support::drovo_wstring(in_reason)}));
        }

        [[noreturn]] void ThrowInvalidFile(const std::string& in_what, const std::string& in_reason)
        {
            DROVO_THROW(Support::MakeError(KMessage::InvalidFile,
                                           {Support::drovo_wstring(in_what), Support::drovo_wstring(in_reason)}));
        }

        [[noreturn]] void ThrowBadCredentialSource(const std::string& in_reason)
        {
            DROVO_THROW(Support::MakeError(KMessage::AuthFailGeneralError, {Support::drovo_wstring(in_reason)}));
        }

        // Writes a JSON value back as text without extra whitespace, which lets the string map
        // hold nested objects: {"file": "t"} becomes {"file":"t"}, and the number 5 becomes "5".
        std::string Compact(const KJsonValue& in_value)
        {
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            in_value.Accept(writer);
            return std::string(buffer.GetString(), buffer.GetSize());
        }

        // The members a credential source may hold, each of its own JSON type: a value of another
        // type is refused here rather than misread later.
        void CheckCredentialSource(const KJsonDocument& in_source)
        {
            // Text such as 5 or [] parses as JSON but has no members, and FindMember may be called
            // on an object only, so this test comes first.
            if (!in_source.IsObject())
            {
                ThrowBadCredentialSource("Credential source is not a valid JSON.");
            }
            // Either member may be absent; only one that is present with another type, such as
            // "file": 1, is refused.
            for (const char* name : {"file", "url"})
            {
                const auto member = in_source.FindMember(name);
                if ((member != in_source.MemberEnd()) && !member->value.IsString())
                {
                    ThrowBadCredentialSource(std::string("Credential source member \"") + name +
                                             "\" must be a string.");
                }
            }
            const auto format = in_source.FindMember("format");
            if (format != in_source.MemberEnd())
            {
                // IsObject is tested first because the lookups after it need an object. A format
                // of {} or {"type":"json"} passes; "json" or {"type":1} is refused.
                const bool typeIsString =
                    format->value.IsObject() && ((format->value.FindMember("type") == format->value.MemberEnd()) ||
                                                 format->value.FindMember("type")->value.IsString());
                if (!typeIsString)
                {
                    ThrowBadCredentialSource("Credential source member \"format\" must be an object whose \"type\" "
                                             "is a string.");
                }
            }
        }

        std::string Lower(std::string in_text)
        {
            // The parameter is unsigned char because tolower is undefined for negative values,
            // which a plain char above 127 may have.
            std::transform(in_text.begin(), in_text.end(), in_text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return in_text;
        }
    }

    bool IsWorkforcePool(const std::string& in_audience)
    {
        return Matches(WorkforcePattern(), in_audience);
    }

    bool IsWorkloadPool(const std::string& in_audience)
    {
        return Matches(WorkloadPattern(), in_audience);
    }

    // Reduces a URL to a lower-case "host:port" so that two URLs can be compared by the server
    // they name. With the https scheme, "Host/v1/token" and "host:443" both give "host:443". An
    // empty result means the URL cannot be used: another scheme, no host, or user information
    // before the host.
    std::string HttpsAuthority(const std::string& in_url)
    {
        constexpr std::string_view SCHEME = "https://";
        if ((in_url.size() <= SCHEME.size()) || (Lower(in_url.substr(0, SCHEME.size())) != SCHEME))
        {
            return std::string();
        }
        // Without a path, query or fragment, end is npos; the count is then still larger than the
        // text and substr stops at its end.
        const std::size_t end = in_url.find_first_of("/?#", SCHEME.size());
        std::string authority = Lower(in_url.substr(SCHEME.size(), end - SCHEME.size()));
        // An '@' is refused because the text before it is not the host, though it can look like
        // one.
        if (authority.empty() || (std::string::npos != authority.find('@')))
        {
            return std::string();
        }
        // Colons inside an IPv6 literal are not port separators. In "[a::b]" the last colon is at
        // 3, before the bracket at 5, so ":443" is added; in "[a::b]:8443" the colon at 6 follows
        // the bracket and the port is kept.
        const std::size_t colon = authority.rfind(':');
        const std::size_t bracket = authority.rfind(']');
        if ((std::string::npos == colon) || ((std::string::npos != bracket) && (colon < bracket)))
        {
            authority += ":443";
        }
        return authority;
    }

    // ---- Builder ----

    KExternalAuth::Builder::Builder(Support::ILogger* in_log, CorvalynApi::V3::KClientSettings in_settings,
                                    std::string in_stsUri)
        : AbstractBuilder(in_log, std::move(in_settings)), m_scopes(GetDefaultScopes())
    {
        // The type, subject token type and token URL set here guarantee that these keys exist,
        // which Build and the KExternalAuth constructor rely on when they read them with at().
        m_authType = KAuthType(EXTERNAL_ACCOUNT);
        m_configuration[std::string(ExternalAccountKeys::TYPE)] = std::string(ExternalAccountKeys::EXTERNAL_ACCOUNT_TYPE);
        m_configuration[std::string(ExternalAccountKeys::SUBJECT_TOKEN_TYPE)] =
            std::string(ExternalAccountKeys::ID_TOKEN_TYPE);
        // Must come before the move below, which gives the string away. If in_stsUri is not a
        // usable https URL, nothing is trusted, and Build refuses any token URL until
        // TrustTokenUrl adds an authority.
        TrustTokenUrl(in_stsUri);
        m_configuration[std::string(ExternalAccountKeys::TOKEN_URL)] = std::move(in_stsUri);
    }

    KExternalAuth::Builder& KExternalAuth::Builder::SetAudience(std::string in_audience)
    {
        return SetProperty(std::string(ExternalAccountKeys::AUDIENCE), std::move(in_audience));
    }

    KExternalAuth::Builder& KExternalAuth::Builder::SetWorkforcePoolUserProject(std::string in_project)
    {
        return SetProperty(std::string(ExternalAccountKeys::WORKFORCE_POOL_USER_PROJECT), std::move(in_project));
    }

    KExternalAuth::Builder& KExternalAuth::Builder::SetSubjectTokenType(std::string in_type)
    {
        return SetProperty(std::string(ExternalAccountKeys::SUBJECT_TOKEN_TYPE), std::move(in_type));
    }

    // Changes the URL only. If it names another host or port, TrustTokenUrl must be called for it
    // as well, or Build throws.
    KExternalAuth::Builder& KExternalAuth::Builder::SetTokenUrl(std::string in_url)
    {
        return SetProperty(std::string(ExternalAccountKeys::TOKEN_URL), std::move(in_url));
    }

    KExternalAuth::Builder& KExternalAuth::Builder::SetType(std::string in_type)
    {
        return SetProperty(std::string(ExternalAccountKeys::TYPE), std::move(in_type));
    }

    // Replaces an earlier value without checking the new one; the pool type, required properties
    // and token URL are judged in Build.
    KExternalAuth::Builder& KExternalAuth::Builder::SetProperty(const std::string& in_key, std::string in_value)
    {
        m_configuration[in_key] = std::move(in_value);
        return *this;
    }

    // Parses only to refuse text that is not a JSON object; the original text is what gets stored.
    // The types of its members are checked later, in the KExternalAuth constructor.
    KExternalAuth::Builder& KExternalAuth::Builder::SetCredentialSource(const std::string& in_json)
    {
        KJsonDocument source;
        source.Parse(in_json.data(), in_json.size());
        if (source.HasParseError() || !source.IsObject())
        {
            ThrowBadCredentialSource("Credential source is not a valid JSON.");
        }
        return SetProperty(std::string(ExternalAccountKeys::CREDENTIAL_SOURCE), in_json);
    }

    // The token is held outside the configuration map, so ParseConfiguration cannot set or replace
    // it.
    KExternalAuth::Builder& KExternalAuth::Builder::SetSubjectToken(std::string in_token)
    {
        m_subjectToken = std::move(in_token);
        return *this;
    }

    // Adds to the default scopes taken in the constructor rather than replacing them.
    KExternalAuth::Builder& KExternalAuth::Builder::AddScope(std::string in_scope)
    {
        m_scopes.insert(std::move(in_scope));
        return *this;
    }

    // Calls add up, so several authorities can be trusted at once. A URL without a usable https
    // authority is ignored without an error and surfaces only when Build finds no match.
    KExternalAuth::Builder& KExternalAuth::Builder::TrustTokenUrl(const std::string& in_url)
    {
        const std::string authority = HttpsAuthority(in_url);
        if (!authority.empty())
        {
            m_trustedTokenAuthorities.insert(authority);
        }
        return *this;
    }

    // Lays the members of a JSON object, given as a file name or as the text itself, over the
    // current configuration. Keys the object does not name keep their values, including the
    // constructor's defaults.
    KExternalAuth::Builder& KExternalAuth::Builder::ParseConfiguration(const std::string& in_fileOrJson)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ParseConfiguration", "+++++ enter +++++");
        std::string text;
        const std::filesystem::path path(in_fileOrJson);
        // Found once, links and all, and read from what was found. The text of a configuration is
        // no file name: a string that leads to nothing means "no such file", and the argument is
        // the configuration itself; anything at the name, refused or not, is the file.
        const Support::CredentialFileFound found = Support::FindCredentialFile(in_fileOrJson.c_str());
        const bool isFile = found.NamesSomething();
        if (isFile)
        {
            const std::string extension = path.extension().string();
            // A descriptor's name (a process substitution's /dev/fd/63) has no ending: its text is
            // judged instead, as a configuration below.
            if ((".json" != extension) && !NamesADescriptor(in_fileOrJson))
            {
                ThrowInvalidFile(in_fileOrJson, "File type not supported: " + extension + ".");
            }
            std::string reason;
            const std::optional<std::string> content = ReadCredentialFile(
                found, in_fileOrJson, "KeyFilePath", m_settings.m_timeoutMs, CREDENTIAL_FILE_MAX_BYTES, reason);
            if (!content)
            {
                ThrowInvalidFile(in_fileOrJson, "The file cannot be read: " + reason + ".");
            }
            // JSON permits raw line breaks between tokens but not within strings. Dropping them
            // lets a string wrapped over two lines, "ab" then "cd", be read as "abcd"; escaped \n
            // sequences are two ordinary characters and stay. Text passed directly is not altered
            // this way.
            for (const char c : *content)
            {
                if (('\n' != c) && ('\r' != c))
                {
                    text += c;
                }
            }
        }
        else
        {
            text = in_fileOrJson;
        }
        // The text itself is never quoted in an error: it may come from a sensitive setting.
        const std::string what = isFile ? in_fileOrJson : std::string("(configuration text)");
        KJsonDocument document;
        document.Parse(text.data(), text.size());
        if (document.HasParseError())
        {
            ThrowInvalidFile(what, "File is not a JSON.");
        }
        // An array or a bare number parses without error, but the member loop below needs an
        // object.
        if (!document.IsObject())
        {
            ThrowInvalidFile(what, "The configuration is not a JSON object.");
        }
        for (auto member = document.MemberBegin(); member != document.MemberEnd(); ++member)
        {
            // Strings are stored without their quotes, other values as JSON text. A credential
            // source given as an object therefore arrives as text that the KExternalAuth
            // constructor can parse again.
            m_configuration[member->name.GetString()] =
                member->value.IsString() ? std::string(member->value.GetString(), member->value.GetStringLength())
                                         : Compact(member->value);
        }
        return *this;
    }

    // Has two ways to refuse: a wrong type or an unrecognised audience returns UNUSABLE_POOL,
    // while a missing or empty required property throws and names it. The type is judged first, so
    // a configuration of another type never reports a missing property.
    KPoolType KExternalAuth::Builder::GetPoolType() const
    {
        const auto type = m_configuration.find(std::string(ExternalAccountKeys::TYPE));
        if ((type == m_configuration.end()) || (ExternalAccountKeys::EXTERNAL_ACCOUNT_TYPE != type->second))
        {
            return UNUSABLE_POOL;
        }
        // Always throws, so the code after each call may rely on the property being present and
        // not empty.
        const auto missing = [](std::string_view in_name)
        {
            DROVO_THROW(Support::MakeError(KMessage::MissingExternalAccountProperty,
                                           {Support::drovo_wstring("{ " + std::string(in_name) + " }")}));
        };
        const auto audience = m_configuration.find(std::string(ExternalAccountKeys::AUDIENCE));
        if ((audience == m_configuration.end()) || audience->second.empty())
        {
            missing(ExternalAccountKeys::AUDIENCE);
        }
        if (IsWorkforcePool(audience->second))
        {
            // The user project is required for workforce pools only; a workload audience is
            // classified without it.
            const auto project = m_configuration.find(std::string(ExternalAccountKeys::WORKFORCE_POOL_USER_PROJECT));
            if ((project == m_configuration.end()) || project->second.empty())
            {
                missing(ExternalAccountKeys::WORKFORCE_POOL_USER_PROJECT);
            }
            return WORKFORCE_POOL;
        }
        return IsWorkloadPool(audience->second) ? WORKLOAD_POOL : UNUSABLE_POOL;
    }

    std::shared_ptr<IAuth> KExternalAuth::Builder::Build() const
    {
        // Only a workforce pool leaves this switch; the other two cases throw.
        switch (GetPoolType())
        {
            case WORKLOAD_POOL:
                ThrowUnsupported("Workload is not currently supported.");
            case UNUSABLE_POOL:
                ThrowUnsupported("Invalid BYOID configuration.");
            case WORKFORCE_POOL:
                break;
        }
        const std::string& tokenUrl = m_configuration.at(std::string(ExternalAccountKeys::TOKEN_URL));
        const std::string authority = HttpsAuthority(tokenUrl);
        // Only host and port are compared. With "host:443" trusted, any path on that host passes,
        // while "host:8443" is refused. A token_url read by ParseConfiguration replaces the URL
        // but adds nothing to the trusted set, so a configuration cannot approve its own server.
        if (authority.empty() || (0 == m_trustedTokenAuthorities.count(authority)))
        {
            ThrowUnsupported("The token_url " + tokenUrl +
                             " is not an https URL of the configured security token service.");
        }
        return std::make_shared<KWorkforceAuth>(*this);
    }

    // ---- KExternalAuth ----

    KExternalAuth::KExternalAuth(const Builder& in_builder)
        : KAbstractAuth(in_builder), m_scopes(in_builder.m_scopes), m_subjectToken(in_builder.m_subjectToken)
    {
        // The at() calls throw std::out_of_range for an absent key. The builder's constructor
        // supplies the token URL and subject token type, but the audience has no default and is
        // only assured by the GetPoolType check in Build.
        m_tokenUri = in_builder.m_configuration.at(std::string(ExternalAccountKeys::TOKEN_URL));
        m_audience = in_builder.m_configuration.at(std::string(ExternalAccountKeys::AUDIENCE));
        m_subjectTokenType = in_builder.m_configuration.at(std::string(ExternalAccountKeys::SUBJECT_TOKEN_TYPE));
        // The credential source is optional: when absent or empty, the document stays unparsed and
        // no check is made.
        const auto source = in_builder.m_configuration.find(std::string(ExternalAccountKeys::CREDENTIAL_SOURCE));
        if ((source != in_builder.m_configuration.end()) && !source->second.empty())
        {
            m_credentialSourceText = source->second;
            // Parsed here even though SetCredentialSource has done so, because ParseConfiguration
            // and SetProperty can store any text under this key. A configuration value of "abc"
            // arrives without quotes and fails here; the number 5 parses and is refused by
            // CheckCredentialSource.
            m_credentialSource.Parse(m_credentialSourceText.data(), m_credentialSourceText.size());
            if (m_credentialSource.HasParseError())
            {
                ThrowBadCredentialSource("Credential source is not a valid JSON.");
            }
            CheckCredentialSource(m_credentialSource);
        }
    }

    KExternalAuth::~KExternalAuth() = default;
}
