#pragma once
// The emulator's own key material: a test certificate authority and a server certificate for
// localhost and 127.0.0.1, made in memory at start-up through OpenSSL's C API (no child
// process), and the service-account key whose public half checks jwt-bearer assertions.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace Drovo::Emulator
{

    struct X509Free
    {
        void operator()(X509* p) const;
    };
    struct PKeyFree
    {
        void operator()(EVP_PKEY* p) const;
    };
    using X509Ptr = std::unique_ptr<X509, X509Free>;
    using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;

    struct ServerCredentials
    {
        PKeyPtr caKey;
        X509Ptr caCertificate;
        PKeyPtr serverKey;
        X509Ptr serverCertificate;
    };

    /// A fresh authority and a server certificate signed by it (ECDSA P-256, valid for a week) for
    /// "localhost", 127.0.0.1 and the extra host names. Throws std::runtime_error with OpenSSL's reason.
    ServerCredentials MakeServerCredentials(const std::vector<std::string>& extraNames = {});
    /// Creates the folder when missing and leaves it to its owner alone (mode 0700).
    void PreparePrivateFolder(const std::filesystem::path& folder);
    /// Writes "ca.pem", "server.pem" and "server.key" (mode 0600) into the folder, prepared first.
    void WriteServerCredentials(const ServerCredentials& credentials, const std::filesystem::path& folder);

    /// An RSA 2048 key for a test service account.
    PKeyPtr MakeRsaKey();
    std::string PrivateKeyPem(EVP_PKEY* key);
    std::string CertificatePem(X509* certificate);
    /// RSASSA-PKCS1-v1_5 with SHA-256 over `input` (RS256).
    bool VerifyRs256(EVP_PKEY* key, std::string_view input, std::string_view signature);
    std::string SignRs256(EVP_PKEY* key, std::string_view input);

    std::string Base64Encode(std::string_view bytes);
    /// Standard alphabet with "=" padding, nothing else accepted.
    std::optional<std::string> Base64DecodeStrict(std::string_view text);
    /// URL-safe alphabet without padding (PKCE).
    std::string Base64UrlEncode(std::string_view bytes);
    std::string Sha256(std::string_view bytes);
    /// `bytes` random bytes as lower-case hexadecimal text.
    std::string RandomHex(std::size_t bytes);

    /// Writes a file readable by its owner only, replacing what was there.
    void WritePrivateFile(const std::filesystem::path& file, std::string_view content);

} // namespace Drovo::Emulator
