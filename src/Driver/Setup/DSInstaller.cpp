/*
 * Carries the setup's data-source work to the ODBC installer library and judges beforehand whether
 * a save may touch its target file. SystemInstaller turns the setup's UTF-16 into UTF-8 for each
 * installer call and turns the answers back, while ReadDataSourceEntry goes past the installer and
 * parses the odbc.ini files directly. Driver-wide settings come from DSProductHelper instead.
 * FindWriteObstacle reports an errno value for a file that cannot be written or made, and
 * FindLinkObstacle a sentence for a symbolic link whose owner could not write the file it leads
 * to. GetSystemInstaller hands out the one shared, stateless SystemInstaller.
 */
#include "Driver/Setup/DSInstaller.h"

#include "Driver/Setup/DSDataSourceFileText.h"
#include "DriverSupport/Core/DSProductHelper.h"
#include "Support/PlatformAbstraction/ODBCInstaller.h"
#include "Tools/fileacl.h"
#include "Tools/filereplace.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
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
            // Each piece is found by its NUL, so the buffer must hold a NUL at or after in_length
            // for strlen to stop. With "Driver", NUL, "UID" and a length of 10, the first pass
            // ends at 6 and adds "Driver" and a NUL. The second starts at 7, ends at 10 and adds
            // "UID" with no NUL, since the end of the input is not a separator.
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

        // Holds no data of its own: each call converts its arguments and asks the installer, the
        // files or the product helper again, so there is nothing here to refresh after a change.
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
                // Without room for even the terminator the buffer is left untouched.
                if (in_bufferSize <= 0)
                {
                    return 0;
                }
                // A UTF-16 unit takes at most three bytes of UTF-8.
                std::vector<char> narrow(static_cast<std::size_t>(in_bufferSize) * 3 + 1, '\0');
                // Kept in a local because the pointer handed to the installer must stay valid
                // during the call. A null in_key goes on as a null pointer, which asks for the
                // section's key names instead of a value.
                const std::string key = (nullptr == in_key) ? std::string() : Utf8(in_key);
                const int count = Inst::SQLGetPrivateProfileString(
                    Utf8(in_section).c_str(), (nullptr == in_key) ? nullptr : key.c_str(), "", narrow.data(),
                    static_cast<int>(narrow.size()), READ_FILE);
                // The caller still gets a terminated, empty buffer, and a negative count is passed
                // on as it came, so a failure stays distinct from an empty value.
                if (count <= 0)
                {
                    out_buffer[0] = u'\0';
                    return count;
                }
                // The count is held to the buffer's size, so a larger one reported by the
                // installer cannot lead the conversion past the end.
                const std::u16string text = Utf16(narrow.data(), std::min(narrow.size(), static_cast<std::size_t>(count)));
                // One unit is kept for the terminator, and the result is the number of units
                // copied, not the number available. For "abcdef" and a buffer of 4 units, "abc"
                // and a NUL are stored and 3 is returned.
                const std::size_t units = std::min(text.size(), static_cast<std::size_t>(in_bufferSize - 1));
                std::copy_n(text.data(), units, out_buffer);
                out_buffer[units] = u'\0';
                return static_cast<int>(units);
            }

            bool WritePrivateProfileString(const std::u16string& in_section, const std::u16string& in_key,
                                           const char16_t* in_value) override
            {
                // Null and empty must stay apart: null reaches the installer as a null pointer and
                // removes the key, while an empty text reaches it as "".
                const std::string value = (nullptr == in_value) ? std::string() : Utf8(in_value);
                return 0 != Inst::SQLWritePrivateProfileString(Utf8(in_section).c_str(), Utf8(in_key).c_str(),
                                                               (nullptr == in_value) ? nullptr : value.c_str(),
                                                               WRITE_FILE);
            }

            bool ReadDataSourceEntry(const std::u16string& in_section,
                                     std::vector<std::pair<std::u16string, std::u16string>>& out_keys,
                                     bool in_systemBehindUser, std::string* out_file) override
            {
                // Cleared before anything can fail. The results are filled only just before the
                // return for a found entry, so a false return leaves both of them empty.
                out_keys.clear();
                if (nullptr != out_file)
                {
                    out_file->clear();
                }
                std::uint16_t mode = Inst::ODBC_BOTH_DSN;
                // Set again after a failed call, so that nothing the call may have left in mode is
                // used; an unknown mode reads both files.
                if (0 == Inst::SQLGetConfigMode(&mode))
                {
                    mode = Inst::ODBC_BOTH_DSN;
                }
                const std::string name = Utf8(in_section);
                for (const std::uint16_t file : {Inst::ODBC_USER_DSN, Inst::ODBC_SYSTEM_DSN})
                {
                    // The both mode reads the user's file, then the system's. The system mode
                    // skips the user's file, and the user mode skips the system's unless
                    // in_systemBehindUser asks for it as a fallback.
                    if (((Inst::ODBC_USER_DSN == file) && (Inst::ODBC_SYSTEM_DSN == mode)) ||
                        ((Inst::ODBC_SYSTEM_DSN == file) && (Inst::ODBC_USER_DSN == mode) && !in_systemBehindUser))
                    {
                        continue;
                    }
                    std::string path;
                    if (!Inst::GetDataSourceFilePath(file, path))
                    {
                        return false;
                    }
                    std::string text;
                    // Opened as it stands, never made; what is not a regular file is left to the
                    // installer's own reads.
                    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
                    if (fd < 0)
                    {
                        // A missing file simply defines no data source, so the search goes on. Any
                        // other failure, such as EACCES, ends it: going on to the system's file
                        // could return an entry that the unreadable user's file overrides.
                        if (ENOENT == errno)
                        {
                            continue;
                        }
                        return false;
                    }
                    struct stat info = {};
                    // The type is asked of the open descriptor, so the file judged is the file
                    // read. O_NONBLOCK let a FIFO open without waiting for a writer; it is turned
                    // into EINVAL here. The failure is kept in a variable so that the descriptor
                    // is closed on both paths before the result is acted on.
                    const int failure =
                        ((0 == ::fstat(fd, &info)) && S_ISREG(info.st_mode)) ? Support::ReadToEnd(fd, text) : EINVAL;
                    ::close(fd);
                    std::vector<std::pair<std::string, std::string>> keys;
                    if (0 != failure)
                    {
                        return false;
                    }
                    // The first file with the entry wins whole. If the user's entry holds only
                    // "UID" and the system's entry of the same name holds "UID" and "Server",
                    // "Server" is not added.
                    if (FindIniEntry(text, name, keys))
                    {
                        if (nullptr != out_file)
                        {
                            *out_file = path;
                        }
                        for (const auto& [key, value] : keys)
                        {
                            out_keys.emplace_back(Support::drovo_wstring::CreateFromUTF8(key).GetAsPlatformWString(),
                                                  Support::drovo_wstring::CreateFromUTF8(value).GetAsPlatformWString());
                        }
                        return true;
                    }
                }
                // Reaching this point means that the files were searched and none held the entry:
                // a success with empty results, not a reason to ask key by key.
                return true;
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
                // A setting that is present but null counts as unset and gives the default; an
                // empty value that is not null is returned as it is.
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
                // Only the system mode gives the system's file. The user mode, the both mode and a
                // mode that cannot be read all give the user's.
                std::uint16_t mode = Inst::ODBC_BOTH_DSN;
                if (0 == Inst::SQLGetConfigMode(&mode))
                {
                    mode = Inst::ODBC_BOTH_DSN;
                }
                std::string path;
                // The condition runs first and fills path, so the branch that returns path sees
                // the result.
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
            // Checked apart from the permissions, because a directory can pass the W_OK test and
            // still not be written as a file.
            if (S_ISDIR(file.st_mode))
            {
                return EISDIR;
            }
            return (0 == ::access(in_path.c_str(), W_OK)) ? 0 : errno;
        }
        // Only ENOENT leads on to the folder check. With any other error, such as ENOTDIR or
        // EACCES on the way to the file, its absence is not established, so that error is the
        // answer.
        if (ENOENT != errno)
        {
            return errno;
        }
        // A missing file is made in its folder, which must be there and writable.
        const std::size_t slash = in_path.rfind('/');
        // "odbc.ini" gives ".", "/odbc.ini" gives "/" and "/etc/odbc.ini" gives "/etc". The root
        // needs its own case because cutting at slash 0 would leave an empty name.
        const std::string folder = (std::string::npos == slash)
                                       ? std::string(".")
                                       : ((0 == slash) ? std::string("/") : in_path.substr(0, slash));
        // Making a file adds a name to the folder, which takes both write and search permission on
        // it.
        return (0 == ::access(folder.c_str(), W_OK | X_OK)) ? 0 : errno;
    }

    namespace
    {
        // The most entries of a link target's access ACL read: a longer one reads as none (what a
        // 1 KiB attribute holds).
        constexpr std::size_t ACCOUNT_MAY_ACL_MOST_ENTRIES = 127;
    }

    std::string FindLinkObstacle(const std::string& in_path, const Support::SafeFileAccounts& in_accounts)
    {
        Support::WalkedFile walked;
        // A path that cannot be walked (a loop, a folder missing) is the change's own steps to name.
        return (0 == Support::WalkFilePath(in_path, walked)) ? FindLinkObstacle(walked, in_accounts) : std::string();
    }

    std::string FindLinkObstacle(const Support::WalkedFile& in_file, const Support::SafeFileAccounts& in_accounts)
    {
        // Only links are judged here. A path without any passes even when its file cannot be
        // written; that question belongs to FindWriteObstacle.
        if (in_file.Links().empty())
        {
            return std::string();
        }
        const bool exists = in_file.Exists();
        const struct stat& info = in_file.Info();
        const std::string& file = in_file.Path();
        const std::string folder = in_file.FolderPath();
        // The judged inode itself, through the walk's descriptor: never a name looked up again.
        const std::string judged = in_file.DescriptorPath();
        // What AccountMay is asked for, in the permission bits of the "others" class: writing for
        // a file that exists, writing and searching for the folder in which a missing one would be
        // made.
        const mode_t wanted = exists ? S_IWOTH : (S_IWOTH | S_IXOTH);
        // Each link is judged by its own owner, not by the account running the save. When root
        // saves through a link of account 1000 to root's file of mode 0644, AccountMay is asked
        // about 1000 and the link is refused. For a link of the running account, AT_EACCESS makes
        // the system judge the effective IDs. Without a descriptor path, that check goes through
        // the walk's folder descriptor, by name or "." for a missing file, and AccountMay gets an
        // empty ACL.
        for (const Support::FileWalkLink& link : in_file.Links())
        {
            // This account's own link: the system's own judgement of this account.
            const bool may =
                (link.m_owner == ::geteuid())
                    ? (0 == (judged.empty()
                                 ? ::faccessat(in_file.Folder(), exists ? in_file.Name().c_str() : ".",
                                               exists ? W_OK : (W_OK | X_OK), AT_EACCESS | AT_SYMLINK_NOFOLLOW)
                                 : ::faccessat(AT_FDCWD, judged.c_str(), exists ? W_OK : (W_OK | X_OK), AT_EACCESS)))
                    : AccountMay(link.m_owner, info, wanted, in_accounts,
                                 judged.empty()
                                     ? std::string()
                                     : Support::ReadFileAclAttribute(judged, ACCOUNT_MAY_ACL_MOST_ENTRIES));
            // One refused link is enough to stop the change, so the loop ends at the first and
            // names only that one.
            if (may)
            {
                continue;
            }
            const std::string owner = Support::AccountText(link.m_owner, in_accounts);
            // Starts in lower case and has no closing full stop, so that it can stand inside a
            // longer message.
            return "it is reached through the symbolic link " + link.m_link + " of " + owner + ", which leads to " +
                   file + (exists ? ", a file that account cannot write" : (", which is not there yet, in the folder " +
                                                                          folder + ", where that account cannot make it")) +
                   ". Point the link at a file its owner may write, or remove it, then try again";
        }
        return std::string();
    }

    IDSInstaller& GetSystemInstaller()
    {
        // Built on the first call, which C++ makes once even when several threads arrive together.
        static SystemInstaller s_installer;
        return s_installer;
    }
}
