/*
 * Builds the driver-support layer's message table at compile time and gives read access to it,
 * either one row by id or the whole set as a span. Each row ties an id to a UTF-16 text key, a
 * diagnostic code and the component id. Lookup is plain array indexing by the id's numeric value,
 * so the row order here and the enumerator order in DSMessage are one contract: change them
 * together. The table is constant and has static storage, so readers take no lock and need no
 * set-up call first, and the references and spans handed out remain valid until the program ends.
 */
#include "DriverSupport/Core/DSMessages.h"

#include <array>

namespace Drovo::DriverSupport
{
    namespace
    {
        using namespace Support;
        using Id = DSMessage;

        // Row i must describe the message whose enumerator has the value i, because RowOf indexes
        // without searching. For example, InvalidPort is the fourth enumerator, value 3, and its
        // row is s_rows[3]. The array's size comes from DSMessage::Count: one row too many does
        // not compile, while one too few would leave an empty row at the end. The text keys follow
        // no single pattern (SslError has DSSLError, UriParse has UriParseExceptionErr), so copy
        // them exactly and do not derive them from the id. ParameterDataMissing and
        // InvalidParameterNumber are the two rows with a diagnostic code other than
        // DIAG_GENERAL_ERROR.
        constexpr std::array<MessageRow<DSMessage>, static_cast<std::size_t>(DSMessage::Count)> s_rows{{
            {Id::SensitiveConfigUsedInTest, u"DSSensitiveConfigUsedInTestError", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::TestConfigNotPassedIn, u"DSTestConfigNotPassedInError", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ConfigValTest, u"DSConfigValTest", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::InvalidPort, u"DSInvalidPortError", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ClientPrivateKeyPropsNeeded, u"DSClientPrivateKeyPropsNeededError", DIAG_GENERAL_ERROR,
             DS_COMPONENT_ID},
            {Id::SslConnectErrorLowerThanMinTls, u"DSSslConnectErrorLowerThanMinTls", DIAG_GENERAL_ERROR,
             DS_COMPONENT_ID},
            {Id::SslConnectErrorSsl2AndSsl3NotAllowed, u"DSSslConnectErrorSsl2AndSsl3NotAllowed", DIAG_GENERAL_ERROR,
             DS_COMPONENT_ID},
            {Id::SslConnectionToNonSslServer, u"DSSslConnectionToNonSslServerError", DIAG_GENERAL_ERROR,
             DS_COMPONENT_ID},
            {Id::SslErrorMessage, u"DSSslErrorMessage", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::UserAgentEmptyProductName, u"UserAgentEmptyProductName", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::InvalidCharacterInUserAgentProductName, u"InvalidCharacterInUserAgentProductName", DIAG_GENERAL_ERROR,
             DS_COMPONENT_ID},
            {Id::UserAgentEmptyProductVer, u"UserAgentEmptyProductVer", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::InvalidCharacterInUserAgentProductVer, u"InvalidCharacterInUserAgentProductVer", DIAG_GENERAL_ERROR,
             DS_COMPONENT_ID},
            {Id::UserAgentCommentNotEnclosedInParen, u"UserAgentCommentNotEnclosedInParen", DIAG_GENERAL_ERROR,
             DS_COMPONENT_ID},
            {Id::InvalidCharacterInUserAgentComment, u"InvalidCharacterInUserAgentComment", DIAG_GENERAL_ERROR,
             DS_COMPONENT_ID},
            {Id::HttpInvalidHeaderString, u"DSHTTPInvalidHeaderStringError", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::UriParseWithReason, u"UriParseExceptionErrWithReason", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::UriParse, u"UriParseExceptionErr", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::UnsupportedUriScheme, u"UnsupportedUriSchemeErr", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::EncryptError, u"DSEncryptError", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::DecryptError, u"DSDecryptError", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::OpenSSLError, u"DSOpenSSLError", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::OpenSSLEncryptKeyMissing, u"DSOpenSSLEncryptKeyMissingErr", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::OpenSSLDecryptKeyMissing, u"DSOpenSSLDecryptKeyMissingErr", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::OpenSSLEncryptSaltMissing, u"DSOpenSSLEncryptSaltMissingErr", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::OpenSSLDecryptSaltMissing, u"DSOpenSSLDecryptSaltMissingErr", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::OpenSSLOutOfMemory, u"DSOpenSSLOutofMemory", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::InvalidBase64EncodedStringLen, u"DSInvalidBase64EncodedStringLenError", DIAG_GENERAL_ERROR,
             DS_COMPONENT_ID},
            {Id::FutureAlreadySet, u"DSFutureAlreadySet", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::FutureNotSetAtPromiseDestruction, u"DSFutureNotSetAtPromiseDestruction", DIAG_GENERAL_ERROR,
             DS_COMPONENT_ID},
            {Id::SecretKeyFileError, u"DSSecretKeyFileError", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ParameterDataMissing, u"DSParameterDataMissing", DIAG_WRONG_COUNT_FIELD, DS_COMPONENT_ID},
            {Id::InvalidParameterNumber, u"DSInvalidParameterNumber", DIAG_INVALID_DSCPTR_INDEX, DS_COMPONENT_ID},
            {Id::ParseErrorNone, u"DSkParseErrorNone", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ParseErrorDocumentEmpty, u"DSkParseErrorDocumentEmpty", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ParseErrorDocumentRootNotSingular, u"DSkParseErrorDocumentRootNotSingular", DIAG_GENERAL_ERROR,
             DS_COMPONENT_ID},
            {Id::ParseErrorValueInvalid, u"DSkParseErrorValueInvalid", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ParseErrorObjectMissName, u"DSkParseErrorObjectMissName", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ParseErrorObjectMissColon, u"DSkParseErrorObjectMissColon", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ParseErrorObjectMissCommaOrCurlyBracket, u"DSkParseErrorObjectMissCommaOrCurlyBracket",
             DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ParseErrorArrayMissCommaOrSquareBracket, u"DSkParseErrorArrayMissCommaOrSquareBracket",
             DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ParseErrorStringUnicodeEscapeInvalidHex, u"DSkParseErrorStringUnicodeEscapeInvalidHex",
             DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ParseErrorStringUnicodeSurrogateInvalid, u"DSkParseErrorStringUnicodeSurrogateInvalid",
             DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ParseErrorStringEscapeInvalid, u"DSkParseErrorStringEscapeInvalid", DIAG_GENERAL_ERROR,
             DS_COMPONENT_ID},
            {Id::ParseErrorStringMissQuotationMark, u"DSkParseErrorStringMissQuotationMark", DIAG_GENERAL_ERROR,
             DS_COMPONENT_ID},
            {Id::ParseErrorStringInvalidEncoding, u"DSkParseErrorStringInvalidEncoding", DIAG_GENERAL_ERROR,
             DS_COMPONENT_ID},
            {Id::ParseErrorNumberTooBig, u"DSkParseErrorNumberTooBig", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ParseErrorNumberMissFraction, u"DSkParseErrorNumberMissFraction", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ParseErrorNumberMissExponent, u"DSkParseErrorNumberMissExponent", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ParseErrorTermination, u"DSkParseErrorTermination", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ParseErrorUnspecificSyntaxError, u"DSkParseErrorUnspecificSyntaxError", DIAG_GENERAL_ERROR,
             DS_COMPONENT_ID},
            {Id::CurlRecvError, u"DSCurlRecvError", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ClientCertOrKeyFileLoadError, u"DSClientCertOrKeyFileLoadError", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::SslNoCaError, u"DSSslNoCaError", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::SslError, u"DSSLError", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ServerHostAndCnSubjectMismatch, u"DSServerHostAndCnSubjectMismatch", DIAG_GENERAL_ERROR,
             DS_COMPONENT_ID},
            {Id::CaCertsFileLoadError, u"DSCaCertsFileLoadError", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::StringResourceError, u"DSStringResourceError", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ProxyHostUserInfo, u"DSProxyHostUserInfo", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ProxyHostIPv6WithoutBrackets, u"DSProxyHostIPv6WithoutBrackets", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
            {Id::ProxyHostMalformed, u"DSProxyHostMalformed", DIAG_GENERAL_ERROR, DS_COMPONENT_ID},
        }};
        // Runs while compiling, which is possible because s_rows is constexpr. A table that
        // IsCatalogue rejects for this component stops the build, so a mistake in the rows does
        // not wait until a message is raised. Keep it directly after the table when rows are
        // added.
        static_assert(IsCatalogue(s_rows, DS_COMPONENT_ID));
    }

    // Constant-time lookup that returns a reference into s_rows, not a copy, so the caller may
    // keep it as long as it likes. The id must be a real message, below DSMessage::Count: Count
    // itself is 61 and would point one past the last row, 60. The index is not checked here, and
    // noexcept means there is no error path to report a bad one.
    const MessageRow<DSMessage>& RowOf(DSMessage in_id) noexcept
    {
        // A scoped enum does not convert to an integer by itself, hence the cast. ConfigValTest,
        // for instance, becomes index 2.
        return s_rows[static_cast<std::size_t>(in_id)];
    }

    // Gives code that must walk every message a view of the table in enumerator order, so position
    // i in the span is again the message with value i. The span owns nothing and copies nothing;
    // its elements are const, so a caller cannot alter a row through it.
    std::span<const MessageRow<DSMessage>> DSCatalogue() noexcept
    {
        // The array converts to a span by itself, taking its length, Count, from the array type.
        return s_rows;
    }
}
