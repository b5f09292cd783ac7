// The settings of one connect attempt or browse sequence: the connection string (or the
// SQLConnect arguments), the data source's odbc.ini section and the "ODBC" section, merged
// with what the data store, a prompt dialog or later browse input supply. Produces the output
// connection string and the browse string of missing settings. Keys compare case-insensitively,
// values exactly; the connection string wins over the data source. Values of sensitive keys are
// logged as "***". One object is used by one ODBC call at a time.
#ifndef DROVO_ODBC_CONNECTIONSETTINGS_CONNECTIONSETTINGS_H
#define DROVO_ODBC_CONNECTIONSETTINGS_CONNECTIONSETTINGS_H

#include "DSI/Properties/ConnectionSettingsRequest.h"
#include "Support/ConnectionSettingParser.h"
#include "Support/LogMasking.h"
#include "Support/SettingNameJudge.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>

namespace Drovo::DSI
{
    class IConnection;
}

namespace Drovo::ODBC
{
    class DiagManager;

    typedef std::set<Support::drovo_wstring, Support::CaseInsensitiveKeyLess> SettingKeySet;

    // The request handed to the data store and the dialog. It starts from a copy of the master
    // settings; ApplyToMaster writes the changes made through it back, every changed or added
    // key becoming user input, and drops master keys that were removed from it.
    class ODBCConnectionSettingsRequest : public DSI::ConnectionSettingsRequest
    {
    public:
        ODBCConnectionSettingsRequest(Support::ConnSettingMap& io_masterSettings,
                                      const Support::ConnSettingMap& in_odbcSectionSettings,
                                      const SettingKeySet& in_userInputKeys);

        const DSI::DSIConnSettingRequestMap& GetOdbcSectionSettings() const override;
        bool HasOdbcSectionSettings() const { return true; }
        bool IsODBCConnectRequest() const { return true; }
        bool IsUserInputSetting(const Support::drovo_wstring& in_key) const;

        // Unchanged when the master holds an equal value; else sets it and marks it user input.
        void SetSetting(const Support::drovo_wstring& in_key, const Support::Variant& in_value);
        void RemoveSetting(const Support::drovo_wstring& in_key);

        void ApplyToMaster();
        const SettingKeySet& GetUserInputKeys() const { return m_userInputKeys; }

    private:
        Support::ConnSettingMap& m_masterSettings;
        const Support::ConnSettingMap& m_odbcSectionSettings;
        SettingKeySet m_userInputKeys;
    };

    class ConnectionSettings
    {
    public:
        // Empty, flagged clear (used by Clone).
        ConnectionSettings(DSI::IConnection* in_connection, DiagManager* in_diags);

        // SQLDriverConnect and SQLBrowseConnect: loads the string. Throws "InvalidConnStr" when
        // it names neither DRIVER nor DSN, and the parser's and reader's errors.
        ConnectionSettings(const Support::drovo_wstring& in_connectionString, DSI::IConnection* in_connection,
                           DiagManager* in_diags);

        // SQLConnect: DSN, UID and PWD (null UID/PWD are absent; empty ones are stored).
        ConnectionSettings(const Support::drovo_wstring& in_dsn, const Support::drovo_wstring& in_uid,
                           const Support::drovo_wstring& in_pwd, DSI::IConnection* in_connection,
                           DiagManager* in_diags);

        ConnectionSettings(const ConnectionSettings&) = delete;
        ConnectionSettings& operator=(const ConnectionSettings& in_other);
        std::unique_ptr<ConnectionSettings> Clone() const;

        void LoadSettings(const Support::drovo_wstring& in_connectionString);

        // Asks the data store what is still missing. Throws 08001 "UnableToEstConn" with the
        // list of keys it asks for again.
        void UpdateSettings();

        // Prompts until nothing required is missing: 0 (SQL_SUCCESS) or 100 (SQL_NO_DATA) when
        // the user cancelled. in_driverCompletion 3 (SQL_DRIVER_COMPLETE_REQUIRED) asks only for
        // required settings. A value the dialog changed replaces the connection string's own in
        // the output connection string, brace-quoted when it holds a separator.
        std::int16_t UpdateSettingsWithDialog(void* in_window, std::uint16_t in_driverCompletion);

        // Browse input: false (nothing changed) when it does not answer every required setting
        // or a value is not allowed; throws "NonRequestedConnAttr" / "ConnAttrAlreadyPresent".
        bool AddAdditionalSettings(const Support::drovo_wstring& in_input);
        bool CheckRequestCSMap(const Support::ConnSettingMap& in_input);

        bool IsRequiredUnknownSettingsEmpty() const { return m_requiredUnknownSettings.empty(); }
        Support::drovo_wstring GetMissingRequiredSettingsAsString() const;
        Support::drovo_wstring GetMissingCredentialsAsString() const;

        std::unique_ptr<ODBCConnectionSettingsRequest> CreateSettingsRequest();

        // Throws HY000 "GenErr" while a required setting is unknown.
        Support::drovo_wstring GetResultConnectionString();

        // The result connection string (true) or, while required settings are missing, the
        // browse string (false), copied into the application's buffer of in_bufferLength bytes.
        bool WriteOutputString(bool& out_truncated, void* out_buffer, std::int16_t in_bufferLength,
                               std::int16_t* out_length);
        Support::drovo_wstring GetBrowseString() const;

        void RemoveExceptDSNOrDriver();
        void RemoveCredentials();

        bool IsSettingClear() const { return m_isSettingClear; }
        bool IsDriverConnection() const { return m_isDriverConnection; }

        const Support::ConnSettingMap& GetMasterSettings() const { return m_masterSettings; }
        const Support::ConnSettingMap& GetUserInputSettings() const { return m_userInputSettings; }
        const Support::ConnSettingMap& GetOdbcSectionSettings() const { return m_odbcSectionSettings; }
        const Support::DSIConnSettingResponseMap& GetRequiredUnknownSettings() const
        {
            return m_requiredUnknownSettings;
        }
        const Support::DSIConnSettingResponseMap& GetOptionalUnknownSettings() const
        {
            return m_optionalUnknownSettings;
        }

    private:
        void InitializeFromDSN(const Support::drovo_wstring& in_dsn);
        bool LoadFromOdbcIni(const Support::drovo_wstring& in_section, Support::ConnSettingMap& io_settings);
        void MergeIntoMasterSettings(const Support::ConnSettingMap& in_settings);
        void MergeMapContents(Support::DSIConnSettingResponseMap& io_response);
        bool CompareRequestResponseMaps(const Support::ConnSettingMap& in_request,
                                        const Support::DSIConnSettingResponseMap& in_response,
                                        Support::drovo_wstring& io_list);
        void LogMasterSettings(const char* in_function, const char* in_format);
        // Sensitive for the data store, and UID and PWD always.
        bool IsSensitiveKey(const Support::drovo_wstring& in_key) const;
        // The values in_text gives to sensitive keys, wherever the parse puts them, held masked by
        // the handle's diagnostics (DiagManager::HoldMasked) before anything quotes the text. True
        // when the text holds a sensitive key's value.
        bool HoldSecretsOf(const Support::drovo_wstring& in_text);
        // A secret mistyped in a connection string (an undoubled "}" in braces, a ";" or "="
        // unbraced) is cut by the parse, and its rest becomes settings of their own, of names the
        // data store does not read: "ClientSecret={Ab}cdEFGH12};Timeout=60" gives the name
        // "cdEFGH12};Timeout", "ProxyPwd=Pa;ss=word99" the value "word99". In settings parsed from
        // a text that holds a secret setting (in_holdsSecret, or one of in_written), a setting of
        // a name the data store does not read is taken for a piece of a secret where it may be
        // one: written after a secret with no setting of a known name between, right after a
        // braced value that closed before more text, or of a name no setting is written under
        // (holding ";", "{", "}", "="). Its name and value are written "***" in the settings lines
        // and held masked (the first MISTYPED_HELD of them) in every line and diagnostic, as a
        // secret's value is. Every other such setting is named: a typo in a harmless setting is
        // found in the log. A name that is a near miss of one the data store reads is named once
        // at WARNING with the setting it resembles (a secret's near miss is a secret itself).
        void HoldMistypedPieces(const std::vector<Support::ConnectionSettingParser::WrittenSetting>& in_written,
                                bool in_holdsSecret);
        // A secret's, a near miss of a secret's (IConnection::IsSecretSettingName), and PWD always.
        bool IsSecretKey(const Support::drovo_wstring& in_key) const;
        // Parses in_text into the maps; the pieces of a secret are held whether the parse ends in
        // a refusal or not.
        bool ParseHoldingPieces(const Support::drovo_wstring& in_text, Support::ConnSettingMap& out_settings,
                                Support::ConnSettingMap& out_rawSettings, bool in_holdsSecret);
        static constexpr std::size_t MISTYPED_HELD = 64;
        // The name as the settings lines write it: "***" for a name no one writes (holding ";",
        // "{", "}" or "=", or longer than SHOWN_NAME_LONGEST), one taken for a piece of a secret,
        // and one that holds a run of a held value.
        Support::drovo_wstring Shown(const Support::drovo_wstring& in_key) const;
        static constexpr std::size_t SHOWN_NAME_LONGEST = 256;
        bool HoldsRunOfHeldValue(const Support::drovo_wstring& in_key) const;
        // Held masked in every line and diagnostic (DiagManager::HoldMasked), and kept for the
        // settings lines' names (the first ones).
        void HoldValues(const std::vector<std::string>& in_values);
        // What the data store's judge says of a name, judged once a name.
        const Support::SettingNameVerdict& Verdict(const Support::drovo_wstring& in_key) const;
        Support::drovo_wstring Masked(const Support::drovo_wstring& in_key, const Support::Variant& in_value);
        void Clear();
        void ClearUnknownSettings();
        std::int32_t GetCompareMode() const { return m_compareMode; }

        DSI::IConnection* m_connection;
        DiagManager* m_diags;
        std::int32_t m_compareMode;
        Support::ConnSettingMap m_masterSettings;
        Support::DSIConnSettingResponseMap m_requiredUnknownSettings;
        Support::DSIConnSettingResponseMap m_optionalUnknownSettings;
        Support::ConnSettingMap m_userInputSettings;
        Support::ConnSettingMap m_odbcSectionSettings;
        bool m_isSettingClear;
        bool m_isDriverConnection;
        // HoldMistypedPieces: the names taken for pieces of a secret, and what is held masked.
        SettingKeySet m_mistypedNames;
        Support::LogSecrets m_mistypedPieces;
        // The near misses already named at WARNING.
        SettingKeySet m_warnedNames;
        // The values held (HoldValues) that a shown name may not hold a run of.
        std::vector<std::string> m_heldValues;
        mutable std::map<Support::drovo_wstring, Support::SettingNameVerdict, Support::CaseInsensitiveKeyLess> m_verdicts;
    };
}

#endif
