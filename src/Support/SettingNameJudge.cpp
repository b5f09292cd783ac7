#include "Support/SettingNameJudge.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <atomic>
#include <string_view>

namespace Drovo::Support
{
    namespace
    {
        namespace JudgeOfNames
        {
            // Longer than this, a name is no name a person typed: it is not read character by
            // character (its cost stays bounded) and its value is taken for a secret's.
            constexpr std::size_t LONGEST_READ_NAME = 4096;

            // The names ODBC and its applications give every driver, out of ODBC's own keywords
            // and other drivers' habits (SQL Server's, PostgreSQL's, MySQL's). PWD is a secret's.
            constexpr const char* COMMON_NAMES[] = {
                "DSN", "UID", "DRIVER", "FILEDSN", "SAVEFILE", "APP", "WSID", "Trusted_Connection",
                "IntegratedSecurity", "Encrypt", "TrustServerCertificate", "Language", "Database", "Server",
                "Address", "Network", "AutoTranslate", "MARS_Connection", "MultiSubnetFailover",
                "ApplicationIntent", "Regional", "QuotedId", "AnsiNPW", "Initial Catalog", "Data Source",
                "Persist Security Info", "Connect Timeout", "Connection Timeout", "Port", "Host", "SSLMode",
                "Charset", "Option", "ReadOnly", "Failover_Partner"};

            // ODBC's own names of a password, secrets before any table is registered.
            constexpr const char* BASE_SECRET_NAMES[] = {"PWD", "PASSWORD"};

            // Words a secret's name is made of: a name holding one is taken for a secret's unless
            // the driver reads it under that very name.
            constexpr const char* SECRET_WORDS[] = {"pwd", "pass", "secret", "scret",  "token", "tkn",
                                                    "key", "cred", "bearer", "auth", "phrase"};

            // The words that mask a read setting's value in its own settings line (a key's or a
            // token's name, a password's), though the driver reads it and its value is no secret.
            constexpr const char* LINE_WORDS[] = {"pwd", "password", "secret", "token", "key"};

            // The name ODBC gives a user's name: no secret, but shown in no settings line.
            constexpr const char* USER_NAME = "UID";

            const USpoofChecker* Checker()
            {
                // Never closed: a name may be judged from an exit handler.
                static const USpoofChecker* const s_checker = []() -> const USpoofChecker*
                {
                    UErrorCode status = U_ZERO_ERROR;
                    USpoofChecker* checker = uspoof_open(&status);
                    return U_SUCCESS(status) ? checker : nullptr;
                }();
                return s_checker;
            }

            bool IsDropped(UChar32 in_char)
            {
                if (u_isUWhiteSpace(in_char) || (U'_' == in_char) || (U'-' == in_char))
                {
                    return true;
                }
                const std::int8_t type = u_charType(in_char);
                return (U_DASH_PUNCTUATION == type) || (U_CONNECTOR_PUNCTUATION == type) || (U_FORMAT_CHAR == type) ||
                       (U_CONTROL_CHAR == type);
            }

            // The name as a person reads it, one code point a character.
            std::u32string Read(const icu::UnicodeString& in_name)
            {
                UErrorCode status = U_ZERO_ERROR;
                const icu::Normalizer2* const compatibility = icu::Normalizer2::getNFKCCasefoldInstance(status);
                icu::UnicodeString folded = U_SUCCESS(status) ? compatibility->normalize(in_name, status) : in_name;
                if (U_FAILURE(status))
                {
                    folded = in_name;
                    folded.foldCase();
                }
                icu::UnicodeString kept;
                for (std::int32_t at = 0; at < folded.length();)
                {
                    const UChar32 c = folded.char32At(at);
                    at += U16_LENGTH(c);
                    if (!IsDropped(c))
                    {
                        kept.append(c);
                    }
                }
                // Look-alikes of other scripts as their Latin twins; the skeleton is decomposed, so
                // a mark over a letter stands apart from it and is dropped with the others.
                icu::UnicodeString skeleton;
                status = U_ZERO_ERROR;
                const USpoofChecker* const checker = Checker();
                if (nullptr != checker)
                {
                    uspoof_getSkeletonUnicodeString(checker, 0, kept, skeleton, &status);
                }
                if ((nullptr == checker) || U_FAILURE(status))
                {
                    skeleton = kept;
                }
                std::u32string read;
                read.reserve(static_cast<std::size_t>(skeleton.length()));
                for (std::int32_t at = 0; at < skeleton.length();)
                {
                    const UChar32 c = skeleton.char32At(at);
                    at += U16_LENGTH(c);
                    if ((U_NON_SPACING_MARK != u_charType(c)) && !IsDropped(c))
                    {
                        read.push_back(static_cast<char32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT)));
                    }
                }
                return read;
            }

            std::u32string ReadUtf8(std::string_view in_name)
            {
                return Read(icu::UnicodeString::fromUTF8(icu::StringPiece(in_name.data(), static_cast<std::int32_t>(in_name.size()))));
            }

            // Whether two read names are at most in_most edits apart: a character more, less or
            // changed, or two neighbours swapped. Only the band of in_most around the diagonal is
            // computed.
            bool IsWithin(const std::u32string& in_one, const std::u32string& in_other, std::size_t in_most)
            {
                const std::size_t n = in_one.size();
                const std::size_t m = in_other.size();
                if (((n > m) ? (n - m) : (m - n)) > in_most)
                {
                    return false;
                }
                const std::size_t far = in_most + 1;
                // Three rows of the distance table: two back (for a swap), the last and this one.
                std::vector<std::size_t> before(m + 1, far);
                std::vector<std::size_t> last(m + 1, far);
                std::vector<std::size_t> row(m + 1, far);
                for (std::size_t j = 0; j <= std::min(m, in_most); ++j)
                {
                    last[j] = j;
                }
                for (std::size_t i = 1; i <= n; ++i)
                {
                    std::fill(row.begin(), row.end(), far);
                    const std::size_t from = (i > in_most) ? (i - in_most) : 0;
                    const std::size_t to = std::min(m, i + in_most);
                    if (0 == from)
                    {
                        row[0] = i;
                    }
                    std::size_t best = far;
                    for (std::size_t j = std::max<std::size_t>(from, 1); j <= to; ++j)
                    {
                        const std::size_t change = (in_one[i - 1] == in_other[j - 1]) ? 0 : 1;
                        std::size_t d = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
                        if ((i > 1) && (j > 1) && (in_one[i - 1] == in_other[j - 2]) && (in_one[i - 2] == in_other[j - 1]))
                        {
                            d = std::min(d, before[j - 2] + 1);
                        }
                        row[j] = std::min(d, far);
                        best = std::min(best, row[j]);
                    }
                    best = std::min(best, row[0]);
                    if (best > in_most)
                    {
                        return false;
                    }
                    std::swap(before, last);
                    std::swap(last, row);
                }
                return last[m] <= in_most;
            }

            // The edits a near miss of a name of this read length may hold: two for a long name
            // (a letter lost and two swapped, "ClinetScret"), one for a short one.
            std::size_t EditsAllowed(const std::u32string& in_name)
            {
                return (in_name.size() >= 8) ? 2 : 1;
            }

            struct Entry
            {
                std::u32string m_read;
                std::string m_name;
            };

            struct Table
            {
                std::vector<Entry> m_secrets;
                std::vector<Entry> m_read;
                std::vector<std::u32string> m_common;
                std::vector<std::u32string> m_words;
                std::vector<std::u32string> m_lineWords;
                std::u32string m_user;
                std::u32string m_twinEnding;
                std::size_t m_longest = 0;
                bool m_isRegistered = false;
            };

            void AddEntry(std::vector<Entry>& io_entries, std::size_t& io_longest, const std::string& in_name)
            {
                Entry entry{ReadUtf8(in_name), in_name};
                if (entry.m_read.empty())
                {
                    return;
                }
                io_longest = std::max(io_longest, entry.m_read.size());
                io_entries.push_back(std::move(entry));
            }

            Table* Build(const std::vector<std::string>& in_readNames, const std::vector<std::string>& in_secretNames)
            {
                auto* table = new Table;
                std::vector<std::string> secrets(std::begin(BASE_SECRET_NAMES), std::end(BASE_SECRET_NAMES));
                secrets.insert(secrets.end(), in_secretNames.begin(), in_secretNames.end());
                for (const std::string& name : secrets)
                {
                    AddEntry(table->m_secrets, table->m_longest, name);
                    AddEntry(table->m_secrets, table->m_longest, name + "_Enc");
                }
                for (const std::string& name : in_readNames)
                {
                    const std::u32string read = ReadUtf8(name);
                    const bool isSecret = std::any_of(table->m_secrets.begin(), table->m_secrets.end(),
                                                      [&read](const Entry& in_entry) { return in_entry.m_read == read; });
                    if (!isSecret)
                    {
                        AddEntry(table->m_read, table->m_longest, name);
                    }
                }
                for (const char* name : COMMON_NAMES)
                {
                    table->m_common.push_back(ReadUtf8(name));
                }
                for (const char* word : SECRET_WORDS)
                {
                    table->m_words.push_back(ReadUtf8(word));
                }
                for (const char* word : LINE_WORDS)
                {
                    table->m_lineWords.push_back(ReadUtf8(word));
                }
                table->m_user = ReadUtf8(USER_NAME);
                table->m_twinEnding = ReadUtf8("enc");
                return table;
            }

            std::atomic<const Table*> s_registered{nullptr};

            const Table& Current()
            {
                if (const Table* registered = s_registered.load(std::memory_order_acquire))
                {
                    return *registered;
                }
                static const Table* const s_base = Build({}, {});
                return *s_base;
            }

            bool HoldsAny(const std::u32string& in_name, const std::vector<std::u32string>& in_words)
            {
                return std::any_of(in_words.begin(), in_words.end(), [&in_name](const std::u32string& in_word)
                                   { return std::u32string::npos != in_name.find(in_word); });
            }

            bool IsSealedTwinName(const std::u32string& in_name, const Table& in_table)
            {
                const std::u32string& ending = in_table.m_twinEnding;
                return (in_name.size() > ending.size()) &&
                       (0 == in_name.compare(in_name.size() - ending.size(), ending.size(), ending));
            }

            const Entry* Exact(const std::vector<Entry>& in_entries, const std::u32string& in_name)
            {
                for (const Entry& entry : in_entries)
                {
                    if (entry.m_read == in_name)
                    {
                        return &entry;
                    }
                }
                return nullptr;
            }

            const Entry* Near(const std::vector<Entry>& in_entries, const std::u32string& in_name, bool in_isSecret)
            {
                for (const Entry& entry : in_entries)
                {
                    // A near miss of a read setting is one edit from it, and only of a name of four
                    // characters or more (three-letter names lie one edit from many words).
                    const std::size_t most = in_isSecret ? EditsAllowed(entry.m_read) : 1;
                    if ((!in_isSecret && (entry.m_read.size() < 4)) || !IsWithin(in_name, entry.m_read, most))
                    {
                        continue;
                    }
                    return &entry;
                }
                return nullptr;
            }

            SettingNameVerdict Judge(const icu::UnicodeString& in_name)
            {
                SettingNameVerdict verdict;
                if (in_name.isEmpty())
                {
                    return verdict;
                }
                if (static_cast<std::size_t>(in_name.length()) > LONGEST_READ_NAME)
                {
                    verdict.m_kind = SettingNameKind::SecretLike;
                    return verdict;
                }
                const Table& table = Current();
                const std::u32string name = Read(in_name);
                if (name.empty())
                {
                    return verdict;
                }
                verdict.m_holdsSecretWord = HoldsAny(name, table.m_lineWords);
                verdict.m_isUserName = (name == table.m_user);
                if (const Entry* secret = Exact(table.m_secrets, name))
                {
                    verdict.m_kind = SettingNameKind::Secret;
                    verdict.m_name = secret->m_name;
                    return verdict;
                }
                if (const Entry* read = Exact(table.m_read, name))
                {
                    verdict.m_kind = SettingNameKind::Read;
                    verdict.m_name = read->m_name;
                    return verdict;
                }
                if (table.m_common.end() != std::find(table.m_common.begin(), table.m_common.end(), name))
                {
                    verdict.m_kind = SettingNameKind::Common;
                    return verdict;
                }
                // No near miss of a name of the table is longer than it by more than two.
                const bool mayBeNear = name.size() <= (table.m_longest + 2);
                if (const Entry* secret = mayBeNear ? Near(table.m_secrets, name, true) : nullptr)
                {
                    verdict.m_kind = SettingNameKind::SecretLike;
                    verdict.m_name = secret->m_name;
                    return verdict;
                }
                const Entry* const read = mayBeNear ? Near(table.m_read, name, false) : nullptr;
                if (nullptr != read)
                {
                    verdict.m_name = read->m_name;
                }
                // A near miss of a read setting that holds a secret's word is masked all the same
                // ("OAuthMechansim"); its writer is still told which setting it resembles. So is a
                // sealed twin's name ("X_Enc"), whatever it twins.
                if (HoldsAny(name, table.m_words) || IsSealedTwinName(name, table))
                {
                    verdict.m_kind = SettingNameKind::SecretLike;
                }
                else if (nullptr != read)
                {
                    verdict.m_kind = SettingNameKind::NearRead;
                }
                else if (!table.m_isRegistered)
                {
                    // No table says what the data store reads: every name it holds no secret's
                    // word or name in is taken as read, as a data store without one takes it.
                    verdict.m_kind = SettingNameKind::Read;
                }
                return verdict;
            }

            icu::UnicodeString ToIcu(const drovo_wstring& in_name)
            {
                if (in_name.IsNull())
                {
                    return icu::UnicodeString();
                }
                const std::u16string& text = in_name.GetAsPlatformWString();
                return icu::UnicodeString(reinterpret_cast<const UChar*>(text.data()), static_cast<std::int32_t>(text.size()));
            }
        }
    }

    bool SettingNameVerdict::IsValueShown() const
    {
        return IsHarmless() && !m_holdsSecretWord && !m_isUserName;
    }

    bool SettingNameVerdict::IsReadAsWritten(const drovo_wstring& in_written) const
    {
        return ((SettingNameKind::Read == m_kind) || (SettingNameKind::Secret == m_kind)) && Resembles(in_written).empty();
    }

    std::string SettingNameVerdict::Resembles(const drovo_wstring& in_written) const
    {
        if (m_name.empty() || in_written.IsEqualIgnoreCase(drovo_wstring::CreateFromUTF8(m_name)))
        {
            return std::string();
        }
        return m_name;
    }

    void RegisterSettingNames(const std::vector<std::string>& in_readNames, const std::vector<std::string>& in_secretNames)
    {
        if (nullptr != JudgeOfNames::s_registered.load(std::memory_order_acquire))
        {
            return;
        }
        // Never freed: a connection may be made from an exit handler. A second registration racing
        // this one loses its table, once.
        JudgeOfNames::Table* table = JudgeOfNames::Build(in_readNames, in_secretNames);
        table->m_isRegistered = true;
        const JudgeOfNames::Table* expected = nullptr;
        if (!JudgeOfNames::s_registered.compare_exchange_strong(expected, table, std::memory_order_acq_rel))
        {
            delete table;
        }
    }

    SettingNameVerdict JudgeSettingName(const drovo_wstring& in_name)
    {
        return JudgeOfNames::Judge(JudgeOfNames::ToIcu(in_name));
    }

    SettingNameVerdict JudgeSettingName(const std::string& in_utf8Name)
    {
        if (in_utf8Name.size() > 4 * JudgeOfNames::LONGEST_READ_NAME)
        {
            SettingNameVerdict verdict;
            verdict.m_kind = SettingNameKind::SecretLike;
            return verdict;
        }
        return JudgeOfNames::Judge(
            icu::UnicodeString::fromUTF8(icu::StringPiece(in_utf8Name.data(), static_cast<std::int32_t>(in_utf8Name.size()))));
    }

    std::string ReadSettingName(const drovo_wstring& in_name)
    {
        const std::u32string read = JudgeOfNames::Read(JudgeOfNames::ToIcu(in_name));
        std::string utf8;
        icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(read.data()), static_cast<std::int32_t>(read.size()))
            .toUTF8String(utf8);
        return utf8;
    }
}
