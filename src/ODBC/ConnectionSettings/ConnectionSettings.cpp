/*
 * Gathers the settings of one connection from a connection string, or from a DSN, user and
 * password, adds the data source's, and settles with the data store which are still wanted.
 * m_masterSettings holds what the connection is made with and m_userInputSettings what goes into
 * the output string; the data store's open questions sit in the required and optional unknown
 * maps. Loading comes first, then UpdateSettings, then a dialog or further browse input while
 * required settings remain, then WriteOutputString. Secrets, and text that may be the rest of one,
 * are held so that log lines and diagnostics can mask them.
 */
#include "ODBC/ConnectionSettings/ConnectionSettings.h"

#include "DSI/Core/HiddenSettingValues.h"
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Logging/IOwnLogHold.h"
#include "ODBC/Connection/ConnectionSemantics.h"
#include "ODBC/ConnectionSettings/ODBCIniReader.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/DrovoWStringHelper.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/Exceptions/InvalidArgumentException.h"
#include "Support/ILogger.h"
#include "Support/SQLState.h"
#include "Support/SupportError.h"

#include <string>

namespace Drovo::ODBC
{
    using Support::ConnectionSettingParser;
    using Support::ConnSettingMap;
    using Support::drovo_wstring;
    using Support::DSIConnSettingResponseMap;
    using Support::Variant;

    namespace
    {
        constexpr const char* NS = "Drovo::ODBC";
        constexpr const char* CLS = "ConnectionSettings";
        const char16_t* const MASK = u"***";

        // UID and PWD are secrets whatever the data store says about them.
        bool IsCredentialKey(const drovo_wstring& in_key)
        {
            return in_key.IsEqualIgnoreCase(drovo_wstring(u"UID")) || in_key.IsEqualIgnoreCase(drovo_wstring(u"PWD"));
        }

        // A name as a person writes one: letters, digits, blanks, "_", "-", ".". A name holding
        // ";", "{", "}" or "=" is text the parse cut where its writer meant otherwise.
        bool IsWrittenAsAName(const drovo_wstring& in_key)
        {
            // The text is walked as UTF-8 bytes. The four characters looked for are ASCII, and no
            // byte of a longer UTF-8 sequence can equal one, so other letters in a name pass.
            for (const char c : in_key.GetAsUTF8())
            {
                if ((';' == c) || ('{' == c) || ('}' == c) || ('=' == c))
                {
                    return false;
                }
            }
            return true;
        }

        std::string Utf8(const drovo_wstring& in_text)
        {
            return in_text.GetAsUTF8();
        }

        // "{[a] [b]}" over the keys.
        drovo_wstring KeyList(const std::vector<drovo_wstring>& in_keys)
        {
            // No keys still give "{}", so a caller that wants an empty text for an empty list
            // tests for that itself, as GetMissingCredentialsAsString does.
            std::u16string list = u"{";
            for (std::size_t i = 0; i < in_keys.size(); ++i)
            {
                if (0 != i)
                {
                    list += u" ";
                }
                list += u"[" + in_keys[i].GetAsPlatformWString() + u"]";
            }
            list += u"}";
            return drovo_wstring(list);
        }

        // A value is allowed when the first allowed value is "?" or it equals one of them exactly.
        bool IsAllowedValue(const Support::ConnectionSetting& in_setting, const Variant& in_value)
        {
            const std::vector<Variant>& allowed = in_setting.GetValues();
            if (allowed.empty())
            {
                // No list to check against: nothing can be refused.
                return true;
            }
            if (allowed.front().GetWStringValue() == drovo_wstring(u"?"))
            {
                return true;
            }
            for (const Variant& value : allowed)
            {
                if (value.GetWStringValue() == in_value.GetWStringValue())
                {
                    return true;
                }
            }
            return false;
        }
    }

    // ---- ODBCConnectionSettingsRequest ----

    ODBCConnectionSettingsRequest::ODBCConnectionSettingsRequest(ConnSettingMap& io_masterSettings,
                                                                 const ConnSettingMap& in_odbcSectionSettings,
                                                                 const SettingKeySet& in_userInputKeys)
        : DSI::ConnectionSettingsRequest(io_masterSettings), m_masterSettings(io_masterSettings),
          m_odbcSectionSettings(in_odbcSectionSettings), m_userInputKeys(in_userInputKeys)
    {
    }

    const DSI::DSIConnSettingRequestMap& ODBCConnectionSettingsRequest::GetOdbcSectionSettings() const
    {
        return m_odbcSectionSettings;
    }

    bool ODBCConnectionSettingsRequest::IsUserInputSetting(const drovo_wstring& in_key) const
    {
        return m_userInputKeys.end() != m_userInputKeys.find(in_key);
    }

    // Writes a value to the master map and to the request, and marks its key as user input. A
    // value that equals the held one in content and type changes nothing and is not marked, which
    // is how a data source's value left alone in the dialog stays unmarked.
    void ODBCConnectionSettingsRequest::SetSetting(const drovo_wstring& in_key, const Variant& in_value)
    {
        const auto found = m_masterSettings.find(in_key);
        if ((m_masterSettings.end() != found) && (found->second == in_value) &&
            (found->second.GetValueType() == in_value.GetValueType()))
        {
            return;
        }
        m_masterSettings.insert_or_assign(in_key, in_value);
        SetConnectionSetting(in_key, in_value);
        m_userInputKeys.insert(in_key);
    }

    void ODBCConnectionSettingsRequest::RemoveSetting(const drovo_wstring& in_key)
    {
        m_masterSettings.erase(in_key);
        m_userInputKeys.erase(in_key);
    }

    // Makes the master map match the request's settings: the first loop adds or changes, the
    // second drops what the request no longer has. With master {DSN, UID, PWD} and a request of
    // {DSN, UID}, PWD is erased from both the master map and the user-input keys.
    void ODBCConnectionSettingsRequest::ApplyToMaster()
    {
        const DSI::DSIConnSettingRequestMap& requested = GetConnectionSettings();
        for (const auto& entry : requested)
        {
            SetSetting(entry.first, entry.second);
        }
        for (auto it = m_masterSettings.begin(); it != m_masterSettings.end();)
        {
            if (requested.end() == requested.find(it->first))
            {
                // The key goes from the set first, for it->first is gone once the master entry is
                // erased. erase returns the next entry, so the loop does not step again here.
                m_userInputKeys.erase(it->first);
                it = m_masterSettings.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }

    // ---- ConnectionSettings: construction and loading ----

    ConnectionSettings::ConnectionSettings(DSI::IConnection* in_connection, DiagManager* in_diags)
        : m_connection(in_connection), m_diags(in_diags), m_compareMode(GetSettingsCompareMode(in_connection)),
          m_masterSettings(Support::CaseInsensitiveKeyLess(m_compareMode)),
          m_requiredUnknownSettings(Support::CaseInsensitiveKeyLess(m_compareMode)),
          m_optionalUnknownSettings(Support::CaseInsensitiveKeyLess(m_compareMode)),
          m_userInputSettings(Support::CaseInsensitiveKeyLess(m_compareMode)),
          m_odbcSectionSettings(Support::CaseInsensitiveKeyLess(m_compareMode)), m_isSettingClear(true),
          m_isDriverConnection(true), m_mistypedNames(Support::CaseInsensitiveKeyLess(m_compareMode)),
          m_warnedNames(Support::CaseInsensitiveKeyLess(m_compareMode)), m_verdicts(Support::CaseInsensitiveKeyLess(0))
    {
    }

    ConnectionSettings::ConnectionSettings(const drovo_wstring& in_connectionString, DSI::IConnection* in_connection,
                                           DiagManager* in_diags)
        : ConnectionSettings(in_connection, in_diags)
    {
        LoadSettings(in_connectionString);
    }

    // Loads from separate arguments, with no string to parse. Comparison mode 0 is used throughout
    // rather than the one GetSettingsCompareMode gives, and the connection is marked as one made
    // by DSN. in_connection must not be null, for its log is asked for at once.
    ConnectionSettings::ConnectionSettings(const drovo_wstring& in_dsn, const drovo_wstring& in_uid,
                                           const drovo_wstring& in_pwd, DSI::IConnection* in_connection,
                                           DiagManager* in_diags)
        : m_connection(in_connection), m_diags(in_diags), m_compareMode(0),
          m_masterSettings(Support::CaseInsensitiveKeyLess(0)),
          m_requiredUnknownSettings(Support::CaseInsensitiveKeyLess(0)),
          m_optionalUnknownSettings(Support::CaseInsensitiveKeyLess(0)),
          m_userInputSettings(Support::CaseInsensitiveKeyLess(0)),
          m_odbcSectionSettings(Support::CaseInsensitiveKeyLess(0)), m_isSettingClear(true),
          m_isDriverConnection(false), m_mistypedNames(Support::CaseInsensitiveKeyLess(0)),
          m_warnedNames(Support::CaseInsensitiveKeyLess(0)), m_verdicts(Support::CaseInsensitiveKeyLess(0))
    {
        Support::ILogger* const log = m_connection->GetLog();
        const drovo_wstring dsnKey(u"DSN");
        m_masterSettings.insert_or_assign(dsnKey, Variant(in_dsn));
        m_userInputSettings.insert_or_assign(dsnKey, Variant(in_dsn));
        INFO_LOG(log, NS, CLS, "ConnectionSettings", "DSN = \"%s\"", Utf8(in_dsn).c_str());

        bool ignoreEmptyUid = false;
        bool ignoreEmptyPwd = false;
        // A null argument means that none was given and stores nothing. An empty one is stored as
        // an empty value unless the connection asks to ignore it, so UID "" with ignoreEmptyUid
        // false puts an empty UID in both maps, which then hides the data source's UID.
        IgnoreEmptyUidPwd(m_connection, ignoreEmptyUid, ignoreEmptyPwd);
        if (!in_uid.IsNull() && (!in_uid.IsEmpty() || !ignoreEmptyUid))
        {
            const drovo_wstring key(u"UID");
            m_masterSettings.insert_or_assign(key, Variant(in_uid));
            m_userInputSettings.insert_or_assign(key, Variant(in_uid));
            const std::string shown = IsSensitiveKey(key) ? "*****" : Utf8(in_uid);
            INFO_LOG(log, NS, CLS, "ConnectionSettings", "UID = \"%s\"", shown.c_str());
        }
        if (!in_pwd.IsNull() && (!in_pwd.IsEmpty() || !ignoreEmptyPwd))
        {
            const drovo_wstring key(u"PWD");
            m_masterSettings.insert_or_assign(key, Variant(in_pwd));
            m_userInputSettings.insert_or_assign(key, Variant(in_pwd));
            INFO_LOG(log, NS, CLS, "ConnectionSettings", "PWD specified.");
        }
        // Runs after the arguments are stored: the merge keeps keys already present, so a UID
        // given here wins over the one in the data source.
        InitializeFromDSN(in_dsn);
        LoadFromOdbcIni(drovo_wstring(u"ODBC"), m_odbcSectionSettings);
        m_isSettingClear = false;
    }

    // Copies the settings together with what masking relies on, so that the copy hides what the
    // source hid. The connection and diagnostics are pointers and end up shared. A member added to
    // the class must be added here, or Clone loses it.
    ConnectionSettings& ConnectionSettings::operator=(const ConnectionSettings& in_other)
    {
        if (this != &in_other)
        {
            m_connection = in_other.m_connection;
            m_diags = in_other.m_diags;
            m_compareMode = in_other.m_compareMode;
            m_masterSettings = in_other.m_masterSettings;
            m_requiredUnknownSettings = in_other.m_requiredUnknownSettings;
            m_optionalUnknownSettings = in_other.m_optionalUnknownSettings;
            m_userInputSettings = in_other.m_userInputSettings;
            m_odbcSectionSettings = in_other.m_odbcSectionSettings;
            m_isSettingClear = in_other.m_isSettingClear;
            m_isDriverConnection = in_other.m_isDriverConnection;
            m_mistypedNames = in_other.m_mistypedNames;
            m_mistypedPieces = in_other.m_mistypedPieces;
            m_heldValues = in_other.m_heldValues;
            m_verdicts = in_other.m_verdicts;
            m_warnedNames = in_other.m_warnedNames;
        }
        return *this;
    }

    // The new object is built empty over the same connection and diagnostics, then filled by
    // assignment, so nothing is parsed or read from the ini again. Both pointers must outlive the
    // copy as well.
    std::unique_ptr<ConnectionSettings> ConnectionSettings::Clone() const
    {
        std::unique_ptr<ConnectionSettings> copy(new ConnectionSettings(m_connection, m_diags));
        *copy = *this;
        return copy;
    }

    // Though const, this adds to m_verdicts, so calls on one object from two threads need a lock
    // outside. The reference points into that map: it stays good while the entry does, and
    // operator= replaces the map.
    const Support::SettingNameVerdict& ConnectionSettings::Verdict(const drovo_wstring& in_key) const
    {
        // Judged once a name: the settings lines of a connect name each setting several times.
        const auto found = m_verdicts.find(in_key);
        if (m_verdicts.end() != found)
        {
            return found->second;
        }
        return m_verdicts.emplace(in_key, m_connection->JudgeSettingName(in_key)).first->second;
    }

    // Any one reason is enough to mask: a name not known to be harmless, a credential, a secret's
    // name, a value hidden for that name, or a name the parse made from cut text. The last needs
    // HoldMistypedPieces to have run, so settings are logged after the parse.
    drovo_wstring ConnectionSettings::Masked(const drovo_wstring& in_key, const Variant& in_value)
    {
        const drovo_wstring value = in_value.GetWStringValue();
        // Only a value under a name known to be harmless is shown.
        return (!Verdict(in_key).IsValueShown() || IsSensitiveKey(in_key) || IsSecretKey(in_key) ||
                DSI::IsHiddenSettingValue(in_key, value) || (m_mistypedNames.end() != m_mistypedNames.find(in_key)))
                   ? drovo_wstring(MASK)
                   : value;
    }

    drovo_wstring ConnectionSettings::Shown(const drovo_wstring& in_key) const
    {
        // A name is shown only as a person writes one, and holding no run of a held value: a name
        // the parse made of a cut secret's rest shows neither its rest nor its neighbour's.
        const bool isShown = (m_mistypedNames.end() == m_mistypedNames.find(in_key)) && IsWrittenAsAName(in_key) &&
                             !HoldsRunOfHeldValue(in_key);
        return isShown ? in_key : drovo_wstring(MASK);
    }

    // Slides a window of RUN bytes over the name and looks for it in the held values. Were RUN 4,
    // "xEFGHy" would be tried as "xEFG", "EFGH" and "FGHy", and a held "cdEFGH12" contains the
    // second, so the name is hidden. A name shorter than RUN has no window and passes.
    bool ConnectionSettings::HoldsRunOfHeldValue(const drovo_wstring& in_key) const
    {
        const std::string name = in_key.GetAsUTF8();
        constexpr std::size_t RUN = Support::LogSecrets::MIN_LENGTH;
        // No writer types a name this long: it is text the parse cut, shown as no name.
        if (name.size() > SHOWN_NAME_LONGEST)
        {
            return true;
        }
        // Written as a sum, since name.size() - RUN would wrap round to a huge number for a short
        // name.
        for (std::size_t at = 0; (at + RUN) <= name.size(); ++at)
        {
            const std::string_view run(name.data() + at, RUN);
            for (const std::string& value : m_heldValues)
            {
                if (std::string::npos != value.find(run))
                {
                    return true;
                }
            }
        }
        return false;
    }

    // Keeps values for two readers. m_heldValues serves the name check above and takes just those
    // long enough to hold a run, up to twice MISTYPED_HELD, which bounds the search. The
    // diagnostics get the list whole, short values included.
    void ConnectionSettings::HoldValues(const std::vector<std::string>& in_values)
    {
        for (const std::string& value : in_values)
        {
            if ((value.size() >= Support::LogSecrets::MIN_LENGTH) && (m_heldValues.size() < MISTYPED_HELD * 2))
            {
                m_heldValues.push_back(value);
            }
        }
        if ((nullptr != m_diags) && !in_values.empty())
        {
            m_diags->HoldMasked(in_values);
        }
    }

    // The result tells whether the text held any secret value. Callers that parse the same text
    // pass it on to ParseHoldingPieces, where it decides whether odd names may be the rest of a
    // secret.
    bool ConnectionSettings::HoldSecretsOf(const drovo_wstring& in_text)
    {
        const std::vector<std::string> values = ConnectionSettingParser::SecretValuesByKeyName(
            in_text, [this](const drovo_wstring& in_key) { return IsSecretKey(in_key); });
        HoldValues(values);
        return !values.empty();
    }

    // Looks through the settings in the order written for text that belongs to a secret the parse
    // cut in two, and for names that nearly match a known one. A suspect name goes to
    // m_mistypedNames, so Shown and Masked hide it, and its pieces and value are held. With PWD,
    // then an unknown Xy12, then a Timeout the driver reads, Xy12 is suspect because it follows
    // the secret, and Timeout ends the run: a later unknown name, plainly written after a
    // separator, is not suspect.
    void ConnectionSettings::HoldMistypedPieces(const std::vector<ConnectionSettingParser::WrittenSetting>& in_written,
                                                bool in_holdsSecret)
    {
        Support::ILogger* const log = m_connection->GetLog();
        bool holdsSecret = in_holdsSecret;
        // Settled over the whole list before the main loop, so that a cut name standing before the
        // secret's is judged with the secret known.
        for (const ConnectionSettingParser::WrittenSetting& setting : in_written)
        {
            holdsSecret = holdsSecret || IsSecretKey(setting.m_key);
        }
        // Whether the settings read since the last secret, of names the data store does not read,
        // may be its rest.
        bool isAfterSecret = false;
        std::vector<std::string> pieces;
        // Held as a secret's, a bounded number of them: a string of thousands of such settings
        // holds no more than the first ones, and what a line's masking searches for stays bounded.
        const auto hold = [this, &pieces](const drovo_wstring& in_piece)
        {
            if ((m_mistypedPieces.Values().size() < MISTYPED_HELD) && !in_piece.IsEmpty())
            {
                m_mistypedPieces.Add(in_piece.GetAsUTF8());
                pieces.push_back(in_piece.GetAsUTF8());
            }
        };
        // A name the parse made of a cut value is held piece by piece, each between the characters
        // that cut it ("cdEFGH12};Timeout" holds "cdEFGH12"): a line that quotes one piece alone
        // is masked. A piece that is itself a harmless name is no secret.
        const auto holdPieces = [this, &hold](const drovo_wstring& in_key)
        {
            std::u16string part;
            const std::u16string& name = in_key.GetAsPlatformWString();
            // Runs one position past the end, so that the end counts as a cut and the last part is
            // handled like the others.
            for (std::size_t at = 0; at <= name.size(); ++at)
            {
                const bool isCut = (at == name.size()) || (u';' == name[at]) || (u'{' == name[at]) ||
                                   (u'}' == name[at]) || (u'=' == name[at]);
                if (!isCut)
                {
                    part.push_back(name[at]);
                    continue;
                }
                // An uncut name is held without asking whether it is harmless; a part of a cut one
                // is left out if it is judged harmless. "cdEFGH12};Timeout" gives "cdEFGH12", an
                // empty part that hold drops, and "Timeout", which is not held if the data store
                // knows it as harmless.
                if ((part.size() == name.size()) || part.empty() ||
                    !m_connection->JudgeSettingName(drovo_wstring(part)).IsHarmless())
                {
                    hold(drovo_wstring(part));
                }
                part.clear();
            }
        };
        for (const ConnectionSettingParser::WrittenSetting& setting : in_written)
        {
            const drovo_wstring& key = setting.m_key;
            const Support::SettingNameVerdict& verdict = Verdict(key);
            const std::string resembled = verdict.Resembles(key);
            if (IsSecretKey(key))
            {
                isAfterSecret = true;
            }
            // A name the driver reads as spelt is no piece and needs no warning. It also resets
            // the run: a secret opens it, another setting closes it.
            if (verdict.IsReadAsWritten(key))
            {
                isAfterSecret = IsSecretKey(key);
                continue;
            }
            const bool isNamed = !resembled.empty() || (Support::SettingNameKind::Common == verdict.m_kind);
            // A setting is suspect only where the text holds a secret and the name is not a
            // secret's own. Then one sign is enough: no separator stood before it, the name holds
            // a cutting character, or it follows the secret and resembles nothing known. A near
            // miss of a known name in its proper place is thus warned about below and not masked
            // as a piece.
            const bool mayBePiece = holdsSecret && !IsSecretKey(key) &&
                                    (!setting.m_isAfterSeparator || !IsWrittenAsAName(key) || (isAfterSecret && !isNamed));
            // insert reports whether the name is new, so a name is warned about once however often
            // settings are loaded.
            if (!mayBePiece && !resembled.empty() && m_warnedNames.insert(key).second)
            {
                const std::string line = "The setting \"" + Utf8(key) + "\" is not read by the driver: it resembles \"" +
                                         resembled + "\"" +
                                         (IsSecretKey(key) ? ", and its value is masked as a secret's." : ".");
                WARNING_LOG(log, NS, CLS, "LoadSettings", "%s", line.c_str());
                // Its writer looks for it in the connection's own log, which opens as it connects.
                if (auto* const own = dynamic_cast<DSI::IOwnLogHold*>(log))
                {
                    own->HoldUntilOwnLogOpens(Support::LOG_WARNING, NS, CLS, "LoadSettings", line);
                }
            }
            if (IsSecretKey(key))
            {
                // A secret's name the parse joined to the rest of the secret before it
                // ("Ab}cd...};KeyFilePath"): its value is masked as a secret's, and the rest in its
                // name is held as a piece.
                if (!IsWrittenAsAName(key))
                {
                    m_mistypedNames.insert(key);
                    holdPieces(key);
                }
                continue;
            }
            if (isNamed)
            {
                // A setting of a known name's near miss or of another driver's ends the run: what
                // follows it was written after it, not after the secret.
                isAfterSecret = isAfterSecret && mayBePiece;
            }
            if (!mayBePiece)
            {
                // A value under a name no one knows may be a secret all the same: masked and held.
                if (verdict.IsValueHeld())
                {
                    hold(setting.m_value);
                }
                continue;
            }
            m_mistypedNames.insert(key);
            holdPieces(key);
            hold(setting.m_value);
        }
        // Also where a statement line or a diagnostic quotes a piece, as a held secret is.
        HoldValues(pieces);
    }

    // Parses the text and holds suspect pieces whether the parse succeeds or throws. On a refusal
    // the settings noted so far are still looked through before the exception goes on, because its
    // message may quote a piece. The result is the parser's own, which LoadSettings takes as the
    // mark of a driver connection.
    bool ConnectionSettings::ParseHoldingPieces(const drovo_wstring& in_text, ConnSettingMap& out_settings,
                                                ConnSettingMap& out_rawSettings, bool in_holdsSecret)
    {
        std::vector<ConnectionSettingParser::WrittenSetting> written;
        bool isDriverFirst = false;
        try
        {
            isDriverFirst = ConnectionSettingParser::ParseConnectionString(
                in_text, out_settings, out_rawSettings, &written,
                [this](const drovo_wstring& in_name) { return Verdict(in_name).IsReadAsWritten(in_name); });
        }
        catch (...)
        {
            HoldMistypedPieces(written, in_holdsSecret);
            throw;
        }
        HoldMistypedPieces(written, in_holdsSecret);
        return isDriverFirst;
    }

    // Replaces all settings with those of the string. The secrets are held first, then the string
    // is parsed, then the data source and the ODBC section are read. m_isSettingClear turns false
    // on the last line, so a load that throws part way leaves it true and RemoveExceptDSNOrDriver
    // then does nothing.
    void ConnectionSettings::LoadSettings(const drovo_wstring& in_connectionString)
    {
        Clear();
        // Before the parse: its refusal, a reader's or a log line may quote any part of the text.
        const bool holdsSecret = HoldSecretsOf(in_connectionString);
        m_isDriverConnection = ParseHoldingPieces(in_connectionString, m_masterSettings, m_userInputSettings, holdsSecret);

        Support::ILogger* const log = m_connection->GetLog();
        if (Support::Impl::WillLogOrTr4ce(log, Support::LOG_INFO))
        {
            for (const auto& entry : m_masterSettings)
            {
                INFO_LOG(log, NS, CLS, "LoadSettings", "ConnString setting: \"%s\" = \"%s\"",
                         Utf8(Shown(entry.first)).c_str(), Utf8(Masked(entry.first, entry.second)).c_str());
            }
        }

        // A driver connection reads no data source here, even if the string has a DSN too.
        // Otherwise the DSN is what names the target, so a string without one is refused.
        if (!m_isDriverConnection)
        {
            const auto dsn = m_masterSettings.find(drovo_wstring(u"DSN"));
            if (m_masterSettings.end() == dsn)
            {
                throw ODBCInternalException(ODBCMessage::InvalidConnStr);
            }
            InitializeFromDSN(drovo_wstring(dsn->second.GetWStringValue()));
        }
        LoadFromOdbcIni(drovo_wstring(u"ODBC"), m_odbcSectionSettings);
        m_isSettingClear = false;
    }

    // PWD counts as a secret whatever the verdict says. UID is not listed, so it is masked through
    // IsSensitiveKey but is treated as a secret only if its verdict says so.
    bool ConnectionSettings::IsSecretKey(const drovo_wstring& in_key) const
    {
        return in_key.IsEqualIgnoreCase(drovo_wstring(u"PWD")) || Verdict(in_key).IsSecret();
    }

    bool ConnectionSettings::IsSensitiveKey(const drovo_wstring& in_key) const
    {
        return IsCredentialKey(in_key) || m_connection->IsSensitiveAttribute(in_key);
    }

    // Reads the data source into a map of its own first and merges after, so values already in
    // m_masterSettings stay and win. m_userInputSettings is not touched: what the data source gave
    // is not put into the output string from here.
    void ConnectionSettings::InitializeFromDSN(const drovo_wstring& in_dsn)
    {
        ConnSettingMap fromDataSource{Support::CaseInsensitiveKeyLess(m_compareMode)};
        LoadFromOdbcIni(in_dsn, fromDataSource);
        MergeIntoMasterSettings(fromDataSource);
        Support::ILogger* const log = m_connection->GetLog();
        if (Support::Impl::WillLogOrTr4ce(log, Support::LOG_INFO))
        {
            for (const auto& entry : m_masterSettings)
            {
                INFO_LOG(log, NS, CLS, "InitializeFromDSN", "Master setting: \"%s\" = \"%s\"",
                         Utf8(Shown(entry.first)).c_str(), Utf8(Masked(entry.first, entry.second)).c_str());
            }
        }
    }

    // Reads one section, then logs, holds and converts its entries in one pass. The ODBC section
    // is exempt: its names and values are logged as they stand and get no sensitive handling. The
    // log line comes before HandleSensitiveSetting, while the value is still as the ini gave it.
    // io_settings should come in empty, for the loop goes over all its entries and would handle
    // earlier ones again.
    bool ConnectionSettings::LoadFromOdbcIni(const drovo_wstring& in_section, ConnSettingMap& io_settings)
    {
        Support::ILogger* const log = m_connection->GetLog();
        ODBCIniReader::GetKeyValuePairs(ODBC_INI, in_section, io_settings, log);
        const bool isOdbcSection = in_section.IsEqualIgnoreCase(drovo_wstring(u"ODBC"));
        for (auto& entry : io_settings)
        {
            const bool sensitive = !isOdbcSection && IsSensitiveKey(entry.first);
            // A secret under a near miss of its name, or a value under a name no one knows, written
            // by hand into the entry, is masked and held as a secret is.
            const bool isHeld = !isOdbcSection && !sensitive && Verdict(entry.first).IsValueHeld();
            if (!isOdbcSection)
            {
                // A data source's value may hold a secret setting of its own written into it.
                HoldSecretsOf(entry.second.GetWStringValue());
            }
            if (isHeld)
            {
                HoldValues({entry.second.GetWStringValue().GetAsUTF8()});
            }
            const bool hidden = sensitive || isHeld || (!isOdbcSection && !Verdict(entry.first).IsValueShown()) ||
                                (!isOdbcSection && DSI::IsHiddenSettingValue(entry.first, entry.second.GetWStringValue()));
            INFO_LOG(log, NS, CLS, "LoadSettings", "%s setting: \"%s\" = \"%s\"", Utf8(in_section).c_str(),
                     Utf8(isOdbcSection ? entry.first : Shown(entry.first)).c_str(),
                     hidden ? "***" : Utf8(entry.second.GetWStringValue()).c_str());
            if (sensitive)
            {
                // HandleSensitiveSetting gets a copy of the value, which replaces the entry's own
                // once it returns. It also gets io_settings while this loop walks it, so it must
                // not erase the entry at hand.
                drovo_wstring value(entry.second.GetWStringValue());
                try
                {
                    HandleSensitiveSetting(m_connection, entry.first, value, io_settings);
                }
                catch (const Support::ErrorException&)
                {
                    ERROR_LOG(log, NS, CLS, "LoadSettings", "Sensitive key handling failed for key \"%s\".",
                              Utf8(entry.first).c_str());
                    throw;
                }
                entry.second = Variant(value);
            }
        }
        return isOdbcSection;
    }

    void ConnectionSettings::MergeIntoMasterSettings(const ConnSettingMap& in_settings)
    {
        for (const auto& entry : in_settings)
        {
            // emplace keeps an existing key: the connection string wins over the data source.
            m_masterSettings.emplace(entry.first, entry.second);
        }
    }

    // Empties the settings but not the held values, the mistyped names or the verdicts, so text
    // read earlier stays masked after a reload.
    void ConnectionSettings::Clear()
    {
        m_isSettingClear = true;
        m_masterSettings.clear();
        m_userInputSettings.clear();
        m_odbcSectionSettings.clear();
        ClearUnknownSettings();
    }

    // The two maps describe the data store's last answer and are dropped together; an empty
    // required map is what WriteOutputString takes as complete.
    void ConnectionSettings::ClearUnknownSettings()
    {
        m_requiredUnknownSettings.clear();
        m_optionalUnknownSettings.clear();
    }

    // ---- Asking the data store ----

    std::unique_ptr<ODBCConnectionSettingsRequest> ConnectionSettings::CreateSettingsRequest()
    {
        // Just the keys matter here: they mark what the user gave, so that
        // UpdateSettingsWithDialog can tell it from what the data source added.
        SettingKeySet keys{Support::CaseInsensitiveKeyLess(0)};
        for (const auto& entry : m_userInputSettings)
        {
            keys.insert(entry.first);
        }
        return std::make_unique<ODBCConnectionSettingsRequest>(m_masterSettings, m_odbcSectionSettings, keys);
    }

    // in_format must take two strings, the name and then the value. The level is tested before the
    // loop, so that no masking is done for lines that would not be written.
    void ConnectionSettings::LogMasterSettings(const char* in_function, const char* in_format)
    {
        Support::ILogger* const log = m_connection->GetLog();
        if (Support::Impl::WillLogOrTr4ce(log, Support::LOG_INFO))
        {
            for (const auto& entry : m_masterSettings)
            {
                Support::Impl::LogAndOrTr4ce(log, Support::LOG_CALL_INFO, true, __FILE__, NS, CLS, in_function,
                                             __LINE__, in_format, Utf8(Shown(entry.first)).c_str(),
                                             Utf8(Masked(entry.first, entry.second)).c_str());
            }
        }
    }

    // Sends the settings to the data store and sorts its answer. A setting that was sent with a
    // value and comes back unprocessed was not taken, and the call fails with 08001 and the names,
    // unless 01S00 is posted; one that was not sent is kept as a question for a dialog or browse
    // input. The check precedes the merge, so after a failure nothing of the answer is merged.
    void ConnectionSettings::UpdateSettings()
    {
        Support::ILogger* const log = m_connection->GetLog();
        INFO_LOG(log, NS, CLS, "UpdateSettings", "+++++ enter +++++");
        LogMasterSettings("UpdateSettings", "masterSettingsMap setting: \"%s\" = \"%s\"");

        DSIConnSettingResponseMap response{Support::CaseInsensitiveKeyLess(m_compareMode)};
        std::unique_ptr<ODBCConnectionSettingsRequest> request = CreateSettingsRequest();
        m_connection->UpdateConnectionSettings(*request, response);

        drovo_wstring list(u"");
        if (!CompareRequestResponseMaps(m_masterSettings, response, list))
        {
            throw Support::ErrorException(Support::SQLState(std::string("08001")), Support::ODBC_ERROR,
                                          RowOf(ODBCMessage::UnableToEstConn).Key(), std::vector<drovo_wstring>{list});
        }
        MergeMapContents(response);
        INFO_LOG(log, NS, CLS, "UpdateSettings", "----- exit -----");
    }

    // Collects the settings the data store asks for although the request already has them, and is
    // true when there are none. With PWD=abc sent and PWD returned unprocessed, PWD is flagged and
    // io_list becomes "{[PWD]}". An empty PWD is flagged only if an empty value would have been
    // accepted; otherwise it is an ordinary question, as is an absent one. io_list is untouched on
    // true.
    bool ConnectionSettings::CompareRequestResponseMaps(const ConnSettingMap& in_request,
                                                        const DSIConnSettingResponseMap& in_response,
                                                        drovo_wstring& io_list)
    {
        // With 01S00 posted (an invalid attribute in the string) the data store may ask again.
        const bool hasInvalidAttribute =
            (nullptr != m_diags) && m_diags->HasSQLState(Support::SQLState(std::string("01S00")));
        std::vector<drovo_wstring> flagged;
        for (const auto& entry : in_response)
        {
            if (entry.second.IsProcessed())
            {
                continue;
            }
            // A nameless setting could be neither looked up nor asked for, so it is refused even
            // after 01S00.
            if (entry.first.IsNull() || entry.first.IsEmpty())
            {
                throw ODBCInternalException(ODBCMessage::EmptyKeyNameInSettings);
            }
            const auto held = in_request.find(entry.first);
            if ((in_request.end() != held) && !hasInvalidAttribute &&
                (!held->second.GetWStringValue().IsEmpty() || entry.second.IsEmptyValueAccepted()))
            {
                flagged.push_back(entry.first);
                INFO_LOG(m_connection->GetLog(), NS, "<Namespace Scope>", "CompareRequestResponseMaps",
                         "Missing setting: \"%s\"", Utf8(entry.first).c_str());
            }
        }
        if (flagged.empty())
        {
            return true;
        }
        io_list = KeyList(flagged);
        return false;
    }

    // Sorts the answer: open questions go to the two unknown maps, settled values to the settings.
    // The unknown maps are emptied first, so they show this answer alone and nothing asked
    // earlier. io_response is empty on return.
    void ConnectionSettings::MergeMapContents(DSIConnSettingResponseMap& io_response)
    {
        Support::ILogger* const log = m_connection->GetLog();
        ClearUnknownSettings();
        for (const auto& entry : io_response)
        {
            const drovo_wstring& key = entry.first;
            const Support::ConnectionSetting& setting = entry.second;
            switch (setting.GetSettingType())
            {
                case Support::SETTING_OPTIONAL:
                    INFO_LOG(log, NS, CLS, "MergeMapContents", "Optional setting: \"%s\"", Utf8(key).c_str());
                    m_optionalUnknownSettings.insert_or_assign(key, setting);
                    break;
                case Support::SETTING_REQUIRED:
                    INFO_LOG(log, NS, CLS, "MergeMapContents", "Required setting: \"%s\"", Utf8(key).c_str());
                    m_requiredUnknownSettings.insert_or_assign(key, setting);
                    break;
                case Support::SETTING_PROCESSED:
                {
                    // A processed setting carries its one final value; with none or several there
                    // would be nothing definite to store, and front() on an empty list is
                    // undefined.
                    if (1 != setting.GetValues().size())
                    {
                        ERROR_LOG(log, NS, CLS, "MergeMapContents",
                                  "Processed setting \"%s\" has %u values, expected 1.", Utf8(key).c_str(),
                                  static_cast<unsigned>(setting.GetValues().size()));
                        throw Support::InvalidArgumentException(Support::SupportError(Support::DV_ERR_INVALID_ARG));
                    }
                    const Variant& value = setting.GetValues().front();
                    INFO_LOG(log, NS, CLS, "MergeMapContents", "Processed setting: \"%s\" = \"%s\"",
                             Utf8(Shown(key)).c_str(), Utf8(Masked(key, value)).c_str());
                    // The master map takes the value as it is and the output map takes it escaped,
                    // because the output map is written out as connection-string text.
                    m_masterSettings.insert_or_assign(key, value);
                    m_userInputSettings.insert_or_assign(
                        key, Variant(ConnectionSettingParser::EscapeValue(value.GetWStringValue())));
                    break;
                }
                default:
                    // Kinds this layer does not know are left to the data store.
                    break;
            }
        }
        io_response.clear();
    }

    // Asks the person at the dialog until the data store wants no more required settings. Each
    // round applies the dialog's values, sends them and prompts again if the new answer still has
    // a required setting; optional ones alone do not prolong it. Returns 100 when the dialog is
    // cancelled and 0 when the settings are settled, with the changed values then written to the
    // output map.
    std::int16_t ConnectionSettings::UpdateSettingsWithDialog(void* in_window, std::uint16_t in_driverCompletion)
    {
        Support::ILogger* const log = m_connection->GetLog();
        INFO_LOG(log, NS, CLS, "UpdateSettingsWithDialog", "+++++ enter +++++");
        DSIConnSettingResponseMap response{Support::CaseInsensitiveKeyLess(m_compareMode)};
        // Required settings go in first and optional ones by emplace, so a key in both maps stays
        // required.
        for (const auto& entry : m_requiredUnknownSettings)
        {
            response.insert_or_assign(entry.first, entry.second);
        }
        for (const auto& entry : m_optionalUnknownSettings)
        {
            response.emplace(entry.first, entry.second);
        }
        LogMasterSettings("UpdateSettingsWithDialog", "masterSettingsMap setting: \"%s\" = \"%s\"");
        std::unique_ptr<ODBCConnectionSettingsRequest> request = CreateSettingsRequest();
        const bool requiredOnly = (3 == in_driverCompletion);
        // What the connection string and the data source gave, to tell afterwards which values
        // the person at the dialog changed.
        const ConnSettingMap beforeDialog(m_masterSettings);

        bool confirmed = m_connection->PromptDialog(response, *request, in_window, requiredOnly);
        request->ApplyToMaster();
        while (confirmed)
        {
            response.clear();
            m_connection->UpdateConnectionSettings(*request, response);
            drovo_wstring scratch(u"");
            // The list of names is not wanted here: a setting given in the dialog and still
            // refused ends the attempt.
            if (!CompareRequestResponseMaps(request->GetConnectionSettings(), response, scratch))
            {
                throw ODBCInternalException(ODBCMessage::DataSourceDidNotGiveProperResp);
            }
            bool anyRequired = false;
            for (const auto& entry : response)
            {
                anyRequired = anyRequired || entry.second.IsRequired();
            }
            if (!anyRequired)
            {
                break;
            }
            confirmed = m_connection->PromptDialog(response, *request, in_window, requiredOnly);
            request->ApplyToMaster();
        }
        if (!confirmed)
        {
            response.clear();
            return 100;
        }

        // A value changed in the dialog replaces the application's own in the output string, as it
        // did in what the connection is made with; one left alone keeps the application's spelling.
        // A typed value that holds a separator is brace-quoted, or the string would not read back.
        for (const auto& entry : m_masterSettings)
        {
            if (!request->IsUserInputSetting(entry.first))
            {
                continue;
            }
            // Take UID=me in the string and a;b typed over it: the earlier value differs, so {a;b}
            // replaces it in the output map. Left alone, UID is found written and unchanged and is
            // skipped. A user-input key the output map lacks is added even when its value did not
            // change.
            const auto written = m_userInputSettings.find(entry.first);
            const auto earlier = beforeDialog.find(entry.first);
            const bool changed = (beforeDialog.end() == earlier) ||
                                 (earlier->second.GetWStringValue() != entry.second.GetWStringValue());
            if ((m_userInputSettings.end() != written) && !changed)
            {
                continue;
            }
            const drovo_wstring text = entry.second.GetWStringValue();
            const drovo_wstring quoted = ConnectionSettingParser::EscapeValue(text);
            // If escaping changes nothing the Variant itself is stored, so its type is kept;
            // otherwise the quoted text is stored as a new one.
            m_userInputSettings.insert_or_assign(entry.first, (quoted == text) ? entry.second : Variant(quoted));
        }
        MergeMapContents(response);
        LogMasterSettings("UpdateSettingsWithDialog", "masterSettingsMap setting: \"%s\" = \"%s\"");
        INFO_LOG(log, NS, CLS, "UpdateSettingsWithDialog", "----- exit -----");
        return 0;
    }

    // ---- Browse input ----

    bool ConnectionSettings::AddAdditionalSettings(const drovo_wstring& in_input)
    {
        // Takes one more piece of browse input. It is parsed into two local maps, values to use
        // and values as written, and checked before either is merged, so input that is refused
        // leaves the settings unchanged. The result is false for input that lacks a required
        // setting or gives a value not allowed; a name that was not asked for throws.
        ConnSettingMap values{Support::CaseInsensitiveKeyLess(m_compareMode)};
        ConnSettingMap asWritten{Support::CaseInsensitiveKeyLess(m_compareMode)};
        const bool holdsSecret = HoldSecretsOf(in_input);
        ParseHoldingPieces(in_input, values, asWritten, holdsSecret);
        if (!CheckRequestCSMap(values))
        {
            return false;
        }
        for (const auto& entry : values)
        {
            INFO_LOG(m_connection->GetLog(), NS, CLS, "AddAdditionalSettings", "Adding setting: \"%s\" = \"%s\"",
                     Utf8(Shown(entry.first)).c_str(), Utf8(Masked(entry.first, entry.second)).c_str());
        }
        MergeIntoMasterSettings(values);
        for (const auto& entry : asWritten)
        {
            m_userInputSettings.emplace(entry.first, entry.second);
        }
        return true;
    }

    // Checks browse input against the last questions. Each required setting must be present with
    // an allowed value and is crossed off; what remains must be optional. If PWD is required and
    // the input is PWD=x;Foo=1, PWD is crossed off, Foo is found in neither map and an exception
    // names it.
    bool ConnectionSettings::CheckRequestCSMap(const ConnSettingMap& in_input)
    {
        Support::ILogger* const log = m_connection->GetLog();
        if (in_input.empty())
        {
            ERROR_LOG(log, NS, CLS, "CheckRequestCSMap", "Input map is empty.");
            return false;
        }
        ConnSettingMap remaining(in_input);
        for (const auto& required : m_requiredUnknownSettings)
        {
            const auto found = remaining.find(required.first);
            if (remaining.end() == found)
            {
                ERROR_LOG(log, NS, CLS, "CheckRequestCSMap", "Missing required setting \"%s\"",
                          Utf8(required.first).c_str());
                return false;
            }
            if (!IsAllowedValue(required.second, found->second))
            {
                ERROR_LOG(log, NS, CLS, "CheckRequestCSMap",
                          "Could not find match for \"%s\" in allowed values for required setting: \"%s\"",
                          Utf8(found->second.GetWStringValue()).c_str(), Utf8(required.first).c_str());
                return false;
            }
            remaining.erase(found);
        }
        for (const auto& entry : remaining)
        {
            const auto optional = m_optionalUnknownSettings.find(entry.first);
            if (m_optionalUnknownSettings.end() == optional)
            {
                // The error depends on whether the master map already has the name: one already
                // there is reported as present, another as not requested.
                const std::vector<drovo_wstring> parameters{entry.first};
                if (m_masterSettings.end() != m_masterSettings.find(entry.first))
                {
                    throw ODBCInternalException(ODBCMessage::ConnAttrAlreadyPresent, parameters);
                }
                throw ODBCInternalException(ODBCMessage::NonRequestedConnAttr, parameters);
            }
            if (!IsAllowedValue(optional->second, entry.second))
            {
                ERROR_LOG(log, NS, CLS, "CheckRequestCSMap",
                          "Could not find match for \"%s\" in allowed values for optional setting: \"%s\"",
                          Utf8(entry.second.GetWStringValue()).c_str(), Utf8(entry.first).c_str());
                return false;
            }
        }
        return true;
    }

    // ---- Output ----

    drovo_wstring ConnectionSettings::GetMissingRequiredSettingsAsString() const
    {
        std::vector<drovo_wstring> keys;
        for (const auto& entry : m_requiredUnknownSettings)
        {
            keys.push_back(entry.first);
        }
        return KeyList(keys);
    }

    drovo_wstring ConnectionSettings::GetMissingCredentialsAsString() const
    {
        std::vector<drovo_wstring> keys;
        for (const auto& entry : m_requiredUnknownSettings)
        {
            // Narrows by what the connection calls a credential, not by IsCredentialKey, so names
            // other than UID and PWD can count too.
            if (m_connection->IsCredentialAttribute(entry.first))
            {
                keys.push_back(entry.first);
            }
        }
        return keys.empty() ? drovo_wstring(u"") : KeyList(keys);
    }

    drovo_wstring ConnectionSettings::GetBrowseString() const
    {
        std::u16string text =
            ConnectionSettingParser::BuildBrowseResultString(m_requiredUnknownSettings).GetAsPlatformWString();
        if (!m_optionalUnknownSettings.empty())
        {
            text += ConnectionSettingParser::BuildBrowseResultString(m_optionalUnknownSettings).GetAsPlatformWString();
        }
        return drovo_wstring(text);
    }

    drovo_wstring ConnectionSettings::GetResultConnectionString()
    {
        // A string that lacks required settings would not be complete, so none is built.
        // WriteOutputString tests the same map first and builds the browse string instead.
        if (!m_requiredUnknownSettings.empty())
        {
            throw MakeError(ODBCMessage::GenErr);
        }
        m_connection->PrepareOutputSettings(m_userInputSettings);
        return ConnectionSettingParser::BuildConnectionString(m_userInputSettings, m_isDriverConnection);
    }

    // Writes the finished connection string when nothing required is missing, and otherwise the
    // browse string that asks for the rest. The result tells the two apart, so a browsing caller
    // knows whether to go on; truncation is reported by itself and does not change it.
    bool ConnectionSettings::WriteOutputString(bool& out_truncated, void* out_buffer, std::int16_t in_bufferLength,
                                               std::int16_t* out_length)
    {
        const bool complete = m_requiredUnknownSettings.empty();
        const drovo_wstring text = complete ? GetResultConnectionString() : GetBrowseString();
        out_truncated = false;
        DrovoWStringHelper::DoExtract(text, true, out_buffer, in_bufferLength, out_length, nullptr, &out_truncated);
        return complete;
    }

    // Goes back to what names the target and loads it afresh: DSN=Sales;UID=me becomes DSN=Sales,
    // and the data source and the ODBC section are read again, so a UID stored there returns. With
    // nothing loaded there is nothing to reduce and the call does nothing.
    void ConnectionSettings::RemoveExceptDSNOrDriver()
    {
        if (m_isSettingClear)
        {
            return;
        }
        const drovo_wstring key(m_isDriverConnection ? u"DRIVER" : u"DSN");
        const auto found = m_userInputSettings.find(key);
        // The text is built in full before LoadSettings, which empties the m_userInputSettings it
        // is taken from. A missing entry leaves the key with an empty value.
        std::u16string text = key.GetAsPlatformWString() + u"=";
        if (m_userInputSettings.end() != found)
        {
            text += found->second.GetWStringValue().GetAsPlatformWString();
        }
        LoadSettings(drovo_wstring(text));
    }

    // Erases UID and PWD from both maps, so they are neither in what the next request is made from
    // nor in the output string. The open questions go as well, because they were asked while the
    // credentials were present; UpdateSettings has to ask again.
    void ConnectionSettings::RemoveCredentials()
    {
        for (const char16_t* key : {u"UID", u"PWD"})
        {
            m_masterSettings.erase(drovo_wstring(key));
            m_userInputSettings.erase(drovo_wstring(key));
        }
        ClearUnknownSettings();
    }
}
