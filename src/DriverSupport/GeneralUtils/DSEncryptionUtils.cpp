#include "DriverSupport/GeneralUtils/DSEncryptionUtils.h"

#include "DSI/Results/DSITypeUtilities.h"
#include "DriverSupport/Core/DSMessages.h"
#include "Support/drovotools.h"
#include "Tools/safefile.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <crypt.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Drovo::DriverSupport
{
    namespace
    {
        // The innermost record of this thread's makings, or null.
        thread_local DSMadeKeyFiles* t_innermostMadeKeyFiles = nullptr;
    }

    struct DSMadeKeyFilesAccess
    {
        // Tells every record of this thread that in_path (a folder on the way to in_keyFile, or the
        // key file itself, open as in_fd) was made; each record holds it open.
        static void NoteMade(const std::string& in_keyFile, const std::string& in_path, bool in_isFolder, int in_fd)
        {
            for (DSMadeKeyFiles* record = t_innermostMadeKeyFiles; nullptr != record; record = record->m_outer)
            {
                const int held = ::fcntl(in_fd, F_DUPFD_CLOEXEC, 0);
                if (-1 == held)
                {
                    // Not held, so not known for sure later: left in place rather than risk another's.
                    continue;
                }
                record->m_made.push_back({in_keyFile, in_path, held, in_isFolder});
            }
        }
    };

    namespace
    {
        using Support::drovo_wstring;

        constexpr std::size_t KEY_LENGTH = 32;
        constexpr std::size_t NONCE_LENGTH = 12;
        constexpr std::size_t TAG_LENGTH = 16;
        constexpr std::size_t SALT_LENGTH = 8;
        constexpr int KDF_ITERATIONS = 10000;

        struct CipherContextDeleter
        {
            void operator()(EVP_CIPHER_CTX* in_context) const { EVP_CIPHER_CTX_free(in_context); }
        };
        typedef std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> CipherContext;

        // A key that is wiped when it goes out of scope.
        struct Key
        {
            unsigned char m_bytes[KEY_LENGTH] = {};
            ~Key() { OPENSSL_cleanse(m_bytes, sizeof(m_bytes)); }
        };

        std::string OpenSSLErrorText()
        {
            char text[256] = {};
            ERR_error_string_n(ERR_peek_error(), text, sizeof(text) - 1);
            return text;
        }

        [[noreturn]] void ThrowOpenSSLError(const char* in_call)
        {
            DROVO_THROW(Support::MakeError(DSMessage::OpenSSLError,
                                           {drovo_wstring(in_call), drovo_wstring(OpenSSLErrorText())}));
        }

        // in_reason says what is wrong with the file, in_mend (when given) what puts it right: a
        // message that only asked for the secret again sent the user to a save that the same file
        // refuses.
        [[noreturn]] void ThrowKeyFileError(const std::string& in_path, const std::string& in_reason,
                                            const std::string& in_mend = std::string())
        {
            const std::string said = in_mend.empty() ? in_reason : (in_reason + ". " + in_mend);
            DROVO_THROW(Support::MakeError(DSMessage::SecretKeyFileError, {drovo_wstring::CreateFromUTF8(in_path),
                                                                           drovo_wstring::CreateFromUTF8(said)}));
        }

        // The mends of a key file that cannot be used, the user's by its owner, the machine's by an
        // administrator.
        std::string ReplaceKeyMend(bool in_isMachineKey)
        {
            return in_isMachineKey ? "An administrator removes it; the next save of a secret for all users as root "
                                     "in the data-source setup makes a new machine key, and each secret sealed for "
                                     "all users is entered again there"
                                   : "Remove it; the next save in the data-source setup makes a new key, and each "
                                     "secret sealed with the former one is entered again there";
        }

        std::string KeyModeMend(const std::string& in_path, bool in_isMachineKey)
        {
            return in_isMachineKey ? ("Let only its owner change it: chmod 644 " + in_path)
                                   : ("Let only its owner read and change it: chmod 600 " + in_path);
        }

        // The user's key is looked for where XDG_CONFIG_HOME says: a shell with another value looks
        // elsewhere, and a save made there would make a second key beside the usual one. The folder
        // looked in is the one of the key's path, which the message names just before. The connect
        // says this inside its 10706 message, and isql, like other applications with a buffer of
        // SQL_MAX_MESSAGE_LENGTH, shows no message of 500 bytes or more at all: said twice, the
        // folder left no message to read.
        std::string NewKeyMend(bool in_isMachineKey)
        {
            return in_isMachineKey
                       ? "A save of a secret for all users as root in the data-source setup makes the machine key; "
                         "each secret sealed for all users is entered again there"
                       : "Its folder is $XDG_CONFIG_HOME/drovo/ (~/.config/drovo/ while unset): run the application "
                         "with the XDG_CONFIG_HOME the key was made under; with no key at all, enter each secret "
                         "again in the data-source setup, whose save makes a new key";
        }

        constexpr const char* ACCESS_MEND =
            "Check that this account can read the file and write its folder, then try again";

        // A descriptor closed (and so any lock on it released) when it goes.
        class KeyFileDescriptor
        {
        public:
            KeyFileDescriptor() = default;
            explicit KeyFileDescriptor(int in_fd) : m_fd(in_fd) {}
            ~KeyFileDescriptor() { Reset(-1); }
            KeyFileDescriptor(const KeyFileDescriptor&) = delete;
            KeyFileDescriptor& operator=(const KeyFileDescriptor&) = delete;

            void Reset(int in_fd)
            {
                if (-1 != m_fd)
                {
                    ::close(m_fd);
                }
                m_fd = in_fd;
            }
            int Get() const { return m_fd; }
            int Release()
            {
                const int fd = m_fd;
                m_fd = -1;
                return fd;
            }

        private:
            int m_fd = -1;
        };

        enum class KeyFileState
        {
            Absent,
            Whole,
            // Shorter than a key: its maker stopped between making the file and filling it.
            Partial,
        };

        bool IsSameFile(const struct stat& in_one, const struct stat& in_other)
        {
            return (in_one.st_dev == in_other.st_dev) && (in_one.st_ino == in_other.st_ino);
        }

        // Reads the key at in_path. A partial key is left open in out_partial (its size in
        // out_partialSize) for the caller to name or replace; it is never taken as a key.
        KeyFileState ReadKeyFile(const std::string& in_path, bool in_isMachineKey, Key& out_key,
                                 KeyFileDescriptor& out_partial, off_t& out_partialSize)
        {
            // The machine's key belongs to root, or to the account that runs the driver (a key only
            // it and root can change); never to another account, which could swap it under the
            // secrets sealed with it. Links are followed (a secret a container mounts is a chain of
            // them); a FIFO, a folder or a link to nothing in its place is refused at once.
            const Support::SafeFileOpening opening = Support::OpenSafeFileToRead(
                in_path.c_str(), in_isMachineKey ? Support::SafeFileOwner::UserOrRoot : Support::SafeFileOwner::User);
            if (!opening.IsOpen())
            {
                if ((Support::SafeFileRefusal::None == opening.m_refusal) && (ENOENT == opening.m_error))
                {
                    return KeyFileState::Absent;
                }
                switch (opening.m_refusal)
                {
                    case Support::SafeFileRefusal::None:
                        ThrowKeyFileError(in_path, Support::SafeFileFailureText(opening), ACCESS_MEND);
                    case Support::SafeFileRefusal::OthersWrite:
                        // Told below with the mode a key wants.
                        break;
                    case Support::SafeFileRefusal::BrokenLink:
                        ThrowKeyFileError(in_path, Support::SafeFileFailureText(opening),
                                          "Make the link lead to the key file, or: " + ReplaceKeyMend(in_isMachineKey));
                    case Support::SafeFileRefusal::SymbolicLink:
                    case Support::SafeFileRefusal::NotRegular:
                    case Support::SafeFileRefusal::OtherOwner:
                    case Support::SafeFileRefusal::SeveralLinks:
                    case Support::SafeFileRefusal::OtherAccountsLink:
                        ThrowKeyFileError(in_path, Support::SafeFileFailureText(opening),
                                          ReplaceKeyMend(in_isMachineKey));
                }
            }
            KeyFileDescriptor fd(opening.m_fd);
            const struct stat& info = opening.m_info;
            // Only its owner may change the key; a per-user key is readable by its owner alone.
            const mode_t forbidden = in_isMachineKey ? (S_IWGRP | S_IWOTH) : (S_IRWXG | S_IRWXO);
            if ((-1 == fd.Get()) || (0 != (info.st_mode & forbidden)))
            {
                char mode[8];
                std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(info.st_mode & 07777));
                ThrowKeyFileError(in_path,
                                  std::string("its mode is ") + mode +
                                      (in_isMachineKey ? ", and only its owner may change a machine key"
                                                       : ", and only its owner may read or change a user's key"),
                                  KeyModeMend(in_path, in_isMachineKey));
            }
            if (static_cast<std::size_t>(info.st_size) > KEY_LENGTH)
            {
                ThrowKeyFileError(in_path,
                                  "it holds " + std::to_string(info.st_size) + " bytes, and a key is 32 bytes long",
                                  ReplaceKeyMend(in_isMachineKey));
            }
            if (static_cast<std::size_t>(info.st_size) < KEY_LENGTH)
            {
                out_partialSize = info.st_size;
                out_partial.Reset(fd.Release());
                return KeyFileState::Partial;
            }
            std::size_t done = 0;
            while (done < KEY_LENGTH)
            {
                const ssize_t length = ::read(fd.Get(), out_key.m_bytes + done, KEY_LENGTH - done);
                if ((length < 0) && (EINTR == errno))
                {
                    continue;
                }
                if (length <= 0)
                {
                    ThrowKeyFileError(in_path, "it could not be read", ACCESS_MEND);
                }
                done += static_cast<std::size_t>(length);
            }
            return KeyFileState::Whole;
        }
        void MakeDirectories(const std::string& in_path, mode_t in_mode)
        {
            for (std::size_t slash = in_path.find('/', 1); std::string::npos != slash;
                 slash = in_path.find('/', slash + 1))
            {
                const std::string directory = in_path.substr(0, slash);
                if (0 == ::mkdir(directory.c_str(), in_mode))
                {
                    const KeyFileDescriptor made(
                        ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                    if (-1 != made.Get())
                    {
                        DSMadeKeyFilesAccess::NoteMade(in_path, directory, true, made.Get());
                    }
                }
                else if (EEXIST != errno)
                {
                    ThrowKeyFileError(in_path, Support::drovo_strerror(errno), ACCESS_MEND);
                }
            }
        }

        // Makes the key file with fresh random bytes, whole or not at all: the bytes go to a
        // temporary file beside it, which is linked into place. A link never replaces what is there,
        // so of two first saves one key wins and both use it. False when another key was there
        // first: the caller reads that one.
        bool PlaceNewKey(const std::string& in_path, bool in_isMachineKey, Key& out_key)
        {
            const mode_t mode = in_isMachineKey ? 0644 : 0600;
            MakeDirectories(in_path, in_isMachineKey ? 0755 : 0700);
            if (1 != RAND_bytes(out_key.m_bytes, KEY_LENGTH))
            {
                ThrowOpenSSLError("RAND_bytes");
            }
            std::string temporary = in_path + ".XXXXXX";
            KeyFileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
            if (-1 == fd.Get())
            {
                ThrowKeyFileError(in_path, Support::drovo_strerror(errno), ACCESS_MEND);
            }
            std::size_t count = 0;
            int failure = Support::WriteWhole(fd.Get(), reinterpret_cast<const char*>(out_key.m_bytes), KEY_LENGTH, count);
            if ((0 == failure) && ((0 != ::fchmod(fd.Get(), mode)) || (0 != ::fsync(fd.Get()))))
            {
                failure = errno;
            }
            if ((0 == failure) && (0 != ::link(temporary.c_str(), in_path.c_str())))
            {
                failure = errno;
            }
            ::unlink(temporary.c_str());
            if (EEXIST == failure)
            {
                return false;
            }
            if (0 != failure)
            {
                ThrowKeyFileError(in_path, Support::drovo_strerror(failure), ACCESS_MEND);
            }
            DSMadeKeyFilesAccess::NoteMade(in_path, in_path, false, fd.Get());
            // The name is flushed too: a key that seals values must not vanish in a crash.
            const std::string folder = in_path.substr(0, in_path.rfind('/') + 1);
            const KeyFileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (-1 != folderFd.Get())
            {
                ::fsync(folderFd.Get());
            }
            return true;
        }

        // Unlinks the partial key in_partial while the path still names it. Nothing was ever sealed
        // with it (no reader takes a partial key), so replacing it loses nothing; the lock on the
        // file makes replacers that found the same partial key take turns, and each unlinks only
        // what it holds: the one after the first finds another file there and reads it, so all of
        // them end up with the same key.
        void RemovePartialKey(const std::string& in_path, const KeyFileDescriptor& in_partial)
        {
            int locked = -1;
            do
            {
                locked = ::flock(in_partial.Get(), LOCK_EX);
            } while ((0 != locked) && (EINTR == errno));
            if (0 != locked)
            {
                ThrowKeyFileError(in_path, Support::drovo_strerror(errno), ACCESS_MEND);
            }
            struct stat held
            {
            };
            struct stat there
            {
            };
            if ((0 == ::fstat(in_partial.Get(), &held)) && (0 == ::lstat(in_path.c_str(), &there)) &&
                IsSameFile(held, there) && (static_cast<std::size_t>(held.st_size) < KEY_LENGTH) &&
                (0 != ::unlink(in_path.c_str())) && (ENOENT != errno))
            {
                ThrowKeyFileError(in_path, Support::drovo_strerror(errno), ACCESS_MEND);
            }
        }

        std::string PartialKeyText(off_t in_size, const char* in_next)
        {
            return "it holds " + std::to_string(in_size) +
                   " of the 32 bytes of a key: the save that made it was interrupted, so nothing was sealed "
                   "with it; " +
                   in_next;
        }

        std::string MachineKeyFilePath()
        {
            const char* named = std::getenv(DS_MACHINE_KEY_FILE_VARIABLE);
            return ((nullptr != named) && ('\0' != named[0])) ? named : DS_MACHINE_KEY_FILE;
        }

        // Each round that does not end here follows a change another process made to the key file:
        // a key it placed first, or a partial key it replaced.
        constexpr int KEY_FILE_ROUNDS = 8;

        // The key of the user, made on first use; the machine key, made only by root. Reading
        // (in_create false) never makes a key: a missing key means nothing sealed with it exists
        // for this account, and a new one would not open it either.
        void LoadProtectionKey(bool in_forAllUsers, bool in_create, Key& out_key)
        {
            const std::string path =
                in_forAllUsers ? MachineKeyFilePath() : DSEncryptionUtils::GetUserKeyFilePath();
            const bool mayMake = !in_forAllUsers || (0 == ::geteuid());
            for (int round = 0; round < KEY_FILE_ROUNDS; ++round)
            {
                KeyFileDescriptor partial;
                off_t partialSize = 0;
                switch (ReadKeyFile(path, in_forAllUsers, out_key, partial, partialSize))
                {
                    case KeyFileState::Whole:
                        return;
                    case KeyFileState::Absent:
                        if (!in_create)
                        {
                            ThrowKeyFileError(path, DS_KEY_FILE_MISSING_REASON, NewKeyMend(in_forAllUsers));
                        }
                        if (!mayMake)
                        {
                            ThrowKeyFileError(path, "it does not exist and only the administrator can create it");
                        }
                        if (PlaceNewKey(path, in_forAllUsers, out_key))
                        {
                            return;
                        }
                        break;
                    case KeyFileState::Partial:
                        if (!in_create)
                        {
                            ThrowKeyFileError(path, PartialKeyText(partialSize, "the next save replaces it"));
                        }
                        if (!mayMake)
                        {
                            ThrowKeyFileError(path,
                                              PartialKeyText(partialSize, "only the administrator can replace it"));
                        }
                        RemovePartialKey(path, partial);
                        break;
                }
            }
            ThrowKeyFileError(path, "it kept changing while it was read");
        }

        // nonce || cipher text || tag.
        std::string Seal(const Key& in_key, const unsigned char* in_plain, std::size_t in_length)
        {
            CipherContext context(EVP_CIPHER_CTX_new());
            if (!context)
            {
                DROVO_THROW(Support::MakeError(DSMessage::OpenSSLOutOfMemory, {drovo_wstring("EVP_CIPHER_CTX")}));
            }
            std::string sealed(NONCE_LENGTH + in_length + TAG_LENGTH, '\0');
            auto* out = reinterpret_cast<unsigned char*>(sealed.data());
            ERR_clear_error();
            if (1 != RAND_bytes(out, NONCE_LENGTH))
            {
                ThrowOpenSSLError("RAND_bytes");
            }
            if (1 != EVP_EncryptInit_ex2(context.get(), EVP_aes_256_gcm(), in_key.m_bytes, out, nullptr))
            {
                ThrowOpenSSLError("EVP_EncryptInit_ex2");
            }
            int written = 0;
            if (1 !=
                EVP_EncryptUpdate(context.get(), out + NONCE_LENGTH, &written, in_plain, static_cast<int>(in_length)))
            {
                ThrowOpenSSLError("EVP_EncryptUpdate");
            }
            int finalWritten = 0;
            if ((1 != EVP_EncryptFinal_ex(context.get(), out + NONCE_LENGTH + written, &finalWritten)) ||
                (1 !=
                 EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TAG_LENGTH, out + NONCE_LENGTH + in_length)))
            {
                ThrowOpenSSLError("EVP_EncryptFinal_ex");
            }
            return sealed;
        }

        std::string Open(const Key& in_key, const std::string& in_sealed)
        {
            if (in_sealed.size() < NONCE_LENGTH + TAG_LENGTH)
            {
                DROVO_THROW(
                    Support::MakeError(DSMessage::DecryptError, {drovo_wstring("the stored value is too short")}));
            }
            CipherContext context(EVP_CIPHER_CTX_new());
            if (!context)
            {
                DROVO_THROW(Support::MakeError(DSMessage::OpenSSLOutOfMemory, {drovo_wstring("EVP_CIPHER_CTX")}));
            }
            const auto* in = reinterpret_cast<const unsigned char*>(in_sealed.data());
            const std::size_t length = in_sealed.size() - NONCE_LENGTH - TAG_LENGTH;
            std::string plain(length, '\0');
            ERR_clear_error();
            int written = 0;
            int finalWritten = 0;
            if ((1 != EVP_DecryptInit_ex2(context.get(), EVP_aes_256_gcm(), in_key.m_bytes, in, nullptr)) ||
                (1 != EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                                        in + NONCE_LENGTH, static_cast<int>(length))) ||
                (1 != EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TAG_LENGTH,
                                          const_cast<unsigned char*>(in + NONCE_LENGTH + length))))
            {
                ThrowOpenSSLError("EVP_DecryptInit_ex2");
            }
            if (1 != EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + written,
                                         &finalWritten))
            {
                OPENSSL_cleanse(plain.data(), plain.size());
                DROVO_THROW(
                    Support::MakeError(DSMessage::DecryptError,
                                       {drovo_wstring("the stored value does not match its key or was changed")}));
            }
            return plain;
        }

        void DeriveKey(const unsigned char* in_keyMaterial, const unsigned char* in_salt, std::int16_t in_length,
                       Key& out_key)
        {
            if (1 != PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(in_keyMaterial), in_length, in_salt,
                                       (nullptr == in_salt) ? 0 : static_cast<int>(SALT_LENGTH), KDF_ITERATIONS,
                                       EVP_sha256(), KEY_LENGTH, out_key.m_bytes))
            {
                ThrowOpenSSLError("PKCS5_PBKDF2_HMAC");
            }
        }

        void CheckKeyMaterial(const unsigned char* in_keyMaterial, const unsigned char* in_salt, std::int16_t in_length,
                              bool in_isSaltRequired, bool in_encrypting)
        {
            if ((nullptr == in_keyMaterial) || (in_length <= 0))
            {
                DROVO_THROW(Support::MakeError(in_encrypting ? DSMessage::OpenSSLEncryptKeyMissing
                                                             : DSMessage::OpenSSLDecryptKeyMissing));
            }
            if ((nullptr == in_salt) && in_isSaltRequired)
            {
                DROVO_THROW(Support::MakeError(in_encrypting ? DSMessage::OpenSSLEncryptSaltMissing
                                                             : DSMessage::OpenSSLDecryptSaltMissing));
            }
        }

        std::string ToHex(const std::string& in_bytes)
        {
            std::string hex(in_bytes.size() * 2, '\0');
            DSI::DSITypeUtilities::BinaryToHexString(reinterpret_cast<const unsigned char*>(in_bytes.data()),
                                                     in_bytes.size(), hex.data());
            return hex;
        }

        std::string FromHex(const std::string& in_hex)
        {
            std::string bytes(in_hex.size() / 2, '\0');
            DSI::DSITypeUtilities::HexStringToBinary(in_hex.data(), in_hex.size(),
                                                     reinterpret_cast<unsigned char*>(bytes.data()));
            return bytes;
        }

        bool StartsWithIgnoreCase(const std::string& in_text, const std::string& in_prefix)
        {
            return (in_text.size() >= in_prefix.size()) &&
                   (0 == ::strncasecmp(in_text.c_str(), in_prefix.c_str(), in_prefix.size()));
        }
    }

    DSEncryptionSettings::DSEncryptionSettings(const unsigned char* in_keyMaterial, const unsigned char* in_salt,
                                               std::int32_t in_method, std::string in_dpapiPrefix,
                                               std::string in_allUsersSuffix, bool in_useOpenSSLPrefix,
                                               std::string in_openSSLPrefix, std::int16_t in_keyMaterialLength,
                                               bool in_isSaltRequired)
        : m_dpapiPrefix(std::move(in_dpapiPrefix)), m_allUsersSuffix(std::move(in_allUsersSuffix)),
          m_openSSLPrefix(std::move(in_openSSLPrefix)), m_keyMaterial(in_keyMaterial), m_salt(in_salt),
          m_keyMaterialLength((nullptr == in_keyMaterial) ? 0 : in_keyMaterialLength), m_method(in_method),
          m_useOpenSSLPrefix(in_useOpenSSLPrefix), m_isSaltRequired(in_isSaltRequired)
    {
    }

    ByteBuffer::~ByteBuffer()
    {
        std::free(m_data);
    }

    void ByteBuffer::Resize(std::size_t in_length)
    {
        if ((in_length == m_length) && (nullptr != m_data))
        {
            return;
        }
        auto* data = static_cast<unsigned char*>(std::malloc((0 == in_length) ? 1 : in_length));
        if (nullptr == data)
        {
            throw std::bad_alloc();
        }
        std::free(m_data);
        m_data = data;
        m_length = in_length;
    }

    DSMadeKeyFiles::DSMadeKeyFiles() : m_outer(t_innermostMadeKeyFiles)
    {
        t_innermostMadeKeyFiles = this;
    }

    DSMadeKeyFiles::~DSMadeKeyFiles()
    {
        t_innermostMadeKeyFiles = m_outer;
        CloseAll();
    }

    void DSMadeKeyFiles::CloseAll() noexcept
    {
        for (const Made& made : m_made)
        {
            ::close(made.m_fd);
        }
        m_made.clear();
    }

    void DSMadeKeyFiles::RemoveMade(const std::vector<std::string>& in_keyFiles) noexcept
    {
        for (auto made = m_made.rbegin(); made != m_made.rend(); ++made)
        {
            if (in_keyFiles.end() == std::find(in_keyFiles.begin(), in_keyFiles.end(), made->m_keyFile))
            {
                continue;
            }
            // A key file is never removed: from the moment it is in place, any setup of the account
            // (another process, another thread) may read it and seal a value with it, and nothing
            // tells whether one did; removing it would leave that value unreadable. A key no value
            // uses is harmless. A folder goes only when it is the very one made (held open, so no
            // other folder has its device and inode) and empty, which it is not once a key is in it.
            if (!made->m_isFolder)
            {
                continue;
            }
            struct stat held
            {
            };
            struct stat there
            {
            };
            if ((0 != ::fstat(made->m_fd, &held)) || (0 != ::lstat(made->m_path.c_str(), &there)) ||
                (there.st_dev != held.st_dev) || (there.st_ino != held.st_ino))
            {
                continue;
            }
            ::rmdir(made->m_path.c_str());
        }
        CloseAll();
    }

    std::string DSEncryptionUtils::GetMachineKeyFilePath()
    {
        return MachineKeyFilePath();
    }

    std::string DSEncryptionUtils::GetUserKeyFilePath()
    {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        if ((nullptr != config) && ('/' == config[0]))
        {
            return std::string(config) + "/drovo/secret.key";
        }
        const char* home = std::getenv("HOME");
        if ((nullptr == home) || ('/' != home[0]))
        {
            ThrowKeyFileError("secret.key", "neither XDG_CONFIG_HOME nor HOME names an absolute folder");
        }
        return std::string(home) + "/.config/drovo/secret.key";
    }

    std::string DSEncryptionUtils::DPAPIEncrypt(const unsigned char* in_bytes, std::int32_t in_length,
                                                bool in_forAllUsers)
    {
        Key key;
        LoadProtectionKey(in_forAllUsers, true, key);
        return Seal(key, in_bytes, static_cast<std::size_t>(in_length));
    }

    std::string DSEncryptionUtils::DPAPIDecrypt(const unsigned char* in_bytes, std::int32_t in_length,
                                                bool in_forAllUsers)
    {
        Key key;
        LoadProtectionKey(in_forAllUsers, false, key);
        return Open(key, std::string(reinterpret_cast<const char*>(in_bytes), static_cast<std::size_t>(in_length)));
    }

    void DSEncryptionUtils::OpenSSLEncrypt(const std::string& in_plain, std::string& out_sealed,
                                           const unsigned char* in_keyMaterial, const unsigned char* in_salt,
                                           std::int16_t in_keyMaterialLength, bool in_isSaltRequired)
    {
        if (in_plain.empty())
        {
            out_sealed.clear();
            return;
        }
        CheckKeyMaterial(in_keyMaterial, in_salt, in_keyMaterialLength, in_isSaltRequired, true);
        Key key;
        DeriveKey(in_keyMaterial, in_salt, in_keyMaterialLength, key);
        out_sealed = Seal(key, reinterpret_cast<const unsigned char*>(in_plain.data()), in_plain.size());
    }

    void DSEncryptionUtils::OpenSSLDecrypt(const std::string& in_sealed, std::string& out_plain,
                                           const unsigned char* in_keyMaterial, const unsigned char* in_salt,
                                           std::int16_t in_keyMaterialLength, bool in_isSaltRequired)
    {
        if (in_sealed.empty())
        {
            out_plain.clear();
            return;
        }
        CheckKeyMaterial(in_keyMaterial, in_salt, in_keyMaterialLength, in_isSaltRequired, false);
        Key key;
        DeriveKey(in_keyMaterial, in_salt, in_keyMaterialLength, key);
        out_plain = Open(key, in_sealed);
    }

    void DSEncryptionUtils::Encrypt(const std::string& in_plain, std::string& out_stored,
                                    const DSEncryptionSettings& in_settings, bool in_forAllUsers)
    {
        if (in_plain.empty())
        {
            out_stored.clear();
            return;
        }
        std::string sealed;
        const bool dataProtection = (METHOD_DATA_PROTECTION == in_settings.m_method);
        if (dataProtection)
        {
            sealed = DPAPIEncrypt(reinterpret_cast<const unsigned char*>(in_plain.data()),
                                  static_cast<std::int32_t>(in_plain.size()), in_forAllUsers);
        }
        else
        {
            OpenSSLEncrypt(in_plain, sealed, in_settings.m_keyMaterial, in_settings.m_salt,
                           static_cast<std::int16_t>(in_settings.m_keyMaterialLength), in_settings.m_isSaltRequired);
        }
        out_stored = ToHex(sealed);
        if (dataProtection)
        {
            out_stored = in_settings.m_dpapiPrefix + out_stored;
            if (in_forAllUsers)
            {
                out_stored += in_settings.m_allUsersSuffix;
            }
        }
        if (in_settings.m_useOpenSSLPrefix && (METHOD_KEY_MATERIAL == in_settings.m_method))
        {
            out_stored = in_settings.m_openSSLPrefix + out_stored;
        }
    }

    bool DSEncryptionUtils::Decrypt(const std::string& in_stored, std::string& out_plain,
                                    const DSEncryptionSettings& in_settings)
    {
        if (in_stored.empty())
        {
            out_plain.clear();
            return false;
        }
        std::string text = in_stored;
        enum class Protection
        {
            DataProtection,
            KeyMaterial,
            None
        } protection = Protection::KeyMaterial;
        bool forAllUsers = false;
        if ((METHOD_DATA_PROTECTION == in_settings.m_method) && StartsWithIgnoreCase(text, in_settings.m_dpapiPrefix))
        {
            text.erase(0, in_settings.m_dpapiPrefix.size());
            protection = Protection::DataProtection;
            const std::string& suffix = in_settings.m_allUsersSuffix;
            if (!suffix.empty() && (text.size() >= suffix.size()) &&
                (0 == text.compare(text.size() - suffix.size(), suffix.size(), suffix)))
            {
                text.erase(text.size() - suffix.size());
                forAllUsers = true;
            }
        }
        else if (in_settings.m_useOpenSSLPrefix)
        {
            if (StartsWithIgnoreCase(text, in_settings.m_openSSLPrefix))
            {
                text.erase(0, in_settings.m_openSSLPrefix.size());
            }
            else
            {
                protection = Protection::None;
            }
        }
        const std::string bytes = FromHex(text);
        switch (protection)
        {
            case Protection::DataProtection:
                out_plain = DPAPIDecrypt(reinterpret_cast<const unsigned char*>(bytes.data()),
                                         static_cast<std::int32_t>(bytes.size()), forAllUsers);
                break;
            case Protection::KeyMaterial:
                OpenSSLDecrypt(bytes, out_plain, in_settings.m_keyMaterial, in_settings.m_salt,
                               static_cast<std::int16_t>(in_settings.m_keyMaterialLength),
                               in_settings.m_isSaltRequired);
                break;
            case Protection::None:
                out_plain = bytes;
                break;
        }
        return forAllUsers;
    }

    void DSEncryptionUtils::Base64Encode(const unsigned char* in_bytes, std::int32_t in_length, std::string& out_text)
    {
        out_text.assign(4 * ((static_cast<std::size_t>(in_length) + 2) / 3), '\0');
        const int written =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out_text.data()), in_bytes, static_cast<int>(in_length));
        out_text.resize(static_cast<std::size_t>(written));
    }

    void DSEncryptionUtils::Base64Decode(const std::string& in_text, ByteBuffer& out_bytes)
    {
        std::size_t length = 3 * ((in_text.size() + 3) / 4);
        if (in_text.size() > 1)
        {
            if ('=' == in_text.back())
            {
                --length;
            }
            if ((in_text.size() >= 2) && (0 == in_text.compare(in_text.size() - 2, 2, "==")))
            {
                --length;
            }
        }
        out_bytes.Resize(length);
        std::memset(out_bytes.GetData(), 0, length);
        // Decode whole quads; a trailing partial quad is padded so OpenSSL accepts it.
        std::string padded = in_text;
        while (0 != padded.size() % 4)
        {
            padded += '=';
        }
        std::vector<unsigned char> decoded(3 * (padded.size() / 4) + 1);
        const int written = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(padded.data()),
                                            static_cast<int>(padded.size()));
        if (written > 0)
        {
            std::memcpy(out_bytes.GetData(), decoded.data(), std::min(length, static_cast<std::size_t>(written)));
        }
    }

    void DSEncryptionUtils::Base64DecodeWithPadding(const std::string& in_text, ByteBuffer& out_bytes)
    {
        std::string padded = in_text;
        switch (padded.size() % 4)
        {
            case 1:
                DROVO_THROW(Support::MakeError(DSMessage::InvalidBase64EncodedStringLen,
                                               {drovo_wstring(std::to_string(in_text.size()))}));
            case 2:
                padded += "==";
                break;
            case 3:
                padded += "=";
                break;
            default:
                break;
        }
        ByteBuffer decoded;
        Base64Decode(padded, decoded);
        out_bytes.Resize(decoded.GetLength() + 1);
        std::memcpy(out_bytes.GetData(), decoded.GetData(), decoded.GetLength());
        out_bytes.GetData()[decoded.GetLength()] = 0;
    }

    void DSEncryptionUtils::DESCrypt(const std::string& in_password, const std::string& in_salt, std::string& out_hash)
    {
        // The work area is large (tens of KB) and holds the password's key schedule: heap, zeroed
        // as crypt_r requires on first use, and wiped afterwards.
        struct WipedCryptData
        {
            crypt_data m_data{};
            ~WipedCryptData() { OPENSSL_cleanse(&m_data, sizeof(m_data)); }
        };
        const auto work = std::make_unique<WipedCryptData>();
        // Only the first two characters go on, so a "$id$" prefix cannot select another hash.
        const std::string salt = in_salt.substr(0, 2);
        const char* const hash = crypt_r(in_password.c_str(), salt.c_str(), &work->m_data);
        // libxcrypt reports a refused setting with a token starting with '*' rather than null.
        if ((nullptr == hash) || ('*' == hash[0]))
        {
            DROVO_THROW(Support::MakeError(DSMessage::EncryptError,
                                           {drovo_wstring("the salt is not two characters of [a-zA-Z0-9./]")}));
        }
        out_hash = hash;
    }

    std::int32_t DSEncryptionUtils::GenerateRandomBytes(unsigned char* out_buffer, std::int32_t in_count)
    {
        return RAND_bytes(out_buffer, in_count);
    }

    unsigned char* DSEncryptionUtils::ComputeSHA256(const unsigned char* in_bytes, std::size_t in_length,
                                                    unsigned char* out_digest)
    {
        EVP_Digest(in_bytes, in_length, out_digest, nullptr, EVP_sha256(), nullptr);
        return out_digest;
    }

    std::int32_t DSEncryptionUtils::ComputeHMACSHA256(const ByteBuffer& in_key, const std::string& in_message,
                                                      unsigned char* out_digest)
    {
        unsigned int length = 0;
        if (nullptr == HMAC(EVP_sha256(), in_key.GetData(), static_cast<int>(in_key.GetLength()),
                            reinterpret_cast<const unsigned char*>(in_message.data()), in_message.size(), out_digest,
                            &length))
        {
            DROVO_THROW(Support::MakeError(DSMessage::OpenSSLOutOfMemory, {drovo_wstring("HMAC_CTX")}));
        }
        return static_cast<std::int32_t>(length);
    }
}
