/*
 * Holds the driver's message catalogue as one constant table and gives read access to it. A row
 * ties a KMessage id to its message key, its diagnostic state and the component id. RowOf uses the
 * number of the id as the index, with no search, so the rows must stand in the order of the enum,
 * and a compile-time check follows the table. KCatalogue hands out the same rows as a whole, for
 * code that walks through them. The table is constexpr, so it is ready before dynamic
 * initialisation starts and can be read from several threads without a lock.
 */
#include "Driver/Utils/KMessages.h"

#include <array>

namespace Drovo::Kevra
{
    namespace
    {
        using namespace Support;
        using Id = KMessage;

        // The size comes from KMessage::Count, so one row too many does not compile, while
        // std::array by itself accepts fewer initialisers than it has places. To add a message,
        // put its enumerator before Count and its row at the same position here.
        // OperationTimedOut, for example, has the value 5 and is the sixth row; swapped with its
        // neighbour, RowOf would hand out the wrong key and state for both. The key is separate
        // text and need not follow the enumerator: CurlApiError uses CURLAPIErr and
        // TrustedCertsOpenFail uses KPOpenFail.
        constexpr std::array<MessageRow<KMessage>, static_cast<std::size_t>(KMessage::Count)> s_rows{{
            {Id::UnknownType, u"KUnknownType", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::ApiError, u"KAPIErr", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::ApiErrorAccessDenied, u"KAPIErr", DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION, K_COMPONENT_ID},
            {Id::HttpError, u"KHttpError", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::HttpErrorNoJson, u"KHttpErrorNoJson", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::OperationTimedOut, u"KOperationTimedOut", DIAG_TIMEOUT_EXPIRED, K_COMPONENT_ID},
            {Id::UnknownRequestType, u"KUnknownRequestType", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::TaskCancelled, u"KTaskCancelled", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::QueryExecFail, u"KQueryExecFail", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::InvalidQuery, u"KInvalidQuery", DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION, K_COMPONENT_ID},
            {Id::DatasetNotFound, u"KDatasetNotFound", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::LargeResultDatasetNotFound, u"KLargeResultDatasetNotFound", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::TableNotFound, u"KTableNotFound", DIAG_TABLE_NOT_FOUND, K_COMPONENT_ID},
            {Id::TransactionJobError, u"KTransactionJobError", DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION, K_COMPONENT_ID},
            {Id::ResourceNotFound, u"KResourceNotFound", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::RequestTooLarge, u"KRequestTooLarge", DIAG_INVALID_STR_OR_BUFFER_LENGTH, K_COMPONENT_ID},
            {Id::EmptyResponseCache, u"KEmptyResponseCache", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::ProxyAuthRefused, u"KProxyAuthRefused", DIAG_UNABLE_TO_CONNECT, K_COMPONENT_ID},
            {Id::TransNotSupported, u"TransNotSupported", DIAG_OPTL_FEAT_NOT_IMPLD, K_COMPONENT_ID},
            {Id::TxnLimited, u"KTxnLimited", DIAG_OPT_VAL_CHANGED, K_COMPONENT_ID},
            {Id::AuthFailGeneral, u"KAuthFailGeneral", DIAG_INVALID_AUTH_SPEC, K_COMPONENT_ID},
            {Id::AuthFail, u"KAuthFail", DIAG_INVALID_AUTH_SPEC, K_COMPONENT_ID},
            {Id::AuthFailGeneralError, u"KAuthFail", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::OAuthUnknownMech, u"KOAuthUnknownMech", DIAG_INVALID_AUTH_SPEC, K_COMPONENT_ID},
            {Id::QueryPropertiesMalformed, u"KQueryPropertiesMalformed", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::QueryPropertyKeyDuplicate, u"KQueryPropertyKeyDuplicate", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::UriListMalformed, u"KUriListMalformed", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::InvalidUrl, u"KInvalidUrl", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::InvalidFile, u"KInvalidFile", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::OpenFilesLimit, u"KOpenFilesLimit", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::CurlApiError, u"CURLAPIErr", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::InvalidBase64, u"KInvalidBase64", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::OAuthJSONKeyIncorrectType, u"KOAuthJSONKeyIncorrectType", DIAG_INVALID_AUTH_SPEC, K_COMPONENT_ID},
            {Id::OAuthJSONPrivateKeyParseFail, u"KOAuthJSONPrivateKeyParseFail", DIAG_INVALID_AUTH_SPEC,
             K_COMPONENT_ID},
            {Id::OAuthKeyOpenFail, u"KOAuthKeyOpenFail", DIAG_INVALID_AUTH_SPEC, K_COMPONENT_ID},
            {Id::OAuthNoAuthCode, u"KOAuthNoAuthCode", DIAG_INVALID_AUTH_SPEC, K_COMPONENT_ID},
            {Id::OAuthNoRefreshToken, u"KOAuthNoRefreshToken", DIAG_INVALID_AUTH_SPEC, K_COMPONENT_ID},
            {Id::OAuthServiceAccountError, u"KOAuthServiceAccountError", DIAG_INVALID_AUTH_SPEC, K_COMPONENT_ID},
            {Id::OAuthSignJwtFail, u"KOAuthSignJwtFail", DIAG_INVALID_AUTH_SPEC, K_COMPONENT_ID},
            {Id::InvalidResourceId, u"KInvalidResourceId", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::JSONParsingFailedGeneral, u"KJSONParsingFailedGeneral", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::OperationCanceled, u"KOperationCanceled", DIAG_OPER_CANCELED, K_COMPONENT_ID},
            {Id::InvalidSchemaOnlyQuery, u"KInvalidSchemaOnlyQuery", DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION, K_COMPONENT_ID},
            {Id::NoSchemaInResponse, u"KNoSchemaInResponse", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::JSONExtractNoDatasetId, u"KJSONExtractNoDatasetId", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::ParameterCountMismatch, u"KParameterCountMismatch", DIAG_WRONG_COUNT_FIELD, K_COMPONENT_ID},
            {Id::EmptyJobResponse, u"KEmptyJobResponse", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::StatementMayHaveRun, u"KStatementMayHaveRun", DIAG_COMM_LINK_FAILURE, K_COMPONENT_ID},
            {Id::StatementMayHaveRunTimeout, u"KStatementMayHaveRunTimeout", DIAG_TIMEOUT_EXPIRED, K_COMPONENT_ID},
            {Id::UnsupportedOdbcEscape, u"KUnsupportedOdbcEscape", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::UnsupportedScalarFn, u"KUnsupportedScalarFn", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::InvalidEscapeParams, u"KInvalidEscapeParams", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::InvalidEscapeInterval, u"KInvalidEscapeInterval", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::InvalidEscapeConvert, u"KInvalidEscapeConvert", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::InvalidUnsupportedSqlType, u"KInvalidUnsupportedSqlType", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::MissingExternalAccountProperty, u"KMissingExternalAccountProperty", DIAG_GENERAL_ERROR,
             K_COMPONENT_ID},
            {Id::UnsupportedConfiguration, u"KUnsupportedConfiguration", DIAG_INVALID_AUTH_SPEC, K_COMPONENT_ID},
            {Id::HighThroughputApiError, u"KHighThroughputApiError", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::AuthFailStorageApi, u"KAuthFailStorageAPI", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::TrustedCertsOpenFail, u"KPOpenFail", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::AvroTypeUnknown, u"KAvroTypeUnknown", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::AvroColumnNameMismatch, u"KAvroColumnNameMismatch", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::AvroBlockInvalid, u"KAvroBlockInvalid", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::AvroValueOutOfRange, u"KAvroValueOutOfRange", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::StorageReadModuleError, u"KStorageReadModuleError", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::InvalidPort, u"KInvalidPort", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::InvalidRowsPerBlock, u"KInvalidRowsPerBlock", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::InvalidTempTableExpiry, u"KInvalidTempTableExpiry", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::PromptUnavailable, u"KPromptUnavailable", DIAG_DIALOG_FAILED, K_COMPONENT_ID},
            {Id::ValueTooLongToStore, u"KValueTooLongToStore", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::StoredSecretUnreadable, u"KStoredSecretUnreadable", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::StoredSecretKeyFileUnusable, u"KStoredSecretKeyFileUnusable", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::ValueHoldsControlCharacter, u"KValueHoldsControlCharacter", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::NameHoldsControlCharacter, u"KNameHoldsControlCharacter", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::DataSourceFileNotWritable, u"KDataSourceFileNotWritable", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::DataSourceNameEmpty, u"KDataSourceNameEmpty", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::DataSourceNameTooLong, u"KDataSourceNameTooLong", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::NameStartsSection, u"KNameStartsSection", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::DriverSettingsNotWritable, u"KDriverSettingsNotWritable", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::LoggingValuesNotSaved, u"KLoggingValuesNotSaved", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::DataSourceNotRemoved, u"KDataSourceNotRemoved", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::CredentialFileTimedOut, u"KCredentialFileTimedOut", DIAG_TIMEOUT_EXPIRED, K_COMPONENT_ID},
            {Id::CredentialFileTooLong, u"KCredentialFileTooLong", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::DataSourceFileUnreadable, u"KDataSourceFileUnreadable", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::TrustedCertsFileRefused, u"KTrustedCertsFileRefused", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::ValueHoldsSecretSetting, u"KValueHoldsSecretSetting", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::SecretNotSealable, u"KSecretNotSealable", DIAG_GENERAL_ERROR, K_COMPONENT_ID},
            {Id::PasswordLinesKept, u"KPasswordLinesKept", DIAG_GENERAL_WARNING, K_COMPONENT_ID},
        }};
        // Runs IsCatalogue over the finished rows while compiling, so a table it refuses stops the
        // build instead of producing a wrong message in a running driver. This matters because
        // RowOf relies on position alone and does not compare the id stored in the row with the
        // one asked for. The component id is passed along because the rows repeat it one by one; a
        // row copied from another component's catalogue would carry a different one.
        static_assert(IsCatalogue(s_rows, K_COMPONENT_ID));
    }

    // Looks a row up by id and not by key, since a key can stand in more than one row: KAuthFail
    // belongs to AuthFail with the invalid authorisation state and to AuthFailGeneralError with
    // the general error state. The reference points into the static table, so it stays valid as
    // long as the driver is loaded, and the caller neither owns nor frees it.
    const MessageRow<KMessage>& RowOf(KMessage in_id) noexcept
    {
        // The enumerator's number is the index: OAuthUnknownMech is 23 and yields the
        // twenty-fourth row. in_id must be a real enumerator below Count. Count itself is 88, one
        // past the last row at 87, and operator[] does not check the range.
        return s_rows[static_cast<std::size_t>(in_id)];
    }

    // Covers the 88 rows in enum order, from UnknownType to PasswordLinesKept, so a position in
    // the span equals the number of the enumerator. The elements are const, so a caller can read
    // the rows but not change them.
    std::span<const MessageRow<KMessage>> KCatalogue() noexcept
    {
        // The array converts to a span, which is a pointer and a length; no row is copied. That
        // works only because s_rows has static storage: a span over a local array would dangle
        // after the return.
        return s_rows;
    }
}
