// drovo_wstring: the one string type of the system, UTF-16 held in an ICU UnicodeString, with a
// null state distinct from the empty string, plus the four process-wide encodings that decide how
// narrow and wide text is read at the process's edges.
//
// Contract in brief:
// - One pointer wide; copying is deep, moving hands the pointer over and leaves the source null.
// - Narrow (char) text is in the application encoding. Until InitializeAppCharEncoding has run,
//   narrow text must be ASCII (converted as UTF-8); any byte >= 0x80 throws std::runtime_error.
// - Wide text is 16-bit UTF-16LE (char16_t / std::u16string), as SQLWCHAR is under unixODBC.
// - Lengths are int32; DROVO_NTS (-3) means "NUL-terminated, measure it"; any other negative
//   length is a contract violation that ends the process.
// - Every index, start and length of the string operations counts UTF-16 code units unless the
//   name says bytes. A null string is never an error for comparisons, searches and edits: it
//   compares below every non-null string, and editing a null string does nothing.
// - Conversions in go through the platform's wide-string converter once a platform exists,
//   otherwise through ICU directly; malformed or unmappable input is substituted, not reported.
#ifndef DROVO_SUPPORT_DROVO_WSTRING_H
#define DROVO_SUPPORT_DROVO_WSTRING_H

#include "Support/EncodingType.h"

#include <unicode/uversion.h>

#include <cstddef>
#include <cstdint>
#include <string>

U_NAMESPACE_BEGIN
class UnicodeString;
U_NAMESPACE_END

namespace Drovo::Support
{
    // Case-insensitive comparison modes.
    enum CaseFoldMode : std::int32_t
    {
        // ICU case folding; the Turkish/Azeri dotless-i rule applies under such a default locale.
        CASE_FOLD_LOCALE = 0,
        // Full folding of both sides, then "i + U+0307" is read as "i": U+0130 equals i and I
        // under every locale.
        CASE_FOLD_FULL = 1
    };

    // Locale of ToLower/ToUpper.
    enum CaseMapLocale : std::int32_t
    {
        CASE_MAP_DEFAULT_LOCALE = 0, // ICU's default locale
        CASE_MAP_US_ENGLISH = 1      // ICU's en_US
    };

    // Valid RegexMatch/RegexReplace flags: ICU's UREGEX_CASE_INSENSITIVE (0x02), UREGEX_COMMENTS
    // (0x04), UREGEX_MULTILINE (0x08) and UREGEX_DOTALL (0x20), passed to ICU unchanged.
    inline constexpr std::uint32_t DROVO_REGEX_VALID_FLAGS = 0x2E;
    // RegexReplace only: replace the first match instead of all.
    inline constexpr std::uint32_t DROVO_REGEX_REPLACE_FIRST = 0x80000000u;

    class SqlData;

    // Tag of the constructor from the data store's wide characters.
    struct DatabaseWCharsTag
    {
    };
    inline constexpr DatabaseWCharsTag DATABASE_WCHARS{};

    class drovo_wstring
    {
    public:
        // ---- Construction (every form starts null) ----
        drovo_wstring() noexcept : m_string(nullptr) {}
        drovo_wstring(const drovo_wstring& in_other);
        drovo_wstring(drovo_wstring&& io_other) noexcept : m_string(io_other.m_string) { io_other.m_string = nullptr; }

        // Narrow text in the application encoding; a null pointer gives the null string.
        drovo_wstring(const char* in_string);
        drovo_wstring(const char* in_string, std::int32_t in_lengthInBytes);
        drovo_wstring(const std::string& in_string);

        // UTF-16LE text; a null pointer gives the null string.
        drovo_wstring(const char16_t* in_string);
        drovo_wstring(const char16_t* in_string, std::int32_t in_lengthInUnits);
        drovo_wstring(const std::u16string& in_string);

        // Bytes in the given encoding (in_lengthInBytes may be DROVO_NTS).
        drovo_wstring(const void* in_buffer, std::int32_t in_lengthInBytes, EncodingType in_encoding);

        // UTF-8 bytes.
        drovo_wstring(const std::uint8_t* in_buffer, std::int32_t in_lengthInBytes);

        // Bytes in the database wide-character encoding; throws std::runtime_error until
        // SetDatabaseWCharEncoding has run.
        drovo_wstring(DatabaseWCharsTag, const void* in_buffer, std::int32_t in_lengthInBytes);

        // in_count copies of in_char. The byte is read as Latin-1 (0x80..0xFF become
        // U+0080..U+00FF, never sign-extended). A negative count gives the empty string.
        drovo_wstring(char in_char, std::int32_t in_count);

        // The text of a character or wide-character value, in its metadata's encoding; a NULL
        // value gives the null string. Metadata that is missing or not a character type ends the
        // process.
        explicit drovo_wstring(const SqlData& in_data);

        ~drovo_wstring();

        // ---- Assignment (mirrors construction) ----
        drovo_wstring& operator=(const drovo_wstring& in_other);
        drovo_wstring& operator=(drovo_wstring&& io_other) noexcept;
        drovo_wstring& operator=(const char* in_string);
        drovo_wstring& operator=(const std::string& in_string);
        drovo_wstring& operator=(const char16_t* in_string);
        drovo_wstring& operator=(const std::u16string& in_string);

        // Replaces the content with in_buffer decoded from in_encoding; a null buffer makes the
        // string null. The string keeps its old content when the conversion throws.
        void Assign(const void* in_buffer, std::int32_t in_lengthInBytes, EncodingType in_encoding);

        // UTF-8 in, always through ICU (never the platform converter). A null buffer gives the
        // empty string.
        void SetFromUTF8(const std::string& in_string);
        void SetFromUTF8(const char* in_string, std::int32_t in_lengthInBytes = DROVO_NTS);
        static drovo_wstring CreateFromUTF8(const std::string& in_string);

        bool IsNull() const noexcept { return nullptr == m_string; }
        // Null or no code units.
        bool IsEmpty() const;
        void SetNull() noexcept;

        // ---- Conversion out (null or empty gives an empty result) ----
        // in_encoding must have a one-byte code unit (else the process stops).
        std::string GetAsAnsiString(EncodingType in_encoding) const;
        // In the application encoding.
        std::string GetAsPlatformString() const;
        std::string GetAsUTF8() const;
        // UTF-16LE.
        std::u16string GetAsPlatformWString() const;

        // ---- Process encodings ----
        // Reads DrovoSettingReader::GetAppCharEncoding, else UTF-8; logs it. An encoding whose
        // converter cannot be opened throws "ICUCreateUConverterErr" and is not adopted.
        static void InitializeAppCharEncoding();
        static EncodingType GetAppCharEncoding();
        static bool IsAppCharEncodingInitialized();
        static void SetDriverManagerEncoding(EncodingType in_encoding);
        static EncodingType GetDriverManagerEncoding();
        static void SetDatabaseWCharEncoding(EncodingType in_encoding);
        static EncodingType GetDatabaseWCharEncoding();
        static void SetDatabaseCharEncoding(EncodingType in_encoding);
        static EncodingType GetDatabaseCharEncoding();
        static EncodingType GetInternalEncoding() { return ENC_UTF16_LE; }

        // ---- Comparison ----
        friend bool operator==(const drovo_wstring& in_left, const drovo_wstring& in_right);
        friend bool operator!=(const drovo_wstring& in_left, const drovo_wstring& in_right);
        friend bool operator<(const drovo_wstring& in_left, const drovo_wstring& in_right);
        friend bool operator<=(const drovo_wstring& in_left, const drovo_wstring& in_right);
        friend bool operator>(const drovo_wstring& in_left, const drovo_wstring& in_right);
        friend bool operator>=(const drovo_wstring& in_left, const drovo_wstring& in_right);

        // -1, 0 or 1. Null this: -1 (other non-null) or 0 (both null); null other: 1.
        // Case-insensitive forms use CASE_FOLD_LOCALE unless a mode is given.
        std::int32_t Compare(const drovo_wstring& in_other, bool in_caseSensitive = true) const;
        // First in_length units of this against the whole other, case-sensitive.
        std::int32_t Compare(const drovo_wstring& in_other, std::int32_t in_length) const;
        // in_length units of this from in_start against the whole other, case-sensitive.
        std::int32_t Compare(const drovo_wstring& in_other, std::int32_t in_start, std::int32_t in_length) const;
        // Case-sensitive: first in_length of this against whole other; insensitive: first
        // in_length of both.
        std::int32_t Compare(const drovo_wstring& in_other, std::int32_t in_length, bool in_caseSensitive) const;
        // Case-insensitive over the first in_length units of both, in the given mode.
        std::int32_t Compare(const drovo_wstring& in_other, std::int32_t in_length, CaseFoldMode in_mode) const;
        // Case-insensitive over whole strings, in the given mode.
        std::int32_t Compare(const drovo_wstring& in_other, CaseFoldMode in_mode) const;

        bool IsEqual(const drovo_wstring& in_other, bool in_caseSensitive = true) const;
        bool IsEqualIgnoreCase(const drovo_wstring& in_other, CaseFoldMode in_mode = CASE_FOLD_LOCALE) const;

        // Both operands must be non-null (else the process stops).
        std::int32_t DoCaseInsensitiveCompare(const drovo_wstring& in_string, CaseFoldMode in_mode) const;
        std::int32_t DoCaseInsensitiveCompare(const drovo_wstring& in_string, std::int32_t in_length,
                                              CaseFoldMode in_mode) const;

        // True when ICU's default locale language is "tr" or "az"; computed once per process.
        static bool IsTurkishLocale();

        // ---- Search (DROVO_NPOS when not found or when either side is null) ----
        std::int32_t Find(const drovo_wstring& in_other, std::int32_t in_start = 0) const;
        // Last occurrence that begins at or after in_start.
        std::int32_t FindLast(const drovo_wstring& in_other, std::int32_t in_start = 0) const;
        // First index >= in_start (clamped to 0..length) whose unit is not in in_set.
        std::int32_t FindFirstNotOf(const drovo_wstring& in_set, std::int32_t in_start = 0) const;
        bool StartsWith(const drovo_wstring& in_other) const;

        // ---- Editing in place (a null this is left unchanged unless stated) ----
        // Every occurrence; nothing happens when any of the three is null.
        void Replace(const drovo_wstring& in_find, const drovo_wstring& in_replacement);
        void Replace(std::int32_t in_start, std::int32_t in_length, char16_t in_unit);
        // in_other must not be null.
        void Insert(std::int32_t in_index, const drovo_wstring& in_other);
        // ICU remove semantics: INT32_MAX as length reaches to the end.
        void Remove(std::int32_t in_start, std::int32_t in_length = INT32_MAX);
        // ICU white space at both ends.
        void Trim();
        // Spaces (U+0020) and tabs (U+0009) only.
        void TrimLeft();
        void TrimRight();
        // A null string first becomes empty; returns whether anything was appended.
        bool PadTrailing(std::int32_t in_targetLength, char16_t in_padUnit);
        // Cuts at the first U+0000 at or after in_start.
        void TruncateAtNul(std::int32_t in_start = 0);
        void ToLower(CaseMapLocale in_locale = CASE_MAP_DEFAULT_LOCALE);
        void ToUpper(CaseMapLocale in_locale = CASE_MAP_DEFAULT_LOCALE);
        // A null other leaves this unchanged; a null this becomes a copy of other.
        drovo_wstring& operator+=(const drovo_wstring& in_other);

        // ---- New strings (a null source gives a null result unless stated) ----
        // Out-of-range arguments are pinned to the string.
        drovo_wstring Substr(std::int32_t in_start) const;
        drovo_wstring Substr(std::int32_t in_start, std::int32_t in_length) const;

        // A null operand gives a copy of the other one.
        friend drovo_wstring operator+(const drovo_wstring& in_left, const drovo_wstring& in_right);
        friend drovo_wstring operator+(const std::string& in_left, const drovo_wstring& in_right);
        friend drovo_wstring operator+(const char* in_left, const drovo_wstring& in_right);
        friend drovo_wstring operator+(const char16_t* in_left, const drovo_wstring& in_right);

        // Null gives null; empty or a count of 0 gives the empty string.
        drovo_wstring Repeat(std::size_t in_count) const;

        // Sum of the lengths (null elements count 0) over [first, last); counts the elements.
        template <typename TIterator>
        static std::size_t GetCombinedSize(TIterator in_first, TIterator in_last, std::size_t& out_numElements);

        // The elements joined by the separator (never after the last); an empty range is null.
        template <typename TIterator>
        static drovo_wstring Join(TIterator in_first, TIterator in_last, const drovo_wstring& in_separator);

        // Next token from io_position up to the delimiter; io_position moves past the delimiter,
        // and becomes -1 with the last token (or the null string once the end is passed).
        // Two adjacent delimiters give an empty (non-null) token. Escape rule: a delimiter
        // preceded by a backslash is part of the token, written once and without the backslash
        // ("a\,b,c" split on "," gives "a,b" then "c"); a backslash before anything else stays.
        drovo_wstring Tokenize(std::int32_t& io_position, const drovo_wstring& in_delimiter) const;

        // ---- Access ----
        std::int32_t GetLength() const;
        std::int32_t GetLengthInBytes() const;
        std::int32_t GetLengthInCodePoints() const;
        std::int32_t GetCapacityInBytes() const;

        // The index must be in 0..length-1 and the string non-null, else the process stops.
        char16_t CodeUnitAt(std::int32_t in_index) const;
        // The code point beginning or containing the index.
        std::int32_t Char32At(std::int32_t in_index) const;
        std::int32_t MoveIndex32(std::int32_t in_index, std::int32_t in_delta) const;

        // ICU properties of the code point at the index; false for a null string.
        bool IsAlpha(std::int32_t in_index) const;
        bool IsAlnum(std::int32_t in_index) const;
        bool IsDigit(std::int32_t in_index) const;
        bool IsWhitespace(std::int32_t in_index) const;

        // Null for a null string and while open for writing.
        const char16_t* GetConstBuffer() const;

        // Direct writing: open with a capacity in bytes (a null string first becomes empty), write,
        // then release with the length written in bytes (DROVO_NTS: up to the first U+0000).
        // Opening twice throws std::logic_error; other operations are not allowed in between.
        char16_t* GetWritableBuffer(std::int32_t in_capacityInBytes);
        // With the current capacity; null for a null string.
        char16_t* GetWritableBuffer();
        void ReleaseWritableBuffer(std::int32_t in_lengthInBytes);

        // Finds in_pattern from io_start; on a match sets io_start and out_length and returns true.
        // Flags outside DROVO_REGEX_VALID_FLAGS stop the process; ICU errors throw
        // ErrorException ("ICURegexError"). Neither string may be null.
        bool RegexMatch(const drovo_wstring& in_pattern, std::int32_t& io_start, std::int32_t& out_length,
                        std::uint32_t in_flags = 0) const;
        // Replaces all matches (or the first with DROVO_REGEX_REPLACE_FIRST); ICU replacement
        // syntax ($n, backslash escapes). Unknown flag bits are dropped.
        void RegexReplace(const drovo_wstring& in_pattern, const drovo_wstring& in_replacement,
                          std::uint32_t in_flags = 0);

        // A non-null empty string that lives until process exit.
        static const drovo_wstring& GetEmptyString();

        // ---- For the converters of this layer ----
        // The held ICU string, null for the null string.
        const icu::UnicodeString* GetUnicodeString() const noexcept { return m_string; }
        // Takes ownership of an ICU string allocated with new (ICU's allocator); null makes the
        // string null. The old content is deleted.
        void AdoptUnicodeString(icu::UnicodeString* in_string) noexcept;

    private:
        static void CheckJoinElementSize(std::size_t in_combinedSize, std::int32_t in_elementLength);
        static std::int32_t GetJoinSizeInBytes(std::size_t in_combinedStrSize, std::size_t in_numElements,
                                               std::int32_t in_separatorLength);
        static void AppendUnitsForJoin(char16_t* io_dest, std::size_t in_destSizeInUnits, std::size_t& io_offsetInUnits,
                                       const drovo_wstring& in_source);

        icu::UnicodeString* m_string;
    };

    template <typename TIterator>
    std::size_t drovo_wstring::GetCombinedSize(TIterator in_first, TIterator in_last, std::size_t& out_numElements)
    {
        std::size_t combinedSize = 0;
        out_numElements = 0;
        for (; in_first != in_last; ++in_first)
        {
            const drovo_wstring& element = *in_first;
            CheckJoinElementSize(combinedSize, element.GetLength());
            combinedSize += static_cast<std::size_t>(element.GetLength());
            ++out_numElements;
        }
        return combinedSize;
    }

    template <typename TIterator>
    drovo_wstring drovo_wstring::Join(TIterator in_first, TIterator in_last, const drovo_wstring& in_separator)
    {
        drovo_wstring result;
        if (in_first == in_last)
        {
            return result;
        }
        std::size_t numElements = 0;
        const std::size_t combinedStrSize = GetCombinedSize(in_first, in_last, numElements);
        const std::int32_t resultSizeInBytes =
            GetJoinSizeInBytes(combinedStrSize, numElements, in_separator.GetLength());
        const std::size_t resultSizeInUnits = static_cast<std::size_t>(resultSizeInBytes) / 2;

        char16_t* dest = result.GetWritableBuffer(resultSizeInBytes);
        std::size_t offset = 0;
        try
        {
            for (std::size_t index = 0; in_first != in_last; ++in_first, ++index)
            {
                if (0 != index)
                {
                    AppendUnitsForJoin(dest, resultSizeInUnits, offset, in_separator);
                }
                AppendUnitsForJoin(dest, resultSizeInUnits, offset, *in_first);
            }
        }
        catch (...)
        {
            result.ReleaseWritableBuffer(0);
            throw;
        }
        result.ReleaseWritableBuffer(resultSizeInBytes);
        return result;
    }
}

#endif
