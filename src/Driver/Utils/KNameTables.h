// The driver's fixed vocabulary that is not REST, escape or classifier text: property defaults held
// as constants, table types, authentication mechanisms, job states, the keys of credential files
// and token requests, Avro schema keys and the labels of the HTTP transport. Everything here is
// constant data, read from any thread without a lock. Name tables match whole names exactly and
// case-sensitively unless a comment says otherwise; a lookup that must find its key and does not
// raises std::out_of_range("invalid map<K, T> key").
#ifndef DROVO_DRIVER_UTILS_KNAMETABLES_H
#define DROVO_DRIVER_UTILS_KNAMETABLES_H

#include "Driver/Utils/KAbstractEnumType.h"
#include "Support/drovo_wstring.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace Drovo::Kevra
{
    // ---- Property defaults held as constants ----
    inline constexpr std::string_view DEFAULT_LARGE_RESULTS_DATASET = "_cvodbc_temp_tables";
    inline constexpr std::string_view DEFAULT_SUBJECT_TOKEN_TYPE = "urn:ietf:params:oauth:token-type:id_token";
    inline constexpr std::string_view DEFAULT_TOKEN_EXCHANGE_URL = "https://sts.ombrixapis.com/v1/token";

    // ---- Table types ----
    enum TableTypeEnum : std::int32_t
    {
        TABLE_TYPE_TABLE = 0,
        TABLE_TYPE_VIEW = 1,
        TABLE_TYPE_EXTERNAL = 2,
        TABLE_TYPE_MATERIALIZED_VIEW = 3,
        TABLE_TYPE_SNAPSHOT = 4,
        // What a type text outside the table becomes.
        TABLE_TYPE_UNSUPPORTED = 5
    };

    class KTableType : public KAbstractEnumType<TableTypeEnum>
    {
    public:
        explicit KTableType(TableTypeEnum in_value) : KAbstractEnumType(in_value) {}
        // The service's type text; one outside the table gives TABLE_TYPE_UNSUPPORTED and stays
        // the type's name.
        explicit KTableType(const std::string& in_name);

        const std::string& ToString() const override;

    private:
        // The text of a type outside the table, as the service named it.
        std::string m_receivedName;
        bool m_hasReceivedName = false;

    public:
        // The five types the catalog lists; tables of any other type are skipped.
        static const std::set<TableTypeEnum>& GetSupportedTypes();
    };

    // ---- Authentication mechanisms ----
    // 3 is a valid mechanism number without a name, a display name or an authenticator.
    enum AuthTypeEnum : std::int32_t
    {
        SERVICE_ACCOUNT_JWT = 0,
        USER_ACCOUNT = 1,
        USER_ACCOUNT_INTERACTIVE = 2,
        AUTH_TYPE_3 = 3,
        EXTERNAL_ACCOUNT = 4
    };

    class KAuthType : public KAbstractEnumType<AuthTypeEnum>
    {
    public:
        // A number outside 0 to 4 raises "KOAuthUnknownMech" (28000) with the number as text.
        explicit KAuthType(std::int32_t in_value = SERVICE_ACCOUNT_JWT);
        // A name of the table (note the trailing space of "USER_ACCOUNT_INTERACTIVE ").
        explicit KAuthType(const std::string& in_name);

        const std::string& ToString() const override;
        // "Service Authentication", "User Authentication" or "External Account Authentication".
        const Support::drovo_wstring& GetDisplayName() const;
    };

    // ---- Job states ----
    enum JobStateEnum : std::int32_t
    {
        JOB_STATE_DONE = 0,
        JOB_STATE_PENDING = 1,
        JOB_STATE_RUNNING = 2
    };

    class KJobState : public KAbstractEnumType<JobStateEnum>
    {
    public:
        explicit KJobState(JobStateEnum in_value = JOB_STATE_DONE) : KAbstractEnumType(in_value) {}
        const std::string& ToString() const override;
    };

    // ---- External-account (workforce identity) configuration and token exchange ----
    namespace ExternalAccountKeys
    {
        inline constexpr std::string_view TYPE = "type";
        inline constexpr std::string_view AUDIENCE = "audience";
        inline constexpr std::string_view SUBJECT_TOKEN_TYPE = "subject_token_type";
        inline constexpr std::string_view TOKEN_URL = "token_url";
        inline constexpr std::string_view CREDENTIAL_SOURCE = "credential_source";
        inline constexpr std::string_view WORKFORCE_POOL_USER_PROJECT = "workforce_pool_user_project";
        inline constexpr std::string_view EXTERNAL_ACCOUNT_TYPE = "external_account";
        inline constexpr std::string_view ID_TOKEN_TYPE = "urn:ietf:params:oauth:token-type:id_token";
        inline constexpr std::string_view TOKEN_PATH = "v1/token";
    }

    enum SubjectTokenFormat : std::int32_t
    {
        SUBJECT_TOKEN_FORMAT_TEXT = 0,
        SUBJECT_TOKEN_FORMAT_JSON = 1
    };
    const std::string& GetSubjectTokenFormatName(SubjectTokenFormat in_format);
    // Ignores letter case.
    SubjectTokenFormat GetSubjectTokenFormat(const std::string& in_name);

    // ---- OAuth scopes ----
    // The scope every builder starts from.
    const std::set<std::string>& GetDefaultScopes();
    // The file-storage scope added when "RequestOmbrixBrelmScope" is on.
    inline constexpr std::string_view FILE_STORAGE_SCOPE = "https://www.ombrixapis.com/auth/brelm";

    // ---- Token requests and responses ----
    namespace TokenKeys
    {
        inline constexpr std::string_view GRANT_TYPE = "grant_type";
        inline constexpr std::string_view ASSERTION = "assertion";
        inline constexpr std::string_view JWT_BEARER_GRANT = "urn:ietf:params:oauth:grant-type:jwt-bearer";
        inline constexpr std::string_view AUTHORIZATION_CODE = "authorization_code";
        inline constexpr std::string_view CODE = "code";
        inline constexpr std::string_view REDIRECT_URI = "redirect_uri";
        inline constexpr std::string_view CLIENT_ID = "client_id";
        inline constexpr std::string_view CLIENT_SECRET = "client_secret";
        inline constexpr std::string_view REFRESH_TOKEN = "refresh_token";
        inline constexpr std::string_view RESPONSE_TYPE = "response_type";
        inline constexpr std::string_view SCOPE = "scope";
        inline constexpr std::string_view AUTHORIZATION_PATH = "o/oauth2/auth";
        inline constexpr std::string_view PRETTY_PRINT = "prettyPrint";
        inline constexpr std::string_view PRETTY_PRINT_VALUE = "false";
        inline constexpr std::string_view TOKEN_PATH = "token";
        inline constexpr std::string_view TYPE = "type";
        inline constexpr std::string_view AUTHORIZED_USER = "authorized_user";
        // The interactive sign-in's redirect base: the local machine over plain HTTP, port added later.
        // The listener binds 127.0.0.1 only: "localhost" may resolve to ::1 first.
        inline constexpr std::string_view LOOPBACK_REDIRECT_BASE = "http://127.0.0.1";
    }

    // ---- Service-account key files ----
    namespace ServiceAccountKeys
    {
        inline constexpr std::string_view TYPE = "type";
        inline constexpr std::string_view SERVICE_ACCOUNT = "service_account";
        inline constexpr std::string_view PRIVATE_KEY = "private_key";
        inline constexpr std::string_view PRIVATE_KEY_ID = "private_key_id";
        inline constexpr std::string_view CLIENT_EMAIL = "client_email";
        inline constexpr std::string_view JSON_EXTENSION = ".json";
        // Refused.
        inline constexpr std::string_view P12_EXTENSION = ".p12";
        inline constexpr std::string_view ASSERTION_SEPARATOR = ".";
    }

    // ---- Avro schema keys of storage read results ----
    namespace AvroKeys
    {
        inline constexpr std::string_view TYPE = "type";
        inline constexpr std::string_view FIELDS = "fields";
        inline constexpr std::string_view ITEMS = "items";
        inline constexpr std::string_view LOGICAL_TYPE = "logicalType";
        inline constexpr std::string_view PRECISION = "precision";
        inline constexpr std::string_view SCALE = "scale";
        inline constexpr std::string_view DISPLAY_NAME = "displayName";
        inline constexpr std::string_view DECIMAL = "decimal";
        inline constexpr std::string_view DATETIME = "datetime";
        inline constexpr std::string_view TIMESTAMP_MICROS = "timestamp-micros";
        inline constexpr std::string_view TIME_MICROS = "time-micros";
    }

    // ---- HTTP transport ----
    // Ends with a space: the access token follows.
    inline constexpr std::string_view AUTHORIZATION_BEARER_PREFIX = "Authorization: Bearer ";
    // Its first group is the three-digit status of a received header line.
    inline constexpr std::string_view HTTP_STATUS_LINE_PATTERN = "^\\s*HTTP/[\\d.]+?\\s+(\\d{3})\\s+.*";
    // Indexed by the transfer library's debug information type.
    inline constexpr std::array<std::string_view, 8> CURL_DEBUG_LABELS = {
        "CURLINFO_TEXT",     "CURLINFO_HEADER_IN",   "CURLINFO_HEADER_OUT",   "CURLINFO_DATA_IN",
        "CURLINFO_DATA_OUT", "CURLINFO_SSL_DATA_IN", "CURLINFO_SSL_DATA_OUT", "CURLINFO_END"};

    // ---- Message keys recognised outside the driver's own catalogue ----
    // The date parser's error, after which a short date text is parsed a second, lenient way.
    inline constexpr std::u16string_view INVALID_DATE_FORMAT_KEY = u"InvalidDateFormat";
}

#endif
