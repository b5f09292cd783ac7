// The run-time binding of the crypto library: the versions accepted, the library names chosen
// (and when a settings file may choose another), and the bound entry points at work.
#include <gtest/gtest.h>

#include "Support/DrovoSettingReader.h"
#include "Support/PlatformAbstraction/OpenSslWrapper.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/drovo_wstring.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/TempDir.h"

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Drovo::Support;

namespace
{
    std::vector<std::string> Names(const std::vector<drovo_wstring>& in_names)
    {
        std::vector<std::string> result;
        for (const drovo_wstring& name : in_names)
        {
            result.push_back(name.GetAsUTF8());
        }
        return result;
    }

    // The order is part of the check, because vectors are compared element by element: version 3
    // is expected ahead of 1.1.
    const std::vector<std::string> FIXED_NAMES{"libcrypto.so.3", "libcrypto.so.1.1"};

    // Holds one use of the platform for the length of a test. A failed ASSERT returns from the
    // test early, and the destructor still gives the use back, which keeps the count balanced.
    class PlatformScope
    {
    public:
        PlatformScope() { Platform::InitializePlatform(false, Platform::ODBC); }
        ~PlatformScope() { Platform::UninitializePlatform(); }
    };
}

TEST(OpenSslWrapperTest, EveryReleaseFromOnePointOnePointOneOnIsAccepted)
{
    // The border lies between 0x101000AF, refused, and 0x10101000, accepted. There is no upper
    // limit among the cases: 0x40000000 is accepted too.
    struct Case
    {
        std::uint32_t m_version;
        bool m_accepted;
    };
    const Case cases[] = {
        {0x00907FFFu, false}, {0x00908000u, false}, {0x100020BFu, false}, {0x10100000u, false},
        {0x101000AFu, false}, {0x10101000u, true},  {0x1010117Fu, true},  {0x300000F0u, true},
        {0x30100000u, true},  {0x30500010u, true},  {0x40000000u, true},
    };
    for (const Case& c : cases)
    {
        // Printed in hexadecimal so that a failure can be matched with its row in the table.
        EXPECT_EQ(c.m_accepted, Impl::IsAcceptableOpenSslVersion(c.m_version)) << std::hex << c.m_version;
    }
}

// In each call one condition for an override is not met (no name, no settings file, a file that
// does not exist, wrong permissions or wrong owner), and the fixed names must come back unchanged.
TEST(OpenSslWrapperTest, OnlyTheFixedNamesWithoutATrustedSettingsFile)
{
    DrovoTest::TempDir folder;
    const std::string settings = folder.Path() + "/driver.ini";
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before it is examined.
    std::ofstream(settings) << "[Driver]\nOPENSSLWRAPPER_LIB_NAME=/tmp/evil.so\n";

    // The override is the first argument. When it is empty the fixed names are used, although the
    // file's own text names a library.
    EXPECT_EQ(FIXED_NAMES, Names(Impl::ChooseLibNames("", settings, nullptr)));
    EXPECT_EQ(FIXED_NAMES, Names(Impl::ChooseLibNames("/tmp/evil.so", "", nullptr)));
    EXPECT_EQ(FIXED_NAMES, Names(Impl::ChooseLibNames("/tmp/evil.so", folder.Path() + "/missing.ini", nullptr)));
    // Writable by its group or by anyone: refused whoever owns it.
    ASSERT_EQ(0, chmod(settings.c_str(), 0664));
    EXPECT_EQ(FIXED_NAMES, Names(Impl::ChooseLibNames("/tmp/evil.so", settings, nullptr)));
    // 0646 gives write access to others but not to the group, and 0664 above does the reverse, so
    // each bit is tested by itself.
    ASSERT_EQ(0, chmod(settings.c_str(), 0646));
    EXPECT_EQ(FIXED_NAMES, Names(Impl::ChooseLibNames("/tmp/evil.so", settings, nullptr)));
    // Neither the group nor others can write now, so from here on only the owner can be the reason
    // for a refusal.
    ASSERT_EQ(0, chmod(settings.c_str(), 0644));
    if (DrovoTest::OtherAccount().m_unavailable.empty())
    {
        // Owned by another user: refused.
        ASSERT_EQ(0, chown(settings.c_str(), DrovoTest::OtherAccount().m_uid, DrovoTest::OtherAccount().m_gid));
        EXPECT_EQ(FIXED_NAMES, Names(Impl::ChooseLibNames("/tmp/evil.so", settings, nullptr)));
        ASSERT_EQ(0, chown(settings.c_str(), 0, 0));
    }
    else
    {
        // Without a second account the file still belongs to the user running the test, so this
        // expectation needs that user not to be root.
        EXPECT_EQ(FIXED_NAMES, Names(Impl::ChooseLibNames("/tmp/evil.so", settings, nullptr)));
    }
    // A directory is not a settings file.
    EXPECT_FALSE(Impl::IsRootOwnedAndProtected(folder.Path()));
}

TEST(OpenSslWrapperTest, ARootOwnedProtectedSettingsFileMayNameTheLibrary)
{
    // The system's own root-owned files stand in when the test does not run as root.
    std::string settings = "/etc/passwd";
    DrovoTest::TempDir folder;
    if (0 == geteuid())
    {
        settings = folder.Path() + "/driver.ini";
        // The file names no library. The name is passed in as an argument, and the file only has
        // to have the right owner and permissions.
        std::ofstream(settings) << "[Driver]\n";
        ASSERT_EQ(0, chmod(settings.c_str(), 0644));
    }
    // Checked first, so that a failure of the next expectation is about the choice of names and
    // not about the file.
    ASSERT_TRUE(Impl::IsRootOwnedAndProtected(settings));
    // An accepted override replaces the whole list; the fixed names are not kept behind it as a
    // fallback.
    EXPECT_EQ(std::vector<std::string>{"/opt/ssl/libcrypto.so.3"},
              Names(Impl::ChooseLibNames("/opt/ssl/libcrypto.so.3", settings, nullptr)));
}

TEST(OpenSslWrapperTest, TheVersionDecidesWhetherALibraryIsAccepted)
{
    SharedLibrary crypto(drovo_wstring(u"libcrypto.so.3"), nullptr);
    OpenSslWrapper::LibPred predicate(nullptr);
    // The check also stores the version it read, so GetVersion has something to report only after
    // this call.
    EXPECT_TRUE(predicate.IsAcceptable(crypto));
    EXPECT_GE(predicate.GetVersion(), 0x30000000u);

    // A library without a version getter is not the crypto library.
    SharedLibrary other(drovo_wstring(u"libc.so.6"), nullptr);
    OpenSslWrapper::LibPred otherPredicate(nullptr);
    EXPECT_FALSE(otherPredicate.IsAcceptable(other));
    // The version stays 0 when none could be read.
    EXPECT_EQ(0u, otherPredicate.GetVersion());
}

TEST(OpenSslWrapperTest, AnUntrustedOverrideStillBindsTheFixedLibrary)
{
    PlatformScope platform;
    // Set before the first request, because the library is chosen when the wrapper is created.
    DrovoSettingReader::SetSetting("OPENSSLWRAPPER_LIB_NAME", "/nonexistent/libevil.so", true);
    SharedRef<OpenSslWrapper> wrapper;
    EXPECT_NO_THROW(wrapper = OpenSslWrapper::GetInstance(nullptr));
    // EXPECT_NO_THROW catches an exception, so this line is reached either way. It has to stay
    // ahead of the ASSERT below, which could leave the test with the setting still in place for
    // later ones.
    DrovoSettingReader::SetSetting("OPENSSLWRAPPER_LIB_NAME", "", true);
    ASSERT_NE(nullptr, wrapper.Get());
    EXPECT_EQ("libcrypto.so.3", wrapper->GetLibraryPath().GetAsUTF8());
    // The same wrapper for every request of the platform's lifetime.
    EXPECT_EQ(wrapper.Get(), OpenSslWrapper::GetInstance(nullptr).Get());
}

TEST(OpenSslWrapperTest, EncryptsDecryptsAndGivesRandomBytes)
{
    PlatformScope platform;
    const SharedRef<OpenSslWrapper> wrapper = OpenSslWrapper::GetInstance(nullptr);
    // Long enough for the larger cipher: AES-256 uses all 32 bytes, AES-128 only the first 16. The
    // initialisation vector is one 16-byte block for both.
    unsigned char key[32];
    unsigned char iv[16];
    ASSERT_EQ(1, wrapper->RAND_bytes(key, sizeof(key)));
    ASSERT_EQ(1, wrapper->RAND_bytes(iv, sizeof(iv)));
    for (const bool wide : {false, true})
    {
        const OpenSslWrapper::EVP_CIPHER* cipher = wide ? wrapper->EVP_aes_256_cbc() : wrapper->EVP_aes_128_cbc();
        ASSERT_NE(nullptr, cipher);
        const std::string plain = "The quick brown fox jumps over the lazy dog";
        // Padding adds between 1 and 16 bytes, so one extra block is enough for any text length.
        std::vector<unsigned char> sealed(plain.size() + 16);
        OpenSslWrapper::EVP_CIPHER_CTX* context = wrapper->EVP_CIPHER_CTX_new();
        ASSERT_NE(nullptr, context);
        int length = 0;
        int finalLength = 0;
        ASSERT_EQ(1, wrapper->EVP_EncryptInit_ex(context, cipher, nullptr, key, iv));
        ASSERT_EQ(1, wrapper->EVP_EncryptUpdate(context, sealed.data(), &length,
                                                reinterpret_cast<const unsigned char*>(plain.data()),
                                                static_cast<int>(plain.size())));
        // The final step writes the padded last block directly behind what the update produced,
        // hence the offset by length.
        ASSERT_EQ(1, wrapper->EVP_EncryptFinal_ex(context, sealed.data() + length, &finalLength));
        const int sealedLength = length + finalLength;
        // The text has 43 bytes and is padded by 5 to the next multiple of 16. The block size does
        // not depend on the key size, so both passes give 48.
        EXPECT_EQ(48, sealedLength);
        EXPECT_EQ(std::string::npos,
                  std::string(reinterpret_cast<const char*>(sealed.data()), sealedLength).find("quick"));

        std::vector<unsigned char> opened(sealedLength + 16);
        ASSERT_EQ(1, wrapper->EVP_DecryptInit_ex(context, cipher, nullptr, key, iv));
        ASSERT_EQ(1, wrapper->EVP_DecryptUpdate(context, opened.data(), &length, sealed.data(), sealedLength));
        ASSERT_EQ(1, wrapper->EVP_DecryptFinal_ex(context, opened.data() + length, &finalLength));
        EXPECT_EQ(plain, std::string(reinterpret_cast<const char*>(opened.data()), length + finalLength));

        // A wrong key fails the padding check and leaves an error to read.
        sealed[sealedLength - 1] ^= 0x5A;
        // ERR_get_error returns the oldest entry in the queue, so older entries are removed to
        // make sure the one read below comes from this decryption.
        wrapper->ERR_clear_error();
        ASSERT_EQ(1, wrapper->EVP_DecryptInit_ex(context, cipher, nullptr, key, iv));
        ASSERT_EQ(1, wrapper->EVP_DecryptUpdate(context, opened.data(), &length, sealed.data(), sealedLength));
        // A condition and not an assertion, because a garbled block can by chance end in bytes
        // that form valid padding, and then the final step succeeds.
        if (0 == wrapper->EVP_DecryptFinal_ex(context, opened.data() + length, &finalLength))
        {
            char text[256] = {0};
            wrapper->ERR_error_string_n(wrapper->ERR_get_error(), text, sizeof(text));
            EXPECT_NE('\0', text[0]);
        }
        // The context was set up with the cipher, so it is freed first. Each pass of the loop
        // obtains its own pair and gives both back.
        wrapper->EVP_CIPHER_CTX_free(context);
        wrapper->EVP_CIPHER_free(cipher);
    }
    unsigned char secret[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    wrapper->OPENSSL_cleanse(secret, sizeof(secret));
    EXPECT_EQ(std::vector<unsigned char>(8, 0), std::vector<unsigned char>(secret, secret + 8));
}
