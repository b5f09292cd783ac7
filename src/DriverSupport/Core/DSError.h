// DSError: the catalogue of the driver-support layer's errors. Each row names a message key of
// the "DSMessages" file (component DS_COMPONENT_ID), its diagnostic state and how many
// parameters its text takes; errors are raised by row, never by repeating a key at a throw site.
#ifndef DROVO_DRIVERSUPPORT_CORE_DSERROR_H
#define DROVO_DRIVERSUPPORT_CORE_DSERROR_H

#include "Support/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/drovo_wstring.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Drovo::DriverSupport
{
    // The message component of the driver-support layer ("DSMessages").
    inline constexpr std::int32_t DS_COMPONENT_ID = 110;

    enum class DSErrorId : std::int32_t
    {
        SensitiveConfigUsedInTest,
        TestConfigNotPassedIn,
        ConfigValTest,
        InvalidPort,
        ClientPrivateKeyPropsNeeded,
        SslConnectErrorLowerThanMinTls,
        SslConnectErrorSsl2AndSsl3NotAllowed,
        SslConnectionToNonSslServer,
        SslErrorMessage,
        UserAgentEmptyProductName,
        InvalidCharacterInUserAgentProductName,
        UserAgentEmptyProductVer,
        InvalidCharacterInUserAgentProductVer,
        UserAgentCommentNotEnclosedInParen,
        InvalidCharacterInUserAgentComment,
        HttpInvalidHeaderString,
        UriParseWithReason,
        UriParse,
        UnsupportedUriScheme,
        EncryptError,
        DecryptError,
        OpenSSLError,
        OpenSSLEncryptKeyMissing,
        OpenSSLDecryptKeyMissing,
        OpenSSLEncryptSaltMissing,
        OpenSSLDecryptSaltMissing,
        OpenSSLOutOfMemory,
        InvalidBase64EncodedStringLen,
        FutureAlreadySet,
        FutureNotSetAtPromiseDestruction,
        SecretKeyFileError,
        ParameterDataMissing,
        InvalidParameterNumber,
        Count
    };

    struct DSErrorRow
    {
        DSErrorId m_id;
        Support::DiagState m_diagState;
        std::string_view m_key;
        std::size_t m_parameterCount;
    };

    // The row of an error; every id below Count has one.
    const DSErrorRow& GetDSErrorRow(DSErrorId in_id);

    // Every row, in id order (for the check against the message file).
    const DSErrorRow* GetDSErrorRows(std::size_t& out_count);

    // The error of a row with its parameters (their number must match the row).
    Support::ErrorException MakeDSError(DSErrorId in_id, const std::vector<Support::drovo_wstring>& in_parameters = {});

    [[noreturn]] void ThrowDSError(DSErrorId in_id, const std::vector<Support::drovo_wstring>& in_parameters = {});
}

#endif
