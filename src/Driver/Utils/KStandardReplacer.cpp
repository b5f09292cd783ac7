/*
 * Rewrites ODBC escapes as standard SQL text. Replace first offers each escape to ReplaceShared
 * together with the function table, whose rows build the SQL from the arguments; what that leaves
 * unanswered is either a date or time literal, a bare CONVERT, or an error. For functions, slot 0
 * of the arguments is the name and the operands start at 1, which the helpers and the table rows
 * rely on. The CONVERT in the table and the bare one meet in a single Convert, so both accept the
 * same types. Nothing is kept between calls except the two flags.
 */
#include "Driver/Utils/KStandardReplacer.h"

#include "Driver/Utils/KEscapeRules.h"

#include <array>

namespace Drovo::Kevra
{
    namespace
    {
        using namespace EscapeRules;
        using Support::ODBCEscaper;

        // The index is used unchecked, so the argument count must have been verified first. The
        // operand needs no parentheses, because CAST( and AS already enclose it: a + b gives
        // CAST(a + b AS DATE).
        Text AsDate(const Args& in_args, std::size_t in_index)
        {
            return u"CAST(" + in_args[in_index] + u" AS DATE)";
        }

        // Used for the clock fields: HOUR(t) becomes EXTRACT(HOUR FROM CAST(t AS TIME)).
        Text AsTime(const Args& in_args, std::size_t in_index)
        {
            return u"CAST(" + in_args[in_index] + u" AS TIME)";
        }

        // Lets the timestamp functions take a date or a string operand as well, since the cast
        // settles the type before the arithmetic.
        Text AsTimestamp(const Args& in_args, std::size_t in_index)
        {
            return u"CAST(" + in_args[in_index] + u" AS TIMESTAMP)";
        }

        // Says under which of the two flags a conversion row may be used. Apart from ALWAYS the
        // values form opposite pairs, so exactly one of each pair holds for any setting.
        enum class Condition
        {
            ALWAYS,
            WVARCHAR,
            NOT_WVARCHAR,
            ODBC3,
            ODBC2
        };

        // One ODBC type name CONVERT may be given, when it is accepted, and the type the CAST then
        // names.
        struct ConvertRow
        {
            std::u16string_view m_odbcType;
            Condition m_condition;
            std::u16string_view m_serviceType;
        };

        // Names are unique, which Convert relies on when it stops at the first match. Where two
        // names lead to one service type, their conditions are opposites: with m_useWVarChar set,
        // SQL_WVARCHAR gives STRING and SQL_VARCHAR is refused. When adding a row raise the count
        // too; a count larger than the list would leave blank rows marked ALWAYS.
        constexpr std::array<ConvertRow, 12> s_convertRows{{
            {u"SQL_BIGINT", Condition::ALWAYS, u"INT64"},
            {u"SQL_BIT", Condition::ALWAYS, u"BOOL"},
            {u"SQL_DOUBLE", Condition::ALWAYS, u"FLOAT64"},
            {u"SQL_VARBINARY", Condition::ALWAYS, u"BYTES"},
            {u"SQL_WVARCHAR", Condition::WVARCHAR, u"STRING"},
            {u"SQL_VARCHAR", Condition::NOT_WVARCHAR, u"STRING"},
            {u"SQL_TYPE_DATE", Condition::ODBC3, u"DATE"},
            {u"SQL_DATE", Condition::ODBC2, u"DATE"},
            {u"SQL_TYPE_TIME", Condition::ODBC3, u"TIME"},
            {u"SQL_TIME", Condition::ODBC2, u"TIME"},
            {u"SQL_TYPE_TIMESTAMP", Condition::ODBC3, u"TIMESTAMP"},
            {u"SQL_TIMESTAMP", Condition::ODBC2, u"TIMESTAMP"},
        }};

        // The switch has no default, so a compiler can warn when a new Condition is not handled.
        bool Holds(Condition in_condition, const Flags& in_flags)
        {
            switch (in_condition)
            {
                case Condition::ALWAYS:
                    return true;
                case Condition::WVARCHAR:
                    return in_flags.m_useWVarChar;
                case Condition::NOT_WVARCHAR:
                    return !in_flags.m_useWVarChar;
                case Condition::ODBC3:
                    return in_flags.m_isOdbc3;
                case Condition::ODBC2:
                    return !in_flags.m_isOdbc3;
            }
            // Reached only by a value outside the enumeration, for which the row is refused.
            return false;
        }

        // Takes the value first and the type second, whichever order the escape used. For a + 1
        // and SQL_BIGINT it returns CAST(a + 1 AS INT64).
        Text Convert(const Text& in_value, const Text& in_type, const Flags& in_flags)
        {
            for (const ConvertRow& row : s_convertRows)
            {
                if (IsWord(in_type, row.m_odbcType))
                {
                    if (!Holds(row.m_condition, in_flags))
                    {
                        // Leaves the loop, not just this row: the name cannot occur again, and a
                        // type the flags rule out must end in the same error as an unknown one.
                        break;
                    }
                    return u"CAST(" + in_value + u" AS " + Text(row.m_serviceType) + u")";
                }
            }
            // Both an unknown type and a refused one arrive here. The call must not return, as
            // there is no text to give back.
            ThrowInvalidConvert(in_type);
        }

        // The lookup result is dereferenced without a test, so call this only once IsOneOf has
        // accepted the interval keyword in slot 1.
        Text Unit(const Args& in_args)
        {
            return FindIntervalUnit(in_args[1])->GetAsPlatformWString();
        }

        // Compares slot 1, the interval keyword of TIMESTAMPDIFF and TIMESTAMPADD, with each
        // candidate.
        bool IsOneOf(const Args& in_args, std::initializer_list<std::u16string_view> in_keywords)
        {
            for (const std::u16string_view keyword : in_keywords)
            {
                if (IsWord(in_args[1], keyword))
                {
                    return true;
                }
            }
            return false;
        }

        // ODBC subtracts the first timestamp from the second, while the service's functions
        // subtract their second operand from their first. Hence slot 3 is written before slot 2:
        // for a unit, a and b the result measures b minus a. Keeping the ODBC order would flip the
        // sign.
        Text TimestampDiff(Args& io_args, const Flags&)
        {
            if (IsOneOf(io_args, {u"SQL_TSI_SECOND", u"SQL_TSI_MINUTE", u"SQL_TSI_HOUR"}))
            {
                return u"TIMESTAMP_DIFF(" + AsTimestamp(io_args, 3) + u"," + AsTimestamp(io_args, 2) + u"," +
                       Unit(io_args) + u")";
            }
            // Calendar units are counted on dates, so the time of day plays no part: from Monday
            // 23:00 to Tuesday 01:00 is one day, although only two hours pass.
            if (IsOneOf(io_args, {u"SQL_TSI_DAY", u"SQL_TSI_MONTH", u"SQL_TSI_QUARTER", u"SQL_TSI_YEAR"}))
            {
                return u"DATE_DIFF(" + AsDate(io_args, 3) + u"," + AsDate(io_args, 2) + u"," + Unit(io_args) + u")";
            }
            // Keywords in neither list end here, SQL_TSI_WEEK among them, although TimestampAdd
            // takes that one.
            ThrowInvalidInterval(io_args);
        }

        // Slot 1 is the unit, slot 2 the count and slot 3 the timestamp. Both branches yield a
        // TIMESTAMP, so the type of the result does not depend on the unit.
        Text TimestampAdd(Args& io_args, const Flags&)
        {
            // INTERVAL takes one operand: INTERVAL n + 1 DAY would not read as meant.
            const Text interval = u"INTERVAL " + Operand(io_args, 2) + u" ";
            // Seconds, minutes and hours have a fixed length, so they can be added to the
            // timestamp directly.
            if (IsOneOf(io_args, {u"SQL_TSI_SECOND", u"SQL_TSI_MINUTE", u"SQL_TSI_HOUR"}))
            {
                return u"TIMESTAMP_ADD(" + AsTimestamp(io_args, 3) + u"," + interval + Unit(io_args) + u")";
            }
            // Calendar units go through DATETIME, which adds days, weeks, months, quarters and years
            // and keeps the time of day; a round trip through DATE would drop it.
            if (IsOneOf(io_args,
                        {u"SQL_TSI_DAY", u"SQL_TSI_WEEK", u"SQL_TSI_MONTH", u"SQL_TSI_QUARTER", u"SQL_TSI_YEAR"}))
            {
                // Three casts, from the inside out: the operand becomes a TIMESTAMP whatever it
                // was, then a DATETIME for the calendar arithmetic, and the sum goes back to
                // TIMESTAMP.
                return u"CAST(DATETIME_ADD(CAST(" + AsTimestamp(io_args, 3) + u" AS DATETIME)," + interval +
                       Unit(io_args) + u") AS TIMESTAMP)";
            }
            ThrowInvalidInterval(io_args);
        }

        // The field and its source arrive as one argument, such as SECOND FROM t, because FROM is
        // not a comma; that is why the table gives EXTRACT a count of 1.
        Text Extract(Args& io_args, const Flags&)
        {
            const Text& field = io_args[1];
            // What follows the six letters, such as " FROM t", is reused behind MICROSECOND, so
            // both parts read the same source. For 12.25 seconds the sum is 12 + 250000 /
            // 1000000.0 = 12.25. The source expression is written twice in the result.
            if ((field.size() >= 6) && IsWord(std::u16string_view(field).substr(0, 6), u"SECOND"))
            {
                // EXTRACT(SECOND ...) alone drops the fraction of the second. The sum stands in
                // parentheses: 2 * {fn EXTRACT(SECOND FROM t)} doubles both parts.
                return Paren(u"EXTRACT(" + field + u") + CAST(EXTRACT(MICROSECOND" + field.substr(6) +
                             u") AS FLOAT64) / 1000000.0");
            }
            return Call(io_args);
        }

        // In the table below the two numbers are the fewest and most arguments, not counting the
        // name. The range 0 to ANY lets the unsupported names match with any argument list, so
        // they reach UnsupportedFunction. Rows whose result has an operator at its outer level
        // wrap it in Paren, and arguments placed beside an operator go through Operand; an
        // argument between commas needs neither. LOCATE and ATAN2 swap their two arguments.
        constexpr std::int8_t ANY = ANY_COUNT;

        // clang-format off
        constexpr std::array s_functions{
            FunctionRow{u"TRUNCATE", 0, ANY, UnsupportedFunction},
            FunctionRow{u"DIFFERENCE", 0, ANY, UnsupportedFunction},
            FunctionRow{u"POSITION", 0, ANY, UnsupportedFunction},
            FunctionRow{u"SOUNDEX", 0, ANY, UnsupportedFunction},
            FunctionRow{u"ASCII", 1, 1, [](Args& a, const Flags&) { return u"TO_CODE_POINTS(" + a[1] + u")[OFFSET(0)]"; }},
            FunctionRow{u"BIT_LENGTH", 1, 1, [](Args& a, const Flags&) { return Paren(u"BYTE_LENGTH(" + a[1] + u")*8"); }},
            FunctionRow{u"CHAR", 1, 1, [](Args& a, const Flags&) { return u"CODE_POINTS_TO_STRING([" + a[1] + u"])"; }},
            FunctionRow{u"CHAR_LENGTH", 1, 1, [](Args& a, const Flags&) { return u"LENGTH(" + a[1] + u")"; }},
            FunctionRow{u"CHARACTER_LENGTH", 1, 1, [](Args& a, const Flags&) { return u"LENGTH(" + a[1] + u")"; }},
            FunctionRow{u"INSERT", 4, 4, [](Args& a, const Flags&) {
                // Keeps what precedes the start, adds the new text, then resumes after the
                // replaced length. INSERT('abcdef', 3, 2, 'XY') joins SUBSTR from 1 for 3-1
                // characters, 'ab', then 'XY', then SUBSTR from 3+2, 'ef', giving 'abXYef'. Start
                // and length stand beside - and +, hence Operand.
                return u"CONCAT(SUBSTR(" + a[1] + u",1," + Operand(a, 2) + u"-1)," + a[4] + u",SUBSTR(" + a[1] + u"," +
                       Operand(a, 2) + u"+" + Operand(a, 3) + u"))"; }},
            FunctionRow{u"LCASE", 1, 1, [](Args& a, const Flags&) { return u"LOWER(" + a[1] + u")"; }},
            FunctionRow{u"LEFT", 2, 2, [](Args& a, const Flags&) { return u"SUBSTR(" + a[1] + u",1," + a[2] + u")"; }},
            FunctionRow{u"LENGTH", 1, 1, [](Args& a, const Flags&) { return u"CHAR_LENGTH(CAST(" + a[1] + u" AS STRING))"; }},
            FunctionRow{u"LOCATE", 2, 2, [](Args& a, const Flags&) { return u"STRPOS(" + a[2] + u"," + a[1] + u")"; }},
            FunctionRow{u"OCTET_LENGTH", 1, 1, [](Args& a, const Flags&) { return u"BYTE_LENGTH(" + a[1] + u")"; }},
            FunctionRow{u"RIGHT", 2, 2, [](Args& a, const Flags&) { return u"SUBSTR(" + a[1] + u",-" + Operand(a, 2) + u"," + a[2] + u")"; }},
            FunctionRow{u"SPACE", 1, 1, [](Args& a, const Flags&) { return u"REPEAT(\" \"," + a[1] + u")"; }},
            FunctionRow{u"SUBSTRING", 3, 3, [](Args& a, const Flags&) { return u"SUBSTR(" + a[1] + u"," + a[2] + u"," + a[3] + u")"; }},
            FunctionRow{u"UCASE", 1, 1, [](Args& a, const Flags&) { return u"UPPER(" + a[1] + u")"; }},
            FunctionRow{u"CURRENT_DATE", 1, 1, [](Args&, const Flags&) { return Fixed(u"CURRENT_DATE"); }},
            FunctionRow{u"CURDATE", 1, 1, [](Args&, const Flags&) { return Fixed(u"CURRENT_DATE"); }},
            FunctionRow{u"CURRENT_TIME", 0, 1, [](Args&, const Flags&) { return Fixed(u"CURRENT_TIME"); }},
            FunctionRow{u"CURRENT_TIMESTAMP", 0, 1, [](Args&, const Flags&) { return Fixed(u"CURRENT_TIMESTAMP"); }},
            FunctionRow{u"CURTIME", 1, 1, [](Args&, const Flags&) { return Fixed(u"CURRENT_TIME"); }},
            FunctionRow{u"DAYNAME", 1, 1, [](Args& a, const Flags&) { return u"FORMAT_DATE(\"%A\"," + AsDate(a, 1) + u")"; }},
            FunctionRow{u"DAYOFMONTH", 1, 1, [](Args& a, const Flags&) { return u"EXTRACT(DAY FROM " + AsDate(a, 1) + u")"; }},
            FunctionRow{u"DAYOFWEEK", 1, 1, [](Args& a, const Flags&) { return u"EXTRACT(DAYOFWEEK FROM " + AsDate(a, 1) + u")"; }},
            FunctionRow{u"DAYOFYEAR", 1, 1, [](Args& a, const Flags&) { return u"EXTRACT(DAYOFYEAR FROM " + AsDate(a, 1) + u")"; }},
            FunctionRow{u"EXTRACT", 1, 1, Extract},
            FunctionRow{u"HOUR", 1, 1, [](Args& a, const Flags&) { return u"EXTRACT(HOUR FROM " + AsTime(a, 1) + u")"; }},
            FunctionRow{u"MINUTE", 1, 1, [](Args& a, const Flags&) { return u"EXTRACT(MINUTE FROM " + AsTime(a, 1) + u")"; }},
            FunctionRow{u"MONTH", 1, 1, [](Args& a, const Flags&) { return u"EXTRACT(MONTH FROM " + AsDate(a, 1) + u")"; }},
            FunctionRow{u"MONTHNAME", 1, 1, [](Args& a, const Flags&) { return u"FORMAT_DATE(\"%B\"," + AsDate(a, 1) + u")"; }},
            FunctionRow{u"NOW", 1, 1, [](Args&, const Flags&) { return Fixed(u"CURRENT_TIMESTAMP"); }, true},
            FunctionRow{u"QUARTER", 1, 1, [](Args& a, const Flags&) { return u"EXTRACT(QUARTER FROM " + AsDate(a, 1) + u")"; }},
            FunctionRow{u"SECOND", 1, 1, [](Args& a, const Flags&) { return u"EXTRACT(SECOND FROM " + AsTime(a, 1) + u")"; }},
            FunctionRow{u"TIMESTAMPDIFF", 3, 3, TimestampDiff},
            FunctionRow{u"TIMESTAMPADD", 3, 3, TimestampAdd},
            FunctionRow{u"WEEK", 1, 1, [](Args& a, const Flags&) { return u"CAST(FORMAT_DATE(\"%U\"," + AsDate(a, 1) + u") AS INT64)"; }},
            FunctionRow{u"YEAR", 1, 1, [](Args& a, const Flags&) { return u"EXTRACT(YEAR FROM " + AsDate(a, 1) + u")"; }},
            FunctionRow{u"ATAN2", 2, 2, [](Args& a, const Flags&) { return u"ATAN2(" + a[2] + u"," + a[1] + u")"; }},
            FunctionRow{u"COT", 1, 1, [](Args& a, const Flags&) { return Paren(u"1/TAN(" + a[1] + u")"); }},
            FunctionRow{u"DEGREES", 1, 1, [](Args& a, const Flags&) { return Paren(Operand(a, 1) + u"*180/ACOS(-1)"); }},
            FunctionRow{u"PI", 1, 1, [](Args&, const Flags&) { return Fixed(u"ACOS(-1)"); }},
            FunctionRow{u"RADIANS", 1, 1, [](Args& a, const Flags&) { return Paren(Operand(a, 1) + u"*ACOS(-1)/180"); }},
            FunctionRow{u"RAND", 1, 1, [](Args&, const Flags&) { return Fixed(u"RAND()"); }},
            FunctionRow{u"CONVERT", 2, 2, [](Args& a, const Flags& f) { return Convert(a[1], a[2], f); }},
        };
        // clang-format on
    }

    KStandardReplacer::KStandardReplacer(bool in_useWVarChar, bool in_isOdbc3)
        : m_useWVarChar(in_useWVarChar), m_isOdbc3(in_isOdbc3)
    {
    }

    // Either returns the replacement text or raises; an escape is never passed back as an empty
    // result.
    Support::drovo_wstring KStandardReplacer::Replace(ODBCEscaper::EscapeType in_type,
                                                      const std::vector<Support::drovo_wstring>& in_arguments)
    {
        const Flags flags{m_useWVarChar, m_isOdbc3};
        // Has to run before the switch: FN and OUTERJOIN have no translation there, so they
        // succeed only if this call answers them.
        if (std::optional<Support::drovo_wstring> shared = ReplaceShared(in_type, in_arguments, s_functions, flags))
        {
            return *shared;
        }
        // Lists the types by name without a default, so a compiler can point out a type added
        // later.
        switch (in_type)
        {
            // A literal has no name in slot 0, so joining starts at 0. A single argument
            // '12:30:00' under TIME gives TIME '12:30:00'.
            case ODBCEscaper::DATE:
                return Support::drovo_wstring(u"DATE " + Join(ToArgs(in_arguments), 0, u" "));
            case ODBCEscaper::TIME:
                return Support::drovo_wstring(u"TIME " + Join(ToArgs(in_arguments), 0, u" "));
            case ODBCEscaper::TIMESTAMP:
                return Support::drovo_wstring(u"TIMESTAMP " + Join(ToArgs(in_arguments), 0, u" "));
            case ODBCEscaper::FUNC:
            {
                // The bare form names the type first: CONVERT(SQL_BIGINT, x).
                Args args = ToArgs(in_arguments);
                // The empty test comes first because args[0] does not exist in an empty list.
                // CONVERT is the one function accepted in this bare form.
                if (args.empty() || !IsWord(args[0], u"CONVERT"))
                {
                    ThrowUnsupportedEscape();
                }
                // Three counts the name itself, the type and the value.
                if (3 != args.size())
                {
                    ThrowInvalidParams(args);
                }
                // The indices are the reverse of the table's CONVERT row, which passes a[1], a[2]:
                // here CONVERT(SQL_BIGINT, x) has the type in slot 1 and gives CAST(x AS INT64).
                return Support::drovo_wstring(Convert(args[2], args[1], flags));
            }
            case ODBCEscaper::PARAM:
            case ODBCEscaper::ESCAPE:
            case ODBCEscaper::OUTERJOIN:
            case ODBCEscaper::FN:
            case ODBCEscaper::UNKNOWN:
            case ODBCEscaper::LIKEESCAPE:
            case ODBCEscaper::GUID:
            case ODBCEscaper::INTERVAL:
            case ODBCEscaper::CALL:
            case ODBCEscaper::RESULT:
                break;
        }
        // Reached by the types that break out of the switch and by any value outside the
        // enumeration.
        ThrowUnsupportedEscape();
    }
}
