// A file's access control list as the system keeps it (Tools/fileacl.h), read from the bytes of
// its extended attribute: the entries of a list of the system's shape, in order, little-endian
// whatever the processor; nothing for an attribute the system would not have written, so that its
// readers fall back on the mode. The bytes are made here, so no file system with lists is needed.
#include "Tools/fileacl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace Drovo::Support
{
    // For the failures' messages.
    void PrintTo(const FileAclEntry& in_entry, std::ostream* io_stream)
    {
        *io_stream << "{tag " << in_entry.m_tag << ", rights " << in_entry.m_rights << ", id " << in_entry.m_id << "}";
    }
}

namespace
{
    using Drovo::Support::FileAclEntry;

    // The attribute, written out byte by byte as the kernel lays it: the version, then tag, rights
    // and id of each entry.
    std::string FileAclTestBytes(std::uint32_t in_version, const std::vector<FileAclEntry>& in_entries)
    {
        const auto little = [](std::string& io_bytes, std::uint32_t in_value, std::size_t in_count)
        {
            for (std::size_t b = 0; b < in_count; ++b)
            {
                io_bytes += static_cast<char>((in_value >> (8 * b)) & 0xFFu);
            }
        };
        std::string bytes;
        little(bytes, in_version, 4);
        for (const FileAclEntry& entry : in_entries)
        {
            little(bytes, entry.m_tag, 2);
            little(bytes, entry.m_rights, 2);
            little(bytes, entry.m_id, 4);
        }
        return bytes;
    }
}

TEST(FileAclTest, TheEntriesOfAListOfTheSystemsShapeAndNoneOfAnyOther)
{
    constexpr std::uint16_t OWNER = 0x01, USER = 0x02, GROUP_OWNER = 0x04, GROUP = 0x08, MASK = 0x10, OTHER = 0x20;
    constexpr std::uint32_t NO_ID = 0xFFFFFFFFu;
    // Ids above 0xFFFF catch a reader that takes too few bytes or reads them in the wrong order.
    constexpr std::uint32_t ALICE = 0x00012345, DBA = 0x000107D0;
    const std::vector<FileAclEntry> minimal = {{OWNER, 6, NO_ID}, {GROUP_OWNER, 4, NO_ID}, {OTHER, 4, NO_ID}};
    const std::vector<FileAclEntry> named = {{OWNER, 6, NO_ID}, {USER, 6, ALICE}, {GROUP_OWNER, 4, NO_ID},
                                             {GROUP, 7, DBA},   {MASK, 4, NO_ID}, {OTHER, 0, NO_ID}};
    const std::vector<FileAclEntry> unmasked = {
        {OWNER, 6, NO_ID}, {USER, 2, ALICE}, {GROUP, 4, DBA}, {OTHER, 0, NO_ID}};
    const std::string namedBytes = FileAclTestBytes(2, named);
    struct Case
    {
        const char* m_name;
        std::string m_attribute;
        std::vector<FileAclEntry> m_entries;
        bool m_writtenAlike; // FileAclAttribute(m_entries) gives back m_attribute
    };
    const Case cases[] = {
        {"no attribute: the mode alone", "", {}, false},
        {"a minimal list: owner, group and others", FileAclTestBytes(2, minimal), minimal, true},
        {"named user and group entries within a mask", namedBytes, named, true},
        {"named entries without a mask, as read", FileAclTestBytes(2, unmasked), unmasked, true},
        {"rights beyond read, write and execute, which the system never keeps, dropped",
         FileAclTestBytes(2, {{USER, 0xFFFE, ALICE}}),
         {{USER, 6, ALICE}},
         false},
        {"the header alone: a list of no entries", FileAclTestBytes(2, {}), {}, true},
        {"an entry cut short", namedBytes.substr(0, namedBytes.size() - 3), {}, false},
        {"an entry too many bytes", namedBytes + std::string(1, '\0'), {}, false},
        {"a header cut short", std::string("\x02\x00\x00", 3), {}, false},
        {"version 1", FileAclTestBytes(1, minimal), {}, false},
        {"version 3", FileAclTestBytes(3, minimal), {}, false},
        {"a version in the wrong byte order", std::string("\x00\x00\x00\x02", 4) + namedBytes.substr(4), {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        EXPECT_EQ(c.m_entries, Drovo::Support::ParseFileAcl(c.m_attribute));
        if (c.m_writtenAlike)
        {
            EXPECT_EQ(c.m_attribute, Drovo::Support::FileAclAttribute(c.m_entries));
        }
    }
}
