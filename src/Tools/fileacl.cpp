/*
 * Turns a file's access list attribute from bytes into entries and back, and decides from mode
 * bits and that list whether an account holds the wanted rights. The bytes of a
 * ReadFileAclAttribute call can go to AccountMay, which parses them through ParseFileAcl. Errors
 * are not reported: a failed read gives an empty string, a malformed list gives no entries, and
 * AccountMay then judges by the mode bits alone.
 */
#include "Tools/fileacl.h"

#include <sys/types.h>
#include <sys/xattr.h>

#include <algorithm>

namespace Drovo::Support
{
    namespace
    {
        constexpr std::size_t FILE_ACL_HEADER_BYTES = 4;
        // Two bytes of tag, two of rights and four of id.
        constexpr std::size_t FILE_ACL_ENTRY_BYTES = 8;
        // Read 4, write 2, execute 1.
        constexpr std::uint16_t FILE_ACL_RIGHTS = 0x07;

        // The system keeps the list little-endian whatever the processor's order.
        std::uint32_t FileAclLittle(std::string_view in_bytes, std::size_t in_at, std::size_t in_count)
        {
            std::uint32_t value = 0;
            for (std::size_t b = 0; b < in_count; ++b)
            {
                // The unsigned char cast keeps a byte such as 0xFF from sign-extending over the
                // higher bytes. Bytes 34 12 give 0x34 | 0x1200 = 0x1234. A count above 4 would
                // shift past the 32 bits.
                value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in_bytes[in_at + b])) << (8 * b);
            }
            return value;
        }

        void AppendFileAclLittle(std::string& io_bytes, std::uint32_t in_value, std::size_t in_count)
        {
            for (std::size_t b = 0; b < in_count; ++b)
            {
                io_bytes += static_cast<char>((in_value >> (8 * b)) & 0xFFu);
            }
        }

        std::string FileAclFromRead(std::string& io_buffer, ssize_t in_size)
        {
            // A failed call returns -1, which becomes length 0; otherwise the unused zero padding
            // is cut off.
            io_buffer.resize((in_size > 0) ? static_cast<std::size_t>(in_size) : 0);
            return io_buffer;
        }
    }

    std::vector<FileAclEntry> ParseFileAcl(std::string_view in_attribute)
    {
        std::vector<FileAclEntry> entries;
        // The length test comes first because the unsigned subtraction would wrap on shorter
        // input. 28 bytes hold three entries (24 / 8); 30 are refused (26 % 8 = 2).
        if ((in_attribute.size() < FILE_ACL_HEADER_BYTES) ||
            (0 != (in_attribute.size() - FILE_ACL_HEADER_BYTES) % FILE_ACL_ENTRY_BYTES) ||
            (FILE_ACL_VERSION != FileAclLittle(in_attribute, 0, 4)))
        {
            return entries;
        }
        entries.reserve((in_attribute.size() - FILE_ACL_HEADER_BYTES) / FILE_ACL_ENTRY_BYTES);
        for (std::size_t at = FILE_ACL_HEADER_BYTES; at < in_attribute.size(); at += FILE_ACL_ENTRY_BYTES)
        {
            FileAclEntry entry;
            entry.m_tag = static_cast<std::uint16_t>(FileAclLittle(in_attribute, at, 2));
            entry.m_rights = static_cast<std::uint16_t>(FileAclLittle(in_attribute, at + 2, 2) & FILE_ACL_RIGHTS);
            entry.m_id = FileAclLittle(in_attribute, at + 4, 4);
            entries.push_back(entry);
        }
        return entries;
    }

    // Keeps the order of the entries and writes their rights unmasked, whereas ParseFileAcl keeps
    // just the low three bits.
    std::string FileAclAttribute(const std::vector<FileAclEntry>& in_entries)
    {
        std::string bytes;
        bytes.reserve(FILE_ACL_HEADER_BYTES + FILE_ACL_ENTRY_BYTES * in_entries.size());
        AppendFileAclLittle(bytes, FILE_ACL_VERSION, 4);
        for (const FileAclEntry& entry : in_entries)
        {
            AppendFileAclLittle(bytes, entry.m_tag, 2);
            AppendFileAclLittle(bytes, entry.m_rights, 2);
            AppendFileAclLittle(bytes, entry.m_id, 4);
        }
        return bytes;
    }

    std::string ReadFileAclAttribute(const std::string& in_path, std::size_t in_mostEntries)
    {
        // The header keeps the size above zero even for no entries; given size zero, getxattr
        // would only report the length. A list longer than in_mostEntries does not fit, so the
        // call fails and the result is empty.
        std::string bytes(FILE_ACL_HEADER_BYTES + FILE_ACL_ENTRY_BYTES * in_mostEntries, '\0');
        return FileAclFromRead(bytes, ::getxattr(in_path.c_str(), FILE_ACL_ATTRIBUTE, bytes.data(), bytes.size()));
    }

    std::string ReadFileAclAttribute(int in_fd, std::size_t in_mostEntries)
    {
        std::string bytes(FILE_ACL_HEADER_BYTES + FILE_ACL_ENTRY_BYTES * in_mostEntries, '\0');
        return FileAclFromRead(bytes, ::fgetxattr(in_fd, FILE_ACL_ATTRIBUTE, bytes.data(), bytes.size()));
    }

    // in_wanted uses the low three bits (4, 2, 1). The first class that fits decides: owner, named
    // user, groups, then others. With mode 0077 the owner is therefore refused what everyone else
    // gets.
    bool AccountMay(uid_t in_uid, const struct stat& in_info, mode_t in_wanted, const SafeFileAccounts& in_accounts,
                    const std::string& in_acl)
    {
        if (0 == in_uid)
        {
            return true;
        }
        const auto grants = [in_wanted](unsigned in_bits)
        {
            // Every wanted bit must be present: wanting 6 with bits 4 fails.
            return in_wanted == (in_bits & in_wanted);
        };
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
            // Without the known test, a failed lookup would leave primary at 0 and match group 0.
            // The primary group is compared by id because member lists often omit it.
            return known &&
                   ((primary == in_gid) || (in_accounts.m_group && in_accounts.m_group(in_gid, groupName, members) &&
                                            (members.end() != std::find(members.begin(), members.end(), name))));
        };
        const std::vector<FileAclEntry> acl = ParseFileAcl(in_acl);
        if (acl.empty())
        {
            return grants(isMember(in_info.st_gid) ? ((in_info.st_mode >> 3) & 7u) : (in_info.st_mode & 7u));
        }
        unsigned mask = 7u;
        for (const FileAclEntry& entry : acl)
        {
            // With no mask entry the mask stays 7 and limits nothing. It is gathered before any
            // entry is judged, so its place in the list does not matter.
            mask = (FILE_ACL_MASK == entry.m_tag) ? entry.m_rights : mask;
        }
        for (const FileAclEntry& entry : acl)
        {
            if ((FILE_ACL_USER == entry.m_tag) && (entry.m_id == in_uid))
            {
                // Rights 6 under mask 4 leave 4, so wanting 2 is refused here, even if a group
                // entry would grant it.
                return grants(entry.m_rights & mask);
            }
        }
        // Of the entries of the account's groups, one that grants it all suffices; one that matches
        // without granting denies (the others' entry no longer counts).
        bool matched = false;
        for (const FileAclEntry& entry : acl)
        {
            // Rights are not added up across groups: entries of 4 and 2 do not together grant 6.
            // The owning group's rights come from its entry, since with a list the mode's group
            // bits show the mask.
            const bool ofGroup = (FILE_ACL_GROUP_OBJ == entry.m_tag)
                                     ? isMember(in_info.st_gid)
                                     : ((FILE_ACL_GROUP == entry.m_tag) && isMember(static_cast<gid_t>(entry.m_id)));
            if (ofGroup)
            {
                matched = true;
                if (grants(entry.m_rights & mask))
                {
                    return true;
                }
            }
        }
        // The mask does not apply to others.
        return !matched && grants(in_info.st_mode & 7u);
    }

    // The name is used only when the lookup succeeds; otherwise the text falls back on the number.
    std::string AccountText(uid_t in_uid, const SafeFileAccounts& in_accounts)
    {
        std::string name;
        gid_t group = 0;
        return (in_accounts.m_user && in_accounts.m_user(in_uid, name, group))
                   ? ("the account " + name + " (uid " + std::to_string(in_uid) + ")")
                   : ("uid " + std::to_string(in_uid) + ", which no account has");
    }
}
