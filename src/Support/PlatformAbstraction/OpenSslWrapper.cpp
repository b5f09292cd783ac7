/*
 * Loads OpenSSL's crypto library at run time and forwards calls to the functions looked up in it.
 * Construction chooses the candidate file names, has LibPred check the version of a loaded
 * candidate, binds the functions and then lets PrepareContext set up a library context on 3.0 and
 * later, with FIPS when the settings ask for it. The version decides the later path: with a
 * context, ciphers are fetched from it and must be freed; without one, the library's built-in
 * cipher objects are used. The forwarding methods return OpenSSL's own status, so checking it is
 * left to the caller.
 */
#include "Support/PlatformAbstraction/OpenSslWrapper.h"

#include "Support/Drovo.h"
#include "Support/DrovoSettingReader.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/ILogger.h"
#include "Support/PlatformAbstraction/DrovoUtility.h"
#include "Support/SupportError.h"
#include "Support/drovo_wstring.h"
#include "Tools/trace.h"

#include <sys/stat.h>

namespace Drovo::Support
{
    namespace
    {
        constexpr const char* OPENSSL_WRAPPER_LOG_NAMESPACE = "Drovo::Support";
        constexpr const char* OPENSSL_WRAPPER_LOG_CLASS = "OpenSslWrapper";
        // The driver-wide setting that can replace the default library names; ChooseLibNames
        // decides whether its value counts.
        constexpr const char* LIB_NAME_KEY = "OPENSSLWRAPPER_LIB_NAME";

        drovo_wstring FromUtf8(const std::string& in_text)
        {
            return drovo_wstring(in_text.data(), static_cast<std::int32_t>(in_text.size()), ENC_UTF8);
        }

        // The path in double quotes, with its own double quotes doubled.
        std::string Escape(const drovo_wstring& in_path)
        {
            // The result is for log messages, where the quotes show where a path begins and ends:
            // a"b becomes "a""b".
            std::string escaped("\"");
            for (const char c : in_path.GetAsUTF8())
            {
                escaped.push_back(c);
                if ('"' == c)
                {
                    escaped.push_back('"');
                }
            }
            escaped.push_back('"');
            return escaped;
        }

        // The settings file the driver-wide settings are read from, as an absolute path; empty
        // when there is none.
        std::string SettingsFilePath()
        {
            const std::string name = DrovoSettingReader::GetIniFileName().GetAsUTF8();
            if (name.empty() || ('/' == name[0]))
            {
                return name;
            }
            // A relative name is taken from the folder of the driver module, not from the current
            // directory of the process. When that folder is unknown the result is empty, which
            // IsRootOwnedAndProtected refuses, so a library name override is then ignored.
            const std::string folder = GetModuleDirectory();
            return folder.empty() ? std::string() : folder + "/" + name;
        }

        // The result can be null for a function that was bound as optional, as the 3.0 functions
        // are with an older library; FetchCipher and EVP_CIPHER_free test for that before calling.
        template <typename Signature>
        Signature* Bound(const OpenSslFunction<Signature>& in_function)
        {
            return in_function.Get();
        }
    }

    namespace Impl
    {
        // True only for an existing regular file that belongs to user 0 and that neither group nor
        // others may write. Mode 0644 passes, while 0664 fails on the group write bit. stat
        // follows symbolic links, so the owner and mode are those of the target. An empty path, or
        // one stat cannot read, gives false.
        bool IsRootOwnedAndProtected(const std::string& in_path)
        {
            struct stat facts{};
            return !in_path.empty() && (0 == stat(in_path.c_str(), &facts)) && S_ISREG(facts.st_mode) &&
                   (0 == facts.st_uid) && (0 == (facts.st_mode & (S_IWGRP | S_IWOTH)));
        }

        // An override counts only if the settings file passes IsRootOwnedAndProtected, because the
        // name decides what code is loaded into the process. Otherwise it is logged as ignored and
        // the default names are used, just as when no override is set.
        std::vector<drovo_wstring> ChooseLibNames(const std::string& in_override, const std::string& in_settingsFile,
                                                  ILogger* in_log)
        {
            if (!in_override.empty())
            {
                const drovo_wstring name = FromUtf8(in_override);
                if (IsRootOwnedAndProtected(in_settingsFile))
                {
                    INFO_LOG_SWALLOW_EXCEPTIONS(in_log, OPENSSL_WRAPPER_LOG_NAMESPACE, OPENSSL_WRAPPER_LOG_CLASS, "GetLibNames",
                                                "OpenSSL library name was overriden to %s", Escape(name).c_str());
                    // The override stands alone in the list, so the default names are no fallback
                    // for it.
                    return {name};
                }
                WARNING_LOG_SWALLOW_EXCEPTIONS(
                    in_log, OPENSSL_WRAPPER_LOG_NAMESPACE, OPENSSL_WRAPPER_LOG_CLASS, "GetLibNames",
                    "The OpenSSL library name %s is ignored: the settings file \"%s\" is not owned by root or may be "
                    "written by other users",
                    Escape(name).c_str(), in_settingsFile.c_str());
            }
            return {drovo_wstring(u"libcrypto.so.3"), drovo_wstring(u"libcrypto.so.1.1")};
        }
    }

    // ---- LibPred --------------------------------------------------------------------------

    bool OpenSslWrapper::LibPred::IsAcceptable(SharedLibrary& in_library)
    {
        // Cleared first so that a candidate without a version function does not leave the number
        // of an earlier candidate behind for GetVersion.
        m_version = 0;
        const char* getterName = "OpenSSL_version_num";
        void* getter = in_library.GetSymbol(getterName, false);
        if (nullptr == getter)
        {
            // OpenSSL before 1.1.0 exported its version function under this name. Trying it lets
            // an old library be refused with its version in the trace rather than as unknown.
            getterName = "SSLeay";
            getter = in_library.GetSymbol(getterName, false);
        }
        const std::string path = Escape(in_library.GetSharedLibraryPath());
        if (nullptr == getter)
        {
            WARNING_LOG_SWALLOW_EXCEPTIONS(
                m_log, "<Anonymous Namespace>", "LibPred", "IsAcceptable",
                "Couldn't resolve any OpenSSL version getter function, can't determine library version of %s.",
                path.c_str());
            return false;
        }
        // Both functions take no arguments and return unsigned long, so one cast serves for
        // either. The number fits in 32 bits: 3.0.2 reports 0x30000020.
        m_version = static_cast<std::uint32_t>(reinterpret_cast<unsigned long (*)()>(getter)());
        TRACE_LOG_SWALLOW_EXCEPTIONS(m_log, "<Anonymous Namespace>", "LibPred", "IsAcceptable", "%s -> %s() => 0x%lX",
                                     path.c_str(), getterName, static_cast<unsigned long>(m_version));
        // Versions before 1.1.1 no longer get security fixes; each later release is accepted.
        return Impl::IsAcceptableOpenSslVersion(m_version);
    }

    // ---- Factory and instance -------------------------------------------------------------

    const OpenSslWrapper* OpenSslWrapper::Factory::CreateInstance() const
    {
        // The predicate carries the version from the library check to the wrapper, which copies it
        // into m_version during construction.
        LibPred predicate(m_log);
        return new OpenSslWrapper(m_log, predicate);
    }

    // Presents the wrapper as its reference-counted base. The const is cast away because the
    // holder needs to change the count.
    ThreadSafeSharedObject* OpenSslWrapper::Factory::GetSharedObject(const OpenSslWrapper* in_wrapper) const
    {
        return const_cast<OpenSslWrapper*>(in_wrapper);
    }

    // A Platform must already exist, since it supplies the wrapper and calls back into the factory
    // to build one. The factory is a local object, so its address is good only for the duration of
    // that call.
    SharedRef<OpenSslWrapper> OpenSslWrapper::GetInstance(ILogger* in_log)
    {
        Platform* const platform = Platform::GetPlatform();
        DROVO_ASSERT(platform);
        const Factory factory(in_log);
        return SharedRef<OpenSslWrapper>(const_cast<OpenSslWrapper*>(platform->GetOpenSslWrapper(&factory)));
    }

    // ---- The wrapper ----------------------------------------------------------------------

    OpenSslWrapper::OpenSslWrapper(ILogger* in_log, LibPred& io_predicate)
        : m_log(in_log),
          m_library(Impl::ChooseLibNames(DrovoSettingReader::ReadSetting(LIB_NAME_KEY), SettingsFilePath(), in_log),
                    io_predicate, in_log),
          m_version(io_predicate.GetVersion()), m_errGetError(m_library, "ERR_get_error", true),
          m_errClearError(m_library, "ERR_clear_error", true),
          m_errErrorStringN(m_library, "ERR_error_string_n", true),
          m_cipherCtxNew(m_library, "EVP_CIPHER_CTX_new", true),
          m_cipherCtxFree(m_library, "EVP_CIPHER_CTX_free", true),
          m_cipherCtxSetPadding(m_library, "EVP_CIPHER_CTX_set_padding", true),
          m_encryptInit(m_library, "EVP_EncryptInit_ex", true),
          m_encryptUpdate(m_library, "EVP_EncryptUpdate", true),
          m_encryptFinal(m_library, "EVP_EncryptFinal_ex", true),
          m_decryptInit(m_library, "EVP_DecryptInit_ex", true),
          m_decryptUpdate(m_library, "EVP_DecryptUpdate", true),
          m_decryptFinal(m_library, "EVP_DecryptFinal_ex", true), m_aes128Cbc(m_library, "EVP_aes_128_cbc", true),
          m_aes256Cbc(m_library, "EVP_aes_256_cbc", true), m_randBytes(m_library, "RAND_bytes", true),
          m_cleanse(m_library, "OPENSSL_cleanse", true),
          m_libCtxNew(m_library, "OSSL_LIB_CTX_new", m_version >= 0x30000000u),
          m_libCtxFree(m_library, "OSSL_LIB_CTX_free", m_version >= 0x30000000u),
          m_cipherFetch(m_library, "EVP_CIPHER_fetch", m_version >= 0x30000000u),
          m_cipherFree(m_library, "EVP_CIPHER_free", m_version >= 0x30000000u), m_osslLibCtx(nullptr)
    {
        // The context and cipher fetch functions are demanded only from 0x30000000, version 3.0.0,
        // on. With 1.1.1 they may be absent, and m_osslLibCtx stays null.
        try
        {
            PrepareContext();
        }
        catch (...)
        {
            // The destructor does not run for a failed construction: the context goes here.
            if (nullptr != m_osslLibCtx)
            {
                Bound(m_libCtxFree)(m_osslLibCtx);
                m_osslLibCtx = nullptr;
            }
            throw;
        }
        OverrideInitialReferenceCount(1);
    }

    // The order matters: the context is created, then its configuration is loaded, and only then
    // is FIPS switched on, because both later steps act on the context. An exception from here is
    // caught by the constructor, which frees the context.
    void OpenSslWrapper::PrepareContext()
    {
        if (m_version >= 0x30000000u)
        {
            // A context of its own keeps the configuration and the FIPS switch away from the
            // default context, which the host application may be using in the same process.
            m_osslLibCtx = Bound(m_libCtxNew)();
            if (nullptr == m_osslLibCtx)
            {
                ThrowOpenSslError("Unable initialize OpenSSL", "OSSL_LIB_CTX_new()");
            }
            auto* const loadConfig = reinterpret_cast<int (*)(OSSL_LIB_CTX*, const char*)>(
                m_library.GetSymbol("OSSL_LIB_CTX_load_config", true));
            // A new context does not read the configuration by itself; the null name asks for
            // OpenSSL's default file. Providers activated there, such as a FIPS one, are then
            // available to FetchCipher. The result is not read, so construction continues when no
            // configuration loads.
            loadConfig(m_osslLibCtx, nullptr);
        }
        if (DrovoSettingReader::GetEnableFIPS())
        {
            // Without a context the loaded library is older than 3.0. Construction fails here
            // instead of going on without the FIPS mode that was asked for.
            if (nullptr == m_osslLibCtx)
            {
                DROVO_THROW(SupportException(
                    SupportError(DV_ERR_SWAP_ENCRYPT),
                    std::vector<drovo_wstring>{drovo_wstring(u"OpenSslWrapper()"),
                                               drovo_wstring(u"FIPS not supported by loaded OpenSSL version.")}));
            }
            auto* const enableFips = reinterpret_cast<int (*)(OSSL_LIB_CTX*, int)>(
                m_library.GetSymbol("EVP_default_properties_enable_fips", true));
            // Makes FIPS a default property of this context, so later fetches that name no
            // properties find only FIPS implementations. It does not check that a provider offers
            // them; if none does, the failure shows up in FetchCipher.
            if (0 == enableFips(m_osslLibCtx, 1))
            {
                ThrowOpenSslError("Unable to enable FIPS", "EVP_default_properties_enable_fips()");
            }
        }
    }

    // The context can still be freed through the library here, because members, m_library among
    // them, are destroyed only after this body has run.
    OpenSslWrapper::~OpenSslWrapper()
    {
        if (nullptr != m_osslLibCtx)
        {
            Bound(m_libCtxFree)(m_osslLibCtx);
        }
    }

    // Takes the oldest entry off the calling thread's OpenSSL error queue, so it should run right
    // after the failed call. The description goes only to the log; the exception carries the
    // call's name and OpenSSL's text. With an empty queue the code is 0 and the exception is still
    // thrown. Text longer than the buffer is cut and stays terminated.
    void OpenSslWrapper::ThrowOpenSslError(const char* in_description, const char* in_call) const
    {
        char text[256] = {0};
        Bound(m_errErrorStringN)(Bound(m_errGetError)(), text, sizeof(text));
        ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, OPENSSL_WRAPPER_LOG_NAMESPACE, OPENSSL_WRAPPER_LOG_CLASS, "OpenSslWrapper",
                                     "OpenSSL related error: '%s' - reason: '%s'", in_description, text);
        DROVO_THROW(SupportException(SupportError(DV_ERR_SWAP_ENCRYPT),
                                     std::vector<drovo_wstring>{FromUtf8(in_call), FromUtf8(text)}));
    }

    const drovo_wstring& OpenSslWrapper::GetLibraryPath() const
    {
        return m_library.GetSharedLibraryPath();
    }

    // Removes the entry it returns, so repeated calls walk through the queue from oldest to newest
    // until 0 says it is empty.
    unsigned long OpenSslWrapper::ERR_get_error() const
    {
        return Bound(m_errGetError)();
    }

    // Useful before an operation, so that an error read afterwards does not stem from earlier work
    // on the same thread.
    void OpenSslWrapper::ERR_clear_error() const
    {
        Bound(m_errClearError)();
    }

    void OpenSslWrapper::ERR_error_string_n(unsigned long in_code, char* out_buffer, std::size_t in_size) const
    {
        Bound(m_errErrorStringN)(in_code, out_buffer, in_size);
    }

    // Returns null on failure. The caller owns the context and gives it back through
    // EVP_CIPHER_CTX_free.
    OpenSslWrapper::EVP_CIPHER_CTX* OpenSslWrapper::EVP_CIPHER_CTX_new() const
    {
        return Bound(m_cipherCtxNew)();
    }

    void OpenSslWrapper::EVP_CIPHER_CTX_free(EVP_CIPHER_CTX* in_context) const
    {
        Bound(m_cipherCtxFree)(in_context);
    }

    // With padding turned off, the total input must be a multiple of the block size, or the final
    // call fails.
    int OpenSslWrapper::EVP_CIPHER_CTX_set_padding(EVP_CIPHER_CTX* io_context, int in_padding) const
    {
        return Bound(m_cipherCtxSetPadding)(io_context, in_padding);
    }

    int OpenSslWrapper::EVP_EncryptInit_ex(EVP_CIPHER_CTX* io_context, const EVP_CIPHER* in_cipher, ENGINE* in_engine,
                                           const unsigned char* in_key, const unsigned char* in_iv) const
    {
        return Bound(m_encryptInit)(io_context, in_cipher, in_engine, in_key, in_iv);
    }

    // Output can lag behind input, because only full blocks are written: 20 bytes in AES-CBC give
    // 16 now and leave 4 inside the context. EVP_EncryptFinal_ex then pads those 4 and writes
    // another 16, so out_data needs up to a block more than the input.
    int OpenSslWrapper::EVP_EncryptUpdate(EVP_CIPHER_CTX* io_context, unsigned char* out_data, int* out_length,
                                          const unsigned char* in_data, int in_length) const
    {
        return Bound(m_encryptUpdate)(io_context, out_data, out_length, in_data, in_length);
    }

    int OpenSslWrapper::EVP_EncryptFinal_ex(EVP_CIPHER_CTX* io_context, unsigned char* out_data, int* out_length) const
    {
        return Bound(m_encryptFinal)(io_context, out_data, out_length);
    }

    int OpenSslWrapper::EVP_DecryptInit_ex(EVP_CIPHER_CTX* io_context, const EVP_CIPHER* in_cipher, ENGINE* in_engine,
                                           const unsigned char* in_key, const unsigned char* in_iv) const
    {
        return Bound(m_decryptInit)(io_context, in_cipher, in_engine, in_key, in_iv);
    }

    // With padding on, the last full block is held back, since it may contain the padding: 32
    // bytes in one AES-CBC call give 16 here, and the rest comes from EVP_DecryptFinal_ex.
    int OpenSslWrapper::EVP_DecryptUpdate(EVP_CIPHER_CTX* io_context, unsigned char* out_data, int* out_length,
                                          const unsigned char* in_data, int in_length) const
    {
        return Bound(m_decryptUpdate)(io_context, out_data, out_length, in_data, in_length);
    }

    // Fails when the padding is malformed or the input was not a whole number of blocks, so the
    // plain text is complete only once this has returned 1.
    int OpenSslWrapper::EVP_DecryptFinal_ex(EVP_CIPHER_CTX* io_context, unsigned char* out_data, int* out_length) const
    {
        return Bound(m_decryptFinal)(io_context, out_data, out_length);
    }

    // Looks the cipher up by name in m_osslLibCtx, so that its providers and FIPS property apply,
    // and throws when none matches. in_builtIn is called only when the library has no fetch
    // function; its object belongs to the library and needs no freeing.
    const OpenSslWrapper::EVP_CIPHER* OpenSslWrapper::FetchCipher(const char* in_name,
                                                                  const EVP_CIPHER* (*in_builtIn)()) const
    {
        if (nullptr == Bound(m_cipherFetch))
        {
            return in_builtIn();
        }
        // The null property query leaves just the context's defaults in force, which include the
        // FIPS property when PrepareContext has set it.
        const EVP_CIPHER* const cipher = Bound(m_cipherFetch)(m_osslLibCtx, in_name, nullptr);
        if (nullptr == cipher)
        {
            const std::string call = std::string("m_cipherFetch(m_osslLibCtx, \"") + in_name + "\", NULL)";
            ThrowOpenSslError("Unable to get cipher", call.c_str());
        }
        return cipher;
    }

    // On 3.0 and later each call fetches anew, so each result should go to EVP_CIPHER_free once.
    const OpenSslWrapper::EVP_CIPHER* OpenSslWrapper::EVP_aes_128_cbc() const
    {
        return FetchCipher("aes-128-cbc", Bound(m_aes128Cbc));
    }

    const OpenSslWrapper::EVP_CIPHER* OpenSslWrapper::EVP_aes_256_cbc() const
    {
        return FetchCipher("aes-256-cbc", Bound(m_aes256Cbc));
    }

    // Callers can pass whatever the cipher getters returned, on either version: with an older
    // library the free function is absent and the built-in object is left alone.
    void OpenSslWrapper::EVP_CIPHER_free(const EVP_CIPHER* in_cipher) const
    {
        if (nullptr != Bound(m_cipherFree))
        {
            Bound(m_cipherFree)(const_cast<EVP_CIPHER*>(in_cipher));
        }
    }

    // Returns 1 on success; with any other result the buffer must not be used as random data.
    int OpenSslWrapper::RAND_bytes(unsigned char* out_buffer, int in_count) const
    {
        return Bound(m_randBytes)(out_buffer, in_count);
    }

    // For keys and other secrets: unlike a plain memset before a buffer is released, this
    // overwrite is not dropped by the optimizer.
    void OpenSslWrapper::OPENSSL_cleanse(void* io_buffer, std::size_t in_length) const
    {
        Bound(m_cleanse)(io_buffer, in_length);
    }
}
