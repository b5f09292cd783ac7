// Filter creation per catalog function (which argument becomes which kind of filter on which
// column), the metadata-id and ODBC 2 variants, argument errors, and the restriction map made
// from the filters with pass-down on and off.
#include "DSI/Client/DSIMetadataFilterFactory.h"
#include "DSI/Client/DSIMetadataRestrictionGenerator.h"
#include "DSI/Client/IDMetadataFilter.h"
#include "DSI/Client/IntegerSetMetadataFilter.h"
#include "DSI/Client/IsNullOrEmptyMetadataFilter.h"
#include "DSI/Client/OAMetadataFilter.h"
#include "DSI/Client/PVMetadataFilter.h"
#include "DSI/Client/SmallIntMetadataFilter.h"
#include "DSI/Client/VLMetadataFilter.h"
#include "DSI/Exceptions/DSIException.h"
#include "MetadataFilterFixture.h"
#include "Support/AttributeData.h"

#include <optional>
#include <string>

using namespace Drovo::DSI;
using namespace Drovo::DSI::TestSupport;
using Drovo::Support::AutoPtr;
using Drovo::Support::drovo_wstring;
using Drovo::Support::Variant;

namespace
{
    // A short name of the filter's kind and its column tag, e.g. "PV2".
    std::string Describe(DSIMetadataFilter& in_filter)
    {
        // The casts are tried in turn and the first that succeeds names the kind, so a filter
        // class that derives from another one has to be tested before its base. If none fits, "?"
        // stays and shows up in the failed comparison, as no test expects it.
        const char* kind = "?";
        if (nullptr != dynamic_cast<IsNullOrEmptyMetadataFilter*>(&in_filter))
            kind = "NE";
        else if (nullptr != dynamic_cast<OAMetadataFilter*>(&in_filter))
            kind = "OA";
        else if (nullptr != dynamic_cast<PVMetadataFilter*>(&in_filter))
            kind = "PV";
        else if (nullptr != dynamic_cast<IDMetadataFilter*>(&in_filter))
            kind = "ID";
        else if (nullptr != dynamic_cast<VLMetadataFilter*>(&in_filter))
            kind = "VL";
        else if (nullptr != dynamic_cast<SmallIntMetadataFilter*>(&in_filter))
            kind = "SI";
        else if (nullptr != dynamic_cast<IntegerSetMetadataFilter*>(&in_filter))
            kind = "IS";
        return kind + std::to_string(in_filter.GetColumnTag());
    }

    // A default-constructed string is null, so this is an argument passed as null, which the
    // factory and the generator treat differently from a string with no characters.
    const Variant NUL{drovo_wstring()};

    Variant S(const char16_t* in_text)
    {
        return Variant(drovo_wstring(in_text));
    }

    // Populate runs the factory, and Kinds and Restrictions turn the outcome into one line of text
    // to compare with a literal. A mismatch therefore prints the whole set of filters or
    // restrictions instead of a single differing element.
    class FilterFactoryTest : public MetadataFilterFixture
    {
    protected:
        // Uses backslash as the escape and the double quote as the identifier quote. The returned
        // list owns filters that were made with the fixture's raw connection pointer, so keep it
        // within the test.
        DSIMetadataFilterList Populate(std::int32_t in_tableId, const std::vector<Variant>& in_parameters,
                                       bool in_isMetadataId = false)
        {
            DSIMetadataFilterList filters;
            DSIMetadataFilterFactory::PopulateDSIMetadataFilterList(in_parameters, in_tableId, drovo_wstring(u"\\"),
                                                                    drovo_wstring(u"\""), in_isMetadataId, filters,
                                                                    m_connection.Get());
            return filters;
        }

        std::string Kinds(std::int32_t in_tableId, const std::vector<Variant>& in_parameters,
                          bool in_isMetadataId = false)
        {
            std::string text;
            // The loop keeps the temporary list alive until it ends, so the references to its
            // filters stay valid while Describe reads them.
            for (AutoPtr<DSIMetadataFilter>& filter : Populate(in_tableId, in_parameters, in_isMetadataId))
            {
                text += (text.empty() ? "" : " ") + Describe(*filter);
            }
            return text;
        }

        // The restriction map as "tag=value" pairs; a null value shows as <null>.
        std::string Restrictions(std::int32_t in_tableId, const std::vector<Variant>& in_parameters,
                                 bool in_isPassdownEnabled)
        {
            DSIMetadataFilterList filters = Populate(in_tableId, in_parameters);
            DSIMetadataRestrictions restrictions;
            // The generator writes into the map it is given here, so the map has to be declared
            // first and is read after GenerateRestrictions returns.
            DSIMetadataRestrictionGenerator generator(restrictions, in_isPassdownEnabled);
            // The raw arguments go in beside the filters because some restrictions have no filter
            // behind them: table 2 creates no filter, yet its argument "cat" becomes 0=cat.
            generator.GenerateRestrictions(in_tableId, in_parameters, filters);
            std::string text;
            // The expected strings list the tags in ascending order, so they depend on the map
            // iterating that way and not in argument order.
            for (const auto& entry : restrictions)
            {
                text += (text.empty() ? "" : " ") + std::to_string(entry.first) + "=" +
                        (entry.second.IsNull() ? std::string("<null>") : entry.second.GetAsUTF8());
            }
            return text;
        }

        // Runs the action and returns the message key of the DSIException it throws. Any other
        // exception type passes through and fails the test. "no error" is returned when nothing
        // was thrown, so a missing exception fails as a plain text mismatch.
        static std::string ErrorKey(const std::function<void()>& in_action)
        {
            try
            {
                in_action();
            }
            catch (const DSIException& e)
            {
                return e.GetMessageKeyOrText().GetAsUTF8();
            }
            return "no error";
        }

        // The version is set on the environment, not on a filter list, so it affects the filters
        // created after the call. Call it before Populate.
        void SetODBCVersion(std::int32_t in_version)
        {
            m_environment->SetProperty(3, Drovo::Support::AttributeData::MakeNewAttributeDataFromInt32(in_version));
        }
    };

    TEST_F(FilterFactoryTest, EachCatalogFunctionGetsItsFilters)
    {
        const Variant i0(std::int16_t{0});
        const Variant i1(std::int16_t{1});
        const Variant u0(std::uint16_t{0});
        const Variant u1(std::uint16_t{1});
        struct Case
        {
            std::int32_t m_tableId;
            std::vector<Variant> m_parameters;
            const char* m_filters;
        };
        // The position of an argument is not its tag: the six arguments of table 7 go to columns
        // 29, 30, 31, 34, 35 and 36. Null arguments still get a filter, as OA30 shows for table 8.
        // Other arguments get none: table 10 takes five and makes three filters, and table 13
        // makes none for 0 but SI15 for 12.
        const Case cases[] = {
            {0, {S(u"%"), S(u"s%"), S(u"t"), S(u"TABLE")}, "PV0 PV1 PV2 VL3"},
            {0, {S(u""), NUL, NUL, NUL}, "NE0 PV1 PV2 VL3"},
            {1, {}, ""},
            {2, {}, ""},
            {3, {}, ""},
            {4, {S(u"c"), S(u"s"), S(u"t")}, "OA0 PV1 PV2"},
            {5, {S(u"c"), S(u""), S(u""), S(u"ID%")}, "OA0 NE1 PV2 PV10"},
            {6, {S(u"c"), S(u"s"), S(u"t"), S(u"c%")}, "OA0 OA1 OA2 PV10"},
            {7, {S(u"a"), S(u"b"), S(u"c"), S(u"d"), S(u"e"), S(u"f")}, "OA29 OA30 OA31 OA34 OA35 OA36"},
            {8, {S(u"a"), NUL, S(u"c")}, "OA29 OA30 OA31"},
            {9, {i1, S(u"c"), S(u"s"), S(u"t"), i1, i1}, "OA0 OA1 OA2 SI65"},
            {10, {S(u"c"), S(u"s"), S(u"t"), u0, u1}, "OA0 OA1 OA2"},
            {11, {S(u"c"), S(u"s"), S(u"p%")}, "OA0 PV1 PV5"},
            {12, {S(u"c"), S(u"s"), S(u"p"), S(u"x")}, "OA0 PV1 PV5 PV10"},
            {13, {i0}, ""},
            {13, {Variant(std::int16_t{12})}, "SI15"},
            {14, {}, ""},
            {21, {S(u"ignored")}, ""},
        };
        for (const Case& test : cases)
        {
            // The trace names the table, since a failure in the loop would otherwise point at the
            // same line for every case. Tables 0 and 13 occur twice, so there the expected text
            // tells the cases apart.
            SCOPED_TRACE("table " + std::to_string(test.m_tableId));
            EXPECT_EQ(test.m_filters, Kinds(test.m_tableId, test.m_parameters));
        }
    }

    TEST_F(FilterFactoryTest, MetadataIdTurnsStringArgumentsIntoIdentifiersButKeepsTheEmptyCatalogChoice)
    {
        // The same table without the flag gives OA for the catalog and PV for the column name.
        // With it, all four become ID on the same tags. NE0 and VL3 in the next two checks show
        // the kinds that the flag leaves alone.
        EXPECT_EQ("ID0 ID1 ID2 ID10", Kinds(5, {S(u"c"), S(u"s"), S(u"t"), S(u"col")}, true));
        EXPECT_EQ("NE0 ID1 ID2 ID10", Kinds(5, {S(u""), S(u"s"), S(u"t"), S(u"col")}, true));
        EXPECT_EQ("ID0 ID1 ID2 VL3", Kinds(0, {S(u"c"), S(u"s"), S(u"t"), S(u"TABLE")}, true));
    }

    // Runs the same arguments under both versions. Under 2 the catalog "%" is compared literally,
    // so it accepts "%" and rejects "sales". Under 3 it is a pattern and accepts "sales".
    TEST_F(FilterFactoryTest, AnOdbc2ApplicationsTablesCatalogIsAPlainName)
    {
        SetODBCVersion(2);
        DSIMetadataFilterList filters = Populate(0, {S(u"%"), NUL, NUL, NUL});
        // Asserted rather than expected, because the lines below index the list. The three null
        // arguments count too, as each has its own filter.
        ASSERT_EQ(4u, filters.size());
        EXPECT_EQ("OA0", Describe(*filters[0]));
        EXPECT_FALSE(filters[0]->Filter(drovo_wstring(u"sales")));
        EXPECT_TRUE(filters[0]->Filter(drovo_wstring(u"%")));
        SetODBCVersion(3);
        DSIMetadataFilterList odbc3 = Populate(0, {S(u"%"), NUL, NUL, NUL});
        EXPECT_TRUE(odbc3[0]->Filter(drovo_wstring(u"sales")));
    }

    TEST_F(FilterFactoryTest, ArgumentErrorsLeaveTheListAsItWas)
    {
        DSIMetadataFilterList filters;
        // A marker filter put in beforehand. If a failing call cleared the list or left some of
        // its own filters behind, the size or the marker's value would change.
        filters.emplace_back(new OAMetadataFilter(m_connection.Get(), drovo_wstring(u"kept"), 0, true));
        auto populate = [&](std::int32_t in_tableId, const std::vector<Variant>& in_parameters)
        {
            // The table id and the arguments are copied because the outer lambda's parameters are
            // gone when ErrorKey runs this one. The list is captured by reference, so every
            // failing call works on the same one.
            return [&, in_tableId, in_parameters]
            {
                DSIMetadataFilterFactory::PopulateDSIMetadataFilterList(in_parameters, in_tableId, drovo_wstring(u"\\"),
                                                                        drovo_wstring(u"\""), false, filters,
                                                                        m_connection.Get());
            };
        };
        // Table 5 takes four arguments and gets three, and table 13 takes one and gets none. The
        // ids 22 and -1 lie just outside the accepted range, whose upper end, 21, is used in the
        // first test.
        EXPECT_EQ("CatFnTooFewFilters", ErrorKey(populate(5, {S(u"c"), S(u"s"), S(u"t")})));
        EXPECT_EQ("CatFnTooFewFilters", ErrorKey(populate(13, {})));
        EXPECT_EQ("InvalidMetadataTableID", ErrorKey(populate(22, {})));
        EXPECT_EQ("InvalidMetadataTableID", ErrorKey(populate(-1, {})));
        // The first three arguments are valid and the bad value list comes last, so this checks
        // that filters for the earlier arguments do not stay in the list when a later one fails.
        EXPECT_EQ("InvalidFilterVal", ErrorKey(populate(0, {NUL, NUL, NUL, S(u"TABLE,,")})));
        ASSERT_EQ(1u, filters.size());
        // The reference cast throws if the element is no longer an OAMetadataFilter, so a replaced
        // marker fails the test as well.
        EXPECT_EQ(u"kept", dynamic_cast<OAMetadataFilter&>(*filters[0]).GetFilterValue().GetAsPlatformWString());
    }

    TEST_F(FilterFactoryTest, RestrictionsPerCatalogFunction)
    {
        const Variant i1(std::int16_t{1});
        struct Case
        {
            std::int32_t m_tableId;
            std::vector<Variant> m_parameters;
            bool m_isPassdownEnabled;
            const char* m_restrictions;
        };
        // In the first case "%" and "s%" contain wildcards and TABLE,VIEW is a list, so they are
        // left out, while "t" has no wildcard and is passed as 2=t. A null argument gives no entry
        // for table 0 but 0=<null> for table 2. In the table 9 case the first argument, 2, becomes
        // 67=2, the fifth 65=1 and the last 68=0.
        const Case cases[] = {
            // Real patterns and value lists stay with the filters under pass-down.
            {0, {S(u"%"), S(u"s%"), S(u"t"), S(u"TABLE,VIEW")}, true, "2=t"},
            {0, {S(u"%"), S(u"s%"), S(u"t"), S(u"TABLE,VIEW")}, false, "0=% 1=s% 2=t 3=TABLE,VIEW"},
            {0, {S(u""), NUL, NUL, NUL}, true, "0=<null>"},
            {0, {NUL, NUL, NUL, NUL}, true, ""},
            {2, {S(u"cat")}, true, "0=cat"},
            {2, {NUL}, true, "0=<null>"},
            {5, {S(u"c"), S(u"s"), S(u"t"), S(u"ID_%")}, true, "0=c 1=s 2=t"},
            {5, {S(u"c"), S(u"s"), S(u"t"), S(u"ID")}, true, "0=c 1=s 2=t 10=ID"},
            {9,
             {Variant(std::int16_t{2}), S(u"c"), NUL, S(u"t"), i1, Variant(std::int16_t{0})},
             true,
             "0=c 2=t 65=1 67=2 68=0"},
            {10, {NUL, NUL, S(u"t"), Variant(std::uint16_t{1}), Variant(std::uint16_t{0})}, true, "2=t 69=1 70=0"},
            {13, {Variant(std::int16_t{0})}, true, ""},
            {13, {Variant(std::int16_t{12})}, true, "15=12"},
        };
        for (const Case& test : cases)
        {
            SCOPED_TRACE("table " + std::to_string(test.m_tableId));
            EXPECT_EQ(test.m_restrictions, Restrictions(test.m_tableId, test.m_parameters, test.m_isPassdownEnabled));
        }
    }

    TEST_F(FilterFactoryTest, IdentifierAndIntegerSetRestrictionsAndANullFilter)
    {
        DSIMetadataFilterList filters;
        // The identifier is written with quotes and a trailing blank. The restriction is expected
        // to hold My T, the name without either.
        filters.emplace_back(
            new IDMetadataFilter(m_connection.Get(), drovo_wstring(u"\"My T\" "), drovo_wstring(u"\""), 2, true));
        filters.emplace_back(new IntegerSetMetadataFilter(m_connection.Get(), 17, {3, 4}));
        DSIMetadataRestrictions restrictions;
        DSIMetadataRestrictionGenerator generator(restrictions, true);
        // The argument list is empty, so both restrictions below can only come from the filters.
        generator.GenerateRestrictions(5, {}, filters);
        EXPECT_EQ(u"My T", restrictions[2].GetAsPlatformWString());
        EXPECT_EQ(u"3,4", restrictions[17].GetAsPlatformWString());

        // Appends an empty AutoPtr behind two valid filters. The generator has to report it by
        // exception instead of calling through it.
        filters.emplace_back();
        EXPECT_EQ("InvalidFilterInMetadataRestrictionGenerator",
                  ErrorKey([&] { generator.GenerateRestrictions(5, {}, filters); }));
        // The cast gives the null pointer a type, which selects the Visit overload for pattern
        // filters.
        EXPECT_EQ("InvalidFilterInMetadataRestrictionGenerator",
                  ErrorKey([&] { generator.Visit(static_cast<PVMetadataFilter*>(nullptr)); }));
    }
}
