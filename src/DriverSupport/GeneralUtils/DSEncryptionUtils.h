// DSEncryptionUtils: protection of secrets stored in data sources and connection settings, and
// the hashing, encoding and random primitives the drivers share. A stored secret is printable:
// optional markers around upper-case hexadecimal of nonce, cipher text and tag.
//
// Both protection methods seal with AES-256-GCM under a fresh random 12-byte nonce, so equal
// plain texts give different stored texts and a wrong key or a changed text is detected:
//  - method 1 (data protection): a 32-byte key read from a key file that only its owner can
//    read: per user "${XDG_CONFIG_HOME:-$HOME/.config}/drovo/secret.key" (made 0600 when a first
//    secret is sealed; opening a secret never makes one),
//    for all users of the machine DS_MACHINE_KEY_FILE, made by root alone and taken when root
//    or the account itself owns it and no other account can change it;
//    a key file is opened without blocking or following a link, and a FIFO, a folder or another
//    account's file in its place is refused at once with the reason; a key is made whole or not
//    at all, and every first save at once ends with the same key; a key shorter than 32 bytes
//    (an older maker was stopped half-way) sealed nothing: opening names it, sealing replaces it;
//  - any other method: a key derived (PBKDF2-HMAC-SHA256) from the caller's key material and salt;
//    without key material nothing is derived.
// No key is ever built in. Stateless; any thread.
#ifndef DROVO_DRIVERSUPPORT_GENERALUTILS_DSENCRYPTIONUTILS_H
#define DROVO_DRIVERSUPPORT_GENERALUTILS_DSENCRYPTIONUTILS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Drovo::DriverSupport
{
    // The key file shared by every user of the machine; the environment variable of that name
    // replaces the path.
    inline constexpr const char* DS_MACHINE_KEY_FILE = "/etc/drovo/secret.key";
    inline constexpr const char* DS_MACHINE_KEY_FILE_VARIABLE = "DROVO_MACHINE_KEY_FILE";
    // How the reason of "DSSecretKeyFileError" begins when the key is missing, the one case where
    // entering the secrets again (which makes a new key) is what mends it.
    inline constexpr const char* DS_KEY_FILE_MISSING_REASON = "it does not exist";

    struct DSEncryptionSettings
    {
        // Key material and salt stay owned by the caller and must outlive every call.
        DSEncryptionSettings(const unsigned char* in_keyMaterial, const unsigned char* in_salt, std::int32_t in_method,
                             std::string in_dpapiPrefix, std::string in_allUsersSuffix, bool in_useOpenSSLPrefix,
                             std::string in_openSSLPrefix, std::int16_t in_keyMaterialLength, bool in_isSaltRequired);

        std::string m_dpapiPrefix;
        std::string m_allUsersSuffix;
        std::string m_openSSLPrefix;
        const unsigned char* m_keyMaterial;
        // 8 bytes.
        const unsigned char* m_salt;
        // 0 when there is no key material.
        std::int32_t m_keyMaterialLength;
        // 1: data protection; any other value: key material.
        std::int32_t m_method;
        bool m_useOpenSSLPrefix;
        bool m_isSaltRequired;
    };

    // Bytes owned in storage of the C allocator; reused when the length asked for is the same.
    class ByteBuffer
    {
    public:
        ByteBuffer() = default;
        ~ByteBuffer();
        ByteBuffer(const ByteBuffer&) = delete;
        ByteBuffer& operator=(const ByteBuffer&) = delete;

        // Storage of exactly in_length bytes (contents unspecified unless reused).
        void Resize(std::size_t in_length);
        std::size_t GetLength() const { return m_length; }
        unsigned char* GetData() const { return m_data; }

    private:
        std::size_t m_length = 0;
        unsigned char* m_data = nullptr;
    };

    // What this thread makes for the secret keys while an instance lives: each key file it places
    // and each folder it makes on the way, held open, so that no other file can take its identity
    // (device, inode) while the instance lives. Instances are scoped and may nest; each sees what
    // is made while it lives.
    class DSMadeKeyFiles
    {
    public:
        DSMadeKeyFiles();
        ~DSMadeKeyFiles();
        DSMadeKeyFiles(const DSMadeKeyFiles&) = delete;
        DSMadeKeyFiles& operator=(const DSMadeKeyFiles&) = delete;

        // For a save that failed: removes, newest first, the folders made for the key files named
        // (paths as GetUserKeyFilePath and GetMachineKeyFilePath give them) while each is the one
        // made and empty. A key file is never removed, not even the one this save made: another
        // setup may have sealed a value with it since. Never raises.
        void RemoveMade(const std::vector<std::string>& in_keyFiles) noexcept;

    private:
        friend struct DSMadeKeyFilesAccess;
        struct Made
        {
            std::string m_keyFile;
            std::string m_path;
            int m_fd; // closed with the instance
            bool m_isFolder;
        };
        void CloseAll() noexcept;
        std::vector<Made> m_made;
        DSMadeKeyFiles* m_outer;
    };

    class DSEncryptionUtils
    {
    public:
        static constexpr std::int32_t METHOD_DATA_PROTECTION = 1;
        static constexpr std::int32_t METHOD_KEY_MATERIAL = 0;

        // The stored text of in_plain; an empty plain text gives an empty output.
        static void Encrypt(const std::string& in_plain, std::string& out_stored,
                            const DSEncryptionSettings& in_settings, bool in_forAllUsers);
        // True when the all-users suffix was found and removed. A text without the expected marker
        // is taken as not protected and hex-decoded as it is.
        static bool Decrypt(const std::string& in_stored, std::string& out_plain,
                            const DSEncryptionSettings& in_settings);

        // Data protection under the user's (or the machine's) key file.
        static std::string DPAPIEncrypt(const unsigned char* in_bytes, std::int32_t in_length, bool in_forAllUsers);
        static std::string DPAPIDecrypt(const unsigned char* in_bytes, std::int32_t in_length, bool in_forAllUsers);

        static void OpenSSLEncrypt(const std::string& in_plain, std::string& out_sealed,
                                   const unsigned char* in_keyMaterial, const unsigned char* in_salt,
                                   std::int16_t in_keyMaterialLength, bool in_isSaltRequired);
        static void OpenSSLDecrypt(const std::string& in_sealed, std::string& out_plain,
                                   const unsigned char* in_keyMaterial, const unsigned char* in_salt,
                                   std::int16_t in_keyMaterialLength, bool in_isSaltRequired);

        // Standard base64 with "=" padding and no line breaks.
        static void Base64Encode(const unsigned char* in_bytes, std::int32_t in_length, std::string& out_text);
        static void Base64Decode(const std::string& in_text, ByteBuffer& out_bytes);
        // Pads to a multiple of four first; the buffer holds the bytes and one zero byte after them.
        static void Base64DecodeWithPadding(const std::string& in_text, ByteBuffer& out_bytes);

        // The traditional DES-based crypt(3) hash (13 characters) of in_password under the
        // two-character salt; only the first eight password characters count. A salt the system's
        // crypt library refuses raises "DSEncryptError".
        static void DESCrypt(const std::string& in_password, const std::string& in_salt, std::string& out_hash);

        static std::int32_t GenerateRandomBytes(unsigned char* out_buffer, std::int32_t in_count);
        static unsigned char* ComputeSHA256(const unsigned char* in_bytes, std::size_t in_length,
                                            unsigned char* out_digest);
        static std::int32_t ComputeHMACSHA256(const ByteBuffer& in_key, const std::string& in_message,
                                              unsigned char* out_digest);

        // The path of the per-user key file.
        static std::string GetUserKeyFilePath();
        // The key file of every user of the machine (DS_MACHINE_KEY_FILE_VARIABLE, else DS_MACHINE_KEY_FILE).
        static std::string GetMachineKeyFilePath();
    };
}

#endif
