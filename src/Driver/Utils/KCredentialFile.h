// Reading a file the user names for a credential: a key or an external account's configuration
// (KeyFilePath), a subject token, a bundle of trusted certificates (TrustedCerts). Each is found and
// judged by one rule, its links and all (Support::FindCredentialFile, Tools/safefile.h). Such a name may
// be a pipe (a process substitution, a secrets helper writing into a FIFO), which is read as it
// comes; what it is read from is bounded in time by the connection's Timeout and in size by a
// length no such file reaches, so that a FIFO without a writer or a link to /dev/zero ends the
// connect with a message saying which bound was met instead of holding it or filling memory.
#ifndef DROVO_DRIVER_UTILS_KCREDENTIALFILE_H
#define DROVO_DRIVER_UTILS_KCREDENTIALFILE_H

#include "Support/ProcessLocks.h"
#include "Tools/safefile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Drovo::Kevra
{
    // A service account's key is some 2.4 KB, an external account's configuration less than 4 KB,
    // a subject token a few KB: a megabyte leaves room for any of them.
    inline constexpr std::size_t CREDENTIAL_FILE_MAX_BYTES = 1024 * 1024;

    // Mozilla's bundle of some 150 roots is about 220 KB; a corporate bundle a few times that.
    inline constexpr std::size_t CERTIFICATES_FILE_MAX_BYTES = 16 * 1024 * 1024;

    // The whole content of in_path. A bound met raises "KCredentialFileTimedOut" (HYT00; in_timeoutMs
    // 0 waits without limit) or "KCredentialFileTooLong" (HY000), naming the file and in_setting;
    // a process or system out of descriptors raises "KOpenFilesLimit" (ThrowIfOpenFilesLimit);
    // any other failure (nothing there, a folder, a device, no permission) gives nullopt with
    // out_reason saying why, for the caller's own message.
    std::optional<std::string> ReadCredentialFile(const std::string& in_path, const char* in_setting,
                                                  std::uint32_t in_timeoutMs, std::size_t in_maxBytes,
                                                  std::string& out_reason);

    // The same for a file found already (Support::FindCredentialFile of in_path), for a caller that
    // decides by what stands at the name before anything is read: nothing is looked up again.
    std::optional<std::string> ReadCredentialFile(const Support::CredentialFileFound& in_found,
                                                  const std::string& in_path, const char* in_setting,
                                                  std::uint32_t in_timeoutMs, std::size_t in_maxBytes,
                                                  std::string& out_reason);

    // A name that stands for a descriptor of the process ("/dev/fd/N", "/proc/self/fd/N",
    // "/proc/thread-self/fd/N": what a shell's process substitution "<(...)" gives), whose name says
    // nothing of what it holds: a caller that judges a file by its name's ending judges its content.
    bool NamesADescriptor(const std::string& in_path);

    // A trusted-certificates file as read: its text (null when it could not be read), else the
    // bound met or why it could not be read; m_refused: it was there but refused (another account
    // owns it or may write it, it is no file or pipe, its links lead nowhere or are another account's).
    struct KTrustedCertsText
    {
        std::shared_ptr<const std::string> m_pem;
        bool m_timedOut = false;
        bool m_tooLong = false;
        bool m_refused = false;
        std::string m_reason;
        // Why nothing could be opened (an errno; 0 when something was).
        int m_error = 0;
    };

    // The text of the trusted-certificates file, read as ReadCredentialFile reads within in_timeoutMs
    // and CERTIFICATES_FILE_MAX_BYTES, and kept for the process: a regular file is read again when
    // it changed (device, inode, size, modification time), a pipe only once, for its writer has
    // gone after the first read and every TLS handshake and storage read session asks again. The
    // same text gives the same pointer, so that what was made of it can be kept as well. The
    // read runs outside any lock other threads or fork wait on. Never raises.
    KTrustedCertsText ReadTrustedCertsFile(const std::string& in_path, std::uint32_t in_timeoutMs);

    // The lock of the process (Support/ProcessLocks.h, registered with fork) of what is kept of the
    // trusted-certificates files: their texts here, what TLS made of them (DSCURLSSLUtils.h). Held
    // only to look up or to store, never across a read or a parse of another holder.
    Support::OrderedMutex& TrustedCertificatesLock();

    // Raises "KOpenFilesLimit" naming in_path and the limit where in_error (an errno of its open) is
    // the refusal of a limit on open descriptors (EMFILE, ENFILE), which says nothing of the file;
    // returns otherwise. Every credential and trust file the driver reads meets it.
    void ThrowIfOpenFilesLimit(const std::string& in_path, int in_error);

    // Raises what ReadCredentialFile raises for the bound the latest ReadTrustedCertsFile of in_path
    // met, if it met one, "KTrustedCertsFileRefused" naming the file and the reason when it was
    // refused, or "KInvalidFile" with the path and the system's reason when nothing could be opened
    // there (no such file); returns otherwise. For the message of a transfer whose TLS callback read it.
    void ThrowTrustedCertsBoundMet(const std::string& in_path);

    // Raises what ReadCredentialFile raises for a bound in_read met, "KTrustedCertsFileRefused"
    // for a refused file, or "KOpenFilesLimit" where it could not be opened for that limit; returns
    // otherwise.
    void ThrowTrustedCertsBound(const KTrustedCertsText& in_read, const std::string& in_path,
                                std::uint32_t in_timeoutMs);
}

#endif
