/*
 * Turns rows in the service's REST JSON form, {"f":[{"v":...}]}, into Avro binary records and
 * builds the Avro schema text that describes them. The constructor maps the table schema to a tree
 * of nodes; the schema writer and the row encoder walk that same tree, so their choices of union,
 * array and decimal layout must change together. A row is parsed into a reused JSON document and
 * written slot by slot: WriteRecord calls WriteSlot for null and repetition, WriteSlot calls
 * WriteValue, and a nested record leads back to WriteRecord. A cell that does not fit its column
 * throws, and the bytes of that row are cut off again.
 */
#include "Emulator/AvroRows.h"

#include "Emulator/AvroBinary.h"
#include "Emulator/Crypto.h"
#include "Emulator/Json.h"

#include <avro.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace Drovo::Emulator
{

    namespace
    {

        constexpr std::int64_t kMicrosPerDay = 86400LL * 1000000;

        // One column (or record member, or array item) as the encoder walks it.
        struct Node
        {
            std::string name; // the service's name, for messages
            CellKind kind = CellKind::String;
            // Decimal columns share one CellKind; this flag picks scale 38 in 32 bytes over scale
            // 9 in 16 bytes, both in the schema and in WriteValue.
            bool bigNumeric = false;
            // MakeNode does not set nullable and repeated together: a null array is written as an
            // empty one, so it needs no null branch.
            bool nullable = false;
            bool repeated = false;
            std::vector<Node> children;
        };

        // Recurses through the members and keeps them in schema order, because cells carry no
        // names and are matched to nodes by index.
        Node MakeNode(const Field& field)
        {
            Node node;
            node.name = field.name;
            KindOf(field.type, node.kind);
            node.bigNumeric = StandardTypeName(field.type) == "BIGNUMERIC";
            node.repeated = field.mode == "REPEATED";
            // A record gets a null branch even when its mode is REQUIRED. Any mode other than
            // REPEATED and REQUIRED counts as nullable.
            node.nullable = !node.repeated && (field.mode != "REQUIRED" || node.kind == CellKind::Record);
            for (const Field& member : field.fields)
                node.children.push_back(MakeNode(member));
            return node;
        }

        // Avro names are [A-Za-z_][A-Za-z0-9_]*; the service's own name travels in "displayName".
        std::string AvroName(std::string_view name, std::vector<std::string>& taken)
        {
            // Works byte by byte, so a two-byte UTF-8 letter becomes two underscores. A leading
            // digit gets an underscore in front: "1st" becomes "_1st".
            std::string out;
            for (char c : name)
            {
                bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
                out.push_back(letter || (c >= '0' && c <= '9') ? c : '_');
            }
            if (out.empty() || (out[0] >= '0' && out[0] <= '9'))
                out.insert(out.begin(), '_');
            // Different service names can fall together: "a-b" becomes "a_b", and a later "a b" in
            // the same record becomes "a_b_2". Avro refuses two fields of one name in a record;
            // `taken` covers one record, as Fields starts a new list for each.
            std::string unique = out;
            for (int n = 2; std::find(taken.begin(), taken.end(), unique) != taken.end(); ++n)
                unique = out + "_" + std::to_string(n);
            taken.push_back(unique);
            return unique;
        }

        // One instance serves one schema: the output and the record counter run on through the
        // recursion and are not reset, so Write is to be called once.
        class SchemaWriter
        {
        public:
            std::string Write(const std::vector<Node>& columns)
            {
                m_out.Object().Member("type", "record").Member("name", "__root__");
                Fields(columns);
                m_out.End();
                return m_out.Text();
            }

        private:
            void Fields(const std::vector<Node>& nodes)
            {
                std::vector<std::string> taken;
                m_out.Key("fields").Array();
                for (const Node& node : nodes)
                {
                    m_out.Object().Member("name", AvroName(node.name, taken)).Key("type");
                    if (node.repeated)
                    {
                        // The item type has no null branch, which is why WriteSlot has to refuse a
                        // null element.
                        m_out.Object().Member("type", "array").Key("items");
                        Type(node);
                        m_out.End();
                    }
                    else if (node.nullable)
                    {
                        // Null comes first, which makes it branch 0 and the value branch 1.
                        // WriteSlot writes these indexes, so a change of order here would make
                        // readers misread the rows.
                        m_out.Array().String("null");
                        Type(node);
                        m_out.EndArray();
                    }
                    else
                    {
                        Type(node);
                    }
                    // The name belongs to the field object, not to its type, so it can only follow
                    // once the type has been closed.
                    m_out.Member("displayName", node.name).End();
                }
                m_out.EndArray();
            }

            void Logical(const char* type, const char* logicalType)
            {
                m_out.Object().Member("type", type).Member("logicalType", logicalType).End();
            }

            // Writes the bare type of a single value; the wrapping for null and repetition is left
            // to Fields.
            void Type(const Node& node)
            {
                switch (node.kind)
                {
                    case CellKind::Int64:
                        m_out.String("long");
                        return;
                    case CellKind::Float64:
                        m_out.String("double");
                        return;
                    case CellKind::Bool:
                        m_out.String("boolean");
                        return;
                    case CellKind::String:
                        m_out.String("string");
                        return;
                    case CellKind::Bytes:
                        m_out.String("bytes");
                        return;
                    case CellKind::Numeric:
                        // The row bytes hold only the unscaled integer, so the scale given here
                        // must equal the one WriteValue passes to EncodeDecimal. At scale 9, 1.5
                        // travels as 1500000000.
                        m_out.Object()
                            .Member("type", "bytes")
                            .Member("logicalType", "decimal")
                            .Member("precision", static_cast<std::int64_t>(node.bigNumeric ? 77 : 38))
                            .Member("scale", static_cast<std::int64_t>(node.bigNumeric ? 38 : 9))
                            .End();
                        return;
                    case CellKind::Date:
                        Logical("int", "date");
                        return;
                    case CellKind::Time:
                        Logical("long", "time-micros");
                        return;
                    case CellKind::Timestamp:
                        Logical("long", "timestamp-micros");
                        return;
                    case CellKind::DateTime:
                        Logical("string", "datetime");
                        return;
                    case CellKind::Record:
                        // Avro does not let one schema define a record name twice, so the counter
                        // spans all nesting levels. The number is taken before the members are
                        // written: an outer record is __record1__ and the first one inside it
                        // __record2__.
                        m_out.Object()
                            .Member("type", "record")
                            .Member("name", "__record" + std::to_string(++m_records) + "__");
                        Fields(node.children);
                        m_out.End();
                        return;
                }
            }

            JsonOut m_out;
            int m_records = 0;
        };

        // Gives the name of the innermost column or member only, not the path to it. Thrown below
        // Encode, it passes through the handler there that drops the partial row.
        [[noreturn]] void Refuse(const Node& node, std::string_view what)
        {
            throw std::runtime_error("column " + node.name + ": " + std::string(what));
        }

        // The view points into the parsed document and ends with the next parse. It carries the
        // length, so a string with an embedded zero character stays whole.
        std::string_view Text(const rapidjson::Value& value, const Node& node)
        {
            if (!value.IsString())
                Refuse(node, "a scalar cell is not a JSON string");
            return {value.GetString(), value.GetStringLength()};
        }

        // Also instantiated for double. The whole text must be used up, so "12 " and an empty text
        // fail, as does a number out of the type's range; from_chars takes a leading minus but no
        // plus.
        template <typename Integer>
        bool ParseInteger(std::string_view text, Integer& value)
        {
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            return ec == std::errc() && end == text.data() + text.size();
        }

        // Sign, the digits of the mantissa without its point, the digits after the point and the
        // exponent of a decimal or exponent text.
        struct DecimalText
        {
            // The value is digits × 10^(exponent − fractionDigits), negated if negative.
            // "-12.50e3" gives digits 1250, fractionDigits 2 and exponent 3, so 1250 × 10,
            // negated.
            bool negative = false;
            std::string digits;
            int fractionDigits = 0;
            int exponent = 0;
        };

        // Needs a fresh `out`, since digits are appended and fractionDigits counted up. On false
        // it may be partly filled.
        bool SplitDecimal(std::string_view text, DecimalText& out)
        {
            std::size_t at = 0;
            if (at < text.size() && (text[at] == '-' || text[at] == '+'))
                out.negative = text[at++] == '-';
            bool point = false;
            for (; at < text.size(); ++at)
            {
                char c = text[at];
                if (c >= '0' && c <= '9')
                {
                    out.digits.push_back(c);
                    out.fractionDigits += point;
                }
                else if (c == '.' && !point)
                    point = true;
                else
                    break;
            }
            // One digit on either side of the point is enough: "5." and ".5" pass, "." and an
            // empty text do not.
            if (out.digits.empty())
                return false;
            if (at < text.size())
            {
                if (text[at] != 'e' && text[at] != 'E')
                    return false;
                // The plus is removed because from_chars does not accept it. The bound on the
                // exponent also limits how many zeros EncodeDecimal appends and how long the loops
                // in TimestampMicros run.
                std::string_view exponent = text.substr(at + 1);
                if (!exponent.empty() && exponent[0] == '+')
                    exponent.remove_prefix(1);
                // Beyond a few thousand places no value of the service's types remains.
                if (!ParseInteger(exponent, out.exponent) || out.exponent < -4000 || out.exponent > 4000)
                    return false;
            }
            return true;
        }

    } // namespace

    // Writes text × 10^scale, rounded half away from zero, as `width` big-endian two's-complement
    // bytes. The width must be a positive multiple of 4, because the arithmetic runs on 32-bit
    // words. The result replaces what `out` held; on false `out` is left as it was.
    bool EncodeDecimal(std::string_view text, unsigned scale, std::size_t width, std::string& out)
    {
        DecimalText decimal;
        if (!SplitDecimal(text, decimal))
            return false;
        // The scaled value's digits, with the first dropped digit deciding the rounding.
        int shift = decimal.exponent - decimal.fractionDigits + static_cast<int>(scale);
        // At scale 9, "1.5" has digits 15 and a shift of 0 − 1 + 9 = 8, so eight zeros make it
        // 1500000000. A text with ten decimals has a shift of −1 and loses its last digit.
        std::string digits = decimal.digits;
        bool roundUp = false;
        if (shift >= 0)
        {
            digits.append(static_cast<std::size_t>(shift), '0');
        }
        else
        {
            std::size_t drop = static_cast<std::size_t>(-shift);
            if (drop > digits.size())
            {
                // With more places to drop than digits, the value is below a tenth of the last
                // kept place and rounds to zero.
                digits = "0";
            }
            else
            {
                // Only the magnitude is rounded, so at scale 0 "-1.5" becomes -2. If all digits
                // are dropped the string ends up empty and the words stay zero, yet the round-up
                // still counts: ".5" at scale 0 becomes 1.
                roundUp = digits[digits.size() - drop] >= '5';
                digits.resize(digits.size() - drop);
            }
        }
        // Little-endian 32-bit words, one more than the width needs so that overflow shows.
        std::vector<std::uint32_t> words(width / 4 + 1, 0);
        // Multiplies the whole number by `factor` and adds `carry`, which is the addend on entry
        // and the overflow from word to word after that. False means that even the spare word
        // overflowed. A digit uses factor 10, the rounding step factor 1.
        auto addSmall = [&words](std::uint64_t carry, std::uint64_t factor)
        {
            for (std::uint32_t& word : words)
            {
                std::uint64_t next = word * factor + carry;
                word = static_cast<std::uint32_t>(next);
                carry = next >> 32;
            }
            return carry == 0;
        };
        for (char digit : digits)
        {
            if (!addSmall(static_cast<std::uint64_t>(digit - '0'), 10))
                return false;
        }
        if (roundUp && !addSmall(1, 1))
            return false;
        // The magnitude must fit the width's signed range: below 2^(8w-1), or equal to it when negative.
        bool zero = true;
        for (std::uint32_t word : words)
            zero = zero && word == 0;
        bool negative = decimal.negative && !zero;
        // For width 16, words[3] holds the sign bit and words[4] is the spare word, which must
        // still be zero.
        const std::size_t topWord = width / 4 - 1;
        if (words[width / 4] != 0 || words[topWord] > 0x80000000u)
            return false;
        if (words[topWord] == 0x80000000u)
        {
            // A top word of exactly 0x80000000 is in range only for the most negative value, whose
            // lower words are all zero; for width 16 that is −2^127.
            bool lowZero = true;
            for (std::size_t i = 0; i < topWord; ++i)
                lowZero = lowZero && words[i] == 0;
            if (!negative || !lowZero)
                return false;
        }
        if (negative)
        {
            // Negates by inverting and adding one, lowest word first because the carry moves
            // upward. For -1 the low word 1 becomes 0xFFFFFFFE + 1 = 0xFFFFFFFF and the others
            // turn to 0xFFFFFFFF. The spare word is left out, as it is not written.
            std::uint64_t carry = 1;
            for (std::size_t i = 0; i < width / 4; ++i)
            {
                std::uint64_t next = static_cast<std::uint64_t>(~words[i]) + carry;
                words[i] = static_cast<std::uint32_t>(next);
                carry = next >> 32;
            }
        }
        // Cleared only now that no failure can follow. The words are walked from the top down,
        // since Avro wants the most significant byte of a decimal first.
        out.clear();
        for (std::size_t i = width / 4; i-- > 0;)
        {
            for (int shiftBits = 24; shiftBits >= 0; shiftBits -= 8)
                out.push_back(static_cast<char>((words[i] >> shiftBits) & 0xFF));
        }
        return true;
    }

    // Reads seconds since the epoch, with fraction or exponent, into microseconds. "1.5e9" has
    // digits 15 and a shift of 9 − 1 + 6 = 14, giving 1500000000000000. Unlike EncodeDecimal it
    // does not round, and `micros` is set only on success.
    bool TimestampMicros(std::string_view text, std::int64_t& micros)
    {
        DecimalText decimal;
        if (!SplitDecimal(text, decimal) || decimal.digits.size() > 30)
            return false;
        // Thirty digits, leading and trailing zeros included, stay below 2^100, so this loop
        // cannot overflow 128 bits.
        __int128 value = 0;
        for (char digit : decimal.digits)
            value = value * 10 + (digit - '0');
        int shift = decimal.exponent - decimal.fractionDigits + 6;
        constexpr __int128 kLimit = static_cast<__int128>(1) << 100;
        for (; shift > 0; --shift)
        {
            // Checked before each multiplication: a value up to 2^100 times ten still fits 128
            // bits, and one beyond it is far outside the 64-bit range anyway.
            if (value > kLimit)
                return false;
            value *= 10;
        }
        for (; shift < 0; ++shift)
        {
            // Digits below a microsecond may only be zeros: "1.5000000" passes, "0.0000001" is
            // refused.
            if (value % 10 != 0)
                return false;
            value /= 10;
        }
        if (decimal.negative)
            value = -value;
        // Tested after the sign is applied, so that the lowest 64-bit value, whose magnitude has
        // no positive counterpart, is still accepted.
        if (value > INT64_MAX || value < INT64_MIN)
            return false;
        micros = static_cast<std::int64_t>(value);
        return true;
    }

    // Encodes straight into the caller's buffer (no Avro value objects): a record is its fields in
    // order, a nullable value a union branch index and the value, an array one block of its items
    // and the closing empty block.
    struct AvroRowEncoder::Impl
    {
        std::vector<Node> columns;
        std::string schemaText;
        // Holds the row or rows being encoded; the cell values and text views used below point
        // into it. Together with `scratch` it makes an encoder unfit for use by two threads at
        // once.
        rapidjson::Document document;
        // Receives the bytes of one decimal cell at a time, so its storage is reused across cells.
        std::string scratch;

        void Encode(const rapidjson::Value& restRow, std::string& out)
        {
            const rapidjson::Value* cells = nullptr;
            if (restRow.IsObject())
            {
                auto f = restRow.FindMember("f");
                if (f != restRow.MemberEnd() && f->value.IsArray())
                    cells = &f->value;
            }
            // WriteRecord indexes the nodes by cell position without a check of its own, so the
            // counts must agree here; WriteValue does the same for nested records.
            if (!cells || cells->Size() != columns.size())
                throw std::runtime_error("a row does not hold one cell per column");
            const std::size_t rowStart = out.size();
            try
            {
                WriteRecord(out, columns, *cells);
            }
            catch (...)
            {
                out.resize(rowStart); // no half row stays behind
                throw;
            }
        }

        // Writes neither names nor a count: Avro readers take the fields in schema order, so the
        // order of the cells is the whole layout.
        void WriteRecord(std::string& out, const std::vector<Node>& nodes, const rapidjson::Value& cells)
        {
            for (rapidjson::SizeType i = 0; i < cells.Size(); ++i)
            {
                const Node& node = nodes[i];
                const rapidjson::Value& cell = cells[i];
                auto v = cell.IsObject() ? cell.FindMember("v") : cell.MemberEnd();
                if (!cell.IsObject() || v == cell.MemberEnd())
                    Refuse(node, "a cell is not {\"v\":...}");
                WriteSlot(out, node, v->value);
            }
        }

        void WriteSlot(std::string& out, const Node& node, const rapidjson::Value& value)
        {
            if (node.repeated)
            {
                // The service answers an empty array as null.
                if (!value.IsNull() && !value.IsArray())
                    Refuse(node, "a repeated cell is not an array");
                if (value.IsArray() && !value.Empty())
                {
                    // The block is the item count, the items, then a count of zero. The INT64
                    // items 3 and -1 become the bytes 04 06 01 00 after zig-zag; a null or empty
                    // array is the single byte 00.
                    AvroBinary::AppendLong(out, static_cast<std::int64_t>(value.Size()));
                    for (const rapidjson::Value& item : value.GetArray())
                    {
                        auto v = item.IsObject() ? item.FindMember("v") : item.MemberEnd();
                        if (!item.IsObject() || v == item.MemberEnd() || v->value.IsNull())
                            Refuse(node, "an array element is null");
                        WriteValue(out, node, v->value);
                    }
                }
                AvroBinary::AppendLong(out, 0);
                return;
            }
            if (node.nullable)
            {
                // Branch 0 is null and has no payload; branch 1 is followed by the value. After
                // zig-zag these are the bytes 00 and 02.
                AvroBinary::AppendLong(out, value.IsNull() ? 0 : 1);
                if (!value.IsNull())
                    WriteValue(out, node, value);
                return;
            }
            if (value.IsNull())
                Refuse(node, "null in a REQUIRED column");
            WriteValue(out, node, value);
        }

        // Expects a value that is not null, which WriteSlot has settled for single values and
        // array elements alike.
        void WriteValue(std::string& out, const Node& node, const rapidjson::Value& value)
        {
            if (node.kind == CellKind::Record)
            {
                auto f = value.IsObject() ? value.FindMember("f") : value.MemberEnd();
                if (!value.IsObject() || f == value.MemberEnd() || !f->value.IsArray() ||
                    f->value.Size() != node.children.size())
                {
                    Refuse(node, "a record cell does not hold one cell per field");
                }
                WriteRecord(out, node.children, f->value);
                return;
            }
            // Scalars arrive as JSON strings, numbers and booleans included, so a bare JSON number
            // or true is refused here.
            std::string_view text = Text(value, node);
            switch (node.kind)
            {
                case CellKind::Int64:
                {
                    std::int64_t number = 0;
                    if (!ParseInteger(text, number))
                        Refuse(node, "not an INT64: " + std::string(text));
                    AvroBinary::AppendLong(out, number);
                    return;
                }
                case CellKind::Float64:
                {
                    double number = 0;
                    // The special values are matched by the service's spelling; other texts go
                    // through from_chars, where a number too large for a double, such as "1e400",
                    // is refused.
                    if (text == "Infinity" || text == "-Infinity")
                        number = text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
                    else if (text == "NaN")
                        number = std::nan("");
                    else if (!ParseInteger(text, number))
                        Refuse(node, "not a FLOAT64: " + std::string(text));
                    AvroBinary::AppendDouble(out, number);
                    return;
                }
                case CellKind::Numeric:
                    // Scale 38 goes with 32 bytes and scale 9 with 16. AppendBytes puts the length
                    // in front, as the schema declares the decimal over "bytes", not over a fixed
                    // type.
                    if (!EncodeDecimal(text, node.bigNumeric ? 38 : 9, node.bigNumeric ? 32 : 16, scratch))
                        Refuse(node, "not a value of the column's decimal type: " + std::string(text));
                    AvroBinary::AppendBytes(out, scratch);
                    return;
                case CellKind::Bool:
                    if (text != "true" && text != "false")
                        Refuse(node, "not a BOOL: " + std::string(text));
                    AvroBinary::AppendBoolean(out, text == "true");
                    return;
                case CellKind::Bytes:
                {
                    std::optional<std::string> bytes = Base64DecodeStrict(text);
                    if (!bytes)
                        Refuse(node, "BYTES that are not base64");
                    AvroBinary::AppendBytes(out, *bytes);
                    return;
                }
                case CellKind::Date:
                {
                    // The length check leaves room for a date alone, with no time part. Midnight
                    // on 1969-12-31 is -86400000000 microseconds, which gives day -1. The schema
                    // says "int", but Avro encodes int and long alike, so AppendLong fits.
                    std::int64_t micros = 0;
                    if (text.size() != 10 || !ParseTimestamp(text, micros))
                        Refuse(node, "not a DATE: " + std::string(text));
                    AvroBinary::AppendLong(out, micros / kMicrosPerDay);
                    return;
                }
                case CellKind::Time:
                {
                    std::int64_t micros = 0;
                    // Placed on the epoch day, the microseconds since the epoch equal those since
                    // midnight: "00:00:01.5" gives 1500000. The character check keeps out zone
                    // letters and offset signs, which do not belong in a time of day.
                    std::string moment = "1970-01-01T" + std::string(text);
                    if (text.find_first_not_of("0123456789:.") != std::string_view::npos ||
                        !ParseTimestamp(moment, micros))
                    {
                        Refuse(node, "not a TIME: " + std::string(text));
                    }
                    AvroBinary::AppendLong(out, micros);
                    return;
                }
                case CellKind::Timestamp:
                {
                    std::int64_t micros = 0;
                    if (!TimestampMicros(text, micros))
                        Refuse(node, "not a TIMESTAMP: " + std::string(text));
                    AvroBinary::AppendLong(out, micros);
                    return;
                }
                case CellKind::String:
                case CellKind::DateTime:
                    // The text goes out unchanged; a DATETIME is declared as a string with a
                    // logical type, so it is not parsed or checked here.
                    AvroBinary::AppendBytes(out, text);
                    return;
                case CellKind::Record:
                    return; // handled above
            }
        }
    };

    // The columns must be complete before the schema text is written from them. An empty schema is
    // not refused by this code before Avro sees it.
    AvroRowEncoder::AvroRowEncoder(const std::vector<Field>& schema) : m_impl(std::make_unique<Impl>())
    {
        for (const Field& field : schema)
            m_impl->columns.push_back(MakeNode(field));
        m_impl->schemaText = SchemaWriter().Write(m_impl->columns);
        // Compiled once to prove the schema sound; rows are encoded without Avro's value objects.
        avro_schema_t compiled = nullptr;
        // Avro reports failure by a nonzero result and keeps the reason for avro_strerror. The
        // compiled schema is released at once, since only the text is kept.
        if (avro_schema_from_json_length(m_impl->schemaText.data(), m_impl->schemaText.size(), &compiled) != 0)
            throw std::runtime_error(std::string("Avro refused the result schema: ") + avro_strerror());
        avro_schema_decref(compiled);
    }

    // Defined here, where Impl is a complete type, because the unique_ptr needs that to delete it.
    AvroRowEncoder::~AvroRowEncoder() = default;

    // The reference stays valid as long as the encoder does; the text is not changed after
    // construction.
    const std::string& AvroRowEncoder::SchemaText() const
    {
        return m_impl->schemaText;
    }

    // Appends one bare record without a row count or separator. If it throws, `out` has the length
    // it had before the call.
    void AvroRowEncoder::AppendRow(std::string_view restRow, std::string& out)
    {
        rapidjson::Document& document = m_impl->document;
        if (document.Parse(restRow.data(), restRow.size()).HasParseError())
            throw std::runtime_error("a row is not JSON");
        m_impl->Encode(document, out);
    }

    // The rows are encoded in array order and their number is returned. The rollback works per
    // row: when one throws, those before it in the array stay in `out`, so a caller who wants all
    // or nothing must restore the length itself.
    std::size_t AvroRowEncoder::AppendRows(std::string_view restRowArray, std::string& out)
    {
        rapidjson::Document& document = m_impl->document;
        if (document.Parse(restRowArray.data(), restRowArray.size()).HasParseError() || !document.IsArray())
            throw std::runtime_error("the rows are not a JSON array");
        for (const rapidjson::Value& row : document.GetArray())
            m_impl->Encode(row, out);
        return document.Size();
    }

} // namespace Drovo::Emulator
