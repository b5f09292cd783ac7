#include "Driver/KevraAPI/Authentication/KKeyText.h"

#include "Driver/KevraAPI/Helpers/KJson.h"
#include "Driver/Utils/KCredentialFile.h"
#include "Driver/Utils/KMessages.h"
#include "Support/Exceptions/MessageCatalogue.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace Drovo::Kevra::Authentication
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KKeyText";

        [[noreturn]] void ThrowKeyOpenFail(const std::string& in_reason)
        {
            DROVO_THROW(Support::MakeError(KMessage::OAuthKeyOpenFail, {Support::drovo_wstring(in_reason)}));
        }

        std::string Lower(std::string in_text)
        {
            std::transform(in_text.begin(), in_text.end(), in_text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return in_text;
        }
    }

    KKeyText ReadKeyText(Support::ILogger* in_log, const std::string& in_keyFile, std::uint32_t in_timeoutMs)
    {
        ENTRANCE_LOG(in_log, NS, CLASS, "ReadKeyText", "+++++ enter +++++");
        KKeyText key;
        const std::filesystem::path path(in_keyFile);
        // Found once, links and all, and read from what was found. A JSON text is usually longer
        // than a file name may be: a string that leads to nothing (no such file, not even a valid
        // path) is tried as JSON instead; anything at the name, refused or not, is the key file.
        const Support::CredentialFileFound found = Support::FindCredentialFile(in_keyFile.c_str());
        const bool exists = found.NamesSomething();
        if (exists)
        {
            // The path is a secret like the key itself: only the type that is looked for is shown.
            const std::string extension = path.extension().string();
            TRACE_LOG(in_log, NS, CLASS, "ReadKeyText", "Getting type for key file \"***%s\"", extension.c_str());
            if (".p12" == Lower(extension))
            {
                ThrowKeyOpenFail("P12 key file is not supported in this version.");
            }
            // A descriptor's name ("<(vault read ...)" gives /dev/fd/63) has no ending: its text is
            // judged instead, as JSON below.
            if ((".json" != Lower(extension)) && !NamesADescriptor(in_keyFile))
            {
                // The rule is said with the refusal: a key saved without an ending, or a secrets
                // helper's FIFO named for what it is, would otherwise meet an empty reason.
                ThrowKeyOpenFail("Unsupported key file type: " +
                                 (extension.empty() ? std::string("its name has no ending") : extension) +
                                 "; KeyFilePath takes a key file whose name ends in .json");
            }
            std::string reason;
            const std::optional<std::string> text =
                ReadCredentialFile(found, in_keyFile, "KeyFilePath", in_timeoutMs, CREDENTIAL_FILE_MAX_BYTES, reason);
            if (!text)
            {
                ThrowKeyOpenFail("the key file " + in_keyFile + " cannot be read: " + reason);
            }
            // The line ends are dropped, as a key's JSON text may carry them only between members.
            for (const char c : *text)
            {
                if (('\n' != c) && ('\r' != c))
                {
                    key.m_text += c;
                }
            }
            key.m_source = KKeySource::JSON_FILE;
            TRACE_LOG(in_log, NS, CLASS, "ReadKeyText", "Reading JSON file.");
        }
        else
        {
            TRACE_LOG(in_log, NS, CLASS, "ReadKeyText", "Reading JSON Content.");
            key.m_text = in_keyFile;
        }
        KJsonDocument document;
        document.Parse(key.m_text.data(), key.m_text.size());
        if (document.HasParseError() || !document.IsObject())
        {
            ThrowKeyOpenFail(exists ? "the key file " + in_keyFile + " does not hold a JSON object"
                                    : std::string("the key is neither a readable file nor valid JSON"));
        }
        for (auto member = document.MemberBegin(); member != document.MemberEnd(); ++member)
        {
            if (member->value.IsString())
            {
                key.m_fields[member->name.GetString()] =
                    std::string(member->value.GetString(), member->value.GetStringLength());
            }
        }
        return key;
    }
}
