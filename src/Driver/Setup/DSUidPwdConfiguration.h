// DSUidPwdConfiguration: a user name and a password among the values of a data-source entry while a
// setup or connection dialog edits them, and how the password is stored at rest. It keeps no copy
// of the values: it works on the owner's map. After a load it turns a stored encrypted password into
// plain text, so a dialog only ever edits the plain password; before a save it encrypts it again or
// drops the encrypted value by the encryption choices; on request it warns that a password is not
// being saved, naming the dialog and the control that hold the encryption choices.
//
// A password is never kept in clear at rest unless the user explicitly turned encryption off (see
// SetEncryptPwd) and the entry is not a system data source; otherwise an unencrypted password is
// dropped on save. Passwords never reach the log. The map, the logger, the installer and the key
// material of the record must outlive the object. One thread.
#ifndef DROVO_DRIVER_SETUP_DSUIDPWDCONFIGURATION_H
#define DROVO_DRIVER_SETUP_DSUIDPWDCONFIGURATION_H

#include "Driver/Setup/DSDSNConfiguration.h"
#include "DriverSupport/Core/DSUidPwdSettingKeys.h"

namespace Drovo::DriverSupport
{
    class IDSDialogPort;

    // The keys of a user name and its password, with the protection of the stored password.
    using DSUidPwdSettings = DSUidPwdSettingKeys;

    class DSUidPwdConfiguration
    {
    public:
        // in_installer answers the configuration mode; null: the process's installer library.
        DSUidPwdConfiguration(DSConfigMap* in_configMap, Support::ILogger* in_log, std::int32_t in_configType,
                              const DSUidPwdSettings& in_settings, IDSInstaller* in_installer = nullptr);
        // Keys without prefix or fallback, protected with the pass phrase and salt (AES); encryption
        // starts off.
        DSUidPwdConfiguration(DSConfigMap* in_configMap, Support::ILogger* in_log, std::int32_t in_configType,
                              const unsigned char* in_passPhrase, const unsigned char* in_salt,
                              const Support::drovo_wstring& in_encryptedPwdKey, const Support::drovo_wstring& in_pwdKey,
                              const Support::drovo_wstring& in_uidKey, IDSInstaller* in_installer = nullptr);
        virtual ~DSUidPwdConfiguration();

        DSUidPwdConfiguration(const DSUidPwdConfiguration&) = delete;
        DSUidPwdConfiguration& operator=(const DSUidPwdConfiguration&) = delete;

        // Replaces a stored encrypted password by its plain text; a plain password wins over it.
        void InitializeAfterLoad();
        // Encrypts the password, or drops the encrypted one, for a new or existing data source.
        void FinalizeBeforeSave();
        // This part has no defaults.
        void GetDefaultDriverProperties(DSDefaultList& io_defaults) const;
        // The "Credentials Not Saved" warning through the parent dialog's port, when a password of a
        // new or existing data source would be saved without encryption.
        virtual void ShowPwdNotSavedInfoMsg(IDSDialogPort& io_parent);

        // The value, else the fallback key's value, else a shared empty text; never inserts.
        const Support::drovo_wstring& GetUid() const;
        const Support::drovo_wstring& GetPwd() const;
        void SetUid(const Support::drovo_wstring& in_uid);
        void SetPwd(const Support::drovo_wstring& in_pwd);

        std::int32_t GetConfigType() const;
        bool IsEncryptPwd() const { return m_encryptPwd; }
        // The user's choice; false lets a user data source keep the password in clear.
        void SetEncryptPwd(bool in_encrypt);
        bool IsDPAPIEncryptForAllUsers() const;
        void SetDPAPIEncryptForAllUsers(bool in_forAllUsers);
        void SetPwdOptional();
        void SetParentDlgName(const Support::drovo_wstring& in_name);
        void SetPasswordOptionsButtonName(const Support::drovo_wstring& in_name);
        Support::ILogger* GetLog() const { return m_log; }

        Support::drovo_wstring GetUidKey() const { return m_uidPwdSettings.UidKey(); }
        Support::drovo_wstring GetPwdKey() const { return m_uidPwdSettings.PwdKey(); }
        Support::drovo_wstring GetEncryptedPwdKey() const { return m_uidPwdSettings.EncryptedPwdKey(); }
        // The fallback record's own prefix and name; null without a fallback record.
        Support::drovo_wstring GetFallbackUidKey() const;
        Support::drovo_wstring GetFallbackPwdKey() const;

        // Process-wide: encryption starts on only for a user data source.
        static void SetEncryptPwdOnlyForUserDsn();
        // Process-wide: the plain password is always erased before saving.
        static void SetDiscardPlainPwdOnSave(bool in_discard);

    private:
        const Support::drovo_wstring& Read(const Support::drovo_wstring& in_key,
                                           const Support::drovo_wstring& in_fallbackKey) const;
        bool IsSetupType() const;
        bool IsSystemDsn() const;

        DSConfigMap* m_configMap;
        DSUidPwdSettings m_uidPwdSettings;
        Support::drovo_wstring m_parentDlgName;
        Support::drovo_wstring m_passwordOptionsButtonName;
        Support::ILogger* m_log;
        IDSInstaller* m_installer;
        std::int32_t m_configType;
        bool m_encryptPwd;
        bool m_dpapiEncryptForAllUsers = false;
        bool m_pwdOptional = false;
        // Set once the user turned encryption off through SetEncryptPwd.
        bool m_plainPwdChosen = false;

        static bool s_encryptPwdOnlyForUserDsn;
        static bool s_discardPlainPwdOnSave;
    };
}

#endif
