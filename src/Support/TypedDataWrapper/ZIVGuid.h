// ZIVGuid: the value of SQL_GUID / SQL_C_GUID: a 128-bit identifier whose first 16 bytes have the
// layout of ODBC's SQLGUID (numbers in machine byte order), plus a validity flag.
//
// Text: Set accepts the 36-character form 8-4-4-4-12 of hexadecimal digits in either case, with
// leading and trailing spaces and optionally inside one pair of braces. Bad text either throws
// SupportException (DV_ERR_INVALID_GUID_VALUE, with the offending text) or, without
// in_throwOnError, leaves IsValid false. ToString always writes the 36 upper-case characters
// without braces, whatever IsValid says.
// Comparison: == needs equal bytes and equal IsValid; < orders Data1, Data2, Data3, then Data4
// bytewise and ignores IsValid. Hash covers the 16 bytes only.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVGUID_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVGUID_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class drovo_wstring;

    struct ZIVGuid
    {
        static constexpr std::size_t TEXT_LENGTH = 36;

        std::uint32_t Data1;
        std::uint16_t Data2;
        std::uint16_t Data3;
        std::uint8_t Data4[8];
        bool IsValid;

        // All zero, not valid.
        ZIVGuid();
        // Valid. in_data4 points at 8 bytes.
        ZIVGuid(std::uint32_t in_data1, std::uint16_t in_data2, std::uint16_t in_data3, const std::uint8_t* in_data4);
        // Zeroed, then Set.
        ZIVGuid(const std::string& in_value, bool in_throwOnError);
        ZIVGuid(const drovo_wstring& in_value, bool in_throwOnError);
        ZIVGuid(const char* in_value, std::size_t in_length, bool in_throwOnError);
        // A null pointer counts as empty text.
        ZIVGuid(const char* in_value, bool in_throwOnError);

        void Set(const char* in_value, std::size_t in_length, bool in_throwOnError);
        void Set(const char* in_value, bool in_throwOnError);
        void Set(const std::string& in_value, bool in_throwOnError);
        // The wide text is parsed as its UTF-8 form.
        void Set(const drovo_wstring& in_value, bool in_throwOnError);

        // 36 characters, and a NUL as the 37th when in_addTerminator.
        void ToString(char* out_target, bool in_addTerminator) const;
        // 36 characters and a NUL; out_length = 36.
        void ToString(char* out_target, std::size_t& out_length) const;
        // A new 37-byte NUL-terminated buffer the caller releases with free(); out_length = 36.
        char* ToString(std::size_t& out_length) const;
        std::string ToString() const;

        // MurmurHash3 x64 128 (first word) of the 16 bytes, both halves seeded with in_seed.
        std::uint64_t Hash(std::uint32_t in_seed) const;

        // The 16 bytes in SQLGUID layout.
        void CopyToBytes(std::uint8_t* out_bytes) const;
        static ZIVGuid FromBytes(const std::uint8_t* in_bytes);
    };

    static_assert(20 == sizeof(ZIVGuid), "ZIVGuid keeps the SQLGUID layout plus its flag");

    bool operator==(const ZIVGuid& in_left, const ZIVGuid& in_right);
    bool operator!=(const ZIVGuid& in_left, const ZIVGuid& in_right);
    bool operator<(const ZIVGuid& in_left, const ZIVGuid& in_right);
    bool operator<=(const ZIVGuid& in_left, const ZIVGuid& in_right);
    bool operator>(const ZIVGuid& in_left, const ZIVGuid& in_right);
    bool operator>=(const ZIVGuid& in_left, const ZIVGuid& in_right);

    // Pairs of hexadecimal digits (either case) to in_sourceLength / 2 bytes; with in_reverse the
    // last pair becomes the first byte. False at the first non-digit (bytes before it stay
    // written). Null pointers or an odd length end the process.
    bool FromBinaryHex(const char* in_source, std::size_t in_sourceLength, std::uint8_t* in_target, bool in_reverse);
    // in_length bytes as 2 * in_length upper-case digits (last byte first with in_reverse), no NUL.
    void ToBinaryHex(const std::uint8_t* in_source, std::size_t in_length, char* in_target, bool in_reverse);
}

#endif
