// AvroBlockWriter: row blocks as the storage read API sends them (the binary encodings of the rows
// back to back, no container header), written with Apache Avro C from a schema text, for the
// suites of the storage read road. Also the raw encodings a test writes by hand (zig-zag longs,
// byte strings, decimals).
#ifndef DROVO_TESTS_DRIVER_DATAENGINE_QUERYENGINE_V1_RESPONSECACHES_AVROBLOCKWRITER_H
#define DROVO_TESTS_DRIVER_DATAENGINE_QUERYENGINE_V1_RESPONSECACHES_AVROBLOCKWRITER_H

#include <avro.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace DrovoTest
{
    class AvroBlockWriter
    {
    public:
        explicit AvroBlockWriter(const std::string& in_schema)
        {
            if (0 != avro_schema_from_json_length(in_schema.data(), in_schema.size(), &m_schema))
            {
                throw std::runtime_error(std::string("schema: ") + avro_strerror());
            }
            m_class = avro_generic_class_from_schema(m_schema);
            avro_generic_value_new(m_class, &m_row);
        }
        AvroBlockWriter(const AvroBlockWriter&) = delete;
        AvroBlockWriter& operator=(const AvroBlockWriter&) = delete;

        ~AvroBlockWriter()
        {
            avro_value_decref(&m_row);
            avro_value_iface_decref(m_class);
            avro_schema_decref(m_schema);
        }

        // Appends one row, filled by in_fill from a reset record value.
        void AddRow(const std::function<void(avro_value_t&)>& in_fill)
        {
            avro_value_reset(&m_row);
            in_fill(m_row);
            std::vector<char> buffer(1 << 16);
            avro_writer_t writer = avro_writer_memory(buffer.data(), static_cast<int64_t>(buffer.size()));
            const int result = avro_value_write(writer, &m_row);
            const int64_t length = avro_writer_tell(writer);
            avro_writer_free(writer);
            if (0 != result)
            {
                throw std::runtime_error(std::string("write: ") + avro_strerror());
            }
            m_bytes.append(buffer.data(), static_cast<std::size_t>(length));
            ++m_rows;
        }

        const std::string& Bytes() const { return m_bytes; }
        std::int64_t Rows() const { return m_rows; }

        // Field in_index of a record; for a union field the branch is selected first.
        static avro_value_t Field(avro_value_t& in_record, std::size_t in_index)
        {
            avro_value_t field;
            EXPECT_EQ(0, avro_value_get_by_index(&in_record, in_index, &field, nullptr));
            return field;
        }

        static avro_value_t Branch(avro_value_t& in_union, int in_branch)
        {
            avro_value_t branch;
            EXPECT_EQ(0, avro_value_set_branch(&in_union, in_branch, &branch));
            return branch;
        }

        // The value of a ["null", T] field: branch 1.
        static avro_value_t Present(avro_value_t& in_record, std::size_t in_index)
        {
            avro_value_t field = Field(in_record, in_index);
            return Branch(field, 1);
        }

        static void SetNull(avro_value_t& in_record, std::size_t in_index)
        {
            avro_value_t field = Field(in_record, in_index);
            avro_value_t branch = Branch(field, 0);
            EXPECT_EQ(0, avro_value_set_null(&branch));
        }

        static void SetString(avro_value_t in_value, const std::string& in_text)
        {
            // Avro C counts the terminating NUL in the length it is given.
            EXPECT_EQ(0, avro_value_set_string_len(&in_value, in_text.c_str(), in_text.size() + 1));
        }

        static void SetBytes(avro_value_t in_value, const std::string& in_bytes)
        {
            EXPECT_EQ(0, avro_value_set_bytes(&in_value, const_cast<char*>(in_bytes.data()), in_bytes.size()));
        }

        static avro_value_t Append(avro_value_t& in_array)
        {
            avro_value_t item;
            EXPECT_EQ(0, avro_value_append(&in_array, &item, nullptr));
            return item;
        }

        // The big-endian two's complement of an unscaled decimal, in in_width bytes.
        static std::string Decimal(__int128 in_unscaled, std::size_t in_width)
        {
            std::string bytes(in_width, '\0');
            for (std::size_t i = 0; i < in_width; ++i)
            {
                const int shift = static_cast<int>(8 * i);
                const __int128 part = (shift < 128) ? (in_unscaled >> shift) : ((in_unscaled < 0) ? -1 : 0);
                bytes[in_width - 1 - i] = static_cast<char>(part & 0xFF);
            }
            return bytes;
        }

        // Raw encodings.
        static std::string Long(std::int64_t in_value)
        {
            std::uint64_t zig =
                (static_cast<std::uint64_t>(in_value) << 1) ^ static_cast<std::uint64_t>(in_value >> 63);
            std::string bytes;
            do
            {
                std::uint8_t byte = zig & 0x7F;
                zig >>= 7;
                if (0 != zig)
                {
                    byte |= 0x80;
                }
                bytes.push_back(static_cast<char>(byte));
            } while (0 != zig);
            return bytes;
        }

        static std::string Text(const std::string& in_text)
        {
            return Long(static_cast<std::int64_t>(in_text.size())) + in_text;
        }

    private:
        avro_schema_t m_schema = nullptr;
        avro_value_iface_t* m_class = nullptr;
        avro_value_t m_row{};
        std::string m_bytes;
        std::int64_t m_rows = 0;
    };
}

#endif
