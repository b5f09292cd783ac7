#include "Driver/Setup/DSDataSourceFileChange.h"

#include "Driver/Setup/DSInstaller.h"
#include "Support/Step/StepUtilities.h"
#include "Support/drovotools.h"
#include "Tools/filereplace.h"
#include "Tools/filewalk.h"
#include "Tools/fileturn.h"
#include "Tools/safefile.h"

#include <cerrno>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Drovo::DriverSupport
{
    namespace
    {
        // 0 with the whole content of the walked file, ENOENT when nothing is at its name, or an
        // errno value (ESTALE: its name holds another file than the one walked).
        int ReadWhole(const Support::WalkedFile& in_file, std::string& out_content)
        {
            out_content.clear();
            int descriptor = -1;
            if (const int failure = Support::OpenWalkedFile(in_file, O_RDONLY, descriptor); 0 != failure)
            {
                return failure;
            }
            const int failure = Support::ReadToEnd(descriptor, out_content);
            ::close(descriptor);
            return failure;
        }

        // The most bytes of another odbc.ini read for an entry to copy: the bound the driver reads
        // its own settings files under; no data-source file grows so.
        constexpr off_t LARGEST_COPIED_FILE = 64 * 1024 * 1024;

        // 0 with the whole content of a file read only (the system's odbc.ini), ENOENT when nothing is
        // there, or an errno value: EINVAL for what is no regular file, EFBIG past the bound.
        int ReadOtherFile(const std::string& in_path, std::string& out_content)
        {
            out_content.clear();
            const int descriptor = ::open(in_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (descriptor < 0)
            {
                return errno;
            }
            struct stat info = {};
            int failure = (0 == ::fstat(descriptor, &info)) ? 0 : errno;
            if ((0 == failure) && !S_ISREG(info.st_mode))
            {
                failure = EINVAL;
            }
            if ((0 == failure) && (info.st_size > LARGEST_COPIED_FILE))
            {
                failure = EFBIG;
            }
            if (0 == failure)
            {
                failure = Support::ReadToEnd(descriptor, out_content);
            }
            ::close(descriptor);
            return failure;
        }

        // Whether the walked file holds in_expected, byte for byte, read a piece at a time (a text of
        // tens of MB is not held a second time to be compared).
        bool HoldsExactly(const Support::WalkedFile& in_file, const std::string& in_expected)
        {
            int descriptor = -1;
            if (0 != Support::OpenWalkedFile(in_file, O_RDONLY, descriptor))
            {
                return false;
            }
            char buffer[65536];
            std::size_t at = 0;
            bool same = true;
            while (same)
            {
                const ssize_t count = ::pread(descriptor, buffer, sizeof(buffer), static_cast<off_t>(at));
                if ((count < 0) && (EINTR == errno))
                {
                    continue;
                }
                if (count <= 0)
                {
                    same = (0 == count) && (at == in_expected.size());
                    break;
                }
                const std::size_t length = static_cast<std::size_t>(count);
                same = (at + length <= in_expected.size()) && (0 == in_expected.compare(at, length, buffer, length));
                at += length;
            }
            ::close(descriptor);
            return same;
        }

        // The mode unixODBC gives an odbc.ini it makes (fopen: 0666 less the umask), read without
        // changing the umask, which other threads may be using.
        mode_t NewFileMode()
        {
            std::ifstream status("/proc/self/status");
            std::string line;
            while (std::getline(status, line))
            {
                if (line.starts_with("Umask:"))
                {
                    try
                    {
                        return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
                    }
                    catch (const std::exception&)
                    {
                        break;
                    }
                }
            }
            return 0600;
        }

        DSFileChangeResult Failed(std::string in_reason)
        {
            return {DSFileChangeOutcome::Failed, std::move(in_reason)};
        }

        // Puts the text the walked file held back (or removes the file the change made, proved the
        // very one by the walk that found it there): "" or why not.
        std::string PutBack(Support::WalkedFile& io_file, bool in_existed, const std::string& in_content,
                            const struct stat& in_made)
        {
            if (!in_existed)
            {
                if ((0 != io_file.LookAgain()) || !Support::SameWalkedFile(io_file.Info(), in_made))
                {
                    return "it was replaced meanwhile and is left as it is";
                }
                return ((0 == ::unlinkat(io_file.Folder(), io_file.Name().c_str(), 0)) || (ENOENT == errno))
                           ? std::string()
                           : "it could not be removed again (" + Support::drovo_strerror(errno) + ")";
            }
            const Support::FileReplaceResult back = Support::ReplaceWalkedFile(io_file, in_content);
            return back.Succeeded() ? std::string() : "it could not be put back (" + back.m_reason + ")";
        }

        // The walk of in_file and the judgement of its links: "" with out_walked, or why not.
        std::string WalkAndJudge(const std::string& in_file, Support::WalkedFile& out_walked)
        {
            if (const int failure = Support::WalkFilePath(in_file, out_walked); 0 != failure)
            {
                return Support::drovo_strerror(failure) + ": " + in_file + " cannot be followed to a file";
            }
            Support::StepUtilities::RecordStep(DS_SETUP_STEP_FILE_WALKED);
            return FindLinkObstacle(out_walked);
        }
    }

    DSFileChangeResult ChangeDataSourceFile(const std::string& in_file, const DSDataSourceEntryChange& in_change,
                                            const std::function<void()>& in_landed)
    {
        // A file this account cannot write at all is the installer's refusal, named by the caller.
        if (0 != FindWriteObstacle(in_file))
        {
            return {DSFileChangeOutcome::Refused, std::string()};
        }
        // Judged before the turn, which makes its lock beside the file the links reach, and again in
        // it, where a link put meanwhile is met. The second walk is the one everything after works
        // through: the file read, judged and written is the one it reached, in the folder it reached.
        Support::WalkedFile walked;
        if (std::string link = WalkAndJudge(in_file, walked); !link.empty())
        {
            return Failed(std::move(link));
        }
        Support::FileTurn turn(walked);
        if (!turn.IsHeld())
        {
            return Failed(turn.GetFailureText());
        }
        if (std::string link = WalkAndJudge(in_file, walked); !link.empty())
        {
            return Failed(std::move(link));
        }
        if (!Support::IsWalkedInFolder(walked, turn.GetFolder(), turn.GetFile()))
        {
            return Failed("its symbolic links changed while its turn was being taken: try again");
        }
        // What a change killed between its staged file's name and its rename left: proved its own,
        // never taken by its name; and a write in place a kill cut short, finished from its copy
        // before the file is read. Any other file beside odbc.ini (the user's "odbc.ini.backup", a
        // copy an earlier version of the driver left) stays as it is and is never read.
        std::string unsettled;
        static_cast<void>(Support::RemoveStrandedStages(walked, unsettled));
        if (!unsettled.empty())
        {
            // Another account's write cut short, whose copy this account cannot read: the text may
            // be its mix, and nothing is built on it.
            return Failed(std::move(unsettled));
        }
        std::string before;
        const int readFailure = ReadWhole(walked, before);
        if ((0 != readFailure) && (ENOENT != readFailure))
        {
            return Failed((ESTALE == readFailure)
                              ? "it was replaced by another file while it was being read; try again"
                              : Support::drovo_strerror(readFailure) + ": it cannot be read");
        }
        const bool existed = (0 == readFailure);
        // The entry the request read from another odbc.ini (the system's), copied where this file
        // still holds none: read now, in the turn, as it stands.
        std::string copySource;
        bool copying = false;
        if (!in_change.m_remove && !in_change.m_copyFrom.empty() && !HoldsIniEntry(before, in_change.m_section))
        {
            const int copyFailure = ReadOtherFile(in_change.m_copyFrom, copySource);
            if ((0 != copyFailure) && (ENOENT != copyFailure))
            {
                return Failed(Support::drovo_strerror(copyFailure) + ": " + in_change.m_copyFrom +
                              ", whose entry of the data source this change copies, cannot be read");
            }
            copying = (0 == copyFailure);
        }
        const DSEntryTextChange text = ChangeEntryText(before, in_change, copying ? &copySource : nullptr);
        copySource = std::string();
        if (!text.m_refusal.empty())
        {
            return {DSFileChangeOutcome::Unreadable, text.m_refusal};
        }
        // Nothing to write (a removal of an entry that is not there): no file is made or touched.
        const bool unchanged = (existed && (text.m_content == before)) || (!existed && text.m_content.empty());
        struct stat made = {};
        if (!unchanged)
        {
            const Support::FileReplaceResult replaced = Support::ReplaceWalkedFile(walked, text.m_content, NewFileMode());
            if (!replaced.Succeeded())
            {
                return Failed(replaced.m_reason);
            }
            if ((0 != walked.LookAgain()) || !HoldsExactly(walked, text.m_content))
            {
                // Another program wrote it meanwhile, outside the driver's turn: what it wrote stays.
                return Failed("what was written does not read back as written: another program may have changed "
                              "it at the same time");
            }
            made = walked.Info();
        }
        if (in_landed)
        {
            try
            {
                in_landed();
            }
            catch (...)
            {
                if (!unchanged)
                {
                    static_cast<void>(PutBack(walked, existed, before, made));
                }
                throw;
            }
        }
        return {DSFileChangeOutcome::Landed, std::string()};
    }
}
