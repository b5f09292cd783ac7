// An account database of a case's own, for what judges files by their owner and group
// (Drovo::Support::SafeFileAccounts): the accounts and the groups the case names, nothing else.
#ifndef DROVO_TESTS_TESTSUPPORT_FAKEACCOUNTS_H
#define DROVO_TESTS_TESTSUPPORT_FAKEACCOUNTS_H

#include "Tools/safefile.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace DrovoTest
{
    struct FakeAccount
    {
        std::string m_name;
        gid_t m_group; // the primary group
    };

    struct FakeGroup
    {
        std::string m_name;
        std::vector<std::string> m_members; // as the group lists them
    };

    inline Drovo::Support::SafeFileAccounts FakeAccounts(std::map<uid_t, FakeAccount> in_accounts,
                                                         std::map<gid_t, FakeGroup> in_groups)
    {
        Drovo::Support::SafeFileAccounts fake;
        fake.m_user = [accounts = std::move(in_accounts)](uid_t in_uid, std::string& out_name, gid_t& out_group)
        {
            const auto found = accounts.find(in_uid);
            if (accounts.end() == found)
            {
                return false;
            }
            out_name = found->second.m_name;
            out_group = found->second.m_group;
            return true;
        };
        fake.m_group =
            [groups = std::move(in_groups)](gid_t in_gid, std::string& out_name, std::vector<std::string>& out_members)
        {
            const auto found = groups.find(in_gid);
            if (groups.end() == found)
            {
                return false;
            }
            out_name = found->second.m_name;
            out_members = found->second.m_members;
            return true;
        };
        return fake;
    }
}

#endif
