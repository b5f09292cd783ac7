#include "Driver/Setup/KSetupEntry.h"

#include "DSI/Core/DSIDriverSingleton.h"
#include "DSI/Core/SharedSingletonManager.h"
#include "DSI/Interfaces/IDriver.h"
#include "Driver/Setup/DSDataSourceFileChange.h"
#include "Driver/Setup/DSDialogModel.h"
#include "Driver/Setup/DSDriverSettingsFile.h"
#include "Driver/Setup/DSSetupException.h"
#include "Driver/Setup/KRequestSecrets.h"
#include "Driver/Utils/KMessages.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/drovotools.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <functional>
#include <string_view>

namespace Drovo::Kevra
{
    std::unique_ptr<KDSNConfiguration> CreateDSNConfiguration(const Support::drovo_wstring& in_driverName,
                                                              Support::ILogger* in_log, std::int32_t in_configType,
                                                              DriverSupport::IDSInstaller* in_installer)
    {
        return std::make_unique<KDSNConfiguration>(in_driverName, in_log, in_configType, true, in_installer);
    }
}

namespace Drovo::DriverSupport
{
    using Support::drovo_wstring;

    namespace
    {
        constexpr const char* NS = "Drovo::DriverSupport";
        constexpr const char* CLASS = "ConfigDSN";
        constexpr const char* FUNCTION = "ConfigDSNInternal";
        // Installer error codes above this are reported as a failed request.
        constexpr std::uint32_t LARGEST_POSTED_CODE = 11;

        enum Request : std::uint16_t
        {
            ADD_DSN = 1,
            CONFIG_DSN = 2,
            REMOVE_DSN = 3,
            ADD_SYS_DSN = 4,
            CONFIG_SYS_DSN = 5,
            REMOVE_SYS_DSN = 6
        };

        // Starts the process's singletons for the request and always releases them: a start-up
        // that fails is released before its exception leaves the constructor, whose destructor
        // then never runs.
        class SingletonScope
        {
        public:
            SingletonScope() { DSI::SharedSingletonManager::InitializeOrRelease(std::int32_t{2}); }
            ~SingletonScope() { DSI::SharedSingletonManager::Uninitialize(); }
            SingletonScope(const SingletonScope&) = delete;
            SingletonScope& operator=(const SingletonScope&) = delete;
        };

        drovo_wstring ErrorText(const Support::ErrorException& in_error)
        {
            return in_error.HasMessageText() ? in_error.GetMessageText()
                                             : drovo_wstring::CreateFromUTF8(GetExceptionMessage(in_error));
        }

        // Removes the entry in one step, as a save writes one (DSDataSourceFileChange.h); a removal the
        // installer refuses names its odbc.ini and the reason, as a save does (unixODBC itself posts
        // only a general error).
        std::int32_t Remove(Kevra::KDSNConfiguration& io_configuration, const drovo_wstring& in_name)
        {
            IDSInstaller& installer = io_configuration.GetInstaller();
            const std::string file = installer.GetDataSourceFile();
            DSFileChangeResult result;
            if (file.empty())
            {
                result.m_outcome = installer.RemoveDSNFromIni(in_name.GetAsPlatformWString())
                                       ? DSFileChangeOutcome::Landed
                                       : DSFileChangeOutcome::Refused;
            }
            else
            {
                result = ChangeDataSourceFile(file, {in_name.GetAsUTF8(), {}, true});
                if (DSFileChangeOutcome::Landed == result.m_outcome)
                {
                    installer.ForgetCachedProfiles();
                }
            }
            std::string reason;
            switch (result.m_outcome)
            {
            case DSFileChangeOutcome::Landed:
                return 1;
            case DSFileChangeOutcome::Refused:
                if (const int obstacle = file.empty() ? 0 : FindWriteObstacle(file); 0 != obstacle)
                {
                    reason = Support::drovo_strerror(obstacle);
                }
                break;
            case DSFileChangeOutcome::Unreadable:
                DROVO_THROW(Support::MakeError(Kevra::KMessage::DataSourceFileUnreadable,
                                               {in_name, drovo_wstring::CreateFromUTF8(file),
                                                drovo_wstring::CreateFromUTF8(result.m_reason)}));
            case DSFileChangeOutcome::Failed:
                reason = result.m_reason;
                break;
            }
            if (reason.empty())
            {
                return 0;
            }
            DROVO_THROW(Support::MakeError(Kevra::KMessage::DataSourceNotRemoved,
                                           {in_name, drovo_wstring::CreateFromUTF8(file),
                                            drovo_wstring::CreateFromUTF8(reason)}));
        }

        std::int32_t Run(void* in_window, std::uint16_t in_request, const drovo_wstring& in_driver,
                         const drovo_wstring& in_attributes, IDSInstaller* in_installer, Support::ILogger* in_log,
                         Kevra::KRequestSecrets& io_secrets)
        {
            ENTRANCE_LOG(in_log, NS, CLASS, FUNCTION, "+++++ enter +++++");
            switch (in_request)
            {
            case ADD_DSN:
            case ADD_SYS_DSN:
            {
                std::unique_ptr<Kevra::KDSNConfiguration> configuration =
                    Kevra::CreateDSNConfiguration(in_driver, in_log, DS_CONFIG_NEW_DSN, in_installer);
                INFO_LOG(in_log, NS, CLASS, FUNCTION, "Adding new DSN.");
                configuration->Load(in_attributes);
                io_secrets.HoldValues(configuration->GetConfigMap());
                // What the dialog's person typed is held too before the save can quote it.
                const auto save = [&configuration, &io_secrets]
                {
                    io_secrets.HoldValues(configuration->GetConfigMap());
                    configuration->Save();
                };
                if (nullptr == in_window)
                {
                    save();
                }
                else
                {
                    // The dialog saves at its OK; Cancel saves nothing.
                    Kevra::ShowDSNDialog(in_window, *configuration, save);
                }
                return 1;
            }
            case CONFIG_DSN:
            case CONFIG_SYS_DSN:
            {
                std::unique_ptr<Kevra::KDSNConfiguration> configuration =
                    Kevra::CreateDSNConfiguration(in_driver, in_log, DS_CONFIG_EXISTING_DSN, in_installer);
                configuration->Load(in_attributes);
                io_secrets.HoldValues(configuration->GetConfigMap());
                const drovo_wstring oldName = configuration->GetDSN();
                INFO_LOG(in_log, NS, CLASS, FUNCTION, "Modifying existing DSN: %s", oldName.GetAsPlatformString().c_str());
                const auto save = [&configuration, &io_secrets, in_log]
                {
                    io_secrets.HoldValues(configuration->GetConfigMap());
                    INFO_LOG(in_log, NS, CLASS, FUNCTION, "Saving settings for DSN: %s",
                             configuration->GetDSN().GetAsPlatformString().c_str());
                    configuration->Save();
                };
                if (nullptr == in_window)
                {
                    save();
                }
                else if (!Kevra::ShowDSNDialog(in_window, *configuration, save))
                {
                    return 1;
                }
                // Save raises when the new entry is not written, so the old one is removed only
                // once the data source exists under its new name.
                const Support::CaseInsensitiveKeyLess less(configuration->GetCompareMode());
                const drovo_wstring& newName = configuration->GetDSN();
                if (less(oldName, newName) || less(newName, oldName))
                {
                    return Remove(*configuration, oldName);
                }
                return 1;
            }
            case REMOVE_DSN:
            case REMOVE_SYS_DSN:
            {
                std::unique_ptr<Kevra::KDSNConfiguration> configuration =
                    Kevra::CreateDSNConfiguration(in_driver, in_log, DS_CONFIG_REMOVE_DSN, in_installer);
                configuration->Load(in_attributes);
                io_secrets.HoldValues(configuration->GetConfigMap());
                INFO_LOG(in_log, NS, CLASS, FUNCTION, "Removing DSN: %s",
                         configuration->GetDSN().GetAsPlatformString().c_str());
                return Remove(*configuration, configuration->GetDSN());
            }
            default:
                throw DSSetupException(DSSetupError::InvalidRequestType);
            }
        }

        // Well-formed UTF-8: no stray continuation byte, no overlong form, no surrogate, nothing
        // beyond U+10FFFF.
        bool IsWellFormedUtf8(std::string_view in_text)
        {
            std::size_t i = 0;
            while (i < in_text.size())
            {
                const auto lead = static_cast<unsigned char>(in_text[i]);
                std::size_t length = 0;
                char32_t code = 0;
                if (lead < 0x80)
                {
                    ++i;
                    continue;
                }
                if ((lead >= 0xC2) && (lead <= 0xDF))
                {
                    length = 2;
                    code = lead & 0x1Fu;
                }
                else if ((lead >= 0xE0) && (lead <= 0xEF))
                {
                    length = 3;
                    code = lead & 0x0Fu;
                }
                else if ((lead >= 0xF0) && (lead <= 0xF4))
                {
                    length = 4;
                    code = lead & 0x07u;
                }
                else
                {
                    return false;
                }
                if (i + length > in_text.size())
                {
                    return false;
                }
                for (std::size_t k = 1; k < length; ++k)
                {
                    const auto next = static_cast<unsigned char>(in_text[i + k]);
                    if (0x80 != (next & 0xC0u))
                    {
                        return false;
                    }
                    code = (code << 6) | (next & 0x3Fu);
                }
                const char32_t smallest = (2 == length) ? 0x80 : ((3 == length) ? 0x800 : 0x10000);
                if ((code < smallest) || (code > 0x10FFFF) || ((code >= 0xD800) && (code <= 0xDFFF)))
                {
                    return false;
                }
                i += length;
            }
            return true;
        }

        // A narrow text in the application encoding. unixODBC's SQLConfigDataSourceW hands the
        // driver its wide list through this narrow entry, one byte per UTF-16 unit (Latin-1 for
        // the characters up to U+00FF): a text that is no UTF-8 under a UTF-8 application
        // encoding is read that way rather than turned into replacement characters.
        drovo_wstring NarrowText(const std::string& in_text)
        {
            if ((Support::ENC_UTF8 == drovo_wstring::GetAppCharEncoding()) && !IsWellFormedUtf8(in_text))
            {
                return drovo_wstring(in_text.data(), static_cast<std::int32_t>(in_text.size()), Support::ENC_LATIN1);
            }
            return drovo_wstring(in_text);
        }

        // Every installer error goes out masked as a log line is: the message may quote any text of
        // the request (Kevra::KRequestSecrets), and the installer shows it or hands it on as it is.
        void Post(IDSInstaller& io_installer, std::uint32_t in_code, const drovo_wstring& in_message) noexcept
        {
            try
            {
                io_installer.PostInstallerError(in_code,
                                                Kevra::KRequestSecrets::Masked(in_message).GetAsPlatformWString());
            }
            catch (...)
            {
                // Nothing more can be told to the installer.
            }
        }
    }

    std::int32_t FailRequest(IDSInstaller& io_installer) noexcept
    {
        try
        {
            const DSSetupException failed(DSSetupError::RequestFailed);
            Post(io_installer, failed.GetInstallerErrorCode(), failed.GetErrorMessage());
        }
        catch (...)
        {
            // Not even the message could be made; the false result still tells the installer.
        }
        return 0;
    }

    namespace
    {
        // Builds the request's driver name and attribute string once the singletons run: the
        // narrow texts convert through the application encoding, which they set up.
        using RequestText = std::function<void(drovo_wstring& out_driver, drovo_wstring& out_attributes)>;

        // The value of the DSN pair of an attribute list (pairs ended by NULs), or "".
        drovo_wstring DataSourceName(const drovo_wstring& in_attributes)
        {
            const std::u16string list = in_attributes.GetAsPlatformWString();
            for (std::size_t start = 0; start < list.size();)
            {
                const std::size_t end = std::min(list.find(u'\0', start), list.size());
                const std::u16string pair = list.substr(start, end - start);
                const auto is = [&pair](std::size_t in_at, char16_t in_upper)
                { return (in_upper == pair[in_at]) || ((in_upper + u'a' - u'A') == pair[in_at]); };
                if ((pair.size() > 4) && (u'=' == pair[3]) && is(0, u'D') && is(1, u'S') && is(2, u'N'))
                {
                    return drovo_wstring(pair.substr(4));
                }
                start = end + 1;
            }
            return drovo_wstring();
        }

        // A blank as a person reads a key: every character Unicode calls white space (the no-break
        // spaces among them) and every one it says is drawn as nothing (zero-width spaces and
        // joiners, the byte order mark).
        bool IsKeyBlank(UChar32 in_char)
        {
            return u_isUWhiteSpace(in_char) || u_hasBinaryProperty(in_char, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
        }

        // in_key without the blanks (IsKeyBlank) at either end, whole characters at a time.
        std::u16string_view TrimmedKey(std::u16string_view in_key)
        {
            const auto length = static_cast<std::int32_t>(in_key.size());
            std::int32_t begin = 0;
            while (begin < length)
            {
                std::int32_t next = begin;
                UChar32 c = 0;
                U16_NEXT(in_key.data(), next, length, c);
                if (!IsKeyBlank(c))
                {
                    break;
                }
                begin = next;
            }
            std::int32_t end = length;
            while (end > begin)
            {
                std::int32_t previous = end;
                UChar32 c = 0;
                U16_PREV(in_key.data(), begin, previous, c);
                if (!IsKeyBlank(c))
                {
                    break;
                }
                end = previous;
            }
            return in_key.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
        }

        // unixODBC trims a key (and its value) when it writes or reads a line of odbc.ini, so a pair
        // written the way odbc.ini lines are (" ClientSecret = s", "KeyFilePath =~/k.json") names the
        // same setting as its tight form, and its value is what the tight form's value would read as.
        // A key pasted from a page or a document brings blanks unixODBC keeps (a no-break space, a
        // zero-width one) but a reader of the key does not see: it names the same setting too.
        // Every judgement of the request (what is sealed, what is refused, what the logs mask) is
        // made on this form: a key compared with its blanks would be seen by none of them and
        // written in clear. Only blanks and tabs go from a value, as a line's reader takes them; a
        // line break or a no-break space within a secret stays, sealed. A pair without "=" is left
        // as it is.
        drovo_wstring TrimmedAttributeList(const drovo_wstring& in_attributes)
        {
            if (in_attributes.IsNull())
            {
                return in_attributes;
            }
            const std::u16string list = in_attributes.GetAsPlatformWString();
            constexpr std::u16string_view valueBlanks = u" \t";
            const auto trim = [](std::u16string_view in_text, std::u16string_view in_blanks)
            {
                const std::size_t first = in_text.find_first_not_of(in_blanks);
                if (std::u16string_view::npos == first)
                {
                    return std::u16string_view();
                }
                return in_text.substr(first, in_text.find_last_not_of(in_blanks) - first + 1);
            };
            std::u16string trimmed;
            trimmed.reserve(list.size());
            for (std::size_t start = 0; start < list.size();)
            {
                const std::size_t end = std::min(list.find(u'\0', start), list.size());
                const std::u16string_view pair = std::u16string_view(list).substr(start, end - start);
                const std::size_t equals = pair.find(u'=');
                if (std::u16string_view::npos == equals)
                {
                    trimmed += pair;
                }
                else
                {
                    trimmed += TrimmedKey(pair.substr(0, equals));
                    trimmed += u'=';
                    trimmed += trim(pair.substr(equals + 1), valueBlanks);
                }
                if (end < list.size())
                {
                    trimmed += u'\0';
                }
                start = end + 1;
            }
            return drovo_wstring(trimmed);
        }

        std::int32_t RunRequest(void* in_window, std::uint16_t in_request, const RequestText& in_text,
                                IDSInstaller* in_installer)
        {
            IDSInstaller& installer = (nullptr != in_installer) ? *in_installer : GetSystemInstaller();
            // odbc.ini's links are judged before anything of the setup opens it: unixODBC's profile
            // reads open it for appending, which would make a file wherever a dangling link another
            // account planted points (an empty /etc/nologin stops every login but root's). The walk
            // opens nothing; the request fails, naming the file and the link, before its first read.
            // It runs once the driver has started in the request's scope, so that a start-up that
            // fails (an unusable ANSIENCODING) is still the request's answer.
            Support::ILogger* log = nullptr;
            // Held until the request's error is posted.
            Kevra::KRequestSecrets secrets;
            try
            {
                SingletonScope singletons;
                try
                {
                    DSI::IDriver* driver = DSI::DSIDriverSingleton::GetInstance();
                    log = (nullptr != driver) ? driver->GetDriverLog() : nullptr;
                    const std::string dataSourceFile = installer.GetDataSourceFile();
                    const std::string linkObstacle =
                        dataSourceFile.empty() ? std::string() : FindLinkObstacle(dataSourceFile);
                    drovo_wstring driverName;
                    drovo_wstring attributes;
                    in_text(driverName, attributes);
                    attributes = TrimmedAttributeList(attributes);
                    // Before anything can quote the request's text.
                    secrets.HoldAttributes(attributes);
                    if (!linkObstacle.empty())
                    {
                        const bool removal = (REMOVE_DSN == in_request) || (REMOVE_SYS_DSN == in_request);
                        DROVO_THROW(Support::MakeError(removal ? Kevra::KMessage::DataSourceNotRemoved
                                                               : Kevra::KMessage::DataSourceFileNotWritable,
                                                       {DataSourceName(attributes),
                                                        drovo_wstring::CreateFromUTF8(dataSourceFile),
                                                        drovo_wstring::CreateFromUTF8(linkObstacle)}));
                    }
                    return Run(in_window, in_request, driverName, attributes, &installer, log, secrets);
                }
                catch (const Support::ErrorException& e)
                {
                    EXCEPTION_LOG_SWALLOW_EXCEPTIONS(log, NS, CLASS, FUNCTION);
                    Post(installer, LARGEST_POSTED_CODE, ErrorText(e));
                }
                catch (const DSSetupException& e)
                {
                    const drovo_wstring message = e.GetErrorMessage();
                    ERROR_LOG_SWALLOW_EXCEPTIONS(log, NS, CLASS, FUNCTION, "%s", message.GetAsUTF8().c_str());
                    Post(installer, std::min(e.GetInstallerErrorCode(), LARGEST_POSTED_CODE), message);
                }
                catch (...)
                {
                    ERROR_LOG_SWALLOW_EXCEPTIONS(log, NS, CLASS, FUNCTION, "Unknown error.");
                    return FailRequest(installer);
                }
            }
            catch (const Support::ErrorException& e)
            {
                // The singletons could not start (an application encoding that cannot be used, for
                // one): the installer is told why, as no log exists to hold it. No driver is left
                // to read the message files through, so the text names the key and its parameters.
                Post(installer, LARGEST_POSTED_CODE, e.GetMessageText());
            }
            catch (...)
            {
                // Still a failed request, never an exception into the installer.
                return FailRequest(installer);
            }
            return 0;
        }
    }

    std::int32_t ConfigDSNInternal(void* in_window, std::uint16_t in_request, const drovo_wstring& in_driver,
                                   const drovo_wstring& in_attributes, IDSInstaller* in_installer)
    {
        return RunRequest(
            in_window, in_request,
            [&in_driver, &in_attributes](drovo_wstring& out_driver, drovo_wstring& out_attributes)
            {
                out_driver = in_driver;
                out_attributes = in_attributes;
            },
            in_installer);
    }

    std::u16string ReadAttributeList(const char16_t* in_attributes)
    {
        if (nullptr == in_attributes)
        {
            return std::u16string();
        }
        std::size_t length = 0;
        while (u'\0' != in_attributes[length])
        {
            // One pair and its NUL; a second NUL ends the list.
            while (u'\0' != in_attributes[length])
            {
                ++length;
            }
            ++length;
        }
        return std::u16string(in_attributes, length);
    }

    std::string ReadAttributeList(const char* in_attributes)
    {
        if (nullptr == in_attributes)
        {
            return std::string();
        }
        std::size_t length = 0;
        while ('\0' != in_attributes[length])
        {
            while ('\0' != in_attributes[length])
            {
                ++length;
            }
            ++length;
        }
        return std::string(in_attributes, length);
    }

    std::int32_t ConfigDSNNarrow(void* in_window, std::uint16_t in_request, const char* in_driver,
                                 const char* in_attributes)
    {
        try
        {
            const std::string attributes = ReadAttributeList(in_attributes);
            const std::string driver = (nullptr != in_driver) ? in_driver : "";
            return RunRequest(
                in_window, in_request,
                [&attributes, &driver](drovo_wstring& out_driver, drovo_wstring& out_attributes)
                {
                    // Each pair converts on its own: the converter stops at a NUL.
                    std::u16string wide;
                    std::size_t start = 0;
                    while (start < attributes.size())
                    {
                        const std::size_t end = attributes.find('\0', start);
                        wide += NarrowText(attributes.substr(start, end - start)).GetAsPlatformWString();
                        wide += u'\0';
                        start = end + 1;
                    }
                    out_driver = NarrowText(driver);
                    out_attributes = wide.empty() ? drovo_wstring() : drovo_wstring(wide);
                },
                nullptr);
        }
        catch (...)
        {
            return FailRequest(GetSystemInstaller());
        }
    }

    std::int32_t ConfigDSNWide(void* in_window, std::uint16_t in_request, const char16_t* in_driver,
                               const char16_t* in_attributes)
    {
        try
        {
            const std::u16string attributes = ReadAttributeList(in_attributes);
            const drovo_wstring driver((nullptr != in_driver) ? in_driver : u"");
            return ConfigDSNInternal(in_window, in_request, driver,
                                     attributes.empty() ? drovo_wstring() : drovo_wstring(attributes));
        }
        catch (...)
        {
            return FailRequest(GetSystemInstaller());
        }
    }
}
