#include "Driver/Setup/DSInstaller.h"

#include "DriverSupport/Core/DSProductHelper.h"
#include "Support/PlatformAbstraction/ODBCInstaller.h"
#include "Tools/fileacl.h"
#include "Tools/filereplace.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Drovo::DriverSupport
{
    namespace
    {
        namespace Inst = Support::ODBCInstaller;

        // The installer reads the data sources under this name and writes them under "ODBC.INI";
        // unixODBC takes both for the data-source files.
        constexpr char READ_FILE[] = "odbc.ini";
        constexpr char WRITE_FILE[] = "ODBC.INI";

        // unixODBC's wide profile functions keep one byte of each UTF-16 unit, so "Zürich" would be
        // stored as Latin-1 and a character beyond it as garbage. The narrow functions carry bytes
        // unchanged: the entries are written and read as UTF-8, the encoding the driver reads.
        std::string Utf8(const std::u16string& in_text)
        {
            return Support::drovo_wstring(in_text).GetAsUTF8();
        }

        // UTF-8 pieces separated by NULs (a key list) as UTF-16, the NULs kept.
        std::u16string Utf16(const char* in_text, std::size_t in_length)
        {
            std::u16string text;
            std::size_t start = 0;
            while (start < in_length)
            {
                const std::size_t end = std::min(in_length, start + std::strlen(in_text + start));
                if (end > start)
                {
                    text += Support::drovo_wstring::CreateFromUTF8(std::string(in_text + start, end - start))
                                .GetAsPlatformWString();
                }
                if (end < in_length)
                {
                    text += u'\0';
                }
                start = end + 1;
            }
            return text;
        }

        class SystemInstaller final : public IDSInstaller
        {
        public:
            bool ValidDSN(const std::u16string& in_name) override
            {
                return 0 != Inst::SQLValidDSN(Utf8(in_name).c_str());
            }

            int GetPrivateProfileString(const std::u16string& in_section, const char16_t* in_key,
                                        char16_t* out_buffer, int in_bufferSize) override
            {
                if (in_bufferSize <= 0)
                {
                    return 0;
                }
                // A UTF-16 unit takes at most three bytes of UTF-8.
                std::vector<char> narrow(static_cast<std::size_t>(in_bufferSize) * 3 + 1, '\0');
                const std::string key = (nullptr == in_key) ? std::string() : Utf8(in_key);
                const int count = Inst::SQLGetPrivateProfileString(
                    Utf8(in_section).c_str(), (nullptr == in_key) ? nullptr : key.c_str(), "", narrow.data(),
                    static_cast<int>(narrow.size()), READ_FILE);
                if (count <= 0)
                {
                    out_buffer[0] = u'\0';
                    return count;
                }
                const std::u16string text = Utf16(narrow.data(), std::min(narrow.size(), static_cast<std::size_t>(count)));
                const std::size_t units = std::min(text.size(), static_cast<std::size_t>(in_bufferSize - 1));
                std::copy_n(text.data(), units, out_buffer);
                out_buffer[units] = u'\0';
                return static_cast<int>(units);
            }

            bool WritePrivateProfileString(const std::u16string& in_section, const std::u16string& in_key,
                                           const char16_t* in_value) override
            {
                const std::string value = (nullptr == in_value) ? std::string() : Utf8(in_value);
                return 0 != Inst::SQLWritePrivateProfileString(Utf8(in_section).c_str(), Utf8(in_key).c_str(),
                                                               (nullptr == in_value) ? nullptr : value.c_str(),
                                                               WRITE_FILE);
            }

            bool WriteDSNToIni(const std::u16string& in_name, const std::u16string& in_driver) override
            {
                return 0 != Inst::SQLWriteDSNToIni(Utf8(in_name).c_str(), Utf8(in_driver).c_str());
            }

            bool RemoveDSNFromIni(const std::u16string& in_name) override
            {
                return 0 != Inst::SQLRemoveDSNFromIni(Utf8(in_name).c_str());
            }

            bool GetConfigMode(std::uint16_t& out_mode) override { return 0 != Inst::SQLGetConfigMode(&out_mode); }

            void PostInstallerError(std::uint32_t in_code, const std::u16string& in_message) override
            {
                // Narrow, as every other text the setup hands the installer: a message quotes what
                // the user gave (a name, a key) whole, in the UTF-8 it was given in.
                Inst::SQLPostInstallerError(in_code, Utf8(in_message).c_str());
            }

            Support::drovo_wstring GetDriverSetting(const Support::drovo_wstring& in_key,
                                                    const Support::drovo_wstring& in_default,
                                                    std::int32_t in_mode) override
            {
                // Read afresh: the process may have run an earlier request that changed them, and
                // a stale value shown and saved again would undo that change.
                const DSDriverWideSettings settings = DSProductHelper::ReadDriverWideSettings(in_mode);
                const auto found = settings.find(in_key);
                if (settings.end() == found)
                {
                    return in_default;
                }
                const Support::drovo_wstring value = found->second.GetWStringValue();
                return value.IsNull() ? in_default : value;
            }

            DSDriverSettingsPlace GetDriverSettingsPlace() override
            {
                return DSProductHelper::FindDriverSettingsPlace();
            }

            DSDriverWideSettings ReadDriverSettings(const DSDriverSettingsPlace& in_place, std::int32_t in_mode) override
            {
                return DSProductHelper::ReadDriverSettingsAt(in_place, in_mode);
            }

            void ForgetCachedProfiles() override { static_cast<void>(Inst::ForgetCachedProfiles()); }

            std::string GetDataSourceFile() override
            {
                std::uint16_t mode = Inst::ODBC_BOTH_DSN;
                if (0 == Inst::SQLGetConfigMode(&mode))
                {
                    mode = Inst::ODBC_BOTH_DSN;
                }
                std::string path;
                return Inst::GetDataSourceFilePath((Inst::ODBC_SYSTEM_DSN == mode) ? Inst::ODBC_SYSTEM_DSN
                                                                                   : Inst::ODBC_USER_DSN,
                                                   path)
                           ? path
                           : std::string();
            }
        };
    }

    int FindWriteObstacle(const std::string& in_path)
    {
        struct stat file
        {
        };
        if (0 == ::stat(in_path.c_str(), &file))
        {
            if (S_ISDIR(file.st_mode))
            {
                return EISDIR;
            }
            return (0 == ::access(in_path.c_str(), W_OK)) ? 0 : errno;
        }
        if (ENOENT != errno)
        {
            return errno;
        }
        // A missing file is made in its folder, which must be there and writable.
        const std::size_t slash = in_path.rfind('/');
        const std::string folder = (std::string::npos == slash)
                                       ? std::string(".")
                                       : ((0 == slash) ? std::string("/") : in_path.substr(0, slash));
        return (0 == ::access(folder.c_str(), W_OK | X_OK)) ? 0 : errno;
    }

    namespace
    {
        // A symbolic link met on the way to a file, and its owner.
        struct LinkMet
        {
            std::string m_link;
            uid_t m_owner = 0;
        };

        std::deque<std::string> PathParts(const std::string& in_path)
        {
            std::deque<std::string> parts;
            for (std::size_t start = 0; start <= in_path.size();)
            {
                const std::size_t slash = std::min(in_path.find('/', start), in_path.size());
                if (slash > start)
                {
                    parts.push_back(in_path.substr(start, slash - start));
                }
                start = slash + 1;
            }
            return parts;
        }

        // Follows in_path part by part as the system does, noting every symbolic link met (in a
        // folder of the path or at its end): the file reached, free of links (where nothing stands,
        // the rest of the path as written). False for a path that cannot be followed.
        bool FollowEveryLink(const std::string& in_path, std::vector<LinkMet>& out_links, std::string& out_file)
        {
            if (in_path.empty())
            {
                return false;
            }
            // Free of links and without the final "/"; empty for the root.
            std::string reached;
            if ('/' != in_path.front())
            {
                std::string folder(PATH_MAX, '\0');
                if (nullptr == ::getcwd(folder.data(), folder.size()))
                {
                    return false;
                }
                reached = folder.c_str();
                if ("/" == reached)
                {
                    reached.clear();
                }
            }
            std::deque<std::string> pending = PathParts(in_path);
            int followed = 0;
            while (!pending.empty())
            {
                const std::string part = pending.front();
                pending.pop_front();
                if ("." == part)
                {
                    continue;
                }
                if (".." == part)
                {
                    reached.erase(std::min(reached.rfind('/'), reached.size()));
                    continue;
                }
                const std::string next = reached + "/" + part;
                struct stat info = {};
                if (0 != ::lstat(next.c_str(), &info))
                {
                    // Nothing there to follow (the file to be made, or a folder missing).
                    out_file = next;
                    for (const std::string& rest : pending)
                    {
                        out_file += "/" + rest;
                    }
                    return true;
                }
                if (!S_ISLNK(info.st_mode))
                {
                    reached = next;
                    continue;
                }
                if (++followed > Support::FILE_REPLACE_MOST_LINKS)
                {
                    return false;
                }
                std::string target(PATH_MAX, '\0');
                const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
                if (length <= 0)
                {
                    return false;
                }
                target.resize(static_cast<std::size_t>(length));
                out_links.push_back({next, info.st_uid});
                if ('/' == target.front())
                {
                    reached.clear();
                }
                std::deque<std::string> parts = PathParts(target);
                pending.insert(pending.begin(), parts.begin(), parts.end());
            }
            out_file = reached.empty() ? std::string("/") : reached;
            return true;
        }

        // The most entries of a link target's access ACL read: a longer one reads as none (what a
        // 1 KiB attribute holds).
        constexpr std::size_t ACCOUNT_MAY_ACL_MOST_ENTRIES = 127;

        std::string AccountText(uid_t in_uid, const Support::SafeFileAccounts& in_accounts)
        {
            std::string name;
            gid_t group = 0;
            return (in_accounts.m_user && in_accounts.m_user(in_uid, name, group))
                       ? ("the account " + name + " (uid " + std::to_string(in_uid) + ")")
                       : ("uid " + std::to_string(in_uid) + ", which no account has");
        }
    }

    bool AccountMay(uid_t in_uid, const struct stat& in_info, mode_t in_wanted,
                    const Support::SafeFileAccounts& in_accounts, const std::string& in_acl)
    {
        if (0 == in_uid)
        {
            return true;
        }
        const auto grants = [in_wanted](unsigned in_bits) { return in_wanted == (in_bits & in_wanted); };
        if (in_info.st_uid == in_uid)
        {
            return grants((in_info.st_mode >> 6) & 7u);
        }
        std::string name;
        gid_t primary = 0;
        const bool known = in_accounts.m_user && in_accounts.m_user(in_uid, name, primary);
        const auto isMember = [&](gid_t in_gid)
        {
            std::string groupName;
            std::vector<std::string> members;
            return known && ((primary == in_gid) ||
                             (in_accounts.m_group && in_accounts.m_group(in_gid, groupName, members) &&
                              (members.end() != std::find(members.begin(), members.end(), name))));
        };
        const std::vector<Support::FileAclEntry> acl = Support::ParseFileAcl(in_acl);
        if (acl.empty())
        {
            return grants(isMember(in_info.st_gid) ? ((in_info.st_mode >> 3) & 7u) : (in_info.st_mode & 7u));
        }
        unsigned mask = 7u;
        for (const Support::FileAclEntry& entry : acl)
        {
            mask = (Support::FILE_ACL_MASK == entry.m_tag) ? entry.m_rights : mask;
        }
        for (const Support::FileAclEntry& entry : acl)
        {
            if ((Support::FILE_ACL_USER == entry.m_tag) && (entry.m_id == in_uid))
            {
                return grants(entry.m_rights & mask);
            }
        }
        // Of the entries of the account's groups, one that grants it all suffices; one that matches
        // without granting denies (the others' entry no longer counts).
        bool matched = false;
        for (const Support::FileAclEntry& entry : acl)
        {
            const bool ofGroup =
                (Support::FILE_ACL_GROUP_OBJ == entry.m_tag)
                    ? isMember(in_info.st_gid)
                    : ((Support::FILE_ACL_GROUP == entry.m_tag) && isMember(static_cast<gid_t>(entry.m_id)));
            if (ofGroup)
            {
                matched = true;
                if (grants(entry.m_rights & mask))
                {
                    return true;
                }
            }
        }
        return !matched && grants(in_info.st_mode & 7u);
    }

    std::string FindLinkObstacle(const std::string& in_path, const Support::SafeFileAccounts& in_accounts)
    {
        std::vector<LinkMet> links;
        std::string file;
        if (!FollowEveryLink(in_path, links, file) || links.empty())
        {
            return std::string();
        }
        struct stat info = {};
        const bool exists = (0 == ::stat(file.c_str(), &info));
        const std::string folder = Support::FolderOfFile(file);
        if (!exists && (0 != ::stat(folder.c_str(), &info)))
        {
            // No folder to make it in: the change fails by itself, naming that.
            return std::string();
        }
        const std::string judged = exists ? file : folder;
        const mode_t wanted = exists ? S_IWOTH : (S_IWOTH | S_IXOTH);
        for (const LinkMet& link : links)
        {
            // This account's own link: the system's own judgement of this account.
            const bool may =
                (link.m_owner == ::geteuid())
                    ? (0 == ::faccessat(AT_FDCWD, judged.c_str(), exists ? W_OK : (W_OK | X_OK), AT_EACCESS))
                    : AccountMay(link.m_owner, info, wanted, in_accounts,
                                 Support::ReadFileAclAttribute(judged, ACCOUNT_MAY_ACL_MOST_ENTRIES));
            if (may)
            {
                continue;
            }
            const std::string owner = AccountText(link.m_owner, in_accounts);
            return "it is reached through the symbolic link " + link.m_link + " of " + owner + ", which leads to " +
                   file + (exists ? ", a file that account cannot write" : (", which is not there yet, in the folder " +
                                                                          folder + ", where that account cannot make it")) +
                   ". Point the link at a file its owner may write, or remove it, then try again";
        }
        return std::string();
    }

    IDSInstaller& GetSystemInstaller()
    {
        static SystemInstaller s_installer;
        return s_installer;
    }
}
