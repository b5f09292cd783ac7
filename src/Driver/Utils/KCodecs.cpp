/*
 * Turns secrets into storable text and back, and does the base64 coding that both codecs inherit.
 * Encoding protects the plain bytes first and then writes them as prefixed hexadecimal; decoding
 * undoes these steps in reverse order, so both directions have to change together. An empty secret
 * bypasses the protection and stays empty. DecodeStoredSecret sits above the codecs: it calls
 * Decode and rewords a failure so that the user learns which setting is affected. The OpenSSL
 * codec derives its key and makes its cipher context afresh in each call, so its calls share only
 * the settings fixed at construction.
 */
#include "Driver/Utils/KCodecs.h"

#include "DSI/Results/DSITypeUtilities.h"
#include "Driver/Utils/KDriverConstants.h"
#include "Driver/Utils/KMessages.h"
#include "DriverSupport/Core/DSMessages.h"
#include "DriverSupport/GeneralUtils/DSEncryptionUtils.h"
#include "DriverSupport/GeneralUtils/DSModuleLocation.h"
#include "Support/Exceptions/MessageCatalogue.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <strings.h>

namespace Drovo::Kevra
{
    namespace
    {
        // EVP_BytesToKey writes through bare pointers and cannot see the buffers' sizes, so these
        // two must fit the cipher in use: 32 key bytes and 16 IV bytes for AES-256-CBC.
        constexpr std::size_t KEY_LENGTH = 32;
        constexpr std::size_t IV_LENGTH = 16;
        constexpr std::size_t SALT_LENGTH = 8;
        // A stored value can be read back only with the number of rounds it was written with.
        constexpr int KEY_ROUNDS = 5;

        bool IsBase64Character(char in_character)
        {
            return ((in_character >= 'A') && (in_character <= 'Z')) ||
                   ((in_character >= 'a') && (in_character <= 'z')) ||
                   ((in_character >= '0') && (in_character <= '9')) || ('+' == in_character) || ('/' == in_character);
        }

        // The position of the first character that cannot stand where it stands, or npos. "=" may
        // only close the text, at most twice.
        std::size_t FirstInvalidBase64Position(const std::string& in_text)
        {
            // Takes at most two closing "=" out of the range to check; one left inside is then
            // refused like a foreign character. "QQ==" leaves 2 characters to check, while "Q=Q="
            // loses only its last sign and yields position 1.
            std::size_t end = in_text.size();
            for (int padding = 0; (padding < 2) && (end > 0) && ('=' == in_text[end - 1]); ++padding)
            {
                --end;
            }
            for (std::size_t i = 0; i < end; ++i)
            {
                if (!IsBase64Character(in_text[i]))
                {
                    return i;
                }
            }
            // A lone character in the last group carries no whole byte.
            return (1 == (end % 4)) ? end : std::string::npos;
        }

        [[noreturn]] void ThrowOpenSslError(int in_result)
        {
            // ERR_get_error takes the oldest entry off this thread's OpenSSL queue; the _n form
            // cuts the text to the array's size and keeps it terminated.
            std::array<char, 256> description{};
            ERR_error_string_n(ERR_get_error(), description.data(), description.size());
            DROVO_THROW(Support::MakeError(
                DriverSupport::DSMessage::OpenSSLError,
                {Support::drovo_wstring(std::to_string(in_result)), Support::drovo_wstring(description.data())}));
        }

        // The EVP calls wrapped here report success as exactly 1, so zero and negative results
        // both throw.
        void Check(int in_result)
        {
            if (1 != in_result)
            {
                ThrowOpenSslError(in_result);
            }
        }

        struct CipherContextDeleter
        {
            void operator()(EVP_CIPHER_CTX* in_context) const { EVP_CIPHER_CTX_free(in_context); }
        };
        using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

        // The context is owned from the start, so a throw from the reset or from a later step in
        // the caller still frees it. A failed allocation has no result of its own and is reported
        // as 0.
        CipherContext NewCipherContext()
        {
            CipherContext context(EVP_CIPHER_CTX_new());
            if (!context)
            {
                ThrowOpenSslError(0);
            }
            Check(EVP_CIPHER_CTX_reset(context.get()));
            return context;
        }

        // Key and IV from the pass phrase at its own length and the salt's first 8 bytes.
        void DeriveKey(const std::string& in_passPhrase, const std::string& in_salt,
                       std::array<unsigned char, KEY_LENGTH>& out_key, std::array<unsigned char, IV_LENGTH>& out_iv)
        {
            // EVP_BytesToKey reads exactly 8 salt bytes whatever the string's length, hence the
            // zero-filled copy: a 3-byte salt is followed by five zeros. An empty salt goes as
            // null instead, since eight zero bytes would derive a different key.
            std::array<unsigned char, SALT_LENGTH> salt{};
            std::copy_n(in_salt.begin(), std::min(in_salt.size(), SALT_LENGTH), salt.begin());
            const int length =
                EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), in_salt.empty() ? nullptr : salt.data(),
                               reinterpret_cast<const unsigned char*>(in_passPhrase.data()),
                               static_cast<int>(in_passPhrase.size()), KEY_ROUNDS, out_key.data(), out_iv.data());
            // The call returns the length of the derived key, so anything but 32 means that it
            // failed.
            if (static_cast<int>(KEY_LENGTH) != length)
            {
                ThrowOpenSslError(length);
            }
        }
    }

    std::string DecodeStoredSecret(ICodec& in_codec, const Support::drovo_wstring& in_key, const std::string& in_stored)
    {
        try
        {
            return in_codec.Decode(in_stored);
        }
        catch (const Support::ErrorException& e)
        {
            // The value may be sound and the key file there but unusable, or not there: the
            // message says what is wrong with the file and what mends it (for a missing key, where
            // it is looked for, and entering the secrets again), and says it once, without the
            // sentence below that would repeat it and lengthen the message past what isql shows.
            const std::vector<Support::drovo_wstring>& parameters = e.GetParameterTexts();
            if (("DSSecretKeyFileError" == e.GetMessageKeyOrText().GetAsUTF8()) && (2 == parameters.size()))
            {
                DROVO_THROW(
                    Support::MakeError(KMessage::StoredSecretKeyFileUnusable, {in_key, parameters[0], parameters[1]}));
            }
            // A cut or changed protected value otherwise surfaces as a bare hexadecimal or cipher
            // error: name the entry that is damaged and what to do about it.
            const Support::drovo_wstring formatted = DriverSupport::GetExceptionMessageText(e);
            // An exception without a formatted text falls back to its own message text.
            std::string reason = (formatted.IsNull() ? e.GetMessageText() : formatted).GetAsUTF8();
            // Without the "[vendor][component] (code) " the message source puts before the text:
            // one code, 10706, is the one the user acts on.
            while ((0 == reason.rfind('[', 0)) && (std::string::npos != reason.find(']')))
            {
                // Each pass drops one bracketed group: "[a][b] (123) Text" becomes "[b] (123)
                // Text" and then " (123) Text". A "]" goes every time, so the loop ends.
                reason.erase(0, reason.find(']') + 1);
            }
            // If only blanks are left, the search gives npos and the erase empties the text.
            reason.erase(0, reason.find_first_not_of(' '));
            const std::size_t close = reason.find(')');
            // The code is dropped only when the parentheses hold digits alone: "(123) Text"
            // becomes "Text", while "(none) Text" and "() Text" stay whole, as theirs may belong
            // to the sentence.
            if ((0 == reason.rfind('(', 0)) && (std::string::npos != close) && (close > 1) &&
                (std::string::npos == reason.substr(1, close - 1).find_first_not_of("0123456789")))
            {
                reason.erase(0, close + 1);
                reason.erase(0, reason.find_first_not_of(' '));
            }
            DROVO_THROW(Support::MakeError(KMessage::StoredSecretUnreadable, {in_key, Support::drovo_wstring(reason)}));
        }
    }

    // ---- KAbstractCodec ----

    KAbstractCodec::KAbstractCodec(std::int32_t in_option, std::string in_prefix)
        : m_option(in_option), m_prefix(std::move(in_prefix))
    {
    }

    // Checks the characters before OpenSSL sees them, so that the error can name a position and so
    // that blanks, which EVP_DecodeBlock trims at the ends, are refused.
    std::string KAbstractCodec::DecodeBase64(const std::string& in_text) const
    {
        const std::size_t invalid = FirstInvalidBase64Position(in_text);
        if (std::string::npos != invalid)
        {
            DROVO_THROW(Support::MakeError(KMessage::InvalidBase64, {Support::drovo_wstring(std::to_string(invalid))}));
        }
        // A trailing partial group is completed with padding so that OpenSSL takes it; the length
        // counts only the bytes the text really carries.
        std::string padded = in_text;
        // The outer remainder keeps a full group unchanged: 3 characters gain one sign, 4 gain
        // none instead of four.
        padded.append((4 - (padded.size() % 4)) % 4, '=');
        // EVP_DecodeBlock counts three bytes for a group even when it is padded, so the true count
        // is worked out here. "QUI" is padded to "QUI=", which gives 3 - 1 = 2 bytes, "AB". The
        // test for a length above zero matters for a lone "=", which grows to "====": four signs
        // against a length of 3 would wrap the unsigned count.
        std::size_t length = 3 * (padded.size() / 4);
        for (std::size_t i = padded.size(); (i > 0) && ('=' == padded[i - 1]) && (length > 0); --i)
        {
            --length;
        }
        std::string decoded(3 * (padded.size() / 4), '\0');
        const int written =
            EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                            reinterpret_cast<const unsigned char*>(padded.data()), static_cast<int>(padded.size()));
        // EVP_DecodeBlock does not tell where it failed, so the error gives the text's size as the
        // position.
        if ((written < 0) || (static_cast<std::size_t>(written) < length))
        {
            DROVO_THROW(
                Support::MakeError(KMessage::InvalidBase64, {Support::drovo_wstring(std::to_string(in_text.size()))}));
        }
        // Cuts off the zero bytes that the padding signs were decoded to.
        decoded.resize(length);
        return decoded;
    }

    // The prefix belongs to the hexadecimal form and is not added here.
    std::string KAbstractCodec::EncodeBase64(const std::string& in_bytes) const
    {
        std::string text;
        DriverSupport::DSEncryptionUtils::Base64Encode(reinterpret_cast<const unsigned char*>(in_bytes.data()),
                                                       static_cast<std::int32_t>(in_bytes.size()), text);
        return text;
    }

    std::string KAbstractCodec::EncodeHex(const std::string& in_bytes) const
    {
        std::string text = m_prefix;
        const std::size_t start = text.size();
        // The room must exist before the conversion, which writes straight into the string behind
        // the prefix: a 2-character prefix and 3 bytes need 8 characters.
        text.resize(start + 2 * in_bytes.size());
        DSI::DSITypeUtilities::BinaryToHexString(in_bytes.data(), in_bytes.size(), text.data() + start);
        return text;
    }

    std::string KAbstractCodec::DecodeHex(const std::string& in_text) const
    {
        // A text without the prefix is read as digits from its first character. An empty prefix
        // matches any text and leaves the start at 0.
        std::size_t start = 0;
        if ((in_text.size() >= m_prefix.size()) &&
            (0 == ::strncasecmp(in_text.c_str(), m_prefix.c_str(), m_prefix.size())))
        {
            start = m_prefix.size();
        }
        const std::size_t digits = in_text.size() - start;
        // The division rounds down, but the conversion is given the full digit count, so an odd
        // length is noticed and not silently shortened.
        std::string bytes(digits / 2, '\0');
        DSI::DSITypeUtilities::HexStringToBinary(in_text.data() + start, digits, bytes.data());
        return bytes;
    }

    // ---- KWinDpapiCodec ----

    KWinDpapiCodec::KWinDpapiCodec(std::int32_t in_option, std::string in_prefix, std::string in_suffix)
        : KAbstractCodec(in_option, std::move(in_prefix)), m_suffix(std::move(in_suffix))
    {
    }

    // The codec gets copies of the settings, so changing the factory afterwards does not touch the
    // codecs it has made.
    std::shared_ptr<ICodec> KWinDpapiCodec::Factory::CreateCodec()
    {
        return std::make_shared<KWinDpapiCodec>(m_option, m_prefix, m_suffix);
    }

    std::string KWinDpapiCodec::Encode(const std::string& in_plain)
    {
        if (in_plain.empty())
        {
            return std::string();
        }
        // A suffix marks a secret stored for every user of the machine.
        const std::string blob = DriverSupport::DSEncryptionUtils::DPAPIEncrypt(
            reinterpret_cast<const unsigned char*>(in_plain.data()), static_cast<std::int32_t>(in_plain.size()),
            !m_suffix.empty());
        // The suffix stays outside the protected bytes, because Decode must know the scope before
        // it can decrypt: the bytes 0A FF with no prefix and the suffix "x" give "0AFFx".
        return EncodeHex(blob) + m_suffix;
    }

    std::string KWinDpapiCodec::Decode(const std::string& in_stored)
    {
        if (in_stored.empty())
        {
            return std::string();
        }
        std::string text = in_stored;
        bool forAllUsers = false;
        // The connection reads what the data-source setup stored: its machine-wide secrets carry
        // the setup's tag rather than the connection's.
        for (const std::string_view suffix : {std::string_view(m_suffix), SETUP_CODEC_TAG})
        {
            // An empty suffix would match the end of any text and make a user's secret look
            // machine-wide, so it is passed over. A text with neither tag is decrypted for the
            // current user.
            if (!suffix.empty() && (text.size() >= suffix.size()) &&
                (0 == text.compare(text.size() - suffix.size(), suffix.size(), suffix)))
            {
                // The tag has to go before DecodeHex, which would take its characters for digits.
                text.resize(text.size() - suffix.size());
                forAllUsers = true;
                break;
            }
        }
        const std::string blob = DecodeHex(text);
        return DriverSupport::DSEncryptionUtils::DPAPIDecrypt(reinterpret_cast<const unsigned char*>(blob.data()),
                                                              static_cast<std::int32_t>(blob.size()), forAllUsers);
    }

    // ---- KOpenSslCodec ----

    KOpenSslCodec::KOpenSslCodec(std::int32_t in_option, std::string in_prefix, std::string in_passPhrase,
                                 std::string in_salt)
        : KAbstractCodec(in_option, std::move(in_prefix)), m_passPhrase(std::move(in_passPhrase)),
          m_salt(std::move(in_salt))
    {
    }

    // The friend declaration in Factory opens its members to this constructor, so the pass phrase
    // and salt need no public getters.
    KOpenSslCodec::KOpenSslCodec(const Factory& in_factory)
        : KOpenSslCodec(in_factory.m_option, in_factory.m_prefix, in_factory.m_passPhrase, in_factory.m_salt)
    {
    }

    std::shared_ptr<ICodec> KOpenSslCodec::Factory::CreateCodec()
    {
        return std::make_shared<KOpenSslCodec>(*this);
    }

    std::string KOpenSslCodec::Encode(const std::string& in_plain)
    {
        if (in_plain.empty())
        {
            return std::string();
        }
        // The key and IV are not stored with the result: the same pass phrase and salt derive the
        // same pair again in Decode.
        std::array<unsigned char, KEY_LENGTH> key{};
        std::array<unsigned char, IV_LENGTH> iv{};
        DeriveKey(m_passPhrase, m_salt, key, iv);
        const CipherContext context = NewCipherContext();
        Check(EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()));
        // The null arguments keep the cipher, key and IV set by the call before.
        Check(EVP_EncryptInit_ex(context.get(), nullptr, nullptr, nullptr, nullptr));
        // Block padding adds 1 to 16 bytes, so the result is longer than the input. For 20 plain
        // bytes the update writes 16 and the final call, which pads the remaining 4, another 16;
        // the string is then cut to 32.
        std::string cipher(in_plain.size() + EVP_MAX_BLOCK_LENGTH, '\0');
        int written = 0;
        Check(EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(cipher.data()), &written,
                                reinterpret_cast<const unsigned char*>(in_plain.data()),
                                static_cast<int>(in_plain.size())));
        int last = 0;
        Check(EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(cipher.data()) + written, &last));
        cipher.resize(static_cast<std::size_t>(written + last));
        // The compiler may drop a plain memset of an array about to go out of scope, but not this
        // call.
        OPENSSL_cleanse(key.data(), key.size());
        return EncodeHex(cipher);
    }

    std::string KOpenSslCodec::Decode(const std::string& in_stored)
    {
        if (in_stored.empty())
        {
            return std::string();
        }
        const std::string cipher = DecodeHex(in_stored);
        std::array<unsigned char, KEY_LENGTH> key{};
        std::array<unsigned char, IV_LENGTH> iv{};
        DeriveKey(m_passPhrase, m_salt, key, iv);
        const CipherContext context = NewCipherContext();
        Check(EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()));
        Check(EVP_DecryptInit_ex(context.get(), nullptr, nullptr, nullptr, nullptr));
        // The update call may need up to a block more room than it is given input.
        std::string plain(cipher.size() + EVP_MAX_BLOCK_LENGTH, '\0');
        int written = 0;
        Check(EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                                reinterpret_cast<const unsigned char*>(cipher.data()),
                                static_cast<int>(cipher.size())));
        int last = 0;
        // The update holds back the last block until its padding is checked here: 32 cipher bytes
        // may give 16 and then 4. A cut value or a wrong pass phrase usually shows only at this
        // step, which throws before any plain text is returned.
        Check(EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &last));
        plain.resize(static_cast<std::size_t>(written + last));
        OPENSSL_cleanse(key.data(), key.size());
        return plain;
    }
}
