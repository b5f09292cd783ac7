#include "Driver/Setup/DSDataSourceFileChange.h"

#include "Driver/Setup/DSDriverSettingsFile.h"
#include "Driver/Setup/DSInstaller.h"
#include "Tools/filereplace.h"
#include "Tools/fileturn.h"
#include "Tools/safefile.h"

#include <cerrno>
#include <cstdio>
#include <fstream>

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
            const int descriptor = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (descriptor < 0)
            {
                return errno;
            }
            out_content.clear();
            char buffer[8192];
            int failure = 0;
            for (;;)
            {
                const ssize_t count = ::read(descriptor, buffer, sizeof(buffer));
                if (count > 0)
                {
                    out_content.append(buffer, static_cast<std::size_t>(count));
                    continue;
                }
                if ((count < 0) && (EINTR == errno))
                {
                    continue;
                }
                failure = (count < 0) ? errno : 0;
                break;
            }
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

        // Settles what earlier changes that died left beside in_file (see the header): "" or why the
        // change cannot go on.
        std::string SettleLeftovers(const std::string& in_file)
        {
            for (const std::string& copy : Support::FindStagedFiles(in_file))
            {
                // Only this account's own regular files: anything else is not a copy a save made.
                const Support::SafeFileOpening seen =
                    Support::ExamineSafeFile(copy.c_str(), Support::SafeFileOwner::User);
                if ((0 != seen.m_error) || (Support::SafeFileRefusal::None != seen.m_refusal) ||
                    (seen.m_info.st_size > MOST_COPY_BYTES))
                {
                    continue;
                }
                std::string left;
                if (0 != ReadWhole(copy, left))
                {
                    continue;
                }
                std::string now;
                const int nowFailure = ReadWhole(in_file, now);
                if ((0 != nowFailure) && (ENOENT != nowFailure))
                {
                    return GetSystemErrorText(nowFailure) + ": it cannot be read";
                }
                // No file: a change that would have made it never landed (unixODBC never removes it).
                const bool damaged =
                    (0 == nowFailure) && (left != now) &&
                    (now.empty() || (!FindUnreadableStart(now).empty() && FindUnreadableStart(left).empty()) ||
                     ((now.size() < left.size()) && EndsCut(now)));
                if (!damaged)
                {
                    ::unlink(copy.c_str());
                    continue;
                }
                if (left.empty() || EndsCut(left) || !FindUnreadableStart(left).empty() || (left.size() <= now.size()))
                {
                    return "it looks cut, and an earlier save that did not finish left " + copy +
                           " beside it, which does not hold a whole file either. Compare the two, keep what is "
                           "right in the file, remove the copy, then save again";
                }
                const Support::FileReplaceResult back = Support::ReplaceFileWhole(in_file, left);
                if (!back.Succeeded())
                {
                    return "it looks cut, and the copy an earlier save that did not finish left beside it, " + copy +
                           ", could not be put back (" + back.m_reason + ")";
                }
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
                           : "it could not be removed again (" + GetSystemErrorText(errno) + ")";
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
        Support::FileTurn turn(in_file);
        if (!turn.IsHeld())
        {
            return Failed(turn.GetFailureText());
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
            return Failed(GetSystemErrorText(readFailure) + ": it cannot be read");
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
