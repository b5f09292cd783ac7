/*
 * Turns an error id into an exception through one constant table whose index is the id's own
 * integer value, so finding a row is a plain array access. A check at compile time keeps the table
 * complete and in enum order. Throwing builds on making, and making on the row lookup, so an id
 * outside the table reaches the abort there before any exception is built. The table is constant
 * and nothing here writes shared state, so no lock is needed.
 */
#include "DriverSupport/Core/DSError.h"

#include "Support/DrovoAbort.h"

#include <array>

namespace Drovo::DriverSupport
{
    namespace
    {
        using Support::DIAG_GENERAL_ERROR;

        // The array's size comes from Count, so one row too many does not compile. One row too few
        // does compile: the slots left at the end are zero-filled and carry id 0, which
        // RowsInIdOrder then rejects. A new id therefore needs its row at the same position as in
        // the enum.
        constexpr std::array<DSErrorRow, static_cast<std::size_t>(DSErrorId::Count)> s_rows = {{
            {DSErrorId::SensitiveConfigUsedInTest, DIAG_GENERAL_ERROR, "DSSensitiveConfigUsedInTestError", 1},
            {DSErrorId::TestConfigNotPassedIn, DIAG_GENERAL_ERROR, "DSTestConfigNotPassedInError", 1},
            {DSErrorId::ConfigValTest, DIAG_GENERAL_ERROR, "DSConfigValTest", 2},
            {DSErrorId::InvalidPort, DIAG_GENERAL_ERROR, "DSInvalidPortError", 1},
            {DSErrorId::ClientPrivateKeyPropsNeeded, DIAG_GENERAL_ERROR, "DSClientPrivateKeyPropsNeededError", 0},
            {DSErrorId::SslConnectErrorLowerThanMinTls, DIAG_GENERAL_ERROR, "DSSslConnectErrorLowerThanMinTls", 1},
            {DSErrorId::SslConnectErrorSsl2AndSsl3NotAllowed, DIAG_GENERAL_ERROR,
             "DSSslConnectErrorSsl2AndSsl3NotAllowed", 0},
            {DSErrorId::SslConnectionToNonSslServer, DIAG_GENERAL_ERROR, "DSSslConnectionToNonSslServerError", 0},
            {DSErrorId::SslErrorMessage, DIAG_GENERAL_ERROR, "DSSslErrorMessage", 1},
            {DSErrorId::UserAgentEmptyProductName, DIAG_GENERAL_ERROR, "UserAgentEmptyProductName", 0},
            {DSErrorId::InvalidCharacterInUserAgentProductName, DIAG_GENERAL_ERROR,
             "InvalidCharacterInUserAgentProductName", 1},
            {DSErrorId::UserAgentEmptyProductVer, DIAG_GENERAL_ERROR, "UserAgentEmptyProductVer", 0},
            {DSErrorId::InvalidCharacterInUserAgentProductVer, DIAG_GENERAL_ERROR,
             "InvalidCharacterInUserAgentProductVer", 1},
            {DSErrorId::UserAgentCommentNotEnclosedInParen, DIAG_GENERAL_ERROR, "UserAgentCommentNotEnclosedInParen", 0},
            {DSErrorId::InvalidCharacterInUserAgentComment, DIAG_GENERAL_ERROR, "InvalidCharacterInUserAgentComment", 1},
            {DSErrorId::HttpInvalidHeaderString, DIAG_GENERAL_ERROR, "DSHTTPInvalidHeaderStringError", 1},
            {DSErrorId::UriParseWithReason, DIAG_GENERAL_ERROR, "UriParseExceptionErrWithReason", 2},
            {DSErrorId::UriParse, DIAG_GENERAL_ERROR, "UriParseExceptionErr", 1},
            {DSErrorId::UnsupportedUriScheme, DIAG_GENERAL_ERROR, "UnsupportedUriSchemeErr", 1},
            {DSErrorId::EncryptError, DIAG_GENERAL_ERROR, "DSEncryptError", 1},
            {DSErrorId::DecryptError, DIAG_GENERAL_ERROR, "DSDecryptError", 1},
            {DSErrorId::OpenSSLError, DIAG_GENERAL_ERROR, "DSOpenSSLError", 2},
            {DSErrorId::OpenSSLEncryptKeyMissing, DIAG_GENERAL_ERROR, "DSOpenSSLEncryptKeyMissingErr", 0},
            {DSErrorId::OpenSSLDecryptKeyMissing, DIAG_GENERAL_ERROR, "DSOpenSSLDecryptKeyMissingErr", 0},
            {DSErrorId::OpenSSLEncryptSaltMissing, DIAG_GENERAL_ERROR, "DSOpenSSLEncryptSaltMissingErr", 0},
            {DSErrorId::OpenSSLDecryptSaltMissing, DIAG_GENERAL_ERROR, "DSOpenSSLDecryptSaltMissingErr", 0},
            {DSErrorId::OpenSSLOutOfMemory, DIAG_GENERAL_ERROR, "DSOpenSSLOutofMemory", 1},
            {DSErrorId::InvalidBase64EncodedStringLen, DIAG_GENERAL_ERROR, "DSInvalidBase64EncodedStringLenError", 1},
            {DSErrorId::FutureAlreadySet, DIAG_GENERAL_ERROR, "DSFutureAlreadySet", 0},
            {DSErrorId::FutureNotSetAtPromiseDestruction, DIAG_GENERAL_ERROR, "DSFutureNotSetAtPromiseDestruction", 0},
            {DSErrorId::SecretKeyFileError, DIAG_GENERAL_ERROR, "DSSecretKeyFileError", 2},
            {DSErrorId::ParameterDataMissing, Support::DIAG_WRONG_COUNT_FIELD, "DSParameterDataMissing", 2},
            {DSErrorId::InvalidParameterNumber, Support::DIAG_INVALID_DSCPTR_INDEX, "DSInvalidParameterNumber", 1},
        }};

        // Compares each row's id with its position. With the last row left out, for example, index
        // 32 would hold id 0, and 0 != 32 makes the result false.
        constexpr bool RowsInIdOrder()
        {
            for (std::size_t i = 0; i < s_rows.size(); ++i)
            {
                if (static_cast<std::size_t>(s_rows[i].m_id) != i)
                {
                    return false;
                }
            }
            return true;
        }
        // Stops the build when the check fails; GetDSErrorRow relies on this, as it indexes by id
        // without looking at m_id.
        static_assert(RowsInIdOrder(), "every DSErrorId has its row, in id order");
    }

    const DSErrorRow& GetDSErrorRow(DSErrorId in_id)
    {
        const auto index = static_cast<std::size_t>(in_id);
        // The unsigned cast lets one comparison cover both ends: a negative id becomes a huge
        // index, and Count itself equals the size, so both are refused.
        if (index >= s_rows.size())
        {
            DROVO_ABORT("Invalid enum value %ld", static_cast<long>(index));
        }
        return s_rows[index];
    }

    // Hands out the table itself, which lives as long as the program; the caller frees nothing and
    // reads no further than out_count rows.
    const DSErrorRow* GetDSErrorRows(std::size_t& out_count)
    {
        out_count = s_rows.size();
        return s_rows.data();
    }

    // Only builds the exception and does not throw it, so a caller can also store it or add to it
    // first.
    Support::ErrorException MakeDSError(DSErrorId in_id, const std::vector<Support::drovo_wstring>& in_parameters)
    {
        const DSErrorRow& row = GetDSErrorRow(in_id);
        const Support::drovo_wstring key(std::string(row.m_key));
        // Without parameters the constructor that takes none is used, so an empty list is never
        // passed on.
        if (in_parameters.empty())
        {
            return Support::ErrorException(row.m_diagState, DS_COMPONENT_ID, key);
        }
        return Support::ErrorException(row.m_diagState, DS_COMPONENT_ID, key, in_parameters);
    }

    void ThrowDSError(DSErrorId in_id, const std::vector<Support::drovo_wstring>& in_parameters)
    {
        DROVO_THROW(MakeDSError(in_id, in_parameters));
    }
}
