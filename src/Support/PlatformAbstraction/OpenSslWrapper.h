#pragma once
// The run-time binding of the OpenSSL crypto library (libcrypto): the library is loaded by name
// when first asked for, its version checked and the entry points the support runtime needs
// looked up by their exported names. The process has at most one wrapper, held by the platform.
//
// Only the fixed sonames "libcrypto.so.3" and "libcrypto.so.1.1" are loaded. The setting
// "OPENSSLWRAPPER_LIB_NAME" names another library only when the settings file it comes from is
// owned by root and writable by nobody else: whoever can change what library the driver loads
// runs code in every application that uses it. Libraries before OpenSSL 1.1.1 are refused (they
// no longer receive security fixes); every later one is accepted.
//
// OpenSSL's own types stay opaque here; callers that include OpenSSL's headers pass theirs.

#include "Support/PlatformAbstraction/Platform.h"
#include "Support/PlatformAbstraction/SharedLibrary.h"
#include "Support/SharedRef.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct evp_cipher_st;
struct evp_cipher_ctx_st;
struct engine_st;
struct ossl_lib_ctx_st;

namespace Drovo::Support
{
    class ILogger;

    // One bound entry point.
    template <typename Signature>
    class OpenSslFunction
    {
    public:
        OpenSslFunction(SharedLibrary& in_library, const char* in_name, bool in_required)
            : m_function(reinterpret_cast<Signature*>(in_library.GetSymbol(in_name, in_required)))
        {
        }

        Signature* Get() const { return m_function; }

    private:
        Signature* m_function;
    };

    class OpenSslWrapper : public ThreadSafeSharedObject
    {
    public:
        using EVP_CIPHER = evp_cipher_st;
        using EVP_CIPHER_CTX = evp_cipher_ctx_st;
        using ENGINE = engine_st;
        using OSSL_LIB_CTX = ossl_lib_ctx_st;

        // Accepts a candidate library by its version.
        class LibPred : public ISharedLibraryPredicate
        {
        public:
            explicit LibPred(ILogger* in_log) : m_log(in_log), m_version(0) {}
            bool IsAcceptable(SharedLibrary& in_library) override;
            std::uint32_t GetVersion() const { return m_version; }

        private:
            ILogger* m_log;
            std::uint32_t m_version;
        };

        // The platform's creator of the wrapper.
        class Factory : public Platform::OpenSSLWrapperFactory
        {
        public:
            explicit Factory(ILogger* in_log) : m_log(in_log) {}
            const OpenSslWrapper* CreateInstance() const override;
            ThreadSafeSharedObject* GetSharedObject(const OpenSslWrapper* in_wrapper) const override;

        private:
            ILogger* m_log;
        };

        // The process's wrapper (created on the first request of the platform's lifetime); throws
        // SupportException (DV_ERR_LIBS_LOAD, DV_ERR_LIB_FCT_LOAD, DV_ERR_SWAP_ENCRYPT) when the
        // library cannot be bound. The platform must be initialised.
        static SharedRef<OpenSslWrapper> GetInstance(ILogger* in_log);

        // Loads and binds the library; the new wrapper holds one reference.
        OpenSslWrapper(ILogger* in_log, LibPred& io_predicate);
        ~OpenSslWrapper() override;

        OpenSslWrapper(const OpenSslWrapper&) = delete;
        OpenSslWrapper& operator=(const OpenSslWrapper&) = delete;

        unsigned long ERR_get_error() const;
        void ERR_clear_error() const;
        void ERR_error_string_n(unsigned long in_code, char* out_buffer, std::size_t in_size) const;
        EVP_CIPHER_CTX* EVP_CIPHER_CTX_new() const;
        void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX* in_context) const;
        int EVP_CIPHER_CTX_set_padding(EVP_CIPHER_CTX* io_context, int in_padding) const;
        int EVP_EncryptInit_ex(EVP_CIPHER_CTX* io_context, const EVP_CIPHER* in_cipher, ENGINE* in_engine,
                               const unsigned char* in_key, const unsigned char* in_iv) const;
        int EVP_EncryptUpdate(EVP_CIPHER_CTX* io_context, unsigned char* out_data, int* out_length,
                              const unsigned char* in_data, int in_length) const;
        int EVP_EncryptFinal_ex(EVP_CIPHER_CTX* io_context, unsigned char* out_data, int* out_length) const;
        int EVP_DecryptInit_ex(EVP_CIPHER_CTX* io_context, const EVP_CIPHER* in_cipher, ENGINE* in_engine,
                               const unsigned char* in_key, const unsigned char* in_iv) const;
        int EVP_DecryptUpdate(EVP_CIPHER_CTX* io_context, unsigned char* out_data, int* out_length,
                              const unsigned char* in_data, int in_length) const;
        int EVP_DecryptFinal_ex(EVP_CIPHER_CTX* io_context, unsigned char* out_data, int* out_length) const;

        // The cipher: fetched from the wrapper's library context on OpenSSL 3 (give it back with
        // EVP_CIPHER_free), the library's built-in one before. Throws DV_ERR_SWAP_ENCRYPT when
        // the fetch fails.
        const EVP_CIPHER* EVP_aes_128_cbc() const;
        const EVP_CIPHER* EVP_aes_256_cbc() const;
        // Frees a fetched cipher; does nothing for the built-in ciphers of older libraries.
        void EVP_CIPHER_free(const EVP_CIPHER* in_cipher) const;

        int RAND_bytes(unsigned char* out_buffer, int in_count) const;
        void OPENSSL_cleanse(void* io_buffer, std::size_t in_length) const;

        // The library's packed version number (0xMNN00PP0 style).
        std::uint32_t GetVersion() const { return m_version; }
        // The path the library was loaded from.
        const drovo_wstring& GetLibraryPath() const;

    private:
        // The library context of OpenSSL 3 and the FIPS switch.
        void PrepareContext();
        const EVP_CIPHER* FetchCipher(const char* in_name, const EVP_CIPHER* (*in_builtIn)()) const;
        [[noreturn]] void ThrowOpenSslError(const char* in_description, const char* in_call) const;

        ILogger* m_log;
        SharedLibrary m_library;
        std::uint32_t m_version;
        OpenSslFunction<unsigned long()> m_errGetError;
        OpenSslFunction<void()> m_errClearError;
        OpenSslFunction<void(unsigned long, char*, std::size_t)> m_errErrorStringN;
        OpenSslFunction<EVP_CIPHER_CTX*()> m_cipherCtxNew;
        OpenSslFunction<void(EVP_CIPHER_CTX*)> m_cipherCtxFree;
        OpenSslFunction<int(EVP_CIPHER_CTX*, int)> m_cipherCtxSetPadding;
        OpenSslFunction<int(EVP_CIPHER_CTX*, const EVP_CIPHER*, ENGINE*, const unsigned char*, const unsigned char*)>
            m_encryptInit;
        OpenSslFunction<int(EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int)> m_encryptUpdate;
        OpenSslFunction<int(EVP_CIPHER_CTX*, unsigned char*, int*)> m_encryptFinal;
        OpenSslFunction<int(EVP_CIPHER_CTX*, const EVP_CIPHER*, ENGINE*, const unsigned char*, const unsigned char*)>
            m_decryptInit;
        OpenSslFunction<int(EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int)> m_decryptUpdate;
        OpenSslFunction<int(EVP_CIPHER_CTX*, unsigned char*, int*)> m_decryptFinal;
        OpenSslFunction<const EVP_CIPHER*()> m_aes128Cbc;
        OpenSslFunction<const EVP_CIPHER*()> m_aes256Cbc;
        OpenSslFunction<int(unsigned char*, int)> m_randBytes;
        OpenSslFunction<void(void*, std::size_t)> m_cleanse;
        OpenSslFunction<OSSL_LIB_CTX*()> m_libCtxNew;
        OpenSslFunction<void(OSSL_LIB_CTX*)> m_libCtxFree;
        OpenSslFunction<EVP_CIPHER*(OSSL_LIB_CTX*, const char*, const char*)> m_cipherFetch;
        OpenSslFunction<void(EVP_CIPHER*)> m_cipherFree;
        OSSL_LIB_CTX* m_osslLibCtx;
    };

    namespace Impl
    {
        // The lowest library version accepted: OpenSSL 1.1.1.
        constexpr std::uint32_t OPENSSL_MINIMUM_VERSION = 0x10101000u;

        // Every version from 1.1.1 on; there is no upper bound.
        constexpr bool IsAcceptableOpenSslVersion(std::uint32_t in_version)
        {
            return in_version >= OPENSSL_MINIMUM_VERSION;
        }

        // The library names to try: the fixed sonames, or the one named in_override when the
        // settings file it comes from (in_settingsFile) can be trusted with that choice.
        std::vector<drovo_wstring> ChooseLibNames(const std::string& in_override, const std::string& in_settingsFile,
                                                  ILogger* in_log);

        // True for an existing regular file owned by root that neither its group nor others may write.
        bool IsRootOwnedAndProtected(const std::string& in_path);
    }
}
