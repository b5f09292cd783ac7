#pragma once
// Result rows as the storage read API carries them: the Avro schema of a result and the binary
// encoding of its rows, made from the same REST row texts ({"f":[{"v":...}]}) the REST pages
// answer, so that both roads carry the same values.
//
// Schema shapes: a top-level record "__root__" with one field per column, each field's
// "displayName" the column's name; NULLABLE scalars as ["null", T], REQUIRED scalars as T,
// records always as ["null", record], REPEATED columns as {"type":"array","items":T} with plain
// items. Service types: INT64 long, FLOAT64 double, BOOL boolean, STRING/GEOGRAPHY/JSON/INTERVAL
// string, BYTES bytes, NUMERIC decimal(38, 9) in 16 bytes and BIGNUMERIC decimal(77, 38) in 32
// bytes (big-endian two's complement), DATE int "date", TIME long "time-micros", TIMESTAMP long
// "timestamp-micros", DATETIME string "datetime".
//
// Not thread-safe: one encoder per stream.

#include "Emulator/Schema.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Drovo::Emulator
{

    class AvroRowEncoder
    {
    public:
        /// Builds and compiles the schema. Throws std::runtime_error when Avro refuses it.
        explicit AvroRowEncoder(const std::vector<Field>& schema);
        ~AvroRowEncoder();
        AvroRowEncoder(const AvroRowEncoder&) = delete;
        AvroRowEncoder& operator=(const AvroRowEncoder&) = delete;

        /// The Avro schema JSON text.
        const std::string& SchemaText() const;

        /// Appends the binary encoding of one row, given as its REST text, to `out`. Throws
        /// std::runtime_error naming the column when a value does not fit its type.
        void AppendRow(std::string_view restRow, std::string& out);
        /// The same for a JSON array of REST rows; returns the number of rows.
        std::size_t AppendRows(std::string_view restRowArray, std::string& out);

    private:
        struct Impl;
        std::unique_ptr<Impl> m_impl;
    };

    /// The unscaled value of a decimal text ("-1.5", "12", "1e-05") at `scale` as a big-endian
    /// two's-complement integer of `width` bytes, rounded half away from zero. False when the text
    /// is not a number or the value does not fit.
    bool EncodeDecimal(std::string_view text, unsigned scale, std::size_t width, std::string& out);
    /// Microseconds since the epoch of the REST text of a TIMESTAMP (epoch seconds, decimal or
    /// exponent form); false when it is not such a text or not a whole number of microseconds.
    bool TimestampMicros(std::string_view text, std::int64_t& micros);

} // namespace Drovo::Emulator
