/*
 * Builds, checks and seals the settings of one data source between loading and saving. The
 * defaults are collected first and leave the environment's proxy in a member, which the steps
 * after the load need to offer its credentials. While settings are edited, secrets may lie in the
 * value map in plain; the step before a save seals them into their "_Enc" twins, the entry check
 * refuses secrets that would still be written in clear, and the step after a save reports the
 * password lines that were kept. The free functions at the top decide what counts as a secret
 * name, and the entry check rests on them.
 */
#include "Driver/Setup/KDSNConfiguration.h"

#include "Driver/Core/KConnectionProperties.h"
#include "Driver/Core/KSettingNames.h"
#include "Driver/Utils/KCodecs.h"
#include "Driver/Utils/KMessages.h"
#include "DriverSupport/Core/DSConnectionUtils.h"
#include "DriverSupport/Core/DSMessages.h"
#include "DriverSupport/GeneralUtils/DSEncryptionUtils.h"
#include "DriverSupport/GeneralUtils/DSModuleLocation.h"
#include "DriverSupport/Proxy/Proxy.h"
#include "Support/BracedValueClose.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace Drovo::Kevra
{
    using DriverSupport::DSDefaultList;
    using Support::drovo_wstring;

    namespace
    {
        // These two texts only label log lines, so NS need not match the enclosing namespace.
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KDSNConfiguration";

        std::int32_t CompareMode()
        {
            return drovo_wstring::IsTurkishLocale() ? 1 : 0;
        }

        // Gives the name of the protected twin: "ProxyPwd" becomes "ProxyPwd_Enc". IsSecretKey
        // undoes the same suffix, so the two must change together.
        drovo_wstring EncodedKey(const drovo_wstring& in_key)
        {
            return drovo_wstring(in_key.GetAsPlatformWString() + std::u16string(ENCODED_SUFFIX));
        }

        // The marker is set as the codec's suffix only for the all-users form. EncodeSecret passes
        // the user's choice here, while the constructor asks for the all-users form for the codec
        // that GetDecryptedValue reads with.
        std::shared_ptr<ICodec> MakeCodec(bool in_forAllUsers)
        {
            KWinDpapiCodec::Factory factory(1);
            if (in_forAllUsers)
            {
                factory.SetSuffix(std::string(ALL_USERS_MARKER));
            }
            return factory.CreateCodec();
        }

        // The bare option names, no two-way SSL part: the client private key password is one of
        // SECRET_KEYS, sealed with the others by FinalizeBeforeSave.
        const DriverSupport::DSSSLConfigurationSettings& SslSettings()
        {
            // The constructor hands the address of this object to m_sslConfiguration. Being
            // static, it is built once, on first use, and outlives the call that returns it.
            static const DriverSupport::DSSSLConfigurationSettings s_settings = []
            {
                DriverSupport::DSSSLConfigurationSettings settings;
                settings.m_isClientKeyPwdSealedByOwner = true;
                return settings;
            }();
            return s_settings;
        }

        std::string Lower(std::string in_text)
        {
            for (char& c : in_text)
            {
                // The cast to unsigned char is needed because std::tolower is undefined for
                // negative values, which a plain char outside ASCII can have.
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            return in_text;
        }
    }

    // Lowers the name, takes off one trailing "_enc" and compares the rest with each secret key,
    // lowered the same way. "ProxyPwd_Enc" is lowered to 12 characters, cut to the 8 of "proxypwd"
    // and so matches the key "ProxyPwd".
    bool IsSecretKey(const drovo_wstring& in_key)
    {
        std::u16string key = in_key.GetAsPlatformWString();
        const drovo_wstring lowered = [&key]
        {
            drovo_wstring text(key);
            text.ToLower();
            return text;
        }();
        std::u16string plain = lowered.GetAsPlatformWString();
        const std::u16string suffix = u"_enc";
        // The size test is strict, so a name that is nothing but "_enc" is not cut down to an
        // empty one.
        if ((plain.size() > suffix.size()) && (0 == plain.compare(plain.size() - suffix.size(), suffix.size(), suffix)))
        {
            plain.resize(plain.size() - suffix.size());
        }
        for (const std::string_view secret : SECRET_KEYS)
        {
            drovo_wstring candidate = drovo_wstring::CreateFromUTF8(std::string(secret));
            candidate.ToLower();
            if (candidate.GetAsPlatformWString() == plain)
            {
                return true;
            }
        }
        return false;
    }

    // Wider than IsSecretKey: it also takes names that JudgeDriverSettingName calls secret but
    // that have no protected twin. CheckEntryValue and RecordEntryPasswordLines depend on this
    // difference to find passwords that cannot be sealed.
    bool IsSecretSettingName(const drovo_wstring& in_name)
    {
        return IsSecretKey(in_name) || JudgeDriverSettingName(in_name).IsSecret();
    }

    namespace
    {
        // A secret's name or a near miss of one; a word that merely holds "key" or "token" in a
        // value's text ("dataset_key=sales" in a list of query properties) is no setting.
        bool IsSecretNameInText(const drovo_wstring& in_name)
        {
            // A near miss counts only if the name the verdict offers for it, judged in a second
            // call, is itself a secret. This keeps the text search narrower than
            // IsSecretSettingName, which asks the verdict's own IsSecret.
            const Support::SettingNameVerdict verdict = JudgeDriverSettingName(in_name);
            return IsSecretKey(in_name) || (Support::SettingNameKind::Secret == verdict.m_kind) ||
                   ((Support::SettingNameKind::SecretLike == verdict.m_kind) && !verdict.m_name.empty() &&
                    (Support::SettingNameKind::Secret ==
                     JudgeDriverSettingName(drovo_wstring::CreateFromUTF8(verdict.m_name)).m_kind));
        }

        bool IsBlank(char in_char)
        {
            return (' ' == in_char) || ('\t' == in_char) || ('\r' == in_char) || ('\n' == in_char);
        }

        // Bytes from 0x80 up are refused before std::isalnum sees them, so the parts of a
        // multi-byte UTF-8 character end a name whatever the C locale says.
        bool IsNameCharacter(char in_char)
        {
            const auto byte = static_cast<unsigned char>(in_char);
            return (byte < 0x80) && ((0 != std::isalnum(byte)) || ('_' == in_char) || ('-' == in_char) || ('.' == in_char));
        }
    }

    // Tries each "=" in turn, reading the name backwards from it and the value forwards. In
    // "60;ClientSecret=s" the "=" is at 15, the name runs from 3 to 15, and the ";" at 2 makes it
    // a setting at once.
    drovo_wstring FindSecretSettingWrittenIn(const drovo_wstring& in_text)
    {
        if (in_text.IsNull())
        {
            // A null result means that nothing was found; CheckEntryValue tests it with IsNull.
            return drovo_wstring();
        }
        // The search works on UTF-8 bytes. The delimiters are all ASCII, and no byte of a
        // multi-byte character can equal one, so a comparison cannot match inside a character.
        const std::string utf8 = in_text.GetAsUTF8();
        const std::string_view text(utf8);
        Support::BracedValueClose closer(text);
        // The end of the word found last (the first blank, ";" or "}" from where it began), and the
        // first character after the run of blanks found last: each search only moves forward.
        std::size_t wordEnd = 0;
        bool hasWordEnd = false;
        std::size_t blanksFrom = 0;
        std::size_t blanksTo = 0;
        // Returns the first position from in_at on that holds no blank, reusing the last run when
        // in_at lies within it. The starting range of 0 to 0 cannot give a false answer, because
        // in_at is the end of a value and so lies past its "=".
        const auto afterBlanks = [&](std::size_t in_at)
        {
            if ((in_at < blanksFrom) || (in_at > blanksTo))
            {
                blanksFrom = in_at;
                blanksTo = in_at;
                while ((blanksTo < text.size()) && IsBlank(text[blanksTo]))
                {
                    ++blanksTo;
                }
            }
            return blanksTo;
        };
        // The next search starts just after this "=", not after the value, so a setting written
        // inside another value is examined too.
        for (std::size_t equals = text.find('='); std::string_view::npos != equals; equals = text.find('=', equals + 1))
        {
            std::size_t nameEnd = equals;
            while ((nameEnd > 0) && IsBlank(text[nameEnd - 1]))
            {
                --nameEnd;
            }
            std::size_t nameBegin = nameEnd;
            while ((nameBegin > 0) && IsNameCharacter(text[nameBegin - 1]))
            {
                --nameBegin;
            }
            // An "=" with no name before it, such as the second one in "a==b", cannot be a
            // setting.
            if (nameBegin == nameEnd)
            {
                continue;
            }
            const drovo_wstring name = drovo_wstring::CreateFromUTF8(std::string(text.substr(nameBegin, nameEnd - nameBegin)));
            if (!IsSecretNameInText(name))
            {
                continue;
            }
            std::size_t valueBegin = equals + 1;
            while ((valueBegin < text.size()) && IsBlank(text[valueBegin]))
            {
                ++valueBegin;
            }
            const bool braced = (valueBegin < text.size()) && ('{' == text[valueBegin]);
            // The position passed is the one just after the opening brace, so a result equal to
            // valueBegin + 1 means "{}".
            const std::size_t close = braced ? closer.At(valueBegin + 1) : 0;
            // Nothing after the "=", or "{}": no value, so no secret.
            if ((valueBegin >= text.size()) || (';' == text[valueBegin]) || ('}' == text[valueBegin]) ||
                (braced && (close == valueBegin + 1)))
            {
                continue;
            }
            // Steps back over the blanks before the name to see what the name follows: the start
            // of the text, a ";", a "{" or something else.
            std::size_t before = nameBegin;
            while ((before > 0) && IsBlank(text[before - 1]))
            {
                --before;
            }
            // After a ";" the shape of the value does not matter, so this returns before the tests
            // for prose below.
            if ((before > 0) && (';' == text[before - 1]))
            {
                return name;
            }
            const bool afterWord = (before > 0) && ('{' != text[before - 1]);
            // After a word, a blank on either side of the "=" marks prose: "set PWD = x" is passed
            // over here, while "set PWD=x" goes on to the test of what follows the value.
            if (afterWord && ((nameEnd != equals) || (valueBegin != equals + 1)))
            {
                continue;
            }
            std::size_t valueEnd = text.size();
            if (braced)
            {
                // The value ends just after its closing brace. The limit keeps valueEnd within the
                // text, where afterBlanks may start reading.
                valueEnd = std::min(close + 1, text.size());
            }
            else
            {
                // A value that begins inside the word scanned last ends where that word ends, so
                // the word is not scanned again. In "PWD=PWD=x y" the first value begins at 4 and
                // its word ends at 9; the second begins at 8 and reuses the 9.
                if (!hasWordEnd || (valueBegin > wordEnd))
                {
                    wordEnd = valueBegin;
                    while ((wordEnd < text.size()) && !IsBlank(text[wordEnd]) && (';' != text[wordEnd]) &&
                           ('}' != text[wordEnd]))
                    {
                        ++wordEnd;
                    }
                    hasWordEnd = true;
                }
                valueEnd = wordEnd;
            }
            const std::size_t next = afterBlanks(valueEnd);
            // Anything else after the value means that the sentence goes on. In "Password=none
            // (OAuth)" the value ends at 13 and the next character, at 14, is "(", so the loop
            // continues.
            if ((next >= text.size()) || (';' == text[next]) || ('}' == text[next]))
            {
                return name;
            }
        }
        return drovo_wstring();
    }

    // The set is built on the first call from the connection property names, without those of
    // INVALID_KEY, plus the names listed by hand below. The comparison ignores letter case.
    bool IsDataSourceKey(const drovo_wstring& in_key)
    {
        static const DriverSupport::DSKeySet s_keys = []
        {
            DriverSupport::DSKeySet keys{Support::CaseInsensitiveKeyLess(0)};
            for (const auto& [key, names] : GetConnectionPropertyKeyNames())
            {
                if (INVALID_KEY == key)
                {
                    continue;
                }
                for (const std::string& name : names)
                {
                    keys.insert(drovo_wstring::CreateFromUTF8(name));
                }
            }
            // These names are added besides the property table. A new key that a data source may
            // hold must be in that table or in this list, or this function rejects it.
            for (const char16_t* name : {u"DESCRIPTION", u"SSL", u"TrustedCerts", u"AllowHostNameCNMismatch",
                                         u"AllowSelfSignedServerCert", u"UseSystemTrustStore", u"CheckCertRevocation",
                                         u"AllowInvalidCACert", u"Min_TLS"})
            {
                keys.insert(drovo_wstring(name));
            }
            return keys;
        }();
        return s_keys.end() != s_keys.find(in_key);
    }

    // Splits the list at blanks, line ends and ";" and appends one port and host pair for each
    // token it accepts. Pairs already in io_defaults stay, and the port is passed on as text
    // without a check.
    void ParseProxyList(const std::string& in_list, DSDefaultList& io_defaults)
    {
        std::size_t start = 0;
        while (start < in_list.size())
        {
            const std::size_t end = in_list.find_first_of("\t\r\n ;", start);
            std::string token = in_list.substr(start, (std::string::npos == end) ? std::string::npos : end - start);
            // Moves past the separator, or to the end of the list after the last token, which ends
            // the loop. Two separators in a row give an empty token, which is skipped.
            start = (std::string::npos == end) ? in_list.size() : end + 1;
            if (token.empty())
            {
                continue;
            }
            const std::size_t equals = token.find('=');
            if (std::string::npos != equals)
            {
                // In the "scheme=host:port" form, entries for schemes other than https are
                // dropped. "https=proxy:8080" goes on as "proxy:8080" and gives port "8080" and
                // host "proxy".
                if ("https" != Lower(token.substr(0, equals)))
                {
                    continue;
                }
                token = token.substr(equals + 1);
            }
            std::string port = "1080";
            const std::size_t scheme = token.find("://");
            if (std::string::npos != scheme)
            {
                const std::string name = Lower(token.substr(0, scheme));
                if ("https" == name)
                {
                    port = "443";
                }
                else if ("http" != name)
                {
                    continue;
                }
            }
            std::string host = token;
            const std::size_t colon = token.rfind(':');
            if ((std::string::npos != colon) && ((colon + 1 >= token.size()) || ('/' != token[colon + 1])))
            {
                port = token.substr(colon + 1);
                host = token.substr(0, colon);
            }
            io_defaults.emplace_back(drovo_wstring(u"ProxyPort"), drovo_wstring::CreateFromUTF8(port));
            io_defaults.emplace_back(drovo_wstring(u"ProxyHost"), drovo_wstring::CreateFromUTF8(host));
        }
    }

    // The base class is built before the members, so its value map exists when m_sslConfiguration
    // is given the map's address. Both objects then work on the same map, and a change made by one
    // is seen by the other.
    KDSNConfiguration::KDSNConfiguration(const drovo_wstring& in_driverName, Support::ILogger* in_log,
                                         std::int32_t in_configType, bool in_allowAdvancedOptions,
                                         DriverSupport::IDSInstaller* in_installer)
        : DSDSNConfiguration(in_driverName, in_log, in_configType, in_allowAdvancedOptions, nullptr, nullptr,
                             CompareMode(), in_installer),
          m_catalogsLoaded(false), m_datasetsLoaded(false),
          // Per user unless the user chooses otherwise: a secret protected for the machine can be
          // read by every account on it.
          m_encryptForAllUsers(false), m_sslConfiguration(&GetConfigMap(), in_log, true, &SslSettings()),
          m_codec(MakeCodec(true))
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "KDSNConfiguration", "+++++ enter +++++");
    }

    KDSNConfiguration::~KDSNConfiguration() = default;

    // Looks for the plain value first, then for the sealed twin, then takes the default. A secret
    // typed since the load thus wins over the stored one that it is about to replace.
    void KDSNConfiguration::GetDecryptedValue(const drovo_wstring& in_key, drovo_wstring& out_value,
                                              const drovo_wstring& in_default)
    {
        const drovo_wstring& plain = GetValue(in_key);
        if (!plain.IsEmpty())
        {
            out_value = plain;
            return;
        }
        const drovo_wstring& stored = GetValue(EncodedKey(in_key));
        if (stored.IsEmpty())
        {
            out_value = in_default;
            return;
        }
        try
        {
            out_value = drovo_wstring(m_codec->Decode(stored.GetAsPlatformString()));
        }
        catch (...)
        {
            // Damaged, or protected by another user or machine: as if nothing were stored.
            out_value = in_default;
        }
    }

    // Has to run before ApplyEnvironmentProxyCredentials, which reads the m_environmentProxy set
    // here. Each call replaces that member, so a proxy that has gone from the environment is
    // forgotten.
    void KDSNConfiguration::GetDefaultDriverProperties(DSDefaultList& out_defaults)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "GetDefaultDriverProperties", "+++++ enter +++++");
        out_defaults.clear();
        out_defaults.emplace_back(drovo_wstring(u"AllowLargeResults"), drovo_wstring(u"0"));
        // In milliseconds, as the setter's parameter is named, this is one hour: 3600000 / 1000 /
        // 60 = 60 minutes.
        out_defaults.emplace_back(drovo_wstring(u"LargeResultsTempTableExpirationTime"), drovo_wstring(u"3600000"));
        out_defaults.emplace_back(drovo_wstring(u"SQLDialect"), drovo_wstring(u"1"));
        out_defaults.emplace_back(drovo_wstring(u"DefaultStringColumnLength"), drovo_wstring(u"16384"));
        out_defaults.emplace_back(drovo_wstring(u"RowsFetchedPerBlock"), drovo_wstring(u"100000"));
        out_defaults.emplace_back(drovo_wstring(u"Timeout"), drovo_wstring(u"300"));
        m_sslConfiguration.GetDefaultDriverProperties(out_defaults);
        // The proxy variables are read once per load, so a value that is no proxy URL is logged
        // once; the credentials are offered after the load (ApplyEnvironmentProxyCredentials).
        m_environmentProxy = DriverSupport::Proxy::FindEnvironmentProxy(GetLog());
        if (m_environmentProxy)
        {
            out_defaults.emplace_back(drovo_wstring(u"ProxyPort"),
                                      Support::NumberConverter::ConvertInt32ToWString(m_environmentProxy->GetPort()));
            out_defaults.emplace_back(drovo_wstring(u"ProxyHost"),
                                      drovo_wstring::CreateFromUTF8(m_environmentProxy->GetHost()));
        }
    }

    // Both steps that follow a load call this. Once it has set ProxyUid, a further call finds that
    // value and changes nothing.
    void KDSNConfiguration::ApplyEnvironmentProxyCredentials()
    {
        // The environment's credentials belong to the environment's proxy: they are offered only
        // to a data source that uses that very proxy and holds no proxy user or password of its
        // own, so they neither reach another proxy nor replace a stored password.
        if (!m_environmentProxy || m_environmentProxy->GetUsername().empty())
        {
            return;
        }
        const drovo_wstring host = drovo_wstring::CreateFromUTF8(m_environmentProxy->GetHost());
        const drovo_wstring port = Support::NumberConverter::ConvertInt32ToWString(m_environmentProxy->GetPort());
        // The port is compared as text: a data source that holds "08080" does not match an
        // environment port of 8080 and gets no credentials.
        if (!GetValue(drovo_wstring(u"ProxyHost")).IsEqual(host) || !GetValue(drovo_wstring(u"ProxyPort")).IsEqual(port))
        {
            return;
        }
        // One value found under these keys is enough to stop, so a stored user name is not paired
        // with the environment's password, nor the reverse.
        for (const char16_t* key : {u"ProxyUid", u"ProxyPwd", u"ProxyPwd_Enc"})
        {
            if (!GetValue(drovo_wstring(key)).IsEmpty())
            {
                return;
            }
        }
        SetValue(drovo_wstring(u"ProxyUid"), drovo_wstring::CreateFromUTF8(m_environmentProxy->GetUsername()));
        // Plain only in memory: FinalizeBeforeSave seals it before an entry is written.
        SetValue(drovo_wstring(u"ProxyPwd"), drovo_wstring::CreateFromUTF8(m_environmentProxy->GetPassword()));
    }

    // The port starts at 0 and stays 0 when the text does not read, so a single test covers both
    // that case and a text of "0". The error carries the text as it was given.
    std::uint16_t KDSNConfiguration::GetProxyPort() const
    {
        const drovo_wstring& text = GetValue(drovo_wstring(u"ProxyPort"));
        std::uint16_t port = 0;
        try
        {
            port = Support::NumberConverter::ConvertWStringToUInt16(text, true);
        }
        catch (const Support::ErrorException&)
        {
            // Reported below, with the text, as no port at all.
        }
        if (0 == port)
        {
            DROVO_THROW(Support::MakeError(KMessage::InvalidPort, {text}));
        }
        return port;
    }

    // Makes a codec on each call, so a change through SetEncryptForAllUsers applies to the next
    // secret sealed. m_codec is not used here; it serves reading.
    std::string KDSNConfiguration::EncodeSecret(const std::string& in_plain) const
    {
        return MakeCodec(m_encryptForAllUsers)->Encode(in_plain);
    }

    // Encoding comes first: if it throws, neither key has been changed. The plain key must then be
    // emptied, because GetDecryptedValue prefers it to the twin.
    void KDSNConfiguration::StoreSecret(const drovo_wstring& in_key, const drovo_wstring& in_plain)
    {
        SetValue(EncodedKey(in_key), drovo_wstring(EncodeSecret(in_plain.GetAsPlatformString())));
        SetValue(in_key, drovo_wstring(u""));
    }

    void KDSNConfiguration::FinalizeBeforeSave()
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "FinalizeBeforeSave", "+++++ enter +++++");
        // Refused as the connect refuses it, before anything is sealed or written: a password
        // written into ProxyHost would stay in the entry in the clear, where ProxyPwd is sealed.
        if (DriverSupport::Proxy::HostSettingHoldsUserInfo(GetValue(drovo_wstring(u"ProxyHost")).GetAsUTF8()))
        {
            DROVO_THROW(Support::MakeError(DriverSupport::DSMessage::ProxyHostUserInfo));
        }
        // Runs for every configuration type; the test below limits only the sealing of SECRET_KEYS
        // to new and existing data sources.
        m_sslConfiguration.FinalizeBeforeSave();
        const std::int32_t type = GetConfigType();
        if ((DriverSupport::DS_CONFIG_NEW_DSN != type) && (DriverSupport::DS_CONFIG_EXISTING_DSN != type))
        {
            return;
        }
        for (const std::string_view secret : SECRET_KEYS)
        {
            const drovo_wstring key = drovo_wstring::CreateFromUTF8(std::string(secret));
            // Taken as a copy, because StoreSecret overwrites the value of this same key.
            const drovo_wstring plain = GetValue(key);
            // An empty plain value leaves the twin alone, so a secret that was stored earlier and
            // not typed again survives the save.
            if (!plain.IsEmpty())
            {
                StoreSecret(key, plain);
            }
        }
    }

    // The order of the tests matters. IsSecretSettingName is true for secret keys as well, so
    // without the early return each sealed twin would be refused as a password that cannot be
    // sealed.
    void KDSNConfiguration::CheckEntryValue(const drovo_wstring& in_key, const drovo_wstring& in_value) const
    {
        // A secret key's value is sealed whole, whatever it holds.
        if (IsSecretKey(in_key))
        {
            return;
        }
        // A password the driver has no sealed form for (the ODBC "PWD", "KerberosPassword") would be
        // written as typed: only its absence can keep it out of odbc.ini. One the stored entry holds
        // and the request left alone stays as it stood (the driver did not write it and reads none of
        // these), whole: refusing it would refuse every change of that entry, the sealing of its other
        // secrets included. FinalizeAfterSave says it was kept.
        if (IsSecretSettingName(in_key) && !in_value.IsEmpty())
        {
            if (IsKeptEntryPasswordLine(in_key, in_value))
            {
                return;
            }
            DROVO_THROW(Support::MakeError(KMessage::SecretNotSealable, {in_key}));
        }
        // Only what a reader of the entry would take for a setting: a description that mentions a
        // secret's name in prose is stored as written.
        const drovo_wstring name = FindSecretSettingWrittenIn(in_value);
        if (!name.IsNull())
        {
            // The message gets the name alone, with its value masked. For "Timeout" with the value
            // "60;ClientSecret=s" it names "Timeout" and shows "ClientSecret=***".
            DROVO_THROW(Support::MakeError(KMessage::ValueHoldsSecretSetting,
                                           {in_key, drovo_wstring(name.GetAsPlatformWString() + u"=***")}));
        }
    }

    // Remembers the passwords that came from the stored entry rather than from the request. A key
    // that the request gives is left out even when its value is the same, so CheckEntryValue
    // refuses it.
    void KDSNConfiguration::RecordEntryPasswordLines(const drovo_wstring& in_attributes)
    {
        m_entryPasswordLines.clear();
        const std::u16string list = in_attributes.IsNull() ? std::u16string() : in_attributes.GetAsPlatformWString();
        // Walks a list of "key=value" items that are separated by null characters, ignoring the
        // letter case of the keys.
        const auto isGiven = [&list](const drovo_wstring& in_key)
        {
            for (std::size_t start = 0; start < list.size();)
            {
                const std::size_t end = std::min(list.find(u'\0', start), list.size());
                const std::size_t equals = list.find(u'=', start);
                // In an item without "=", the search runs on into a later item or finds nothing.
                // Either way the result is not below end, so the item does not match.
                if ((equals < end) && drovo_wstring(list.substr(start, equals - start)).IsEqualIgnoreCase(in_key))
                {
                    return true;
                }
                start = end + 1;
            }
            return false;
        };
        for (const auto& [key, value] : GetConfigMap())
        {
            if (!value.IsEmpty() && IsSecretSettingName(key) && !IsSecretKey(key) && !isGiven(key))
            {
                m_entryPasswordLines.emplace_back(key, value);
            }
        }
    }

    // The value has to match as well as the key: once a kept password is changed, it is treated as
    // newly given and CheckEntryValue refuses it.
    bool KDSNConfiguration::IsKeptEntryPasswordLine(const drovo_wstring& in_key, const drovo_wstring& in_value) const
    {
        for (const auto& [key, value] : m_entryPasswordLines)
        {
            if (key.IsEqualIgnoreCase(in_key) && value.IsEqual(in_value))
            {
                return true;
            }
        }
        return false;
    }

    // Compares the recorded lines with the current values, so one that was changed or removed
    // since the load is not reported. The old note is cleared first, or it would outlive a save
    // that kept nothing.
    void KDSNConfiguration::FinalizeAfterSave()
    {
        m_passwordLinesKept = drovo_wstring();
        std::u16string keys;
        for (const auto& [key, value] : m_entryPasswordLines)
        {
            if (IsKeptEntryPasswordLine(key, GetValue(key)))
            {
                keys += (keys.empty() ? u"" : u", ") + key.GetAsPlatformWString();
            }
        }
        if (keys.empty())
        {
            return;
        }
        // The note is given the data source name and the keys, joined as in "PWD,
        // KerberosPassword", but not the passwords.
        const Support::ErrorException note =
            Support::MakeError(KMessage::PasswordLinesKept, {GetDSN(), drovo_wstring(keys)});
        m_passwordLinesKept = DriverSupport::GetExceptionMessageText(note);
        if (m_passwordLinesKept.IsNull())
        {
            // Without a message text, the key or text of the exception stands in, so that the note
            // is not left null.
            m_passwordLinesKept = note.GetMessageKeyOrText();
        }
        WARNING_LOG(GetLog(), NS, CLASS, "FinalizeAfterSave", "%s", m_passwordLinesKept.GetAsUTF8().c_str());
    }

    std::vector<std::string> KDSNConfiguration::GetFilesASaveMayCreate() const
    {
        // The machine key's path is asked for outside the try block, so an error there reaches the
        // caller, whereas a missing user path only shortens the list.
        std::vector<std::string> files{DriverSupport::DSEncryptionUtils::GetMachineKeyFilePath()};
        try
        {
            files.push_back(DriverSupport::DSEncryptionUtils::GetUserKeyFilePath());
        }
        catch (const Support::ErrorException&)
        {
            // No folder for a user key: sealing cannot make one either.
        }
        return files;
    }

    // The password lines are recorded first, so they are taken as the load left them, before the
    // later steps can work on the value map.
    void KDSNConfiguration::InitializeAfterLoad(const drovo_wstring& in_attributes)
    {
        RecordEntryPasswordLines(in_attributes);
        m_sslConfiguration.InitializeAfterLoad();
        ApplyEnvironmentProxyCredentials();
    }

    // The attributes are not used. Password lines are not recorded here either, so those of an
    // earlier InitializeAfterLoad stay in force.
    void KDSNConfiguration::InitializeAfterLoadSettings(const DriverSupport::DSAttributeMap&)
    {
        ApplyEnvironmentProxyCredentials();
    }

    namespace
    {
        // Converts only to see whether the text reads and drops the number. The type sets the
        // range: at most 65535 for std::uint16_t and 4294967295 for std::uint32_t. An
        // ErrorException is replaced by in_error with the text; other exceptions pass through.
        template <typename TNumber>
        void CheckNumber(const drovo_wstring& in_text, KMessage in_error,
                         TNumber (*in_convert)(const drovo_wstring&, bool))
        {
            try
            {
                in_convert(in_text, true);
            }
            catch (const Support::ErrorException&)
            {
                DROVO_THROW(Support::MakeError(in_error, {in_text}));
            }
        }
    }

    // The check comes before SetValue, so a refused text leaves the old port in place. What is
    // stored is the text as given, which GetProxyPort converts again.
    void KDSNConfiguration::SetProxyPort(const drovo_wstring& in_port)
    {
        CheckNumber<std::uint16_t>(in_port, KMessage::InvalidPort, &Support::NumberConverter::ConvertWStringToUInt16);
        SetValue(drovo_wstring(u"ProxyPort"), in_port);
    }

    void KDSNConfiguration::SetRowsFetchedPerBlock(const drovo_wstring& in_rows)
    {
        CheckNumber<std::uint32_t>(in_rows, KMessage::InvalidRowsPerBlock,
                                   &Support::NumberConverter::ConvertWStringToUInt32);
        SetValue(drovo_wstring(u"RowsFetchedPerBlock"), in_rows);
    }

    void KDSNConfiguration::SetLargeResultsTempTableExpirationTime(const drovo_wstring& in_milliseconds)
    {
        CheckNumber<std::uint32_t>(in_milliseconds, KMessage::InvalidTempTableExpiry,
                                   &Support::NumberConverter::ConvertWStringToUInt32);
        SetValue(drovo_wstring(u"LargeResultsTempTableExpirationTime"), in_milliseconds);
    }

    void KDSNConfiguration::SetTimeout(const drovo_wstring& in_seconds)
    {
        CheckNumber<std::uint32_t>(in_seconds, KMessage::InvalidTempTableExpiry,
                                   &Support::NumberConverter::ConvertWStringToUInt32);
        SetValue(drovo_wstring(u"Timeout"), in_seconds);
    }

    // Needs no check of its own, since the dialect arrives as a number and not as typed text.
    void KDSNConfiguration::SetSQLDialect(std::uint16_t in_dialect)
    {
        SetValue(drovo_wstring(u"SQLDialect"), Support::NumberConverter::ConvertUInt16ToWString(in_dialect));
    }
}
