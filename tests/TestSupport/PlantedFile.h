// What a test puts at a file's name before the code under test opens it, as the user or another
// account could have: a FIFO (alone, with a reader, with a writer), a symbolic link, a folder, a
// socket, a name in a missing or unwritable folder, a file or FIFO of another account. One kind is
// planted at one path; what the plant holds (a reader, a writer, the folder's changed mode) is given
// back when it ends, so that the test's folder can be removed. Some kinds cannot exist for every
// account: PlantedKindUnavailable says why, the reason a table's row is passed over with
// (RowsNotTried.h). The expected words of a refusal fill in the accounts with FilledReason and
// RefusedFileLine. ForEachRefusedCertificatesFile makes the trusted-certificates files every reader
// of them refuses.
#ifndef DROVO_TESTS_TESTSUPPORT_PLANTEDFILE_H
#define DROVO_TESTS_TESTSUPPORT_PLANTEDFILE_H

#include "TestSupport/BytesRead.h"
#include "TestSupport/RowsNotTried.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace DrovoTest
{
    // The identity of the file in_made as a change records it in the name of a file it made (inode
    // and birth time, hexadecimal: "<inode>-<seconds>.<nanoseconds>"); "" where the file system
    // keeps no birth times.
    inline std::string MadeFileIdentity(const std::string& in_made)
    {
        struct statx status = {};
        if ((0 != statx(AT_FDCWD, in_made.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &status)) ||
            (0 == (status.stx_mask & STATX_BTIME)))
        {
            return std::string();
        }
        char identity[80];
        std::snprintf(identity, sizeof(identity), "%llx-%llx.%x", static_cast<unsigned long long>(status.stx_ino),
                      static_cast<unsigned long long>(status.stx_btime.tv_sec), status.stx_btime.tv_nsec);
        return identity;
    }

    // An account other than the one running, to own what a case plants as another account's:
    // "nobody", which every Debian has (65534, its number, where the machine does not name it).
    struct OtherAccountFacts
    {
        uid_t m_uid;
        gid_t m_gid;
        std::string m_unavailable; // why this process cannot give it a file; empty when it can
    };

    inline const OtherAccountFacts& OtherAccount()
    {
        static const OtherAccountFacts facts = []
        {
            const passwd* nobody = ::getpwnam("nobody");
            OtherAccountFacts found{(nullptr == nobody) ? uid_t{65534} : nobody->pw_uid,
                                    (nullptr == nobody) ? gid_t{65534} : nobody->pw_gid, ""};
            if (found.m_uid == ::geteuid())
            {
                found.m_unavailable = "the test runs as \"nobody\", the account that owns another account's files";
            }
            else if (0 != ::geteuid())
            {
                found.m_unavailable = "only root can give a file to another account";
            }
            return found;
        }();
        return facts;
    }

    // What the code under test says of a planted thing, as a table writes it: "%o" stands for the
    // other account's uid, "%u" for this user's, "%r" for in_rotated (a rotated log's name).
    inline std::string FilledReason(std::string in_reason, const std::string& in_rotated = std::string())
    {
        const std::pair<const char*, std::string> marks[] = {
            {"%o", std::to_string(OtherAccount().m_uid)}, {"%u", std::to_string(::geteuid())}, {"%r", in_rotated}};
        for (const auto& [mark, by] : marks)
        {
            for (std::size_t at = in_reason.find(mark); std::string::npos != at;
                 at = in_reason.find(mark, at + by.size()))
            {
                in_reason.replace(at, std::strlen(mark), by);
            }
        }
        return in_reason;
    }

    // The reason the driver gives for a file of another account, in the marks of FilledReason.
    inline constexpr const char* OTHER_ACCOUNTS_FILE_REASON =
        "it belongs to another account (uid %o), not to this user (uid %u)";

    // Each trusted-certificates file with in_content that its readers refuse, made in in_folder and
    // handed to in_check with the reason the refusal gives: one every account may write, and
    // another account's for all to read (passed over, and said so, where this account cannot give a
    // file away).
    inline void ForEachRefusedCertificatesFile(const TempDir& in_folder, const std::string& in_content,
                                               const std::function<void(const std::string&, const std::string&)>& in_check);

    // The one line standard error gets for a file the driver will not use, such as
    // `[ODBC] The log file "<path>" is not written: <reason>.`; in_reason as FilledReason takes it.
    inline std::string RefusedFileLine(const std::string& in_file, const std::string& in_path,
                                       const std::string& in_verdict, const std::string& in_reason,
                                       const std::string& in_rotated = std::string())
    {
        return "[ODBC] The " + in_file + " \"" + in_path + "\" " + in_verdict + ": " +
               FilledReason(in_reason, in_rotated) + ".\n";
    }

    enum class PlantedKind
    {
        Nothing,              // the name is free
        OwnFile,              // a regular file of the user's
        SymbolicLink,         // to a file of the user's beside it
        DanglingSymbolicLink, // to a name where nothing is
        Fifo,                 // the user's, with no reader or writer: an open would wait for one
        FifoWithReader,       // the user's; a reader waits for what is written
        FifoWithWriter,       // the user's; a writer holds it open and writes nothing
        Folder,
        Socket,
        MissingFolder,     // the name is in a folder that is not there
        UnwritableFolder,  // nothing at the name, in a folder the user cannot write
        OtherAccountsFile, // in the folder opened to everyone, sticky, as a shared log folder is
        OtherAccountsFifo, // likewise
    };

    // Why in_kind cannot exist for the account running the test; empty when it can.
    inline std::string PlantedKindUnavailable(PlantedKind in_kind)
    {
        switch (in_kind)
        {
            case PlantedKind::Nothing:
            case PlantedKind::OwnFile:
            case PlantedKind::SymbolicLink:
            case PlantedKind::DanglingSymbolicLink:
            case PlantedKind::Fifo:
            case PlantedKind::FifoWithReader:
            case PlantedKind::FifoWithWriter:
            case PlantedKind::Folder:
            case PlantedKind::Socket:
            case PlantedKind::MissingFolder:
                return "";
            case PlantedKind::UnwritableFolder:
                return (0 == ::geteuid()) ? "root writes any folder" : "";
            case PlantedKind::OtherAccountsFile:
            case PlantedKind::OtherAccountsFifo:
                return OtherAccount().m_unavailable;
        }
        return "no such kind";
    }

    // A row of a table of planted kinds: what the case is called, what it plants, and the reason the
    // code under test gives (as FilledReason takes it).
    struct PlantedCase
    {
        const char* m_name;
        PlantedKind m_kind;
        const char* m_reason;
    };

    // One kind planted at one path. A planted regular file (the user's, another account's, or the
    // target of a link) holds in_text in in_mode. A failed step is a test failure.
    class PlantedFile
    {
    public:
        PlantedFile(PlantedKind in_kind, const std::string& in_path, const std::string& in_text = "planted\n",
                    mode_t in_mode = 0600)
            : m_kind(in_kind), m_path(in_path), m_folder(std::filesystem::path(in_path).parent_path().string())
        {
            switch (in_kind)
            {
                case PlantedKind::Nothing:
                    break;
                case PlantedKind::OwnFile:
                    PlantText(m_path, in_text, in_mode);
                    break;
                case PlantedKind::SymbolicLink:
                    m_target = m_path + ".target";
                    PlantText(m_target, in_text, in_mode);
                    EXPECT_EQ(0, ::symlink(m_target.c_str(), m_path.c_str())) << m_path;
                    break;
                case PlantedKind::DanglingSymbolicLink:
                    m_target = m_path + ".target";
                    EXPECT_EQ(0, ::symlink(m_target.c_str(), m_path.c_str())) << m_path;
                    break;
                case PlantedKind::Fifo:
                    EXPECT_EQ(0, ::mkfifo(m_path.c_str(), 0600)) << m_path;
                    break;
                case PlantedKind::FifoWithReader:
                    EXPECT_EQ(0, ::mkfifo(m_path.c_str(), 0600)) << m_path;
                    m_reader = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    EXPECT_NE(-1, m_reader) << m_path;
                    break;
                case PlantedKind::FifoWithWriter:
                {
                    EXPECT_EQ(0, ::mkfifo(m_path.c_str(), 0600)) << m_path;
                    // A writer can only open once a reader is there: this one's own, closed at once.
                    const int reader = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    EXPECT_NE(-1, reader) << m_path;
                    m_writer = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    EXPECT_NE(-1, m_writer) << m_path;
                    ::close(reader);
                    break;
                }
                case PlantedKind::Folder:
                    EXPECT_EQ(0, ::mkdir(m_path.c_str(), 0700)) << m_path;
                    break;
                case PlantedKind::Socket:
                {
                    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    sockaddr_un address{};
                    address.sun_family = AF_UNIX;
                    std::strncpy(address.sun_path, m_path.c_str(), sizeof(address.sun_path) - 1);
                    EXPECT_EQ(0, ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address))) << m_path;
                    ::close(fd);
                    break;
                }
                case PlantedKind::MissingFolder:
                    m_path = m_folder + "/missing/" + std::filesystem::path(in_path).filename().string();
                    break;
                case PlantedKind::UnwritableFolder:
                    ChangeFolderMode(0500);
                    break;
                case PlantedKind::OtherAccountsFile:
                    ChangeFolderMode(01777);
                    PlantText(m_path, in_text, in_mode);
                    GiveToOtherAccount();
                    break;
                case PlantedKind::OtherAccountsFifo:
                    ChangeFolderMode(01777);
                    EXPECT_EQ(0, ::mkfifo(m_path.c_str(), 0666)) << m_path;
                    GiveToOtherAccount();
                    break;
            }
        }

        ~PlantedFile()
        {
            if (-1 != m_reader)
            {
                ::close(m_reader);
            }
            if (-1 != m_writer)
            {
                ::close(m_writer);
            }
            if (0 != m_folderMode)
            {
                ::chmod(m_folder.c_str(), m_folderMode);
            }
        }

        PlantedFile(const PlantedFile&) = delete;
        PlantedFile& operator=(const PlantedFile&) = delete;

        PlantedKind Kind() const { return m_kind; }

        // The name the code under test is to open: the path planted at, or for MissingFolder the
        // same name in a folder that is not there.
        const std::string& Path() const { return m_path; }

        // Where a link points (the user's file it leads to, or nothing); empty for the other kinds.
        const std::string& LinkTarget() const { return m_target; }

        // The reader of FifoWithReader: what was written into the FIFO is read from it.
        int Reader() const { return m_reader; }

        // Gives the folder its mode from before the plant, so that the test can look into it or
        // remove it before the plant ends.
        void RestoreFolder()
        {
            if (0 != m_folderMode)
            {
                EXPECT_EQ(0, ::chmod(m_folder.c_str(), m_folderMode)) << m_folder;
                m_folderMode = 0;
            }
        }

    private:
        static void PlantText(const std::string& in_path, const std::string& in_text, mode_t in_mode)
        {
            std::ofstream(in_path, std::ios::binary | std::ios::trunc) << in_text;
            EXPECT_EQ(0, ::chmod(in_path.c_str(), in_mode)) << in_path;
        }

        void ChangeFolderMode(mode_t in_mode)
        {
            struct stat info
            {
            };
            EXPECT_EQ(0, ::stat(m_folder.c_str(), &info)) << m_folder;
            if (0 == m_folderMode)
            {
                m_folderMode = info.st_mode & 07777;
            }
            EXPECT_EQ(0, ::chmod(m_folder.c_str(), in_mode)) << m_folder;
        }

        void GiveToOtherAccount() const
        {
            EXPECT_EQ(0, ::lchown(m_path.c_str(), OtherAccount().m_uid, OtherAccount().m_gid)) << m_path;
        }

        PlantedKind m_kind;
        std::string m_path;
        std::string m_folder;
        std::string m_target;
        int m_reader = -1;
        int m_writer = -1;
        mode_t m_folderMode = 0; // 0 while the folder is as it was
    };

    inline void ForEachRefusedCertificatesFile(const TempDir& in_folder, const std::string& in_content,
                                               const std::function<void(const std::string&, const std::string&)>& in_check)
    {
        const OtherAccountFacts& other = OtherAccount();
        const struct
        {
            const char* m_name;
            mode_t m_mode;
            bool m_otherAccounts;
            std::string m_reason;
        } cases[] = {
            {"every account may write it", 0666, false,
             "every account may write it (mode 0666); let only its owner write it (chmod go-w)"},
            {"another account's, for all to read", 0644, true, FilledReason(OTHER_ACCOUNTS_FILE_REASON)},
        };
        RowsNotTried notTried;
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            if (!notTried.Runs(c.m_name, c.m_otherAccounts ? other.m_unavailable : std::string()))
            {
                continue;
            }
            const std::string path = in_folder.Write(std::string(c.m_name) + ".pem", in_content);
            ASSERT_EQ(0, ::chmod(path.c_str(), c.m_mode));
            if (c.m_otherAccounts)
            {
                ASSERT_EQ(0, ::chown(path.c_str(), other.m_uid, other.m_gid));
            }
            in_check(path, c.m_reason);
        }
    }
} // namespace DrovoTest

#endif
