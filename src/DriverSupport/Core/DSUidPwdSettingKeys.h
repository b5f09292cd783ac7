// DSUidPwdSettingKeys: the names of a user key, its password key and the key of the stored
// (encrypted) password, with how a stored password is decrypted. One record reads a connection's
// "UID"/"PWD", a proxy's user and password, or a client private key and its password.
#ifndef DROVO_DRIVERSUPPORT_CORE_DSUIDPWDSETTINGKEYS_H
#define DROVO_DRIVERSUPPORT_CORE_DSUIDPWDSETTINGKEYS_H

#include "DriverSupport/GeneralUtils/DSEncryptionUtils.h"
#include "Support/drovo_wstring.h"

namespace Drovo::DriverSupport
{
    struct DSUidPwdSettingKeys : public DSEncryptionSettings
    {
        // The default keys: "UID", "PWD", "EncryptedPWD", no prefix, no secondary set, both
        // required; a stored password is decrypted with the caller's key material and salt.
        DSUidPwdSettingKeys(const unsigned char* in_keyMaterial = nullptr, const unsigned char* in_salt = nullptr,
                            std::int16_t in_keyMaterialLength = 32)
            : DSEncryptionSettings(in_keyMaterial, in_salt, DSEncryptionUtils::METHOD_KEY_MATERIAL, "", "_", false, "_",
                                   in_keyMaterialLength, true),
              m_uidKey("UID"), m_pwdKey("PWD"), m_encryptedPwdKey("EncryptedPWD")
        {
        }

        DSUidPwdSettingKeys(const DSEncryptionSettings& in_encryption, Support::drovo_wstring in_uidKey,
                            Support::drovo_wstring in_pwdKey, Support::drovo_wstring in_encryptedPwdKey,
                            bool in_isUidRequired, bool in_isPwdRequired)
            : DSEncryptionSettings(in_encryption), m_uidKey(std::move(in_uidKey)), m_pwdKey(std::move(in_pwdKey)),
              m_encryptedPwdKey(std::move(in_encryptedPwdKey)), m_isUidRequired(in_isUidRequired),
              m_isPwdRequired(in_isPwdRequired)
        {
        }

        Support::drovo_wstring UidKey() const { return m_keyPrefix + m_uidKey; }
        Support::drovo_wstring PwdKey() const { return m_keyPrefix + m_pwdKey; }
        Support::drovo_wstring EncryptedPwdKey() const { return m_keyPrefix + m_encryptedPwdKey; }

        Support::drovo_wstring m_uidKey;
        Support::drovo_wstring m_pwdKey;
        Support::drovo_wstring m_encryptedPwdKey;
        // Put before the three names; null or empty adds nothing.
        Support::drovo_wstring m_keyPrefix;
        // Names tried when the first set is absent; not owned, may be null.
        const DSUidPwdSettingKeys* m_secondaryKeys = nullptr;
        bool m_isUidRequired = true;
        bool m_isPwdRequired = true;
    };
}

#endif
