// Reading a credential given either as the path of a JSON file or as the JSON text itself. The
// text may be a secret (a private key, a refresh token): it is never logged and never put into an
// error; only a path is ever named.
#ifndef DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_KKEYTEXT_H
#define DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_KKEYTEXT_H

#include "Support/ILogger.h"

#include <cstdint>
#include <map>
#include <string>

namespace Drovo::Kevra::Authentication
{
    enum class KKeySource
    {
        JSON_FILE,
        JSON_TEXT
    };

    struct KKeyText
    {
        KKeySource m_source = KKeySource::JSON_TEXT;
        // The file's content with its line ends dropped, or the given text.
        std::string m_text;
        // The root object's string members; later duplicates win, other types are skipped.
        std::map<std::string, std::string> m_fields;
    };

    // An existing path must end in ".json" (any case), else "KOAuthKeyOpenFail" naming the
    // extension; ".p12" files are refused as unsupported. A string that names no file (missing,
    // or not even a valid path) is read as JSON text; when it is not a JSON object either, the
    // error says "the key is neither a readable file nor valid JSON" without quoting it.
    // A file is read as KCredentialFile.h says, within in_timeoutMs (the connection's Timeout).
    KKeyText ReadKeyText(Support::ILogger* in_log, const std::string& in_keyFile, std::uint32_t in_timeoutMs);
}

#endif
