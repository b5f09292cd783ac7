/*
 * Switches the password in the caller's map between its encrypted and plain form around an edit.
 * InitializeAfterLoad comes first and leaves a plain entry, the getters and setters work on that
 * entry, and FinalizeBeforeSave encrypts or drops it last. m_encryptPwd steers the save; the
 * constructors, a stored encrypted value and SetEncryptPwd all set it, while m_plainPwdChosen
 * records that clear text was asked for. Two process-wide flags change the starting choice and the
 * last step of a save.
 */
#include "Driver/Setup/DSUidPwdConfiguration.h"

#include "Driver/Setup/DSDialogModel.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/ODBCInstaller.h"

namespace Drovo::DriverSupport
{
    using Support::drovo_wstring;

    namespace
    {
        constexpr const char* NS = "Drovo::DriverSupport";
        constexpr const char* CLASS = "DSUidPwdConfiguration";

        // A function-local static, so Read can hand out a reference that stays valid after the
        // call and needs no entry in the map.
        const drovo_wstring& EmptyValue()
        {
            static const drovo_wstring s_empty(u"");
            return s_empty;
        }

        // Builds the record for the constructor that takes bare keys, as a function so that the
        // constructor can initialize its settings member in one step.
        DSUidPwdSettings KeysOnlySettings(const unsigned char* in_passPhrase, const unsigned char* in_salt,
                                          const drovo_wstring& in_encryptedPwdKey, const drovo_wstring& in_pwdKey,
                                          const drovo_wstring& in_uidKey)
        {
            // The caller cannot choose the third argument: it is 32 with a pass phrase and 0 when
            // the pass phrase is null.
            DSUidPwdSettings settings(in_passPhrase, in_salt, (nullptr == in_passPhrase) ? 0 : 32);
            settings.m_uidKey = in_uidKey;
            settings.m_pwdKey = in_pwdKey;
            settings.m_encryptedPwdKey = in_encryptedPwdKey;
            settings.m_keyPrefix = drovo_wstring();
            // Without a secondary record both fallback keys come back null, and Read stops after
            // the main key.
            settings.m_secondaryKeys = nullptr;
            settings.m_isUidRequired = true;
            settings.m_isPwdRequired = true;
            return settings;
        }
    }

    // The first flag is read in the constructor, so setting it later does not change existing
    // objects; the second is read at each save and affects them too.
    bool DSUidPwdConfiguration::s_encryptPwdOnlyForUserDsn = false;
    bool DSUidPwdConfiguration::s_discardPlainPwdOnSave = false;

    DSUidPwdConfiguration::DSUidPwdConfiguration(DSConfigMap* in_configMap, Support::ILogger* in_log,
                                                 std::int32_t in_configType, const DSUidPwdSettings& in_settings,
                                                 IDSInstaller* in_installer)
        : m_configMap(in_configMap), m_uidPwdSettings(in_settings), m_passwordOptionsButtonName(u"Password Options button"),
          m_log(in_log), m_installer(in_installer), m_configType(in_configType), m_encryptPwd(true)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "DSUidPwdConfiguration", "+++++ enter +++++");
        const bool isSetup = IsSetupType();
        // m_encryptPwd is already true here; the process-wide flag can only narrow that to user
        // data sources.
        if (s_encryptPwdOnlyForUserDsn)
        {
            // The mode starts as a value other than ODBC_USER_DSN, so encryption starts on only if
            // the installer really reports a user data source. The installer is not asked at all
            // outside setup: a connection dialog gets false at once, and so does an existing data
            // source in system mode.
            std::uint16_t mode = Support::ODBCInstaller::ODBC_BOTH_DSN;
            m_encryptPwd = isSetup && (m_installer ? *m_installer : GetSystemInstaller()).GetConfigMode(mode) &&
                           (Support::ODBCInstaller::ODBC_USER_DSN == mode);
        }
        // With any other configuration type the name stays unset until SetParentDlgName supplies
        // one.
        if (DS_CONFIG_CONNECTION_DIALOG == m_configType)
        {
            m_parentDlgName = drovo_wstring(u"Connection dialog");
        }
        else if (isSetup)
        {
            m_parentDlgName = drovo_wstring(u"DSN Setup dialog");
        }
    }

    // Unlike the other constructor, this one ignores s_encryptPwdOnlyForUserDsn and leaves the
    // parent dialog's name unset. Encryption starts off but does not have to stay off:
    // InitializeAfterLoad turns it on when it finds an encrypted value.
    DSUidPwdConfiguration::DSUidPwdConfiguration(DSConfigMap* in_configMap, Support::ILogger* in_log,
                                                 std::int32_t in_configType, const unsigned char* in_passPhrase,
                                                 const unsigned char* in_salt, const drovo_wstring& in_encryptedPwdKey,
                                                 const drovo_wstring& in_pwdKey, const drovo_wstring& in_uidKey,
                                                 IDSInstaller* in_installer)
        : m_configMap(in_configMap),
          m_uidPwdSettings(KeysOnlySettings(in_passPhrase, in_salt, in_encryptedPwdKey, in_pwdKey, in_uidKey)),
          m_passwordOptionsButtonName(u"Password Options button"), m_log(in_log), m_installer(in_installer),
          m_configType(in_configType), m_encryptPwd(false)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "DSUidPwdConfiguration", "+++++ enter +++++");
    }

    DSUidPwdConfiguration::~DSUidPwdConfiguration()
    {
        // The swallowing form of the macro is needed because an exception leaving a destructor
        // would end the process.
        ENTRANCE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~DSUidPwdConfiguration", "+++++ enter +++++");
    }

    bool DSUidPwdConfiguration::IsSetupType() const
    {
        return (DS_CONFIG_NEW_DSN == m_configType) || (DS_CONFIG_EXISTING_DSN == m_configType);
    }

    bool DSUidPwdConfiguration::IsSystemDsn() const
    {
        // A mode that cannot be read may be a system data source.
        std::uint16_t mode = Support::ODBCInstaller::ODBC_SYSTEM_DSN;
        // A failed read is taken the strict way: the entry counts as a system data source, so
        // FinalizeBeforeSave drops a plain password even if the user chose clear text.
        IDSInstaller& installer = m_installer ? *m_installer : GetSystemInstaller();
        return !installer.GetConfigMode(mode) || (Support::ODBCInstaller::ODBC_SYSTEM_DSN == mode);
    }

    // Call it once the map is filled and before a dialog reads GetPwd, which looks up plain
    // entries and would otherwise miss a stored encrypted password.
    void DSUidPwdConfiguration::InitializeAfterLoad()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "InitializeAfterLoad", "+++++ enter +++++");
        const drovo_wstring pwdKey = GetPwdKey();
        const drovo_wstring encryptedKey = GetEncryptedPwdKey();
        // Presence alone decides, so an empty plain entry wins too. The encrypted entry stays in
        // the map for now; FinalizeBeforeSave later overwrites or erases it for a new or existing
        // data source.
        if (m_configMap->end() != m_configMap->find(pwdKey))
        {
            const std::string pwd = pwdKey.GetAsUTF8();
            const std::string encrypted = encryptedKey.GetAsUTF8();
            INFO_LOG(m_log, NS, CLASS, "InitializeAfterLoad",
                     "The %s attribute exists. Since %s connection attribute takes precedence over %s the %s "
                     "attribute will not be read.",
                     pwd.c_str(), pwd.c_str(), encrypted.c_str(), encrypted.c_str());
            return;
        }
        const auto stored = m_configMap->find(encryptedKey);
        if (m_configMap->end() == stored)
        {
            INFO_LOG(m_log, NS, CLASS, "InitializeAfterLoad", "The %s attribute does not exist.",
                     encryptedKey.GetAsUTF8().c_str());
            return;
        }
        // Set before decrypting, so a password that was stored encrypted is encrypted again on
        // save even if the constructor left encryption off, and even if the old value cannot be
        // read.
        m_encryptPwd = true;
        try
        {
            std::string plain;
            // Decrypt also tells whether the value was protected for all users. Keeping the answer
            // makes the next save use the same scope, and it replaces whatever
            // SetDPAPIEncryptForAllUsers set before the load.
            m_dpapiEncryptForAllUsers = DSEncryptionUtils::Decrypt(stored->second.GetAsUTF8(), plain, m_uidPwdSettings);
            SetPwd(drovo_wstring::CreateFromUTF8(plain));
        }
        catch (const Support::ErrorException& e)
        {
            ERROR_LOG(m_log, NS, CLASS, "InitializeAfterLoad", "Error occurred while decrypting password. Error: %s",
                      e.GetMessageText().GetAsUTF8().c_str());
        }
        // Reached after a logged decryption error as well, in which case the map holds neither
        // form and GetPwd gives the fallback value or the empty text. Other exception types pass
        // through and leave the encrypted entry in place.
        m_configMap->erase(encryptedKey);
    }

    // Must be the last step before the map is written. Afterwards the plain entry is usually gone,
    // so GetPwd no longer returns the password until InitializeAfterLoad or SetPwd puts it back.
    void DSUidPwdConfiguration::FinalizeBeforeSave()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "FinalizeBeforeSave", "+++++ enter +++++");
        // For a connection dialog the map is left untouched, so the plain password stays available
        // to the caller.
        if (!IsSetupType())
        {
            return;
        }
        const drovo_wstring pwdKey = GetPwdKey();
        if (m_encryptPwd)
        {
            const auto plain = m_configMap->find(pwdKey);
            // An empty password that is present is encrypted like any other; with no plain entry,
            // an encrypted one already in the map is kept.
            if (m_configMap->end() != plain)
            {
                // Encrypt first: a failure leaves the entry as it was.
                std::string stored;
                DSEncryptionUtils::Encrypt(plain->second.GetAsUTF8(), stored, m_uidPwdSettings,
                                           m_dpapiEncryptForAllUsers);
                m_configMap->insert_or_assign(GetEncryptedPwdKey(), drovo_wstring::CreateFromUTF8(stored));
                m_configMap->erase(pwdKey);
            }
        }
        else
        {
            m_configMap->erase(GetEncryptedPwdKey());
            // Clear text at rest only by the user's own choice, and never in a system data source.
            if (!m_plainPwdChosen || IsSystemDsn())
            {
                m_configMap->erase(pwdKey);
            }
        }
        // Comes last so that it overrides the user's choice of clear text. After the encrypting
        // branch there is no plain entry left to remove.
        if (s_discardPlainPwdOnSave)
        {
            m_configMap->erase(pwdKey);
        }
    }

    void DSUidPwdConfiguration::GetDefaultDriverProperties(DSDefaultList&) const
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "GetDefaultDriverProperties", "+++++ enter +++++");
    }

    // Call it before FinalizeBeforeSave: for an optional password it looks for the plain entry,
    // and once the save step has dropped that entry no warning would appear.
    void DSUidPwdConfiguration::ShowPwdNotSavedInfoMsg(IDSDialogPort& io_parent)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ShowPwdNotSavedInfoMsg", "+++++ enter +++++");
        if (m_encryptPwd || !IsSetupType())
        {
            return;
        }
        const drovo_wstring pwdKey = GetPwdKey();
        // Unless SetPwdOptional was called, a missing or empty password is warned about too.
        if (m_pwdOptional)
        {
            const auto found = m_configMap->find(pwdKey);
            if ((m_configMap->end() == found) || found->second.IsEmpty())
            {
                return;
            }
        }
        const std::string key = pwdKey.GetAsUTF8();
        // Both names are placed after the word "the" and the last is followed by a full stop, so
        // replacements must fit that. The defaults in setup give "going to the DSN Setup dialog
        // and selecting the Password Options button."
        const std::string text = "The value of the " + key +
                                 " configuration is not being saved. To save an encrypted version of the " + key +
                                 " configuration value, you must select one of the encryption options." +
                                 " You can access the encryption options by going to the " +
                                 m_parentDlgName.GetAsUTF8() + " and selecting the " +
                                 m_passwordOptionsButtonName.GetAsUTF8() + ".";
        io_parent.ShowMessage(DSMessageKind::Warning, "Credentials Not Saved", text);
    }

    // Returns a reference into the map, so it must not be used after that entry is erased. A main
    // entry that is present but empty still wins over the fallback.
    const drovo_wstring& DSUidPwdConfiguration::Read(const drovo_wstring& in_key,
                                                     const drovo_wstring& in_fallbackKey) const
    {
        auto found = m_configMap->find(in_key);
        if (m_configMap->end() != found)
        {
            return found->second;
        }
        if (in_fallbackKey.IsNull())
        {
            return EmptyValue();
        }
        found = m_configMap->find(in_fallbackKey);
        return (m_configMap->end() == found) ? EmptyValue() : found->second;
    }

    const drovo_wstring& DSUidPwdConfiguration::GetUid() const
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "GetUid", "+++++ enter +++++");
        return Read(GetUidKey(), GetFallbackUidKey());
    }

    const drovo_wstring& DSUidPwdConfiguration::GetPwd() const
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "GetPwd", "+++++ enter +++++");
        return Read(GetPwdKey(), GetFallbackPwdKey());
    }

    // Writes under the main key even when the value shown came from the fallback key; from then on
    // GetUid finds the main entry first.
    void DSUidPwdConfiguration::SetUid(const drovo_wstring& in_uid)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "SetUid", "+++++ enter +++++");
        m_configMap->insert_or_assign(GetUidKey(), in_uid);
    }

    void DSUidPwdConfiguration::SetPwd(const drovo_wstring& in_pwd)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "SetPwd", "+++++ enter +++++");
        m_configMap->insert_or_assign(GetPwdKey(), in_pwd);
    }

    // Takes the secondary record's own key and goes no further, so a fallback is looked up one
    // level deep.
    drovo_wstring DSUidPwdConfiguration::GetFallbackUidKey() const
    {
        const DSUidPwdSettings* fallback = m_uidPwdSettings.m_secondaryKeys;
        return (nullptr == fallback) ? drovo_wstring() : fallback->UidKey();
    }

    drovo_wstring DSUidPwdConfiguration::GetFallbackPwdKey() const
    {
        const DSUidPwdSettings* fallback = m_uidPwdSettings.m_secondaryKeys;
        return (nullptr == fallback) ? drovo_wstring() : fallback->PwdKey();
    }

    std::int32_t DSUidPwdConfiguration::GetConfigType() const
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "GetConfigType", "+++++ enter +++++");
        return m_configType;
    }

    // The one place that records clear text as the user's choice; passing true later withdraws it.
    void DSUidPwdConfiguration::SetEncryptPwd(bool in_encrypt)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "SetEncryptPwd", "+++++ enter +++++");
        m_encryptPwd = in_encrypt;
        m_plainPwdChosen = !in_encrypt;
    }

    bool DSUidPwdConfiguration::IsDPAPIEncryptForAllUsers() const
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "IsDPAPIEncryptForAllUsers", "+++++ enter +++++");
        return m_dpapiEncryptForAllUsers;
    }

    // Takes effect when FinalizeBeforeSave encrypts. Set it after InitializeAfterLoad, since a
    // successful decryption overwrites it.
    void DSUidPwdConfiguration::SetDPAPIEncryptForAllUsers(bool in_forAllUsers)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "SetDPAPIEncryptForAllUsers", "+++++ enter +++++");
        m_dpapiEncryptForAllUsers = in_forAllUsers;
    }

    void DSUidPwdConfiguration::SetPwdOptional()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "SetPwdOptional", "+++++ enter +++++");
        m_pwdOptional = true;
    }

    void DSUidPwdConfiguration::SetParentDlgName(const drovo_wstring& in_name)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "SetParentDlgName", "+++++ enter +++++");
        m_parentDlgName = in_name;
    }

    void DSUidPwdConfiguration::SetPasswordOptionsButtonName(const drovo_wstring& in_name)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "SetPasswordOptionsButtonName", "+++++ enter +++++");
        m_passwordOptionsButtonName = in_name;
    }

    void DSUidPwdConfiguration::SetEncryptPwdOnlyForUserDsn() { s_encryptPwdOnlyForUserDsn = true; }

    void DSUidPwdConfiguration::SetDiscardPlainPwdOnSave(bool in_discard) { s_discardPlainPwdOnSave = in_discard; }
}
