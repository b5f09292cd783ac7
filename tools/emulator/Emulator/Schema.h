#pragma once
// Column descriptions as the service reports them in "schema.fields", and the text forms of
// cells in "rows".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Drovo::Emulator
{

    struct Field
    {
        std::string name;
        std::string type;              // a service type name as declared ("INT64", "INTEGER", "RECORD", ...)
        std::string mode = "NULLABLE"; // NULLABLE, REQUIRED or REPEATED
        std::vector<Field> fields;     // of a RECORD/STRUCT
        std::string maxLength;         // decimal texts, empty when not declared
        std::string precision;
        std::string scale;
        std::string defaultValueExpression;
    };

    /// Canonical kinds behind the service's 20 type names (legacy and standard names alike).
    enum class CellKind
    {
        Int64,
        Float64,
        Numeric,
        Bool,
        String,
        Bytes,
        Date,
        Time,
        DateTime,
        Timestamp,
        Record
    };

    /// The kind of a type name, or false for a name the service does not have.
    bool KindOf(std::string_view typeName, CellKind& kind);
    /// "INTEGER" -> "INT64", "FLOAT" -> "FLOAT64", "BOOLEAN" -> "BOOL", "RECORD" -> "STRUCT".
    std::string StandardTypeName(std::string_view typeName);

    /// Appends `text` as a JSON string (quotes included).
    void AppendJsonString(std::string& out, std::string_view text);
    /// Epoch seconds in the service's exponent form ("1.7041646451234E9") from microseconds.
    std::string TimestampText(std::int64_t epochMicros);
    void AppendTimestampText(std::string& out, std::int64_t epochMicros);
    /// Microseconds since the epoch of "YYYY-MM-DD[ T]hh:mm:ss[.f...][Z| UTC|+hh:mm]"; false when
    /// the text is not such a timestamp.
    bool ParseTimestamp(std::string_view text, std::int64_t& epochMicros);
    /// Shortest round-trip text of a double, with the service's Infinity, -Infinity and NaN.
    std::string DoubleText(double value);
    /// "YYYY-MM-DD" of a day count since 1970-01-01.
    std::string DateText(std::int64_t days);
    void AppendDateText(std::string& out, std::int64_t days);

} // namespace Drovo::Emulator
