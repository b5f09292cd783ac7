#include "Driver/Setup/DSDriverSettingsFile.h"

#include "Driver/Setup/DSInstaller.h"
#include "Support/PlatformAbstraction/IniFileConfigurationReader.h"
#include "Support/Step/StepUtilities.h"
#include "Tools/filereplace.h"
#include "Tools/filewalk.h"
#include "Tools/fileturn.h"
#include "Tools/safefile.h"
#include "Support/drovotools.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Drovo::DriverSupport
{
    namespace
    {
        // Views: a file of tens of megabytes is not copied line by line to be looked at.
        std::string_view Trimmed(std::string_view in_text)
        {
            const std::size_t first = in_text.find_first_not_of(" \t\r\n");
            if (std::string_view::npos == first)
            {
                return std::string_view();
            }
            const std::size_t last = in_text.find_last_not_of(" \t\r\n");
            return in_text.substr(first, last - first + 1);
        }

        bool EqualNoCase(std::string_view in_left, std::string_view in_right)
        {
            return std::equal(in_left.begin(), in_left.end(), in_right.begin(), in_right.end(),
                              [](char in_a, char in_b)
                              {
                                  return std::tolower(static_cast<unsigned char>(in_a)) ==
                                         std::tolower(static_cast<unsigned char>(in_b));
                              });
        }

        // The section named by a header line, or nothing for another line.
        bool ReadHeader(std::string_view in_line, std::string& out_name)
        {
            const std::string_view line = Trimmed(in_line);
            if ((line.size() < 2) || ('[' != line.front()) || (']' != line.back()))
            {
                return false;
            }
            out_name = std::string(Trimmed(line.substr(1, line.size() - 2)));
            return true;
        }

        bool IsKeyLine(std::string_view in_line, const std::string& in_key)
        {
            const std::string_view line = Trimmed(in_line);
            if (line.empty() || (';' == line.front()) || ('#' == line.front()))
            {
                return false;
            }
            const std::size_t equals = line.find('=');
            return (std::string_view::npos != equals) && EqualNoCase(Trimmed(line.substr(0, equals)), in_key);
        }

        // The value as the reader reads it back: quoted when it holds a comment character or
        // blanks at its ends, which the reader would cut.
        bool FormatValue(const std::string& in_value, std::string& out_text)
        {
            if (std::string::npos != in_value.find_first_of("\r\n"))
            {
                return false;
            }
            const bool needsQuotes = (std::string::npos != in_value.find_first_of(";#\"'")) ||
                                     (!in_value.empty() && ((' ' == in_value.front()) || (' ' == in_value.back()) ||
                                                            ('\t' == in_value.front()) || ('\t' == in_value.back())));
            if (!needsQuotes)
            {
                out_text = in_value;
                return true;
            }
            for (const char quote : {'"', '\''})
            {
                if (std::string::npos == in_value.find(quote))
                {
                    out_text = quote + in_value + quote;
                    return true;
                }
            }
            return false;
        }

        // Views of in_content, which outlives them.
        std::vector<std::string_view> SplitLines(const std::string& in_content)
        {
            // Each line keeps its end ("\r\n", "\n", or none for a last line without one), so that
            // every line is written back with the end it had; every reading of a line trims it.
            std::vector<std::string_view> lines;
            const std::string_view content(in_content);
            for (std::size_t start = 0; start < content.size();)
            {
                const std::size_t end = content.find('\n', start);
                const std::size_t next = (std::string_view::npos == end) ? content.size() : end + 1;
                lines.push_back(content.substr(start, next - start));
                start = next;
            }
            return lines;
        }

        // The end a line read by SplitLines has.
        std::string LineEnd(std::string_view in_line)
        {
            if (in_line.ends_with("\r\n"))
            {
                return "\r\n";
            }
            return in_line.ends_with('\n') ? "\n" : "";
        }

        // The line end of a file: CRLF when its first line ends so (a file written on Windows, or by
        // an editor set so), for the lines a change makes; LF otherwise.
        const char* LineEndOf(const std::string& in_content)
        {
            const std::size_t end = in_content.find('\n');
            return ((std::string::npos != end) && (end > 0) && ('\r' == in_content[end - 1])) ? "\r\n" : "\n";
        }

        std::string OtherAccountText(uid_t in_owner)
        {
            return "belongs to another account (uid " + std::to_string(in_owner) + "), not to this user (uid " +
                   std::to_string(::geteuid()) + ")";
        }

        // The type prefix a changed registry value keeps: the old value's when the new text is of
        // that type, else "sz:".
        std::string KeptTypePrefix(std::string_view in_oldLine, const std::string& in_value)
        {
            std::string old(Trimmed(in_oldLine.substr(in_oldLine.find('=') + 1)));
            if ((old.size() >= 2) && (('"' == old.front()) || ('\'' == old.front())) && (old.back() == old.front()))
            {
                old = old.substr(1, old.size() - 2);
            }
            std::string prefix = old.substr(0, old.find(':'));
            std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                           [](char in_c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(in_c))); });
            const bool isNumber = !in_value.empty() && (in_value.size() <= 20) &&
                                  (std::string::npos == in_value.find_first_not_of("0123456789"));
            if ((std::string::npos != old.find(':')) && isNumber && (("dword" == prefix) || ("qword" == prefix)))
            {
                errno = 0;
                const unsigned long long number = std::strtoull(in_value.c_str(), nullptr, 10);
                if ((0 == errno) && (("qword" == prefix) || (number <= 0xFFFFFFFFull)))
                {
                    return prefix + ":";
                }
            }
            if ((std::string::npos != old.find(':')) && ("expand_sz" == prefix))
            {
                return "expand_sz:";
            }
            return "sz:";
        }

        // A section name as compared: a registry key path with its parts joined by "\\" (empty parts
        // dropped), lower-cased as ASCII.
        std::string SectionName(const std::string& in_name, DSSettingsFileKind in_kind)
        {
            std::string name;
            switch (in_kind)
            {
            case DSSettingsFileKind::ConfigurationFile:
                name = in_name;
                break;
            case DSSettingsFileKind::RegistryHive:
            {
                std::string part;
                for (const char c : in_name + "\\")
                {
                    if (('\\' == c) || ('/' == c))
                    {
                        if (!part.empty())
                        {
                            name += (name.empty() ? "" : "\\") + part;
                        }
                        part.clear();
                    }
                    else
                    {
                        part += c;
                    }
                }
                break;
            }
            }
            std::transform(name.begin(), name.end(), name.begin(),
                           [](char in_c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(in_c))); });
            return name;
        }

        // The line of the key with in_value, typed as BuildSettingsContent says; false for a value
        // the file cannot hold.
        bool MakeLine(DSSettingsFileKind in_kind, const std::string& in_key, const std::string& in_value,
                      const std::string_view* in_oldLine, std::string& out_line)
        {
            std::string stored = in_value;
            switch (in_kind)
            {
            case DSSettingsFileKind::ConfigurationFile:
                break;
            case DSSettingsFileKind::RegistryHive:
                stored = ((nullptr != in_oldLine) ? KeptTypePrefix(*in_oldLine, in_value) : std::string("sz:")) + in_value;
                break;
            }
            std::string valueText;
            if (in_key.empty() || !FormatValue(stored, valueText))
            {
                return false;
            }
            out_line = in_key + "=" + valueText;
            return true;
        }

        // Replaces the key's line in the section, else adds it after the section's last non-blank
        // line, else adds the section with it at the end. The lines made are kept in io_made, which
        // never moves them.
        bool SetLine(std::vector<std::string_view>& io_lines, std::deque<std::string>& io_made,
                     const std::string& in_wanted, DSSettingsFileKind in_kind, const std::string& in_key,
                     const std::string& in_value, const std::string& in_section)
        {
            bool inSection = false;
            bool sectionFound = false;
            std::size_t sectionEnd = io_lines.size();
            for (std::size_t i = 0; i < io_lines.size(); ++i)
            {
                std::string name;
                if (ReadHeader(io_lines[i], name))
                {
                    if (inSection)
                    {
                        sectionEnd = i;
                    }
                    inSection = (SectionName(name, in_kind) == in_wanted);
                    sectionFound = sectionFound || inSection;
                    continue;
                }
                if (inSection && IsKeyLine(io_lines[i], in_key))
                {
                    std::string line;
                    if (!MakeLine(in_kind, in_key, in_value, &io_lines[i], line))
                    {
                        return false;
                    }
                    io_lines[i] = io_made.emplace_back(line + LineEnd(io_lines[i]));
                    return true;
                }
            }
            std::string line;
            if (!MakeLine(in_kind, in_key, in_value, nullptr, line))
            {
                return false;
            }
            if (!sectionFound)
            {
                io_lines.push_back(io_made.emplace_back("[" + in_section + "]"));
                io_lines.push_back(io_made.emplace_back(std::move(line)));
                return true;
            }
            // After the section's last non-blank line, so a blank line before the next header stays.
            std::size_t at = sectionEnd;
            while ((at > 0) && Trimmed(io_lines[at - 1]).empty())
            {
                --at;
            }
            io_lines.insert(io_lines.begin() + static_cast<std::ptrdiff_t>(at), io_made.emplace_back(std::move(line)));
            return true;
        }
        // The reader's bound on a settings file (Support/PlatformAbstraction/IniFileConfigurationReader.h)
        // kept by every save: a file the driver would pass over whole is never written, whether it is
        // that large already (a log written into it) or the change would make it so, since the save
        // would land where nothing reads it. EFBIG with out_reason naming the bound, or 0.
        int KeepWithinReadBound(std::int64_t in_size, bool in_afterChange, std::string& out_reason)
        {
            const std::string refusal = Support::ConfigurationFileSizeRefusal(in_size);
            if (refusal.empty())
            {
                return 0;
            }
            out_reason = (in_afterChange ? "the change would make it larger than " +
                                               std::to_string(Support::CONFIGURATION_FILE_MOST_BYTES) + " bytes"
                                         : refusal) +
                         ", the most the driver reads of a settings file (it ignores a larger one whole): nothing "
                         "was written to it. Make the file smaller, then try again";
            return EFBIG;
        }

        // The file a save would change, judged as the driver's reader judges what it reads: the end
        // of the path's symbolic links (a dotfile manager's link into a repository, a container's
        // mounted configuration), a regular file of this account or root's that no other account
        // may write, reached through links whose owners could write it; or nothing there, not even a
        // link, in a folder that can take it. Walked from descriptors; nothing is opened to read
        // (ReadJudgedFile does that, under the file's turn, through the walk made in it).
        struct JudgedFile
        {
            int m_error = 0;
            std::string m_reason;   // empty: the system's text of m_error
            Support::WalkedFile m_walked;
            bool m_missing = false; // nothing there, not even a link: the file is to be made
        };

        JudgedFile JudgeFileToChange(const std::string& in_path)
        {
            JudgedFile judged;
            const int walk = Support::WalkFilePath(in_path, judged.m_walked);
            Support::StepUtilities::RecordStep(DS_SETUP_STEP_FILE_WALKED);
            if (0 != walk)
            {
                judged.m_error = walk;
                std::string target;
                if (ELOOP == walk)
                {
                    judged.m_reason = "its symbolic links go round in a loop";
                }
                else if ((ENOENT == walk) && (0 == Support::FollowFileLinks(in_path, target)) && (target != in_path))
                {
                    // Named only: nothing is opened through it.
                    judged.m_reason = "it is a symbolic link to " + target + ", which does not exist";
                }
                return judged;
            }
            const Support::WalkedFile& walked = judged.m_walked;
            const std::string& file = walked.Path();
            const std::string leadsTo = walked.Links().empty() ? std::string() : "it leads to " + file + ": ";
            if (std::string link = FindLinkObstacle(walked); !link.empty())
            {
                judged.m_error = EPERM;
                judged.m_reason = std::move(link);
                return judged;
            }
            if (walked.Exists())
            {
                const struct stat& info = walked.Info();
                Support::SafeFileOpening refused;
                refused.m_info = info;
                if (S_ISDIR(info.st_mode))
                {
                    judged.m_error = EISDIR;
                    return judged;
                }
                if (!S_ISREG(info.st_mode))
                {
                    refused.m_refusal = Support::SafeFileRefusal::NotRegular;
                    refused.m_error = EINVAL;
                }
                else if ((info.st_uid != ::geteuid()) && (0 != info.st_uid))
                {
                    refused.m_refusal = Support::SafeFileRefusal::OtherOwner;
                    refused.m_error = EPERM;
                }
                else if (!Support::AnotherAccountMayWrite(info).empty())
                {
                    refused.m_refusal = Support::SafeFileRefusal::OthersWrite;
                    refused.m_error = EPERM;
                }
                if (Support::SafeFileRefusal::None != refused.m_refusal)
                {
                    judged.m_error = refused.m_error;
                    judged.m_reason = leadsTo + Support::SafeFileFailureText(refused);
                    return judged;
                }
                std::string tooLarge;
                if (const int error = KeepWithinReadBound(info.st_size, false, tooLarge); 0 != error)
                {
                    judged.m_error = error;
                    judged.m_reason = leadsTo + tooLarge;
                }
                return judged;
            }
            if (!walked.Links().empty())
            {
                judged.m_error = ENOENT;
                judged.m_reason = "it is a symbolic link to " + file + ", which does not exist";
                return judged;
            }
            // Made in its folder, which must be writable, and this account's or root's: a root save in
            // another account's home would leave a file that account cannot change.
            judged.m_missing = true;
            const struct stat& folder = walked.Info();
            if ((folder.st_uid != ::geteuid()) && (0 != folder.st_uid))
            {
                judged.m_error = EPERM;
                judged.m_reason = "its folder " + walked.FolderPath() + " " + OtherAccountText(folder.st_uid);
            }
            return judged;
        }

        // What the judged file holds, read through its walk ("" for a file to be made): 0, or the
        // errno with out_reason (empty: the system's text). Called under the file's turn on the walk
        // made in it, so no other save replaces the file between the walk and the read.
        int ReadJudgedFile(const Support::WalkedFile& in_walked, bool in_missing, std::string& out_content,
                           std::string& out_reason)
        {
            out_content.clear();
            if (in_missing)
            {
                return 0;
            }
            int descriptor = -1;
            int failure = Support::OpenWalkedFile(in_walked, O_RDONLY, descriptor);
            if (0 == failure)
            {
                // Judged again as opened, before a byte is read: the file read is the one judged.
                struct stat opened
                {
                };
                failure = (0 == ::fstat(descriptor, &opened)) ? KeepWithinReadBound(opened.st_size, false, out_reason)
                                                              : errno;
                if (0 == failure)
                {
                    // Within the bound just judged: read into one buffer, not a growing one.
                    out_content.reserve(static_cast<std::size_t>(opened.st_size));
                    failure = Support::ReadToEnd(descriptor, out_content);
                }
                if (0 == failure)
                {
                    failure = KeepWithinReadBound(static_cast<std::int64_t>(out_content.size()), false, out_reason);
                }
                ::close(descriptor);
            }
            if (ESTALE == failure)
            {
                // Only a program that writes the file outside the turns of its saves does this.
                out_reason = "it was replaced by another file while it was being read; try again";
            }
            return failure;
        }
    }

    DSFileReplacement::DSFileReplacement(std::string in_file, DSSettingsFileKind in_kind, std::string in_section,
                                         DSSettingsValues in_values)
        : m_file(std::move(in_file)), m_section(std::move(in_section)), m_values(std::move(in_values)), m_kind(in_kind)
    {
    }

    int DSFileReplacement::Fail(int in_error, std::string in_text)
    {
        m_failure = in_text.empty() ? Support::drovo_strerror(in_error) : std::move(in_text);
        return in_error;
    }

    int DSFileReplacement::Judge(JudgedContent& out_judged)
    {
        m_failure.clear();
        if (m_file.empty())
        {
            return Fail(EINVAL, std::string());
        }
        JudgedFile judged = JudgeFileToChange(m_file);
        if (0 != judged.m_error)
        {
            return Fail(judged.m_error, judged.m_reason);
        }
        out_judged.m_walked = std::move(judged.m_walked);
        out_judged.m_missing = judged.m_missing;
        return 0;
    }

    int DSFileReplacement::Build(JudgedContent& io_judged)
    {
        std::string current;
        std::string reason;
        if (const int failure = ReadJudgedFile(io_judged.m_walked, io_judged.m_missing, current, reason); 0 != failure)
        {
            return Fail(failure, reason);
        }
        if (const int failure = BuildSettingsContent(current, m_kind, m_section, m_values, io_judged.m_content);
            0 != failure)
        {
            return Fail(failure, std::string());
        }
        if (const int failure =
                KeepWithinReadBound(static_cast<std::int64_t>(io_judged.m_content.size()), true, reason);
            0 != failure)
        {
            return Fail(failure, reason);
        }
        return 0;
    }

    int DSFileReplacement::Check()
    {
        JudgedContent judged;
        if (const int failure = Judge(judged); 0 != failure)
        {
            return failure;
        }
        // Whether the file can hold the values does not hang on what else it holds: they are set in
        // an empty text. The file itself is read only under its turn, where no other save replaces
        // it between the walk and the read.
        std::string content;
        if (const int failure = BuildSettingsContent(std::string(), m_kind, m_section, m_values, content); 0 != failure)
        {
            return Fail(failure, std::string());
        }
        // Readable and writable by this account: the file, or for a new one its folder.
        const Support::WalkedFile& walked = judged.m_walked;
        const std::string target = judged.m_missing ? walked.FolderPath() : walked.Path();
        if (0 != ::faccessat(walked.Folder(), judged.m_missing ? "." : walked.Name().c_str(),
                             judged.m_missing ? (W_OK | X_OK) : (R_OK | W_OK), AT_EACCESS | AT_SYMLINK_NOFOLLOW))
        {
            const int error = errno;
            return Fail(error, judged.m_missing ? ("its folder " + target + " cannot be written (" +
                                                   Support::drovo_strerror(error) + ")")
                                                : std::string());
        }
        return 0;
    }

    int DSFileReplacement::Commit()
    {
        m_failure.clear();
        // Read and changed under the file's turn, which every save of it takes: two saves of
        // different values each find the other's in the file, and a file made since Check is
        // changed, not replaced. Before the turn the path is only walked and judged, to know whose
        // turn to take: another save may rename its file over the one that walk reached until this
        // turn is had. In the turn the path is walked and judged again, the walk must reach the
        // turn's file, and only that walk is used from there on.
        JudgedContent first;
        if (const int failure = Judge(first); 0 != failure)
        {
            return failure;
        }
        const Support::FileTurn turn(first.m_walked);
        if (!turn.IsHeld())
        {
            return Fail(turn.GetError(), turn.GetFailureText());
        }
        JudgedContent judged;
        if (const int failure = Judge(judged); 0 != failure)
        {
            return failure;
        }
        if (!Support::IsWalkedInFolder(judged.m_walked, turn.GetFolder(), turn.GetFile()))
        {
            return Fail(ESTALE, "its symbolic links changed while its turn was being taken: try again");
        }
        // What a save killed between its staged file's name and its rename left, proved its own, and
        // a write in place a kill cut short, finished (as for odbc.ini: one mechanism for both
        // files), before the file is read, so that the values read are those of a whole file.
        std::string unsettled;
        static_cast<void>(Support::RemoveStrandedStages(judged.m_walked, unsettled));
        if (!unsettled.empty())
        {
            return Fail(EACCES, unsettled);
        }
        if (const int failure = Build(judged); 0 != failure)
        {
            return failure;
        }
        const Support::FileReplaceResult result = Support::ReplaceWalkedFile(judged.m_walked, judged.m_content, 0600);
        if (!result.Succeeded())
        {
            return Fail(result.m_error, result.m_reason);
        }
        return 0;
    }

    DSCreatedFiles::DSCreatedFiles(std::vector<std::string> in_candidates) : m_candidates(std::move(in_candidates)) {}

    DSCreatedFiles::~DSCreatedFiles()
    {
        if (!m_landed)
        {
            m_made.RemoveMade(m_candidates);
        }
    }

    int BuildSettingsContent(const std::string& in_current, DSSettingsFileKind in_kind, const std::string& in_section,
                             const DSSettingsValues& in_values, std::string& out_content)
    {
        std::vector<std::string_view> lines = SplitLines(in_current);
        std::deque<std::string> made;
        const std::string wanted = SectionName(in_section, in_kind);
        for (const auto& [key, value] : in_values)
        {
            if (!SetLine(lines, made, wanted, in_kind, key, value, in_section))
            {
                return EINVAL;
            }
        }
        const std::string_view lineEnd = LineEndOf(in_current);
        std::size_t size = 0;
        for (const std::string_view line : lines)
        {
            size += line.size() + lineEnd.size();
        }
        std::string content;
        content.reserve(size);
        for (const std::string_view line : lines)
        {
            // A line the change made, or a last line that had no end, gets the file's.
            content += line;
            if (!line.ends_with('\n'))
            {
                content += lineEnd;
            }
        }
        out_content = std::move(content);
        return 0;
    }

    int WriteSettingsValues(const std::string& in_file, DSSettingsFileKind in_kind, const std::string& in_section,
                            const DSSettingsValues& in_values, std::string* out_failure)
    {
        DSFileReplacement replacement(in_file, in_kind, in_section, in_values);
        const int failure = replacement.Commit();
        if ((0 != failure) && (nullptr != out_failure))
        {
            *out_failure = replacement.GetFailureText();
        }
        return failure;
    }

    int WriteDriverSettingsValue(const std::string& in_file, const std::string& in_section,
                                 const std::string& in_key, const std::string& in_value)
    {
        return WriteSettingsValues(in_file, DSSettingsFileKind::ConfigurationFile, in_section, {{in_key, in_value}});
    }
}
