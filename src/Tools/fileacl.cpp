#include "Tools/fileacl.h"

#include <sys/types.h>
#include <sys/xattr.h>

namespace Drovo::Support
{
    namespace
    {
        constexpr std::size_t FILE_ACL_HEADER_BYTES = 4;
        constexpr std::size_t FILE_ACL_ENTRY_BYTES = 8;
        // Read 4, write 2, execute 1.
        constexpr std::uint16_t FILE_ACL_RIGHTS = 0x07;

        // The system keeps the list little-endian whatever the processor's order.
        std::uint32_t FileAclLittle(std::string_view in_bytes, std::size_t in_at, std::size_t in_count)
        {
            std::uint32_t value = 0;
            for (std::size_t b = 0; b < in_count; ++b)
            {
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
            io_buffer.resize((in_size > 0) ? static_cast<std::size_t>(in_size) : 0);
            return io_buffer;
        }
    }

    std::vector<FileAclEntry> ParseFileAcl(std::string_view in_attribute)
    {
        std::vector<FileAclEntry> entries;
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
        std::string bytes(FILE_ACL_HEADER_BYTES + FILE_ACL_ENTRY_BYTES * in_mostEntries, '\0');
        return FileAclFromRead(bytes, ::getxattr(in_path.c_str(), FILE_ACL_ATTRIBUTE, bytes.data(), bytes.size()));
    }

    std::string ReadFileAclAttribute(int in_fd, std::size_t in_mostEntries)
    {
        std::string bytes(FILE_ACL_HEADER_BYTES + FILE_ACL_ENTRY_BYTES * in_mostEntries, '\0');
        return FileAclFromRead(bytes, ::fgetxattr(in_fd, FILE_ACL_ATTRIBUTE, bytes.data(), bytes.size()));
    }
}
