/*
 * Decodes blocks of Avro binary rows, either row by row into m_cells or many rows at once into the
 * column arrays of m_bulk. SetAvroSchema must succeed first: it flattens the schema into a Plan
 * and checks it against the result columns. MoveToNextRow and DecodeRows share one reader and one
 * row counter, so each goes on where the other stopped in the block. RetrieveDataFromCell converts
 * the cells of the current row to the caller's SQL type. Nested records and arrays become JSON
 * text, and a block has to end exactly after its last counted row.
 */
#include "Driver/DataEngine/QueryEngine/V1/ResponseCaches/KHighThroughputAPIResponseCache.h"

#include "DSI/Results/DSITypeUtilities.h"
#include "Driver/DataEngine/QueryEngine/V1/Fetchers/KRestCellConverter.h"
#include "Driver/KevraAPI/Exceptions/KevraApiException.h"
#include "Driver/KevraAPI/Helpers/KJson.h"
#include "Driver/KevraAPI/HighThroughputAPI/V2/KHighThroughputApiErrorException.h"
#include "Driver/Utils/DriverUtils.h"
#include "Driver/Utils/KDoubleValues.h"
#include "Driver/Utils/KMessages.h"
#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/OdbcSqlTypes.h"
#include "Support/TypedDataWrapper/RealNumberConverter.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <avro.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace Drovo::Kevra::QueryEngine::V1
{
    using HighThroughputAPI::V2::KAvroBinaryReader;
    using HighThroughputAPI::V2::KAvroBytes;
    using HighThroughputAPI::V2::KAvroByteVector;
    using HighThroughputAPI::V2::KAvroDataCell;
    using HighThroughputAPI::V2::KAvroDate;
    using HighThroughputAPI::V2::KAvroDecodeError;
    using HighThroughputAPI::V2::KAvroLong;
    using HighThroughputAPI::V2::KAvroNumeric;
    using HighThroughputAPI::V2::KAvroString;
    using HighThroughputAPI::V2::KAvroValue;
    using HighThroughputAPI::V2::KHighThroughputApiErrorException;

    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KHighThroughputAPIResponseCache";
        // The constructor's name in the log and in its errors.
        constexpr const char* CONSTRUCTOR = "KHighThroughputApiResponseCache";
        constexpr std::uint16_t MICROSECONDS = 6;
        // Deeper schemas (or recursive ones) are refused; the service nests far less.
        constexpr unsigned MAX_DEPTH = 32;
        // Items of an array whose encoding takes no byte (null, an empty record) cannot be bounded
        // by the bytes left; a block count above this is refused.
        constexpr std::uint64_t MAX_EMPTY_ITEMS = 65536;

        // Being noreturn, it can guard a dereference: the expect lambda in RetrieveDataFromCell
        // calls it for a null pointer and uses the pointer right afterwards.
        [[noreturn]] void ThrowApiError(const std::string& in_text)
        {
            DROVO_THROW(KHighThroughputApiErrorException(in_text));
        }

        // The JSON member, or null when the value is no object or lacks it.
        const KJsonValue* Member(const KJsonValue* in_object, const char* in_name)
        {
            // Null is accepted as input so that lookups can be chained: Build asks for the "type"
            // of a field that may itself be null and simply gets null again.
            if ((nullptr == in_object) || !in_object->IsObject())
            {
                return nullptr;
            }
            const auto found = in_object->FindMember(in_name);
            return (in_object->MemberEnd() == found) ? nullptr : &found->value;
        }

        // The results are string literals, so a Plan node can keep the bare pointer without owning
        // it. The names end up in the error that CheckCarries raises.
        const char* AvroTypeName(avro_type_t in_type)
        {
            switch (in_type)
            {
                case AVRO_STRING:
                    return "string";
                case AVRO_BYTES:
                    return "bytes";
                case AVRO_INT32:
                    return "int";
                case AVRO_INT64:
                    return "long";
                case AVRO_FLOAT:
                    return "float";
                case AVRO_DOUBLE:
                    return "double";
                case AVRO_BOOLEAN:
                    return "boolean";
                case AVRO_NULL:
                    return "null";
                case AVRO_RECORD:
                    return "record";
                case AVRO_ENUM:
                    return "enum";
                case AVRO_FIXED:
                    return "fixed";
                case AVRO_MAP:
                    return "map";
                case AVRO_ARRAY:
                    return "array";
                case AVRO_UNION:
                    return "union";
                case AVRO_LINK:
                    return "link";
            }
            return "unknown";
        }

        template <typename T>
        void Store(Support::SqlData* io_data, const T& in_value)
        {
            *static_cast<T*>(io_data->GetBuffer()) = in_value;
        }

        // The REST road's texts of a FLOAT64 inside a nested value: the service's shortest text,
        // without a trailing ".0", and the 17-digit text where the service writes an exponent.
        void AppendDoubleText(std::string& io_out, double in_value)
        {
            // NaN and the infinities are handled before std::to_chars, which would spell them
            // "nan" and "inf".
            if (std::isnan(in_value))
            {
                io_out.append("NaN");
                return;
            }
            if (std::isinf(in_value))
            {
                io_out.append((in_value < 0) ? "-Infinity" : "Infinity");
                return;
            }
            char buffer[64];
            // Without a format argument, to_chars writes the shortest text that reads back as the
            // same double: 2.0 gives "2" and 0.1 gives "0.1". Such a text fits easily into 64
            // bytes. For 1e100 it writes an exponent, and the 'e' found below sends the value to
            // the other converter.
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, in_value);
            const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
            if (std::string_view::npos != text.find('e'))
            {
                io_out.append(Support::RealNumberConverter::ConvertDoubleToString(in_value));
                return;
            }
            io_out.append(text);
        }

        // Evaluated at compile time for the limit below. 10^38 fits into unsigned 128 bits, which
        // end near 3.4 * 10^38, but 10^39 would not.
        constexpr unsigned __int128 PowerOfTen(int in_exponent)
        {
            return (0 == in_exponent) ? 1 : 10 * PowerOfTen(in_exponent - 1);
        }
        // The first unscaled value with more digits than NUMERIC holds.
        constexpr unsigned __int128 NUMERIC_LIMIT = PowerOfTen(38);

        // A NUMERIC (38 digits, scale 9) or BIGNUMERIC (77 digits, scale 38) value of the service: a
        // value beyond the precision is refused as on the REST road. 32 bytes never hold more than
        // 77 digits, 16 bytes may hold 39: only such NUMERIC values need the costly check.
        //
        // A NUMERIC of at most 16 bytes (every one the service writes) is read once into a 128-bit
        // magnitude and handed over as words: no byte image, no second pass for the range check.
        Support::ZIVExactNumericType ToServiceNumeric(std::string_view in_bytes, bool in_big)
        {
            if (!in_big && (in_bytes.size() <= 16))
            {
                unsigned __int128 magnitude = 0;
                if (16 == in_bytes.size())
                {
                    // The service's usual width: two big-endian words.
                    std::uint64_t high = 0;
                    std::uint64_t low = 0;
                    std::memcpy(&high, in_bytes.data(), 8);
                    std::memcpy(&low, in_bytes.data() + 8, 8);
                    // The value is stored with its highest byte first, so each word is swapped
                    // after loading, and the first eight bytes form the upper half. memcpy is used
                    // because the bytes may start at an unaligned address.
                    magnitude = (static_cast<unsigned __int128>(__builtin_bswap64(high)) << 64) | __builtin_bswap64(low);
                }
                else
                {
                    for (const char byte : in_bytes)
                    {
                        // Shorter values are shifted in from the highest byte down: the bytes 0x01
                        // 0x00 give 256. An empty value takes no step and stays 0.
                        magnitude = (magnitude << 8) | static_cast<unsigned char>(byte);
                    }
                }
                // The top bit of the first byte is the sign of the two's complement number. An
                // empty value has no first byte, so that is tested before the access.
                const bool negative = !in_bytes.empty() && (0 != (static_cast<unsigned char>(in_bytes[0]) & 0x80));
                if (negative)
                {
                    // Sign-extended to 16 bytes, then negated.
                    const unsigned bits = 8u * static_cast<unsigned>(in_bytes.size());
                    // The single byte 0xFF gives magnitude 255 and bits 8. The fill sets bits 8 to
                    // 127, so all bits are ones, and the negation below yields 1 with a negative
                    // sign. With 16 bytes there is nothing to fill, and a shift by 128 would be
                    // undefined.
                    if (bits < 128)
                    {
                        magnitude |= ~static_cast<unsigned __int128>(0) << bits;
                    }
                    magnitude = ~magnitude + 1;
                }
                // At most 38 digits: the words go out lowest first, with the sign apart. Unscaled
                // 1500000000 at scale 9 is 1.5 and needs only the first word. A magnitude of 10^38
                // or more falls through to the general conversion.
                if (magnitude < NUMERIC_LIMIT)
                {
                    const std::uint32_t words[4] = {
                        static_cast<std::uint32_t>(magnitude), static_cast<std::uint32_t>(magnitude >> 32),
                        static_cast<std::uint32_t>(magnitude >> 64), static_cast<std::uint32_t>(magnitude >> 96)};
                    return Support::ZIVExactNumericType(words, 4, 9, static_cast<std::int16_t>(negative ? -1 : 1));
                }
            }
            // Reached by every BIGNUMERIC, by a NUMERIC longer than 16 bytes and by a NUMERIC
            // whose magnitude has more than 38 digits.
            Support::ZIVExactNumericType value = KAvroNumeric::ToZIVExactNumeric(
                in_bytes, in_big ? KAvroNumeric::BIGNUMERIC_WORDS : KAvroNumeric::NUMERIC_WORDS, in_big ? 38 : 9);
            if (!in_big)
            {
                // Beyond 38 digits (or beyond 16 bytes, which the conversion refused above).
                value.Adjust(38, 9);
            }
            return value;
        }

        void AppendLong(std::string& io_out, std::int64_t in_value)
        {
            // The longest text, -9223372036854775808, has 20 characters, so the conversion cannot
            // run out of room and its error code needs no test.
            char buffer[24];
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, in_value);
            io_out.append(buffer, result.ptr);
        }
    }

    // The compiled schema flattened into nodes: what the reader expects at each place, with the
    // logical types the service writes. Children of a node (fields, branches, the items) are
    // consecutive in m_children.
    class KHighThroughputAPIResponseCache::Plan
    {
    public:
        enum class Kind : std::uint8_t
        {
            Null,
            Boolean,
            Int,
            Long,
            Double,
            Bytes,
            String,
            Record,
            Array,
            Union,
            // float, enum, map, fixed: the service never writes them.
            Unknown
        };

        // These values are used when nested values are written as text. A top-level value is
        // converted by the type of its result column instead.
        enum class Logical : std::uint8_t
        {
            None,
            Datetime,
            Decimal,
            TimeMicros,
            TimestampMicros
        };

        struct Node
        {
            Kind m_kind = Kind::Unknown;
            Logical m_logical = Logical::None;
            // The 64-bit words of a decimal: 2 up to precision 38, else 4.
            std::uint8_t m_decimalWords = 0;
            // An offset into m_children, not into m_nodes; the entries found there are node
            // indexes. Child does both steps, and its caller has to keep the child number below
            // m_count.
            std::uint32_t m_first = 0;
            std::uint32_t m_count = 0;
            const char* m_avroName = "";
        };

        ~Plan()
        {
            // The plan holds one reference to the compiled schema. The pointer is null if
            // compiling failed, and then there is nothing to release.
            if (nullptr != m_schema)
            {
                avro_schema_decref(m_schema);
            }
        }

        // The reference points into a vector that grows while Build runs, so it may be held only
        // once the plan is complete.
        const Node& At(std::uint32_t in_index) const { return m_nodes[in_index]; }
        std::uint32_t Child(const Node& in_node, std::uint32_t in_which) const
        {
            return m_children[in_node.m_first + in_which];
        }

        // Adds a node for the schema and, by recursion, for everything below it, and returns the
        // node's index. in_json is the same schema as parsed JSON and is walked in step, because
        // the logical types are read from there. It may be null; the structure is then still
        // built, but without logical types.
        std::uint32_t Build(avro_schema_t in_schema, const KJsonValue* in_json, unsigned in_depth)
        {
            // Columns start at depth 1, so level 32 is accepted and level 33 refused. Because
            // links are followed, this test is also what ends the descent into a record that
            // contains itself.
            if (in_depth > MAX_DEPTH)
            {
                ThrowApiError("The Avro schema nests deeper than " + std::to_string(MAX_DEPTH) + " levels.");
            }
            if (AVRO_LINK == avro_typeof(in_schema))
            {
                // A named type used again: its definition holds the details.
                in_schema = avro_schema_link_target(in_schema);
                // The JSON at this place holds just the type's name and no longer matches the
                // schema being walked. With null, LogicalOf finds nothing from here down and
                // returns None.
                in_json = nullptr;
            }
            // The slot is taken before the children are built, so a parent has a lower index than
            // its children. The node itself is filled in a local variable and stored at the end,
            // since the recursive calls may reallocate m_nodes and would leave a reference
            // dangling.
            const std::uint32_t index = static_cast<std::uint32_t>(m_nodes.size());
            m_nodes.emplace_back();
            Node node;
            node.m_avroName = AvroTypeName(avro_typeof(in_schema));
            std::vector<std::uint32_t> children;
            switch (avro_typeof(in_schema))
            {
                case AVRO_NULL:
                    node.m_kind = Kind::Null;
                    break;
                case AVRO_BOOLEAN:
                    node.m_kind = Kind::Boolean;
                    break;
                case AVRO_INT32:
                    node.m_kind = Kind::Int;
                    break;
                case AVRO_INT64:
                    node.m_kind = Kind::Long;
                    // A plain long has no logical type and stays None; AppendScalarText then
                    // writes it as a number.
                    node.m_logical = LogicalOf(in_json, {{"time-micros", Logical::TimeMicros},
                                                         {"timestamp-micros", Logical::TimestampMicros}});
                    break;
                case AVRO_DOUBLE:
                    node.m_kind = Kind::Double;
                    break;
                case AVRO_STRING:
                    node.m_kind = Kind::String;
                    node.m_logical = LogicalOf(in_json, {{"datetime", Logical::Datetime}});
                    break;
                case AVRO_BYTES:
                    node.m_kind = Kind::Bytes;
                    node.m_logical = LogicalOf(in_json, {{"decimal", Logical::Decimal}});
                    if (Logical::Decimal == node.m_logical)
                    {
                        // Decimal is returned only if a "logicalType" member was found, so in_json
                        // cannot be null here.
                        node.m_decimalWords = DecimalWords(*in_json);
                    }
                    break;
                case AVRO_RECORD:
                {
                    node.m_kind = Kind::Record;
                    const KJsonValue* fields = Member(in_json, "fields");
                    const std::size_t count = avro_schema_record_size(in_schema);
                    for (std::size_t i = 0; i < count; ++i)
                    {
                        // Should the JSON list be shorter than the compiled one, the field is
                        // still built from the compiled schema and only loses its logical types.
                        const KJsonValue* field = ((nullptr != fields) && fields->IsArray() && (i < fields->Size()))
                                                      ? &(*fields)[static_cast<rapidjson::SizeType>(i)]
                                                      : nullptr;
                        children.push_back(Build(avro_schema_record_field_get_by_index(in_schema, static_cast<int>(i)),
                                                 Member(field, "type"), in_depth + 1));
                    }
                    break;
                }
                case AVRO_ARRAY:
                    node.m_kind = Kind::Array;
                    // An array has exactly one child, its item type, which AvroTypeToString
                    // fetches as child 0.
                    children.push_back(
                        Build(avro_schema_array_items(in_schema), Member(in_json, "items"), in_depth + 1));
                    break;
                case AVRO_UNION:
                {
                    node.m_kind = Kind::Union;
                    const std::size_t count = avro_schema_union_size(in_schema);
                    for (std::size_t i = 0; i < count; ++i)
                    {
                        // In an Avro schema a union is written as a bare JSON array, so the value
                        // itself is indexed. The order must be kept, because encoded data names a
                        // branch by position: ["null", "long"] gives child 0 for null and child 1
                        // for long.
                        const KJsonValue* branch = ((nullptr != in_json) && in_json->IsArray() && (i < in_json->Size()))
                                                       ? &(*in_json)[static_cast<rapidjson::SizeType>(i)]
                                                       : nullptr;
                        children.push_back(
                            Build(avro_schema_union_branch(in_schema, static_cast<int>(i)), branch, in_depth + 1));
                    }
                    break;
                }
                default:
                    node.m_kind = Kind::Unknown;
                    break;
            }
            // The nested calls have already appended their own children, so adding this node's
            // only now keeps them side by side. A first record with two long fields is node 0 with
            // children 1 and 2, m_first 0 and m_count 2.
            node.m_first = static_cast<std::uint32_t>(m_children.size());
            node.m_count = static_cast<std::uint32_t>(children.size());
            m_children.insert(m_children.end(), children.begin(), children.end());
            m_nodes[index] = node;
            return index;
        }

        // The top-level field nodes, one per column.
        std::vector<std::uint32_t> m_fields;
        // Owned by the plan and released in the destructor.
        avro_schema_t m_schema = nullptr;

    private:
        static Logical LogicalOf(const KJsonValue* in_json,
                                 std::initializer_list<std::pair<const char*, Logical>> in_names)
        {
            // A type without attributes is a JSON string such as "long" and not an object. Member
            // gives null for it, so the result is None.
            const KJsonValue* logical = Member(in_json, "logicalType");
            if ((nullptr == logical) || !logical->IsString())
            {
                return Logical::None;
            }
            for (const auto& [name, value] : in_names)
            {
                if (0 == std::strcmp(name, logical->GetString()))
                {
                    return value;
                }
            }
            return Logical::None;
        }

        static std::uint8_t DecimalWords(const KJsonValue& in_json)
        {
            const KJsonValue* precision = Member(&in_json, "precision");
            const KJsonValue* scale = Member(&in_json, "scale");
            // A decimal without these attributes is refused while the schema is read, before a row
            // is decoded.
            if ((nullptr == precision) || !precision->IsUint64() || (nullptr == scale) || !scale->IsUint64())
            {
                ThrowApiError("An Avro decimal type lacks an unsigned \"precision\" or \"scale\".");
            }
            // Precision 38 still selects the NUMERIC size, 39 already the BIGNUMERIC one.
            // AppendScalarText later tells the two apart by this number alone.
            return (precision->GetUint64() <= 38) ? KAvroNumeric::NUMERIC_WORDS : KAvroNumeric::BIGNUMERIC_WORDS;
        }

        std::vector<Node> m_nodes;
        std::vector<std::uint32_t> m_children;
    };

    namespace
    {
        using Kind = KHighThroughputAPIResponseCache::Plan::Kind;

        // The node itself, or for a union the branch that the value's branch index names.
        std::uint32_t ReadBranch(const KHighThroughputAPIResponseCache::Plan& in_plan, KAvroBinaryReader& io_reader,
                                 std::uint32_t in_node)
        {
            const auto& node = in_plan.At(in_node);
            if (Kind::Union != node.m_kind)
            {
                return in_node;
            }
            // This moves the reader, so it may be called only once per value and right before the
            // value is read. For ["null", "string"], index 0 means null, with no bytes following,
            // and index 1 means that a string follows.
            const std::int64_t branch = io_reader.ReadLong();
            // The index comes from the data, so both ends are tested while it is still signed;
            // only then is it cast and used to look up the child.
            if ((branch < 0) || (branch >= node.m_count))
            {
                KAvroBinaryReader::Fail("a union branch index is out of range");
            }
            return in_plan.Child(node, static_cast<std::uint32_t>(branch));
        }
    }

    KHighThroughputAPIResponseCache::KHighThroughputAPIResponseCache(Support::ILogger* in_log,
                                                                     const std::vector<KResultColumnInfo>& in_columns)
        : m_log(in_log), m_columns(in_columns)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, CONSTRUCTOR, "unused");
        m_cells.reserve(in_columns.size());
        try
        {
            for (std::size_t i = 0; i < in_columns.size(); ++i)
            {
                // One cell per column at the same index. The cells are made once and reused for
                // each row.
                std::unique_ptr<KAvroDataCell> cell = KAvroDataCell::BuildDefaultAvroCell(in_columns[i]);
                if (!cell)
                {
                    throw KevraApiExceptions::KHighThroughputResponseCacheInitException(
                        CLASS, CONSTRUCTOR, static_cast<std::uint32_t>(i), "Data cell builder returned NULL.");
                }
                m_cells.push_back(std::move(cell));
            }
        }
        catch (KevraApiExceptions::KevraApiException& e)
        {
            // The cells built so far are dropped, and the error goes on under this cache's own
            // exception type with its text kept.
            m_cells.clear();
            DROVO_THROW(KHighThroughputApiErrorException(e.What()));
        }
    }

    KHighThroughputAPIResponseCache::~KHighThroughputAPIResponseCache() = default;

    void KHighThroughputAPIResponseCache::SetAvroSchema(const std::string& in_schema)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "SetAvroSchema", "unused");
        m_schemaText = in_schema;
        // The old plan goes first and the new one is installed only after all checks. If one of
        // them throws, m_plan stays empty, MoveToNextRow returns false and GetUnreadRows returns
        // 0.
        m_plan.reset();
        // The next read then starts a fresh reader at the beginning of the block.
        m_blockOpen = false;

        auto plan = std::make_unique<Plan>();
        if (0 != avro_schema_from_json_length(in_schema.data(), in_schema.size(), &plan->m_schema))
        {
            // Whatever a failed compile left in the pointer must not be released by the plan's
            // destructor.
            plan->m_schema = nullptr;
            ThrowApiError(std::string("The Avro schema cannot be compiled: ") + avro_strerror());
        }
        KJsonDocument document;
        // The text is parsed a second time as JSON because the display names and logical types are
        // read from there, not from the compiled schema.
        document.Parse(in_schema.data(), in_schema.size());
        const KJsonValue* fields = document.HasParseError() ? nullptr : Member(&document, "fields");
        if ((AVRO_RECORD != avro_typeof(plan->m_schema)) || (nullptr == fields) || !fields->IsArray())
        {
            ThrowApiError("The Avro schema of the result is not a record with fields.");
        }
        // The field counts are compared only after this loop, so it stops at the shorter list. A
        // wrong name is therefore reported before a wrong count.
        for (rapidjson::SizeType i = 0; (i < fields->Size()) && (i < m_columns.size()); ++i)
        {
            const KJsonValue* displayName = Member(&(*fields)[i], "displayName");
            if (nullptr == displayName)
            {
                // A field without a display name is accepted unchecked.
                continue;
            }
            const std::string& name = m_columns[i].name;
            // An exact comparison of length and bytes: "Id" does not match "id".
            if (!displayName->IsString() || (displayName->GetStringLength() != name.size()) ||
                (0 != std::memcmp(displayName->GetString(), name.data(), name.size())))
            {
                DROVO_THROW(Support::MakeError(KMessage::AvroColumnNameMismatch));
            }
        }
        const std::size_t fieldCount = avro_schema_record_size(plan->m_schema);
        // Both views of the schema must have one field per column. After this, one index is valid
        // for the compiled fields, the JSON fields and m_columns alike.
        if ((fieldCount != m_columns.size()) || (fieldCount != fields->Size()))
        {
            ThrowApiError("The Avro schema has " + std::to_string(fieldCount) + " fields for " +
                          std::to_string(m_columns.size()) + " result columns.");
        }
        for (std::size_t i = 0; i < fieldCount; ++i)
        {
            // Depth starts at 1 because the outer record gets no node of its own; only its fields
            // are built.
            const std::uint32_t node =
                plan->Build(avro_schema_record_field_get_by_index(plan->m_schema, static_cast<int>(i)),
                            Member(&(*fields)[static_cast<rapidjson::SizeType>(i)], "type"), 1);
            CheckCarries(*plan, node, i);
            plan->m_fields.push_back(node);
        }
        m_plan = std::move(plan);
    }

    // Checks that a column's Avro kind is the one its conversion will later ask for, so that a
    // mismatch shows at the schema and not in the middle of the rows. Each branch of a union has
    // to pass: for an INT64 column, ["null", "long"] passes by the early return for null and by
    // the match for long.
    void KHighThroughputAPIResponseCache::CheckCarries(const Plan& in_plan, std::uint32_t in_node,
                                                       std::size_t in_column) const
    {
        const Plan::Node& node = in_plan.At(in_node);
        if (Kind::Union == node.m_kind)
        {
            for (std::uint32_t i = 0; i < node.m_count; ++i)
            {
                CheckCarries(in_plan, in_plan.Child(node, i), in_column);
            }
            return;
        }
        // Nested values become texts; null is any column's; the unknown kinds are refused when a
        // value of them is met.
        if ((Kind::Null == node.m_kind) || (Kind::Record == node.m_kind) || (Kind::Array == node.m_kind) ||
            (Kind::Unknown == node.m_kind))
        {
            return;
        }
        // Types not listed below travel as text, DATETIME among them.
        Kind expected = Kind::String;
        switch (m_columns[in_column].dataType.GetValue())
        {
            case CV_BOOL:
            case CV_BOOLEAN:
                expected = Kind::Boolean;
                break;
            case CV_BYTES:
            case CV_NUMERIC:
            case CV_BIGNUMERIC:
                expected = Kind::Bytes;
                break;
            case CV_DATE:
                expected = Kind::Int;
                break;
            case CV_FLOAT:
            case CV_FLOAT64:
                expected = Kind::Double;
                break;
            // TIME and TIMESTAMP share the Avro long with the integers, so later code must look at
            // the column and not at the Avro kind to tell them apart.
            case CV_INT64:
            case CV_INTEGER:
            case CV_TIME:
            case CV_TIMESTAMP:
                expected = Kind::Long;
                break;
            default:
                break;
        }
        if (expected != node.m_kind)
        {
            ThrowApiError("Column " + std::to_string(in_column) + " (" + m_columns[in_column].name + ") of type " +
                          m_columns[in_column].dataType.ToString() + " arrives as the Avro type " + node.m_avroName +
                          ".");
        }
    }

    void KHighThroughputAPIResponseCache::OpenBlock()
    {
        // Repeated calls leave the position alone. Only the first call after a new block or a new
        // schema builds a reader and sets the row counter to 0.
        if (m_blockOpen)
        {
            return;
        }
        INFO_LOG(m_log, NS, CLASS, "MoveToNextRow", "Create New Avro Parser");
        // A null block is read as empty, whatever m_blockLength says.
        m_reader = KAvroBinaryReader(m_blockData, (nullptr == m_blockData) ? 0 : m_blockLength);
        m_rowIndex = 0;
        m_blockOpen = true;
    }

    void KHighThroughputAPIResponseCache::CheckBlockEnd() const
    {
        // Bytes left over mean that the row count and the data disagree, so the rows already
        // decoded may have been cut at the wrong places. That is why this is an error and not
        // ignored.
        if (0 != m_reader.Remaining())
        {
            DROVO_THROW(Support::MakeError(
                KMessage::AvroBlockInvalid,
                {Support::drovo_wstring(std::to_string(m_reader.Remaining()) + " bytes follow the block's " +
                                        std::to_string(m_blockRowCount) + " rows")}));
        }
    }

    bool KHighThroughputAPIResponseCache::MoveToNextRow(bool in_newBlock)
    {
        // Makes OpenBlock start over at the current m_blockData. Without it the old reader and
        // counter would go on.
        if (in_newBlock)
        {
            m_blockOpen = false;
        }
        OpenBlock();
        if (!m_plan)
        {
            return false;
        }
        // Counted up before the row is read, so the counter is the 1-based number of the row in
        // work and fits the error text below. With 2 rows the calls see 1, 2 and then 3, which is
        // past the end.
        ++m_rowIndex;
        if (m_rowIndex > m_blockRowCount)
        {
            // Only the first call past the last row checks the end; later calls just count on and
            // return false. A block with 0 rows is checked on its first call, where 1 equals 0 +
            // 1.
            if ((m_rowIndex == m_blockRowCount + 1) && (m_blockRowCount >= 0))
            {
                CheckBlockEnd();
            }
            INFO_LOG(m_log, NS, CLASS, "MoveToNextRow", "Out Of Data");
            return false;
        }
        try
        {
            // Fills the cells one after another, so if decoding fails, the columns before the bad
            // one already hold the new row and the later ones still the previous one.
            FillNextRow();
        }
        catch (const KAvroDecodeError& e)
        {
            // The decoder's error has only a reason; the position is added here, for example "
            // (row 5 of 100)". Exceptions of other types pass through unchanged.
            DROVO_THROW(Support::MakeError(
                KMessage::AvroBlockInvalid,
                {Support::drovo_wstring(std::string(e.m_reason) + " (row " + std::to_string(m_rowIndex) + " of " +
                                        std::to_string(m_blockRowCount) + ")")}));
        }
        return true;
    }

    std::uint64_t KHighThroughputAPIResponseCache::GetUnreadRows()
    {
        OpenBlock();
        // After MoveToNextRow has run out of rows the counter is beyond the row count, so the
        // comparison keeps the difference below from turning negative.
        if (!m_plan || (m_rowIndex >= m_blockRowCount))
        {
            return 0;
        }
        return static_cast<std::uint64_t>(m_blockRowCount - m_rowIndex);
    }

    // Decides from the column description alone, so CanDecodeInBlocks can be asked before a schema
    // is set. None means that the column has to be read row by row: nested and repeated columns,
    // and SQL types without an array in BulkColumn.
    KHighThroughputAPIResponseCache::BulkColumn::Sink
    KHighThroughputAPIResponseCache::SinkOf(const KResultColumnInfo& in_column)
    {
        using Sink = BulkColumn::Sink;
        if (in_column.isComplex || in_column.isRepeated)
        {
            return Sink::None;
        }
        switch (in_column.sqlType)
        {
            case Support::ODBC_SQL_BIGINT:
                return Sink::Int64;
            case Support::ODBC_SQL_DOUBLE:
            case Support::ODBC_SQL_FLOAT:
                return Sink::Double;
            case Support::ODBC_SQL_TYPE_DATE:
                return Sink::Date;
            case Support::ODBC_SQL_TYPE_TIME:
                return Sink::Time;
            case Support::ODBC_SQL_TYPE_TIMESTAMP:
                return Sink::Timestamp;
            case Support::ODBC_SQL_NUMERIC:
            case Support::ODBC_SQL_DECIMAL:
                return Sink::Numeric;
            case Support::ODBC_SQL_CHAR:
            case Support::ODBC_SQL_VARCHAR:
            case Support::ODBC_SQL_LONGVARCHAR:
            case Support::ODBC_SQL_WCHAR:
            case Support::ODBC_SQL_WVARCHAR:
            case Support::ODBC_SQL_WLONGVARCHAR:
                return Sink::Text;
            default:
                return Sink::None;
        }
    }

    bool KHighThroughputAPIResponseCache::CanDecodeInBlocks(std::uint16_t in_column) const
    {
        return (in_column < m_columns.size()) && (BulkColumn::Sink::None != SinkOf(m_columns[in_column]));
    }

    // Decodes up to in_count rows and returns one layout per requested column, in the order of
    // in_columns. The layouts point into m_bulk, and text entries point into the block's own
    // bytes. They hold only until the next call or until the block is released, whichever comes
    // first.
    const std::vector<Support::BulkSourceLayout>&
    KHighThroughputAPIResponseCache::DecodeRows(std::uint64_t in_count, const std::vector<std::uint16_t>& in_columns)
    {
        using Sink = BulkColumn::Sink;
        // Stays within the current block: 100 rows asked for with 30 unread gives 30. The caller
        // learns the real number from the layouts.
        const std::uint64_t count = std::min(in_count, GetUnreadRows());
        m_bulk.resize(m_cells.size());
        for (BulkColumn& column : m_bulk)
        {
            // FillBulkRow takes a sink other than None as an order to store, so the choice of the
            // previous call must be cleared; arrays are sized only for the columns asked for now.
            column.m_sink = Sink::None;
        }
        for (const std::uint16_t index : in_columns)
        {
            const Sink sink = (index < m_columns.size()) ? SinkOf(m_columns[index]) : Sink::None;
            if (Sink::None == sink)
            {
                // Thrown before a row is read, so the reader and the row counter have not moved.
                ThrowApiError("Column " + std::to_string(index) + " cannot be decoded in blocks.");
            }
            BulkColumn& column = m_bulk[index];
            column.m_sink = sink;
            // The arrays get their final size before decoding, so rows can be stored by index and
            // the pointers taken at the end stay valid. Shrinking keeps the memory for later
            // batches.
            column.m_lengths.resize(count);
            switch (sink)
            {
                case Sink::Int64:
                    column.m_integers.resize(count);
                    break;
                case Sink::Double:
                    column.m_doubles.resize(count);
                    break;
                case Sink::Date:
                    column.m_dates.resize(count);
                    break;
                case Sink::Time:
                    column.m_times.resize(count);
                    break;
                case Sink::Timestamp:
                    column.m_timestamps.resize(count);
                    break;
                case Sink::Numeric:
                    column.m_numerics.resize(count);
                    break;
                case Sink::Text:
                case Sink::None:
                    // Only pairs of pointer and length are kept for texts; the characters stay in
                    // the block.
                    column.m_texts.resize(count);
                    break;
            }
        }
        for (std::uint64_t row = 0; row < count; ++row)
        {
            // m_rowIndex counts in the block, row in this batch. After 10 rows read singly, the
            // first row here has row 0 and m_rowIndex 11.
            ++m_rowIndex;
            try
            {
                FillBulkRow(row);
            }
            catch (const KAvroDecodeError& e)
            {
                DROVO_THROW(Support::MakeError(
                    KMessage::AvroBlockInvalid,
                    {Support::drovo_wstring(std::string(e.m_reason) + " (row " + std::to_string(m_rowIndex) + " of " +
                                            std::to_string(m_blockRowCount) + ")")}));
            }
        }
        // Done only by the call that read the last row. With count 0 nothing was read, and the
        // second condition alone would also hold for a block finished earlier.
        if ((0 != count) && (m_rowIndex == m_blockRowCount))
        {
            CheckBlockEnd();
        }
        m_bulkBlocks.clear();
        for (const std::uint16_t index : in_columns)
        {
            const BulkColumn& column = m_bulk[index];
            const auto strided = [&](const auto& in_values)
            {
                // The layout takes raw pointers to the values and to their lengths, so it is made
                // only now that all rows are stored.
                return Support::MakeStridedLayout(in_values.data(), column.m_lengths.data(), count);
            };
            switch (column.m_sink)
            {
                case Sink::Int64:
                    m_bulkBlocks.push_back(strided(column.m_integers));
                    break;
                case Sink::Double:
                    m_bulkBlocks.push_back(strided(column.m_doubles));
                    break;
                case Sink::Date:
                    m_bulkBlocks.push_back(strided(column.m_dates));
                    break;
                case Sink::Time:
                    m_bulkBlocks.push_back(strided(column.m_times));
                    break;
                case Sink::Timestamp:
                    m_bulkBlocks.push_back(strided(column.m_timestamps));
                    break;
                case Sink::Numeric:
                    m_bulkBlocks.push_back(strided(column.m_numerics));
                    break;
                case Sink::Text:
                case Sink::None:
                {
                    // Each text entry carries its own length, so m_lengths is not handed over for
                    // this layout.
                    Support::BulkSourceLayout block{};
                    block.m_layoutKind = Support::BULK_LAYOUT_PAIRS;
                    block.m_rowCount = count;
                    block.m_values = column.m_texts.data();
                    m_bulkBlocks.push_back(block);
                    break;
                }
            }
        }
        return m_bulkBlocks;
    }

    // The second half of the longer road: FillCell has decoded the value into the column's cell,
    // and this moves it on into the batch. It serves the pairs of sink and Avro kind that
    // StoreInBlock turned down.
    void KHighThroughputAPIResponseCache::Collect(std::size_t in_column, std::uint64_t in_row)
    {
        using Sink = BulkColumn::Sink;
        BulkColumn& column = m_bulk[in_column];
        const KAvroDataCell& cell = *m_cells[in_column];
        if (cell.IsNull())
        {
            // Only the length marks the null. The value slot may still hold something from an
            // earlier batch and must not be read.
            column.m_lengths[in_row] = Support::NULL_DATA_LENGTH;
            if (Sink::Text == column.m_sink)
            {
                column.m_texts[in_row] = Support::BulkSourceValue{nullptr, Support::NULL_DATA_LENGTH};
            }
            return;
        }
        const KAvroValue& value = cell.GetVariant();
        switch (column.m_sink)
        {
            case Sink::Int64:
                // std::get throws if the cell holds another alternative. CheckCarries has compared
                // the Avro kind with the column's type when the schema was set.
                column.m_integers[in_row] = std::get<std::int64_t>(value);
                column.m_lengths[in_row] = sizeof(std::int64_t);
                break;
            case Sink::Double:
                column.m_doubles[in_row] = std::get<double>(value);
                column.m_lengths[in_row] = sizeof(double);
                break;
            case Sink::Date:
                column.m_dates[in_row] = KAvroDate::ToZIVDate(std::get<std::int32_t>(value));
                column.m_lengths[in_row] = sizeof(Support::ZIVDate);
                break;
            case Sink::Time:
                column.m_times[in_row] = KAvroLong::ToZIVTime(std::get<std::int64_t>(value));
                column.m_lengths[in_row] = sizeof(Support::ZIVTime);
                break;
            case Sink::Timestamp:
                // A SQL timestamp is either a TIMESTAMP, which comes as a long, or a DATETIME,
                // which comes as text; the stored alternative tells which.
                column.m_timestamps[in_row] = std::holds_alternative<std::int64_t>(value)
                                                  ? KAvroLong::ToZIVTimestamp(std::get<std::int64_t>(value))
                                                  : KAvroString::ToZIVTimestamp(std::get<std::string>(value));
                column.m_lengths[in_row] = sizeof(Support::ZIVTimestamp);
                break;
            case Sink::Numeric:
            {
                // The SQL type is the same for both decimal types, so the scale, 38 or 9, follows
                // from the service type of the column.
                const bool big = (CV_BIGNUMERIC == m_columns[in_column].dataType.GetValue());
                const KAvroByteVector& bytes = std::get<KAvroByteVector>(value);
                Support::ZIVExactNumericType& number = column.m_numerics[in_row];
                number =
                    ToServiceNumeric(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), big);
                column.m_lengths[in_row] = sizeof(Support::ZIVExactNumericType);
                break;
            }
            case Sink::Text:
            case Sink::None:
                break;
        }
    }

    void KHighThroughputAPIResponseCache::FillNextRow()
    {
        const Plan& plan = *m_plan;
        const std::size_t count = plan.m_fields.size();
        for (std::size_t i = 0; i < count; ++i)
        {
            // Avro rows carry no field names or lengths, so the fields must be read in schema
            // order and none may be left out. ReadBranch takes the union index, and FillCell then
            // finds the reader at the value itself.
            FillCell(i, ReadBranch(plan, m_reader, plan.m_fields[i]));
        }
    }

    void KHighThroughputAPIResponseCache::FillBulkRow(std::uint64_t in_row)
    {
        using Sink = BulkColumn::Sink;
        const Plan& plan = *m_plan;
        const std::size_t count = plan.m_fields.size();
        for (std::size_t i = 0; i < count; ++i)
        {
            const std::uint32_t index = ReadBranch(plan, m_reader, plan.m_fields[i]);
            BulkColumn& column = m_bulk[i];
            // StoreInBlock turns a pair down before it reads anything, so FillCell still finds the
            // reader at the start of the value. Columns that were not requested also go through
            // their cell, simply to move the reader past them.
            if ((Sink::None == column.m_sink) || !StoreInBlock(i, index, in_row))
            {
                FillCell(i, index);
                if (Sink::None != column.m_sink)
                {
                    Collect(i, in_row);
                }
            }
        }
    }

    // Returns true once the value is stored and the reader stands behind it, or false with the
    // reader unmoved. A new case has to keep this rule, or FillCell would read the wrong bytes
    // afterwards.
    bool KHighThroughputAPIResponseCache::StoreInBlock(std::size_t in_column, std::uint32_t in_index,
                                                       std::uint64_t in_row)
    {
        using Sink = BulkColumn::Sink;
        BulkColumn& column = m_bulk[in_column];
        const Kind kind = m_plan->At(in_index).m_kind;
        // The pairs of a column's sink and the Avro kind the service writes for it, decoded
        // straight into the block; any other pair goes through the cell.
        switch (kind)
        {
            // Null has no bytes to read and fits every sink. Text needs its own entry as well,
            // since its layout does not use m_lengths.
            case Kind::Null:
                column.m_lengths[in_row] = Support::NULL_DATA_LENGTH;
                if (Sink::Text == column.m_sink)
                {
                    column.m_texts[in_row] = Support::BulkSourceValue{nullptr, Support::NULL_DATA_LENGTH};
                }
                return true;
            case Kind::Long:
                switch (column.m_sink)
                {
                    case Sink::Int64:
                        column.m_integers[in_row] = m_reader.ReadLong();
                        column.m_lengths[in_row] = sizeof(std::int64_t);
                        return true;
                    case Sink::Time:
                        column.m_times[in_row] = KAvroLong::ToZIVTime(m_reader.ReadLong());
                        column.m_lengths[in_row] = sizeof(Support::ZIVTime);
                        return true;
                    case Sink::Timestamp:
                        column.m_timestamps[in_row] = KAvroLong::ToZIVTimestamp(m_reader.ReadLong());
                        column.m_lengths[in_row] = sizeof(Support::ZIVTimestamp);
                        return true;
                    default:
                        return false;
                }
            case Kind::Double:
                if (Sink::Double != column.m_sink)
                {
                    return false;
                }
                column.m_doubles[in_row] = m_reader.ReadDouble();
                column.m_lengths[in_row] = sizeof(double);
                return true;
            case Kind::Int:
                if (Sink::Date != column.m_sink)
                {
                    return false;
                }
                column.m_dates[in_row] = KAvroDate::ToZIVDate(m_reader.ReadInt());
                column.m_lengths[in_row] = sizeof(Support::ZIVDate);
                return true;
            case Kind::Bytes:
                if (Sink::Numeric != column.m_sink)
                {
                    return false;
                }
                // The bytes are turned into the number straight from the block, without the copy
                // that a cell would keep.
                column.m_numerics[in_row] =
                    ToServiceNumeric(m_reader.ReadBytes(), CV_BIGNUMERIC == m_columns[in_column].dataType.GetValue());
                column.m_lengths[in_row] = sizeof(Support::ZIVExactNumericType);
                return true;
            case Kind::String:
            {
                // A DATETIME is such a case: its sink is Timestamp but its Avro kind is String. It
                // goes through the cell, and Collect parses the text.
                if (Sink::Text != column.m_sink)
                {
                    return false;
                }
                // The block's bytes stay until the converters have read them.
                const std::string_view text = m_reader.ReadBytes();
                column.m_texts[in_row] = Support::BulkSourceValue{text.data(), static_cast<std::int64_t>(text.size())};
                column.m_lengths[in_row] = static_cast<std::int64_t>(text.size());
                return true;
            }
            default:
                return false;
        }
    }

    void KHighThroughputAPIResponseCache::FillCell(std::size_t in_column, std::uint32_t in_index)
    {
        const Plan::Node* node = &m_plan->At(in_index);
        KAvroDataCell& cell = *m_cells[in_column];
        // Cells are reused, so a null of the previous row would otherwise stick to this value.
        cell.SetNull(false);
        switch (node->m_kind)
        {
            case Kind::Null:
                cell.SetNull(true);
                break;
            case Kind::Boolean:
                cell.SetValue(m_reader.ReadBoolean());
                break;
            case Kind::Int:
                // Kept as a 32-bit integer, apart from the long, because the date conversions ask
                // the variant for exactly that type.
                cell.SetValue(m_reader.ReadInt());
                break;
            case Kind::Long:
                cell.SetValue(m_reader.ReadLong());
                break;
            case Kind::Double:
                cell.SetValue(m_reader.ReadDouble());
                break;
            case Kind::Bytes:
                cell.SetBytes(m_reader.ReadBytes());
                break;
            case Kind::String:
                cell.SetText(m_reader.ReadBytes());
                break;
            case Kind::Record:
            case Kind::Array:
                // The JSON is written directly into the cell's own string. The branch has already
                // been read here; AvroTypeToString asks ReadBranch again, which reads nothing for
                // a node that is no union.
                AvroTypeToString(in_index, cell.ResetText());
                break;
            // ReadBranch has replaced a union by its branch, so a union could appear here only
            // directly inside another one, which Avro does not allow.
            case Kind::Union:
            case Kind::Unknown:
                DROVO_THROW(Support::MakeError(KMessage::AvroTypeUnknown));
        }
    }

    // Writes one value as {"v":...} and recurses for records and arrays. Record fields are listed
    // under "f" by position, without names. A record with the long 5 and a null becomes
    // {"v":{"f":[{"v":"5"},{"v":null}]}}, and an array of 1 and 2 becomes
    // {"v":[{"v":"1"},{"v":"2"}]}. The recursion is as deep as the schema, which Build has
    // limited.
    void KHighThroughputAPIResponseCache::AvroTypeToString(std::uint32_t in_node, std::string& io_out)
    {
        const Plan& plan = *m_plan;
        io_out.append("{\"v\":");
        const std::uint32_t index = ReadBranch(plan, m_reader, in_node);
        const Plan::Node* node = &plan.At(index);
        switch (node->m_kind)
        {
            case Kind::Record:
                io_out.append("{\"f\":[");
                for (std::uint32_t i = 0; i < node->m_count; ++i)
                {
                    if (0 != i)
                    {
                        io_out.push_back(',');
                    }
                    AvroTypeToString(plan.Child(*node, i), io_out);
                }
                io_out.append("]}");
                break;
            case Kind::Array:
            {
                io_out.push_back('[');
                const std::uint32_t items = plan.Child(*node, 0);
                const Plan::Node& itemNode = plan.At(items);
                // A union item does not count as empty, since its branch index takes at least one
                // byte.
                const bool emptyItems =
                    (Kind::Null == itemNode.m_kind) || ((Kind::Record == itemNode.m_kind) && (0 == itemNode.m_count));
                // Lives across the blocks of the array, so a comma is also written between the
                // last item of one block and the first of the next.
                bool first = true;
                for (;;)
                {
                    // Avro sends an array as blocks, each with its item count in front, and ends
                    // it with a count of 0. Three items may come as 2, two items, 1, one item, 0;
                    // an empty array is just the 0.
                    std::int64_t blockCount = m_reader.ReadLong();
                    if (0 == blockCount)
                    {
                        break;
                    }
                    if (blockCount < 0)
                    {
                        // The form that also carries the block's byte size.
                        if (std::numeric_limits<std::int64_t>::min() == blockCount)
                        {
                            KAvroBinaryReader::Fail("an array block count is out of range");
                        }
                        blockCount = -blockCount;
                        // The byte size is not needed, but it has to be read so that the reader
                        // stands at the first item.
                        m_reader.ReadLong();
                    }
                    // Items that take at least one byte cannot outnumber the bytes left: with 10
                    // bytes remaining, a count of 11 is refused before the loop starts. Items
                    // without bytes need the fixed limit instead.
                    if (static_cast<std::uint64_t>(blockCount) > (emptyItems ? MAX_EMPTY_ITEMS : m_reader.Remaining()))
                    {
                        KAvroBinaryReader::Fail("an array block counts more items than the block holds");
                    }
                    for (std::int64_t k = 0; k < blockCount; ++k)
                    {
                        if (!first)
                        {
                            io_out.push_back(',');
                        }
                        first = false;
                        // Gets the item type's node and not a resolved branch, because with a
                        // union each item brings its own branch index.
                        AvroTypeToString(items, io_out);
                    }
                }
                io_out.push_back(']');
                break;
            }
            case Kind::Null:
                io_out.append("null");
                break;
            case Kind::Union:
            case Kind::Unknown:
                DROVO_THROW(Support::MakeError(KMessage::AvroTypeUnknown));
            default:
                // Scalars are always quoted, numbers and booleans too; only null stands without
                // quotes.
                io_out.push_back('"');
                AppendScalarText(index, io_out);
                io_out.push_back('"');
                break;
        }
        io_out.push_back('}');
    }

    // A nested value has no result column of its own, so the schema's logical type alone decides
    // how it is written. Each case must read exactly one value, or everything after it in the row
    // would shift.
    void KHighThroughputAPIResponseCache::AppendScalarText(std::uint32_t in_node, std::string& io_out)
    {
        const Plan::Node& node = m_plan->At(in_node);
        switch (node.m_kind)
        {
            case Kind::String:
            {
                const std::string_view text = m_reader.ReadBytes();
                if (Plan::Logical::Datetime == node.m_logical)
                {
                    // The view points into the block, while the conversion is handed a
                    // std::string. Reusing m_scratch saves an allocation per value once it has
                    // grown.
                    m_scratch.assign(text);
                    AppendJsonEscaped(io_out, KAvroString::ToZIVTimestamp(m_scratch).ToString(MICROSECONDS, true));
                }
                else
                {
                    AppendJsonEscaped(io_out, text);
                }
                break;
            }
            case Kind::Bytes:
            {
                const std::string_view bytes = m_reader.ReadBytes();
                if (Plan::Logical::Decimal == node.m_logical)
                {
                    const bool big = (KAvroNumeric::BIGNUMERIC_WORDS == node.m_decimalWords);
                    io_out.append(ToServiceNumeric(bytes, big).ToString());
                }
                else
                {
                    KAvroBytes::AppendHex(io_out, bytes);
                }
                break;
            }
            case Kind::Int:
                // An int is taken as a date without asking for a logical type; Build records none
                // for ints.
                io_out.append(KAvroDate::ToZIVDate(m_reader.ReadInt()).ToString());
                break;
            case Kind::Long:
            {
                const std::int64_t value = m_reader.ReadLong();
                if (Plan::Logical::TimeMicros == node.m_logical)
                {
                    io_out.append(KAvroLong::ToZIVTime(value).ToString(MICROSECONDS, true));
                }
                else if (Plan::Logical::TimestampMicros == node.m_logical)
                {
                    io_out.append(KAvroLong::ToZIVTimestamp(value).ToString(MICROSECONDS, true));
                }
                else
                {
                    AppendLong(io_out, value);
                }
                break;
            }
            case Kind::Double:
                // NaN and Infinity are no JSON numbers; they can be written here because the
                // caller has opened a quoted string.
                AppendDoubleText(io_out, m_reader.ReadDouble());
                break;
            case Kind::Boolean:
                // Written as 1 or 0 and not as true or false, the same values that a top-level
                // SQL_BIT column gets.
                io_out.push_back(m_reader.ReadBoolean() ? '1' : '0');
                break;
            default:
                DROVO_THROW(Support::MakeError(KMessage::AvroTypeUnknown));
        }
    }

    // Converts the current row's cell into io_data by the SQL type of the target. The offset and
    // size limit matter only for character and binary data, where the helper's result is returned.
    // The fixed-size types are written whole and return false, as does a null.
    bool KHighThroughputAPIResponseCache::RetrieveDataFromCell(std::uint16_t in_column, Support::SqlData* io_data,
                                                               std::uint64_t in_offset, std::int64_t in_maxSize,
                                                               const KResultColumnInfo& in_columnInfo)
    {
        if (in_column >= m_cells.size())
        {
            ThrowApiError("The result has no column " + std::to_string(in_column) + ".");
        }
        const KAvroDataCell& cell = *m_cells[in_column];
        if (cell.IsNull())
        {
            io_data->SetNull(true);
            return false;
        }
        // The holder may still be marked null from an earlier call.
        io_data->SetNull(false);
        // std::get_if gives null if the cell holds another alternative, and this turns that into
        // an error naming the column and the SQL type. The declared return type is a reference, so
        // texts and byte vectors are not copied.
        const auto expect = [&](auto* in_value) -> decltype(*in_value)
        {
            if (nullptr == in_value)
            {
                ThrowApiError("Column " + std::to_string(in_column) + " holds no value that converts to SQL type " +
                              io_data->GetMetadata()->GetTypeName().GetAsUTF8() + ".");
            }
            return *in_value;
        };
        const KAvroValue& value = cell.GetVariant();
        const std::int64_t offset = static_cast<std::int64_t>(in_offset);
        switch (io_data->GetMetadata()->GetZIVType())
        {
            case Support::ZIV_SQL_CHAR:
            case Support::ZIV_SQL_VARCHAR:
            case Support::ZIV_SQL_LONGVARCHAR:
            case Support::ZIV_SQL_WCHAR:
            case Support::ZIV_SQL_WVARCHAR:
            case Support::ZIV_SQL_WLONGVARCHAR:
            {
                // Nested columns arrive here as well, since FillCell stored their JSON as text.
                const std::string& text = expect(std::get_if<std::string>(&value));
                return DSI::DSITypeUtilities::OutputConvertedStringData(text.data(),
                                                                        static_cast<std::int64_t>(text.size()),
                                                                        Support::ENC_UTF8, io_data, offset, in_maxSize);
            }
            case Support::ZIV_SQL_NUMERIC:
            case Support::ZIV_SQL_DECIMAL:
            {
                const KAvroByteVector& bytes = expect(std::get_if<KAvroByteVector>(&value));
                // Target types NUMERIC and DECIMAL serve both service types, so the column's own
                // type picks the precision and scale.
                const bool big = (CV_BIGNUMERIC == in_columnInfo.dataType.GetValue());
                Store(io_data, ToServiceNumeric(
                                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), big));
                return false;
            }
            case Support::ZIV_SQL_SBIGINT:
                Store(io_data, expect(std::get_if<std::int64_t>(&value)));
                return false;
            case Support::ZIV_SQL_SINTEGER:
                // Integers are held as 64 bits in the cell, so each smaller target goes through
                // Narrow and its range test.
                Store(io_data, Narrow<std::int32_t>(expect(std::get_if<std::int64_t>(&value))));
                return false;
            case Support::ZIV_SQL_SSMALLINT:
                Store(io_data, Narrow<std::int16_t>(expect(std::get_if<std::int64_t>(&value))));
                return false;
            case Support::ZIV_SQL_STINYINT:
                Store(io_data, Narrow<std::int8_t>(expect(std::get_if<std::int64_t>(&value))));
                return false;
            case Support::ZIV_SQL_DOUBLE:
            case Support::ZIV_SQL_FLOAT:
                Store(io_data, expect(std::get_if<double>(&value)));
                // Only some holders keep a source text beside the double, hence the dynamic_cast.
                // For the others the stored value is all there is.
                if (auto* const holder = dynamic_cast<KDoubleSqlData*>(io_data);
                    (nullptr != holder) && (nullptr != holder->GetSourceText()))
                {
                    // No service text here: the holder formats the value.
                    holder->SetSourceText(std::string());
                }
                return false;
            case Support::ZIV_SQL_TYPE_DATE:
                Store(io_data, KAvroDate::ToZIVDate(expect(std::get_if<std::int32_t>(&value))));
                return false;
            case Support::ZIV_SQL_TYPE_TIME:
                Store(io_data, KAvroLong::ToZIVTime(expect(std::get_if<std::int64_t>(&value))));
                return false;
            case Support::ZIV_SQL_TYPE_TIMESTAMP:
                // TIMESTAMP comes as a long, the other type with this SQL type as text;
                // CheckCarries has enforced the same split.
                if (CV_TIMESTAMP == in_columnInfo.dataType.GetValue())
                {
                    Store(io_data, KAvroLong::ToZIVTimestamp(expect(std::get_if<std::int64_t>(&value))));
                }
                else
                {
                    Store(io_data, KAvroString::ToZIVTimestamp(expect(std::get_if<std::string>(&value))));
                }
                return false;
            case Support::ZIV_SQL_BIT:
                Store(io_data, static_cast<std::uint8_t>(expect(std::get_if<bool>(&value)) ? 1 : 0));
                return false;
            case Support::ZIV_SQL_BINARY:
            case Support::ZIV_SQL_VARBINARY:
            case Support::ZIV_SQL_LONGVARBINARY:
            {
                // data() of an empty vector may be null. An empty value passes the address of this
                // byte with length 0 instead, so the helper gets a real pointer.
                static const std::uint8_t NO_BYTES = 0;
                const KAvroByteVector& bytes = expect(std::get_if<KAvroByteVector>(&value));
                return DSI::DSITypeUtilities::OutputBinaryData(bytes.empty() ? &NO_BYTES : bytes.data(),
                                                               static_cast<std::int64_t>(bytes.size()), io_data, offset,
                                                               in_maxSize);
            }
            default:
                DROVO_THROW(Support::MakeError(KMessage::UnknownType, {io_data->GetMetadata()->GetTypeName()}));
        }
    }

    template <typename T>
    T KHighThroughputAPIResponseCache::Narrow(std::int64_t in_value)
    {
        // The comparison is made in 64 bits, before the cast could drop digits. For a 16-bit
        // target 32767 passes and is cast, while 40000 is handed on as text.
        if ((in_value < std::numeric_limits<T>::min()) || (in_value > std::numeric_limits<T>::max()))
        {
            // The REST road's parse of the value raises the narrower holder's range error.
            return KRestCellConverter::ParseInteger<T>(std::to_string(in_value));
        }
        return static_cast<T>(in_value);
    }
}
