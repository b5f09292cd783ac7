// The remaining fixed texts of the driver layer: what a connection gives its data-store
// properties, product-setting keys, texts of the setup dialogs and the
// codec tag. Constant data, read from any thread.
#ifndef DROVO_DRIVER_UTILS_KDRIVERCONSTANTS_H
#define DROVO_DRIVER_UTILS_KDRIVERCONSTANTS_H

#include <array>
#include <string_view>

namespace Drovo::Kevra
{
    // ---- Connection texts of the information properties ----
    inline constexpr std::u16string_view TEXT_NO = u"N";
    inline constexpr std::u16string_view TEXT_YES = u"Y";
    inline constexpr std::u16string_view CATALOG_NAME_SEPARATOR = u".";
    inline constexpr std::u16string_view CATALOG_TERM = u"project";
    inline constexpr std::u16string_view SCHEMA_TERM = u"dataset";
    inline constexpr std::u16string_view DBMS_NAME = u"Corvalyn";
    inline constexpr std::u16string_view DBMS_VERSION = u"2";
    inline constexpr std::u16string_view IDENTIFIER_QUOTE = u"`";

    // ---- Product-setting keys ----
    // No built-in client id or secret: empty unless the packaging's product settings give one.
    inline constexpr std::u16string_view PRODUCT_DEFAULT_CLIENT_ID = u"default_client_id";
    inline constexpr std::u16string_view PRODUCT_DEFAULT_CLIENT_SECRET = u"default_client_secret";

    // ---- Messages ----
    inline constexpr std::string_view NO_LARGE_RESULTS_DATASET_MESSAGE = "No Large Results Dataset ID provided.";

    // ---- Setup dialogs ----
    inline constexpr std::string_view FLAG_OFF = "0";
    inline constexpr std::string_view FLAG_ON = "1";
    inline constexpr std::u16string_view SCOPE_ALL_USERS = u"For All Users";
    inline constexpr std::u16string_view SCOPE_CURRENT_USER = u"For Current User Only";
    inline constexpr std::string_view LIST_INDENT = "    ";

    // ---- Secrets ----
    // Every setting the driver treats as secret: its logs mask the value, and the data-source
    // setup stores it only in protected form (under the key followed by "_Enc"). One list for
    // both, so that nothing masked in a log is left in clear in odbc.ini.
    inline constexpr std::array<std::string_view, 16> SECRET_SETTING_KEYS{
        "ProxyPwd",        "ClientId",           "BYOID_SubjectToken",   "ClientSecret",
        "KeyFile",         "KeyFilePath",        "P12CustomPwd",         "RefreshToken",
        "Auth_AccessToken", "Auth_Client_ID",    "Auth_Client_Secret",   "Auth_RefreshToken",
        "AuthorizationUrl", "Auth_BaseRedirectUri", "Auth_CompletedRedirectUri", "ClientPrivateKeyPWD"};

    // ---- Secret codec ----
    // Appended to every text the codec stores, removed before decoding.
    inline constexpr std::string_view CODEC_TAG = "MkkagtwcUbsn";
    // Ends a secret that the data-source setup protected for every user of the machine. It holds
    // letters no hexadecimal text has, so it can never be part of the protected bytes.
    inline constexpr std::string_view SETUP_CODEC_TAG = "CorvalynOdbc";
}

#endif
