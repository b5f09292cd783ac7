/*
 * Reads credential and certificate files within a time and a size bound, and turns each way a read
 * can fail into the driver's own error. Key and token reads go through ReadCredentialFile, which
 * raises at once when a bound is met and hands other failures back as a reason. Certificate reads
 * go through ReadTrustedCertsFile, which reports failure in its result and also records it by
 * path, so that ThrowTrustedCertsBoundMet can raise it later from outside the TLS callback. Two
 * process-wide maps, the kept texts and the recorded failures, share TrustedCertificatesLock; the
 * lock is released before a file is read or an error is raised.
 */
#include "Driver/Utils/KCredentialFile.h"

#include "Driver/Utils/KMessages.h"
#include "Support/Exceptions/MessageCatalogue.h"
#include "Support/ProcessLocks.h"
#include "Tools/safefile.h"

#include <sys/stat.h>

#include <chrono>
#include <string_view>
#include <map>
#include <mutex>

namespace Drovo::Kevra
{
    namespace
    {
        [[noreturn]] void ThrowTimedOut(const std::string& in_path, const char* in_setting, std::uint32_t in_timeoutMs)
        {
            const std::string seconds = Support::SecondsText(std::chrono::milliseconds(in_timeoutMs));
            DROVO_THROW(Support::MakeError(KMessage::CredentialFileTimedOut,
                                           {Support::drovo_wstring::CreateFromUTF8(in_path),
                                            Support::drovo_wstring(in_setting),
                                            Support::drovo_wstring::CreateFromUTF8(seconds)}));
        }

        [[noreturn]] void ThrowTooLong(const std::string& in_path, const char* in_setting, std::size_t in_maxBytes)
        {
            DROVO_THROW(
                Support::MakeError(KMessage::CredentialFileTooLong,
                                   {Support::drovo_wstring::CreateFromUTF8(in_path), Support::drovo_wstring(in_setting),
                                    Support::drovo_wstring(std::to_string(in_maxBytes))}));
        }

        [[noreturn]] void ThrowRefused(const std::string& in_path, const std::string& in_reason)
        {
            DROVO_THROW(Support::MakeError(KMessage::TrustedCertsFileRefused,
                                           {Support::drovo_wstring::CreateFromUTF8(in_path),
                                            Support::drovo_wstring::CreateFromUTF8(in_reason)}));
        }

        // The descriptor limit is tested first because it says nothing about the file; only when
        // it does not apply is the path itself reported as invalid.
        [[noreturn]] void ThrowUnopened(const std::string& in_path, const std::string& in_reason, int in_error)
        {
            ThrowIfOpenFilesLimit(in_path, in_error);
            DROVO_THROW(Support::MakeError(KMessage::InvalidFile, {Support::drovo_wstring::CreateFromUTF8(in_path),
                                                                   Support::drovo_wstring::CreateFromUTF8(in_reason)}));
        }

        // The last text read from a path together with the identity of the file it came from.
        // There is one entry per path, overwritten by the next successful read; a failed read
        // leaves it in place.
        struct KeptTrustFile
        {
            dev_t m_device = 0;
            ino_t m_inode = 0;
            off_t m_size = 0;
            timespec m_modified{};
            std::shared_ptr<const std::string> m_pem;

            // Device and inode must match for any file. A regular file must also keep its size and
            // its modification time to the nanosecond, so a rewrite of equal length still counts
            // as a change once the time differs. For a pipe, device and inode are enough, which is
            // what lets its text be served after the writer has gone.
            bool IsOf(const struct stat& in_file) const
            {
                if ((m_device != in_file.st_dev) || (m_inode != in_file.st_ino))
                {
                    return false;
                }
                // A pipe's size and times say nothing of what it would give.
                return S_ISFIFO(in_file.st_mode) ||
                       ((m_size == in_file.st_size) && (m_modified.tv_sec == in_file.st_mtim.tv_sec) &&
                        (m_modified.tv_nsec == in_file.st_mtim.tv_nsec));
            }
        };

        // Made at load as well, so that fork knows it before any thread can hold it.
        [[maybe_unused]] Support::OrderedMutex& s_trustedCertificatesLockAtLoad = TrustedCertificatesLock();

        // Never destroyed: a handshake may still ask while the process exits.
        std::map<std::string, KeptTrustFile>& KeptTrustFiles()
        {
            // The map has no locking of its own, so callers hold TrustedCertificatesLock for as
            // long as they use the reference or an iterator from it.
            static auto* s_files = new std::map<std::string, KeptTrustFile>();
            return *s_files;
        }

        // The bound the latest read of a path met, or why the file was refused or could not be
        // opened, for the message of the transfer it failed: the read runs in TLS's callback, which
        // can only fail the transfer.
        struct TrustBoundMet
        {
            // A file that was too long has no flag here: it is the case left when this is false
            // and both strings below are empty.
            bool m_timedOut = false;
            std::uint32_t m_timeoutMs = 0;
            std::string m_refusal;  // not empty: the file was refused for this reason
            std::string m_unopened; // not empty: nothing could be opened there, for this reason
            int m_unopenedError = 0;
        };

        // Keyed by path like the kept texts and used under the same lock. An entry stays until a
        // later read of that path succeeds or fails differently, so asking twice raises the same
        // error twice.
        std::map<std::string, TrustBoundMet>& TrustBoundsMet()
        {
            static auto* s_bounds = new std::map<std::string, TrustBoundMet>();
            return *s_bounds;
        }
    }

    Support::OrderedMutex& TrustedCertificatesLock()
    {
        static Support::OrderedMutex& s_lock =
            Support::MakeProcessMutex("trusted certificates files", Support::ProcessLockRank::Leaf);
        return s_lock;
    }

    KTrustedCertsText ReadTrustedCertsFile(const std::string& in_path, std::uint32_t in_timeoutMs)
    {
        KTrustedCertsText result;
        // Walked and judged once, links and all, whether the text kept serves or the file is read:
        // what is kept is given only for the very file the rule accepts now.
        const Support::CredentialFileFound found = Support::FindCredentialFile(in_path.c_str());
        if (found.Accepted())
        {
            // The lock ends with this block. Held on into the read below, it would make every
            // other user of the lock wait for a slow pipe, up to the whole timeout.
            const std::lock_guard lock(TrustedCertificatesLock());
            const auto kept = KeptTrustFiles().find(in_path);
            if ((KeptTrustFiles().end() != kept) && kept->second.IsOf(found.m_opening.m_info) && kept->second.m_pem)
            {
                // A bound another read met at the same time is not this one's.
                TrustBoundsMet().erase(in_path);
                result.m_pem = kept->second.m_pem;
                return result;
            }
        }
        const std::chrono::milliseconds timeout(in_timeoutMs);
        // A file that was found but not accepted comes here too: its refusal is then taken from
        // the read's m_opening, so one failure path below serves refusals, bounds and open errors.
        Support::BoundedFileRead read = Support::ReadFoundFile(found, CERTIFICATES_FILE_MAX_BYTES, timeout);
        result.m_timedOut = (Support::BoundedReadLimit::Time == read.m_limit);
        result.m_tooLong = (Support::BoundedReadLimit::Size == read.m_limit);
        if (!read.Complete())
        {
            result.m_reason = Support::BoundedReadFailureText(read, CERTIFICATES_FILE_MAX_BYTES, timeout);
            result.m_refused = (Support::SafeFileRefusal::None != read.m_opening.m_refusal);
            // What remains once both bounds and a refusal are ruled out. Only then is the errno
            // passed on, so a non-zero m_error always goes with a failure of this kind.
            const bool unopened = !result.m_timedOut && !result.m_tooLong && !result.m_refused;
            const std::lock_guard lock(TrustedCertificatesLock());
            result.m_error = unopened ? read.m_opening.m_error : 0;
            // Replaces whatever an earlier read of this path recorded. The timeout is stored as
            // well, because the later call that raises the error is given only the path.
            TrustBoundsMet()[in_path] =
                TrustBoundMet{result.m_timedOut, in_timeoutMs, result.m_refused ? result.m_reason : std::string(),
                              unopened ? result.m_reason : std::string(), result.m_error};
            return result;
        }
        // Shared and const, so a caller can go on using this text after another thread has
        // replaced the map's entry.
        result.m_pem = std::make_shared<const std::string>(std::move(read.m_content));
        const struct stat& file = read.m_opening.m_info;
        const std::lock_guard lock(TrustedCertificatesLock());
        KeptTrustFiles()[in_path] = KeptTrustFile{file.st_dev, file.st_ino, file.st_size, file.st_mtim, result.m_pem};
        // Without this, a transfer failing later for some other reason would be reported with the
        // failure of an older read.
        TrustBoundsMet().erase(in_path);
        return result;
    }

    // A file that could not be opened for a reason other than the descriptor limit, such as a
    // missing one, raises nothing here, so a caller still has to check m_pem for null.
    // ThrowTrustedCertsBoundMet differs: it raises for that case too.
    void ThrowTrustedCertsBound(const KTrustedCertsText& in_read, const std::string& in_path,
                                std::uint32_t in_timeoutMs)
    {
        if (in_read.m_timedOut)
        {
            ThrowTimedOut(in_path, "TrustedCerts", in_timeoutMs);
        }
        if (in_read.m_tooLong)
        {
            ThrowTooLong(in_path, "TrustedCerts", CERTIFICATES_FILE_MAX_BYTES);
        }
        if (in_read.m_refused)
        {
            ThrowRefused(in_path, in_read.m_reason);
        }
        ThrowIfOpenFilesLimit(in_path, in_read.m_error);
    }

    // An in_error of 0 is neither limit, so callers can pass the error of a read without testing
    // it first.
    void ThrowIfOpenFilesLimit(const std::string& in_path, int in_error)
    {
        if (Support::IsOpenFilesLimit(in_error))
        {
            DROVO_THROW(Support::MakeError(KMessage::OpenFilesLimit,
                                           {Support::drovo_wstring::CreateFromUTF8(in_path),
                                            Support::drovo_wstring::CreateFromUTF8(
                                                Support::DescribeOpenFilesLimit(in_error))}));
        }
    }

    void ThrowTrustedCertsBoundMet(const std::string& in_path)
    {
        std::optional<TrustBoundMet> met;
        {
            const std::lock_guard lock(TrustedCertificatesLock());
            const auto found = TrustBoundsMet().find(in_path);
            if (TrustBoundsMet().end() != found)
            {
                // Copied so that the messages below are built and thrown after the lock is
                // released, from data another thread cannot replace meanwhile.
                met = found->second;
            }
        }
        if (!met)
        {
            return;
        }
        if (!met->m_refusal.empty())
        {
            ThrowRefused(in_path, met->m_refusal);
        }
        if (!met->m_unopened.empty())
        {
            ThrowUnopened(in_path, met->m_unopened, met->m_unopenedError);
        }
        if (met->m_timedOut)
        {
            ThrowTimedOut(in_path, "TrustedCerts", met->m_timeoutMs);
        }
        // Entries are recorded only for failed reads, so with refusal, open failure and timeout
        // ruled out, the size bound is what was met.
        ThrowTooLong(in_path, "TrustedCerts", CERTIFICATES_FILE_MAX_BYTES);
    }

    // Judges the text of the name alone and opens nothing. "/dev/fd/63" is accepted: the folder
    // takes 8 characters and the remaining 2 are digits. "/dev/fd/3/x" and "/proc/1234/fd/5" are
    // not.
    bool NamesADescriptor(const std::string& in_path)
    {
        for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"})
        {
            // The length test rejects the bare folder, which the digit search alone would accept
            // because it finds no offending character in an empty rest. Ten digits are enough for
            // the largest 32-bit descriptor, 2147483647.
            if ((in_path.size() > folder.size()) && (0 == in_path.compare(0, folder.size(), folder)) &&
                (std::string::npos == in_path.find_first_not_of("0123456789", folder.size())) &&
                (in_path.size() - folder.size() <= 10))
            {
                return true;
            }
        }
        return false;
    }

    std::optional<std::string> ReadCredentialFile(const std::string& in_path, const char* in_setting,
                                                  std::uint32_t in_timeoutMs, std::size_t in_maxBytes,
                                                  std::string& out_reason)
    {
        return ReadCredentialFile(Support::FindCredentialFile(in_path.c_str()), in_path, in_setting, in_timeoutMs,
                                  in_maxBytes, out_reason);
    }

    std::optional<std::string> ReadCredentialFile(const Support::CredentialFileFound& in_found,
                                                  const std::string& in_path, const char* in_setting,
                                                  std::uint32_t in_timeoutMs, std::size_t in_maxBytes,
                                                  std::string& out_reason)
    {
        const std::chrono::milliseconds timeout(in_timeoutMs);
        Support::BoundedFileRead read = Support::ReadFoundFile(in_found, in_maxBytes, timeout);
        // The two bound cases need no break, since the functions they call never return.
        switch (read.m_limit)
        {
            case Support::BoundedReadLimit::Time:
                ThrowTimedOut(in_path, in_setting, in_timeoutMs);
            case Support::BoundedReadLimit::Size:
                ThrowTooLong(in_path, in_setting, in_maxBytes);
            case Support::BoundedReadLimit::None:
                break;
        }
        if (!read.Complete())
        {
            // The open error is looked at only when the file was not refused; a refusal is always
            // handed back as a reason.
            if (Support::SafeFileRefusal::None == read.m_opening.m_refusal)
            {
                ThrowIfOpenFilesLimit(in_path, read.m_opening.m_error);
            }
            // Written only on this path; after a successful read out_reason still holds whatever
            // the caller had in it.
            out_reason = Support::BoundedReadFailureText(read, in_maxBytes, timeout);
            return std::nullopt;
        }
        // The move is explicit because a member of a local is not moved implicitly on return;
        // without it the whole content would be copied.
        return std::move(read.m_content);
    }
}
