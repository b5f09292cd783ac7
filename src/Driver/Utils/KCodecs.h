// The secret codecs. A stored text is the codec's prefix, the protected bytes as upper-case
// hexadecimal digits (two per byte) and, for the data-protection codec, its suffix.
//  - KWinDpapiCodec protects with the driver-support data protection (AES-256-GCM under the
//    user's key file, or the machine's when the codec has a suffix; see DSEncryptionUtils.h). The
//    connection's configuration is option 1, no prefix, suffix "MkkagtwcUbsn".
//  - KOpenSslCodec encrypts with AES-256-CBC under a key and IV derived from its pass phrase and
//    salt (EVP_BytesToKey, SHA-1, 5 rounds; the pass phrase at its own length, the salt's first
//    8 bytes, zero-padded, or no salt when it is empty). Its users call only the base64 coding.
#ifndef DROVO_DRIVER_UTILS_KCODECS_H
#define DROVO_DRIVER_UTILS_KCODECS_H

#include "Driver/Utils/ICodec.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <string>

namespace Drovo::Kevra
{
    // The plain value of a secret stored under in_key (an "_Enc" setting, from odbc.ini or from a
    // connection string). A text the codec cannot read raises "KStoredSecretUnreadable" (10706,
    // HY000) naming the key and the codec's reason, never the stored text.
    std::string DecodeStoredSecret(ICodec& in_codec, const Support::drovo_wstring& in_key, const std::string& in_stored);

    class KAbstractCodec : public ICodec
    {
    public:
        class AbstractFactory : public ICodec::IFactory
        {
        public:
            explicit AbstractFactory(std::int32_t in_option) : m_option(in_option) {}
            void SetPrefix(std::string in_prefix) { m_prefix = std::move(in_prefix); }

        protected:
            std::int32_t m_option;
            std::string m_prefix;
        };

        std::string DecodeBase64(const std::string& in_text) const override;
        std::string EncodeBase64(const std::string& in_bytes) const override;

        // The prefix (when not empty), then two upper-case hexadecimal digits per byte.
        virtual std::string EncodeHex(const std::string& in_bytes) const;
        // Drops the prefix when the text starts with it (in any letter case), then reads two digits
        // per byte in either case: "DSIHexToBinaryConversionOddLengthError" or
        // "DSIHexToBinaryConversionInvalidCharacterError" otherwise.
        virtual std::string DecodeHex(const std::string& in_text) const;

        std::int32_t GetOption() const { return m_option; }
        const std::string& GetPrefix() const { return m_prefix; }

    protected:
        KAbstractCodec(std::int32_t in_option, std::string in_prefix);

    private:
        std::int32_t m_option;
        std::string m_prefix;
    };

    class KWinDpapiCodec : public KAbstractCodec
    {
    public:
        class Factory : public KAbstractCodec::AbstractFactory
        {
        public:
            using AbstractFactory::AbstractFactory;
            void SetSuffix(std::string in_suffix) { m_suffix = std::move(in_suffix); }
            std::shared_ptr<ICodec> CreateCodec() override;

        private:
            std::string m_suffix;
        };

        KWinDpapiCodec(std::int32_t in_option, std::string in_prefix, std::string in_suffix);

        // "DSEncryptError" / "DSDecryptError" when the protection fails (HY000).
        std::string Decode(const std::string& in_stored) override;
        std::string Encode(const std::string& in_plain) override;

    private:
        std::string m_suffix;
    };

    class KOpenSslCodec : public KAbstractCodec
    {
    public:
        class Factory : public KAbstractCodec::AbstractFactory
        {
        public:
            using AbstractFactory::AbstractFactory;
            void SetPassPhrase(std::string in_passPhrase) { m_passPhrase = std::move(in_passPhrase); }
            void SetSalt(std::string in_salt) { m_salt = std::move(in_salt); }
            std::shared_ptr<ICodec> CreateCodec() override;

        private:
            friend class KOpenSslCodec;
            std::string m_passPhrase;
            std::string m_salt;
        };

        KOpenSslCodec(std::int32_t in_option, std::string in_prefix, std::string in_passPhrase, std::string in_salt);
        explicit KOpenSslCodec(const Factory& in_factory);

        // "DSOpenSSLError" (HY000) with the failed call's result and OpenSSL's text.
        std::string Decode(const std::string& in_stored) override;
        std::string Encode(const std::string& in_plain) override;

    private:
        std::string m_passPhrase;
        std::string m_salt;
    };
}

#endif
