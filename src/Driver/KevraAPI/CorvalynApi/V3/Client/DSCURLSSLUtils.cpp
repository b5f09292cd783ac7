#include "Driver/KevraAPI/CorvalynApi/V3/Client/DSCURLSSLUtils.h"

#include "Driver/Utils/KCredentialFile.h"
#include "DriverSupport/Core/DSMessages.h"
#include "Support/ProcessLocks.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <unistd.h>

#include <map>
#include <mutex>
#include <string_view>

namespace Drovo::DriverSupport
{
    namespace
    {
        // Forgives the given verification errors; any other verdict stands.
        template <int... Forgiven>
        int VerifyForgiving(int in_preverify, X509_STORE_CTX* io_context)
        {
            const int error = X509_STORE_CTX_get_error(io_context);
            if (X509_V_OK == error)
            {
                return in_preverify;
            }
            if (((error == Forgiven) || ...))
            {
                X509_STORE_CTX_set_error(io_context, X509_V_OK);
                return 1;
            }
            return in_preverify;
        }

        // Whether OpenSSL's reason for a failed handshake is a protocol version both sides could
        // not agree on.
        bool NamesProtocolVersion(const char* in_detail)
        {
            const std::string_view detail(in_detail);
            for (const std::string_view reason : {"unsupported protocol", "no protocols available",
                                                  "protocol version", "version too low"})
            {
                if (std::string_view::npos != detail.find(reason))
                {
                    return true;
                }
            }
            return false;
        }

        // Asked without opening: a FIFO would hold the open until a writer came.
        bool CanOpenForReading(const std::string& in_path)
        {
            return 0 == ::access(in_path.c_str(), R_OK);
        }

        // A trusted-certificates text as parsed, kept while ReadTrustedCertsFile gives the same text.
        struct ParsedTrustFile
        {
            std::shared_ptr<const std::string> m_pem;
            X509_STORE* m_store = nullptr;
        };

        // Never destroyed: TLS contexts may still be made while the process exits, and OpenSSL's own
        // clean-up at exit may already have run.
        std::map<std::string, ParsedTrustFile>& TrustFiles()
        {
            static auto* s_files = new std::map<std::string, ParsedTrustFile>();
            return *s_files;
        }

        // The certificates and revocation lists of a PEM text, as X509_STORE_load_file takes them
        // from a file; null when it holds none or is not PEM.
        X509_STORE* ParseTrustText(const std::string& in_pem)
        {
            BIO* bio = BIO_new_mem_buf(in_pem.data(), static_cast<int>(in_pem.size()));
            if (nullptr == bio)
            {
                return nullptr;
            }
            STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
            BIO_free(bio);
            if (nullptr == infos)
            {
                return nullptr;
            }
            X509_STORE* store = X509_STORE_new();
            int added = 0;
            for (int i = 0; (nullptr != store) && (i < sk_X509_INFO_num(infos)); ++i)
            {
                const X509_INFO* info = sk_X509_INFO_value(infos, i);
                if ((nullptr != info->x509) && (1 == X509_STORE_add_cert(store, info->x509)))
                {
                    ++added;
                }
                if ((nullptr != info->crl) && (1 == X509_STORE_add_crl(store, info->crl)))
                {
                    ++added;
                }
            }
            sk_X509_INFO_pop_free(infos, X509_INFO_free);
            if (0 == added)
            {
                X509_STORE_free(store);
                return nullptr;
            }
            return store;
        }
    }

    bool AddTrustedCertificates(const std::string& in_path, X509_STORE* io_store, std::uint32_t in_timeoutMs)
    {
        // Read outside the lock: a pipe may take up to the time-out.
        const Kevra::KTrustedCertsText text = Kevra::ReadTrustedCertsFile(in_path, in_timeoutMs);
        if (!text.m_pem)
        {
            return false;
        }
        std::unique_lock lock(Kevra::TrustedCertificatesLock());
        ParsedTrustFile* parsed = &TrustFiles()[in_path];
        if ((parsed->m_pem != text.m_pem) || (nullptr == parsed->m_store))
        {
            // Parsed outside the lock, which every handshake and fork take: a bundle may hold 16 MB.
            lock.unlock();
            X509_STORE* store = ParseTrustText(*text.m_pem);
            if (nullptr == store)
            {
                return false;
            }
            lock.lock();
            parsed = &TrustFiles()[in_path];
            if (parsed->m_pem == text.m_pem)
            {
                // Another handshake parsed the same text meanwhile: its store serves.
                X509_STORE_free(store);
            }
            else
            {
                X509_STORE_free(parsed->m_store);
                *parsed = ParsedTrustFile{text.m_pem, store};
            }
        }
        STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(parsed->m_store);
        for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
        {
            X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
            switch (X509_OBJECT_get_type(object))
            {
            case X509_LU_X509:
                X509_STORE_add_cert(io_store, X509_OBJECT_get0_X509(object));
                break;
            case X509_LU_CRL:
                X509_STORE_add_crl(io_store, X509_OBJECT_get0_X509_CRL(object));
                break;
            case X509_LU_NONE:
                break;
            }
        }
        return true;
    }

    int VerifyKeepingResult(int in_preverify, X509_STORE_CTX*)
    {
        return in_preverify;
    }

    int VerifyAllowingInvalidCA(int in_preverify, X509_STORE_CTX* io_context)
    {
        return VerifyForgiving<X509_V_ERR_INVALID_CA, X509_V_ERR_INVALID_PURPOSE>(in_preverify, io_context);
    }

    int VerifyAllowingSelfSigned(int in_preverify, X509_STORE_CTX* io_context)
    {
        return VerifyForgiving<X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN>(
            in_preverify, io_context);
    }

    int VerifyAllowingInvalidCAOrSelfSigned(int in_preverify, X509_STORE_CTX* io_context)
    {
        if (1 == VerifyAllowingInvalidCA(in_preverify, io_context))
        {
            return 1;
        }
        return VerifyAllowingSelfSigned(in_preverify, io_context);
    }

    VerifyCallback ChooseVerifyCallback(const DSSslSettings& in_settings)
    {
        if (in_settings.m_useSystemTrustStore)
        {
            // The system bundle's verdict stands: there is no chain engine or probe that could
            // forgive anything here.
            return &VerifyKeepingResult;
        }
        if (in_settings.m_allowInvalidCACert && in_settings.m_allowSelfSignedServerCert)
        {
            return &VerifyAllowingInvalidCAOrSelfSigned;
        }
        if (in_settings.m_allowInvalidCACert)
        {
            return &VerifyAllowingInvalidCA;
        }
        if (in_settings.m_allowSelfSignedServerCert)
        {
            return &VerifyAllowingSelfSigned;
        }
        return &VerifyKeepingResult;
    }

    CURLcode SslContextCallback(CURL*, void* io_sslContext, void* in_settings)
    {
        auto* const context = static_cast<SSL_CTX*>(io_sslContext);
        const auto& settings = *static_cast<const DSSslSettings*>(in_settings);
        const std::uint32_t options = DSSSLHelperMethods::GetSslContextOptions(settings.m_minTls);
        if (0 != options)
        {
            SSL_CTX_set_options(context, options);
        }
        if (settings.m_useSystemTrustStore)
        {
            SSL_CTX_set_default_verify_paths(context);
        }
        else if (!AddTrustedCertificates(settings.m_trustedCerts, SSL_CTX_get_cert_store(context),
                                         settings.m_trustedCertsTimeoutMs))
        {
            return CURLE_SSL_CACERT_BADFILE;
        }
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, ChooseVerifyCallback(settings));
        return CURLE_OK;
    }

    void CheckAndThrowStandardizedError(CURLcode in_code, const DSSslSettings& in_settings, Support::ILogger* in_log,
                                        const char* in_detail)
    {
        ENTRANCE_LOG(in_log, "Drovo::DriverSupport", "DSCURLSSLUtils", "CheckAndThrowStandardizedError", "unused");
        if (!in_settings.m_enableErrorMessageStandardization)
        {
            return;
        }
        switch (in_code)
        {
            case CURLE_SSL_CONNECT_ERROR:
                // Say what failed: only a refused protocol version points at the minimum TLS
                // version; a peer that does not speak TLS, a bad certificate or a reset do not.
                if ((nullptr != in_detail) && ('\0' != in_detail[0]) && !NamesProtocolVersion(in_detail))
                {
                    DROVO_THROW(Support::MakeError(DSMessage::SslError, {Support::drovo_wstring(in_detail)}));
                }
                DSSSLHelperMethods::ThrowMinTlsConnectError(in_settings);
            case CURLE_GOT_NOTHING:
            case CURLE_RECV_ERROR:
                if (!in_settings.m_ssl)
                {
                    DROVO_THROW(Support::MakeError(DSMessage::CurlRecvError));
                }
                return;
            case CURLE_SSL_CERTPROBLEM:
                DROVO_THROW(Support::MakeError(DSMessage::ClientCertOrKeyFileLoadError));
            case CURLE_PEER_FAILED_VERIFICATION:
                if (!in_settings.m_useSystemTrustStore && !CanOpenForReading(in_settings.m_trustedCerts))
                {
                    DROVO_THROW(Support::MakeError(DSMessage::SslNoCaError,
                                                   {Support::drovo_wstring(in_settings.m_trustedCerts)}));
                }
                if (in_settings.m_allowSslNewErrorMessage && (nullptr != in_detail))
                {
                    DROVO_THROW(Support::MakeError(DSMessage::SslError, {Support::drovo_wstring(in_detail)}));
                }
                DROVO_THROW(Support::MakeError(DSMessage::ServerHostAndCnSubjectMismatch));
            case CURLE_SSL_CACERT_BADFILE:
                // A pipe that gave nothing within the time-out, or never ended, says which.
                Kevra::ThrowTrustedCertsBoundMet(in_settings.m_trustedCerts);
                // The file is named: whether a setting chose it or the default did, the user has
                // to know which one to mend.
                DROVO_THROW(Support::MakeError(DSMessage::CaCertsFileLoadError,
                                               {Support::drovo_wstring(in_settings.m_trustedCerts)}));
            default:
                return;
        }
    }
}
