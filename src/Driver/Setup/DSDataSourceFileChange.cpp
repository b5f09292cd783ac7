#include "Driver/Setup/DSDataSourceFileChange.h"

#include "Driver/Setup/DSInstaller.h"
#include "Support/drovotools.h"
#include "Tools/filereplace.h"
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
        // What a change killed between its staged file's name and its rename left: proved its own,
        // never taken by its name; and a write in place a kill cut short, finished from its copy
        // before the file is read. Any other file beside odbc.ini (the user's "odbc.ini.backup", a
        // copy an earlier version of the driver left) stays as it is and is never read.
        static_cast<void>(Support::RemoveStrandedStages(file));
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
