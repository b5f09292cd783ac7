// TLS verification of the REST transport and the standard messages of TLS-related transfer
// failures. SslContextCallback is libcurl's CURLOPT_SSL_CTX_FUNCTION (its data is the client's
// DSSslSettings): it limits the protocol versions to Min_TLS and above and installs the
// verification callback. Peer verification is never switched off: with UseSystemTrustStore the
// certificate is verified against the system's CA bundle, otherwise against the TrustedCerts file,
// and only an invalid CA or a self-signed certificate is forgiven, each only when its own setting
// allows it. Nothing in a callback throws.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_CLIENT_DSCURLSSLUTILS_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_CLIENT_DSCURLSSLUTILS_H

#include "DriverSupport/Core/DSSslSettings.h"
#include "Support/ILogger.h"

#include <curl/curl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <string>

namespace Drovo::DriverSupport
{
    // Without UseSystemTrustStore, fails the transfer with CURLE_SSL_CACERT_BADFILE when the
    // TrustedCerts file cannot be used (the transfer handle names no CA file or folder of its own).
    CURLcode SslContextCallback(CURL* in_handle, void* io_sslContext, void* in_settings);

    // Adds the certificates (and revocation lists) of the trusted-certificates file to the store.
    // The file is read within in_timeoutMs and a bounded size (Driver/Utils/KCredentialFile.h: a
    // pipe is read once a process) and parsed once a process and again only when it changes:
    // OpenSSL spends ~1.4M instructions on each certificate it reads, some 20 ms for a bundle of
    // 150 roots, which every transfer handle paid before. False when the file cannot be read or
    // holds nothing to trust. Thread-safe.
    bool AddTrustedCertificates(const std::string& in_path, X509_STORE* io_store,
                                std::uint32_t in_timeoutMs = 300000);

    // OpenSSL verify callbacks (1 accepts, 0 refuses) over the CA-file verdict.
    int VerifyKeepingResult(int in_preverify, X509_STORE_CTX* io_context);
    int VerifyAllowingInvalidCA(int in_preverify, X509_STORE_CTX* io_context);
    int VerifyAllowingSelfSigned(int in_preverify, X509_STORE_CTX* io_context);
    int VerifyAllowingInvalidCAOrSelfSigned(int in_preverify, X509_STORE_CTX* io_context);

    // The callback SslContextCallback installs for the settings.
    using VerifyCallback = int (*)(int, X509_STORE_CTX*);
    VerifyCallback ChooseVerifyCallback(const DSSslSettings& in_settings);

    // Throws the standard driver-support message (HY000, component 110) of a failed libcurl call
    // when one applies and EnableErrorMessageStandardization is set; returns otherwise.
    // in_detail (may be null) is libcurl's text of the failure (OpenSSL's reason): it is the
    // message of a failed handshake, unless the peer refused the protocol version, and of a
    // failed peer verification when AllowSSlNewErrorMessage is set. A trusted-certificates file
    // whose read met a bound (a pipe silent for the time-out, or one that never ends) fails with
    // that bound's message (Driver/Utils/KCredentialFile.h).
    void CheckAndThrowStandardizedError(CURLcode in_code, const DSSslSettings& in_settings, Support::ILogger* in_log,
                                        const char* in_detail);
}

#endif
