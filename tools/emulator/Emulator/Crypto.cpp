/*
 * Wraps OpenSSL to make and handle the emulator's key material, and adds the small text and file
 * helpers that go with it. Certificates come from one builder, run first for a self-signed
 * authority and then for a server certificate signed with the authority's key; both become PEM
 * text through memory BIOs and land in files restricted to the owner. Failures of key, certificate
 * and signing calls leave as std::runtime_error carrying OpenSSL's reason, while signature checks
 * and Base64 decoding answer bad input through their return value. OpenSSL's per-thread error
 * queue is the state these functions share, so it is emptied where a failure is reported or
 * swallowed.
 */
#include "Emulator/Crypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Drovo::Emulator
{

    // Defined here rather than inline so that the header can do with a forward declaration of the
    // OpenSSL type.
    void X509Free::operator()(X509* p) const
    {
        X509_free(p);
    }
    // Drops one reference, not necessarily the key itself: a certificate that was given this key
    // as its public key holds a reference of its own.
    void PKeyFree::operator()(EVP_PKEY* p) const
    {
        EVP_PKEY_free(p);
    }

    namespace
    {

        struct BioFree
        {
            void operator()(BIO* p) const { BIO_free(p); }
        };
        struct MdCtxFree
        {
            void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
        };
        using BioPtr = std::unique_ptr<BIO, BioFree>;
        using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

        // Turns the oldest error in OpenSSL's queue into the exception text, as that is normally
        // the root cause, and clears the rest so that a later failure on this thread does not
        // report a stale reason. With an empty queue the text ends in "no reason given".
        [[noreturn]] void Fail(const char* what)
        {
            char reason[256] = "no reason given";
            if (unsigned long code = ERR_get_error())
                ERR_error_string_n(code, reason, sizeof reason);
            ERR_clear_error();
            throw std::runtime_error(std::string(what) + ": " + reason);
        }

        // OpenSSL calls return 1 for success but either 0 or a negative number for failure, so
        // testing for 0 alone would let some errors through.
        void Check(int ok, const char* what)
        {
            if (ok <= 0)
                Fail(what);
        }

        PKeyPtr MakeEcKey()
        {
            PKeyPtr key(EVP_EC_gen("P-256"));
            if (!key)
                Fail("cannot make an EC key");
            return key;
        }

        // Builds an extension from OpenSSL's configuration syntax. The context names both
        // certificates because some values are computed from them: "hash" reads the subject's
        // public key and "keyid" the issuer's key identifier, so both must be set before the call.
        void AddExtension(X509* certificate, X509* issuer, int nid, const char* value)
        {
            X509V3_CTX context;
            X509V3_set_ctx_nodb(&context);
            X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            if (!extension)
                Fail("cannot make a certificate extension");
            // X509_add_ext stores a copy at the end of the list (-1), so the extension is freed
            // here whatever the outcome, and before Check, which may throw.
            int ok = X509_add_ext(certificate, extension, -1);
            X509_EXTENSION_free(extension);
            Check(ok, "cannot add a certificate extension");
        }

        // Makes a certificate for `key` signed with `issuerKey`. A null issuer means self-signed,
        // and the caller then passes the certificate's own key as `issuerKey`. `extraNames` has an
        // effect only when `authority` is false.
        X509Ptr MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                                bool authority, const std::vector<std::string>& extraNames = {})
        {
            X509Ptr certificate(X509_new());
            if (!certificate)
                Fail("cannot make a certificate");
            // The field counts from zero, so 2 means X.509 v3, the version that permits
            // extensions.
            Check(X509_set_version(certificate.get(), 2), "X509_set_version");
            unsigned char serial[16];
            Check(RAND_bytes(serial, sizeof serial), "RAND_bytes");
            // Clears the sign bit, for example 0xff becomes 0x7f, so that the serial number is a
            // positive integer that still fits 16 bytes.
            serial[0] &= 0x7f;
            BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
            // Writes into the integer the certificate already owns, so just the BIGNUM has to be
            // freed, on both paths; BN_free accepts null.
            if (!number || !BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get())))
            {
                BN_free(number);
                Fail("cannot set a serial number");
            }
            BN_free(number);
            // Starting an hour in the past tolerates a peer whose clock runs a little behind. The
            // end is 7 * 24 * 3600 = 604800 seconds from now.
            X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
            X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7L * 24 * 3600);
            Check(X509_set_pubkey(certificate.get(), key), "X509_set_pubkey");
            X509_NAME* name = X509_get_subject_name(certificate.get());
            Check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                             reinterpret_cast<const unsigned char*>("Corvalyn emulator"), -1, -1, 0),
                  "X509_NAME_add_entry_by_txt");
            Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0),
                  "X509_NAME_add_entry_by_txt");
            // A self-signed certificate is its own issuer. Its subject name must therefore be
            // complete before it is copied into the issuer field.
            X509* signer = issuer ? issuer : certificate.get();
            Check(X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer)), "X509_set_issuer_name");
            if (authority)
            {
                AddExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
                AddExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
                AddExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
            }
            else
            {
                AddExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
                AddExtension(certificate.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
                AddExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
                std::string names = "DNS:localhost,IP:127.0.0.1";
                for (const std::string& extra : extraNames)
                    names += ",DNS:" + extra;
                AddExtension(certificate.get(), signer, NID_subject_alt_name, names.c_str());
                // Copied from the issuer's subject key identifier, which is why the authority
                // branch adds one.
                AddExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid");
            }
            // Signing comes last because the signature covers all the fields above; a change after
            // it would invalidate the certificate. X509_sign returns the signature's length, not
            // 1.
            if (X509_sign(certificate.get(), issuerKey, EVP_sha256()) <= 0)
                Fail("cannot sign a certificate");
            return certificate;
        }

    } // namespace

    std::string CertificatePem(X509* certificate)
    {
        BioPtr bio(BIO_new(BIO_s_mem()));
        if (!bio || PEM_write_bio_X509(bio.get(), certificate) <= 0)
            Fail("PEM_write_bio_X509");
        // The pointer leads into the BIO's own buffer, which has no terminating zero and dies with
        // `bio`, so the text is copied out by length.
        char* data = nullptr;
        long size = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, static_cast<std::size_t>(size));
    }

    // The authority must be finished first: the server certificate takes its issuer name and key
    // identifier from it and is signed with its key.
    ServerCredentials MakeServerCredentials(const std::vector<std::string>& extraNames)
    {
        ServerCredentials credentials;
        credentials.caKey = MakeEcKey();
        credentials.caCertificate = MakeCertificate(credentials.caKey.get(), "Corvalyn emulator test authority",
                                                    nullptr, credentials.caKey.get(), true);
        credentials.serverKey = MakeEcKey();
        credentials.serverCertificate =
            MakeCertificate(credentials.serverKey.get(), "localhost", credentials.caCertificate.get(),
                            credentials.caKey.get(), false, extraNames);
        return credentials;
    }

    // Permissions are replaced even when the folder already existed. Parent folders created on the
    // way keep the default mode.
    void PreparePrivateFolder(const std::filesystem::path& folder)
    {
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    }

    // The folder is closed to others before the server key goes in. The authority's private key is
    // not written and lives only in `credentials`.
    void WriteServerCredentials(const ServerCredentials& credentials, const std::filesystem::path& folder)
    {
        PreparePrivateFolder(folder);
        WritePrivateFile(folder / "ca.pem", CertificatePem(credentials.caCertificate.get()));
        WritePrivateFile(folder / "server.pem", CertificatePem(credentials.serverCertificate.get()));
        WritePrivateFile(folder / "server.key", PrivateKeyPem(credentials.serverKey.get()));
    }

    PKeyPtr MakeRsaKey()
    {
        PKeyPtr key(EVP_RSA_gen(2048));
        if (!key)
            Fail("cannot make an RSA key");
        return key;
    }

    std::string PrivateKeyPem(EVP_PKEY* key)
    {
        BioPtr bio(BIO_new(BIO_s_mem()));
        // The null cipher and password arguments mean the key is written unencrypted.
        if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) <= 0)
        {
            Fail("PEM_write_bio_PrivateKey");
        }
        char* data = nullptr;
        long size = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, static_cast<std::size_t>(size));
    }

    // Gives false for a wrong signature and for an OpenSSL error alike. RSA keys use PKCS#1 v1.5
    // padding here because that is OpenSSL's default and nothing changes it.
    bool VerifyRs256(EVP_PKEY* key, std::string_view input, std::string_view signature)
    {
        MdCtxPtr context(EVP_MD_CTX_new());
        bool ok =
            context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) > 0 &&
            EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
        // A failed check leaves entries in the error queue, which Fail would otherwise report as
        // the reason of some later, unrelated failure.
        ERR_clear_error();
        return ok;
    }

    std::string SignRs256(EVP_PKEY* key, std::string_view input)
    {
        MdCtxPtr context(EVP_MD_CTX_new());
        std::size_t size = 0;
        // The null output buffer makes this call report only the largest possible signature size,
        // 256 bytes for a 2048-bit key; the second call signs and sets the real size.
        if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) <= 0 ||
            EVP_DigestSign(context.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(input.data()),
                           input.size()) <= 0)
        {
            Fail("cannot sign");
        }
        std::string signature(size, '\0');
        if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                           reinterpret_cast<const unsigned char*>(input.data()), input.size()) <= 0)
        {
            Fail("cannot sign");
        }
        signature.resize(size);
        return signature;
    }

    namespace
    {
        // A character's position is its 6-bit value; Base64DecodeStrict relies on this when it
        // subtracts pointers.
        constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

        // Each three bytes become four characters of six bits, so "Man" gives "TWFu". A rest of
        // one or two bytes gives two or three characters, filled up with "=" when `pad` is set:
        // "M" becomes "TQ==" or "TQ", "Ma" becomes "TWE=" or "TWE".
        std::string Encode(std::string_view bytes, const char* alphabet, bool pad)
        {
            std::string out;
            out.reserve((bytes.size() + 2) / 3 * 4);
            std::size_t i = 0;
            for (; i + 2 < bytes.size(); i += 3)
            {
                // The casts keep bytes of 0x80 and above from being sign-extended over their
                // neighbours' bits.
                unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                             (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
                out.push_back(alphabet[v >> 18]);
                out.push_back(alphabet[(v >> 12) & 63]);
                out.push_back(alphabet[(v >> 6) & 63]);
                out.push_back(alphabet[v & 63]);
            }
            if (i < bytes.size())
            {
                unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
                if (i + 1 < bytes.size())
                    v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
                out.push_back(alphabet[v >> 18]);
                out.push_back(alphabet[(v >> 12) & 63]);
                if (i + 1 < bytes.size())
                {
                    out.push_back(alphabet[(v >> 6) & 63]);
                }
                else if (pad)
                {
                    out.push_back('=');
                }
                if (pad)
                    out.push_back('=');
            }
            return out;
        }
    } // namespace

    std::string Base64Encode(std::string_view bytes)
    {
        return Encode(bytes, kBase64, true);
    }

    std::string Base64UrlEncode(std::string_view bytes)
    {
        // Differs from kBase64 in the last two characters: the bytes fb ff give "-_8" here and
        // "+/8=" in the standard form.
        return Encode(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);
    }

    // Empty text decodes to an empty string, not to nullopt. Line breaks and blanks are refused
    // like other characters outside the alphabet.
    std::optional<std::string> Base64DecodeStrict(std::string_view text)
    {
        if (text.size() % 4 != 0)
            return std::nullopt;
        std::string out;
        out.reserve(text.size() / 4 * 3);
        for (std::size_t i = 0; i < text.size(); i += 4)
        {
            unsigned v = 0;
            int padding = 0;
            for (std::size_t j = 0; j < 4; ++j)
            {
                char c = text[i + j];
                // strchr also finds the terminating zero, so without the test a NUL in the text
                // would count as value 64.
                const char* at = c == '\0' ? nullptr : std::strchr(kBase64, c);
                // Padding is taken only as the third or fourth character of the last group.
                // Elsewhere "=" is not in the alphabet and is refused below.
                if (c == '=' && i + 4 == text.size() && j >= 2)
                {
                    ++padding;
                    v <<= 6;
                    continue;
                }
                // A character after padding, as in "TQ=a", is refused too.
                if (!at || padding)
                    return std::nullopt;
                v = (v << 6) | static_cast<unsigned>(at - kBase64);
            }
            // For "TQ==" v is 0x4d0000: the top byte gives "M", and the two padding characters
            // suppress the other two bytes.
            out.push_back(static_cast<char>(v >> 16));
            if (padding < 2)
                out.push_back(static_cast<char>((v >> 8) & 255));
            if (padding < 1)
                out.push_back(static_cast<char>(v & 255));
        }
        return out;
    }

    // Returns the 32 raw digest bytes, not hexadecimal text.
    std::string Sha256(std::string_view bytes)
    {
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
        return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
    }

    std::string RandomHex(std::size_t bytes)
    {
        std::string raw(bytes, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) <= 0)
        {
            Fail("RAND_bytes");
        }
        static constexpr char kHex[] = "0123456789abcdef";
        std::string out;
        out.reserve(bytes * 2);
        // Iterating as unsigned char keeps the shift from giving a negative index; byte 0xa0
        // yields "a0".
        for (unsigned char c : raw)
        {
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
        return out;
    }

    void WritePrivateFile(const std::filesystem::path& file, std::string_view content)
    {
        // O_NOFOLLOW makes the open fail when the file itself is a symbolic link. The mode given
        // here counts only for a file being created; fchmod below covers one that existed.
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
        std::size_t done = 0;
        while (done < content.size())
        {
            // write may take only part of the data, so the loop goes on from `done`; a call
            // interrupted by a signal is simply repeated.
            ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero counts as a failure as well, since repeating it could loop forever.
            if (n <= 0)
            {
                // Saved first because close may overwrite errno.
                int error = errno;
                ::close(fd);
                throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(error));
            }
            done += static_cast<std::size_t>(n);
        }
        ::fchmod(fd, 0600);
        ::close(fd);
    }

} // namespace Drovo::Emulator
