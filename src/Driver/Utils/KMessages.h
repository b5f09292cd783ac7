// The Corvalyn driver's message catalogue (component K_COMPONENT_ID, the "DrovoCorvalynODBCMessages"
// file): one row per message, named after what it reports. Raise by row:
// DROVO_THROW(Support::MakeError(KMessage::UnknownType, {name})).
// A key raised with two states has one row per state (KAPIErr). See
// Support/Exceptions/MessageCatalogue.h for the mechanism.
#ifndef DROVO_DRIVER_UTILS_KMESSAGES_H
#define DROVO_DRIVER_UTILS_KMESSAGES_H

#include "Support/Exceptions/MessageCatalogue.h"

#include <cstdint>
#include <span>

namespace Drovo::Kevra
{
    // The message component of the Corvalyn driver.
    inline constexpr std::int32_t K_COMPONENT_ID = 100;

    // The numbers run from 0 without gaps and serve as indexes into the row table, so no
    // enumerator may be given a value of its own. Adding, moving or removing one requires the same
    // change to the rows in KMessages.cpp.
    enum class KMessage : std::uint16_t
    {
        UnknownType,
        ApiError,
        // Its row differs from that of ApiError only in the state, which reports a syntax error or
        // access violation.
        ApiErrorAccessDenied,
        HttpError,
        HttpErrorNoJson,
        OperationTimedOut,
        UnknownRequestType,
        TaskCancelled,
        QueryExecFail,
        InvalidQuery,
        DatasetNotFound,
        LargeResultDatasetNotFound,
        TableNotFound,
        TransactionJobError,
        ResourceNotFound,
        RequestTooLarge,
        EmptyResponseCache,
        ProxyAuthRefused,
        TransNotSupported,
        TxnLimited,
        AuthFailGeneral,
        AuthFail,
        // Shares the key KAuthFail with AuthFail but reports a general error, so the choice
        // between the two decides which state the application sees.
        AuthFailGeneralError,
        OAuthUnknownMech,
        QueryPropertiesMalformed,
        QueryPropertyKeyDuplicate,
        UriListMalformed,
        InvalidUrl,
        InvalidFile,
        OpenFilesLimit,
        CurlApiError,
        InvalidBase64,
        OAuthJSONKeyIncorrectType,
        OAuthJSONPrivateKeyParseFail,
        OAuthKeyOpenFail,
        OAuthNoAuthCode,
        OAuthNoRefreshToken,
        OAuthServiceAccountError,
        OAuthSignJwtFail,
        InvalidResourceId,
        JSONParsingFailedGeneral,
        OperationCanceled,
        InvalidSchemaOnlyQuery,
        NoSchemaInResponse,
        JSONExtractNoDatasetId,
        ParameterCountMismatch,
        EmptyJobResponse,
        StatementMayHaveRun,
        // Has a key of its own besides the timeout state, where StatementMayHaveRun reports a
        // communication link failure.
        StatementMayHaveRunTimeout,
        UnsupportedOdbcEscape,
        UnsupportedScalarFn,
        InvalidEscapeParams,
        InvalidEscapeInterval,
        InvalidEscapeConvert,
        InvalidUnsupportedSqlType,
        MissingExternalAccountProperty,
        UnsupportedConfiguration,
        HighThroughputApiError,
        AuthFailStorageApi,
        TrustedCertsOpenFail,
        AvroTypeUnknown,
        AvroColumnNameMismatch,
        AvroBlockInvalid,
        AvroValueOutOfRange,
        StorageReadModuleError,
        InvalidPort,
        InvalidRowsPerBlock,
        InvalidTempTableExpiry,
        PromptUnavailable,
        ValueTooLongToStore,
        StoredSecretUnreadable,
        StoredSecretKeyFileUnusable,
        ValueHoldsControlCharacter,
        NameHoldsControlCharacter,
        DataSourceFileNotWritable,
        DataSourceNameEmpty,
        DataSourceNameTooLong,
        NameStartsSection,
        DriverSettingsNotWritable,
        LoggingValuesNotSaved,
        DataSourceNotRemoved,
        CredentialFileTimedOut,
        CredentialFileTooLong,
        DataSourceFileUnreadable,
        TrustedCertsFileRefused,
        ValueHoldsSecretSetting,
        SecretNotSealable,
        PasswordLinesKept,
        // Not a message but the number of messages, 88, which sizes the row table. It must stay
        // last and must not be passed to RowOf.
        Count
    };

    // Expects an enumerator below Count. The reference is to static data, so it may be kept.
    const Support::MessageRow<KMessage>& RowOf(KMessage in_id) noexcept;
    // Lists the rows in the order of the enum, without copying them.
    std::span<const Support::MessageRow<KMessage>> KCatalogue() noexcept;
}

#endif
