#include "Driver/Setup/DSDriverSettingsFile.h"

#include "Tools/filereplace.h"
#include "Tools/fileturn.h"
#include "Tools/safefile.h"
#include "Support/drovotools.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Drovo::DriverSupport
{
    namespace
    {
        std::string Trimmed(const std::string& in_text)
        {
            const std::size_t first = in_text.find_first_not_of(" \t\r");
            if (std::string::npos == first)
            {
                return std::string();
            }
            const std::size_t last = in_text.find_last_not_of(" \t\r");
            return in_text.substr(first, last - first + 1);
        }

        bool EqualNoCase(const std::string& in_left, const std::string& in_right)
        {
            return std::equal(in_left.begin(), in_left.end(), in_right.begin(), in_right.end(),
                              [](char in_a, char in_b)
                              {
                                  return std::tolower(static_cast<unsigned char>(in_a)) ==
                                         std::tolower(static_cast<unsigned char>(in_b));
                              });
        }

        // The section named by a header line, or nothing for another line.
        bool ReadHeader(const std::string& in_line, std::string& out_name)
        {
            const std::string line = Trimmed(in_line);
            if ((line.size() < 2) || ('[' != line.front()) || (']' != line.back()))
            {
                return false;
            }
            out_name = Trimmed(line.substr(1, line.size() - 2));
            return true;
        }

        bool IsKeyLine(const std::string& in_line, const std::string& in_key)
        {
            const std::string line = Trimmed(in_line);
            if (line.empty() || (';' == line.front()) || ('#' == line.front()))
            {
                return false;
            }
            const std::size_t equals = line.find('=');
            return (std::string::npos != equals) && EqualNoCase(Trimmed(line.substr(0, equals)), in_key);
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

        std::vector<std::string> SplitLines(const std::string& in_content)
        {
            std::vector<std::string> lines;
            std::istringstream stream(in_content);
            std::string line;
            while (std::getline(stream, line))
            {
                if (!line.empty() && ('\r' == line.back()))
                {
                    line.pop_back();
                }
                lines.push_back(line);
            }
            return lines;
        }

        std::string OtherAccountText(uid_t in_owner)
        {
            return "belongs to another account (uid " + std::to_string(in_owner) + "), not to this user (uid " +
                   std::to_string(::geteuid()) + ")";
        }

        // The type prefix a changed registry value keeps: the old value's when the new text is of
        // that type, else "sz:".
        std::string KeptTypePrefix(const std::string& in_oldLine, const std::string& in_value)
        {
            std::string old = Trimmed(in_oldLine.substr(in_oldLine.find('=') + 1));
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
                      const std::string* in_oldLine, std::string& out_line)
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
        // line, else adds the section with it at the end.
        bool SetLine(std::vector<std::string>& io_lines, const std::string& in_wanted, DSSettingsFileKind in_kind,
                     const std::string& in_key, const std::string& in_value, const std::string& in_section)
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
                    return MakeLine(in_kind, in_key, in_value, &io_lines[i], io_lines[i]);
                }
            }
            std::string line;
            if (!MakeLine(in_kind, in_key, in_value, nullptr, line))
            {
                return false;
            }
            if (!sectionFound)
            {
                io_lines.push_back("[" + in_section + "]");
                io_lines.push_back(line);
                return true;
            }
            // After the section's last non-blank line, so a blank line before the next header stays.
            std::size_t at = sectionEnd;
            while ((at > 0) && Trimmed(io_lines[at - 1]).empty())
            {
                --at;
            }
            io_lines.insert(io_lines.begin() + static_cast<std::ptrdiff_t>(at), line);
            return true;
        }
        // The file a save would change, judged as the driver's reader judges what it reads: the end
        // of the path's symbolic links (a dotfile manager's link into a repository, a container's
        // mounted configuration), a regular file of this account or root's that no other account
        // may write; or nothing there, not even a link, in a folder that can take it.
        struct JudgedFile
        {
            int m_error = 0;
            std::string m_reason;   // empty: the system's text of m_error
            std::string m_file;     // the end of the links
            bool m_missing = false; // nothing there, not even a link: the file is to be made
            std::string m_content;  // what it holds
        };

        JudgedFile ReadFileToChange(const std::string& in_path)
        {
            JudgedFile judged;
            if (0 != Support::FollowFileLinks(in_path, judged.m_file))
            {
                judged.m_file = in_path;
            }
            const Support::SafeFileOpening opening =
                Support::OpenSafeFileToRead(in_path.c_str(), Support::SafeFileOwner::UserOrRoot);
            if (opening.IsOpen())
            {
                char buffer[8192];
                for (;;)
                {
                    const ssize_t count = ::read(opening.m_fd, buffer, sizeof(buffer));
                    if ((count < 0) && (EINTR == errno))
                    {
                        continue;
                    }
                    if (count < 0)
                    {
                        judged.m_error = errno;
                    }
                    if (count <= 0)
                    {
                        break;
                    }
                    judged.m_content.append(buffer, static_cast<std::size_t>(count));
                }
                ::close(opening.m_fd);
                return judged;
            }
            judged.m_error = opening.m_error;
            switch (opening.m_refusal)
            {
            case Support::SafeFileRefusal::None:
                judged.m_missing = (ENOENT == opening.m_error) && (judged.m_file == in_path);
                break;
            case Support::SafeFileRefusal::BrokenLink:
                judged.m_reason = (ELOOP == opening.m_error)
                                      ? Support::SafeFileFailureText(opening)
                                      : "it is a symbolic link to " + judged.m_file + ", which does not exist";
                break;
            case Support::SafeFileRefusal::NotRegular:
                if (S_ISDIR(opening.m_info.st_mode))
                {
                    judged.m_error = EISDIR;
                    break;
                }
                [[fallthrough]];
            default:
                judged.m_reason = ((judged.m_file == in_path) ? std::string() : "it leads to " + judged.m_file + ": ") +
                                  Support::SafeFileFailureText(opening);
                break;
            }
            if (!judged.m_missing)
            {
                return judged;
            }
            // Made in its folder, which must be there, writable, and this account's or root's: a root
            // save in another account's home would leave a file that account cannot change.
            judged.m_error = 0;
            const std::string folder = Support::FolderOfFile(judged.m_file);
            struct stat info = {};
            if (0 != ::stat(folder.c_str(), &info))
            {
                judged.m_error = errno;
            }
            else if ((info.st_uid != ::geteuid()) && (0 != info.st_uid))
            {
                judged.m_error = EPERM;
                judged.m_reason = "its folder " + folder + " " + OtherAccountText(info.st_uid);
            }
            return judged;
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

    int DSFileReplacement::Build(JudgedContent& out_judged)
    {
        m_failure.clear();
        if (m_file.empty())
        {
            return Fail(EINVAL, std::string());
        }
        const JudgedFile judged = ReadFileToChange(m_file);
        if (0 != judged.m_error)
        {
            return Fail(judged.m_error, judged.m_reason);
        }
        if (const int failure = BuildSettingsContent(judged.m_content, m_kind, m_section, m_values, out_judged.m_content);
            0 != failure)
        {
            return Fail(failure, std::string());
        }
        out_judged.m_file = judged.m_file;
        out_judged.m_missing = judged.m_missing;
        return 0;
    }

    int DSFileReplacement::Check()
    {
        JudgedContent judged;
        if (const int failure = Build(judged); 0 != failure)
        {
            return failure;
        }
        // Writable by this account: the file, or for a new one its folder.
        const std::string target = judged.m_missing ? Support::FolderOfFile(judged.m_file) : judged.m_file;
        if (0 != ::faccessat(AT_FDCWD, target.c_str(), judged.m_missing ? (W_OK | X_OK) : W_OK, AT_EACCESS))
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
        // changed, not replaced.
        const Support::FileTurn turn(m_file);
        if (!turn.IsHeld())
        {
            return Fail(turn.GetError(), turn.GetFailureText());
        }
        // What a save killed between its staged file's name and its rename left, proved its own, and
        // a write in place a kill cut short, finished (as for odbc.ini: one mechanism for both
        // files); before the file is read, so that the values read are those of a whole file.
        static_cast<void>(Support::RemoveStrandedStages(turn.GetFile()));
        JudgedContent judged;
        if (const int failure = Build(judged); 0 != failure)
        {
            return failure;
        }
        const Support::FileReplaceResult result = Support::ReplaceFileWhole(judged.m_file, judged.m_content, 0600);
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
        std::vector<std::string> lines = SplitLines(in_current);
        const std::string wanted = SectionName(in_section, in_kind);
        for (const auto& [key, value] : in_values)
        {
            if (!SetLine(lines, wanted, in_kind, key, value, in_section))
            {
                return EINVAL;
            }
        }
        std::ostringstream content;
        for (const std::string& line : lines)
        {
            content << line << '\n';
        }
        out_content = content.str();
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
