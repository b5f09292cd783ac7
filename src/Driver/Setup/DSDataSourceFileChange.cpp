#include "Driver/Setup/DSDataSourceFileChange.h"

#include "Driver/Setup/DSDriverSettingsFile.h"
#include "Driver/Setup/DSInstaller.h"
#include "Support/ProcessLocks.h"
#include "Tools/fileturn.h"
#include "Tools/safefile.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Drovo::DriverSupport
{
    namespace
    {
        struct SaveTurns
        {
            Support::OrderedMutex m_lock;
            // Taken with no other driver lock held (the logging of a failure runs under it), and
            // held across the installer's file writes; the record lock beside the file is not
            // inherited, so a child of fork starts with no change under way: the lock is made anew.
            Support::ProcessLock m_lockEntry{"data-source file changes", Support::ProcessLockRank::DataSourceFileChanges,
                                             Support::ProcessLockAtFork::RemadeInChild, m_lock};
        };

        // Never destroyed, and registered with fork at load.
        SaveTurns& s_turns = *new SaveTurns();

        // Symbolic links a path may pass through before the file is taken as unreachable (as the
        // kernel's own limit).
        constexpr int MOST_LINKS = 40;

        std::string FolderOf(const std::string& in_path)
        {
            const std::size_t slash = in_path.rfind('/');
            if (std::string::npos == slash)
            {
                return ".";
            }
            return (0 == slash) ? std::string("/") : in_path.substr(0, slash);
        }

        // The file a path names once its final symbolic links are followed (the file may not
        // exist yet): what is read, copied and put back, so that a link stays a link.
        std::string FollowLinks(const std::string& in_path)
        {
            std::string path = in_path;
            for (int step = 0; step < MOST_LINKS; ++step)
            {
                struct stat status = {};
                if ((0 != ::lstat(path.c_str(), &status)) || !S_ISLNK(status.st_mode))
                {
                    return path;
                }
                std::string target(PATH_MAX, '\0');
                const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
                if (length <= 0)
                {
                    return path;
                }
                target.resize(static_cast<std::size_t>(length));
                path = ('/' == target.front()) ? target : (FolderOf(path) + "/" + target);
            }
            return path;
        }

        // 0 with the whole content, or an errno value.
        int ReadWhole(const std::string& in_path, std::string& out_content)
        {
            const int descriptor = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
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

        struct IniSection
        {
            std::string m_name;
            std::vector<std::pair<std::string, std::string>> m_keys;
        };

        std::string Trim(const std::string& in_text)
        {
            const std::size_t first = in_text.find_first_not_of(" \t\r");
            if (std::string::npos == first)
            {
                return std::string();
            }
            return in_text.substr(first, in_text.find_last_not_of(" \t\r") - first + 1);
        }

        std::string Lower(std::string in_text)
        {
            std::transform(in_text.begin(), in_text.end(), in_text.begin(),
                           [](char in_c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(in_c))); });
            return in_text;
        }

        // The sections as unixODBC reads them: comments, blank lines and lines before the first
        // section aside, a line without "=" a key with an empty value.
        std::vector<IniSection> ReadSections(const std::string& in_content)
        {
            std::vector<IniSection> sections;
            std::size_t start = 0;
            while (start < in_content.size())
            {
                std::size_t end = in_content.find('\n', start);
                if (std::string::npos == end)
                {
                    end = in_content.size();
                }
                const std::string line = Trim(in_content.substr(start, end - start));
                start = end + 1;
                if (line.empty() || (';' == line.front()) || ('#' == line.front()))
                {
                    continue;
                }
                if ('[' == line.front())
                {
                    const std::size_t close = line.find(']');
                    sections.push_back(
                        {Trim(line.substr(1, (std::string::npos == close) ? std::string::npos : close - 1)), {}});
                    continue;
                }
                if (sections.empty())
                {
                    continue;
                }
                const std::size_t equals = line.find('=');
                sections.back().m_keys.emplace_back(Trim(line.substr(0, equals)), (std::string::npos == equals)
                                                                                      ? std::string()
                                                                                      : Trim(line.substr(equals + 1)));
            }
            return sections;
        }

        void SetKey(IniSection& io_section, const std::string& in_key, const std::string& in_value)
        {
            const std::string key = Trim(in_key);
            for (auto& [name, value] : io_section.m_keys)
            {
                if (Lower(name) == Lower(key))
                {
                    name = key;
                    value = Trim(in_value);
                    return;
                }
            }
            io_section.m_keys.emplace_back(key, Trim(in_value));
        }

        std::vector<IniSection> Applied(std::vector<IniSection> in_sections, const DSDataSourceEntryChange& in_change)
        {
            const std::string name = Lower(Trim(in_change.m_section));
            std::erase_if(in_sections,
                          [&name](const IniSection& in_section) { return Lower(in_section.m_name) == name; });
            if (!in_change.m_remove)
            {
                IniSection section{Trim(in_change.m_section), {}};
                for (const auto& [key, value] : in_change.m_lines)
                {
                    SetKey(section, key, value);
                }
                in_sections.push_back(std::move(section));
            }
            return in_sections;
        }

        // Equal as unixODBC reads them: names and keys without regard to ASCII case, the order of
        // the sections aside (a section written afresh moves to the end).
        bool SameSections(std::vector<IniSection> in_left, std::vector<IniSection> in_right)
        {
            if (in_left.size() != in_right.size())
            {
                return false;
            }
            const auto byName = [](const IniSection& in_a, const IniSection& in_b)
            {
                return Lower(in_a.m_name) < Lower(in_b.m_name);
            };
            std::stable_sort(in_left.begin(), in_left.end(), byName);
            std::stable_sort(in_right.begin(), in_right.end(), byName);
            for (std::size_t i = 0; i < in_left.size(); ++i)
            {
                const IniSection& left = in_left[i];
                const IniSection& right = in_right[i];
                if ((Lower(left.m_name) != Lower(right.m_name)) || (left.m_keys.size() != right.m_keys.size()))
                {
                    return false;
                }
                for (std::size_t k = 0; k < left.m_keys.size(); ++k)
                {
                    if ((Lower(left.m_keys[k].first) != Lower(right.m_keys[k].first)) ||
                        (left.m_keys[k].second != right.m_keys[k].second))
                    {
                        return false;
                    }
                }
            }
            return true;
        }

        // Why a rewrite came out short, as far as the process can tell: the conditions under which
        // a write stops early, each with the error it raises.
        std::string WhyNotWhole(const std::string& in_target, std::size_t in_size)
        {
            struct Cause
            {
                int m_error;
                bool (*m_holds)(const std::string& in_target, std::size_t in_size);
            };
            static constexpr Cause CAUSES[] = {
                {ENOSPC,
                 [](const std::string& in_path, std::size_t) -> bool
                 {
                     struct statvfs space = {};
                     // A file system that counts no inodes reports none free.
                     return (0 == ::statvfs(FolderOf(in_path).c_str(), &space)) &&
                            ((0 == space.f_bavail) || ((0 != space.f_files) && (0 == space.f_favail)));
                 }},
                {EFBIG,
                 [](const std::string&, std::size_t in_written) -> bool
                 {
                     struct rlimit limit = {};
                     return (0 == ::getrlimit(RLIMIT_FSIZE, &limit)) && (RLIM_INFINITY != limit.rlim_cur) &&
                            (in_written >= limit.rlim_cur);
                 }},
            };
            for (const Cause& cause : CAUSES)
            {
                if (cause.m_holds(in_target, in_size))
                {
                    return GetSystemErrorText(cause.m_error);
                }
            }
            return "what was written does not read back whole";
        }

        // The file as it stood before the change, and the copy of it beside it.
        class Snapshot
        {
        public:
            explicit Snapshot(std::string in_target) : m_target(std::move(in_target)) {}

            ~Snapshot()
            {
                if (!m_copy.empty())
                {
                    ::unlink(m_copy.c_str());
                }
            }

            Snapshot(const Snapshot&) = delete;
            Snapshot& operator=(const Snapshot&) = delete;

            // Reads the file and makes its copy: "" or why not. A file that cannot be read is never
            // taken for an absent one.
            std::string Take()
            {
                struct stat status = {};
                if (0 != ::stat(m_target.c_str(), &status))
                {
                    if (ENOENT == errno)
                    {
                        return std::string();
                    }
                    return GetSystemErrorText(errno);
                }
                if (!S_ISREG(status.st_mode))
                {
                    return GetSystemErrorText(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
                }
                if (const int failure = ReadWhole(m_target, m_content); 0 != failure)
                {
                    return GetSystemErrorText(failure) + ": it cannot be read, so it could not be put back should "
                                                         "the save fail";
                }
                m_existed = true;
                std::string copy = m_target + ".XXXXXX";
                const int descriptor = ::mkstemp(copy.data());
                if (descriptor < 0)
                {
                    return CopyFailure(errno);
                }
                // The owner matters only to root, who may change it; for anyone else it is theirs.
                int failure = (0 == ::fchmod(descriptor, status.st_mode & 07777)) ? 0 : errno;
                if ((0 == failure) && (0 != ::fchown(descriptor, status.st_uid, status.st_gid)) && (EPERM != errno))
                {
                    failure = errno;
                }
                failure = Support::WriteDurablyAndClose(descriptor, m_content, failure);
                if (0 != failure)
                {
                    ::unlink(copy.c_str());
                    return CopyFailure(failure);
                }
                m_copy = copy;
                return std::string();
            }

            const std::string& Content() const { return m_content; }

            // Puts the file back as it was: "" or why it could not be (the copy then stays).
            std::string PutBack()
            {
                std::string now;
                const int readFailure = ReadWhole(m_target, now);
                if (!m_existed)
                {
                    if ((ENOENT != readFailure) && (0 != ::unlink(m_target.c_str())) && (ENOENT != errno))
                    {
                        return "it could not be removed again (" + GetSystemErrorText(errno) + ")";
                    }
                    return std::string();
                }
                if ((0 == readFailure) && (now == m_content))
                {
                    return std::string();
                }
                if (0 != ::rename(m_copy.c_str(), m_target.c_str()))
                {
                    const std::string copy = m_copy;
                    m_copy.clear();
                    return "it could not be put back (" + GetSystemErrorText(errno) + "); what it held is in " + copy;
                }
                m_copy.clear();
                return std::string();
            }

        private:
            static std::string CopyFailure(int in_error)
            {
                return GetSystemErrorText(in_error) + ": no copy of it could be made beside it, to put it back "
                                                      "should the save fail";
            }

            std::string m_target;
            std::string m_content;
            std::string m_copy;
            bool m_existed = false;
        };

        DSFileChangeResult Failed(std::string in_reason)
        {
            return {DSFileChangeOutcome::Failed, std::move(in_reason)};
        }
    }

    DSFileChangeResult ChangeDataSourceFile(const std::string& in_file, const DSDataSourceEntryChange& in_change,
                                            const std::function<bool()>& in_write,
                                            const std::function<void()>& in_landed)
    {
        // A file this account cannot write at all is the installer's refusal, named by the caller,
        // before anything is made beside it.
        if (0 != FindWriteObstacle(in_file))
        {
            return {DSFileChangeOutcome::Refused, std::string()};
        }
        const std::string target = FollowLinks(in_file);
        // The process's saves take turns too (they share the installer and the driver-wide file),
        // within the same bound as a file's turn: polled, as a mutex has no wait with a bound.
        std::unique_lock processTurn(s_turns.m_lock, std::defer_lock);
        const auto deadline = std::chrono::steady_clock::now() + Support::FILE_TURN_BOUND;
        for (auto pause = std::chrono::milliseconds{1}; !processTurn.try_lock();
             pause = std::min(pause * 2, std::chrono::milliseconds{50}))
        {
            if (std::chrono::steady_clock::now() >= deadline)
            {
                return Failed("another save of this process kept its turn past " +
                              std::to_string(Support::FILE_TURN_BOUND.count() / 1000) + " seconds");
            }
            std::this_thread::sleep_for(pause);
        }
        const Support::FileTurn fileTurn(target);
        if (!fileTurn.IsHeld())
        {
            return Failed(fileTurn.GetFailureText());
        }
        Snapshot before(target);
        if (std::string failure = before.Take(); !failure.empty())
        {
            return Failed(std::move(failure));
        }
        bool written = false;
        try
        {
            written = in_write();
        }
        catch (...)
        {
            before.PutBack();
            throw;
        }
        if (!written)
        {
            if (std::string failure = before.PutBack(); !failure.empty())
            {
                return Failed("the installer refused the change, and " + failure);
            }
            return {DSFileChangeOutcome::Refused, std::string()};
        }
        std::string after;
        int readFailure = ReadWhole(target, after);
        // unixODBC makes no file for a removal from none: no file holds no section.
        readFailure = (ENOENT == readFailure) ? 0 : readFailure;
        if ((0 == readFailure) && SameSections(ReadSections(after), Applied(ReadSections(before.Content()), in_change)))
        {
            if (in_landed)
            {
                try
                {
                    in_landed();
                }
                catch (...)
                {
                    before.PutBack();
                    throw;
                }
            }
            return {DSFileChangeOutcome::Landed, std::string()};
        }
        const std::string why =
            (0 != readFailure) ? GetSystemErrorText(readFailure) : WhyNotWhole(target, after.size());
        if (std::string failure = before.PutBack(); !failure.empty())
        {
            return Failed(why + "; " + failure);
        }
        return Failed(why + "; the file was put back as it was");
    }
}
