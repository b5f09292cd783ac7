#include "Support/PlatformAbstraction/IniFileConfigurationReader.h"

#include "Support/CriticalSection.h"
#include "Support/Drovo.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/PlatformAbstraction/DrovoUtility.h"
#include "Support/PlatformAbstraction/TextFile.h"
#include "Support/ProcessLocks.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Tools/safefile.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace Drovo
{
    namespace Support
    {

        namespace
        {

            enum LineKind : std::int32_t
            {
                LINE_BLANK = 0,
                LINE_SECTION = 1,
                LINE_KEY_VALUE = 2
            };

            struct ParsedLine
            {
                LineKind m_kind = LINE_BLANK;
                drovo_wstring m_section;
                drovo_wstring m_key;
                drovo_wstring m_value;
            };

            constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

            inline bool IsIniWhiteSpace(char in_char)
            {
                return (' ' == in_char) || (('\t' <= in_char) && (in_char <= '\r'));
            }

            inline bool IsCommentStart(char in_char)
            {
                return (';' == in_char) || ('#' == in_char);
            }

            // Where the comment of a line begins (or the line's length). A ";" or "#" inside a value that
            // begins with a quote and is closed again is part of the value, so quoted values may hold
            // them; everywhere else they start a comment.
            std::size_t FindCommentStart(const std::string& in_line)
            {
                const std::size_t length = in_line.size();
                std::size_t pos = 0;
                while ((pos < length) && !IsCommentStart(in_line[pos]) && ('=' != in_line[pos]))
                {
                    ++pos;
                }
                if ((pos >= length) || IsCommentStart(in_line[pos]))
                {
                    return pos;
                }

                // pos is at the first "=": look at the start of the value.
                ++pos;
                while ((pos < length) && IsIniWhiteSpace(in_line[pos]))
                {
                    ++pos;
                }
                if ((pos < length) && (('\'' == in_line[pos]) || ('"' == in_line[pos])))
                {
                    const std::size_t closing = in_line.find(in_line[pos], pos + 1);
                    if (std::string::npos != closing)
                    {
                        pos = closing + 1;
                    }
                    else
                    {
                        ++pos;
                    }
                }
                while ((pos < length) && !IsCommentStart(in_line[pos]))
                {
                    ++pos;
                }
                return pos;
            }

            std::string TrimIniWhiteSpace(const std::string& in_text)
            {
                std::size_t first = 0;
                std::size_t last = in_text.size();
                while ((first < last) && IsIniWhiteSpace(in_text[first]))
                {
                    ++first;
                }
                while ((last > first) && IsIniWhiteSpace(in_text[last - 1]))
                {
                    --last;
                }
                return in_text.substr(first, last - first);
            }

            void ParseKeyValue(const std::string& in_line, ParsedLine& out_parsed)
            {
                const std::size_t equals = in_line.find('=');
                if ((std::string::npos == equals) || (0 == equals))
                {
                    throw std::runtime_error(
                        "IniFileConfigurationReader::LoadConfiguration(): Key line without a key and '='.");
                }
                out_parsed.m_kind = LINE_KEY_VALUE;
                out_parsed.m_key = drovo_wstring::CreateFromUTF8(in_line.substr(0, equals));
                out_parsed.m_key.Trim();
                if ((equals + 1) == in_line.size())
                {
                    out_parsed.m_value.SetNull();
                    return;
                }

                drovo_wstring value = drovo_wstring::CreateFromUTF8(in_line.substr(equals + 1));
                value.Trim();
                const std::int32_t length = value.GetLength();
                if (length >= 2)
                {
                    const char16_t first = value.CodeUnitAt(0);
                    if ((u'\'' == first) || (u'"' == first))
                    {
                        const char16_t quote[2] = {first, 0};
                        if (value.Find(drovo_wstring(quote), 1) != (length - 1))
                        {
                            DROVO_TR4CE(1, "Value incorrectly quoted: %s", value.GetAsUTF8().c_str());
                            throw std::runtime_error(
                                "IniFileConfigurationReader::LoadConfiguration(): Value incorrectly quoted: " +
                                value.GetAsUTF8());
                        }
                        value = value.Substr(1, length - 2);
                    }
                }
                out_parsed.m_value = value;
            }

            // A line is UTF-8, never the application's encoding: the files are written so (the
            // data-source setup writes the driver's configuration file in UTF-8), and the driver
            // reads them at start-up, before that encoding is known, to learn it.
            ParsedLine ParseLine(const std::string& in_line)
            {
                DROVO_TR4CE(3, "Line=\"%s\"", in_line.c_str());
                ParsedLine parsed;
                const std::string line = TrimIniWhiteSpace(in_line.substr(0, FindCommentStart(in_line)));
                if (line.empty())
                {
                    DROVO_TR4CE(3, "Blank line");
                    return parsed;
                }
                if (('[' == line.front()) && (']' == line.back()) && (line.size() >= 2))
                {
                    parsed.m_kind = LINE_SECTION;
                    // "[ Driver ]" is the section Driver: a user who pads the name means no other
                    // section, and a name nobody could ask for would silently drop its settings.
                    const std::string name = TrimIniWhiteSpace(line.substr(1, line.size() - 2));
                    DROVO_TR4CE(3, "Section=\"%s\"", name.c_str());
                    parsed.m_section = drovo_wstring::CreateFromUTF8(name);
                    return parsed;
                }
                ParseKeyValue(line, parsed);
                DROVO_TR4CE(3, "Key=\"%s\" Value=\"%s\"", parsed.m_key.GetAsUTF8().c_str(),
                            parsed.m_value.GetAsUTF8().c_str());
                return parsed;
            }

            bool CheckSegmentFilter(const drovo_wstring& in_current, const drovo_wstring& in_filter,
                                    std::int32_t in_caseMode)
            {
                const CaseInsensitiveKeyLess less(in_caseMode);
                const bool result = !less(in_current, in_filter) && !less(in_filter, in_current);
                DROVO_TR4CE(3, "Curr=\"%s\" Filter=\"%s\" Result=%s", in_current.GetAsUTF8().c_str(),
                            in_filter.GetAsUTF8().c_str(), result ? "True" : "False");
                return result;
            }

            // The module location's three parts, guarded by one lock, built on first use.
            struct ModuleLocationState
            {
                CriticalSection m_lock;
                drovo_wstring m_path;
                drovo_wstring m_directory;
                drovo_wstring m_name;
                ProcessLock m_lockEntry{"configuration module location", ProcessLockRank::ModuleLocation, m_lock};
            };

            ModuleLocationState& GetModuleLocationState()
            {
                static ModuleLocationState& s_state = *new ModuleLocationState();
                return s_state;
            }

            // Splits a full path at its last "/"; stores nothing for a path without one.
            void StoreModulePath(ModuleLocationState& io_state, const drovo_wstring& in_path)
            {
                const std::int32_t length = in_path.GetLength();
                std::int32_t slash = -1;
                for (std::int32_t index = length - 1; index >= 0; --index)
                {
                    if (u'/' == in_path.CodeUnitAt(index))
                    {
                        slash = index;
                        break;
                    }
                }
                if (slash < 0)
                {
                    return;
                }
                io_state.m_path = in_path;
                io_state.m_directory = in_path.Substr(0, slash + 1);
                io_state.m_name = in_path.Substr(slash + 1);
            }

            void EnsureModuleLocation(ModuleLocationState& io_state)
            {
                if (io_state.m_path.IsNull())
                {
                    StoreModulePath(io_state, drovo_wstring::CreateFromUTF8(GetModulePath()));
                }
            }

        } // namespace

        IniFileConfigurationReader::IniFileConfigurationReader(bool in_preserveKeyCase, const void* in_module)
            : m_preserveKeyCase(in_preserveKeyCase), m_module(in_module)
        {
        }

        IniFileConfigurationReader::~IniFileConfigurationReader() = default;

        bool IniFileConfigurationReader::LoadConfiguration(ConfigurationSectionMap& out_sections,
                                                           const drovo_wstring& in_fileName,
                                                           const drovo_wstring* in_filter)
        {
            DROVO_TR4CE(1, "%s : [%s]", in_fileName.GetAsUTF8().c_str(),
                        (nullptr != in_filter) ? in_filter->GetAsUTF8().c_str() : "");

            AutoPtr<TextFile> file = OpenIniFile(in_fileName);
            if (file.IsNull())
            {
                DROVO_TR4CE(1, "Couldn't open file:");
                return false;
            }

            drovo_wstring filter;
            if (nullptr != in_filter)
            {
                filter = *in_filter;
                filter.ToUpper(CASE_MAP_DEFAULT_LOCALE);
            }

            const std::int32_t caseMode = out_sections.key_comp().GetCaseMode();
            drovo_wstring currentSection;
            std::uint64_t lineNumber = 0;
            std::string line;
            try
            {
                while (file->ReadLine(line))
                {
                    // Some editors begin a UTF-8 file with a byte-order mark; it is no text of the
                    // first line.
                    if ((0 == lineNumber) && line.starts_with(UTF8_BYTE_ORDER_MARK))
                    {
                        line.erase(0, UTF8_BYTE_ORDER_MARK.size());
                    }
                    ParsedLine parsed = ParseLine(line);
                    switch (parsed.m_kind)
                    {
                        case LINE_BLANK:
                            break;

                        case LINE_SECTION:
                            currentSection = std::move(parsed.m_section);
                            currentSection.ToUpper(CASE_MAP_DEFAULT_LOCALE);
                            break;

                        case LINE_KEY_VALUE:
                        {
                            if ((nullptr != in_filter) && !CheckSegmentFilter(currentSection, filter, caseMode))
                            {
                                break;
                            }
                            if (!m_preserveKeyCase)
                            {
                                parsed.m_key.ToUpper(CASE_MAP_DEFAULT_LOCALE);
                            }
                            auto section =
                                out_sections
                                    .try_emplace(currentSection, ConnSettingMap(CaseInsensitiveKeyLess(caseMode)))
                                    .first;
                            section->second[parsed.m_key] = Variant(std::move(parsed.m_value));
                            break;
                        }
                    }
                    ++lineNumber;
                }
            }
            catch (...)
            {
                const drovo_wstring message = GetCurrentExceptionMessage();
                DROVO_TR4CE(1, "Error while reading/parsing line %llu of '%s': %s",
                            static_cast<unsigned long long>(lineNumber), file->GetName().GetAsUTF8().c_str(),
                            message.GetAsUTF8().c_str());
                // Formatted here, not by a message file: the driver-wide file is read before any
                // message file can be (it names their folder), so a key-based error reached the
                // application only as the unformatted dump of its key. The setup and a connect that
                // read the file later say the same. The line is counted as an editor counts it, and
                // not quoted: it may hold a secret.
                const std::string text =
                    "The configuration file \"" + file->GetName().GetAsUTF8() + "\" cannot be read: its line " +
                    std::to_string(lineNumber + 1) +
                    " is no [section], KEY=VALUE setting, comment or blank line (or is too long, or its value's "
                    "quote is not closed); nothing is read from the file until it is mended.";
                DROVO_THROW(
                    ProductException(LocalizableDiagnostic(drovo_wstring::CreateFromUTF8(text), INI_PARSE_ERROR)));
            }
            file->Close();
            return true;
        }

        bool IniFileConfigurationReader::LoadConfiguration(ConnSettingMap& out_settings,
                                                           const drovo_wstring& in_fileName,
                                                           const drovo_wstring* in_section)
        {
            drovo_wstring filter;
            if (nullptr != in_section)
            {
                filter = *in_section;
                filter.ToUpper(CASE_MAP_DEFAULT_LOCALE);
            }

            const std::int32_t caseMode = out_settings.key_comp().GetCaseMode();
            ConfigurationSectionMap sections{CaseInsensitiveKeyLess(caseMode)};
            if (!LoadConfiguration(sections, in_fileName, &filter))
            {
                return false;
            }

            out_settings.clear();
            const auto section = sections.find(filter);
            if (sections.end() != section)
            {
                out_settings.insert(section->second.begin(), section->second.end());
            }
            return true;
        }

        AutoPtr<TextFile> IniFileConfigurationReader::OpenIniFile(const drovo_wstring& in_fileName)
        {
            if (in_fileName.IsEmpty())
            {
                return AutoPtr<TextFile>();
            }

            drovo_wstring path = in_fileName;
            if (IsRelativePath(in_fileName))
            {
                // Never the current directory: a relative name means the driver's own folder, and
                // without one the file is not opened.
                const drovo_wstring directory =
                    (nullptr != m_module) ? ModuleLocation::GetModuleDirectory() : drovo_wstring();
                if (directory.IsEmpty())
                {
                    DROVO_TR4CE(1, "Relative file name without a module directory: %s",
                                in_fileName.GetAsUTF8().c_str());
                    return AutoPtr<TextFile>();
                }
                path = directory + in_fileName;
            }

            // Through the one opening of files others can name (Tools/safefile.h): links are
            // followed (a dotfile manager's, a container's mount), a FIFO or device is not opened,
            // and only a regular file of the user or of root that no other account may write is
            // read. A refused file is ignored, and standard error says so once: a user would
            // otherwise never learn why it has no effect.
            const std::string name = path.GetAsUTF8();
            const SafeFileOpening opening = OpenSafeFileToRead(name.c_str(), SafeFileOwner::UserOrRoot);
            if (!opening.IsOpen())
            {
                const std::string reason = SafeFileFailureText(opening);
                if (SafeFileRefusal::None != opening.m_refusal)
                {
                    SayOnceForPath(name, "[ODBC] The configuration file \"" + name + "\" is ignored: " + reason + ".\n");
                }
                DROVO_TR4CE(1, "Couldn't open \"%s\": %s", name.c_str(), reason.c_str());
                return AutoPtr<TextFile>();
            }
            // The text file keeps a duplicate of its own.
            struct DescriptorCloser
            {
                int m_fd;
                ~DescriptorCloser() { close(m_fd); }
            } const closer{opening.m_fd};
            if (const std::string reason = ConfigurationFileSizeRefusal(opening.m_info.st_size); !reason.empty())
            {
                // Ignored as a refused file is, and said as one is: a runaway file (a log written into
                // it, a hive grown by a loop) would otherwise only seem to have lost its settings.
                SayOnceForPath(name, "[ODBC] The configuration file \"" + name + "\" is ignored: " + reason + ".\n");
                DROVO_TR4CE(1, "\"%s\": %s", name.c_str(), reason.c_str());
                return AutoPtr<TextFile>();
            }
            try
            {
                return AutoPtr<TextFile>(new TextFile(path, opening.m_fd, nullptr));
            }
            catch (const ProductException& in_exception)
            {
                DROVO_TR4CE(1, "%s", static_cast<const ErrorException&>(in_exception).what());
            }
            return AutoPtr<TextFile>();
        }

        std::string ConfigurationFileSizeRefusal(std::int64_t in_size)
        {
            return (in_size > CONFIGURATION_FILE_MOST_BYTES)
                       ? "it is larger than " + std::to_string(CONFIGURATION_FILE_MOST_BYTES) + " bytes"
                       : std::string();
        }

        bool IsRelativePath(const std::string& in_path)
        {
            return in_path.empty() || ('.' == in_path[0]) || ('/' != in_path[0]);
        }

        bool IsRelativePath(const drovo_wstring& in_path)
        {
            return in_path.IsEmpty() || (u'.' == in_path.CodeUnitAt(0)) || (u'/' != in_path.CodeUnitAt(0));
        }

        bool SayUnreadConfigurationOnce(const ErrorException& in_error)
        {
            const std::string text = in_error.GetMessageText().GetAsUTF8();
            return SayOnceForPath(text, "[ODBC] " + text + "\n");
        }

        drovo_wstring ModuleLocation::GetModulePath()
        {
            ModuleLocationState& state = GetModuleLocationState();
            CriticalSectionLock lock(state.m_lock);
            EnsureModuleLocation(state);
            return state.m_path;
        }

        drovo_wstring ModuleLocation::GetModuleDirectory()
        {
            ModuleLocationState& state = GetModuleLocationState();
            CriticalSectionLock lock(state.m_lock);
            EnsureModuleLocation(state);
            return state.m_directory;
        }

        drovo_wstring ModuleLocation::GetModuleName()
        {
            ModuleLocationState& state = GetModuleLocationState();
            CriticalSectionLock lock(state.m_lock);
            EnsureModuleLocation(state);
            return state.m_name;
        }

        void ModuleLocation::SetModulePath(const drovo_wstring& in_path)
        {
            ModuleLocationState& state = GetModuleLocationState();
            CriticalSectionLock lock(state.m_lock);
            StoreModulePath(state, in_path);
        }

    } // namespace Support
} // namespace Drovo
