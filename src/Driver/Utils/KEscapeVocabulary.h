// The ODBC escape-clause names that the two SQL dialect replacers recognise, and the map from the
// ODBC interval names to the service's date parts. Constant data, read from any thread.
#ifndef DROVO_DRIVER_UTILS_KESCAPEVOCABULARY_H
#define DROVO_DRIVER_UTILS_KESCAPEVOCABULARY_H

#include "Support/drovo_wstring.h"

#include <map>
#include <string_view>

namespace Drovo::Kevra::EscapeVocabulary
{
    // ---- Conversion ----
    inline constexpr std::u16string_view CONVERT = u"CONVERT";
    // A view over a literal, as are its neighbours, so a FunctionRow can hold one in m_name
    // without copying or owning text.
    inline constexpr std::u16string_view CAST = u"CAST";

    // ---- Numeric functions ----
    inline constexpr std::u16string_view ATAN2 = u"ATAN2";
    inline constexpr std::u16string_view CEILING = u"CEILING";
    inline constexpr std::u16string_view COT = u"COT";
    inline constexpr std::u16string_view DEGREES = u"DEGREES";
    inline constexpr std::u16string_view MOD = u"MOD";
    // Takes no argument; Call adds the "()" when a function the dialect leaves alone was written
    // without parentheses.
    inline constexpr std::u16string_view PI = u"PI";
    inline constexpr std::u16string_view POWER = u"POWER";
    inline constexpr std::u16string_view RADIANS = u"RADIANS";
    inline constexpr std::u16string_view RAND = u"RAND";
    inline constexpr std::u16string_view SIGN = u"SIGN";
    // The numeric function that cuts digits, unrelated to the TRUNCATE_TABLE statement type.
    inline constexpr std::u16string_view TRUNCATE = u"TRUNCATE";

    // ---- String functions ----
    inline constexpr std::u16string_view ASCII = u"ASCII";
    // Counts bits, where OCTET_LENGTH counts bytes and CHAR_LENGTH characters: a UTF-8 "é" gives
    // 16, 2 and 1, so the three cannot share one translation.
    inline constexpr std::u16string_view BIT_LENGTH = u"BIT_LENGTH";
    inline constexpr std::u16string_view CHAR = u"CHAR";
    // The long spelling of CHAR_LENGTH. Names are compared whole, so a table needs a row for each
    // spelling it rewrites.
    inline constexpr std::u16string_view CHARACTER_LENGTH = u"CHARACTER_LENGTH";
    inline constexpr std::u16string_view CHAR_LENGTH = u"CHAR_LENGTH";
    inline constexpr std::u16string_view DIFFERENCE = u"DIFFERENCE";
    // The string function, not the statement: INSERT('abcd', 2, 2, 'X') gives 'aXd'. Drovo::Kevra
    // also has an enumerator INSERT, so a using-directive for this namespace there can make the
    // bare name ambiguous.
    inline constexpr std::u16string_view INSERT = u"INSERT";
    inline constexpr std::u16string_view LCASE = u"LCASE";
    inline constexpr std::u16string_view LEFT = u"LEFT";
    inline constexpr std::u16string_view LENGTH = u"LENGTH";
    // ODBC puts the text sought first and the text searched second, with an optional start;
    // POSITION writes the same pair with IN between them.
    inline constexpr std::u16string_view LOCATE = u"LOCATE";
    inline constexpr std::u16string_view OCTET_LENGTH = u"OCTET_LENGTH";
    inline constexpr std::u16string_view POSITION = u"POSITION";
    inline constexpr std::u16string_view REPEAT = u"REPEAT";
    inline constexpr std::u16string_view RIGHT = u"RIGHT";
    inline constexpr std::u16string_view SOUNDEX = u"SOUNDEX";
    inline constexpr std::u16string_view SPACE = u"SPACE";
    inline constexpr std::u16string_view SUBSTRING = u"SUBSTRING";
    inline constexpr std::u16string_view UCASE = u"UCASE";

    // ---- Time and date functions ----
    inline constexpr std::u16string_view CURDATE = u"CURDATE";
    inline constexpr std::u16string_view CURRENT_DATE = u"CURRENT_DATE";
    inline constexpr std::u16string_view CURRENT_TIME = u"CURRENT_TIME";
    inline constexpr std::u16string_view CURRENT_TIMESTAMP = u"CURRENT_TIMESTAMP";
    inline constexpr std::u16string_view CURTIME = u"CURTIME";
    inline constexpr std::u16string_view DAYNAME = u"DAYNAME";
    inline constexpr std::u16string_view DAYOFMONTH = u"DAYOFMONTH";
    // ODBC counts from 1 for Sunday, so a translation to a date part with another first day or
    // base has to shift the result.
    inline constexpr std::u16string_view DAYOFWEEK = u"DAYOFWEEK";
    inline constexpr std::u16string_view DAYOFYEAR = u"DAYOFYEAR";
    inline constexpr std::u16string_view EXTRACT = u"EXTRACT";
    // Spelled like the date part that GetIntervalMap gives for SQL_TSI_HOUR, but here it names a
    // function; the same holds for MINUTE, MONTH, QUARTER, SECOND, WEEK and YEAR.
    inline constexpr std::u16string_view HOUR = u"HOUR";
    inline constexpr std::u16string_view MINUTE = u"MINUTE";
    inline constexpr std::u16string_view MONTH = u"MONTH";
    inline constexpr std::u16string_view MONTHNAME = u"MONTHNAME";
    inline constexpr std::u16string_view NOW = u"NOW";
    inline constexpr std::u16string_view QUARTER = u"QUARTER";
    inline constexpr std::u16string_view SECOND = u"SECOND";
    // Its first argument is an SQL_TSI_ keyword, as in TIMESTAMPDIFF, so that argument needs the
    // interval lookup before the text is built.
    inline constexpr std::u16string_view TIMESTAMPADD = u"TIMESTAMPADD";
    inline constexpr std::u16string_view TIMESTAMPDIFF = u"TIMESTAMPDIFF";
    inline constexpr std::u16string_view WEEK = u"WEEK";
    inline constexpr std::u16string_view YEAR = u"YEAR";

    // ---- Date parts the legacy replacer writes itself ----
    inline constexpr std::u16string_view DAY = u"DAY";

    // The eight ODBC interval names (SQL_TSI_SECOND ... SQL_TSI_YEAR) to the service's date part;
    // fractions of a second and day of year have no entry. Keys compare exactly.
    const std::map<Support::drovo_wstring, Support::drovo_wstring>& GetIntervalMap();
}

#endif
