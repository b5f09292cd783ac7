/*
 * Checks the converters that put driver values into SqlData holders, whole or in pieces, and the
 * helpers between bytes and hex text. A converter takes a byte offset and a byte limit, fills the
 * holder with one piece and returns true while data remains behind it. The caller adds the
 * holder's length to the offset and calls again, which is the loop that Pieces runs. A null source
 * gives a null holder and false. TypeUtilitiesTest supplies the holders and keeps the metadata
 * they point to alive.
 */
#include "DSI/Results/DSITypeUtilities.h"
#include "DSI/Exceptions/DSIException.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Drovo::DSI
{
    namespace
    {
        using Support::AutoPtr;
        using Support::SqlData;

        // These are the ODBC type codes. With the encodings given to the fixture's metadata
        // factory, the first makes a UTF-8 holder and the second a UTF-16 little-endian one.
        constexpr std::int16_t SQL_VARCHAR_CODE = 12;
        constexpr std::int16_t SQL_WVARCHAR_CODE = -9;
        constexpr std::int16_t SQL_VARBINARY_CODE = -3;

        class TypeUtilitiesTest : public ::testing::Test
        {
        protected:
            // The platform is brought up and taken down around each test, so the two calls stay
            // paired. Holders local to a test body are destroyed before TearDown runs.
            void SetUp() override { Support::Platform::InitializePlatform(false, Support::Platform::ODBC); }
            void TearDown() override { Support::Platform::UninitializePlatform(); }

            // An owned buffer receives copied bytes. An attached one lets AttachData point the
            // holder at the caller's memory, which must then outlive the holder's use.
            AutoPtr<SqlData> MakeHolder(std::int16_t in_sqlType,
                                        Support::ZIVBufferOwnership in_ownership = Support::ZIV_BUFFER_OWNED)
            {
                AutoPtr<Support::SqlTypeMetadata> metadata =
                    m_metadataFactory.CreateNewSqlTypeMetadata(in_sqlType, false, in_ownership);
                // Holders do not own their metadata: the fixture keeps it alive.
                m_metadata.push_back(std::move(metadata));
                // The holder gets the metadata's own address, not that of the vector slot, so
                // growth of the vector does not disturb holders made earlier.
                return m_dataFactory.CreateNewSqlData(m_metadata.back().Get());
            }

            static std::string Bytes(SqlData& in_data)
            {
                // The length is passed explicitly, so zero bytes inside the value do not cut the
                // text short.
                return std::string(static_cast<const char*>(in_data.GetBuffer()), in_data.GetLength());
            }

            Support::SqlDataTypeUtilities m_utilities;
            // The factory keeps to m_utilities by address, so that member must stay declared above
            // this one.
            Support::SqlTypeMetadataFactory m_metadataFactory{&m_utilities, Support::ENC_UTF8, Support::ENC_UTF16_LE};
            Support::SqlDataFactory m_dataFactory;
            std::vector<AutoPtr<Support::SqlTypeMetadata>> m_metadata;
        };

        // Catches DSIException alone; other exceptions fail the test. The output receives the
        // first message parameter and stays unchanged when the exception carries none.
        std::string KeyOf(const std::function<void()>& in_call, std::string* out_parameter = nullptr)
        {
            try
            {
                in_call();
            }
            catch (const DSIException& in_exception)
            {
                if ((nullptr != out_parameter) && !in_exception.GetParameterTexts().empty())
                {
                    *out_parameter = in_exception.GetParameterTexts()[0].GetAsAnsiString(Support::ENC_UTF8);
                }
                return in_exception.GetMessageKeyOrText().GetAsAnsiString(Support::ENC_UTF8);
            }
            return "<nothing raised>";
        }

        TEST(HexTest, BytesToTextAndBack)
        {
            const unsigned char bytes[] = {0x00, 0xAB, 0x1F};
            // Two digits for each of three bytes, with no room for a terminator, so the comparison
            // below passes the size.
            char text[6];
            DSITypeUtilities::BinaryToHexString(bytes, sizeof(bytes), text);
            EXPECT_EQ("00AB1F", std::string(text, sizeof(text)));

            unsigned char out[2] = {};
            // The count is in characters, so 4 give 2 bytes. Upper and lower case digits may be
            // mixed.
            DSITypeUtilities::HexStringToBinary("0aFf", 4, out);
            EXPECT_EQ(0x0A, out[0]);
            EXPECT_EQ(0xFF, out[1]);

            unsigned char untouched[2] = {0x11, 0x22};
            EXPECT_EQ("DSIHexToBinaryConversionOddLengthError",
                      KeyOf([&] { DSITypeUtilities::HexStringToBinary("0aF", 3, untouched); }));
            // The odd length is found before anything is written, so the first byte keeps its
            // value.
            EXPECT_EQ(0x11, untouched[0]);
            std::string parameter;
            EXPECT_EQ("DSIHexToBinaryConversionInvalidCharacterError",
                      KeyOf([&] { DSITypeUtilities::HexStringToBinary("7F0G", 4, untouched); }, &parameter));
            EXPECT_EQ("G", parameter);
            // Here the output is partly written: the pair 7F was stored before the G in the second
            // pair raised the error. After a failure the buffer's contents must not be relied on.
            EXPECT_EQ(0x7F, untouched[0]);
        }

        // Retrieves the whole value piece by piece and returns the pieces.
        template <typename Output>
        std::vector<std::string> Pieces(SqlData& io_data, std::int64_t in_maxSize, Output in_output)
        {
            std::vector<std::string> pieces;
            std::int64_t offset = 0;
            // The bound ends the loop even if a converter keeps answering true without advancing.
            for (int guard = 0; guard < 100; ++guard)
            {
                const bool more = in_output(offset, in_maxSize);
                pieces.emplace_back(static_cast<const char*>(io_data.GetBuffer()), io_data.GetLength());
                // Advances by the bytes actually delivered, not by the limit, because a piece can
                // be shorter when a character does not fit whole.
                offset += io_data.GetLength();
                if (!more)
                {
                    break;
                }
            }
            return pieces;
        }

        TEST_F(TypeUtilitiesTest, LongBinaryValueComesInPiecesWithMoreDataOnlyWhileBytesRemain)
        {
            AutoPtr<SqlData> data = MakeHolder(SQL_VARBINARY_CODE);
            const std::string value = "0123456789";
            const std::vector<std::string> pieces =
                Pieces(*data, 4,
                       [&](std::int64_t in_offset, std::int64_t in_max)
                       { return DSITypeUtilities::OutputBinaryData(value, data.Get(), in_offset, in_max); });
            // Ten bytes with a limit of 4 are read at offsets 0, 4 and 8, and the calls answer
            // true, true and false.
            EXPECT_EQ((std::vector<std::string>{"0123", "4567", "89"}), pieces);
            // A piece that ends exactly at the end of the data leaves nothing more.
            EXPECT_FALSE(DSITypeUtilities::OutputBinaryData(value, data.Get(), 5, 5));
            EXPECT_EQ("56789", Bytes(*data));
            EXPECT_FALSE(DSITypeUtilities::OutputBinaryData(nullptr, 0, data.Get(), 0, RETRIEVE_ALL_DATA));
            EXPECT_TRUE(data->IsNull());
        }

        TEST_F(TypeUtilitiesTest, AttachedPiecesPointIntoTheCallersBytes)
        {
            AutoPtr<SqlData> data = MakeHolder(SQL_VARBINARY_CODE, Support::ZIV_BUFFER_ATTACHED);
            const char value[] = "abcdef";
            EXPECT_FALSE(DSITypeUtilities::AttachData(value, 6, data.Get(), 0, 6));
            // Comparing addresses, not contents, proves that nothing was copied.
            EXPECT_EQ(value, data->GetBuffer());
            EXPECT_EQ(6u, data->GetLength());
            // An offset equal to the length is allowed: the piece is empty and nothing follows it.
            EXPECT_FALSE(DSITypeUtilities::AttachData(value, 6, data.Get(), 6, 6));
            EXPECT_EQ(0u, data->GetLength());
            // Two bytes from offset 1 leave three of the six unread, hence true.
            EXPECT_TRUE(DSITypeUtilities::AttachData(value, 6, data.Get(), 1, 2));
            EXPECT_EQ(value + 1, data->GetBuffer());
            EXPECT_EQ(2u, data->GetLength());
            EXPECT_FALSE(DSITypeUtilities::AttachData(value, 6, data.Get(), 4, RETRIEVE_ALL_DATA));
            EXPECT_EQ(2u, data->GetLength());
            // The null pointer decides, whatever length is stated with it.
            EXPECT_FALSE(DSITypeUtilities::AttachData(nullptr, 6, data.Get(), 0, 6));
            EXPECT_TRUE(data->IsNull());
        }

        TEST_F(TypeUtilitiesTest, SameEncodingPiecesEndOnCodeUnits)
        {
            AutoPtr<SqlData> data = MakeHolder(SQL_WVARCHAR_CODE);
            const char16_t text[] = u"abcde";
            // The limit of 5 bytes is rounded down to 4, two whole UTF-16 units. The 10 is the
            // text's size in bytes without its terminator, so 6 bytes remain.
            EXPECT_TRUE(DSITypeUtilities::OutputConvertedStringData(text, 10, Support::ENC_UTF16_LE, data.Get(), 0, 5));
            EXPECT_EQ(4u, data->GetLength());
            EXPECT_FALSE(DSITypeUtilities::OutputConvertedStringData(text, 10, Support::ENC_UTF16_LE, data.Get(), 4,
                                                                     RETRIEVE_ALL_DATA));
            EXPECT_EQ(6u, data->GetLength());
            // Byte offset 4 is code unit 2, so the rest of the value is "cde".
            EXPECT_EQ(0, std::memcmp(text + 2, data->GetBuffer(), 6));
        }

        TEST_F(TypeUtilitiesTest, LongCharacterValueConvertsPieceByPiece)
        {
            AutoPtr<SqlData> data = MakeHolder(SQL_VARCHAR_CODE);
            // "a", then U+20AC (three bytes in UTF-8), then "bcdefgh".
            const Support::drovo_wstring text(u"a\u20ACbcdefgh");
            const std::vector<std::string> pieces =
                Pieces(*data, 4,
                       [&](std::int64_t in_offset, std::int64_t in_max)
                       { return DSITypeUtilities::OutputWVarCharStringData(&text, data.Get(), in_offset, in_max); });
            std::string joined;
            for (const std::string& piece : pieces)
            {
                // The exact cuts are left open. What must hold is that no piece exceeds the limit
                // and that the pieces join to the full value.
                EXPECT_LE(piece.size(), 4u);
                joined += piece;
            }
            // The literal is split because a hex escape takes in as many hex digits as follow it,
            // and b and c are hex digits.
            EXPECT_EQ(std::string("a\xE2\x82\xAC"
                                  "bcdefgh"),
                      joined);

            // An offset inside the second character starts the piece with its last two bytes.
            EXPECT_TRUE(DSITypeUtilities::OutputWVarCharStringData(&text, data.Get(), 2, 4));
            EXPECT_EQ(std::string("\x82\xAC"
                                  "bc"),
                      Bytes(*data));

            // The whole value at once.
            EXPECT_FALSE(DSITypeUtilities::OutputWVarCharStringData(&text, data.Get(), 0, RETRIEVE_ALL_DATA));
            EXPECT_EQ(joined, Bytes(*data));
        }

        TEST_F(TypeUtilitiesTest, APieceOfZeroBytes)
        {
            AutoPtr<SqlData> wide = MakeHolder(SQL_WVARCHAR_CODE);
            const char16_t text[] = u"ab";
            // Asking for nothing answers the length question: nothing now, more to come.
            EXPECT_TRUE(DSITypeUtilities::OutputConvertedStringData(text, 4, Support::ENC_UTF16_LE, wide.Get(), 0, 0));
            EXPECT_EQ(0u, wide->GetLength());
            // A piece that cannot hold one code unit would never advance: it is refused.
            EXPECT_THROW(DSITypeUtilities::OutputConvertedStringData(text, 4, Support::ENC_UTF16_LE, wide.Get(), 0, 1),
                         DSIException);

            AutoPtr<SqlData> narrow = MakeHolder(SQL_VARCHAR_CODE);
            const Support::drovo_wstring euro(u"\u20ACx");
            // The euro sign needs three bytes in UTF-8, so a limit of 2 can make no progress from
            // the start of the text.
            EXPECT_THROW(DSITypeUtilities::OutputWVarCharStringData(&euro, narrow.Get(), 0, 2), DSIException);

            AutoPtr<SqlData> binary = MakeHolder(SQL_VARBINARY_CODE);
            EXPECT_TRUE(DSITypeUtilities::OutputBinaryData("xy", 2, binary.Get(), 0, 0));
            EXPECT_EQ(0u, binary->GetLength());
            // With a limit of zero the return value still tells whether bytes remain: two at
            // offset 0, none at offset 2.
            EXPECT_FALSE(DSITypeUtilities::OutputBinaryData("xy", 2, binary.Get(), 2, 0));
        }

        TEST_F(TypeUtilitiesTest, NullStringsGiveNull)
        {
            AutoPtr<SqlData> data = MakeHolder(SQL_VARCHAR_CODE);
            Support::drovo_wstring nullText;
            // Two kinds of null are covered: no string object at all, and a string object that is
            // itself marked null.
            nullText.SetNull();
            EXPECT_FALSE(DSITypeUtilities::OutputWVarCharStringData(nullptr, data.Get(), 0, 4));
            EXPECT_TRUE(data->IsNull());
            // Clears the mark left by the first call, so the next check proves that the second
            // call set it.
            data->SetNull(false);
            EXPECT_FALSE(DSITypeUtilities::OutputVarCharStringData(&nullText, data.Get(), 0, 4));
            EXPECT_TRUE(data->IsNull());
        }
    }
}
