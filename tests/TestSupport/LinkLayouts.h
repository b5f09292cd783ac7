// The symbolic links a file named for a credential (a bundle of trusted certificates, a key, a
// subject token) is reached through on users' machines, planted in a test's folder: a Kubernetes
// volume (a ConfigMap or Secret: NAME -> ..data/NAME, ..data -> ..2026_12_17_09_00_00.123456789,
// the file in that folder, all of them root's, the folder's name new at every update), a link of
// the user's to a file elsewhere (a dotfile manager's, or to root's bundle), and another account's
// link at the name or inside the volume. The file at the end is the user's or root's.
//
// Some layouts cannot exist for every account: root's file for an ordinary account (then the
// machine's bundle stands in for a bundle, where the caller allows it and the machine has one: the
// user's links lead to it), another account's link for any account but root. m_unavailable says
// why, the reason a table's row is passed over with (RowsNotTried.h).
#ifndef DROVO_TESTS_TESTSUPPORT_LINKLAYOUTS_H
#define DROVO_TESTS_TESTSUPPORT_LINKLAYOUTS_H

#include "TestSupport/PlantedFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace DrovoTest
{
    enum class LinkLayout
    {
        KubernetesVolume, // NAME -> ..data/NAME, ..data -> ..2026_12_17_09_00_00.123456789/, the file there
        UsersLink,        // NAME -> the file, in a folder of its own beside it
    };

    enum class LinkLayoutFile
    {
        Users,
        Roots,
    };

    // Which link of the layout another account owns.
    enum class OtherAccountsLinkAt
    {
        Nowhere,
        Name, // the link the reader is given
        Data, // the volume's ..data
    };

    // The machine's bundle, root's on every Debian machine with ca-certificates.
    inline constexpr const char* MACHINE_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

    struct LinkLayoutRow
    {
        const char* m_name;
        LinkLayout m_layout;
        LinkLayoutFile m_file;
        OtherAccountsLinkAt m_otherAt;
    };

    // The layouts, each with a file of the user's or of root's: those the rule reads, and those it
    // refuses for another account's link.
    inline constexpr LinkLayoutRow LINK_LAYOUT_ROWS[] = {
        {"a Kubernetes volume of root's", LinkLayout::KubernetesVolume, LinkLayoutFile::Roots,
         OtherAccountsLinkAt::Nowhere},
        {"the user's link to root's file", LinkLayout::UsersLink, LinkLayoutFile::Roots, OtherAccountsLinkAt::Nowhere},
        {"the user's own file through a Kubernetes-style volume of the user's", LinkLayout::KubernetesVolume,
         LinkLayoutFile::Users, OtherAccountsLinkAt::Nowhere},
        {"the user's link to the user's file", LinkLayout::UsersLink, LinkLayoutFile::Users,
         OtherAccountsLinkAt::Nowhere},
        {"another account's link to the user's file", LinkLayout::UsersLink, LinkLayoutFile::Users,
         OtherAccountsLinkAt::Name},
        {"a volume whose ..data is another account's link", LinkLayout::KubernetesVolume, LinkLayoutFile::Users,
         OtherAccountsLinkAt::Data},
        {"a volume reached through another account's link", LinkLayout::KubernetesVolume, LinkLayoutFile::Users,
         OtherAccountsLinkAt::Name},
    };

    struct LinkLayoutPlant
    {
        std::string m_path;           // the name the reader is given
        std::string m_otherLink;      // another account's link, free of links, when the row has one
        bool m_machineBundle = false; // root's file is the machine's bundle, not in_content
        std::string m_unavailable;    // why the row cannot be made for this account; nothing was planted
    };

    // Plants in_row in the empty folder in_folder, the file named in_name holding in_content (mode
    // 0644). Where this account cannot make a file of root's, the machine's bundle stands in when
    // in_machineBundleServes (a bundle of certificates) and the machine has one.
    inline LinkLayoutPlant PlantLinkLayout(const std::string& in_folder, const LinkLayoutRow& in_row,
                                           const std::string& in_name, const std::string& in_content,
                                           bool in_machineBundleServes)
    {
        LinkLayoutPlant plant;
        const bool root = (0 == ::geteuid());
        if (OtherAccountsLinkAt::Nowhere != in_row.m_otherAt)
        {
            plant.m_unavailable = OtherAccount().m_unavailable;
        }
        else if ((LinkLayoutFile::Roots == in_row.m_file) && !root)
        {
            struct stat bundle
            {
            };
            if (!in_machineBundleServes)
            {
                plant.m_unavailable = "only root can make a file of root's, and no file of root's on the machine "
                                      "holds what this one must";
            }
            else if ((0 != ::lstat(MACHINE_BUNDLE, &bundle)) || !S_ISREG(bundle.st_mode) || (0 != bundle.st_uid))
            {
                plant.m_unavailable = std::string("only root can make a file of root's, and the machine has no "
                                                  "bundle of root's at ") +
                                      MACHINE_BUNDLE + " (package ca-certificates)";
            }
            plant.m_machineBundle = plant.m_unavailable.empty();
        }
        if (!plant.m_unavailable.empty())
        {
            return plant;
        }
        // Free of links, as the reader names the links it met.
        const std::string folder = std::filesystem::canonical(in_folder).string();
        std::string file;
        if (plant.m_machineBundle)
        {
            file = MACHINE_BUNDLE;
        }
        else
        {
            EXPECT_EQ(0, ::mkdir((folder + "/store").c_str(), 0755));
            file = folder + "/store/" + in_name;
            std::ofstream(file, std::ios::binary) << in_content;
            EXPECT_EQ(0, ::chmod(file.c_str(), 0644)) << file;
        }
        plant.m_path = folder + "/" + in_name;
        switch (in_row.m_layout)
        {
            case LinkLayout::KubernetesVolume:
            {
                const std::string update = "..2026_12_17_09_00_00.123456789";
                EXPECT_EQ(0, ::mkdir((folder + "/" + update).c_str(), 0755));
                const std::string inside = folder + "/" + update + "/" + in_name;
                if (plant.m_machineBundle)
                {
                    EXPECT_EQ(0, ::symlink(file.c_str(), inside.c_str())) << inside;
                }
                else
                {
                    EXPECT_EQ(0, ::rename(file.c_str(), inside.c_str())) << inside;
                }
                EXPECT_EQ(0, ::symlink(update.c_str(), (folder + "/..data").c_str()));
                EXPECT_EQ(0, ::symlink(("..data/" + in_name).c_str(), plant.m_path.c_str()));
                break;
            }
            case LinkLayout::UsersLink:
                EXPECT_EQ(0, ::symlink(file.c_str(), plant.m_path.c_str())) << plant.m_path;
                break;
        }
        if (OtherAccountsLinkAt::Nowhere != in_row.m_otherAt)
        {
            plant.m_otherLink = (OtherAccountsLinkAt::Name == in_row.m_otherAt) ? plant.m_path : folder + "/..data";
            EXPECT_EQ(0, ::lchown(plant.m_otherLink.c_str(), OtherAccount().m_uid, OtherAccount().m_gid))
                << plant.m_otherLink;
        }
        return plant;
    }

    // The reason the reader gives for another account's link, in FilledReason's marks.
    inline std::string OtherAccountsLinkReason(const std::string& in_link)
    {
        return FilledReason("it is reached through the symbolic link " + in_link +
                            ", which belongs to another account (uid %o), not to this user (uid %u) or root");
    }
}

#endif
