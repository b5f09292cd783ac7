// KDSNConfiguration: the Corvalyn driver's data-source configuration. It supplies the driver's
// defaults (with the proxy of the environment as the default proxy: its host and port, and its
// credentials for a data source that uses that proxy with none of its own), carries the SSL options,
// reads secrets stored in their protected "_Enc" form, and before a data source is saved moves
// every plain secret into that form, so no entry written by the setup holds a secret in clear.
#ifndef DROVO_DRIVER_SETUP_KDSNCONFIGURATION_H
#define DROVO_DRIVER_SETUP_KDSNCONFIGURATION_H

#include "Driver/Setup/DSDSNConfiguration.h"
#include "Driver/Setup/DSSSLConfiguration.h"
#include "Driver/Utils/ICodec.h"
#include "Driver/Utils/KDriverConstants.h"

#include <array>
#include <memory>
#include <string_view>

namespace Drovo::DriverSupport
{
    class Proxy;
}

namespace Drovo::Kevra
{
    // The secret keys, the ones the driver masks in its logs; each has a protected twin named by
    // the key and "_Enc".
    inline constexpr const auto& SECRET_KEYS = SECRET_SETTING_KEYS;
    inline constexpr std::u16string_view ENCODED_SUFFIX = u"_Enc";
    // Ends a protected secret stored for every user of the machine.
    inline constexpr std::string_view ALL_USERS_MARKER = SETUP_CODEC_TAG;

    // A secret key or the protected twin of one (letter case ignored).
    bool IsSecretKey(const Support::drovo_wstring& in_key);

    // A name a secret is given under: a secret key or its protected twin, or one of the password
    // keys of ODBC connections ("PWD", "PASSWORD", ...).
    bool IsSecretSettingName(const Support::drovo_wstring& in_name);

    // The first secret setting (IsSecretSettingName) written into in_text where a reader of the
    // entry would take it for a setting, with a value; null when there is none. Where a connection
    // string or an odbc.ini line would read it as one:
    // - after a ";" (blanks between allowed): the text is a list of settings, whatever the value
    //   ("60;ClientSecret=s", "{8080;ProxyPwd={s}", "demo; PWD = s");
    // - anywhere else (at the start of the text or of a braced text, or after a word) only where it
    //   ends the text as a setting ends: its value one word, or braced, with nothing but blanks after
    //   it before the end of the text, a ";" or a "}" ("ClientSecret=s", "{note ProxyPwd=s}"); and
    //   after a word, only written tight, with no blank beside its "=".
    // Prose stays prose: "Password=none (OAuth)", "set PWD=... at connect", "ClientSecret=<ask IT>",
    // "uses KeyFilePath = /etc/keys/sa.json". A name with nothing after its "=" gives no value.
    // Linear in the text.
    Support::drovo_wstring FindSecretSettingWrittenIn(const Support::drovo_wstring& in_text);

    // A key of the driver's key table (its connection settings, the SSL options, the description):
    // the keys a data source may hold from an imported file.
    bool IsDataSourceKey(const Support::drovo_wstring& in_key);

    // The (ProxyPort, ProxyHost) pairs of a proxy list ("host:port", "scheme=host:port" or
    // "scheme://host:port" tokens); only https-qualified entries of a qualified list count.
    void ParseProxyList(const std::string& in_list, DriverSupport::DSDefaultList& io_defaults);

    class KDSNConfiguration : public DriverSupport::DSDSNConfiguration
    {
    public:
        KDSNConfiguration(const Support::drovo_wstring& in_driverName, Support::ILogger* in_log,
                          std::int32_t in_configType, bool in_allowAdvancedOptions,
                          DriverSupport::IDSInstaller* in_installer = nullptr);
        ~KDSNConfiguration() override;

        void GetDecryptedValue(const Support::drovo_wstring& in_key, Support::drovo_wstring& out_value,
                               const Support::drovo_wstring& in_default) override;
        void GetDefaultDriverProperties(DriverSupport::DSDefaultList& out_defaults) override;
        // Moves every plain secret into its protected twin (which may then hold any character:
        // sealed, it is hexadecimal text), so Save checks only what is written. A "ProxyHost" that
        // holds user information raises "DSProxyHostUserInfo" first, with nothing changed.
        void FinalizeBeforeSave() override;
        // The secret keys sealing may make: the user's and the machine's.
        std::vector<std::string> GetFilesASaveMayCreate() const override;
        void InitializeAfterLoad(const Support::drovo_wstring& in_attributes) override;
        // A value (of a key that is no secret key) with a secret setting written into it, which
        // would be stored in clear ("Timeout=60;ClientSecret=s", "Description={note ProxyPwd=s}",
        // an attribute list written with ";" separators) raises "KValueHoldsSecretSetting" naming
        // the key and the secret setting, its value masked; a password the driver cannot seal
        // given as a setting of its own ("PWD", "ClientPrivateKeyPWD") raises "KSecretNotSealable".
        void CheckEntryValue(const Support::drovo_wstring& in_key,
                             const Support::drovo_wstring& in_value) const override;
        void InitializeAfterLoadSettings(const DriverSupport::DSAttributeMap& in_attributes) override;
        // Says (a WARNING, and GetPasswordLinesKeptMessage) which password lines the save kept.
        void FinalizeAfterSave() override;

        // After a save that kept password lines of the stored entry as they stood, in clear, the note
        // that says so (KPasswordLinesKept); empty otherwise.
        const Support::drovo_wstring& GetPasswordLinesKeptMessage() const { return m_passwordLinesKept; }

        // The "ProxyPort" a proxy host is used with: a text that is no port from 1 to 65535
        // raises ErrorException "KInvalidPort" with the text.
        std::uint16_t GetProxyPort() const;

        // Checked setters: a text that does not read raises ErrorException ("KInvalidPort",
        // "KInvalidRowsPerBlock", "KInvalidTempTableExpiry") and stores nothing.
        void SetProxyPort(const Support::drovo_wstring& in_port);
        void SetRowsFetchedPerBlock(const Support::drovo_wstring& in_rows);
        void SetLargeResultsTempTableExpirationTime(const Support::drovo_wstring& in_milliseconds);
        void SetTimeout(const Support::drovo_wstring& in_seconds);
        void SetSQLDialect(std::uint16_t in_dialect);

        // Protects a secret for this data source: for every user of the machine when chosen,
        // else for the current user. An empty text stays empty.
        std::string EncodeSecret(const std::string& in_plain) const;
        // Stores the secret only in its protected twin and leaves the plain key empty.
        void StoreSecret(const Support::drovo_wstring& in_key, const Support::drovo_wstring& in_plain);

        void SetCatalogsLoaded(bool in_loaded) { m_catalogsLoaded = in_loaded; }
        void SetDatasetsLoaded(bool in_loaded) { m_datasetsLoaded = in_loaded; }
        bool IsCatalogsLoaded() const { return m_catalogsLoaded; }
        bool IsDatasetsLoaded() const { return m_datasetsLoaded; }
        bool IsEncryptForAllUsers() const { return m_encryptForAllUsers; }
        void SetEncryptForAllUsers(bool in_forAllUsers) { m_encryptForAllUsers = in_forAllUsers; }
        DriverSupport::DSSSLConfiguration& GetSSLConfiguration() { return m_sslConfiguration; }

    private:
        void ApplyEnvironmentProxyCredentials();
        // The stored entry's password lines (a secret setting name that is no secret key, such as
        // "PWD", "PASSWORD" or "KerberosPassword"; not empty) that the request does not give: written by hand or by a template, not by the driver. A save keeps each as it
        // stood, as long as nothing changed it; a request or a dialog that gives one is refused.
        void RecordEntryPasswordLines(const Support::drovo_wstring& in_attributes);
        // One of them, with the value it was read with.
        bool IsKeptEntryPasswordLine(const Support::drovo_wstring& in_key, const Support::drovo_wstring& in_value) const;

        bool m_catalogsLoaded;
        bool m_datasetsLoaded;
        bool m_encryptForAllUsers;
        DriverSupport::DSSSLConfiguration m_sslConfiguration;
        std::shared_ptr<ICodec> m_codec;
        // The environment's proxy as the last load of the defaults found it; none for none.
        std::shared_ptr<const DriverSupport::Proxy> m_environmentProxy;
        DriverSupport::DSDefaultList m_entryPasswordLines;
        Support::drovo_wstring m_passwordLinesKept;
    };
}

#endif
