// The one judge of a setting's name. Every road that takes a setting by its name (the connection
// string and a data source's lines, the lists of settings a connection logs, the statements and
// diagnostics that may quote a value, a setup request and the sealing of a template, a refusal)
// asks this judge what the name is, so that what one road masks no other road shows or stores in
// clear.
//
// Names are read as a person reads them: compatibility forms folded (full-width letters, ligatures,
// a no-break space), invisible characters dropped (zero-width spaces, joiners, soft hyphens), case,
// blanks, "_" and "-" ignored, marks over a letter ignored, and letters of other scripts that look
// like Latin ones read as their Latin twins (the confusable skeletons of Unicode's security
// mechanisms). Edits are counted in characters.
//
// The driver's table of its settings (the names it reads and which of them are secrets) lives in
// the driver layer; the driver registers it once (RegisterSettingNames) and every layer below
// consults it through this judge. Before it is registered the judge knows only ODBC's own names
// (DSN, UID, PWD, ...), the names applications pass to every driver and the words a secret's name
// holds: a lower layer used alone (its tests, another data store) takes every other name for one
// it reads, as it did before there was a table.
//
// Thread-safe; the registered table is built once and never changes or goes away.
#ifndef DROVO_SUPPORT_SETTINGNAMEJUDGE_H
#define DROVO_SUPPORT_SETTINGNAMEJUDGE_H

#include "Support/drovo_wstring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Drovo::Support
{
    enum class SettingNameKind : std::uint8_t
    {
        // No name of the table, nor near one: its value may be anything, a secret included.
        Unknown,
        // A setting the driver reads that holds no secret.
        Read,
        // One of the names applications pass to every driver (DSN, UID, DRIVER, SQL Server's APP,
        // ...), read by none or by ODBC itself.
        Common,
        // A near miss of a setting the driver reads (the name it resembles is given).
        NearRead,
        // A secret's name, or its sealed twin (its name followed by "_Enc"), however written.
        Secret,
        // A near miss of a secret's name (the name it resembles is given), or a name that holds a
        // word of a secret's name ("pwd", "pass", "secret", "token", "key", "credential",
        // "bearer", "auth", ...) or ends as a sealed twin's ("_Enc").
        SecretLike,
    };

    struct SettingNameVerdict
    {
        SettingNameKind m_kind = SettingNameKind::Unknown;
        // The name of the table the judged name is, or resembles, as the table writes it: a secret's
        // twin with its "_Enc". Empty for Unknown and Common; for a SecretLike name judged by its
        // words, the read setting it is a near miss of, if any.
        std::string m_name;
        // The name holds a word of a secret's name, whatever else it is (KMSKeyName,
        // BYOID_TokenUri, ClientPrivateKey).
        bool m_holdsSecretWord = false;
        // The name is ODBC's name of a user's name (UID).
        bool m_isUserName = false;

        // A secret's, or one that is taken for a secret's: masked wherever it stands, held so that
        // another line quoting it is masked too, and never stored in clear by the setup.
        bool IsSecret() const
        {
            return (SettingNameKind::Secret == m_kind) || (SettingNameKind::SecretLike == m_kind);
        }

        // Known to hold no secret: a read setting, a near miss of one, or a common name.
        bool IsHarmless() const
        {
            return (SettingNameKind::Read == m_kind) || (SettingNameKind::Common == m_kind) ||
                   (SettingNameKind::NearRead == m_kind);
        }

        // Whether the value may be shown in its own settings line: a harmless name's, except where
        // the name holds a word of a secret's name, and a user's name (UID), which are "***" there
        // (but not held, so a user name "demo" leaves "demo-project" as it is).
        bool IsValueShown() const;

        // Whether the value is held, so that every other line and diagnostic quoting it masks it:
        // every value but a harmless name's.
        bool IsValueHeld() const { return !IsHarmless(); }

        // Whether the data store reads a setting of this very name (letter case aside): a read
        // setting's or a secret's name written as the table writes it. "client_secret" is no name
        // the driver reads, though its value is masked as ClientSecret's.
        bool IsReadAsWritten(const drovo_wstring& in_written) const;

        // The table name a writer of this name meant, where it is no name the table holds as
        // written (case aside): the WARNING's "it resembles". Empty otherwise.
        std::string Resembles(const drovo_wstring& in_written) const;
    };

    // The driver's table of its settings: every name it reads (aliases included) and the names of its
    // secrets (each also read). A secret is never a read setting's near miss, and a read setting is
    // never taken for a secret by its words alone. The first registration holds; later ones are
    // ignored (one driver per process).
    void RegisterSettingNames(const std::vector<std::string>& in_readNames, const std::vector<std::string>& in_secretNames);

    // What the name is. A null or empty name is Unknown. The cost is bounded whatever the name's
    // length: a name far longer than any of the table is judged by its words and never a near miss;
    // one of more than a few kilobytes is SecretLike unread (no writer types such a name, and its
    // value stays masked).
    SettingNameVerdict JudgeSettingName(const drovo_wstring& in_name);
    SettingNameVerdict JudgeSettingName(const std::string& in_utf8Name);

    // The name as the judge reads it (folded as above), in UTF-8: two names that read alike give the
    // same text.
    std::string ReadSettingName(const drovo_wstring& in_name);
}

#endif
