// The connection's choice of authenticator, from the options SetupAuthentication checked.
#include "Driver/Core/KConnection.h"

#include "DSI/Exceptions/DSIException.h"
#include "Driver/KevraAPI/Authentication/ServiceAccount/KServiceAuth.h"
#include "Driver/KevraAPI/Authentication/UserAccount/KUserAuth.h"
#include "Driver/Utils/KMessages.h"
#include "Support/Exceptions/MessageCatalogue.h"

namespace Drovo::Kevra
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KConnection";
    }

    std::shared_ptr<IAuth> KConnection::BuildAuthenticator(const KAuthType& in_mechanism)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "BuildAuthenticator", "+++++ enter +++++");
        using namespace Authentication;
        const CorvalynApi::V3::KClientSettings clientSettings = CorvalynApi::V3::MakeClientSettings(m_settings);
        const std::string& oauth2Uri = m_settings.m_privateServiceConnectUris->GetOAuth2Uri();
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
        const auto userAccount = [&](UserAccount::KUserAuth::Builder& io_builder)
        {
            io_builder.SetRefreshOnExpiry(m_settings.m_autoRefresh);
            return io_builder.Build();
        };

        switch (in_mechanism.GetValue())
        {
            case SERVICE_ACCOUNT_JWT:
            {
                std::string keyFile = decoded(KeyFile, KeyFile_Enc);
                if (keyFile.empty())
                {
                    keyFile = decoded(KeyFilePath, KeyFilePath_Enc);
                }
                ServiceAccount::KServiceAuth::Builder builder(GetLog(), clientSettings, oauth2Uri);
                builder.SetEmail(m_propertyReader->GetSetting(Email).GetStringValue()).SetKeyFile(keyFile);
                if (m_settings.m_requestOmbrixBrelmScope)
                {
                    builder.AddScope(std::string(FILE_STORAGE_SCOPE));
                }
                builder.SetRefreshOnExpiry(m_settings.m_autoRefresh);
                try
                {
                    return builder.Build();
                }
                catch (const ServiceAccount::KeyFileInvalidAccountTypeException& in_error)
                {
                    if (TokenKeys::AUTHORIZED_USER != in_error.what())
                    {
                        DROVO_THROW(Support::MakeError(KMessage::OAuthJSONKeyIncorrectType));
                    }
                    UserAccount::KUserAuth::Builder userBuilder(GetLog(), clientSettings, oauth2Uri);
                    userBuilder.ParseKeyFile(keyFile);
                    return userAccount(userBuilder);
                }
            }
            case USER_ACCOUNT:
            case USER_ACCOUNT_INTERACTIVE:
            {
                UserAccount::KUserAuth::Builder builder(GetLog(), clientSettings, oauth2Uri);
                builder.SetClientId(ResolveClientOption(ClientId, ClientId_Enc))
                    .SetClientSecret(ResolveClientOption(ClientSecret, ClientSecret_Enc))
                    .SetRefreshToken(decoded(RefreshToken, RefreshToken_Enc));
                return userAccount(builder);
            }
            default:
                return nullptr;
        }
    }
}
