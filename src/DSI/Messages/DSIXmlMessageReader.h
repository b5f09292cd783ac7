// DSIXmlMessageReader: one message file in one locale. It finds the file in
// the message folder (first "<folder>/<locale>/<name>.xml", then
// "<folder>/<name>_<locale>.xml"), opens it once and parses it lazily, so a
// lookup reads only as far as the wanted key and leaves the parse paused.
// The message folder is given when the reader is made (GetMessageDirectory:
// the setting "ERRORMESSAGESPATH", absolute or relative to the driver
// module's folder, or the module's folder); the reader reads no setting.
// Only reached under the message manager's lock.
#ifndef DROVO_DSI_DSIXMLMESSAGEREADER_H
#define DROVO_DSI_DSIXMLMESSAGEREADER_H

#include "DSI/Messages/DSIMessageCache.h"
#include "DSI/Messages/IMessageSink.h"
#include "Support/AutoPtr.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Drovo::Support
{
    class IFile;
}

namespace Drovo::DSI
{

    class ParserContext;

    class DSIXmlMessageReader
    {
    public:
        // Touches no file. in_directory is empty or ends in "/". A locale that is
        // not a safe locale name is replaced by "en-US"; in_componentNames (may
        // be null) must outlive the reader.
        DSIXmlMessageReader(const std::string& in_directory, const Support::drovo_wstring& in_fileName,
                            const std::string& in_locale, bool in_addComponentPrefix,
                            const ComponentNameMap* in_componentNames);
        ~DSIXmlMessageReader();

        DSIXmlMessageReader(const DSIXmlMessageReader&) = delete;
        DSIXmlMessageReader& operator=(const DSIXmlMessageReader&) = delete;

        // The two candidate paths in search order; quoted: each in double quotes
        // with inner double quotes doubled.
        std::vector<Support::drovo_wstring> GetCandidatePaths(bool in_quoted) const;

        // Parses on until the key of the component is seen, caching every message
        // passed (with the vendor prefix, when given, in front). False when the
        // file cannot be opened; out_found tells whether the key was seen.
        // Parse errors propagate (std::runtime_error).
        bool LoadMessages(const Support::drovo_wstring& in_key, std::int32_t in_componentId,
                          const Support::drovo_wstring* in_vendorPrefix, DSIMessageCache& io_cache, bool& out_found);

        // A direct lookup that bypasses any cache; a miss gives a composed text
        // with native error code -1. False when the file cannot be opened.
        bool GetErrorMessage(const std::string& in_locale, const Support::drovo_wstring& in_key,
                             std::int32_t in_componentId, Support::drovo_wstring& out_message,
                             std::int32_t& out_nativeErrorCode);

        // The quoted path of the opened file (opening it when not tried yet);
        // null when no file could be opened.
        Support::drovo_wstring GetFilePath();

        const std::string& GetLocale() const { return m_locale; }

        // The message folder, ending in "/" unless empty. Reads a setting: never
        // called under the message locks.
        static std::string GetMessageDirectory();

        // Letters, digits, "-" and "_" only, at least one character.
        static bool IsSafeLocaleName(const std::string& in_locale);

        // in_locale when it is a safe locale name, else "en-US".
        static std::string SanitizeLocale(const std::string& in_locale);

        // The display name of the DSI component: the map's entry for 2, else "DSI".
        static Support::drovo_wstring GetDSIComponentName(const ComponentNameMap* in_componentNames);

    private:
        Support::AutoPtr<Support::IFile> OpenFile();
        bool EnsureParserContext();
        void DropParserContext();

        std::string m_directory;
        Support::drovo_wstring m_fileName;
        const ComponentNameMap* m_componentNames;
        std::string m_locale;
        bool m_addComponentPrefix;
        Support::AutoPtr<ParserContext> m_parserContext;
        Support::drovo_wstring m_filePath;
        bool m_openAttempted;
        // The file was read to its end: a later miss is "not in file", not "cannot open".
        bool m_parsedToEnd;
        // The text of the parse error that ended the parse, raised again for later lookups.
        std::string m_parseFailure;
    };

} // namespace Drovo::DSI

#endif
