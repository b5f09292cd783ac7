// Whether an account may write a file or make one in a folder, judged from the mode and the accounts
// database as the system judges it: the owner's bits for the owner alone, the group's for its members
// (by primary group or by the group's list), the others' bits for the rest, and root may do anything.
#include "Driver/Setup/DSInstaller.h"
#include "TestSupport/FakeAccounts.h"

#include <gtest/gtest.h>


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
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            struct stat info = {};
            info.st_uid = c.m_owner;
            info.st_gid = c.m_group;
            info.st_mode = static_cast<mode_t>((c.m_folder ? S_IFDIR : S_IFREG) | c.m_mode);
            EXPECT_EQ(c.m_may, DS::AccountMay(c.m_account, info, c.m_folder ? (S_IWOTH | S_IXOTH) : S_IWOTH,
                                              InstallerAccounts()));
        }
    }
}
