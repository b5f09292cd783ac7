// Helpers of the interval value tests: the fields of every interval type as a list (Fraction
// last), and a check of the SupportError-based exceptions by key and parameters.
#ifndef DROVO_TESTS_SUPPORT_TYPEDDATAWRAPPER_INTERVALTESTSUPPORT_H
#define DROVO_TESTS_SUPPORT_TYPEDDATAWRAPPER_INTERVALTESTSUPPORT_H

#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/ZIVDayHourInterval.h"
#include "Support/TypedDataWrapper/ZIVDayMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVDaySecondInterval.h"
#include "Support/TypedDataWrapper/ZIVHourMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVHourSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"
#include "Support/TypedDataWrapper/ZIVYearMonthInterval.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace IntervalTest
{
    using FieldList = std::vector<std::uint32_t>;

    inline constexpr std::uint32_t MARK = 0xFFFFFFFFu;

// Defines one FieldsOf overload for an interval type, so a test can call the same name on any of
// them and compare or print plain lists. The arguments after the type are pasted into the braced
// return list and have to be written in terms of v, the local alias of the parameter.
#define DROVO_TEST_INTERVAL_FIELDS(T, ...)                                                                             \
    inline FieldList FieldsOf(const Drovo::Support::T& in_value)                                                       \
    {                                                                                                                  \
        const auto& v = in_value;                                                                                      \
        return {__VA_ARGS__};                                                                                          \
    }

    // The argument order fixes the index of a field, and the PutFields list further down has to
    // use the same order. For ZIVDayMinuteInterval index 1 is the hour in both, so a list written
    // by PutFields comes back unchanged from FieldsOf. A change to one list needs the same change
    // in the other.
    DROVO_TEST_INTERVAL_FIELDS(ZIVSingleFieldInterval, v.Value)
    DROVO_TEST_INTERVAL_FIELDS(ZIVYearMonthInterval, v.Year, v.Month)
    DROVO_TEST_INTERVAL_FIELDS(ZIVDayHourInterval, v.Day, v.Hour)
    DROVO_TEST_INTERVAL_FIELDS(ZIVDayMinuteInterval, v.Day, v.Hour, v.Minute)
    DROVO_TEST_INTERVAL_FIELDS(ZIVHourMinuteInterval, v.Hour, v.Minute)
    DROVO_TEST_INTERVAL_FIELDS(ZIVDaySecondInterval, v.Day, v.Hour, v.Minute, v.Second, v.Fraction)
    DROVO_TEST_INTERVAL_FIELDS(ZIVHourSecondInterval, v.Hour, v.Minute, v.Second, v.Fraction)
    DROVO_TEST_INTERVAL_FIELDS(ZIVMinuteSecondInterval, v.Minute, v.Second, v.Fraction)
    DROVO_TEST_INTERVAL_FIELDS(ZIVSecondInterval, v.Second, v.Fraction)

#undef DROVO_TEST_INTERVAL_FIELDS

    // Writes the fields in order (Fraction last) without any check.
#define DROVO_TEST_INTERVAL_PUT(T, ...)                                                                                \
    inline void PutFields(Drovo::Support::T& io_value, const FieldList& in_fields)                                     \
    {                                                                                                                  \
        auto& v = io_value;                                                                                            \
        std::uint32_t* const targets[] = {__VA_ARGS__};                                                                \
        EXPECT_EQ(sizeof(targets) / sizeof(targets[0]), in_fields.size());                                             \
        for (std::size_t i = 0; (i < in_fields.size()) && (i < sizeof(targets) / sizeof(targets[0])); ++i)             \
        {                                                                                                              \
            *targets[i] = in_fields[i];                                                                                \
        }                                                                                                              \
    }

    DROVO_TEST_INTERVAL_PUT(ZIVSingleFieldInterval, &v.Value)
    DROVO_TEST_INTERVAL_PUT(ZIVYearMonthInterval, &v.Year, &v.Month)
    DROVO_TEST_INTERVAL_PUT(ZIVDayHourInterval, &v.Day, &v.Hour)
    DROVO_TEST_INTERVAL_PUT(ZIVDayMinuteInterval, &v.Day, &v.Hour, &v.Minute)
    DROVO_TEST_INTERVAL_PUT(ZIVHourMinuteInterval, &v.Hour, &v.Minute)
    DROVO_TEST_INTERVAL_PUT(ZIVDaySecondInterval, &v.Day, &v.Hour, &v.Minute, &v.Second, &v.Fraction)
    DROVO_TEST_INTERVAL_PUT(ZIVHourSecondInterval, &v.Hour, &v.Minute, &v.Second, &v.Fraction)
    DROVO_TEST_INTERVAL_PUT(ZIVMinuteSecondInterval, &v.Minute, &v.Second, &v.Fraction)
    DROVO_TEST_INTERVAL_PUT(ZIVSecondInterval, &v.Second, &v.Fraction)

#undef DROVO_TEST_INTERVAL_PUT

    // A value with the given fields and sign, unchecked.
    template <typename T>
    T Raw(const FieldList& in_fields, bool in_isNegative)
    {
        // T needs a default constructor. The PutFields overloads have to stay above this template:
        // the interval types live in Drovo::Support, so argument-dependent lookup at instantiation
        // would not find an overload declared later in IntervalTest.
        T value;
        // A list of the wrong length fails an expectation, but the copy stops at the shorter of
        // the two counts and so stays in bounds. Fields without a list entry keep what the
        // constructor gave them.
        PutFields(value, in_fields);
        // Fields and sign are assigned directly, so a value no valid interval could hold, such as
        // a month of 12, can be built here.
        value.IsNegative = in_isNegative;
        return value;
    }

    // Runs in_call and expects an exception of type E with the message key and parameters.
    template <typename E = Drovo::Support::ErrorException>
    void ExpectError(const std::function<void()>& in_call, const std::string& in_key,
                     const std::vector<std::string>& in_parameters)
    {
        // E picks the exception type to accept. Anything that does not derive from it passes
        // through this helper and fails the test as an unexpected exception.
        try
        {
            in_call();
            ADD_FAILURE() << "no exception, expected " << in_key;
        }
        catch (const E& e)
        {
            // The key is compared rather than a formatted message, so the check does not depend on
            // message wording.
            EXPECT_EQ(in_key, e.GetMessageKeyOrText().GetAsUTF8());
            // The texts are converted to UTF-8 first, so that one comparison covers the number,
            // the order and the content of the parameters.
            std::vector<std::string> parameters;
            for (const Drovo::Support::drovo_wstring& text : e.GetParameterTexts())
            {
                parameters.push_back(text.GetAsUTF8());
            }
            EXPECT_EQ(in_parameters, parameters) << in_key;
        }
    }

    // Expects the overflow error of an operator.
    inline void ExpectOverflow(const std::function<void()>& in_call, const std::string& in_operation)
    {
        // Uses the default ErrorException, and the operation name has to be the sole parameter.
        ExpectError(in_call, "IntervalArithOverflow", {in_operation});
    }
}

#endif
