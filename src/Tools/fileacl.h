// A file's POSIX access control list as the system keeps it, in the extended attribute
// system.posix_acl_access: a 4-byte version (2), then 8 bytes an entry, little-endian: the tag, the
// permissions (read 4, write 2, execute 1) and the uid or gid of a named user or group entry (other
// entries carry 0xFFFFFFFF there). A file with no list beyond its mode has no attribute, and a file
// system that keeps no lists keeps none; either way the mode alone says who may do what.
//
// One reading of the layout, for every judge of who may write a file (a turn's lock file, a link's
// target, the copy a write in place keeps). Pure functions over bytes, apart from the two readers of
// the attribute and what the account database says; any thread.
#ifndef DROVO_TOOLS_FILEACL_H
#define DROVO_TOOLS_FILEACL_H

#include "Tools/safefile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace Drovo::Support
{
    inline constexpr const char* FILE_ACL_ATTRIBUTE = "system.posix_acl_access";
    inline constexpr std::uint32_t FILE_ACL_VERSION = 2;

    // The tags of the entries.
    inline constexpr std::uint16_t FILE_ACL_USER_OBJ = 0x01;  // the file's owner
    inline constexpr std::uint16_t FILE_ACL_USER = 0x02;      // a named account
    inline constexpr std::uint16_t FILE_ACL_GROUP_OBJ = 0x04; // the file's group
    inline constexpr std::uint16_t FILE_ACL_GROUP = 0x08;     // a named group
    inline constexpr std::uint16_t FILE_ACL_MASK = 0x10;      // the most a named entry or the group gets
    inline constexpr std::uint16_t FILE_ACL_OTHER = 0x20;     // everyone else

    // The permissions.
    inline constexpr std::uint16_t FILE_ACL_WRITE = 0x02;
    inline constexpr std::uint16_t FILE_ACL_READ_WRITE = 0x06;

    // The id of an entry that names no account or group.
    inline constexpr std::uint32_t FILE_ACL_NO_ID = 0xFFFFFFFFu;

    struct FileAclEntry
    {
        std::uint16_t m_tag = 0;
        std::uint16_t m_rights = 0; // read 4, write 2, execute 1: the only bits the system keeps
        std::uint32_t m_id = 0;

        bool operator==(const FileAclEntry&) const = default;
    };

    // The entries the attribute holds, in its order. None for an empty attribute (no list), one of
    // another version, or one whose length is not a header and whole entries (a damaged or cut
    // one): the mode alone then counts, as the system would not have written it.
    std::vector<FileAclEntry> ParseFileAcl(std::string_view in_attribute);

    // The attribute that holds in_entries, as ParseFileAcl reads it back.
    std::string FileAclAttribute(const std::vector<FileAclEntry>& in_entries);

    // The attribute of the file in_path reaches (following its links) or of the open file in_fd, as
    // stored; empty where it has none, it cannot be read, or it holds more than in_mostEntries
    // entries (the bound on what is read).
    std::string ReadFileAclAttribute(const std::string& in_path, std::size_t in_mostEntries);
    std::string ReadFileAclAttribute(int in_fd, std::size_t in_mostEntries);

    // Whether the account in_uid may do in_wanted (bits of S_IRWXO: S_IWOTH to write a file, S_IROTH
    // to read it, S_IWOTH | S_IXOTH to make one in a folder) to what in_info describes, as the system
    // judges it: as its owner, else as a member of its group (the account's primary group, or listed
    // in the group), else as any account; with an access ACL (in_acl: the attribute as the system
    // keeps it, empty for none), by its entries for the account and its groups, within its mask. Root
    // may do anything.
    bool AccountMay(uid_t in_uid, const struct stat& in_info, mode_t in_wanted,
                    const SafeFileAccounts& in_accounts = SafeFileAccounts::System(),
                    const std::string& in_acl = std::string());

    // An account as messages name it: "the account alice (uid 1000)", or "uid 4711, which no account
    // has".
    std::string AccountText(uid_t in_uid, const SafeFileAccounts& in_accounts = SafeFileAccounts::System());
}

#endif
