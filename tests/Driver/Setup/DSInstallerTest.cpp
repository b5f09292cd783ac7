// Whether an account may write a file or make one in a folder, judged from the mode, the access ACL
// and the accounts database as the system judges it: the owner's bits for the owner alone, the ACL's
// entries of the account and its groups within the mask, the group's bits for its members (by primary
// group or by the group's list), the others' bits for the rest, and root may do anything.
#include "Driver/Setup/DSInstaller.h"
#include "TestSupport/FakeAccounts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>


namespace
{
    namespace DS = Drovo::DriverSupport;

    // alice (1001) and bob (1002) with private primary groups; carol (1003) with "dba" (2000) as her
    // primary group; bob listed in "dba"; 4242 has no account.
    const Drovo::Support::SafeFileAccounts& InstallerAccounts()
    {
        static const Drovo::Support::SafeFileAccounts accounts = DrovoTest::FakeAccounts(
            {{1001, {"alice", 1001}}, {1002, {"bob", 1002}}, {1003, {"carol", 2000}}},
            {{1001, {"alice", {}}}, {1002, {"bob", {}}}, {2000, {"dba", {"bob"}}}});
        return accounts;
    }

    // An access ACL as the system keeps it: version 2, then (tag, permissions, id) entries.
    std::string Acl(std::initializer_list<std::array<std::uint32_t, 3>> in_entries)
    {
        const auto little = [](std::string& io_text, std::uint32_t in_value, std::size_t in_bytes)
        {
            for (std::size_t b = 0; b < in_bytes; ++b)
            {
                io_text += static_cast<char>((in_value >> (8 * b)) & 0xFF);
            }
        };
        std::string acl;
        little(acl, 2, 4);
        for (const auto& [tag, perm, id] : in_entries)
        {
            little(acl, tag, 2);
            little(acl, perm, 2);
            little(acl, id, 4);
        }
        return acl;
    }

    // The tags of the entries.
    constexpr std::uint32_t OWNER = 0x01, USER = 0x02, GROUP_OWNER = 0x04, GROUP = 0x08, MASK = 0x10, OTHER = 0x20;
    constexpr std::uint32_t NO_ID = 0xFFFFFFFF;

    TEST(DSInstallerTest, AnAccountMayWriteWhatItsClassOfTheModeAllows)
    {
        struct Case
        {
            const char* m_name;
            uid_t m_account;
            uid_t m_owner;
            gid_t m_group;
            mode_t m_mode;
            bool m_folder; // making a file in it: write and search
            bool m_may;
            std::string m_acl = std::string();
        };
        // A shared file of alice's, 0660 by its mode (the group's bits are the ACL's mask).
        const auto shared = [](std::uint32_t in_tag, std::uint32_t in_id, std::uint32_t in_perm, std::uint32_t in_mask)
        {
            return Acl({{OWNER, 6, NO_ID}, {in_tag, in_perm, in_id}, {GROUP_OWNER, 4, NO_ID}, {MASK, in_mask, NO_ID},
                        {OTHER, 4, NO_ID}});
        };
        const Case cases[] = {
            {"root, whatever the mode", 0, 1001, 1001, 0000, false, true},
            {"the owner with its write bit", 1001, 1001, 1001, 0644, false, true},
            {"the owner without, even where others may", 1001, 1001, 1001, 0466, false, false},
            {"a member listed in the group", 1002, 1001, 2000, 0664, false, true},
            {"a member listed, the group without its write bit", 1002, 1001, 2000, 0644, false, false},
            {"a member by primary group", 1003, 1001, 2000, 0664, false, true},
            {"no member: the others' bits", 1001, 1002, 2000, 0664, false, false},
            {"no member, others may write", 1001, 1002, 2000, 0666, false, true},
            {"a member, the group without, others with", 1002, 1001, 2000, 0646, false, false},
            {"a uid without an account: the others' bits", 4242, 1001, 4242, 0664, false, false},
            {"a uid without an account, others may write", 4242, 1001, 1001, 0666, false, true},
            {"a folder its group may write and search", 1002, 1001, 2000, 0775, true, true},
            {"a folder its group may write but not search", 1002, 1001, 2000, 0765, true, false},
            {"a folder of root's", 1001, 0, 0, 0755, true, false},
            {"an ACL entry for the account", 1002, 1001, 1001, 0660, false, true, shared(USER, 1002, 6, 6)},
            {"an ACL entry for the account, beyond its mask", 1002, 1001, 1001, 0640, false, false,
             shared(USER, 1002, 6, 4)},
            {"an ACL entry for another account", 1002, 1001, 1001, 0660, false, false, shared(USER, 1003, 6, 6)},
            {"an ACL entry for a group it is listed in", 1002, 1001, 1001, 0660, false, true,
             shared(GROUP, 2000, 6, 6)},
            {"an ACL entry for its primary group", 1003, 1001, 1001, 0660, false, true, shared(GROUP, 2000, 6, 6)},
            {"an ACL entry of its group that does not grant it: the others' bits no longer count", 1003, 1001, 1001,
             0666, false, false, Acl({{OWNER, 6, NO_ID}, {GROUP, 4, 2000}, {GROUP_OWNER, 4, NO_ID}, {MASK, 6, NO_ID},
                                      {OTHER, 6, NO_ID}})},
            {"an ACL without an entry of the account: the others' bits", 1001, 1002, 1002, 0662, false, true,
             shared(USER, 1003, 6, 6)},
            {"an ACL the system would not write: the mode alone", 1002, 1001, 2000, 0664, false, true,
             std::string("\x01\x00\x00\x00", 4)},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            struct stat info = {};
            info.st_uid = c.m_owner;
            info.st_gid = c.m_group;
            info.st_mode = static_cast<mode_t>((c.m_folder ? S_IFDIR : S_IFREG) | c.m_mode);
            EXPECT_EQ(c.m_may, DS::AccountMay(c.m_account, info, c.m_folder ? (S_IWOTH | S_IXOTH) : S_IWOTH,
                                              InstallerAccounts(), c.m_acl));
        }
    }
}
