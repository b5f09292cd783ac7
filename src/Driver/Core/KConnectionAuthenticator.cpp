// The connection's choice of authenticator, from the options SetupAuthentication checked.
#include "Driver/Core/KConnection.h"

#include "DSI/Exceptions/DSIException.h"
#include "Driver/KevraAPI/Authentication/ExternalAccount/KExternalAuth.h"
#include "Driver/KevraAPI/Authentication/ServiceAccount/KServiceAuth.h"
#include "Driver/KevraAPI/Authentication/UserAccount/KUserAuth.h"
#include "Driver/Utils/KMessages.h"
#include "Support/Exceptions/MessageCatalogue.h"

namespace Drovo::Kevra
{
    namespace
    {
        // Labels passed with the log calls in this source; they affect the log text only.
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KConnection";
    }

    // Picks the credential flow for the chosen mechanism, fills that flow's builder from the
    // connection's settings and returns what it builds. A mechanism without a case of its own
    // yields null, so a caller has to test the pointer. m_privateServiceConnectUris is
    // dereferenced before the switch and must therefore be set for every mechanism, including
    // those that end in null.
    std::shared_ptr<IAuth> KConnection::BuildAuthenticator(const KAuthType& in_mechanism)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "BuildAuthenticator", "+++++ enter +++++");
        using namespace Authentication;
        const CorvalynApi::V3::KClientSettings clientSettings = CorvalynApi::V3::MakeClientSettings(m_settings);
        const std::string& oauth2Uri = m_settings.m_privateServiceConnectUris->GetOAuth2Uri();
        // Asks for a setting by its plain and its encoded key together. A DSIException becomes an
        // empty string, so the code below tests empty() and cannot tell an absent setting from one
        // that failed to decode. Other exception types still reach the caller.
        const auto decoded = [this](KConnectionPropertyKey in_plain, KConnectionPropertyKey in_encoded)
        {
            try
            {
                return m_propertyReader->GetDecodedSetting(in_plain, in_encoded).GetStringValue();
            }
            catch (const DSI::DSIException&)
            {
                return std::string();
            }
        };
        // Last step shared by the refresh token flow and the fallback from a service account key
        // file, so that both follow m_autoRefresh.
        const auto userAccount = [&](UserAccount::KUserAuth::Builder& io_builder)
        {
            io_builder.SetRefreshOnExpiry(m_settings.m_autoRefresh);
            return io_builder.Build();
        };

        switch (in_mechanism.GetValue())
        {
            case SERVICE_ACCOUNT_JWT:
            {
                // Key content wins over a key path: with both KeyFile and KeyFilePath given, the
                // path is not even read. Whichever is found goes through the same SetKeyFile call.
                std::string keyFile = decoded(KeyFile, KeyFile_Enc);
                if (keyFile.empty())
                {
                    keyFile = decoded(KeyFilePath, KeyFilePath_Enc);
                }
                ServiceAccount::KServiceAuth::Builder builder(GetLog(), clientSettings, oauth2Uri);
                builder.SetEmail(m_propertyReader->GetSetting(Email).GetStringValue()).SetKeyFile(keyFile);
                builder.SetKeyPassword(m_keyPassword);
                if (m_settings.m_requestOmbrixBrelmScope)
                {
                    INFO_LOG(GetLog(), NS, CLASS, "BuildServiceAuth",
                             "Requesting OmbrixBrelm support with service authentication.");
                    builder.AddScope(std::string(FILE_STORAGE_SCOPE));
                }
                builder.SetRefreshOnExpiry(m_settings.m_autoRefresh);
                // Only the wrong account type is handled here; any other failure of the build goes
                // to the caller unchanged.
                try
                {
                    return builder.Build();
                }
                catch (const ServiceAccount::KeyFileInvalidAccountTypeException& in_error)
                {
                    // The exception's text is compared with AUTHORIZED_USER. On a match the key
                    // file is parsed again as user credentials; with any other text the connect
                    // fails with OAuthJSONKeyIncorrectType.
                    if (TokenKeys::AUTHORIZED_USER != in_error.what())
                    {
                        DROVO_THROW(Support::MakeError(KMessage::OAuthJSONKeyIncorrectType));
                    }
                    // This builder starts afresh: the email, key password and scope given to the
                    // service builder are not carried over, and the credentials come from the key
                    // file alone.
                    UserAccount::KUserAuth::Builder userBuilder(GetLog(), clientSettings, oauth2Uri);
                    userBuilder.ParseKeyFile(keyFile);
                    return userAccount(userBuilder);
                }
            }
            case USER_ACCOUNT:
            case USER_ACCOUNT_INTERACTIVE:
            {
                // A refresh token settles the flow for both user mechanisms.
                // USER_ACCOUNT_INTERACTIVE with a token skips the browser and takes the same path
                // as USER_ACCOUNT; only the interactive mechanism with an empty token signs in
                // through the browser.
                const std::string refreshToken = decoded(RefreshToken, RefreshToken_Enc);
                if (refreshToken.empty() && (USER_ACCOUNT_INTERACTIVE == in_mechanism.GetValue()))
                {
                    // SetupAuthentication let this pass only when the application lets the driver
                    // prompt: the user signs in through the browser.
                    UserAccount::KInteractiveUserAuth::Builder builder(
                        GetLog(), clientSettings, oauth2Uri, m_settings.m_privateServiceConnectUris->GetAccountsUri());
                    builder.SetClientId(ResolveClientOption(ClientId, ClientId_Enc))
                        .SetClientSecret(ResolveClientOption(ClientSecret, ClientSecret_Enc))
                        .SetRefreshOnExpiry(m_settings.m_autoRefresh);
                    if (m_propertyReader->GetSetting(RequestOmbrixBrelmScope).GetBoolValue())
                    {
                        builder.AddScope(std::string(FILE_STORAGE_SCOPE));
                    }
                    return SignInWithBrowser(GetLog(), builder, GetBrowserLauncher()).m_authenticator;
                }
                UserAccount::KUserAuth::Builder builder(GetLog(), clientSettings, oauth2Uri);
                builder.SetClientId(ResolveClientOption(ClientId, ClientId_Enc))
                    .SetClientSecret(ResolveClientOption(ClientSecret, ClientSecret_Enc))
                    .SetRefreshToken(refreshToken);
                return userAccount(builder);
            }
            case EXTERNAL_ACCOUNT:
                return BuildExternalAuthenticator(clientSettings);
            // Covers every mechanism without a case above; null tells the caller that there is no
            // authenticator.
            default:
                return nullptr;
        }
    }

    // Describes the external account from one of two sources: a configuration, taken from KeyFile
    // or else KeyFilePath, or the separate BYOID_ options. Once a configuration is found, none of
    // the BYOID_ options is read. The refresh setting and the extra scope apply to both sources.
    std::shared_ptr<IAuth> KConnection::BuildExternalAuthenticator(const CorvalynApi::V3::KClientSettings& in_settings)
    {
        using Authentication::ExternalAccount::KExternalAuth;
        KExternalAuth::Builder builder(GetLog(), in_settings, m_settings.m_privateServiceConnectUris->GetStsUri());
        builder.SetRefreshOnExpiry(m_settings.m_autoRefresh);
        // KeyFile is asked for by its plain key only, while the path below may also be sealed.
        // VerifyAuthSettings accepts the same combination for this mechanism, so the two have to
        // change together.
        std::string configuration = m_propertyReader->GetSetting(KeyFile).GetStringValue();
        if (configuration.empty())
        {
            try
            {
                configuration = m_propertyReader->GetDecodedSetting(KeyFilePath, KeyFilePath_Enc).GetStringValue();
            }
            catch (const DSI::DSIException&)
            {
                // No configuration file: the BYOID_ options describe the account.
            }
        }
        if (!configuration.empty())
        {
            builder.ParseConfiguration(configuration);
        }
        else
        {
            // The token URL of the connection's own options is as trusted as its endpoint overrides.
            // Without one the builder keeps the connection's security token service, which is the
            // public default unless PrivateServiceConnectUris names another: the subject token never
            // goes to a host the settings did not name.
            if (m_propertyMap->GetProperty(BYOID_TokenUri).HasSetValue())
            {
                // GetValue would fall back to a default, but this branch is entered only for a
                // value that was set, so the override is what gets read and logged.
                const std::string tokenUrl = m_propertyMap->GetProperty(BYOID_TokenUri).GetValue().GetStringValue();
                WARNING_LOG(GetLog(), NS, CLASS, "BuildExternalAuthenticator",
                            "The token exchange endpoint is overridden: %s", tokenUrl.c_str());
                builder.SetTokenUrl(tokenUrl).TrustTokenUrl(tokenUrl);
            }
            // The audience is read as a required setting and the pool project as an ordinary one.
            // The subject token type comes through GetValue, which gives the property's default
            // when nothing was set.
            builder.SetAudience(m_propertyReader->GetRequiredSetting(BYOID_AudienceUri).GetStringValue())
                .SetWorkforcePoolUserProject(m_propertyReader->GetSetting(BYOID_PoolUserProject).GetStringValue())
                .SetSubjectTokenType(m_propertyMap->GetProperty(BYOID_SubjectTokenType).GetValue().GetStringValue());
            // A credential source takes precedence: when it is given, no subject token is looked
            // up at all.
            const std::string source = m_propertyReader->GetSetting(BYOID_CredentialSource).GetStringValue();
            if (!source.empty())
            {
                builder.SetCredentialSource(source);
            }
            else
            {
                // The token from GetSubjectToken is preferred. The BYOID_SubjectToken option is
                // read, as a required setting, only when that token is empty.
                const std::string subjectToken = GetSubjectToken();
                builder.SetSubjectToken(subjectToken.empty()
                                            ? m_propertyReader->GetRequiredSetting(BYOID_SubjectToken).GetStringValue()
                                            : subjectToken);
            }
        }
        if (m_settings.m_requestOmbrixBrelmScope)
        {
            builder.AddScope(std::string(FILE_STORAGE_SCOPE));
        }
        return builder.Build();
    }
}
