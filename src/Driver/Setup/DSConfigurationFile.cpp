/*
 * Writes a data source's settings to a text file and reads such a file back. Export collects the
 * attributes, drops the excluded and secret keys, then checks and escapes the rest into one string
 * before it opens the file. Import parses and filters the whole file into a map first and loads
 * the configuration from that map afterwards. The two escape functions are a matched pair: a
 * change to one needs the matching change to the other.
 */
#include "Driver/Setup/DSConfigurationFile.h"

#include "Driver/Setup/DSDriverSettingsFile.h"
#include "Driver/Setup/DSEntryText.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/drovotools.h"
#include "Tools/safefile.h"

#include <cerrno>
#include <fstream>
#include <span>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Drovo::DriverSupport
{
    using Support::drovo_wstring;

    namespace
    {
        // Never exported, compared without regard to letter case; secrets are the caller's.
        constexpr const char16_t* EXCLUDED_KEYS[] = {u"DSN",          u"Driver",      u"Setup",
                                                     u"LogLevel",     u"LogPath",     u"LogNamespace",
                                                     u"LogFileCount", u"LogFileSize", u"PWD"};
        // An import never takes these: they choose the data source and the library it loads.
        constexpr const char16_t* REFUSED_IMPORT_KEYS[] = {u"DSN", u"Driver", u"Setup"};

        // Two keys are equal when neither sorts before the other, the same test the attribute maps
        // use. The compare mode is fixed at 0 here, whatever mode the configuration has.
        bool IsOneOf(const drovo_wstring& in_key, std::span<const char16_t* const> in_keys)
        {
            const Support::CaseInsensitiveKeyLess less(0);
            for (const char16_t* key : in_keys)
            {
                const drovo_wstring candidate(key);
                if (!less(in_key, candidate) && !less(candidate, in_key))
                {
                    return true;
                }
            }
            return false;
        }

        // Takes the error number as an argument because errno may change between the failed call
        // and this one.
        [[noreturn]] void RaiseFileError(const std::string& in_path, int in_error)
        {
            DROVO_THROW(Support::MakeError(Support::SupportMessage::CannotOpenFile,
                                           {drovo_wstring::CreateFromUTF8(in_path),
                                            drovo_wstring::CreateFromUTF8(Support::drovo_strerror(in_error))}));
        }
    }

    // The backslash must be escaped too, or a value holding a backslash followed by "n" would read
    // back as a line feed. "a\n" typed as three characters is written as "a\\n".
    std::string EscapeConfigurationValue(const std::string& in_value)
    {
        std::string text;
        text.reserve(in_value.size());
        for (const char c : in_value)
        {
            switch (c)
            {
            case '\\':
                text += "\\\\";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\n':
                text += "\\n";
                break;
            default:
                text += c;
                break;
            }
        }
        return text;
    }

    // Scans left to right and consumes both characters of a known escape, so "\\n" gives a
    // backslash and an "n", not a line feed.
    std::string UnescapeConfigurationValue(const std::string& in_text)
    {
        std::string value;
        value.reserve(in_text.size());
        for (std::size_t i = 0; i < in_text.size(); ++i)
        {
            if (('\\' == in_text[i]) && (i + 1 < in_text.size()))
            {
                const char next = in_text[i + 1];
                // The NUL stands for "no known escape": the backslash is then copied as it is and
                // the next character is read in its own turn, so "C:\temp" stays unchanged.
                const char decoded = ('\\' == next) ? '\\' : (('r' == next) ? '\r' : (('n' == next) ? '\n' : '\0'));
                if ('\0' != decoded)
                {
                    value += decoded;
                    ++i;
                    continue;
                }
            }
            value += in_text[i];
        }
        return value;
    }

    void ExportConfiguration(DSDSNConfiguration& io_configuration, const std::string& in_path,
                             const DSKeyPredicate& in_isSecret)
    {
        DSAttributeMap attributes{Support::CaseInsensitiveKeyLess(io_configuration.GetCompareMode())};
        io_configuration.GetAttributes(attributes);

        std::string content;
        for (const auto& [key, value] : attributes)
        {
            if (key.IsEmpty() || IsOneOf(key, EXCLUDED_KEYS) ||
                in_isSecret(key))
            {
                continue;
            }
            const drovo_wstring text = value.GetWStringValue();
            CheckEntryText(key, text);
            content += EscapeConfigurationValue(key.GetAsPlatformString()) + "=" +
                       EscapeConfigurationValue(text.GetAsPlatformString()) + "\r\n";
        }

        // The text is complete by now, so a value that CheckEntryText refuses leaves an existing
        // file untruncated. O_NOFOLLOW makes open fail on a symbolic link.
        const int descriptor =
            ::open(in_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (descriptor < 0)
        {
            RaiseFileError(in_path, errno);
        }
        // An existing file keeps its mode through open: it is made private here.
        int failure = (0 == ::fchmod(descriptor, S_IRUSR | S_IWUSR)) ? 0 : errno;
        if (0 == failure)
        {
            failure = Support::WriteWhole(descriptor, content);
        }
        // Close runs whatever happened before, so the descriptor is not leaked. Its error counts
        // only if nothing failed earlier, which keeps the first cause in the message.
        if ((0 != ::close(descriptor)) && (0 == failure))
        {
            failure = errno;
        }
        if (0 != failure)
        {
            RaiseFileError(in_path, failure);
        }
    }

    DSAttributeMap ReadConfigurationFile(const std::string& in_path, const DSKeyPredicate& in_isAccepted)
    {
        std::ifstream stream(in_path, std::ios::binary);
        if (!stream)
        {
            // A stream may fail to open without setting errno; ENOENT then gives the message a
            // reason.
            RaiseFileError(in_path, (0 != errno) ? errno : ENOENT);
        }
        DSAttributeMap attributes{Support::CaseInsensitiveKeyLess(0)};
        std::string line;
        while (std::getline(stream, line))
        {
            // getline removes the line feed only; the carriage return of a CR LF ending would
            // otherwise become part of the value.
            if (!line.empty() && ('\r' == line.back()))
            {
                line.pop_back();
            }
            // The first equals sign splits the line, so "Query=a=b" gives the key "Query" and the
            // value "a=b". A line without one is skipped.
            const std::size_t equals = line.find('=');
            if (std::string::npos == equals)
            {
                continue;
            }
            const drovo_wstring key(UnescapeConfigurationValue(line.substr(0, equals)));
            // The first occurrence of a key wins.
            if (key.IsEmpty() || IsOneOf(key, REFUSED_IMPORT_KEYS) || !in_isAccepted(key) ||
                (attributes.end() != attributes.find(key)))
            {
                continue;
            }
            const drovo_wstring value(UnescapeConfigurationValue(line.substr(equals + 1)));
            // Refused here, before anything changes, rather than at the save that could not write it.
            CheckEntryText(key, value);
            attributes.emplace(key, Support::Variant(value));
        }
        return attributes;
    }

    void ImportConfiguration(DSDSNConfiguration& io_configuration, const std::string& in_path,
                             const DSKeyPredicate& in_isAccepted)
    {
        // Read whole before anything changes: a file that cannot be read leaves the configuration as it was.
        const DSAttributeMap attributes = ReadConfigurationFile(in_path, in_isAccepted);
        // False marks the load as not coming from connection settings, so SetDSN keeps working
        // afterwards. The map is not cleared first: a key that neither the defaults nor the file
        // name keeps its value.
        io_configuration.Load(attributes, false);
    }
}
