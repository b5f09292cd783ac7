/*
 * Checks the two codecs that turn a secret into hex text for storage and back again, both used
 * through ICodec. KOpenSslCodec works from a pass phrase and a salt and may put a prefix before
 * its hex; KWinDpapiCodec works with a machine key file and may put a suffix after it. Each comes
 * from a factory that takes its settings first and then creates the codec. Failures are told apart
 * by message key, which also shows the stage that refused the text: Base64, hex or decryption.
 */
#include "Driver/Utils/KCodecs.h"

#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/MachineKey.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace Drovo::Kevra
{
    namespace
    {
        using Support::ErrorException;

        // Comparing the key keeps the tests independent of the wording of the message.
        std::string KeyOf(const ErrorException& in_error)
        {
            return in_error.GetMessage().GetMessageKey().GetAsUTF8();
        }

        std::shared_ptr<ICodec> OpenSslCodec(const std::string& in_prefix = "", const std::string& in_passPhrase = "",
                                             const std::string& in_salt = "")
        {
            // The factory is gone when this function returns, so the codec must keep whatever it
            // needs of the settings.
            KOpenSslCodec::Factory factory(0);
            factory.SetPrefix(in_prefix);
            factory.SetPassPhrase(in_passPhrase);
            factory.SetSalt(in_salt);
            return factory.CreateCodec();
        }

        TEST(KCodecsTest, Base64RoundTripsAndCountsOnlyTheBytesTheTextCarries)
        {
            const auto codec = OpenSslCodec();
            struct Case
            {
                const char* m_text;
                std::string m_bytes;
            };
            // Missing padding is accepted: "QQ" carries 12 bits, which make one byte with four
            // bits left over. "+/+/" is 62, 63, 62, 63 in six-bit groups, regrouped as fb ff bf.
            // The bytes that begin with NUL need an explicit length.
            const Case cases[] = {{"QQ==", "A"},
                                  {"QUI=", "AB"},
                                  {"QUJD", "ABC"},
                                  {"", ""},
                                  {"QQ", "A"},
                                  {"QUI", "AB"},
                                  {"AAEC/w==", std::string("\x00\x01\x02\xff", 4)},
                                  {"+/+/", "\xfb\xff\xbf"}};
            for (const Case& c : cases)
            {
                EXPECT_EQ(c.m_bytes, codec->DecodeBase64(c.m_text)) << c.m_text;
            }
            const std::string hundred(100, '\x5a');
            const std::string text = codec->EncodeBase64(hundred);
            // 100 bytes make 34 groups of three, the last one padded, and 34 * 4 = 136. The text
            // must stay on one line, although OpenSSL's encoders can break lines.
            EXPECT_EQ(136u, text.size());
            EXPECT_EQ(std::string::npos, text.find('\n'));
            EXPECT_EQ(hundred, codec->DecodeBase64(text));
        }

        TEST(KCodecsTest, Base64OutsideTheAlphabetIsRefused)
        {
            const auto codec = OpenSslCodec();
            struct Case
            {
                const char* m_text;
                const char* m_position;
            };
            // The position is the index of the first character that cannot be accepted. In "QQ=A"
            // that is the padding at 2, because data follows it. A lone "A" carries only six bits,
            // less than a byte, so the error lies at its end, 1. The URL form of the alphabet,
            // with - and _, is refused at once.
            const Case cases[] = {{"QU!D", "2"}, {"Q Q=", "1"}, {"QQ=A", "2"}, {"QQ\n=", "2"},
                                  {"-_==", "0"}, {"A", "1"},    {"Q===", "1"}};
            for (const Case& c : cases)
            {
                try
                {
                    codec->DecodeBase64(c.m_text);
                    ADD_FAILURE() << c.m_text;
                }
                catch (const ErrorException& e)
                {
                    EXPECT_EQ("KInvalidBase64", KeyOf(e)) << c.m_text;
                    EXPECT_EQ(c.m_position, e.GetParameterTexts().at(0).GetAsUTF8()) << c.m_text;
                }
            }
        }

        TEST(KCodecsTest, HexCarriesThePrefixAndReadsEitherCase)
        {
            KOpenSslCodec codec(0, "Enc:", "", "");
            EXPECT_EQ("Enc:00AB7F", codec.EncodeHex(std::string("\x00\xab\x7f", 3)));
            // The prefix is matched whatever its case, and the next line shows that it may be
            // absent altogether.
            EXPECT_EQ(std::string("\x00\xab\x7f", 3), codec.DecodeHex("enc:00ab7F"));
            EXPECT_EQ(std::string("\xab", 1), codec.DecodeHex("AB"));
            try
            {
                // Three digits remain once the prefix is taken off, and a byte needs two.
                codec.DecodeHex("Enc:ABC");
                ADD_FAILURE();
            }
            catch (const ErrorException& e)
            {
                EXPECT_EQ("DSIHexToBinaryConversionOddLengthError", KeyOf(e));
            }
            try
            {
                // An even number of characters gets past the length check, so it is the characters
                // themselves that are refused.
                codec.DecodeHex("Enc:ZZ");
                ADD_FAILURE();
            }
            catch (const ErrorException& e)
            {
                EXPECT_EQ("DSIHexToBinaryConversionInvalidCharacterError", KeyOf(e));
            }
        }

        TEST(KCodecsTest, TheOpenSslCodecRoundTripsUnderItsPassPhraseAndSalt)
        {
            struct Case
            {
                const char* m_passPhrase;
                const char* m_salt;
            };
            // Short, empty and longer-than-used pass phrases and salts are read at their own lengths.
            const Case cases[] = {{"", ""}, {"p", "s"}, {"a pass phrase longer than thirty-two bytes", "saltsaltsalt"}};
            for (const Case& c : cases)
            {
                const auto codec = OpenSslCodec("", c.m_passPhrase, c.m_salt);
                const std::string stored = codec->Encode("refresh-token-\xc3\xa9");
                EXPECT_EQ(std::string::npos, stored.find_first_not_of("0123456789ABCDEF")) << stored;
                // Output comes in whole blocks of 16 bytes, each 32 hex digits long. The text
                // encoded here is itself exactly 16 bytes, since its last character takes two.
                EXPECT_EQ(0u, stored.size() % 32) << stored;
                EXPECT_EQ("refresh-token-\xc3\xa9", codec->Decode(stored));
            }
            // Each of these two lines changes a single setting, first the pass phrase and then the
            // salt.
            EXPECT_NE(OpenSslCodec("", "one", "")->Encode("x"), OpenSslCodec("", "two", "")->Encode("x"));
            EXPECT_NE(OpenSslCodec("", "p", "salt1")->Encode("x"), OpenSslCodec("", "p", "salt2")->Encode("x"));
            // An empty secret stays empty instead of becoming a block of padding, so an unset
            // value remains recognisable in storage.
            EXPECT_EQ("", OpenSslCodec()->Encode(""));
            EXPECT_EQ("", OpenSslCodec()->Decode(""));
        }

        TEST(KCodecsTest, AWrongPassPhraseFailsAsAnOpenSslError)
        {
            const std::string stored = OpenSslCodec("", "right", "")->Encode("secret value");
            // Unlike the other error cases, this one has no ADD_FAILURE: decoding may return
            // normally as long as the result is not the secret.
            try
            {
                const std::string plain = OpenSslCodec("", "wrong", "")->Decode(stored);
                // A wrong key may by chance leave valid padding; it never yields the secret.
                EXPECT_NE("secret value", plain);
            }
            catch (const ErrorException& e)
            {
                EXPECT_EQ("DSOpenSSLError", KeyOf(e));
                EXPECT_EQ(2u, e.GetParameterTexts().size());
            }
        }

        // Gives each test its own configuration folder and machine key, so that the codec does not
        // depend on those of the user running the tests.
        class KWinDpapiCodecTest : public ::testing::Test
        {
        protected:
            // Both variables must be in place before a test body makes its codec. They belong to
            // the whole process, so TearDown removes them again.
            void SetUp() override
            {
                ::setenv("XDG_CONFIG_HOME", m_folder.Path("config").c_str(), 1);
                ::setenv("DROVO_MACHINE_KEY_FILE", DrovoTest::MakeMachineKey(m_folder.Path("machine.key")).c_str(), 1);
            }
            void TearDown() override
            {
                ::unsetenv("XDG_CONFIG_HOME");
                ::unsetenv("DROVO_MACHINE_KEY_FILE");
            }

            static std::shared_ptr<ICodec> Codec(const std::string& in_suffix)
            {
                KWinDpapiCodec::Factory factory(1);
                factory.SetSuffix(in_suffix);
                return factory.CreateCodec();
            }

            // Constructed before SetUp and destroyed after TearDown, so it exists for as long as
            // the variables point into it.
            DrovoTest::TempDir m_folder;
        };

        TEST_F(KWinDpapiCodecTest, TheConnectionsCodecStoresUpperCaseHexFollowedByItsSuffix)
        {
            const auto codec = Codec("MkkagtwcUbsn");
            const std::string stored = codec->Encode("client-secret");
            // The suffix is 12 characters long. Without this check, size() - 12 would wrap around
            // for a shorter text and substr would throw.
            ASSERT_GT(stored.size(), 12u);
            EXPECT_EQ("MkkagtwcUbsn", stored.substr(stored.size() - 12));
            const std::string hex = stored.substr(0, stored.size() - 12);
            EXPECT_EQ(std::string::npos, hex.find_first_not_of("0123456789ABCDEF"));
            EXPECT_EQ("client-secret", codec->Decode(stored));
            // Encoding the same secret twice gives different texts, so stored values must be
            // decoded before they are compared.
            EXPECT_NE(stored, codec->Encode("client-secret"));
            // An empty secret gets no suffix either.
            EXPECT_EQ("", codec->Encode(""));
            EXPECT_EQ("", codec->Decode(""));
        }

        TEST_F(KWinDpapiCodecTest, AUserSecretHasNoSuffixAndAWrongCaseSuffixFailsAsHex)
        {
            const auto user = Codec("");
            const std::string stored = user->Encode("proxy password");
            EXPECT_EQ("proxy password", user->Decode(stored));

            const auto machine = Codec("MkkagtwcUbsn");
            const std::string machineStored = machine->Encode("x");
            // The suffix is matched with its case, unlike the prefix of the other codec. In
            // capitals it is not taken off but read as hex; its 12 characters keep the length
            // even, so the error is about the character M and not about an odd length.
            const std::string wrongCase = machineStored.substr(0, machineStored.size() - 12) + "MKKAGTWCUBSN";
            try
            {
                machine->Decode(wrongCase);
                ADD_FAILURE();
            }
            catch (const ErrorException& e)
            {
                EXPECT_EQ("DSIHexToBinaryConversionInvalidCharacterError", KeyOf(e));
            }
        }

        TEST_F(KWinDpapiCodecTest, AChangedStoredTextFailsToDecode)
        {
            const auto codec = Codec("");
            std::string stored = codec->Encode("refresh token");
            // Puts a different but valid hex digit in the third byte. The text still converts from
            // hex, so the failure must come from decryption itself.
            stored[4] = ('0' == stored[4]) ? '1' : '0';
            try
            {
                codec->Decode(stored);
                ADD_FAILURE();
            }
            catch (const ErrorException& e)
            {
                EXPECT_EQ("DSDecryptError", KeyOf(e));
            }
        }
    }
}
