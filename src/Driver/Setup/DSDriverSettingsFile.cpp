#include "Driver/Setup/DSDriverSettingsFile.h"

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
                return EINVAL;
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
    }

    int WriteDriverSettingsValue(const std::string& in_file, const std::string& in_section,
                                 const std::string& in_key, const std::string& in_value)
    {
        std::string valueText;
        if (in_file.empty() || in_key.empty() || !FormatValue(in_value, valueText))
        {
            return EINVAL;
        }
        std::vector<std::string> lines;
        mode_t mode = 0600;
        if (const int failure = ReadLines(in_file, lines, mode); 0 != failure)
        {
            return failure;
        }

        const std::string newLine = in_key + "=" + valueText;
        bool inSection = false;
        std::size_t sectionEnd = lines.size();
        bool sectionFound = false;
        bool replaced = false;
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            std::string name;
            if (ReadHeader(lines[i], name))
            {
                if (inSection)
                {
                    sectionEnd = i;
                }
                inSection = EqualNoCase(name, in_section);
                sectionFound = sectionFound || inSection;
                continue;
            }
            if (inSection && IsKeyLine(lines[i], in_key))
            {
                lines[i] = newLine;
                replaced = true;
                break;
            }
        }
        if (!replaced)
        {
            if (sectionFound)
            {
                // After the section's last non-blank line, so a blank line before the next header stays.
                std::size_t at = sectionEnd;
                while ((at > 0) && Trimmed(lines[at - 1]).empty())
                {
                    --at;
                }
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), newLine);
            }
            else
            {
                lines.push_back("[" + in_section + "]");
                lines.push_back(newLine);
            }
        }

        std::ostringstream content;
        for (const std::string& line : lines)
        {
            content << line << '\n';
        }

        std::string temporary = in_file + ".XXXXXX";
        const int descriptor = ::mkstemp(temporary.data());
        if (descriptor < 0)
        {
            return errno;
        }
        int failure = (0 == ::fchmod(descriptor, mode)) ? 0 : errno;
        if (0 == failure)
        {
            failure = WriteAll(descriptor, content.str());
        }
        if ((0 == failure) && (0 != ::fsync(descriptor)))
        {
            failure = errno;
        }
        if ((0 != ::close(descriptor)) && (0 == failure))
        {
            failure = errno;
        }
        if ((0 == failure) && (0 != ::rename(temporary.c_str(), in_file.c_str())))
        {
            failure = errno;
        }
        if (0 != failure)
        {
            ::unlink(temporary.c_str());
        }
        return failure;
    }

    std::string GetSystemErrorText(int in_error)
    {
        char buffer[256] = {};
        // The GNU form returns the text, which may or may not be the buffer.
        const char* text = ::strerror_r(in_error, buffer, sizeof(buffer));
        return ((nullptr != text) && ('\0' != text[0])) ? std::string(text) : std::string("Unknown error");
    }
}
