#include "Driver/KevraAPI/Authentication/KKeyText.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/LineLogger.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <string>

namespace
{
    using Drovo::Kevra::Authentication::KKeySource;
    using Drovo::Kevra::Authentication::ReadKeyText;

    TEST(KKeyTextTest, TheKeyFilesPathIsNotTracedEvenAtTheMostDetailedLevel)
    {
        DrovoTest::TempDir folder;
        const std::string path = folder.Path("service-account-7f3e.json");
        std::ofstream(path) << "{\"type\":\"service_account\",\n\"client_email\":\"a@b.c\"}\n";
        DrovoTest::LineLogger log;
        const auto key = ReadKeyText(&log, path, 1000);
        EXPECT_EQ(KKeySource::JSON_FILE, key.m_source);
        EXPECT_EQ("a@b.c", key.m_fields.at("client_email"));
        EXPECT_TRUE(log.AnyLineContains("Getting type for key file"));
        EXPECT_FALSE(log.AnyLineContains("service-account-7f3e"));
        EXPECT_FALSE(log.AnyLineContains(folder.Path()));
    }

    // Before: another ordinary account's key file was used whatever its mode, though that account
    // may swap the key at will. The user's own key (for all to read too) and, through a link of the
    // user's, root's are used; another account's is refused naming the file and the reason.
    TEST(KKeyTextTest, AKeyFileOfAnotherAccountIsRefusedNamingTheFileAndTheReason)
    {
        DrovoTest::TempDir folder;
        const DrovoTest::OtherAccountFacts& other = DrovoTest::OtherAccount();
        const std::string text = "{\"type\":\"service_account\",\"client_email\":\"a@b.c\"}";
        const struct
        {
            const char* m_name;
            mode_t m_mode;
            int m_owner; // 0 the user, 1 root, 2 another account
            bool m_linked;
        } cases[] = {
            {"own-0600", 0600, 0, false},
            {"own-0644", 0644, 0, false},
            {"root-0644-linked", 0644, 1, true},
            {"other-0644", 0644, 2, false},
            {"other-0600-linked", 0600, 2, true},
        };
        DrovoTest::RowsNotTried notTried;
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            std::string unavailable;
            if (2 == c.m_owner)
            {
                unavailable = other.m_unavailable;
            }
            else if ((1 == c.m_owner) && (0 != ::geteuid()))
            {
                unavailable = "only root can give a file to root";
            }
            if (!notTried.Runs(c.m_name, unavailable))
            {
                continue;
            }
            const std::string file = folder.Write(std::string(c.m_name) + ".json", text);
            ASSERT_EQ(0, ::chmod(file.c_str(), c.m_mode));
            if (0 != c.m_owner)
            {
                const bool root = (1 == c.m_owner);
                ASSERT_EQ(0, ::chown(file.c_str(), root ? 0 : other.m_uid, root ? 0 : other.m_gid));
            }
            std::string path = file;
            if (c.m_linked)
            {
                path = folder.Path(std::string(c.m_name) + "-link.json");
                ASSERT_EQ(0, ::symlink(file.c_str(), path.c_str()));
            }
            if (2 != c.m_owner)
            {
                EXPECT_EQ("a@b.c", ReadKeyText(nullptr, path, 1000).m_fields.at("client_email"));
                continue;
            }
            try
            {
                ReadKeyText(nullptr, path, 1000);
                ADD_FAILURE() << "another account's key was used";
            }
            catch (const Drovo::Support::ErrorException& e)
            {
                EXPECT_EQ("KOAuthKeyOpenFail", e.GetMessage().GetMessageKey().GetAsUTF8());
                ASSERT_EQ(1u, e.GetMessage().GetParameters().size());
                EXPECT_EQ("the key file " + path + " cannot be read: " +
                              DrovoTest::FilledReason(DrovoTest::OTHER_ACCOUNTS_FILE_REASON),
                          e.GetMessage().GetParameters()[0].ToString().GetAsUTF8());
            }
        }
    }

    // The key is found once, links and all: a string that leads to nothing (empty, no such file,
    // a JSON text) is read as JSON; anything at the name is the key file, named when it cannot be
    // read. Before, a link to nothing was taken for JSON text and refused as "neither a readable
    // file nor valid JSON", which hid the link.
    TEST(KKeyTextTest, AStringIsTakenForJsonTextOnlyWhenItLeadsToNothing)
    {
        DrovoTest::TempDir folder;
        const std::string text = "{\"type\":\"service_account\",\"client_email\":\"a@b.c\"}";
        const std::string dangling = folder.Path("gone-link.json");
        ASSERT_EQ(0, ::symlink(folder.Path("gone.json").c_str(), dangling.c_str()));
        const std::string neither = "the key is neither a readable file nor valid JSON";
        const struct
        {
            std::string m_given;
            std::string m_refusal; // empty: read as JSON text
        } cases[] = {
            {text, ""},
            {"", neither},
            {folder.Path("missing.json"), neither},
            {folder.Path("missing/key.json"), neither},
            {dangling, "the key file " + dangling + " cannot be read: it is a symbolic link to nothing"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.m_given);
            if (c.m_refusal.empty())
            {
                const auto key = ReadKeyText(nullptr, c.m_given, 1000);
                EXPECT_EQ(KKeySource::JSON_TEXT, key.m_source);
                EXPECT_EQ("a@b.c", key.m_fields.at("client_email"));
                continue;
            }
            try
            {
                ReadKeyText(nullptr, c.m_given, 1000);
                ADD_FAILURE() << "taken as a key";
            }
            catch (const Drovo::Support::ErrorException& e)
            {
                EXPECT_EQ("KOAuthKeyOpenFail", e.GetMessage().GetMessageKey().GetAsUTF8());
                ASSERT_EQ(1u, e.GetMessage().GetParameters().size());
                EXPECT_EQ(c.m_refusal, e.GetMessage().GetParameters()[0].ToString().GetAsUTF8());
            }
        }
    }

    // Before: a key given through a process substitution (KeyFilePath=<(vault read ...), which the
    // shell names /dev/fd/63) was refused because its name does not end in ".json". A name that
    // stands for a descriptor is judged by its text, and by every other rule of a credential file as
    // before: a file others may write is refused through it too, and a name with another ending
    // still is.
    TEST(KKeyTextTest, AKeyGivenThroughADescriptorIsJudgedByItsTextNotItsName)
    {
        DrovoTest::TempDir folder;
        const std::string text = "{\"type\":\"service_account\",\"client_email\":\"a@b.c\"}";
        const auto piped = [](const std::string& in_text)
        {
            int ends[2] = {-1, -1};
            EXPECT_EQ(0, ::pipe2(ends, O_CLOEXEC));
            EXPECT_EQ(static_cast<ssize_t>(in_text.size()), ::write(ends[1], in_text.data(), in_text.size()));
            ::close(ends[1]);
            return ends[0];
        };
        const auto refusal = [](const std::string& in_name)
        {
            try
            {
                ReadKeyText(nullptr, in_name, 1000);
            }
            catch (const Drovo::Support::ErrorException& e)
            {
                return e.GetMessage().GetParameters().empty() ? std::string("(no reason)")
                                                              : e.GetMessage().GetParameters()[0].ToString().GetAsUTF8();
            }
            return std::string();
        };
        for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"})
        {
            SCOPED_TRACE(prefix);
            const int first = piped(text);
            const std::string name = prefix + std::to_string(first);
            EXPECT_EQ("", refusal(name));
            ::close(first);
            const int again = piped(text);
            const auto key = ReadKeyText(nullptr, prefix + std::to_string(again), 1000);
            ::close(again);
            EXPECT_EQ(KKeySource::JSON_FILE, key.m_source);
            EXPECT_EQ("a@b.c", key.m_fields.at("client_email"));
        }
        // A descriptor of a regular file of the user's, without an ending of its own.
        const std::string plain = folder.Path("key-without-ending");
        std::ofstream(plain) << text;
        ::chmod(plain.c_str(), 0600);
        const int file = ::open(plain.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_NE(-1, file);
        EXPECT_EQ("", refusal("/dev/fd/" + std::to_string(file)));
        // The same file once every account may write it: refused through its descriptor as by name.
        ::chmod(plain.c_str(), 0666);
        const std::string shared = refusal("/dev/fd/" + std::to_string(file));
        EXPECT_NE(std::string::npos, shared.find("may write it")) << shared;
        ::close(file);
        // Text that is no key, through a descriptor: refused for what it holds.
        const int notKey = piped("not a key");
        const std::string notJson = refusal("/dev/fd/" + std::to_string(notKey));
        ::close(notKey);
        EXPECT_NE(std::string::npos, notJson.find("does not hold a JSON object")) << notJson;
        // A name with an ending of its own is judged by it, as before.
        const std::string text2 = folder.Path("key.txt");
        std::ofstream(text2) << text;
        EXPECT_NE(std::string::npos, refusal(text2).find("Unsupported key file type: .txt")) << refusal(text2);
    }
}
