// The driver-support layer's message catalogue (component DS_COMPONENT_ID, the "DSMessages" file):
// one row per message, named after what it reports. Raise by row:
// DROVO_THROW(Support::MakeError(DSMessage::InvalidPort, {key})).
// See Support/Exceptions/MessageCatalogue.h for the mechanism.
#ifndef DROVO_DRIVERSUPPORT_CORE_DSMESSAGES_H
#define DROVO_DRIVERSUPPORT_CORE_DSMESSAGES_H

#include "Support/Exceptions/MessageCatalogue.h"

#include <cstdint>
#include <span>

namespace Drovo::DriverSupport
{
    // The message component of the driver-support layer.
    inline constexpr std::int32_t DS_COMPONENT_ID = 110;

    // The values are left implicit, so they run from 0 without gaps and serve as indexes into the
    // row table. A new message needs an enumerator before Count and a row at the same position in
    // s_rows. Inserting one in the middle renumbers those after it, so the numbers should not be
    // stored outside the program.
    enum class DSMessage : std::uint16_t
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
        // The names of RapidJSON's parse error codes 0 to 17, in code order.
        ParseErrorNone,
        // Value 34, for RapidJSON code 1: ParseErrorNone is 33, and code n stands at 33 + n.
        ParseErrorDocumentEmpty,
        ParseErrorDocumentRootNotSingular,
        ParseErrorValueInvalid,
        ParseErrorObjectMissName,
        ParseErrorObjectMissColon,
        ParseErrorObjectMissCommaOrCurlyBracket,
        ParseErrorArrayMissCommaOrSquareBracket,
        ParseErrorStringUnicodeEscapeInvalidHex,
        ParseErrorStringUnicodeSurrogateInvalid,
        ParseErrorStringEscapeInvalid,
        ParseErrorStringMissQuotationMark,
        ParseErrorStringInvalidEncoding,
        ParseErrorNumberTooBig,
        ParseErrorNumberMissFraction,
        ParseErrorNumberMissExponent,
        ParseErrorTermination,
        // Code 17 ends the run at 33 + 17 = 50. Do not insert other messages inside the run, or
        // the later names no longer line up with their codes.
        ParseErrorUnspecificSyntaxError,
        CurlRecvError,
        ClientCertOrKeyFileLoadError,
        SslNoCaError,
        SslError,
        ServerHostAndCnSubjectMismatch,
        CaCertsFileLoadError,
        StringResourceError,
        ProxyHostUserInfo,
        ProxyHostIPv6WithoutBrackets,
        ProxyHostMalformed,
        // Not a message but the number of messages, 61, which sizes the row table. It has to stay
        // last and must not be passed to RowOf.
        Count
    };

    // The id must be below Count. The row returned is shared and constant.
    const Support::MessageRow<DSMessage>& RowOf(DSMessage in_id) noexcept;
    std::span<const Support::MessageRow<DSMessage>> DSCatalogue() noexcept;
}

#endif
