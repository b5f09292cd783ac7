/*
 * Checks the CToSqlConverter template, the way a new converter receives its flags, and the table
 * of C-to-SQL pairs behind the converter factory. The template tests run a ScriptedFunctor, whose
 * Script dictates the preset, the reported length, the posted results and a throw, and records
 * what the body was given. RecordingTarget logs each SetLength call, so a test can see the preset
 * and a later shrink in order. The table tests compare HasConverter with OdbcConverts, a separate
 * statement of the same rules, and try codes that have no converter.
 */
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverter.h"

#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlTestSupport.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/TypedDataWrapper/SqlVarLengthAttachedType.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

using namespace Drovo::Support;
using namespace Drovo::Support::CToSqlTest;

namespace
{
    // A target that records the lengths it is given and keeps a small buffer.
    class RecordingTarget : public SqlData
    {
    public:
        explicit RecordingTarget(SqlTypeMetadata* in_metadata) : SqlData(in_metadata) {}

        void* GetBuffer() override { return m_buffer; }
        // The length also goes into the inherited m_length, so GetLength keeps reporting the last
        // one set.
        void SetLength(std::uint32_t in_length) override
        {
            m_lengths.push_back(in_length);
            m_length = in_length;
        }

        std::vector<std::uint32_t> m_lengths;
        // Stays at 16 bytes whatever length is set, so a preset of 4294967295 is merely logged.
        // This works because ScriptedFunctor does not write to its target; a body that filled the
        // stated length would run past the end.
        std::uint8_t m_buffer[16] = {};
    };

    // What the scripted body does: the preset it asks, the length it reports, what it posts, and
    // whether it throws afterwards.
    struct Script
    {
        std::int64_t m_preset = 8;
        std::int64_t m_reported = 8;
        // Not owned: each posted result must outlive the run.
        std::vector<const ConversionResult*> m_posts;
        bool m_throws = false;
        // What the body saw.
        std::int64_t m_seenTargetLength = -1;
        // The -1 here and in the target length means that the body has not run, as the lengths
        // used by these tests are 0 or more.
        std::int64_t m_seenSourceLength = -1;
        const void* m_seenSource = nullptr;
        int m_calls = 0;
    };

    class ScriptedFunctor
    {
    public:
        explicit ScriptedFunctor(Script& in_script) : m_script(&in_script) {}

        std::int64_t GetPresetLength() const { return m_script->m_preset; }

        void operator()(const void* in_source, std::int64_t in_sourceLength, void*, std::int64_t* io_targetLength,
                        IConversionListener* in_listener)
        {
            ++m_script->m_calls;
            m_script->m_seenSource = in_source;
            m_script->m_seenSourceLength = in_sourceLength;
            // Read before the reported length replaces it: on entry this holds the preset, on exit
            // the body's own count.
            m_script->m_seenTargetLength = *io_targetLength;
            for (const ConversionResult* result : m_script->m_posts)
            {
                in_listener->Post(*result);
            }
            // The throw comes after the posts and before the length is written, so a failing body
            // has posted its results but leaves the target length as it received it.
            if (m_script->m_throws)
            {
                throw std::runtime_error("body failed");
            }
            *io_targetLength = m_script->m_reported;
        }

    private:
        // A pointer, so that what the body records reaches the test's own Script even though the
        // functor lives inside the converter. The Script must outlive that converter.
        Script* m_script;
    };

    class CToSqlConverterTest : public CToSqlFixture
    {
    protected:
        CToSqlConverterTest() : m_metadata(Target(ZIV_SQL_VARBINARY)), m_target(m_metadata.Get()) {}

        // Each run has a new source and a new converter but writes into the shared m_target.
        // Lengths logged by an earlier run stay there until the test clears them.
        AutoPtr<ConversionResult> Run(Script& io_script)
        {
            static const std::uint8_t VALUE[4] = {1, 2, 3, 4};
            AutoPtr<SqlCData> source = Source(ZIV_C_BINARY, VALUE, 4);
            CToSqlConverter<ScriptedFunctor> converter(io_script);
            return converter.Convert(*source, m_target);
        }

        // Must be declared before m_target: members are initialised in declaration order, and
        // m_target's constructor takes its pointer from here.
        AutoPtr<SqlTypeMetadata> m_metadata;
        RecordingTarget m_target;
    };
}

TEST_F(CToSqlConverterTest, NullSourceMarksTheTargetAndRunsNothing)
{
    Script script;
    m_target.SetConvertedLength(3);
    m_target.SetLength(3);
    // The SetLength call above was logged too. With the log emptied, an entry found after Convert
    // can only come from the converter.
    m_target.m_lengths.clear();
    CToSqlConverter<ScriptedFunctor> converter(script);
    AutoPtr<SqlCData> source = Source(ZIV_C_BINARY, nullptr, 0);
    source->SetNull(true);

    EXPECT_TRUE(converter.Convert(*source, m_target).IsNull());

    EXPECT_TRUE(m_target.IsNull());
    EXPECT_EQ(0, script.m_calls);
    EXPECT_TRUE(m_target.m_lengths.empty());
    // A NULL leaves the old lengths of 3 in place, so a reader has to look at the null flag before
    // it trusts a length.
    EXPECT_EQ(3u, m_target.GetLength());
    EXPECT_EQ(3, m_target.GetConvertedLength());

    // The same converter and target are used again with the flag off, so Convert itself has to
    // clear the NULL mark left by the first call.
    source->SetNull(false);
    converter.Convert(*source, m_target);
    EXPECT_FALSE(m_target.IsNull());
    EXPECT_EQ(1, script.m_calls);
}

TEST_F(CToSqlConverterTest, BodySeesTheSourceAtItsOffsetAndThePresetAsItsLength)
{
    static const std::uint8_t VALUE[6] = {9, 9, 1, 2, 3, 4};
    Script script;
    script.m_preset = 12;
    AutoPtr<SqlCData> source = Source(ZIV_C_BINARY, VALUE, 4);
    source->SetOffset(2);
    CToSqlConverter<ScriptedFunctor> converter(script);

    converter.Convert(*source, m_target);

    // The offset of 2 skips both 9s. The body gets the address inside the caller's array rather
    // than a copy, and the length stays 4 because the offset is not subtracted from it.
    EXPECT_EQ(VALUE + 2, script.m_seenSource);
    EXPECT_EQ(4, script.m_seenSourceLength);
    EXPECT_EQ(12, script.m_seenTargetLength);
}

TEST_F(CToSqlConverterTest, LengthsFollowTheRuleOfPresetShrinkAndNegativeCounts)
{
    // MIN + 6 is the lowest count here that is negated: it becomes 9223372036854775802, which is
    // above the preset of 8, so the target's length is not shrunk. MIN + 5 already falls in the
    // group that turns into 0.
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    struct Case
    {
        std::int64_t m_preset;
        std::int64_t m_reported;
        // The first entry is the preset, capped at 4294967295, and a second follows when the final
        // count is below it. A preset of 8 with -5 reported logs 8 and then 5; a preset of 4 with
        // 9 reported logs just 4.
        std::vector<std::uint32_t> m_lengths;
        // Not limited by the preset: 9 reported against a preset of 4 gives a converted length of
        // 9 while the target's length remains 4.
        std::int64_t m_converted;
    } cases[] = {
        {8, 8, {8}, 8},                                           // exactly the preset: no shrink
        {8, 0, {8, 0}, 0},                                        // shrinks to nothing
        {8, -5, {8, 5}, 5},                                       // a negative count is its magnitude
        {8, MIN, {8, 0}, 0},                                      // the most negative values become 0
        {8, MIN + 5, {8, 0}, 0},                                  //
        {8, MIN + 6, {8}, -(MIN + 6)},                            // the first with a twin keeps it
        {4, 9, {4}, 9},                                           // more than the preset: length stays
        {0, 0, {0}, 0},                                           // a zero preset is never shrunk
        {CTOSQL_MAX_PRESET, 3, {4294967295u, 3}, 3},              // the largest preset
        {CTOSQL_MAX_PRESET + 7, 2, {4294967295u, 2}, 2},          // capped at 32 bits
    };
    for (const Case& c : cases)
    {
        Script script;
        script.m_preset = c.m_preset;
        script.m_reported = c.m_reported;
        m_target.m_lengths.clear();

        // The script posts nothing, so the result is empty even where the count exceeds the
        // preset. The converter adds no message of its own; reporting a truncation is up to the
        // body.
        EXPECT_TRUE(Run(script).IsNull());

        EXPECT_EQ(c.m_lengths, m_target.m_lengths) << c.m_preset << " / " << c.m_reported;
        EXPECT_EQ(c.m_converted, m_target.GetConvertedLength()) << c.m_preset << " / " << c.m_reported;
    }
}

TEST_F(CToSqlConverterTest, TheLastPostedResultIsTheCallersCopy)
{
    Script script;
    script.m_posts = {&ConversionResult::MAKE_STRING_RIGHT_TRUNCATION(),
                      &ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(1)};

    AutoPtr<ConversionResult> result = Run(script);

    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ("NumericValOutOfRange", KeyOf(result));
    // Compares addresses, not contents: the AutoPtr must hold an object of its own rather than the
    // one that was posted.
    EXPECT_NE(&ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(1), result.Get());
}

TEST_F(CToSqlConverterTest, BodyExceptionPassesThroughAndDropsThePostedCopy)
{
    Script script;
    script.m_posts = {&ConversionResult::MAKE_STRING_RIGHT_TRUNCATION()};
    script.m_throws = true;

    EXPECT_THROW(Run(script), std::runtime_error);
    // A throwing body does not turn the target into a NULL, so the exception is the caller's one
    // sign of the failure.
    EXPECT_FALSE(m_target.IsNull());
}

TEST_F(CToSqlConverterTest, AttachedTargetRefusesThePresetBeforeTheBodyRuns)
{
    Script script;
    AutoPtr<SqlTypeMetadata> metadata =
        m_metadataFactory.CreateNewSqlTypeMetadata(SQL_VARBINARY, false, ZIV_BUFFER_ATTACHED);
    SqlVarLengthAttachedType attached(metadata.Get());
    static const std::uint8_t VALUE[1] = {1};
    AutoPtr<SqlCData> source = Source(ZIV_C_BINARY, VALUE, 1);
    CToSqlConverter<ScriptedFunctor> converter(script);

    EXPECT_THROW(converter.Convert(*source, attached), InvalidOperationException);
    // Zero calls show that the preset is applied first, so the body does not run on a target that
    // refused its length.
    EXPECT_EQ(0, script.m_calls);
}

namespace
{
    // Records which flags sources it was asked, in order.
    class FlagFunctor
    {
    public:
        // Static here but an ordinary const member in ScriptedFunctor; CToSqlConverter is used
        // with both forms.
        static constexpr std::int64_t GetPresetLength() { return 0; }
        void operator()(const void*, std::int64_t, void*, std::int64_t*, IConversionListener*) {}

        // Both answers are overwritten on each call, so with two sources the last one decides, and
        // m_applied tells how many were asked.
        void ApplyConversionFlags(IConversionFlagsSource& in_flags)
        {
            m_keepLeadingZero = in_flags.KeepNumStringLeadingZero();
            m_truncateZero = in_flags.TruncateNumStringZero();
            ++m_applied;
        }

        bool m_keepLeadingZero = false;
        bool m_truncateZero = false;
        int m_applied = 0;
    };

    const FlagFunctor& FunctorOf(const AutoPtr<ICToSqlConverter>& in_converter)
    {
        // The cast is to a reference, so a converter of another type throws std::bad_cast instead
        // of yielding a null pointer.
        return dynamic_cast<const CToSqlConverter<FlagFunctor>&>(*in_converter).GetFunctor();
    }
}

TEST_F(CToSqlConverterTest, FlagsComeFromTheMetadataFactoryThenTheConverterFactory)
{
    // The two sources give opposite answers to both questions, so the stored flags reveal which of
    // them was applied last.
    FixedFlags metadataFlags(true, false);
    FixedFlags factoryFlags(false, true);
    AutoPtr<SqlCTypeMetadata> source = m_cFactory.CreateNewSqlCTypeMetadata(SQL_C_NUMERIC);

    // Neither source: every flag stays off.
    AutoPtr<SqlTypeMetadata> target = Target(ZIV_SQL_VARCHAR);
    AutoPtr<ICToSqlConverter> none = NewCToSqlConverter<FlagFunctor>(*source, *target, nullptr);
    EXPECT_EQ(0, FunctorOf(none).m_applied);
    EXPECT_FALSE(FunctorOf(none).m_keepLeadingZero);
    EXPECT_FALSE(FunctorOf(none).m_truncateZero);

    m_metadataFactory.SetOwner(&metadataFlags);
    // The target is made again because the earlier metadata came from the factory while it had no
    // owner.
    target = Target(ZIV_SQL_VARCHAR);
    AutoPtr<ICToSqlConverter> metadataOnly = NewCToSqlConverter<FlagFunctor>(*source, *target, nullptr);
    EXPECT_EQ(1, FunctorOf(metadataOnly).m_applied);
    EXPECT_TRUE(FunctorOf(metadataOnly).m_keepLeadingZero);
    EXPECT_FALSE(FunctorOf(metadataOnly).m_truncateZero);

    AutoPtr<ICToSqlConverter> both = NewCToSqlConverter<FlagFunctor>(*source, *target, &factoryFlags);
    EXPECT_EQ(2, FunctorOf(both).m_applied);
    // The result equals factoryFlags alone, not a mix of the two sources: the true from the
    // metadata side has been replaced by false.
    EXPECT_FALSE(FunctorOf(both).m_keepLeadingZero);
    EXPECT_TRUE(FunctorOf(both).m_truncateZero);
    // The factory belongs to the fixture and outlives the local metadataFlags, so the pointer to
    // it is taken back before the test returns.
    m_metadataFactory.SetOwner(nullptr);
}

namespace
{
    // ODBC's table of C-to-SQL conversions, written out from its groups of types rather than taken
    // from the driver's masks: text and binary convert to everything; numbers to text, bits,
    // numbers and single-field intervals; dates, times and timestamps to text and the date-time
    // types whose fields they carry; intervals to text and their own class, the single-field ones
    // to exact numerics and integers as well; GUIDs to text and GUID.
    bool OdbcConverts(std::int32_t in_cType, std::int32_t in_sqlType)
    {
        // Both ends are included. The groups below rest on the numeric order of the ZIV codes, so
        // a code added inside a range joins that group without a change here.
        const auto in = [](std::int32_t in_code, std::int32_t in_first, std::int32_t in_last)
        { return (in_first <= in_code) && (in_code <= in_last); };
        const bool text = in(in_sqlType, ZIV_SQL_CHAR, ZIV_SQL_WLONGVARCHAR);
        // Stops at ZIV_SQL_UBIGINT, while number also takes in the floating-point types and
        // ZIV_SQL_BIT. This keeps single-field intervals from converting to those.
        const bool exactOrInteger = in(in_sqlType, ZIV_SQL_NUMERIC, ZIV_SQL_UBIGINT);
        const bool number = (ZIV_SQL_BIT == in_sqlType) || in(in_sqlType, ZIV_SQL_NUMERIC, ZIV_SQL_DOUBLE);
        const bool yearMonthInterval = (ZIV_SQL_INTERVAL_MONTH == in_sqlType) || (ZIV_SQL_INTERVAL_YEAR == in_sqlType) ||
                                       (ZIV_SQL_INTERVAL_YEAR_TO_MONTH == in_sqlType);
        // Taking out the year-month kinds keeps this right even where their codes lie between
        // ZIV_SQL_INTERVAL_DAY and ZIV_SQL_INTERVAL_SECOND.
        const bool dayTimeInterval = in(in_sqlType, ZIV_SQL_INTERVAL_DAY, ZIV_SQL_INTERVAL_SECOND) && !yearMonthInterval;
        const bool singleFieldInterval = (ZIV_SQL_INTERVAL_DAY == in_sqlType) || (ZIV_SQL_INTERVAL_HOUR == in_sqlType) ||
                                         (ZIV_SQL_INTERVAL_MINUTE == in_sqlType) ||
                                         (ZIV_SQL_INTERVAL_SECOND == in_sqlType) || (ZIV_SQL_INTERVAL_MONTH == in_sqlType) ||
                                         (ZIV_SQL_INTERVAL_YEAR == in_sqlType);
        const bool everything = in(in_sqlType, ZIV_SQL_CHAR, ZIV_SQL_GUID);
        switch (in_cType)
        {
            case ZIV_C_CHAR:
            case ZIV_C_WCHAR:
            case ZIV_C_BINARY:
                return everything;
            case ZIV_C_TYPE_DATE:
                return text || (ZIV_SQL_TYPE_DATE == in_sqlType) || (ZIV_SQL_TYPE_TIMESTAMP == in_sqlType);
            case ZIV_C_TYPE_TIME:
                return text || (ZIV_SQL_TYPE_TIME == in_sqlType) || (ZIV_SQL_TYPE_TIMESTAMP == in_sqlType);
            case ZIV_C_TYPE_TIMESTAMP:
                return text || in(in_sqlType, ZIV_SQL_TYPE_DATE, ZIV_SQL_TYPE_TIMESTAMP);
            case ZIV_C_INTERVAL_DAY:
            case ZIV_C_INTERVAL_HOUR:
            case ZIV_C_INTERVAL_MINUTE:
            case ZIV_C_INTERVAL_SECOND:
                return text || exactOrInteger || dayTimeInterval;
            case ZIV_C_INTERVAL_DAY_TO_HOUR:
            case ZIV_C_INTERVAL_DAY_TO_MINUTE:
            case ZIV_C_INTERVAL_DAY_TO_SECOND:
            case ZIV_C_INTERVAL_HOUR_TO_MINUTE:
            case ZIV_C_INTERVAL_HOUR_TO_SECOND:
            case ZIV_C_INTERVAL_MINUTE_TO_SECOND:
                return text || dayTimeInterval;
            case ZIV_C_INTERVAL_MONTH:
            case ZIV_C_INTERVAL_YEAR:
                return text || exactOrInteger || yearMonthInterval;
            case ZIV_C_INTERVAL_YEAR_TO_MONTH:
                return text || yearMonthInterval;
            case ZIV_C_GUID:
                return text || (ZIV_SQL_GUID == in_sqlType);
            // A code with no case of its own must also pass the range test, so one such as
            // ZIV_C_XML converts to nothing.
            default:
                // SQL_C_BIT, SQL_C_NUMERIC, the eleven integer types, SQL_C_FLOAT and SQL_C_DOUBLE.
                return in(in_cType, ZIV_C_BIT, ZIV_C_DOUBLE) && (text || number || singleFieldInterval);
        }
    }
}

TEST_F(CToSqlConverterTest, TableHoldsEveryOdbcConversionAndNothingElse)
{
    std::size_t filled = 0;
    // Both loops run on to the custom codes, past the last convertible type, so cells that must
    // stay empty are visited as well.
    for (std::int32_t c = ZIV_C_CHAR; c <= ZIV_C_CUSTOM; ++c)
    {
        for (std::int32_t s = ZIV_SQL_CHAR; s <= ZIV_SQL_CUSTOM; ++s)
        {
            const bool has = m_converters.HasConverter(c, s);
            filled += has ? 1 : 0;
            // An empty cell is a pair ODBC does not convert, never a family left out.
            EXPECT_EQ(OdbcConverts(c, s), has) << c << " -> " << s;
            EXPECT_EQ(IsCToSqlCell(c, s), has) << c << " -> " << s;
        }
    }
    // The literal guards against the table and its constant changing together. It adds up as 3
    // rows of 40 for text and binary, 15 rows of 26 for numbers, 25 for dates and times, 247 for
    // intervals and 7 for GUID.
    EXPECT_EQ(789u, filled);
    EXPECT_EQ(C_TO_SQL_CELL_COUNT, filled);
}

TEST_F(CToSqlConverterTest, CodesOutsideTheTableAreRefusedNotIndexed)
{
    static const std::uint8_t VALUE[1] = {1};
    // The rows mix known codes whose pair has no converter with numbers beyond the known codes,
    // such as -3 and 200. Both kinds must end in the same exception.
    struct Case
    {
        std::int32_t m_cType;
        std::int32_t m_sqlType;
    } cases[] = {
        {ZIV_C_BIT, ZIV_SQL_NOTYPE}, {ZIV_C_BIT, ZIV_SQL_BINARY}, {ZIV_C_BIT, ZIV_SQL_GUID},
        {ZIV_C_XML, ZIV_SQL_BIT},    {-3, ZIV_SQL_BIT},            {ZIV_TYPE_COUNT + 5, ZIV_SQL_BIT},
        {ZIV_C_BIT, 200},
    };
    for (const Case& c : cases)
    {
        AutoPtr<SqlTypeMetadata> target = Target(ZIV_SQL_BIT);
        AutoPtr<SqlData> data = m_dataFactory.CreateNewSqlData(target.Get());
        // The holder is built while the type is still valid and the code is changed afterwards, so
        // the bad code is first met by the converter factory. The holder has to see the change
        // through this same metadata object.
        target->SetZIVType(c.m_sqlType);
        AutoPtr<SqlCData> source = Source(ZIV_C_BIT, VALUE, 1);
        source->GetMetadata()->SetZIVType(c.m_cType);
        EXPECT_THROW(m_converters.CreateNewCToSqlConverter(source.Get(), data.Get(), &m_warnings),
                     InvalidTypeConversionException)
            << c.m_cType << " -> " << c.m_sqlType;
        EXPECT_FALSE(m_converters.HasConverter(c.m_cType, c.m_sqlType));
    }
}

TEST_F(CToSqlConverterTest, EachRequestYieldsItsOwnConverter)
{
    static const std::uint8_t VALUE[1] = {1};
    AutoPtr<SqlTypeMetadata> target = Target(ZIV_SQL_SINTEGER);
    AutoPtr<SqlData> data = m_dataFactory.CreateNewSqlData(target.Get());
    AutoPtr<SqlCData> source = Source(ZIV_C_BIT, VALUE, 1);
    AutoPtr<ICToSqlConverter> first = m_converters.CreateNewCToSqlConverter(source.Get(), data.Get(), &m_warnings);
    AutoPtr<ICToSqlConverter> second = m_converters.CreateNewCToSqlConverter(source.Get(), data.Get(), &m_warnings);
    // Both converters are alive here, so different addresses prove two objects; had the first been
    // released, its address could have been used again.
    EXPECT_NE(first.Get(), second.Get());
}
