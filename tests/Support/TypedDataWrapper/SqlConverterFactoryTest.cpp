/*
 * Checks how the converter factory picks a converter for a pair of SQL and C types. A request
 * first goes to the driver's virtual hook, then to a creator table for its direction, and ends in
 * an exception when neither has an answer. The test creators and hooks return tagged converters
 * that convert nothing, so a test can see who made one. Creators also record their arguments in
 * one shared record, which the fixture resets before each test. The fixture owns the values and
 * metadata that requests refer to by plain pointer.
 */
#include "Support/TypedDataWrapper/SqlConverterFactory.h"

#include "Support/Exceptions/SupportExceptions.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"
#include "TypedTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

using namespace Drovo::Support;
using Drovo::Support::Test::ExpectThrowsKey;
using Drovo::Support::Test::RecordingListener;

namespace
{
    // ODBC codes used below.
    constexpr std::int16_t SQL_INTEGER_TYPE = 4;
    constexpr std::int16_t SQL_DOUBLE_TYPE = 8;
    constexpr std::int16_t SQL_VARCHAR_TYPE = 12;
    constexpr std::int16_t SQL_TYPE_DATE_TYPE = 91;
    constexpr std::int16_t C_CHAR = 1;
    // In ODBC this is the integer code 4 plus the signed offset -20, which gives -16.
    constexpr std::int16_t C_SLONG = -16;
    constexpr std::int16_t C_DOUBLE = 8;
    constexpr std::int16_t C_TYPE_DATE = 91;
    constexpr std::int16_t C_DEFAULT = 99;

    // Which creator or hook made a converter.
    enum Maker
    {
        TABLE_CREATOR,
        DEFAULT_CREATOR,
        CUSTOM_HOOK
    };

    // Convert returns an empty result, because the tests never run a conversion. They cast the
    // converter back to this type and read m_maker to learn who built it.
    class TaggedSqlToC : public ISqlToCConverter
    {
    public:
        explicit TaggedSqlToC(Maker in_maker) : m_maker(in_maker) {}
        AutoPtr<ConversionResult> Convert(SqlData&, SqlCData&) override { return AutoPtr<ConversionResult>(); }
        Maker m_maker;
    };

    class TaggedCToSql : public ICToSqlConverter
    {
    public:
        explicit TaggedCToSql(Maker in_maker) : m_maker(in_maker) {}
        AutoPtr<ConversionResult> Convert(SqlCData&, SqlData&) override { return AutoPtr<ConversionResult>(); }
        Maker m_maker;
    };

    class TaggedSqlToSql : public ISqlToSqlConverter
    {
    public:
        explicit TaggedSqlToSql(Maker in_maker) : m_maker(in_maker) {}
        AutoPtr<ConversionResult> Convert(SqlData&, SqlData&) override { return AutoPtr<ConversionResult>(); }
        Maker m_maker;
    };

    // What the last creator call received.
    struct CreatorCall
    {
        // Shows that a creator ran, and how often; 0 proves that a request was answered or refused
        // without reaching one.
        int m_count = 0;
        const TypeMetadata* m_source = nullptr;
        const TypeMetadata* m_target = nullptr;
        IConversionFlagsSource* m_flags = nullptr;
    };

    // The creators are plain functions with no object to write to, so the record lives in a
    // function-local static. It outlasts a single test and has to be reset between tests.
    CreatorCall& LastCall()
    {
        static CreatorCall s_call;
        return s_call;
    }

    // Takes the common metadata base type, so creators of all three directions can report here
    // whichever side is SQL and whichever is C.
    void Record(const TypeMetadata* in_source, const TypeMetadata* in_target, IConversionFlagsSource* in_flags)
    {
        CreatorCall& call = LastCall();
        ++call.m_count;
        call.m_source = in_source;
        call.m_target = in_target;
        call.m_flags = in_flags;
    }

    // The tag is a template argument, not a parameter, because the tables store plain function
    // pointers with a fixed signature. Each tag gives a separate function that can be registered
    // under its own pair.
    template <Maker M>
    AutoPtr<ISqlToCConverter> MakeSqlToC(SqlTypeMetadata* in_source, SqlCTypeMetadata* in_target,
                                         IConversionFlagsSource* in_flags)
    {
        Record(in_source, in_target, in_flags);
        return AutoPtr<ISqlToCConverter>(new TaggedSqlToC(M));
    }

    template <Maker M>
    AutoPtr<ICToSqlConverter> MakeCToSql(SqlCTypeMetadata* in_source, SqlTypeMetadata* in_target,
                                         IConversionFlagsSource* in_flags)
    {
        Record(in_source, in_target, in_flags);
        return AutoPtr<ICToSqlConverter>(new TaggedCToSql(M));
    }

    // Needs no tag parameter: in the SQL-to-SQL direction the tests register no creator for a
    // default type.
    AutoPtr<ISqlToSqlConverter> MakeSqlToSql(SqlTypeMetadata* in_source, SqlTypeMetadata* in_target,
                                             IConversionFlagsSource* in_flags)
    {
        Record(in_source, in_target, in_flags);
        return AutoPtr<ISqlToSqlConverter>(new TaggedSqlToSql(TABLE_CREATOR));
    }

    // Stands for a creator that is found but fails. It throws without recording a call.
    AutoPtr<ISqlToSqlConverter> FailingSqlToSql(SqlTypeMetadata*, SqlTypeMetadata*, IConversionFlagsSource*)
    {
        throw std::runtime_error("creator failed");
    }

    // An entry is source code, target code, creator. The pairs are kept few so that the tests know
    // which requests must be refused.
    constexpr SqlToCCreatorEntry SQL_TO_C_PAIRS[] = {
        {ZIV_SQL_SINTEGER, ZIV_C_SLONG, &MakeSqlToC<TABLE_CREATOR>},
    };
    // The C code comes first here, since it is the source in this direction.
    constexpr CToSqlCreatorEntry C_TO_SQL_PAIRS[] = {
        {ZIV_C_CHAR, ZIV_SQL_SINTEGER, &MakeCToSql<TABLE_CREATOR>},
    };
    // The second pair is registered with a creator that throws, so requesting it passes the lookup
    // and then fails.
    constexpr SqlToSqlCreatorEntry SQL_TO_SQL_PAIRS[] = {
        {ZIV_SQL_SINTEGER, ZIV_SQL_VARCHAR, &MakeSqlToSql},
        {ZIV_SQL_TYPE_DATE, ZIV_SQL_VARCHAR, &FailingSqlToSql},
    };

    // A factory with a few pairs, as a converter family would register them.
    class PairFactory : public SqlConverterFactory
    {
    public:
        PairFactory()
        {
            // Only the test's pairs: the tables the base filled are cleared first.
            m_sqlToCCreators = SqlToCCreatorTable{};
            m_cToSqlCreators = CToSqlCreatorTable{};
            m_sqlToSqlCreators = SqlToSqlCreatorTable{};
            // Storing needs empty cells: StoreCreators ends the process when a pair is already
            // taken. The tables must therefore be cleared before this point.
            StoreCreators(SQL_TO_C_PAIRS, m_sqlToCCreators);
            StoreCreators(C_TO_SQL_PAIRS, m_cToSqlCreators);
            StoreCreators(SQL_TO_SQL_PAIRS, m_sqlToSqlCreators);
            // The pairs that SQL_C_DEFAULT resolves to, wherever the default map points.
            const TypeConversionInfo& info = GetTypeConversionInfo();
            // The C type is looked up at run time, so the test keeps working if the default for
            // ZIV_SQL_DOUBLE changes. The separate tag shows that a request with SQL_C_DEFAULT
            // arrived at this entry.
            const SqlToCCreatorEntry fromDouble[] = {
                {ZIV_SQL_DOUBLE, info.GetCDefaultType(ZIV_SQL_DOUBLE), &MakeSqlToC<DEFAULT_CREATOR>}};
            StoreCreators(fromDouble, m_sqlToCCreators);
            // The lookup still goes by the SQL type, although that is the target here and the C
            // type found is the source.
            const CToSqlCreatorEntry toDate[] = {
                {info.GetCDefaultType(ZIV_SQL_TYPE_DATE), ZIV_SQL_TYPE_DATE, &MakeCToSql<DEFAULT_CREATOR>}};
            StoreCreators(toDate, m_cToSqlCreators);
        }
    };

    // A driver factory whose hooks answer every request.
    class HookFactory : public PairFactory
    {
    public:
        // A converter returned from a hook is final: the factory then uses neither the tables nor
        // the refusal. The hook receives the data objects and the listener, while a creator
        // receives metadata and the flags source.
        AutoPtr<ISqlToCConverter> CreateNewCustomSqlToCConverter(SqlData* in_source, SqlCData* in_target,
                                                                 IWarningListener* in_listener) override
        {
            Note(in_source, in_target, in_listener);
            return AutoPtr<ISqlToCConverter>(new TaggedSqlToC(CUSTOM_HOOK));
        }
        AutoPtr<ICToSqlConverter> CreateNewCustomCToSqlConverter(SqlCData* in_source, SqlData* in_target,
                                                                 IWarningListener* in_listener) override
        {
            Note(in_source, in_target, in_listener);
            return AutoPtr<ICToSqlConverter>(new TaggedCToSql(CUSTOM_HOOK));
        }
        AutoPtr<ISqlToSqlConverter> CreateNewCustomSqlToSqlConverter(SqlData* in_source, SqlData* in_target,
                                                                     IWarningListener* in_listener) override
        {
            Note(in_source, in_target, in_listener);
            return AutoPtr<ISqlToSqlConverter>(new TaggedSqlToSql(CUSTOM_HOOK));
        }
        // Accepts one exact pair, so the tests can check that both the SQL type and the custom
        // code matter.
        bool CanConvertCustomSqlToC(std::int32_t in_sourceZIVType, std::int16_t in_customCType) const override
        {
            return (ZIV_SQL_SINTEGER == in_sourceZIVType) && (0x4001 == in_customCType);
        }

        // Untyped, because the source and target are SqlData in some directions and SqlCData in
        // others. They are only compared with the pointers that were passed in.
        const void* m_source = nullptr;
        const void* m_target = nullptr;
        IWarningListener* m_listener = nullptr;

    private:
        void Note(const void* in_source, const void* in_target, IWarningListener* in_listener)
        {
            m_source = in_source;
            m_target = in_target;
            m_listener = in_listener;
        }
    };

    // Member order matters. The metadata factories point to the utilities, so the utilities are
    // declared ahead of them, and the value lists come after m_metadata so that values are
    // destroyed before the metadata they were built on.
    class SqlConverterFactoryTest : public ::testing::Test
    {
    protected:
        SqlConverterFactoryTest()
            : m_metadataFactory(&m_utilities, ENC_UTF8, ENC_UTF16_LE), m_cMetadataFactory(&m_cUtilities)
        {
            // Clears what an earlier test left in the static record; the counts checked in the
            // tests start from 0.
            LastCall() = CreatorCall();
        }

        // An SQL value of the ODBC type; the holder keeps the metadata alive through m_metadata.
        SqlData* Sql(std::int16_t in_sqlType)
        {
            // The metadata is stored first because the value is built from a plain pointer to it.
            // Later calls may make the vectors grow, but that moves only the owning pointers, so
            // the values already handed out stay where they are.
            m_metadata.push_back(m_metadataFactory.CreateNewSqlTypeMetadata(in_sqlType));
            m_sqlValues.push_back(m_dataFactory.CreateNewSqlData(m_metadata.back().Get()));
            return m_sqlValues.back().Get();
        }

        SqlCData* C(std::int16_t in_cType)
        {
            // Unlike an SQL value, a C value is given the metadata factory and the code, so the
            // fixture has no separate C metadata to keep.
            m_cValues.push_back(AutoPtr<SqlCData>(new SqlCData(&m_cMetadataFactory, in_cType)));
            return m_cValues.back().Get();
        }

        // Uses the process-wide type information, which is also what a factory without its own
        // falls back to, so the names can be compared with those in its exceptions.
        static std::string Name(const TypeMetadata& in_metadata)
        {
            return TypeConversionInfo::GetProcessWideInstance().GetNameStringForTypeMetadata(in_metadata).GetAsUTF8();
        }

        SqlDataTypeUtilities m_utilities;
        SqlTypeMetadataFactory m_metadataFactory;
        SqlCDataTypeUtilities m_cUtilities;
        SqlCTypeMetadataFactory m_cMetadataFactory;
        SqlDataFactory m_dataFactory;
        std::vector<AutoPtr<SqlTypeMetadata>> m_metadata;
        std::vector<AutoPtr<SqlData>> m_sqlValues;
        std::vector<AutoPtr<SqlCData>> m_cValues;
        RecordingListener m_listener;
        // Stands in for the driver or connection; the factory only hands the pointer on.
        int m_flagsToken = 0;
        // Never dereferenced, only compared. The cast provides a recognisable non-null address
        // without an implementation of the interface.
        IConversionFlagsSource* const m_flags = reinterpret_cast<IConversionFlagsSource*>(&m_flagsToken);
    };
}

TEST_F(SqlConverterFactoryTest, RegisteredPairsAreMadeByTheirCreators)
{
    PairFactory factory;
    // The source is set on the factory, not given with each request, and the creators below must
    // receive this same pointer.
    factory.SetConversionFlagsSource(m_flags);

    SqlData* integer = Sql(SQL_INTEGER_TYPE);
    SqlCData* slong = C(C_SLONG);
    AutoPtr<ISqlToCConverter> sqlToC = factory.CreateNewSqlToCConverter(integer, slong, &m_listener);
    // Casting to a reference throws when the converter is of another class, so a converter from an
    // unexpected origin fails the test here.
    EXPECT_EQ(TABLE_CREATOR, dynamic_cast<TaggedSqlToC&>(*sqlToC).m_maker);
    // Creators are given the metadata of the two values, not the values themselves.
    EXPECT_EQ(integer->GetMetadata(), LastCall().m_source);
    EXPECT_EQ(slong->GetMetadata(), LastCall().m_target);
    EXPECT_EQ(m_flags, LastCall().m_flags);

    SqlCData* text = C(C_CHAR);
    AutoPtr<ICToSqlConverter> cToSql = factory.CreateNewCToSqlConverter(text, integer, &m_listener);
    EXPECT_EQ(TABLE_CREATOR, dynamic_cast<TaggedCToSql&>(*cToSql).m_maker);
    EXPECT_EQ(text->GetMetadata(), LastCall().m_source);
    EXPECT_EQ(integer->GetMetadata(), LastCall().m_target);

    SqlData* varchar = Sql(SQL_VARCHAR_TYPE);
    // Clearing the source affects later requests only; the next creator must receive null.
    factory.SetConversionFlagsSource(nullptr);
    AutoPtr<ISqlToSqlConverter> sqlToSql = factory.CreateNewSqlToSqlConverter(integer, varchar, &m_listener);
    EXPECT_NE(nullptr, dynamic_cast<TaggedSqlToSql*>(sqlToSql.Get()));
    EXPECT_EQ(varchar->GetMetadata(), LastCall().m_target);
    EXPECT_EQ(nullptr, LastCall().m_flags);
    // Three requests were made, one in each direction, so each ran exactly one creator.
    EXPECT_EQ(3, LastCall().m_count);
    EXPECT_TRUE(m_listener.m_posts.empty());
}

TEST_F(SqlConverterFactoryTest, DefaultCTypeIsResolvedFromTheSqlType)
{
    PairFactory factory;

    // SQL-to-C: the target's default comes from the source SQL type; the creator still gets the
    // target metadata as the application described it.
    SqlCData* defaultTarget = C(C_DEFAULT);
    // The rest of the test means something only if this value really carries the default code and
    // not an already resolved one.
    ASSERT_EQ(ZIV_C_DEFAULT, defaultTarget->GetMetadata()->GetZIVType());
    AutoPtr<ISqlToCConverter> sqlToC =
        factory.CreateNewSqlToCConverter(Sql(SQL_DOUBLE_TYPE), defaultTarget, &m_listener);
    EXPECT_EQ(DEFAULT_CREATOR, dynamic_cast<TaggedSqlToC&>(*sqlToC).m_maker);
    // The resolved type serves only to find the creator. The metadata passed on is still that of
    // SQL_C_DEFAULT.
    EXPECT_EQ(defaultTarget->GetMetadata(), LastCall().m_target);

    // C-to-SQL: the source's default comes from the target SQL type.
    AutoPtr<ICToSqlConverter> cToSql =
        factory.CreateNewCToSqlConverter(C(C_DEFAULT), Sql(SQL_TYPE_DATE_TYPE), &m_listener);
    EXPECT_EQ(DEFAULT_CREATOR, dynamic_cast<TaggedCToSql&>(*cToSql).m_maker);

    // The same source with a default C type that has no creator is refused.
    EXPECT_THROW(factory.CreateNewSqlToCConverter(Sql(SQL_VARCHAR_TYPE), C(C_DEFAULT), &m_listener),
                 InvalidTypeConversionException);
}

TEST_F(SqlConverterFactoryTest, DriverHookWinsBeforeTheTables)
{
    HookFactory factory;
    SqlData* integer = Sql(SQL_INTEGER_TYPE);
    SqlCData* slong = C(C_SLONG);

    // A registered pair: the hook's converter, and no creator runs.
    AutoPtr<ISqlToCConverter> sqlToC = factory.CreateNewSqlToCConverter(integer, slong, &m_listener);
    // The tables hold a creator for this pair too, so TABLE_CREATOR here would mean that they were
    // consulted first.
    EXPECT_EQ(CUSTOM_HOOK, dynamic_cast<TaggedSqlToC&>(*sqlToC).m_maker);
    EXPECT_EQ(integer, factory.m_source);
    EXPECT_EQ(slong, factory.m_target);
    EXPECT_EQ(&m_listener, factory.m_listener);

    // Pairs without a creator are not refused when the hook answers them.
    SqlData* date = Sql(SQL_TYPE_DATE_TYPE);
    AutoPtr<ICToSqlConverter> cToSql = factory.CreateNewCToSqlConverter(C(C_DOUBLE), date, &m_listener);
    EXPECT_EQ(CUSTOM_HOOK, dynamic_cast<TaggedCToSql&>(*cToSql).m_maker);
    AutoPtr<ISqlToSqlConverter> sqlToSql = factory.CreateNewSqlToSqlConverter(date, integer, &m_listener);
    EXPECT_EQ(CUSTOM_HOOK, dynamic_cast<TaggedSqlToSql&>(*sqlToSql).m_maker);

    // The fixture set the count to 0, and three converters have been made since without any
    // creator running.
    EXPECT_EQ(0, LastCall().m_count);
}

TEST_F(SqlConverterFactoryTest, PairsWithoutCreatorAreRefusedWithBothTypeNames)
{
    PairFactory factory;
    SqlData* integer = Sql(SQL_INTEGER_TYPE);
    SqlData* date = Sql(SQL_TYPE_DATE_TYPE);
    SqlCData* cDate = C(C_TYPE_DATE);
    SqlCData* cDouble = C(C_DOUBLE);

    // Keeps each request as a closure, so that one loop can run the three directions, whose
    // methods take different argument types.
    struct Refusal
    {
        const char* m_what;
        std::function<void()> m_request;
        const TypeMetadata* m_source;
        const TypeMetadata* m_target;
    };
    // The closures capture by reference, so the factory and the values have to outlive this array.
    const Refusal refusals[] = {
        {"SQL to C", [&] { factory.CreateNewSqlToCConverter(integer, cDate, &m_listener); }, integer->GetMetadata(),
         cDate->GetMetadata()},
        {"C to SQL", [&] { factory.CreateNewCToSqlConverter(cDouble, date, &m_listener); }, cDouble->GetMetadata(),
         date->GetMetadata()},
        {"SQL to SQL", [&] { factory.CreateNewSqlToSqlConverter(date, integer, &m_listener); }, date->GetMetadata(),
         integer->GetMetadata()},
    };
    for (const Refusal& refusal : refusals)
    {
        SCOPED_TRACE(refusal.m_what);
        const std::string sourceName = Name(*refusal.m_source);
        const std::string targetName = Name(*refusal.m_target);
        // With equal names, a message that listed source and target in the wrong order would go
        // unnoticed.
        ASSERT_NE(sourceName, targetName);
        // The names are expected in the order source, then target, for every direction.
        const std::vector<std::string> parameters = ExpectThrowsKey<InvalidTypeConversionException>(
            refusal.m_request, "DataConvAlgorithmNotSupported", {sourceName, targetName});
        EXPECT_EQ(2u, parameters.size());
    }
    // A refused request must not have run a creator on the way.
    EXPECT_EQ(0, LastCall().m_count);

    try
    {
        // This method must not return. It takes metadata references, so it can be called without a
        // conversion request.
        factory.ThrowUnsupportedConversionException(*integer->GetMetadata(), *cDate->GetMetadata());
        ADD_FAILURE() << "ThrowUnsupportedConversionException returned";
    }
    catch (const InvalidTypeConversionException& e)
    {
        EXPECT_EQ(DIAG_GENERAL_ERROR, e.GetDiagState());
        EXPECT_EQ("SQL_INTEGER", e.GetParameterTexts().at(0).GetAsUTF8());
    }
}

TEST_F(SqlConverterFactoryTest, CodesOutsideTheTablesAreRefusedNotRead)
{
    PairFactory factory;
    SqlData* driverDefined = Sql(SQL_INTEGER_TYPE);
    // Changing the code after the value exists gives metadata with an internal code that the
    // tables do not cover, while the rest still describes an integer.
    driverDefined->GetMetadata()->SetZIVType(0x4000);
    SqlData* negative = Sql(SQL_INTEGER_TYPE);
    // The opposite end: a negative code must not be used as an index either.
    negative->GetMetadata()->SetZIVType(-1);

    // An integer to C_SLONG is a registered pair, so only the altered code explains the refusal.
    EXPECT_THROW(factory.CreateNewSqlToCConverter(driverDefined, C(C_SLONG), &m_listener),
                 InvalidTypeConversionException);
    // Here the target is out of range and the source is valid, so each side needs its own range
    // check.
    EXPECT_THROW(factory.CreateNewSqlToSqlConverter(Sql(SQL_INTEGER_TYPE), negative, &m_listener),
                 InvalidTypeConversionException);
    EXPECT_THROW(factory.CreateNewCToSqlConverter(C(C_CHAR), driverDefined, &m_listener),
                 InvalidTypeConversionException);
}

TEST_F(SqlConverterFactoryTest, CreatorErrorsPassThroughUnchanged)
{
    // The pair is registered, so the lookup succeeds and the creator itself throws. Callers must
    // see the creator's exception, not one claiming that the conversion is unsupported.
    PairFactory factory;
    EXPECT_THROW(factory.CreateNewSqlToSqlConverter(Sql(SQL_TYPE_DATE_TYPE), Sql(SQL_VARCHAR_TYPE), &m_listener),
                 std::runtime_error);
}

// HasConverter is given two codes and no direction, so the direction has to follow from which of
// them are SQL codes and which are C codes.
TEST_F(SqlConverterFactoryTest, ConverterTableAnswersByDirection)
{
    HookFactory factory;
    struct Pair
    {
        std::int32_t m_source;
        std::int32_t m_target;
        bool m_has;
    };
    // Two C codes form no direction, so ZIV_C_CHAR to ZIV_C_SLONG is false. ZIV_TYPE_COUNT and -1
    // are codes out of range. The answer reflects the tables alone: ZIV_SQL_VARCHAR to
    // ZIV_SQL_SINTEGER is false even though this factory's hook would supply a converter.
    const Pair pairs[] = {
        {ZIV_SQL_SINTEGER, ZIV_C_SLONG, true},     {ZIV_C_CHAR, ZIV_SQL_SINTEGER, true},
        {ZIV_SQL_SINTEGER, ZIV_SQL_VARCHAR, true}, {ZIV_SQL_VARCHAR, ZIV_SQL_SINTEGER, false},
        {ZIV_C_SLONG, ZIV_SQL_SINTEGER, false},    {ZIV_C_CHAR, ZIV_C_SLONG, false},
        {ZIV_SQL_SINTEGER, ZIV_TYPE_COUNT, false}, {-1, ZIV_SQL_VARCHAR, false},
    };
    for (const Pair& pair : pairs)
    {
        EXPECT_EQ(pair.m_has, factory.HasConverter(pair.m_source, pair.m_target))
            << pair.m_source << " -> " << pair.m_target;
    }

    // Asked through the interface, as a user of the table would do; the answer still has to come
    // from the driver's override.
    const IConverterTable& table = factory;
    EXPECT_TRUE(table.CanConvertSqlToCustomC(ZIV_SQL_SINTEGER, 0x4001));
    EXPECT_FALSE(table.CanConvertSqlToCustomC(ZIV_SQL_SINTEGER, 0x4002));
    // HookFactory overrides the question only for SQL to custom C, so the opposite direction keeps
    // the base answer, no.
    EXPECT_FALSE(table.CanConvertCustomCToSql(0x4001, ZIV_SQL_SINTEGER));
}

// A new factory has no flags source and accepts no custom types, but its SQL-to-C table is already
// filled. That is why PairFactory clears the tables before it registers its own pairs.
TEST_F(SqlConverterFactoryTest, BaseFactoryStartsEmptyAndUsesTheProcessWideTypeInformation)
{
    SqlConverterFactory factory;
    EXPECT_EQ(&TypeConversionInfo::GetProcessWideInstance(), &factory.GetTypeConversionInfo());
    EXPECT_EQ(nullptr, factory.GetConversionFlagsSource());
    EXPECT_FALSE(factory.CanConvertCustomSqlToC(ZIV_SQL_SINTEGER, 0x4001));

    TypeConversionInfo own;
    factory.SetTypeConversionInfo(&own);
    // The address is compared, so the factory must use the given object itself and not a copy.
    EXPECT_EQ(&own, &factory.GetTypeConversionInfo());

    // The SQL-to-C table is the full conversion matrix; an integer still has no date form.
    EXPECT_FALSE(factory.CreateNewSqlToCConverter(Sql(SQL_INTEGER_TYPE), C(C_SLONG), &m_listener).IsNull());
    EXPECT_THROW(factory.CreateNewSqlToCConverter(Sql(SQL_INTEGER_TYPE), C(C_TYPE_DATE), &m_listener),
                 InvalidTypeConversionException);
}

TEST_F(SqlConverterFactoryTest, BrokenInvariantsEndTheProcess)
{
    PairFactory factory;
    SqlData* integer = Sql(SQL_INTEGER_TYPE);
    SqlCData* slong = C(C_SLONG);
    // The statement runs in a child process, so the test goes on after the abort. The text is
    // matched against the child's error output, which must name the failed condition.
    EXPECT_DEATH(factory.CreateNewSqlToCConverter(integer, slong, nullptr), "in_warningListener");

    // Two families claiming one pair, or a pair in the wrong direction, must not go unnoticed.
    SqlToCCreatorTable table{};
    // The first registration finds empty cells and succeeds, so the next one fails only because
    // the pair is taken.
    StoreCreators(SQL_TO_C_PAIRS, table);
    EXPECT_DEATH(StoreCreators(SQL_TO_C_PAIRS, table), "nullptr == cell");
    // The codes are swapped: a C code stands where this table expects an SQL source. The check on
    // the source stops it before it could be stored under a wrong cell.
    const SqlToCCreatorEntry reversed[] = {{ZIV_C_SLONG, ZIV_SQL_SINTEGER, &MakeSqlToC<TABLE_CREATOR>}};
    EXPECT_DEATH(StoreCreators(reversed, table), "in_isSourceCode");
}
