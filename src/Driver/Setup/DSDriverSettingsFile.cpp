#include "Driver/Setup/DSDriverSettingsFile.h"

#include "Driver/Setup/DSInstaller.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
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

        int ReadLines(const std::string& in_file, std::vector<std::string>& out_lines, mode_t& out_mode)
        {
            struct stat status = {};
            if (0 != ::stat(in_file.c_str(), &status))
            {
                return (ENOENT == errno) ? 0 : errno;
            }
            if (!S_ISREG(status.st_mode))
            {
                return S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
            }
            out_mode = status.st_mode & 07777;
            std::ifstream stream(in_file, std::ios::binary);
            if (!stream)
            {
                return EACCES;
            }
            std::string line;
            while (std::getline(stream, line))
            {
                if (!line.empty() && ('\r' == line.back()))
                {
                    line.pop_back();
                }
                out_lines.push_back(line);
            }
            return 0;
        }

        int WriteAll(int in_descriptor, const std::string& in_content)
        {
            std::size_t written = 0;
            while (written < in_content.size())
            {
                const ssize_t count = ::write(in_descriptor, in_content.data() + written, in_content.size() - written);
                if (count < 0)
                {
                    if (EINTR == errno)
                    {
                        continue;
                    }
                    return errno;
                }
                written += static_cast<std::size_t>(count);
            }
            return 0;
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

        // Replaces the key's line in the section, else adds it after the section's last non-blank
        // line, else adds the section with it at the end.
        void SetLine(std::vector<std::string>& io_lines, const std::string& in_wanted, DSSettingsFileKind in_kind,
                     const std::string& in_line, const std::string& in_key, const std::string& in_section)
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
                    io_lines[i] = in_line;
                    return;
                }
            }
            if (!sectionFound)
            {
                io_lines.push_back("[" + in_section + "]");
                io_lines.push_back(in_line);
                return;
            }
            // After the section's last non-blank line, so a blank line before the next header stays.
            std::size_t at = sectionEnd;
            while ((at > 0) && Trimmed(io_lines[at - 1]).empty())
            {
                --at;
            }
            io_lines.insert(io_lines.begin() + static_cast<std::ptrdiff_t>(at), in_line);
        }
    }

    DSFileReplacement::DSFileReplacement(std::string in_file) : m_file(std::move(in_file)) {}

    DSFileReplacement::~DSFileReplacement()
    {
        Discard();
    }

    void DSFileReplacement::Discard() noexcept
    {
        if (!m_staged.empty())
        {
            ::unlink(m_staged.c_str());
            m_staged.clear();
        }
    }

    int DSFileReplacement::Stage(const std::string& in_content, mode_t in_mode)
    {
        Discard();
        if (m_file.empty())
        {
            return EINVAL;
        }
        // The rename would replace a file the account may not write whenever its folder allows it:
        // the file's own rights are asked first.
        if (const int obstacle = FindWriteObstacle(m_file); 0 != obstacle)
        {
            return obstacle;
        }
        std::string temporary = m_file + ".XXXXXX";
        const int descriptor = ::mkstemp(temporary.data());
        if (descriptor < 0)
        {
            return errno;
        }
        int failure = (0 == ::fchmod(descriptor, in_mode)) ? 0 : errno;
        if (0 == failure)
        {
            failure = WriteAll(descriptor, in_content);
        }
        if ((0 == failure) && (0 != ::fsync(descriptor)))
        {
            failure = errno;
        }
        if ((0 != ::close(descriptor)) && (0 == failure))
        {
            failure = errno;
        }
        if (0 != failure)
        {
            ::unlink(temporary.c_str());
            return failure;
        }
        m_staged = temporary;
        return 0;
    }

    int DSFileReplacement::Commit()
    {
        if (m_staged.empty())
        {
            return EINVAL;
        }
        if (0 != ::rename(m_staged.c_str(), m_file.c_str()))
        {
            const int failure = errno;
            Discard();
            return failure;
        }
        m_staged.clear();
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

    int BuildSettingsFileContent(const std::string& in_file, DSSettingsFileKind in_kind, const std::string& in_section,
                                 const DSSettingsValues& in_values, std::string& out_content, mode_t& out_mode)
    {
        if (in_file.empty())
        {
            return EINVAL;
        }
        std::vector<std::string> lines;
        out_mode = 0600;
        if (const int failure = ReadLines(in_file, lines, out_mode); 0 != failure)
        {
            return failure;
        }
        const std::string wanted = SectionName(in_section, in_kind);
        for (const auto& [key, value] : in_values)
        {
            std::string valueText;
            const std::string stored = (DSSettingsFileKind::RegistryHive == in_kind) ? ("sz:" + value) : value;
            if (key.empty() || !FormatValue(stored, valueText))
            {
                return EINVAL;
            }
            SetLine(lines, wanted, in_kind, key + "=" + valueText, key, in_section);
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
                            const DSSettingsValues& in_values)
    {
        std::string content;
        mode_t mode = 0600;
        if (const int failure = BuildSettingsFileContent(in_file, in_kind, in_section, in_values, content, mode);
            0 != failure)
        {
            return failure;
        }
        DSFileReplacement replacement(in_file);
        if (const int failure = replacement.Stage(content, mode); 0 != failure)
        {
            return failure;
        }
        return replacement.Commit();
    }

    int WriteDriverSettingsValue(const std::string& in_file, const std::string& in_section,
                                 const std::string& in_key, const std::string& in_value)
    {
        return WriteSettingsValues(in_file, DSSettingsFileKind::ConfigurationFile, in_section, {{in_key, in_value}});
    }

    std::string GetSystemErrorText(int in_error)
    {
        char buffer[256] = {};
        // The GNU form returns the text, which may or may not be the buffer.
        const char* text = ::strerror_r(in_error, buffer, sizeof(buffer));
        return ((nullptr != text) && ('\0' != text[0])) ? std::string(text) : std::string("Unknown error");
    }
}
