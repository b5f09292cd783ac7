// Credential, user-agent and locale settings of DSConnectionUtils.
#include "DriverSupport/Core/DSConnectionUtils.h"

#include "DSI/Core/DSIConnection.h"
#include "DriverSupport/Core/DSMessages.h"
#include "DriverSupport/Core/DSUidPwdSettingKeys.h"
#include "DriverSupport/GeneralUtils/DSStringUtils.h"
#include "Support/DrovoSettingReader.h"

#include <algorithm>
#include <cstring>

namespace Drovo::DriverSupport
{
    namespace
    {
        using Support::drovo_wstring;

        const char* const NS = "Drovo::DriverSupport";
        const char* const CLASS = "DSConnectionUtils";
        // The separators of the HTTP token grammar.
        const char HTTP_SEPARATORS[] = {'(', ')', '<', '>', '@', ',', ';', ':', '\\', '"',
                                        '/', '[', ']', '?', '=', '{', '}', ' ', '\t'};

        // Accepts one character of a product name or version: not a control character below 0x20,
        // not above 0x7F, and not one of the separators. Space and tab are separators, so a name
        // may not contain blanks, and a byte of a multi-byte UTF-8 character fails the upper
        // bound.
        bool IsTokenCharacter(char in_character)
        {
            const auto byte = static_cast<unsigned char>(in_character);
            return (byte >= 0x20) && (byte <= 0x7F) &&
                   (std::end(HTTP_SEPARATORS) ==
                    std::find(std::begin(HTTP_SEPARATORS), std::end(HTTP_SEPARATORS), in_character));
        }

        // Throws in_error with the first refused character as its parameter. An empty token
        // passes, because the loop has nothing to test; ValidateUserAgentEntry decides separately
        // when emptiness is an error.
        void CheckToken(const std::string& in_token, DSMessage in_error)
        {
            for (const char character : in_token)
            {
                if (!IsTokenCharacter(character))
                {
                    DROVO_THROW(
                        Support::MakeError(in_error, {drovo_wstring::CreateFromUTF8(std::string(1, character))}));
                }
            }
        }

        // Expects trimmed text that begins at the first '(' of the entry, as
        // ValidateUserAgentEntry cuts it, so the opening character is not tested again here. The
        // size test comes first because back() on an empty string is undefined.
        void CheckComment(const std::string& in_comment)
        {
            if ((in_comment.size() < 2) || (')' != in_comment.back()))
            {
                DROVO_THROW(Support::MakeError(DSMessage::UserAgentCommentNotEnclosedInParen));
            }
            // Tracks whether the scan is within parentheses, starting after the opening one. In
            // "(a) (b)" the ')' at index 2 leaves the group, the space at index 3 is allowed
            // between groups, and the '(' at index 4 opens the next. "(a(b))" is refused at the
            // nested '(', and "(a) x (b)" at the 'x'.
            bool inside = true;
            for (std::size_t i = 1; i + 1 < in_comment.size(); ++i)
            {
                const char character = in_comment[i];
                // Compared as unsigned so that UTF-8 bytes from 0x80 up count as text within a
                // comment; as a signed char they would be negative and fail the test against 0x20.
                const auto byte = static_cast<unsigned char>(character);
                bool valid = true;
                if (inside)
                {
                    if (')' == character)
                    {
                        inside = false;
                    }
                    else
                    {
                        valid = ('(' != character) && (byte >= 0x20);
                    }
                }
                else if ('(' == character)
                {
                    inside = true;
                }
                else
                {
                    valid = (' ' == character);
                }
                if (!valid)
                {
                    DROVO_THROW(Support::MakeError(DSMessage::InvalidCharacterInUserAgentComment,
                                                   {drovo_wstring::CreateFromUTF8(std::string(1, character))}));
                }
            }
        }
    }

    // Takes the password from the first source present, in this order: primary plain, primary
    // encrypted, secondary plain, secondary encrypted. The branches test the encrypted primary key
    // first, but each one gives the primary plain key the last word. Only one level of secondary
    // keys is consulted; a secondary's own m_secondaryKeys is not followed.
    void DSConnectionUtils::ReadUidPwdConnectionSettings(const SettingsMap& in_settings, Credentials& out_credentials,
                                                         Support::ILogger* in_log, const DSUidPwdSettingKeys& in_keys,
                                                         const DSSettingReadOptions& in_options)
    {
        ENTRANCE_LOG(in_log, NS, CLASS, "ReadUidPwdConnectionSettings", "unused");
        const DSUidPwdSettingKeys* secondary = in_keys.m_secondaryKeys;
        ReadUTF8StringSetting(in_keys.UidKey(), in_settings, &out_credentials.first, in_keys.m_isUidRequired, in_log,
                              in_options, (nullptr == secondary) ? drovo_wstring() : secondary->UidKey());
        std::string stored;
        // Shared by both encrypted branches. It captures by reference, so it decrypts whatever the
        // branch has just read into stored, and only when the primary plain password is absent.
        // Decrypt gets the primary keys even if the text came from the secondary key.
        auto decryptUnlessPlain = [&]()
        {
            if (!ReadUTF8StringSetting(in_keys.PwdKey(), in_settings, &out_credentials.second, false, in_log,
                                       in_options))
            {
                DSEncryptionUtils::Decrypt(stored, out_credentials.second, in_keys);
            }
        };
        // Read as optional even if a password is required, since a plain one may still follow.
        // Once this key is found, the secondary password keys are not looked at.
        if (ReadUTF8StringSetting(in_keys.EncryptedPwdKey(), in_settings, &stored, false, in_log, in_options))
        {
            decryptUnlessPlain();
            return;
        }
        if (nullptr != secondary)
        {
            if (ReadUTF8StringSetting(secondary->PwdKey(), in_settings, &out_credentials.second, false, in_log,
                                      in_options))
            {
                // The primary plain password overrides the secondary one.
                ReadUTF8StringSetting(in_keys.PwdKey(), in_settings, &out_credentials.second, false, in_log,
                                      in_options);
                return;
            }
            if (ReadUTF8StringSetting(secondary->EncryptedPwdKey(), in_settings, &stored, false, in_log, in_options))
            {
                decryptUnlessPlain();
                return;
            }
        }
        // Reached when neither encrypted key nor the secondary plain key gave a value. This is the
        // one password read that honours m_isPwdRequired, so a missing password is reported under
        // the primary plain key, not under an encrypted or secondary one.
        ReadUTF8StringSetting(in_keys.PwdKey(), in_settings, &out_credentials.second, in_keys.m_isPwdRequired, in_log,
                              in_options);
    }

    void DSConnectionUtils::ReadUidPwdConnectionSettings(const SettingsMap& in_settings, Credentials& out_credentials,
                                                         Support::ILogger* in_log)
    {
        ReadUidPwdConnectionSettings(in_settings, out_credentials, in_log, DSUidPwdSettingKeys(),
                                     DSSettingReadOptions());
    }

    // Fills io_responses with what the connection still has to supply, mirroring the fallbacks of
    // ReadUidPwdConnectionSettings so that a value that method would accept from another key is
    // not demanded here.
    void DSConnectionUtils::UpdateUidPwdConnectionSettings(const SettingsMap& in_settings, ResponseMap& io_responses,
                                                           const DSUidPwdSettingKeys& in_keys, Support::ILogger* in_log,
                                                           const DSSettingReadOptions& in_options)
    {
        ENTRANCE_LOG(in_log, NS, CLASS, "UpdateUidPwdConnectionSettings", "unused");
        const DSUidPwdSettingKeys* secondary = in_keys.m_secondaryKeys;
        if (in_keys.m_isUidRequired)
        {
            VerifyRequiredSetting(in_keys.UidKey(), in_settings, io_responses, in_log, in_options,
                                  (nullptr == secondary) ? drovo_wstring() : secondary->UidKey());
        }
        else
        {
            DSI::DSIConnection::VerifyOptionalSetting(in_keys.UidKey(), in_settings, io_responses, true);
        }
        // Starts as true so that a password that is not required goes straight to the optional
        // branch below without a lookup.
        bool passwordFound = true;
        if (in_keys.m_isPwdRequired)
        {
            drovo_wstring stored;
            // Only the presence of an encrypted password matters here; the text is neither
            // decrypted nor kept. With one stored under either key, the plain password is offered
            // as optional.
            passwordFound = ReadSetting(in_keys.EncryptedPwdKey(), in_settings, &stored, false, in_log, in_options,
                                        (nullptr == secondary) ? drovo_wstring() : secondary->EncryptedPwdKey());
        }
        if (passwordFound)
        {
            DSI::DSIConnection::VerifyOptionalSetting(in_keys.PwdKey(), in_settings, io_responses, true);
        }
        else
        {
            VerifyRequiredSetting(in_keys.PwdKey(), in_settings, io_responses, in_log, in_options,
                                  (nullptr == secondary) ? drovo_wstring() : secondary->PwdKey());
        }
    }

    void DSConnectionUtils::UpdateUidPwdConnectionSettings(const SettingsMap& in_settings, ResponseMap& io_responses,
                                                           Support::ILogger* in_log)
    {
        UpdateUidPwdConnectionSettings(in_settings, io_responses, DSUidPwdSettingKeys(), in_log,
                                       DSSettingReadOptions());
    }

    bool DSConnectionUtils::ReadUserAgentSettings(const SettingsMap& in_settings, std::string& out_userAgentEntry,
                                                  bool in_isRequired, Support::ILogger* in_log,
                                                  const DSSettingReadOptions& in_options)
    {
        ENTRANCE_LOG(in_log, NS, CLASS, "ReadUserAgentSettings", "unused");
        drovo_wstring value;
        if (!ReadSetting(drovo_wstring("UserAgentEntry"), in_settings, &value, in_isRequired, in_log, in_options))
        {
            return false;
        }
        // Validated in a local copy first: if ValidateUserAgentEntry throws, out_userAgentEntry
        // still holds its former value. Trimming means blanks around the entry are not errors.
        const std::string entry = TrimWhiteSpace(value.GetAsUTF8());
        ValidateUserAgentEntry(entry);
        out_userAgentEntry = entry;
        return true;
    }

    // Splits the entry at the first '(' and then the part before it at the first '/'. "MyApp/1.2
    // (build 7)" has its '(' at index 10 and its slash at 5, giving name "MyApp", version "1.2"
    // and comment "(build 7)". The checks run in the order name, version, comment, so the first
    // faulty part decides the error.
    void DSConnectionUtils::ValidateUserAgentEntry(const std::string& in_entry)
    {
        const std::size_t paren = in_entry.find('(');
        // Without a '(' the position is npos and substr takes the whole entry. Cutting the comment
        // off before looking for the slash keeps a '/' inside a comment, as in "App (a/b)", from
        // being taken for the version separator.
        const std::string product = in_entry.substr(0, paren);
        const std::string comment =
            TrimWhiteSpace((std::string::npos == paren) ? std::string() : in_entry.substr(paren));
        const std::size_t slash = product.find('/');
        const bool hasSlash = (std::string::npos != slash);
        const std::string name = TrimWhiteSpace(product.substr(0, slash));
        const std::string version = hasSlash ? TrimWhiteSpace(product.substr(slash + 1)) : std::string();
        // Emptiness is an error only beside a slash: "/1.0" fails here and "App/" fails at the
        // version test below, while "App" alone and an empty entry pass.
        if (name.empty() && hasSlash)
        {
            DROVO_THROW(Support::MakeError(DSMessage::UserAgentEmptyProductName));
        }
        CheckToken(name, DSMessage::InvalidCharacterInUserAgentProductName);
        if (version.empty() && hasSlash)
        {
            DROVO_THROW(Support::MakeError(DSMessage::UserAgentEmptyProductVer));
        }
        // A second slash ends up in the version, so "App/1/2" is refused here: its version is
        // "1/2" and '/' is a separator.
        CheckToken(version, DSMessage::InvalidCharacterInUserAgentProductVer);
        if (!comment.empty())
        {
            CheckComment(comment);
        }
    }

    // Looks only in the given map, with no alternate key and no read of the driver-wide settings.
    // When "LOCALE" is absent it returns false before touching out_locale, the target, the
    // driver-wide locale or the logger.
    bool DSConnectionUtils::ReadLocaleSetting(const SettingsMap& in_settings, const LocaleTarget& in_target,
                                              Support::ILogger* in_log, std::string& out_locale)
    {
        const Support::Variant* value = nullptr;
        if (!DSI::DSIConnection::GetSettingFromMap(drovo_wstring("LOCALE"), in_settings, value))
        {
            return false;
        }
        out_locale = value->GetStringValue();
        // Calling an empty std::function throws std::bad_function_call, so a caller without a
        // target is let through by this test.
        if (in_target)
        {
            in_target(out_locale);
        }
        Support::DrovoSettingReader::SetDriverLocale(out_locale);
        in_log->SetLocale(out_locale);
        return true;
    }
}
