/*
 * Exercises DSEncryptionUtils: sealing and opening secrets, the key files behind data protection,
 * and the Base64, digest and DES crypt helpers. Two builders make the settings: one passes key
 * bytes and a salt, the other passes neither, so that the key comes from the user's file or, for a
 * secret meant for all users, from the machine's. The fixture points both files into a temporary
 * folder through environment variables, which must be set before a call looks for a key. Rows that
 * need root or a second account depend on RowsNotTried to tell whether they can run.
 */
#include "DriverSupport/GeneralUtils/DSEncryptionUtils.h"

#include "DriverSupport/DriverSupportTestSupport.h"
#include "TestSupport/MachineKey.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "TestSupport/TempDir.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
    using namespace Drovo::DriverSupport;

    const unsigned char KEY_MATERIAL[] = "a key material that the caller supplies";
    const unsigned char ENCRYPTION_SALT[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Must be as long as KEY_MATERIAL, 39 characters, because KeyMaterialSettings passes that
    // array's size whichever key it is given; a shorter key would be read past its end.
    const unsigned char OTHER_KEY[] = "another key material of the same size!!";

    DSEncryptionSettings KeyMaterialSettings(bool in_usePrefix, const unsigned char* in_key = KEY_MATERIAL)
    {
        // The size leaves out the terminating zero of the string literal, which is not part of the
        // key.
        return DSEncryptionSettings(in_key, ENCRYPTION_SALT, DSEncryptionUtils::METHOD_KEY_MATERIAL, "", "_", in_usePrefix,
                                    "OSSL:", static_cast<std::int16_t>(sizeof(KEY_MATERIAL) - 1), true);
    }

    // Neither key nor salt is passed: with this method they come from a key file. The suffix _ALL
    // marks a secret sealed for all users and tells an opening which of the two files to read.
    DSEncryptionSettings ProtectionSettings(const std::string& in_prefix = "DPP:", bool in_useOpenSSLPrefix = false)
    {
        return DSEncryptionSettings(nullptr, nullptr, DSEncryptionUtils::METHOD_DATA_PROTECTION, in_prefix, "_ALL",
                                    in_useOpenSSLPrefix, "OSSL:", 32, true);
    }

    // Key files go to a private folder for the length of a test.
    class DSEncryptionUtilsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ::setenv("XDG_CONFIG_HOME", m_folder.Path().c_str(), 1);
            ::setenv(DS_MACHINE_KEY_FILE_VARIABLE, m_folder.Path("machine/secret.key").c_str(), 1);
        }
        void TearDown() override
        {
            ::unsetenv("XDG_CONFIG_HOME");
            ::unsetenv(DS_MACHINE_KEY_FILE_VARIABLE);
        }
        // googletest builds a new fixture for each test, so no test meets a key file that an
        // earlier one made.
        DrovoTest::TempDir m_folder;
    };

    TEST_F(DSEncryptionUtilsTest, KeyMaterialSecretsRoundTripWithAndWithoutTheirPrefix)
    {
        for (bool usePrefix : {false, true})
        {
            std::string stored;
            // For five characters the stored text is 2 * 33 = 66 digits, or 71 characters with the
            // prefix.
            DSEncryptionUtils::Encrypt("hello", stored, KeyMaterialSettings(usePrefix), false);
            // Nonce, five cipher bytes and the tag, in hex, after the optional prefix.
            EXPECT_EQ((usePrefix ? 5u : 0u) + 2 * (12 + 5 + 16), stored.size());
            // A search with rfind from position 0 can match only at the very start, so this asks
            // whether the text begins with the prefix.
            EXPECT_EQ(usePrefix, 0 == stored.rfind("OSSL:", 0));
            std::string plain;
            // The result tells whether the secret was sealed for all users, not whether opening
            // worked; failures are raised as exceptions.
            EXPECT_FALSE(DSEncryptionUtils::Decrypt(stored, plain, KeyMaterialSettings(usePrefix)));
            EXPECT_EQ("hello", plain);
        }
    }

    // Each sealing takes a new nonce, so equal secrets cannot be recognised by comparing their
    // stored texts.
    TEST_F(DSEncryptionUtilsTest, EqualSecretsAreStoredDifferently)
    {
        std::string first;
        std::string second;
        DSEncryptionUtils::Encrypt("same", first, KeyMaterialSettings(false), false);
        DSEncryptionUtils::Encrypt("same", second, KeyMaterialSettings(false), false);
        EXPECT_NE(first, second);
    }

    TEST_F(DSEncryptionUtilsTest, AWrongKeyOrAChangedTextIsAnErrorNotGarbage)
    {
        std::string stored;
        DSEncryptionUtils::Encrypt("hello", stored, KeyMaterialSettings(false), false);
        std::string plain;
        EXPECT_DS_ERROR(DSEncryptionUtils::Decrypt(stored, plain, KeyMaterialSettings(false, OTHER_KEY)),
                        "DSDecryptError");
        // Without a prefix the nonce fills digits 0 to 23 and the cipher bytes digits 24 to 33, so
        // digit 30 lies in the fourth cipher byte. The choice between 0 and 1 makes sure that the
        // digit really changes. The right key is used again, so only the changed text can cause
        // the error.
        stored[30] = ('0' == stored[30]) ? '1' : '0';
        EXPECT_DS_ERROR(DSEncryptionUtils::Decrypt(stored, plain, KeyMaterialSettings(false)), "DSDecryptError");
    }

    TEST_F(DSEncryptionUtilsTest, DataProtectionUsesAPrivateKeyFileAndKnowsSecretsForAllUsers)
    {
        // Planted beforehand because an ordinary account cannot have the driver make the machine's
        // key, and the sealing for all users below needs one.
        DrovoTest::MakeMachineKey(m_folder.Path("machine/secret.key"));
        std::string mine;
        DSEncryptionUtils::Encrypt("s1", mine, ProtectionSettings(), false);
        std::string everyone;
        DSEncryptionUtils::Encrypt("s2", everyone, ProtectionSettings(), true);
        EXPECT_EQ(0u, mine.rfind("DPP:", 0));
        // Both markers are four characters long, which the substr calls further down rely on.
        EXPECT_EQ(everyone.size() - 4, everyone.rfind("_ALL"));

        struct stat info
        {
        };
        ASSERT_EQ(0, ::stat(DSEncryptionUtils::GetUserKeyFilePath().c_str(), &info));
        // The mask drops the file type bits and leaves the permissions. The user's key was made by
        // the first sealing above, and neither it nor its folder may be open to other accounts.
        EXPECT_EQ(0600u, info.st_mode & 0777);
        ASSERT_EQ(0, ::stat(m_folder.Path("drovo").c_str(), &info));
        EXPECT_EQ(0700u, info.st_mode & 0777);

        std::string plain;
        EXPECT_FALSE(DSEncryptionUtils::Decrypt(mine, plain, ProtectionSettings()));
        EXPECT_EQ("s1", plain);
        // The prefix is recognised in any case; the suffix only exactly.
        std::string lowerPrefix = "dpp:" + everyone.substr(4);
        EXPECT_TRUE(DSEncryptionUtils::Decrypt(lowerPrefix, plain, ProtectionSettings()));
        EXPECT_EQ("s2", plain);
        std::string lowerSuffix = everyone.substr(0, everyone.size() - 4) + "_all";
        // An unrecognised suffix remains part of the sealed text, so the opening fails and does
        // not quietly yield a secret.
        EXPECT_THROW(DSEncryptionUtils::Decrypt(lowerSuffix, plain, ProtectionSettings()),
                     Drovo::Support::ErrorException);
    }

    TEST_F(DSEncryptionUtilsTest, AKeyFileOthersCanReadIsRefused)
    {
        // The content has the full 32 bytes, so the mode set on the next line is the only thing
        // wrong with the file.
        const std::string path = m_folder.Write("drovo/secret.key", std::string(32, 'k'));
        ::chmod(path.c_str(), 0644);
        std::string stored;
        EXPECT_DS_ERROR(DSEncryptionUtils::Encrypt("s", stored, ProtectionSettings(), false), "DSSecretKeyFileError");
    }

    // What is expected depends on the account that runs the test: root gets a new key file with
    // its folder, while an ordinary account gets an error and leaves nothing behind.
    TEST_F(DSEncryptionUtilsTest, OnlyTheAdministratorMakesTheMachinesKey)
    {
        const std::string path = m_folder.Path("machine/secret.key");
        std::string stored;
        struct stat info
        {
        };
        DrovoTest::RowsNotTried notTried;
        if (notTried.Runs("the administrator makes it", DrovoTest::MachineKeyUnavailable()))
        {
            DSEncryptionUtils::Encrypt("s", stored, ProtectionSettings(), true);
            ASSERT_EQ(0, ::stat(path.c_str(), &info));
            // Unlike the user's key, this one must be readable by every account, or the others
            // could not open secrets sealed for all users; only root may write it.
            EXPECT_EQ(0644u, info.st_mode & 0777);
            EXPECT_EQ(0u, info.st_uid);
            ASSERT_EQ(0, ::stat(m_folder.Path("machine").c_str(), &info));
            EXPECT_EQ(0755u, info.st_mode & 0777);
            // The rest holds for an ordinary account only.
            return;
        }
        try
        {
            DSEncryptionUtils::Encrypt("s", stored, ProtectionSettings(), true);
            ADD_FAILURE() << "an ordinary account made the machine's key";
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            EXPECT_EQ("DSSecretKeyFileError", DrovoTest::KeyOf(e));
            // The parameters are the path and then the reason, so the user learns which file is
            // missing and who can make it.
            EXPECT_EQ((std::vector<std::string>{path, "it does not exist and only the administrator can create it"}),
                      DrovoTest::ParametersOf(e));
        }
        EXPECT_NE(0, ::stat(path.c_str(), &info));
        // A failed sealing must not hand back a partial text that a caller might store.
        EXPECT_EQ("", stored);
    }

    // The machine's key is readable by every account; it is taken only when no other account than
    // root and the one running can change it.
    TEST_F(DSEncryptionUtilsTest, TheMachinesKeyIsTakenOnlyWhenNoOtherAccountCanChangeIt)
    {
        struct Case
        {
            const char* m_name;
            mode_t m_mode;
            // When set, the file is given to a second account, which takes a privilege the test
            // may not have.
            bool m_anotherAccountOwnsIt;
            bool m_taken;
        };
        // Write permission decides, not read permission: 0600 is accepted although it is stricter
        // than the mode a new key gets, while 0664 and 0646 each let one more class of accounts
        // write. In the last row the mode is right and only the owner is wrong.
        const Case cases[] = {
            {"as made", 0644, false, true},
            {"readable by its owner alone", 0600, false, true},
            {"its group may change it", 0664, false, false},
            {"every account may change it", 0646, false, false},
            {"another account's", 0644, true, false},
        };
        DrovoTest::RowsNotTried notTried;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            // Each row has its own folder, numbered by its position in the table, so the key of
            // one row is never met by another. The subtraction works because c is a reference into
            // the array, not a copy.
            const std::string path =
                m_folder.Path(std::string("machine-") + std::to_string(&c - cases) + "/secret.key");
            DrovoTest::MakeMachineKey(path);
            ::chmod(path.c_str(), c.m_mode);
            const DrovoTest::OtherAccountFacts& other = DrovoTest::OtherAccount();
            // An empty reason means that nothing stands in the way of the row; otherwise the row
            // is skipped with that reason.
            if (!notTried.Runs(c.m_name, c.m_anotherAccountOwnsIt ? other.m_unavailable : ""))
            {
                continue;
            }
            if (c.m_anotherAccountOwnsIt)
            {
                ASSERT_EQ(0, ::lchown(path.c_str(), other.m_uid, other.m_gid));
            }
            std::ifstream keyStream(path, std::ios::binary);
            // Read before the driver touches the file, to be compared at the end of the row. The
            // extra parentheses keep the line from being parsed as a function declaration.
            const std::string key((std::istreambuf_iterator<char>(keyStream)), std::istreambuf_iterator<char>());
            ::setenv(DS_MACHINE_KEY_FILE_VARIABLE, path.c_str(), 1);
            std::string stored;
            if (c.m_taken)
            {
                DSEncryptionUtils::Encrypt("s", stored, ProtectionSettings(), true);
                std::string plain;
                // True because the secret carries the marker for all users, which also shows that
                // the machine's key and not the user's was used.
                EXPECT_TRUE(DSEncryptionUtils::Decrypt(stored, plain, ProtectionSettings()));
                EXPECT_EQ("s", plain);
            }
            else
            {
                EXPECT_DS_ERROR(DSEncryptionUtils::Encrypt("s", stored, ProtectionSettings(), true),
                                "DSSecretKeyFileError");
            }
            // Never replaced by another.
            std::ifstream after(path, std::ios::binary);
            // Checked for refused keys too: putting a new key in place of one would make every
            // secret sealed with it unreadable.
            EXPECT_EQ(key, std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()));
        }
    }

    TEST_F(DSEncryptionUtilsTest, TextsWithoutTheirMarkerAreReadAsTheyAre)
    {
        std::string plain;
        // With the prefix switched on, a text that lacks it is not deciphered, only turned from
        // hex into bytes: 41, 42 and 43 are A, B and C.
        EXPECT_FALSE(DSEncryptionUtils::Decrypt("414243", plain, KeyMaterialSettings(true)));
        EXPECT_EQ("ABC", plain);
        // Data protection without its prefix and without the OpenSSL switch: taken as key material.
        EXPECT_DS_ERROR(DSEncryptionUtils::Decrypt("414243", plain, ProtectionSettings("DPP:", false)),
                        "DSOpenSSLDecryptKeyMissingErr");
        // With the marker present the text has to be a sealed one, and three digits are not even
        // whole bytes, let alone a nonce and a tag.
        EXPECT_THROW(DSEncryptionUtils::Decrypt("OSSL:414", plain, KeyMaterialSettings(true)),
                     Drovo::Support::ErrorException);
    }

    TEST_F(DSEncryptionUtilsTest, EmptyTextsStayEmptyAndMissingKeysAreReported)
    {
        // Filled beforehand, so the checks show that an empty input clears the output and does not
        // merely leave it untouched.
        std::string out = "x";
        DSEncryptionUtils::Encrypt("", out, ProtectionSettings(), false);
        EXPECT_EQ("", out);
        out = "x";
        EXPECT_FALSE(DSEncryptionUtils::Decrypt("", out, ProtectionSettings()));
        EXPECT_EQ("", out);
        // Each of these calls leaves out exactly one thing, so the message key shows whether the
        // key or the salt was missed.
        EXPECT_DS_ERROR(DSEncryptionUtils::OpenSSLEncrypt("p", out, nullptr, ENCRYPTION_SALT, 0, true),
                        "DSOpenSSLEncryptKeyMissingErr");
        EXPECT_DS_ERROR(DSEncryptionUtils::OpenSSLEncrypt("p", out, KEY_MATERIAL, nullptr, 8, true),
                        "DSOpenSSLEncryptSaltMissingErr");
        EXPECT_DS_ERROR(DSEncryptionUtils::OpenSSLDecrypt("p", out, KEY_MATERIAL, nullptr, 8, true),
                        "DSOpenSSLDecryptSaltMissingErr");
    }

    TEST_F(DSEncryptionUtilsTest, OpeningASecretWithoutAKeyFileMakesNone)
    {
        // What another account, or this one before it sealed anything, finds: a stored secret
        // and no key. The failed read must leave no key behind.
        const std::string sealed(2 * (12 + 5 + 16), 'A');
        std::string plain;
        for (const bool forAllUsers : {false, true})
        {
            const std::string stored = "DPP:" + sealed + (forAllUsers ? "_ALL" : "");
            EXPECT_DS_ERROR(DSEncryptionUtils::Decrypt(stored, plain, ProtectionSettings()), "DSSecretKeyFileError");
        }
        struct stat info{};
        // Had the opening made a key, it could not have opened the old secret anyway, and later
        // sealings would have used that stray key.
        EXPECT_NE(0, ::stat(DSEncryptionUtils::GetUserKeyFilePath().c_str(), &info));
        EXPECT_NE(0, ::stat(m_folder.Path("machine/secret.key").c_str(), &info));
        // Sealing still makes the user's key on first use, and opens with it.
        std::string stored;
        DSEncryptionUtils::Encrypt("hello", stored, ProtectionSettings(), false);
        EXPECT_EQ(0, ::stat(DSEncryptionUtils::GetUserKeyFilePath().c_str(), &info));
        DSEncryptionUtils::Decrypt(stored, plain, ProtectionSettings());
        EXPECT_EQ("hello", plain);
    }

    TEST(DSEncodingTest, Base64RoundTripsAndPaddingIsCheckedByLength)
    {
        std::string text;
        DSEncryptionUtils::Base64Encode(reinterpret_cast<const unsigned char*>("hello"), 5, text);
        EXPECT_EQ("aGVsbG8=", text);
        ByteBuffer bytes;
        DSEncryptionUtils::Base64Decode(text, bytes);
        ASSERT_EQ(5u, bytes.GetLength());
        EXPECT_EQ(0, std::memcmp("hello", bytes.GetData(), 5));
        ByteBuffer padded;
        // Six characters lack the two padding signs that would bring them to a multiple of four.
        // They hold the four bytes of "hell", and the buffer is expected to have one zero byte
        // after them, five in all.
        DSEncryptionUtils::Base64DecodeWithPadding("aGVsbA", padded);
        ASSERT_EQ(5u, padded.GetLength());
        EXPECT_EQ(0, std::memcmp("hell\0", padded.GetData(), 5));
        try
        {
            // One character left over after a group of four carries six bits, less than a byte, so
            // no padding can complete it. The error reports the length, 5.
            DSEncryptionUtils::Base64DecodeWithPadding("aGVsb", padded);
            FAIL();
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            EXPECT_EQ("DSInvalidBase64EncodedStringLenError", DrovoTest::KeyOf(e));
            EXPECT_EQ(std::vector<std::string>{"5"}, DrovoTest::ParametersOf(e));
        }
    }

    TEST(DSEncodingTest, DigestsMatchTheirPublishedVectors)
    {
        unsigned char digest[32];
        DSEncryptionUtils::ComputeSHA256(reinterpret_cast<const unsigned char*>("abc"), 3, digest);
        // Only the first and last byte are compared, which is enough to catch a wrong input, a
        // wrong algorithm or a cut digest.
        EXPECT_EQ(0xba, digest[0]);
        EXPECT_EQ(0xad, digest[31]);
        ByteBuffer key;
        key.Resize(3);
        std::memcpy(key.GetData(), "key", 3);
        // The result is the length of the digest in bytes.
        EXPECT_EQ(32, DSEncryptionUtils::ComputeHMACSHA256(key, "The quick brown fox jumps over the lazy dog", digest));
        EXPECT_EQ(0xf7, digest[0]);
        EXPECT_EQ(0xd8, digest[31]);
        unsigned char random[16] = {};
        // 1 is the success value, as with RAND_bytes of OpenSSL; the bytes themselves are
        // unpredictable, so they are not compared.
        EXPECT_EQ(1, DSEncryptionUtils::GenerateRandomBytes(random, 16));
    }

    // Expected hashes from crypt(3) of the system library, cross-checked with Python's crypt module.
    TEST(DSEncodingTest, DESCryptGivesTheTraditionalHash)
    {
        struct Case
        {
            const char* m_password;
            const char* m_salt;
            const char* m_hash;
        };
        const Case cases[] = {
            {"pw", "ab", "abzlUXK5ed5rs"},
            {"password", "ab", "abJnggxhB/yWI"},
            {"test", "aa", "aaqPiZY5xR5l."},
            {"", "ab", "abmF1QH4PEr.E"},
            // Only the first eight characters of the password count.
            {"12345678", "./", "./qw5JW./79Vg"},
            {"12345678extra", "./", "./qw5JW./79Vg"},
            // Only the first two characters of the salt count.
            {"pw", "abcdef", "abzlUXK5ed5rs"},
        };
        for (const Case& c : cases)
        {
            // Filled beforehand to show that the hash replaces the old content and is not appended
            // to it. A hash has 13 characters, the first two being the salt.
            std::string hash = "previous";
            DSEncryptionUtils::DESCrypt(c.m_password, c.m_salt, hash);
            EXPECT_EQ(c.m_hash, hash) << c.m_password << " / " << c.m_salt;
        }
    }

    // A salt character is a letter, a digit, a dot or a slash. The rows are too short or have
    // another character among their first two; length alone is no reason to refuse, since the test
    // above accepts "abcdef".
    TEST(DSEncodingTest, DESCryptRefusesASaltThatIsNotTwoSaltCharacters)
    {
        // "$1$..." would otherwise select another hash method.
        for (const char* salt : {"", "a", "a!", "$1$abcdefgh$", "\n."})
        {
            std::string hash = "unchanged";
            EXPECT_DS_ERROR(DSEncryptionUtils::DESCrypt("pw", salt, hash), "DSEncryptError");
            // The old content must survive a refusal, so that a caller cannot take an empty or
            // half-made text for a hash.
            EXPECT_EQ("unchanged", hash) << salt;
        }
    }
}
