// The SQL-to-C table of the converter factory: exactly the 887 cells of the conversion matrix,
// each building a converter from standard metadata; SQL_C_DEFAULT for every source row; the choice
// among the four text-to-text converters; the text flags read in order (the metadata factory's
// source, then the converter factory's; none means off); the state captured once; Convert's
// handling of NULL, of a target without a buffer and of a negative buffer length.
#include "Support/TypedDataWrapper/Conversions/SqlToCConverter.h"

#include "Support/IConversionFlagsSource.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/Conversions/CharToCharFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToInterval.h"
#include "Support/TypedDataWrapper/Conversions/IntervalToCChar.h"
#include "Support/TypedDataWrapper/Conversions/IntervalToCInterval.h"
#include "Support/TypedDataWrapper/Conversions/NumericTypesConversion.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCConverterFamilies.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorState.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include "Support/TypedDataWrapper/Conversions/SqlToCConverterTestSupport.h"
#include "Support/TypedDataWrapper/TypedTestSupport.h"
#include "Support/TypedDataWrapper/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        // Answers every flag with one value and records the questions it was asked.
        class RecordingFlags : public IConversionFlagsSource
        {
        public:
            // The log is held by reference, so it must outlive this object. Two sources given the
            // same vector write into one sequence, which is what lets a test check the order of
            // questions across both.
            RecordingFlags(std::string in_name, bool in_answer, std::vector<std::string>& io_log)
                : m_name(std::move(in_name)), m_answer(in_answer), m_log(io_log)
            {
            }

            bool KeepNumStringLeadingZero() override { return Answer("KeepNumStringLeadingZero"); }
            bool TruncateNumStringZero() override { return Answer("TruncateNumStringZero"); }
            bool PadLeadingIntervalField() override { return Answer("PadLeadingIntervalField"); }
            bool KeepTimestampStringFractionZero() override { return Answer("KeepTimestampStringFractionZero"); }
            bool KeepTimeStringFractionZero() override { return Answer("KeepTimeStringFractionZero"); }

        private:
            // All five flag methods come through here. An entry is the source's name, a space and
            // the question, for example "metadata TruncateNumStringZero"; the tests compare these
            // strings exactly, so the spelling of each question is part of what they check.
            bool Answer(const char* in_question)
            {
                m_log.push_back(m_name + " " + in_question);
                return m_answer;
            }

            std::string m_name;
            bool m_answer;
            std::vector<std::string>& m_log;
        };

        // Used only as the target of a dynamic_cast, so it must spell out the very instantiation
        // the creators build. Another state tuple or another last argument would be a different
        // class, and the cast would yield null.
        template <std::uint8_t N>
        using IdentityCopy = CapacityBoundSqlToCConverter<CharToCharIdentEncCvtFunctor<N>, std::tuple<std::int64_t>, 0>;

        class SqlToCConverterTableTest : public SqlToCTest::ConverterFixture
        {
        protected:
            // Leaves the metadata it built in m_source and m_target, where the caller can go on
            // using it after the converter is returned. The next call replaces both, so m_source
            // then describes the latest source type.
            AutoPtr<ISqlToCConverter> Create(std::int32_t in_sql, std::int32_t in_c, std::int64_t in_capacity = 64)
            {
                m_source = SqlToCTest::MakeSourceMetadata(m_metadataFactory, in_sql);
                m_target = SqlToCTest::MakeTargetMetadata(m_cFactory, in_c, in_capacity);
                // Takes the creator straight from the table instead of asking m_converters to
                // choose one, but hands it the flags source set on m_converters, so
                // SetConversionFlagsSource still has its effect here.
                const SqlToCCreatorFunc creator = Creator(in_sql, in_c);
                return creator(m_source.Get(), m_target.Get(), m_converters.GetConversionFlagsSource());
            }

            // Fills a fresh table on each call. Both ZIV codes are used as indices without an
            // offset or a range check, so callers must pass the codes of an existing cell before
            // calling what is returned.
            SqlToCCreatorFunc Creator(std::int32_t in_sql, std::int32_t in_c)
            {
                SqlToCCreatorTable table{};
                FillSqlToCCreators(table);
                return table[static_cast<std::size_t>(in_sql)][static_cast<std::size_t>(in_c)];
            }

            AutoPtr<SqlTypeMetadata> m_source;
            AutoPtr<SqlCTypeMetadata> m_target;
        };

        TEST_F(SqlToCConverterTableTest, TheTableHoldsExactlyTheCellsOfTheMatrix)
        {
            std::size_t cells = 0;
            for (std::int32_t source = 0; source < ZIV_TYPE_COUNT; ++source)
            {
                for (std::int32_t target = 0; target < ZIV_TYPE_COUNT; ++target)
                {
                    // SQL and C codes share one numbering, so the two loops also meet SQL to SQL,
                    // C to C and reversed pairs. Only pairs with an SQL source and a C target
                    // belong to this table.
                    if (!IsSqlZIVType(source) || IsSqlZIVType(target))
                    {
                        continue;
                    }
                    const bool has = m_converters.HasConverter(source, target);
                    // Comparing cell by cell shows which pair is wrong. A total alone would not
                    // notice one missing cell made up for by one extra cell.
                    EXPECT_EQ(IsSqlToCCell(source, target), has) << source << " -> " << target;
                    cells += has ? 1 : 0;
                }
            }
            // Guards against both predicates drifting together: if the factory and IsSqlToCCell
            // lost the same cell, every comparison above would still pass and only this count
            // would fail.
            EXPECT_EQ(887u, cells);

            std::size_t listed = 0;
            for (const auto family :
                 {&GetNarrowCharacterToCCreators, &GetWideCharacterToCCreators, &GetBitBinaryDateTimeGuidToCCreators,
                  &GetExactToCCreators, &GetSmallIntegerToCCreators, &GetLargeIntegerToCCreators, &GetApproxToCCreators,
                  &GetDayHourIntervalToCCreators, &GetMinuteYearIntervalToCCreators})
            {
                // Adds up the lengths of the nine family lists. A pair entered in two lists would
                // raise this sum but not the count of filled cells, so the two equal totals
                // together rule out double entries.
                listed += family().size();
            }
            EXPECT_EQ(887u, listed);
        }

        TEST_F(SqlToCConverterTableTest, TheSixHolesAreRefusedWhileTheirNeighboursConvert)
        {
            const std::array<std::pair<std::int32_t, std::int32_t>, 6> holes = {{
                {ZIV_SQL_VARCHAR, ZIV_C_LONG},
                {ZIV_SQL_WCHAR, ZIV_C_LONG},
                {ZIV_SQL_WVARCHAR, ZIV_C_LONG},
                {ZIV_SQL_WLONGVARCHAR, ZIV_C_LONG},
                {ZIV_SQL_SINTEGER, ZIV_C_INTERVAL_MINUTE_TO_SECOND},
                {ZIV_SQL_INTERVAL_MINUTE, ZIV_C_TINYINT},
            }};
            for (const auto& [sql, c] : holes)
            {
                EXPECT_FALSE(m_converters.HasConverter(sql, c)) << sql << " -> " << c;
                m_source = SqlToCTest::MakeSourceMetadata(m_metadataFactory, sql);
                AutoPtr<SqlData> source = m_dataFactory.CreateNewSqlData(m_source.Get());
                SqlCData target(&m_cFactory, SqlToCTest::OdbcCType(c));
                // OdbcCType gives the signed twin for the plain codes, SQL_C_SLONG for ZIV_C_LONG.
                // Without this mark the target would stand for the signed code, and the test would
                // ask about a neighbouring cell instead of the hole.
                target.GetMetadata()->SetZIVType(c);
                // The refusal has to come while the converter is being created, before any value
                // is converted, and it is recognised by its message key.
                EXPECT_EQ("DataConvAlgorithmNotSupported",
                          ValueTest::RaisedKey(
                              [&] { m_converters.CreateNewSqlToCConverter(source.Get(), &target, &m_warnings); }));
            }
            // Each of these differs from a hole in one coordinate only. CHAR and LONGVARCHAR
            // convert to the plain LONG while VARCHAR does not, so the holes cannot be described
            // as a whole row or column.
            EXPECT_TRUE(m_converters.HasConverter(ZIV_SQL_CHAR, ZIV_C_LONG));
            EXPECT_TRUE(m_converters.HasConverter(ZIV_SQL_LONGVARCHAR, ZIV_C_LONG));
            EXPECT_TRUE(m_converters.HasConverter(ZIV_SQL_UINTEGER, ZIV_C_INTERVAL_MINUTE_TO_SECOND));
            EXPECT_TRUE(m_converters.HasConverter(ZIV_SQL_INTERVAL_MINUTE, ZIV_C_STINYINT));
            EXPECT_FALSE(m_converters.HasConverter(ZIV_SQL_NOTYPE, ZIV_C_CHAR));
            EXPECT_FALSE(m_converters.HasConverter(ZIV_SQL_CUSTOM, ZIV_C_BINARY));
            EXPECT_FALSE(m_converters.HasConverter(ZIV_SQL_CHAR, ZIV_C_XML));
        }

        // The ODBC layer's conversion check reads the same table.
        TEST_F(SqlToCConverterTableTest, TheConversionCheckAnswersFromTheTable)
        {
            // The questions below use ODBC codes while the table is indexed by ZIV codes, so this
            // also exercises the mapping between the two numberings.
            TypeConversionInfo info(&m_cUtilities, &m_utilities, &m_converters);
            EXPECT_TRUE(info.CanConvertSqlToC(SQL_INTEGER, SQL_C_LONG));
            EXPECT_TRUE(info.CanConvertSqlToC(SQL_VARCHAR, SQL_C_CHAR));
            EXPECT_TRUE(info.CanConvertSqlToC(SQL_WVARCHAR, SQL_C_WCHAR));
            EXPECT_TRUE(info.CanConvertSqlToC(SQL_DECIMAL, SQL_C_NUMERIC));
            EXPECT_TRUE(info.CanConvertSqlToC(SQL_INTERVAL_DAY_TO_SECOND, SQL_C_CHAR));
            EXPECT_FALSE(info.CanConvertSqlToC(SQL_INTEGER, SQL_C_TYPE_DATE));
            EXPECT_FALSE(info.CanConvertSqlToC(SQL_VARBINARY, SQL_C_SLONG));
            // Year-month and day-time intervals are separate classes in ODBC, with no fixed number
            // of days to a month, so no cell leads from one to the other.
            EXPECT_FALSE(info.CanConvertSqlToC(SQL_INTERVAL_YEAR_TO_MONTH, SQL_C_INTERVAL_DAY));
        }

        TEST_F(SqlToCConverterTableTest, EveryCellBuildsAConverterThatConvertsItsSampleValues)
        {
            for (std::int32_t sql = FIRST_SQL_TO_C_SOURCE; sql <= LAST_SQL_TO_C_SOURCE; ++sql)
            {
                for (std::int32_t c = 0; c < SQL_TO_C_COLUMN_COUNT; ++c)
                {
                    // Must come before Create, which would otherwise call a table entry that has
                    // no creator.
                    if (!IsSqlToCCell(sql, c))
                    {
                        continue;
                    }
                    AutoPtr<ISqlToCConverter> converter = Create(sql, c);
                    ASSERT_FALSE(converter.IsNull()) << sql << " -> " << c;
                    std::array<unsigned char, 80> buffer{};
                    SqlCData target(&m_cFactory, SqlToCTest::OdbcCType(c));
                    target.GetMetadata()->SetZIVType(c);
                    // Declares the same 64 bytes that Create assumed by default when it built the
                    // converter. The real buffer has 80, so the declared length stays within it.
                    target.GetMetadata()->SetOctetLength(64);
                    target.SetBuffer(buffer.data());
                    // Relies on Create having just set m_source, so that the holder and the
                    // converter are made from the same metadata.
                    AutoPtr<SqlData> source = m_dataFactory.CreateNewSqlData(m_source.Get());
                    // Only the first sample is used, "42" for every character row. As that does
                    // not spell a date or a GUID, the test asks only that the target is not NULL
                    // and compares no value.
                    SqlToCTest::StoreText(*source, sql, SqlToCTest::SampleTexts(sql).front());
                    converter->Convert(*source, target);
                    EXPECT_FALSE(target.IsNull()) << sql << " -> " << c;
                }
            }
        }

        TEST_F(SqlToCConverterTableTest, DefaultCTypeResolvesForEverySourceRow)
        {
            for (std::int32_t sql = FIRST_SQL_TO_C_SOURCE; sql <= LAST_SQL_TO_C_SOURCE; ++sql)
            {
                m_source = SqlToCTest::MakeSourceMetadata(m_metadataFactory, sql);
                AutoPtr<SqlData> source = m_dataFactory.CreateNewSqlData(m_source.Get());
                // The target's ZIV type is deliberately not set here, unlike in the other tests:
                // the factory has to find the concrete C type from the source alone.
                SqlCData target(&m_cFactory, SQL_C_DEFAULT);
                AutoPtr<ISqlToCConverter> converter;
                // The converter is declared outside the macro so that the result assigned inside
                // it can still be checked for null afterwards.
                EXPECT_NO_THROW(converter = m_converters.CreateNewSqlToCConverter(source.Get(), &target, &m_warnings))
                    << sql;
                EXPECT_FALSE(converter.IsNull()) << sql;
            }
        }

        TEST_F(SqlToCConverterTableTest, TextToTextTakesOneOfFourConvertersByTheEncodings)
        {
            struct Case
            {
                std::int32_t m_sql;
                std::int32_t m_c;
                EncodingType m_source;
                EncodingType m_target;
                int m_expected; // 1, 2, 4: identity of that width; 0: transcoding
            };
            // The encodings decide, not the C type: UTF-8 into a WCHAR target that is also UTF-8
            // is a plain copy. UTF-16LE to UTF-16BE has equal unit widths but still needs
            // transcoding because the byte order differs.
            const Case cases[] = {
                {ZIV_SQL_CHAR, ZIV_C_CHAR, ENC_UTF8, ENC_UTF8, 1},
                {ZIV_SQL_VARCHAR, ZIV_C_WCHAR, ENC_UTF8, ENC_UTF8, 1},
                {ZIV_SQL_WCHAR, ZIV_C_WCHAR, ENC_UTF16_LE, ENC_UTF16_LE, 2},
                {ZIV_SQL_WVARCHAR, ZIV_C_CHAR, ENC_UTF16_LE, ENC_UTF16_LE, 2},
                {ZIV_SQL_WLONGVARCHAR, ZIV_C_WCHAR, ENC_UTF32_BE, ENC_UTF32_BE, 4},
                {ZIV_SQL_VARCHAR, ZIV_C_WCHAR, ENC_UTF8, ENC_UTF16_LE, 0},
                {ZIV_SQL_CHAR, ZIV_C_CHAR, ENC_UTF8, ENC_UTF16_BE, 0},
                {ZIV_SQL_WCHAR, ZIV_C_WCHAR, ENC_UTF16_LE, ENC_UTF16_BE, 0},
            };
            for (const Case& test : cases)
            {
                m_source = SqlToCTest::MakeSourceMetadata(m_metadataFactory, test.m_sql);
                // Replaces the encoding the factory gave by default. Both encodings must be set
                // before the creator runs, because that is where the converter class is picked.
                m_source->SetEncoding(test.m_source);
                m_target = SqlToCTest::MakeTargetMetadata(m_cFactory, test.m_c, 10);
                m_target->SetEncoding(test.m_target);
                AutoPtr<ISqlToCConverter> converter =
                    Creator(test.m_sql, test.m_c)(m_source.Get(), m_target.Get(), nullptr);
                ISqlToCConverter* raw = converter.Get();
                // Zero already means the transcoding converter, so a class that matches none of
                // the casts is reported as -1, which no case expects and which therefore fails.
                const int kind = dynamic_cast<IdentityCopy<1>*>(raw)                              ? 1
                                 : dynamic_cast<IdentityCopy<2>*>(raw)                            ? 2
                                 : dynamic_cast<IdentityCopy<4>*>(raw)                            ? 4
                                 : dynamic_cast<SqlToCConverter<CharToFromWCharCvtFunctor>*>(raw) ? 0
                                                                                                  : -1;
                EXPECT_EQ(test.m_expected, kind) << test.m_sql << " -> " << test.m_c;
            }
        }

        TEST_F(SqlToCConverterTableTest, TextFlagsComeFromTheMetadataFactoryThenFromTheConverterFactory)
        {
            std::vector<std::string> log;
            RecordingFlags metadataFlags("metadata", true, log);
            RecordingFlags converterFlags("converter", false, log);
            // Set before Create is called, because Create makes the source metadata through this
            // factory.
            m_metadataFactory.SetOwner(&metadataFlags);

            // The metadata factory's answers alone.
            AutoPtr<ISqlToCConverter> numeric = Create(ZIV_SQL_NUMERIC, ZIV_C_CHAR);
            // The whole log is compared, so this also proves that each flag is asked once and that
            // the leading zero question comes first.
            EXPECT_EQ((std::vector<std::string>{"metadata KeepNumStringLeadingZero", "metadata TruncateNumStringZero"}),
                      log);

            // Both, the converter factory's last and kept.
            log.clear();
            m_converters.SetConversionFlagsSource(&converterFlags);
            // The metadata factory's source has answered true to both questions, and the converter
            // factory's is asked all the same: a first answer does not end the search.
            numeric = Create(ZIV_SQL_DECIMAL, ZIV_C_WCHAR);
            EXPECT_EQ(
                (std::vector<std::string>{"metadata KeepNumStringLeadingZero", "metadata TruncateNumStringZero",
                                          "converter KeepNumStringLeadingZero", "converter TruncateNumStringZero"}),
                log);
            log.clear();
            AutoPtr<ISqlToCConverter> time = Create(ZIV_SQL_TYPE_TIME, ZIV_C_CHAR);
            AutoPtr<ISqlToCConverter> stamp = Create(ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_WCHAR);
            AutoPtr<ISqlToCConverter> interval = Create(ZIV_SQL_INTERVAL_DAY, ZIV_C_CHAR);
            // The order is per converter, not per source: time asks both sources its one question,
            // then timestamp, then interval. Each kind of value asks only about the flag that
            // concerns it.
            EXPECT_EQ((std::vector<std::string>{
                          "metadata KeepTimeStringFractionZero", "converter KeepTimeStringFractionZero",
                          "metadata KeepTimestampStringFractionZero", "converter KeepTimestampStringFractionZero",
                          "metadata PadLeadingIntervalField", "converter PadLeadingIntervalField"}),
                      log);

            // The other cells ask nothing.
            log.clear();
            AutoPtr<ISqlToCConverter> plain = Create(ZIV_SQL_SINTEGER, ZIV_C_CHAR);
            plain = Create(ZIV_SQL_TYPE_DATE, ZIV_C_CHAR);
            plain = Create(ZIV_SQL_REAL, ZIV_C_WCHAR);
            EXPECT_TRUE(log.empty());
            // The factory is a fixture member and lives longer than the local metadataFlags, so
            // the pointer is taken back before that object goes away.
            m_metadataFactory.SetOwner(nullptr);
        }

        // The answers decide what the text looks like; no source at all leaves every flag off.
        TEST_F(SqlToCConverterTableTest, TheKeptFlagShapesTheText)
        {
            std::vector<std::string> log;
            RecordingFlags on("on", true, log);
            RecordingFlags off("off", false, log);
            struct Case
            {
                IConversionFlagsSource* m_metadataFlags;
                IConversionFlagsSource* m_converterFlags;
                std::string m_expected;
            };
            // With both sources present the later one wins outright: true from the metadata side
            // and false from the converter side give "10:11:12". The last row shows that the
            // converter factory's source is enough on its own.
            const Case cases[] = {
                {nullptr, nullptr, "10:11:12"},
                {&on, nullptr, "10:11:12.000"},
                {&on, &off, "10:11:12"},
                {nullptr, &on, "10:11:12.000"},
            };
            for (const Case& test : cases)
            {
                // Both sources are set, or cleared by null, for every case before any metadata is
                // made, so no answer carries over from the case before.
                m_metadataFactory.SetOwner(test.m_metadataFlags);
                m_converters.SetConversionFlagsSource(test.m_converterFlags);
                m_source = SqlToCTest::MakeSourceMetadata(m_metadataFactory, ZIV_SQL_TYPE_TIME);
                // Three fraction digits make the flag visible: the time has a zero fraction, which
                // is written as ".000" when the flag is on and left out when it is off. It must be
                // set before the converter is created.
                m_source->SetPrecision(3);
                m_target = SqlToCTest::MakeTargetMetadata(m_cFactory, ZIV_C_CHAR, 32);
                AutoPtr<ISqlToCConverter> converter = Creator(ZIV_SQL_TYPE_TIME, ZIV_C_CHAR)(
                    m_source.Get(), m_target.Get(), m_converters.GetConversionFlagsSource());
                AutoPtr<SqlData> source = m_dataFactory.CreateNewSqlData(m_source.Get());
                SqlToCTest::StoreText(*source, ZIV_SQL_TYPE_TIME, "10:11:12");
                std::array<char, 32> buffer{};
                SqlCData target(&m_cFactory, SQL_C_CHAR);
                // The longest expected text, "10:11:12.000", needs 12 characters and a terminator,
                // so 32 bytes leave truncation out of the picture.
                target.GetMetadata()->SetOctetLength(32);
                target.SetBuffer(buffer.data());
                converter->Convert(*source, target);
                EXPECT_EQ(test.m_expected, std::string(buffer.data()));
            }
            // The sources are locals of this test while both factories belong to the fixture, so
            // neither may keep a pointer to them.
            m_metadataFactory.SetOwner(nullptr);
            m_converters.SetConversionFlagsSource(nullptr);
        }
    }
}
