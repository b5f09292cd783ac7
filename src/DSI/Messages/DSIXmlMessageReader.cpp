/*
 * Finds error messages in the XML message file of one locale, reading no further than a lookup
 * needs. A lookup opens the file through EnsureParserContext and OpenFile, then lets the parser
 * context feed messages to a sink, which asks for a pause at the wanted key. LoadMessages fills a
 * cache on the way, while GetErrorMessage keeps the one message or writes a fallback text. The
 * context survives a hit, so the next lookup goes on from there. Once the context is dropped the
 * file is not opened again; m_parsedToEnd and m_parseFailure let LoadMessages answer without it.
 */
#include "DSI/Messages/DSIXmlMessageReader.h"

#include "DSI/Core/DSIDriverServices.h"
#include "DSI/Messages/ParserContext.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/FileOpenMode.h"
#include "Support/ILogger.h"
#include "Support/PlatformAbstraction/BinaryFile.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace Drovo::DSI
{

    using Support::AutoPtr;
    using Support::drovo_wstring;

    namespace
    {

        constexpr const char* DSI_XML_MESSAGE_READER_LOG_NAMESPACE = "Drovo::DSI";
        constexpr const char* DSI_XML_MESSAGE_READER_LOG_CLASS = "DSIXmlMessageReader";
        // Replaces a locale name that IsSafeLocaleName refuses. It is not tried when a valid
        // locale merely has no file.
        constexpr const char* DEFAULT_LOCALE = "en-US";

        // Caches every message it is handed; asks for a pause at the wanted one.
        class CachingSink : public IMessageSink
        {
        public:
            // The key, the prefix and the map are held by reference or pointer, so they must
            // outlive the sink. A null in_vendorPrefix means the texts are cached without a
            // prefix.
            CachingSink(const drovo_wstring& in_key, std::int32_t in_componentId, const drovo_wstring* in_vendorPrefix,
                        DSIMessageCache::ComponentMap& io_componentMap)
                : m_key(in_key), m_componentId(in_componentId), m_vendorPrefix(in_vendorPrefix),
                  m_componentMap(io_componentMap), m_found(false)
            {
            }

            bool OnMessage(std::int32_t in_componentId, const drovo_wstring& in_messageKey,
                           drovo_wstring in_messageText, std::int32_t in_nativeErrorCode) override
            {
                if (nullptr != m_vendorPrefix)
                {
                    in_messageText = *m_vendorPrefix + in_messageText;
                }
                // emplace does not overwrite, so a key that occurs twice for a component keeps the
                // text cached first.
                m_componentMap[in_componentId].emplace(
                    in_messageKey, DSIMessageCache::Entry{std::move(in_messageText), in_nativeErrorCode});
                if ((in_componentId == m_componentId) && (in_messageKey == m_key))
                {
                    m_found = true;
                    return true;
                }
                return false;
            }

            // Tells a pause at the wanted message from a parse that ran to the end of the file.
            bool IsFound() const { return m_found; }

        private:
            const drovo_wstring& m_key;
            std::int32_t m_componentId;
            const drovo_wstring* m_vendorPrefix;
            DSIMessageCache::ComponentMap& m_componentMap;
            bool m_found;
        };

        // Keeps only the wanted message.
        class SingleMessageSink : public IMessageSink
        {
        public:
            // Writes straight into the caller's outputs, and does so at the match; without one
            // they stay untouched for the caller's fallback text.
            SingleMessageSink(const drovo_wstring& in_key, std::int32_t in_componentId, drovo_wstring& out_message,
                              std::int32_t& out_nativeErrorCode)
                : m_key(in_key), m_componentId(in_componentId), m_message(out_message),
                  m_nativeErrorCode(out_nativeErrorCode), m_found(false)
            {
            }

            bool OnMessage(std::int32_t in_componentId, const drovo_wstring& in_messageKey,
                           drovo_wstring in_messageText, std::int32_t in_nativeErrorCode) override
            {
                if (!m_found && (in_componentId == m_componentId) && (in_messageKey == m_key))
                {
                    m_message = std::move(in_messageText);
                    m_nativeErrorCode = in_nativeErrorCode;
                    m_found = true;
                    return true;
                }
                return false;
            }

            bool IsFound() const { return m_found; }

        private:
            const drovo_wstring& m_key;
            std::int32_t m_componentId;
            drovo_wstring& m_message;
            std::int32_t& m_nativeErrorCode;
            bool m_found;
        };

        // Encloses a path in double quotes for display and doubles any quote inside it: a"b
        // becomes "a""b". The result is not meant for opening a file.
        std::string QuotePath(const std::string& in_path)
        {
            std::string quoted = "\"";
            for (const char c : in_path)
            {
                quoted += c;
                if ('"' == c)
                {
                    quoted += '"';
                }
            }
            quoted += '"';
            return quoted;
        }

    } // namespace

    // Opens nothing yet; the first lookup or GetFilePath does. The component names are kept as a
    // pointer, so a non-null map must outlive the reader.
    DSIXmlMessageReader::DSIXmlMessageReader(const std::string& in_directory, const drovo_wstring& in_fileName,
                                             const std::string& in_locale, bool in_addComponentPrefix,
                                             const ComponentNameMap* in_componentNames)
        : m_directory(in_directory), m_fileName(in_fileName), m_componentNames(in_componentNames),
          m_locale(SanitizeLocale(in_locale)), m_addComponentPrefix(in_addComponentPrefix), m_openAttempted(false),
          m_parsedToEnd(false)
    {
    }

    DSIXmlMessageReader::~DSIXmlMessageReader() = default;

    // The locale becomes part of a file path, so it may hold ASCII letters, digits, '-' and '_'
    // and nothing else. "en-US" passes; "../x" fails at its first character, which keeps
    // separators and dots out of the path. An empty name is refused too.
    bool DSIXmlMessageReader::IsSafeLocaleName(const std::string& in_locale)
    {
        if (in_locale.empty())
        {
            return false;
        }
        for (const char c : in_locale)
        {
            const bool isLetter = (('a' <= c) && (c <= 'z')) || (('A' <= c) && (c <= 'Z'));
            const bool isDigit = ('0' <= c) && (c <= '9');
            if (!isLetter && !isDigit && ('-' != c) && ('_' != c))
            {
                return false;
            }
        }
        return true;
    }

    std::string DSIXmlMessageReader::SanitizeLocale(const std::string& in_locale)
    {
        return IsSafeLocaleName(in_locale) ? in_locale : std::string(DEFAULT_LOCALE);
    }

    drovo_wstring DSIXmlMessageReader::GetDSIComponentName(const ComponentNameMap* in_componentNames)
    {
        if (nullptr != in_componentNames)
        {
            const auto entry = in_componentNames->find(Support::DSI_ERROR);
            if (in_componentNames->end() != entry)
            {
                return entry->second;
            }
        }
        return drovo_wstring(u"DSI");
    }

    // An absolute setting replaces the module directory, a relative one is appended to it, and an
    // empty one leaves it as it is. With the module in "/opt/drovo", the setting "msgs" gives
    // "/opt/drovo/msgs/" and "/etc/msgs" gives "/etc/msgs/".
    std::string DSIXmlMessageReader::GetMessageDirectory()
    {
        const std::string setting = DSIDriverServices::ReadSetting("ERRORMESSAGESPATH");
        std::string directory;
        if (!setting.empty() && ('/' == setting.front()))
        {
            directory = setting;
        }
        else
        {
            directory = DSIDriverServices::GetModuleDirectory();
            if (!setting.empty())
            {
                if (!directory.empty() && ('/' != directory.back()))
                {
                    directory += '/';
                }
                directory += setting;
            }
        }
        // GetCandidatePaths joins names to the directory without a separator, so a non-empty
        // result has to end in '/'.
        if (!directory.empty() && ('/' != directory.back()))
        {
            directory += '/';
        }
        return directory;
    }

    std::vector<drovo_wstring> DSIXmlMessageReader::GetCandidatePaths(bool in_quoted) const
    {
        const std::string& directory = m_directory;
        const std::string fileName = m_fileName.GetAsUTF8();
        // The order is the search order: OpenFile takes the first file that opens, so the locale's
        // own folder wins over the suffixed name. For "/m/", "Msgs" and "en-US" these are
        // "/m/en-US/Msgs.xml" and "/m/Msgs_en-US.xml".
        std::vector<std::string> paths{
            directory + m_locale + "/" + fileName + ".xml",
            directory + fileName + "_" + m_locale + ".xml",
        };
        std::vector<drovo_wstring> result;
        result.reserve(paths.size());
        for (const std::string& path : paths)
        {
            result.push_back(drovo_wstring::CreateFromUTF8(in_quoted ? QuotePath(path) : path));
        }
        return result;
    }

    AutoPtr<Support::IFile> DSIXmlMessageReader::OpenFile()
    {
        // One search per reader, whatever its outcome. A null result here can also mean that the
        // file was opened earlier and its context has since been dropped.
        if (m_openAttempted)
        {
            return AutoPtr<Support::IFile>();
        }
        Support::ILogger* log = DSIDriverServices::GetDriverLog();
        AutoPtr<Support::IFile> opened;
        const std::vector<drovo_wstring> paths = GetCandidatePaths(false);
        // Built in the same order as the plain paths, so one index picks the path to open and its
        // quoted form for m_filePath.
        const std::vector<drovo_wstring> quotedPaths = GetCandidatePaths(true);
        for (std::size_t index = 0; index < paths.size(); ++index)
        {
            const drovo_wstring& path = paths[index];
            try
            {
                AutoPtr<Support::BinaryFile> file(
                    new Support::BinaryFile(path, Support::OPENMODE_READONLY, log, nullptr == log));
                if (file->IsOpen())
                {
                    m_filePath = quotedPaths[index];
                    opened = std::move(file);
                    break;
                }
            }
            catch (...)
            {
                // A candidate that throws is logged and passed over, so the next path still gets
                // its turn.
                bool failed = true;
                char* message = Support::drovo_getCurrentExceptionMessageNoFail(&failed);
                DEBUG_LOG_SWALLOW_EXCEPTIONS(log, DSI_XML_MESSAGE_READER_LOG_NAMESPACE, DSI_XML_MESSAGE_READER_LOG_CLASS, "OpenFile",
                                             "Exception occurred when attempting to open file '%s': %s",
                                             path.GetAsUTF8().c_str(), message);
                // The text is heap memory to release only when the call reports success, and not
                // before it has been logged.
                if (!failed)
                {
                    std::free(message);
                }
            }
        }
        m_openAttempted = true;
        return opened;
    }

    // Returns true when a parser context is ready, creating it on first use. Because OpenFile
    // searches once, a dropped context cannot be rebuilt and the result is then false, as for a
    // missing file.
    bool DSIXmlMessageReader::EnsureParserContext()
    {
        if (!m_parserContext.IsNull())
        {
            return true;
        }
        AutoPtr<Support::IFile> file = OpenFile();
        if (file.IsNull())
        {
            return false;
        }
        try
        {
            m_parserContext.Attach(new ParserContext(std::move(file), m_componentNames, m_addComponentPrefix));
        }
        catch (const std::exception& e)
        {
            // Remembered so that later LoadMessages calls repeat this failure rather than report a
            // missing file.
            m_parseFailure = e.what();
            throw;
        }
        return true;
    }

    void DSIXmlMessageReader::DropParserContext()
    {
        m_parserContext.Reset();
    }

    // Returns whether the file was available; out_found tells whether the key turned up. With
    // messages A, B and C, a lookup of B caches A and B and pauses, and a lookup of C goes on from
    // there. Messages already passed are not delivered again, so the caller must look in the cache
    // first.
    bool DSIXmlMessageReader::LoadMessages(const drovo_wstring& in_key, std::int32_t in_componentId,
                                           const drovo_wstring* in_vendorPrefix, DSIMessageCache& io_cache,
                                           bool& out_found)
    {
        out_found = false;
        if (!m_parseFailure.empty())
        {
            // The file was found broken before: the same failure, without reading it again.
            throw std::runtime_error(m_parseFailure);
        }
        if (m_parsedToEnd)
        {
            // Every message of the file has been delivered: the key is not in it.
            return true;
        }
        // Must follow the two checks above: after a failure or a complete parse the context is
        // gone, and this would report the file as missing.
        if (!EnsureParserContext())
        {
            return false;
        }
        CachingSink sink(in_key, in_componentId, in_vendorPrefix, io_cache.GetComponentMapLocked(m_locale));
        try
        {
            m_parserContext->ParseXMLFile(sink);
        }
        catch (const std::exception& e)
        {
            m_parseFailure = e.what();
            DropParserContext();
            throw;
        }
        catch (...)
        {
            // The text must not be empty, since an empty m_parseFailure means that no failure
            // happened.
            m_parseFailure = "Parsing of the error message file failed.";
            DropParserContext();
            throw;
        }
        if (sink.IsFound())
        {
            out_found = true;
            return true;
        }
        // The end was reached without a match, so the context has nothing more to deliver. The
        // flag makes later lookups return at once with out_found false.
        DropParserContext();
        m_parsedToEnd = true;
        return true;
    }

    // Looks up one message without the cache. True means the file could be read, even if the key
    // was missing and out_message holds a fallback with code -1; false means no file was
    // available. in_locale appears in the fallback text alone, while the file is chosen by
    // m_locale.
    bool DSIXmlMessageReader::GetErrorMessage(const std::string& in_locale, const drovo_wstring& in_key,
                                              std::int32_t in_componentId, drovo_wstring& out_message,
                                              std::int32_t& out_nativeErrorCode)
    {
        if (EnsureParserContext())
        {
            SingleMessageSink sink(in_key, in_componentId, out_message, out_nativeErrorCode);
            try
            {
                m_parserContext->ParseXMLFile(sink);
            }
            catch (...)
            {
                DropParserContext();
                throw;
            }
            if (sink.IsFound())
            {
                return true;
            }
            DropParserContext();
            out_nativeErrorCode = -1;
            out_message = drovo_wstring(u"[") + GetDSIComponentName(m_componentNames) +
                          drovo_wstring(u"]: Error message not found: ") + in_key;
            return true;
        }
        const std::vector<drovo_wstring> paths = GetCandidatePaths(true);
        // The sentence below joins the paths with "or" and ends in "exist", so it needs at least
        // two candidates.
        DROVO_ASSERT(1 < paths.size());
        out_nativeErrorCode = -1;
        out_message = drovo_wstring(u"[") + GetDSIComponentName(m_componentNames) +
                      drovo_wstring(u"] The error message ") + in_key + drovo_wstring(u" could not be found in the ") +
                      drovo_wstring::CreateFromUTF8(in_locale) + drovo_wstring(u" locale. Check that ") +
                      drovo_wstring::Join(paths.begin(), paths.end(), drovo_wstring(u" or ")) +
                      drovo_wstring(u" exist.");
        return false;
    }

    // Gives the quoted path of the file that was opened, opening it now if no lookup has done so.
    // The context created here stays ready for the next lookup.
    drovo_wstring DSIXmlMessageReader::GetFilePath()
    {
        // After a failure or a complete parse the path is already settled, so there is nothing to
        // open.
        if (m_parseFailure.empty() && !m_parsedToEnd)
        {
            try
            {
                EnsureParserContext();
            }
            catch (...)
            {
                // Only the path is wanted here; the failure is reported by the lookup.
            }
        }
        return m_filePath;
    }

} // namespace Drovo::DSI
