// TypeDescriptor: the in-memory layout of one SQL value type as a list of primitive fields (kind,
// byte offset, byte size), the value's total size (0 when it varies) and an optional validator.
// Generic code copies, hashes or checks values through it without knowing the type. Descriptors
// are plain values, copied when handed out. Every refusal is a std::runtime_error.
#ifndef DROVO_DSI_CLIENT_TYPEDESCRIPTOR_H
#define DROVO_DSI_CLIENT_TYPEDESCRIPTOR_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Drovo::Support
{
    class SqlTypeMetadata;
}

namespace Drovo::DSI
{
    // Checks one value of a type and raises when it is invalid.
    using TypeValidator = void (*)(void* in_context, const void* in_value, std::size_t in_length);

    struct Field
    {
        enum FieldType : std::uint32_t
        {
            FIELD_INT8 = 0,
            FIELD_UINT8 = 1,
            FIELD_INT16 = 2,
            FIELD_UINT16 = 3,
            FIELD_INT32 = 4,
            FIELD_UINT32 = 5,
            FIELD_INT64 = 6,
            FIELD_UINT64 = 7,
            FIELD_DOUBLE = 8,
            FIELD_FLOAT = 9,
            FIELD_BYTES = 10,     // fixed length, as given
            FIELD_VAR_BYTES = 11, // varying length; only as the highest-offset field
        };

        // The size is replaced by the kind's own size except for the two byte kinds; a kind above
        // FIELD_VAR_BYTES raises.
        Field(std::uint32_t in_type, std::uint32_t in_offset, std::uint32_t in_size);

        // Column type numbering of the same kinds: 0 bytes, 1..4 signed 1/2/4/8-byte integers,
        // 5 double, 6..9 unsigned 1/2/4/8-byte integers, 10 float. A kind above 11 raises.
        static std::uint32_t FieldTypeToColType(std::uint32_t in_type);

        bool operator==(const Field& in_other) const = default;

        std::uint32_t m_type;
        std::uint32_t m_offset;
        std::uint32_t m_size;
    };

    class TypeDescriptor
    {
    public:
        // Fields are kept in the given order. Refuses an empty list, overlapping fields, a
        // FIELD_VAR_BYTES field below the highest offset and a non-zero size smaller than the end
        // of the highest-offset field.
        TypeDescriptor(const std::vector<Field>& in_fields, std::size_t in_typeSize,
                       TypeValidator in_validator = nullptr, void* in_validatorContext = nullptr);
        // One-field form: refuses a non-zero size smaller than the field's end.
        TypeDescriptor(const Field& in_field, std::size_t in_typeSize, TypeValidator in_validator = nullptr,
                       void* in_validatorContext = nullptr);

        // A copy of the shared descriptor of a standard type's holder layout; for the character
        // and binary types one FIELD_VAR_BYTES field of length * code-unit size and size 0.
        // Raises for a custom or non-standard-layout type, and (after an ERROR line in the
        // driver's log) for a ZIV code outside 39..78.
        static TypeDescriptor GetDescriptorForStandardType(const Support::SqlTypeMetadata& in_metadata);

        const std::vector<Field>& GetFields() const { return m_fields; }
        std::size_t GetTypeSize() const { return m_typeSize; }
        TypeValidator GetValidator() const { return m_validator; }
        void* GetValidatorContext() const { return m_validatorContext; }

    private:
        std::vector<Field> m_fields;
        std::size_t m_typeSize;
        TypeValidator m_validator;
        void* m_validatorContext;
    };
}

#endif
