#include "Driver/KevraAPI/CorvalynApi/V3/Client/DSCURLSSLUtils.h"

#include "DriverSupport/Core/DSMessages.h"
#include "Support/ProcessLocks.h"

#include <openssl/ssl.h>

#include <sys/stat.h>

#include <fstream>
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

        bool CanOpenForReading(const std::string& in_path)
        {
            std::ifstream file(in_path);
            return file.is_open();
        }

        // A trusted-certificates file as parsed, and the identity of the file it was parsed from.
        struct ParsedTrustFile
        {
            dev_t m_device = 0;
            ino_t m_inode = 0;
            off_t m_size = 0;
            timespec m_modified{};
            X509_STORE* m_store = nullptr;

            bool IsOf(const struct stat& in_file) const
            {
                return (m_device == in_file.st_dev) && (m_inode == in_file.st_ino) && (m_size == in_file.st_size) &&
                       (m_modified.tv_sec == in_file.st_mtim.tv_sec) && (m_modified.tv_nsec == in_file.st_mtim.tv_nsec);
            }
        };

        // Registered with fork (Support/ProcessLocks.h).
        Support::OrderedMutex& TrustFilesLock()
        {
            static Support::OrderedMutex& s_lock =
                Support::MakeProcessMutex("trusted certificates files", Support::ProcessLockRank::Leaf);
            return s_lock;
        }

        // Made at load as well, so that fork knows it before any thread can hold it.
        [[maybe_unused]] Support::OrderedMutex& s_trustFilesLockAtLoad = TrustFilesLock();

        // Never destroyed: TLS contexts may still be made while the process exits, and OpenSSL's own
        // clean-up at exit may already have run.
        std::map<std::string, ParsedTrustFile>& TrustFiles()
        {
            static auto* s_files = new std::map<std::string, ParsedTrustFile>();
            return *s_files;
        }
    }

    bool AddTrustedCertificates(const std::string& in_path, X509_STORE* io_store)
    {
        struct stat file
        {
        };
        if (0 != ::stat(in_path.c_str(), &file))
        {
            return false;
        }
        std::lock_guard lock(TrustFilesLock());
        ParsedTrustFile& parsed = TrustFiles()[in_path];
        if (!parsed.IsOf(file) || (nullptr == parsed.m_store))
        {
            X509_STORE* store = X509_STORE_new();
            if ((nullptr == store) || (1 != X509_STORE_load_file(store, in_path.c_str())))
            {
                X509_STORE_free(store);
                return false;
            }
            X509_STORE_free(parsed.m_store);
            parsed = ParsedTrustFile{file.st_dev, file.st_ino, file.st_size, file.st_mtim, store};
        }
        STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(parsed.m_store);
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
        else if (!AddTrustedCertificates(settings.m_trustedCerts, SSL_CTX_get_cert_store(context)))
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
                // The file is named: whether a setting chose it or the default did, the user has
                // to know which one to mend.
                DROVO_THROW(Support::MakeError(DSMessage::CaCertsFileLoadError,
                                               {Support::drovo_wstring(in_settings.m_trustedCerts)}));
            default:
                return;
        }
    }
}
