/*
 * Trades a service account's private key for access tokens by way of signed assertions. The
 * KServiceAuth constructor reads the key, checks its fields and moves them into a KJWTBuilder.
 * RefreshCredential then has that builder make and sign a JWT for the current time, posts it as a
 * form and stores the answer. The key text is decoded only when signing, so a damaged key or a
 * wrong pass phrase shows at a refresh and not at construction.
 */
#include "Driver/KevraAPI/Authentication/ServiceAccount/KServiceAuth.h"

#include "Driver/KevraAPI/Authentication/KKeyText.h"
#include "Driver/Utils/KCodecs.h"
#include "Driver/Utils/KMessages.h"
#include "Support/Exceptions/MessageCatalogue.h"

#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace Drovo::Kevra::Authentication::ServiceAccount
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr std::string_view JWT_HEADER = R"({"alg":"RS256","typ":"JWT"})";
        constexpr std::int64_t ASSERTION_LIFETIME_SECONDS = 3600;
        constexpr const char* DEFAULT_OAUTH2_AUDIENCE = "https://oauth2.ombrixapis.com";

        [[noreturn]] void Throw(KMessage in_id)
        {
            DROVO_THROW(Support::MakeError(in_id));
        }

        // Passed through OpenSSL to the callback and back. m_asked records that the key text
        // wanted a pass phrase, which lets Sign tell an encrypted key from an unreadable one.
        struct PassPhrase
        {
            const std::string* m_text;
            bool m_asked = false;
        };

        // Hands OpenSSL the caller's pass phrase; with none, the read fails instead of guessing.
        int PassPhraseCallback(char* out_buffer, int in_size, int, void* in_data)
        {
            auto* phrase = static_cast<PassPhrase*>(in_data);
            phrase->m_asked = true;
            // The size test also protects the cast below, where a negative size would become a
            // huge one. Returning -1 tells OpenSSL that there is no pass phrase.
            if (phrase->m_text->empty() || (in_size <= 0))
            {
                return -1;
            }
            // The copy is bounded by OpenSSL's buffer, and the returned length stands in for a
            // terminator.
            const std::size_t length = std::min(phrase->m_text->size(), static_cast<std::size_t>(in_size));
            std::memcpy(out_buffer, phrase->m_text->data(), length);
            return static_cast<int>(length);
        }

        // Takes the oldest entry off this thread's OpenSSL error queue. The text is cut to the
        // buffer and always terminated.
        std::string LastOpenSslError()
        {
            char text[256] = {};
            ERR_error_string_n(ERR_get_error(), text, sizeof(text));
            return text;
        }
    }

    // ---- KJWTBuilder ----

    KJWTBuilder::KJWTBuilder(Support::ILogger* in_log, std::string in_keyPassword, std::string in_scope,
                             const std::string& in_defaultAudience, std::map<std::string, std::string> in_fields)
        : m_log(in_log), m_keyPassword(std::move(in_keyPassword)), m_scope(std::move(in_scope)),
          m_codec(std::make_shared<KOpenSslCodec>(0, std::string(), std::string(), std::string()))
    {
        ENTRANCE_LOG(m_log, NS, "KJWTBuilder", "KJWTBuilder", "+++++ enter +++++");
        const auto tokenUri = in_fields.find("token_uri");
        // A token_uri that is missing or empty gives way to the default audience.
        m_audience =
            ((tokenUri != in_fields.end()) && !tokenUri->second.empty()) ? tokenUri->second : in_defaultAudience;
        // The map's operator[] yields an empty string for a missing field. An empty issuer is
        // refused below, and an empty private key fails later in Sign.
        m_issuer = in_fields["client_email"];
        m_privateKey = std::move(in_fields["private_key"]);
        m_loggedKey.Add(m_keyPassword);
        // A line that quotes the key quotes a piece of it: each line of its text (the PEM body
        // lines, between real line ends or the "\n" escapes of a JSON text) is masked on its own.
        for (std::size_t start = 0; start < m_privateKey.size();)
        {
            std::size_t end = m_privateKey.find_first_of("\r\n\\", start);
            // The last line may have no line end: it then runs to the end of the text, and start
            // moves past the size, which ends the loop.
            end = (std::string::npos == end) ? m_privateKey.size() : end;
            const std::string_view line = std::string_view(m_privateKey).substr(start, end - start);
            // A 64-character body line is registered, but a closing line of 6 characters is not,
            // since masking so short a value could blank unrelated log text. The "-----" lines
            // hold no key material.
            if ((line.size() >= 16) && !line.starts_with("-----"))
            {
                m_loggedKey.Add(line);
            }
            start = end + 1;
        }
        // Reached when neither the key nor the builder gave an email, or when the key's own
        // client_email is empty, as the builder's does not replace it.
        if (m_issuer.empty())
        {
            Throw(KMessage::OAuthJSONPrivateKeyParseFail);
        }
    }

    // A token_uri in the key shapes this claim alone; the address RefreshCredential posts to is
    // m_tokenUri.
    std::string KJWTBuilder::GetAudienceClaim() const
    {
        return WithPath(m_audience, "token");
    }

    // in_now is in seconds since the Unix epoch. With 1700000000, iat is 1700000000 and exp is
    // 1700003600. The claims go through a JSON writer, so quotes or backslashes in the key's
    // fields are escaped.
    KJwt KJWTBuilder::BuildJwt(std::int64_t in_now) const
    {
        ENTRANCE_LOG(m_log, NS, "KJWTBuilder", "BuildJwt", "+++++ enter +++++");
        KJwt jwt;
        jwt.m_header = m_codec->EncodeBase64(std::string(JWT_HEADER));

        rapidjson::StringBuffer claims;
        rapidjson::Writer<rapidjson::StringBuffer> writer(claims);
        const std::string audience = GetAudienceClaim();
        writer.StartObject();
        writer.Key("aud");
        writer.String(audience.c_str(), static_cast<rapidjson::SizeType>(audience.size()));
        writer.Key("exp");
        writer.Int64(in_now + ASSERTION_LIFETIME_SECONDS);
        writer.Key("iat");
        writer.Int64(in_now);
        writer.Key("iss");
        writer.String(m_issuer.c_str(), static_cast<rapidjson::SizeType>(m_issuer.size()));
        writer.Key("scope");
        writer.String(m_scope.c_str(), static_cast<rapidjson::SizeType>(m_scope.size()));
        writer.EndObject();
        jwt.m_claims = m_codec->EncodeBase64(std::string(claims.GetString(), claims.GetSize()));

        // The signature covers the encoded header and claims joined by a dot. The assertion must
        // repeat exactly those bytes, so neither part may be encoded anew in between.
        jwt.m_signature = Sign(jwt.m_header + "." + jwt.m_claims);
        jwt.m_assertion = jwt.m_header + "." + jwt.m_claims + "." + jwt.m_signature;
        return jwt;
    }

    // Decodes the key on each call, signs in_input with RSA and SHA-256, and returns the encoded
    // signature. A key that cannot be read and a signature that cannot be made raise different
    // errors.
    std::string KJWTBuilder::Sign(const std::string& in_input) const
    {
        ENTRANCE_LOG(m_log, NS, "KJWTBuilder", "SignEncodeSignature", "+++++ enter +++++");
        PassPhrase phrase{&m_keyPassword};
        // The decoder writes the key through this pointer. Its result code is not needed, because
        // a pointer that is still null afterwards means that no key was read.
        EVP_PKEY* decoded = nullptr;
        {
            // Only RSA keys sign these assertions: asking for nothing else spares OpenSSL the set-up of
            // every decoder it has, most of what reading a key costs.
            const std::unique_ptr<OSSL_DECODER_CTX, decltype(&OSSL_DECODER_CTX_free)> decoder(
                OSSL_DECODER_CTX_new_for_pkey(&decoded, "PEM", nullptr, "RSA", EVP_PKEY_KEYPAIR, nullptr, nullptr),
                &OSSL_DECODER_CTX_free);
            // OpenSSL advances the pointer and lowers the length as it reads, so it gets locals
            // and not the member's own state.
            const auto* data = reinterpret_cast<const unsigned char*>(m_privateKey.data());
            std::size_t length = m_privateKey.size();
            if (decoder && (1 == OSSL_DECODER_CTX_set_pem_password_cb(decoder.get(), &PassPhraseCallback, &phrase)))
            {
                OSSL_DECODER_from_data(decoder.get(), &data, &length);
            }
        }
        const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(decoded, &EVP_PKEY_free);
        if (!key)
        {
            // Entries left in the thread's queue could be taken for the failure of a later,
            // unrelated OpenSSL call, such as one on a TLS connection.
            ERR_clear_error();
            // Only an encrypted key with no pass phrase gets the specific text. A wrong pass
            // phrase also sets m_asked, but the phrase is not empty, so it ends in the general
            // parse error.
            if (phrase.m_asked && m_keyPassword.empty())
            {
                DROVO_THROW(Support::MakeError(
                    KMessage::OAuthKeyOpenFail,
                    {Support::drovo_wstring("the private key is encrypted and no pass phrase was given")}));
            }
            Throw(KMessage::OAuthJSONPrivateKeyParseFail);
        }
        // RS256 is the PKCS #1 v1.5 signature, so a key of any other type, RSA-PSS included, is
        // refused.
        if (EVP_PKEY_RSA != EVP_PKEY_get_base_id(key.get()))
        {
            Throw(KMessage::OAuthJSONPrivateKeyParseFail);
        }
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        std::vector<unsigned char> signature(static_cast<std::size_t>(EVP_PKEY_get_size(key.get())));
        // On entry the length is the room available, on return the bytes written. A 2048-bit key
        // gives 256 for both.
        std::size_t length = signature.size();
        if (!context || (1 != EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get())) ||
            (1 != EVP_DigestSign(context.get(), signature.data(), &length,
                                 reinterpret_cast<const unsigned char*>(in_input.data()), in_input.size())))
        {
            TRACE_LOG(m_log, NS, "KJWTBuilder", "SignEncodeSignature", "Raw error message: %s",
                      LastOpenSslError().c_str());
            Throw(KMessage::OAuthSignJwtFail);
        }
        return m_codec->EncodeBase64(std::string(reinterpret_cast<const char*>(signature.data()), length));
    }

    // ---- KServiceAuth::Builder ----

    KServiceAuth::Builder::Builder(Support::ILogger* in_log, CorvalynApi::V3::KClientSettings in_settings,
                                   std::string in_oauth2Uri)
        : AbstractBuilder(in_log, std::move(in_settings)), m_scopes(GetDefaultScopes())
    {
        m_authType = KAuthType(SERVICE_ACCOUNT_JWT);
        m_tokenUri = std::move(in_oauth2Uri);
    }

    // Each call makes a new authenticator that reads the key again, so a bad key raises its error
    // here.
    std::shared_ptr<IAuth> KServiceAuth::Builder::Build() const
    {
        return std::make_shared<KServiceAuth>(*this);
    }

    // Used only when the key has no client_email of its own.
    KServiceAuth::Builder& KServiceAuth::Builder::SetEmail(std::string in_email)
    {
        m_email = std::move(in_email);
        return *this;
    }

    // Takes a path or the JSON text itself; ReadKeyText tells them apart.
    KServiceAuth::Builder& KServiceAuth::Builder::SetKeyFile(std::string in_keyFile)
    {
        m_keyFile = std::move(in_keyFile);
        return *this;
    }

    KServiceAuth::Builder& KServiceAuth::Builder::SetKeyPassword(std::string in_password)
    {
        m_keyPassword = std::move(in_password);
        return *this;
    }

    // Adds to the default scopes that the constructor put in.
    KServiceAuth::Builder& KServiceAuth::Builder::AddScope(std::string in_scope)
    {
        m_scopes.insert(std::move(in_scope));
        return *this;
    }

    // ---- KServiceAuth ----

    KServiceAuth::KServiceAuth(const Builder& in_builder) : KAbstractAuth(in_builder)
    {
        ENTRANCE_LOG(m_log, NS, "KServiceAuth", "KServiceAuth", "+++++ enter +++++");
        KKeyText key = ReadKeyText(m_log, in_builder.m_keyFile, m_settings.m_timeoutMs);
        auto& fields = key.m_fields;
        const auto type = fields.find("type");
        // ReadKeyText keeps only string members, so a "type" that is a number or null counts as
        // missing too.
        if (type == fields.end())
        {
            Throw(KMessage::OAuthJSONKeyIncorrectType);
        }
        if ("service_account" != type->second)
        {
            throw KeyFileInvalidAccountTypeException(type->second);
        }
        // try_emplace leaves a client_email from the key as it is.
        fields.try_emplace("client_email", in_builder.m_email);
        if (!fields.contains("private_key") || !fields.contains("private_key_id"))
        {
            Throw(KMessage::OAuthServiceAccountError);
        }
        // The scopes are joined once, so a later AddScope on the builder does not reach this
        // authenticator. The fields are moved away and must not be read after this.
        m_jwtBuilder = std::make_unique<KJWTBuilder>(m_log, in_builder.m_keyPassword, JoinScopes(in_builder.m_scopes),
                                                     DEFAULT_OAUTH2_AUDIENCE, std::move(fields));
    }

    KServiceAuth::~KServiceAuth() = default;

    void KServiceAuth::RefreshCredential()
    {
        ENTRANCE_LOG(m_log, NS, "KServiceAuth", "RefreshCredential", "+++++ enter +++++");
        // The endpoint compares iat and exp with real time, so this must be the wall clock; a
        // steady clock has an arbitrary start.
        const auto now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
        const KJwt jwt = m_jwtBuilder->BuildJwt(now.count());
        KAuthTokenRequest request(m_log, CorvalynApi::V3::CONTENT_TYPE_FORM, m_tokenUri,
                                  std::string(TokenKeys::TOKEN_PATH));
        TRACE_LOG(m_log, NS, "KServiceAuth", "RefreshCredential", "Sending request to %s.",
                  request.GetCompleteURL().c_str());
        // The assertion is percent-encoded because form syntax gives characters such as "+" and
        // "=" a meaning of their own. The grant type is added as it stands.
        request.SetBody("assertion=" + PercentEncode(jwt.m_assertion) +
                        "&grant_type=" + std::string(TokenKeys::JWT_BEARER_GRANT) + "&prettyPrint=false");
        // The assertion is a credential for its lifetime, and its signature the part of it that
        // only the key can make: an endpoint may quote either.
        request.AddSentSecret(jwt.m_assertion);
        request.AddSentSecret(jwt.m_signature);
        KAuthTokenResponse response(m_log, request);
        // Both secrets must be added before this, so that a refusal can be searched for them. An
        // exception here skips StoreCredentials and leaves it uncalled.
        Execute(request, response);
        StoreCredentials(response);
    }
}
