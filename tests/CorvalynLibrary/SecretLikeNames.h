// Names people give a secret, for the tables that run them through every road of a setting.
#ifndef DROVO_TESTS_CORVALYNLIBRARY_SECRETLIKENAMES_H
#define DROVO_TESTS_CORVALYNLIBRARY_SECRETLIKENAMES_H

namespace DrovoTest
{
    // Names people give a secret: names holding a secret's word, typos of one, and the driver's
    // own secrets' names written as people write them (case, "_", "-", blanks of
    // every kind, full-width letters, invisible characters, marks, letters of other scripts that
    // look Latin). With the driver's own secrets' names, the table of every road:
    // the logs, the trace and the diagnostics of a connect, and what a setup request stores.
    inline constexpr const char* SECRET_LIKE_NAMES[] = {
        "Passwd", "ProxyPass", "Pass", "Passphrase", "Passcode", "DbPassword", "ProxyPassword", "Credential",
        "Credentials", "Creds", "Bearer", "BearerToken", "Auth", "AuthToken", "AccessToken", "Token", "Secret",
        "SecretKey", "PrivateKey", "ApiKey", "api_key", "x-api-key", "MyPwd", "Pwd2", "OAuthClientSecret",
        "RefreshTkn", "RefreshTokn", "ClinetScret", "ClientSecert", "ClientSecrte", "client_secret",
        "CLIENT-SECRET", "Client Secret", "ClientSecr\u00E9t",
        "\uFF23\uFF4C\uFF49\uFF45\uFF4E\uFF54\uFF33\uFF45\uFF43\uFF52\uFF45\uFF54", "\uFF30\uFF37\uFF24",
        "\uFF30\uFF41\uFF53\uFF53\uFF57\uFF4F\uFF52\uFF44", "ClientSecre\u200Bt", "P\u200BWD", "Key\u200DFilePath",
        "Proxy\u00ADPwd", "\u0421lientSecret", "Refresh\u0422oken", "K\u0435yFilePath", "\u0420WD", "Pr\u043ExyPwd",
        "\u03A1WD", "Client\u00A0Secret", "Client\u3000Secret", "Client\u2013Secret"};
}

#endif
