#include "Driver/Setup/DSDataSourceFileChange.h"

#include "Driver/Setup/DSInstaller.h"
#include "Support/drovotools.h"
#include "Tools/filereplace.h"
#include "Tools/fileturn.h"
#include "Tools/safefile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Drovo::DriverSupport
{
    namespace
    {
        // A copy beside the file larger than this is no odbc.ini a save made: it is left alone.
        constexpr off_t MOST_COPY_BYTES = off_t{64} * 1024 * 1024;

        // 0 with the whole content, or an errno value.
        int ReadWhole(const std::string& in_path, std::string& out_content)
        {
            out_content.clear();
            const int descriptor = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (descriptor < 0)
            {
                return errno;
            }
            const int failure = Support::ReadToEnd(descriptor, out_content);
            ::close(descriptor);
            return failure;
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

        bool EndsCut(const std::string& in_content)
        {
            return !in_content.empty() && !in_content.ends_with('\n');
        }

        // Whether in_now ends inside a line that in_copy holds whole: a write killed in that line,
        // not a file whose last line has no line end (an editor that adds none).
        bool EndsInsideALineOf(const std::string& in_now, const std::string& in_copy)
        {
            if (!EndsCut(in_now) || in_now.ends_with('\r'))
            {
                return false;
            }
            const std::size_t lastStart = in_now.rfind('\n');
            const std::string_view last =
                std::string_view(in_now).substr((std::string::npos == lastStart) ? 0 : lastStart + 1);
            for (std::size_t at = 0; at < in_copy.size();)
            {
                const std::size_t end = std::min(in_copy.find('\n', at), in_copy.size());
                std::string_view line = std::string_view(in_copy).substr(at, end - at);
                if (line.ends_with('\r'))
                {
                    line.remove_suffix(1);
                }
                if ((line.size() > last.size()) && line.starts_with(last))
                {
                    return true;
                }
                at = end + 1;
            }
            return false;
        }

        bool OwnRegularFile(const std::string& in_path)
        {
            const Support::SafeFileOpening seen =
                Support::ExamineSafeFile(in_path.c_str(), Support::SafeFileOwner::User);
            return (0 == seen.m_error) && (Support::SafeFileRefusal::None == seen.m_refusal) &&
                   (seen.m_info.st_size <= MOST_COPY_BYTES);
        }

        // Settles what earlier changes that died left beside in_file (see the header): "" or why the
        // change cannot go on.
        std::string SettleLeftovers(const std::string& in_file)
        {
            // The new text of a change that never landed: the file holds what it held before it
            // (the rename is one step), never something this text would repair.
            for (const std::string& staged : Support::FindStagedFiles(in_file))
            {
                if (OwnRegularFile(staged))
                {
                    ::unlink(staged.c_str());
                }
            }
            // "<file>.XXXXXX": the image an earlier version of the driver took of the file before
            // unixODBC's rewrites, which a kill could leave emptied or cut; or a file of the user's
            // ("odbc.ini.backup", "odbc.ini.before"). Used only to put a damaged file back, and
            // otherwise left alone.
            for (const std::string& copy : Support::FindNamedBeside(in_file, "."))
            {
                std::string left;
                if (!OwnRegularFile(copy) || (0 != ReadWhole(copy, left)))
                {
                    continue;
                }
                std::string now;
                const int nowFailure = ReadWhole(in_file, now);
                if ((0 != nowFailure) && (ENOENT != nowFailure))
                {
                    return Support::drovo_strerror(nowFailure) + ": it cannot be read";
                }
                // No file is no damage: unixODBC never removes it, and the user may have.
                const bool damaged =
                    (0 == nowFailure) && (left != now) &&
                    (now.empty() || (!FindUnreadableStart(now).empty() && FindUnreadableStart(left).empty()) ||
                     ((now.size() < left.size()) && EndsInsideALineOf(now, left)));
                if (!damaged)
                {
                    continue;
                }
                if (left.empty() || EndsCut(left) || !FindUnreadableStart(left).empty() || (left.size() <= now.size()))
                {
                    // Not a whole image of the file: perhaps not the driver's at all. Neither put back
                    // nor in the way of the save.
                    continue;
                }
                const Support::FileReplaceResult back = Support::ReplaceFileWhole(in_file, left);
                if (!back.Succeeded())
                {
                    return "it looks cut, and the copy an earlier save that did not finish left beside it, " + copy +
                           ", could not be put back (" + back.m_reason + ")";
                }
                // Its text is the file's now: left, it would be put back again over a file emptied
                // on purpose later.
                ::unlink(copy.c_str());
            }
            return std::string();
        }

        DSFileChangeResult Failed(std::string in_reason)
        {
            return {DSFileChangeOutcome::Failed, std::move(in_reason)};
        }

        // Puts the text the file held back (or removes a file the change made): "" or why not.
        std::string PutBack(const std::string& in_file, bool in_existed, const std::string& in_content)
        {
            if (!in_existed)
            {
                return ((0 == ::unlink(in_file.c_str())) || (ENOENT == errno))
                           ? std::string()
                           : "it could not be removed again (" + Support::drovo_strerror(errno) + ")";
            }
            const Support::FileReplaceResult back = Support::ReplaceFileWhole(in_file, in_content);
            return back.Succeeded() ? std::string() : "it could not be put back (" + back.m_reason + ")";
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
        // it, where a link put meanwhile is met.
        if (std::string link = FindLinkObstacle(in_file); !link.empty())
        {
            return Failed(std::move(link));
        }
        Support::FileTurn turn(in_file);
        if (!turn.IsHeld())
        {
            return Failed(turn.GetFailureText());
        }
        if (std::string link = FindLinkObstacle(in_file); !link.empty())
        {
            return Failed(std::move(link));
        }
        const std::string& file = turn.GetFile();
        if (std::string failure = SettleLeftovers(file); !failure.empty())
        {
            return Failed(std::move(failure));
        }
        std::string before;
        const int readFailure = ReadWhole(file, before);
        if ((0 != readFailure) && (ENOENT != readFailure))
        {
            return Failed(Support::drovo_strerror(readFailure) + ": it cannot be read");
        }
        const bool existed = (0 == readFailure);
        const DSEntryTextChange text = ChangeEntryText(before, in_change);
        if (!text.m_refusal.empty())
        {
            return {DSFileChangeOutcome::Unreadable, text.m_refusal};
        }
        // Nothing to write (a removal of an entry that is not there): no file is made or touched.
        const bool unchanged = (existed && (text.m_content == before)) || (!existed && text.m_content.empty());
        if (!unchanged)
        {
            const Support::FileReplaceResult replaced = Support::ReplaceFileWhole(file, text.m_content, NewFileMode());
            if (!replaced.Succeeded())
            {
                return Failed(replaced.m_reason);
            }
            std::string after;
            if ((0 != ReadWhole(file, after)) || (after != text.m_content))
            {
                // Another program wrote it meanwhile, outside the driver's turn: what it wrote stays.
                return Failed("what was written does not read back as written: another program may have changed "
                              "it at the same time");
            }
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
                    static_cast<void>(PutBack(file, existed, before));
                }
                throw;
            }
        }
        return {DSFileChangeOutcome::Landed, std::string()};
    }
}
