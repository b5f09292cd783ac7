// drovo_wstring: construction, conversion in and out, and the process-wide encodings.
// The string operations live in drovo_wstring_operations.cpp.
#include "Support/drovo_wstring.h"

#include "Support/AppCharEncodingReset.h"
#include "Support/Drovo.h"
#include "Support/DrovoSettingReader.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/ICUConverterSupport.h"
#include "Support/PlatformAbstraction/ICUUtils.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <unicode/unistr.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace Drovo::Support
{
    namespace
    {
        // A conversion whose bound is longer than this is made in room that is not set to zeros.
        constexpr std::size_t ZERO_FILLED_CONVERSION_ROOM = 64 * 1024;

        // Written during start-up under the data-store layer's lock and read by every thread
        // afterwards; atomics keep those reads well-defined at no cost.
        std::atomic<std::int32_t> s_appCharEncoding{ENC_UTF8};
        // Kept apart from the encoding because ENC_UTF8 is both the starting value and a valid
        // setting, so the value alone cannot tell whether it was chosen.
        std::atomic<bool> s_appCharEncodingInitialized{false};
        std::atomic<std::int32_t> s_driverManagerEncoding{ENC_UTF8};
        std::atomic<std::int32_t> s_databaseWCharEncoding{ENC_UTF8};
        // Read by the DatabaseWCharsTag constructor, which refuses to decode until
        // SetDatabaseWCharEncoding has run.
        std::atomic<bool> s_databaseWCharEncodingSet{false};
        std::atomic<std::int32_t> s_databaseCharEncoding{ENC_UTF8};

        EncodingType LoadEncoding(const std::atomic<std::int32_t>& in_encoding)
        {
            // The acquire load pairs with the release stores in the setters, so a thread that sees
            // a new encoding also sees what was written before it.
            return static_cast<EncodingType>(in_encoding.load(std::memory_order_acquire));
        }

        // Until the application encoding is known, narrow text is read as UTF-8, which is only
        // safe for ASCII.
        void CheckOnlyAsciiUsedForAppCharEncodingDataBeforeInitialization(const char* in_buffer,
                                                                          std::int32_t in_lengthInBytes)
        {
            // Once the encoding is initialized the scan is skipped, so later narrow texts pay for
            // one atomic load only.
            if (s_appCharEncodingInitialized.load(std::memory_order_acquire) || (nullptr == in_buffer))
            {
                return;
            }
            // DROVO_NTS marks null-terminated text. Another negative length would become a huge
            // size_t here, so callers must rule it out first.
            const std::size_t length =
                (DROVO_NTS == in_lengthInBytes) ? std::strlen(in_buffer) : static_cast<std::size_t>(in_lengthInBytes);
            for (std::size_t i = 0; i < length; ++i)
            {
                // The cast matters where plain char is signed: the byte 0xE9 would read as -23 and
                // slip past the comparison.
                if (0x80 <= static_cast<unsigned char>(in_buffer[i]))
                {
                    DROVO_THROW(std::runtime_error("drovo_wstring::InitializeAppCharEncoding() not yet called!"));
                }
            }
        }

        // Wide lengths in char16_t units to bytes.
        std::int32_t GetBufferLength(const char16_t* in_buffer, std::int32_t in_length)
        {
            if (nullptr == in_buffer)
            {
                return 0;
            }
            // The marker is passed on as it is, because doubling it would turn it into an
            // ordinary, wrong length.
            if (DROVO_NTS == in_length)
            {
                return DROVO_NTS;
            }
            DROVO_ASSERT(in_length >= 0);
            // Doubled in 64 bits: 1,200,000,000 units make 2,400,000,000 bytes, which is beyond
            // the 32-bit maximum of 2,147,483,647 and would overflow before the narrowing cast saw
            // it.
            return DROVO_NARROWING_CAST(std::int32_t, static_cast<std::int64_t>(in_length) * 2);
        }

        std::int32_t NarrowStrlen(const char* in_string)
        {
            return DROVO_NARROWING_CAST(std::int32_t, std::strlen(in_string));
        }

        std::int32_t WideByteLength(std::size_t in_units)
        {
            // The product is formed in size_t and narrowed once at the end, since Assign takes its
            // length in bytes as 32 bits.
            return DROVO_NARROWING_CAST(std::int32_t, in_units * sizeof(char16_t));
        }
    }

    drovo_wstring::drovo_wstring(const drovo_wstring& in_other) : m_string(nullptr)
    {
        // A null pointer in m_string means null text, which is distinct from an allocated text of
        // length 0. Copying keeps that difference.
        if (nullptr != in_other.m_string)
        {
            m_string = drovo_check_alloc(new icu::UnicodeString(*in_other.m_string));
        }
    }

    drovo_wstring::drovo_wstring(const char* in_string) : m_string(nullptr)
    {
        if (nullptr == in_string)
        {
            return;
        }
        const std::int32_t length = NarrowStrlen(in_string);
        // Checked before converting: a constructor that throws would otherwise leak the new text.
        CheckOnlyAsciiUsedForAppCharEncodingDataBeforeInitialization(in_string, length);
        Assign(in_string, length, GetAppCharEncoding());
    }

    drovo_wstring::drovo_wstring(const char* in_string, std::int32_t in_length) : m_string(nullptr)
    {
        if (nullptr == in_string)
        {
            return;
        }
        // Runs before the ASCII scan, which converts the length to size_t and relies on it being
        // non-negative or DROVO_NTS.
        DROVO_ASSERT((in_length >= 0) || (DROVO_NTS == in_length));
        CheckOnlyAsciiUsedForAppCharEncodingDataBeforeInitialization(in_string, in_length);
        Assign(in_string, in_length, GetAppCharEncoding());
    }

    drovo_wstring::drovo_wstring(const std::string& in_string) : m_string(nullptr)
    {
        // The explicit size keeps zero bytes inside the string, and data() is not null even for an
        // empty string, so Assign does not take its null path.
        const std::int32_t length = DROVO_NARROWING_CAST(std::int32_t, in_string.size());
        CheckOnlyAsciiUsedForAppCharEncodingDataBeforeInitialization(in_string.data(), length);
        Assign(in_string.data(), length, GetAppCharEncoding());
    }

    drovo_wstring::drovo_wstring(const char16_t* in_string) : m_string(nullptr)
    {
        // Assign finds the terminator itself, and a null pointer gives null text. No ASCII check
        // is needed, as the application encoding plays no part in wide input.
        Assign(in_string, DROVO_NTS, ENC_UTF16_LE);
    }

    drovo_wstring::drovo_wstring(const char16_t* in_string, std::int32_t in_lengthInUnits) : m_string(nullptr)
    {
        // The caller counts in UTF-16 units while Assign counts in bytes, so a length of 3 is
        // passed on as 6.
        Assign(in_string, GetBufferLength(in_string, in_lengthInUnits), ENC_UTF16_LE);
    }

    drovo_wstring::drovo_wstring(const std::u16string& in_string) : m_string(nullptr)
    {
        Assign(in_string.data(), WideByteLength(in_string.size()), ENC_UTF16_LE);
    }

    drovo_wstring::drovo_wstring(const void* in_buffer, std::int32_t in_lengthInBytes, EncodingType in_encoding)
        : m_string(nullptr)
    {
        Assign(in_buffer, in_lengthInBytes, in_encoding);
    }

    drovo_wstring::drovo_wstring(const std::uint8_t* in_buffer, std::int32_t in_lengthInBytes) : m_string(nullptr)
    {
        // Bytes given as uint8_t are read as UTF-8 whatever the application encoding is, so this
        // constructor also takes non-ASCII text before initialization.
        Assign(in_buffer, in_lengthInBytes, ENC_UTF8);
    }

    drovo_wstring::drovo_wstring(DatabaseWCharsTag, const void* in_buffer, std::int32_t in_lengthInBytes)
        : m_string(nullptr)
    {
        // Without this test the UTF-8 starting value would be applied silently to data in some
        // other encoding.
        if (!s_databaseWCharEncodingSet.load(std::memory_order_acquire))
        {
            DROVO_THROW(std::runtime_error("drovo_wstring::SetDatabaseWCharEncoding() not yet called!"));
        }
        Assign(in_buffer, in_lengthInBytes, GetDatabaseWCharEncoding());
    }

    drovo_wstring::drovo_wstring(char in_char, std::int32_t in_count) : m_string(nullptr)
    {
        // A negative count is treated as 0 and gives an empty text, not a null one.
        const std::int32_t count = (in_count > 0) ? in_count : 0;
        // The byte is a Latin-1 character: widening a plain char would sign-extend 0x80..0xFF.
        const UChar32 codePoint = static_cast<unsigned char>(in_char);
        m_string = drovo_check_alloc(new icu::UnicodeString(count, codePoint, count));
        // ICU reports a failed buffer allocation by making the string bogus instead of throwing.
        // The text is freed before the report because the destructor does not run for an object
        // whose constructor throws.
        if (m_string->isBogus())
        {
            SetNull();
            drovo_report_alloc_failure();
        }
    }

    drovo_wstring::drovo_wstring(const SqlData& in_data) : m_string(nullptr)
    {
        const SqlTypeMetadata* typeMeta = in_data.GetMetadata();
        DROVO_ASSERT(typeMeta && typeMeta->IsAnyCharacterType());
        // SQL NULL becomes null text, which keeps it apart from a character value of length 0.
        if (in_data.IsNull())
        {
            return;
        }
        const std::int32_t length = DROVO_NARROWING_CAST(std::int32_t, in_data.GetLength());
        // Reading through GetBuffer does not change the holder; it is not const only because
        // holders hand out their bytes for writing as well.
        Assign(const_cast<SqlData&>(in_data).GetBuffer(), length, typeMeta->GetEncoding());
    }

    drovo_wstring::~drovo_wstring()
    {
        delete m_string;
    }

    drovo_wstring& drovo_wstring::operator=(const drovo_wstring& in_other)
    {
        if (this == &in_other)
        {
            return *this;
        }
        // Null is copied as null. Otherwise a text object is created when this one has none, and
        // an existing one is reused.
        if (nullptr == in_other.m_string)
        {
            SetNull();
        }
        else if (nullptr == m_string)
        {
            m_string = drovo_check_alloc(new icu::UnicodeString(*in_other.m_string));
        }
        else
        {
            *m_string = *in_other.m_string;
            // A failed copy leaves a bogus string behind. It is dropped first, so this object
            // holds null text when the failure is reported.
            if (m_string->isBogus())
            {
                SetNull();
                drovo_report_alloc_failure();
            }
        }
        return *this;
    }

    drovo_wstring& drovo_wstring::operator=(drovo_wstring&& io_other) noexcept
    {
        // Moving onto itself must do nothing: the steps below would delete the text and then null
        // the only pointer to it.
        if (this != &io_other)
        {
            delete m_string;
            m_string = io_other.m_string;
            // The source gives up the pointer and becomes null text; otherwise both destructors
            // would delete the same string.
            io_other.m_string = nullptr;
        }
        return *this;
    }

    drovo_wstring& drovo_wstring::operator=(const char* in_string)
    {
        if (nullptr == in_string)
        {
            SetNull();
            return *this;
        }
        const std::int32_t length = NarrowStrlen(in_string);
        // The check comes before Assign, so when it throws the old text is still in place.
        CheckOnlyAsciiUsedForAppCharEncodingDataBeforeInitialization(in_string, length);
        Assign(in_string, length, GetAppCharEncoding());
        return *this;
    }

    drovo_wstring& drovo_wstring::operator=(const std::string& in_string)
    {
        const std::int32_t length = DROVO_NARROWING_CAST(std::int32_t, in_string.size());
        CheckOnlyAsciiUsedForAppCharEncodingDataBeforeInitialization(in_string.data(), length);
        Assign(in_string.data(), length, GetAppCharEncoding());
        return *this;
    }

    drovo_wstring& drovo_wstring::operator=(const char16_t* in_string)
    {
        Assign(in_string, DROVO_NTS, ENC_UTF16_LE);
        return *this;
    }

    drovo_wstring& drovo_wstring::operator=(const std::u16string& in_string)
    {
        Assign(in_string.data(), WideByteLength(in_string.size()), ENC_UTF16_LE);
        return *this;
    }

    // The common path for construction and assignment from raw bytes. It uses the platform's
    // converter when a Platform exists and opens an ICU converter itself otherwise. The length is
    // in bytes, or DROVO_NTS for terminated input.
    void drovo_wstring::Assign(const void* in_buffer, std::int32_t in_lengthInBytes, EncodingType in_encoding)
    {
        // A null buffer gives null text whatever length came with it, so callers need not test the
        // pointer first.
        if (nullptr == in_buffer)
        {
            SetNull();
            return;
        }

        Platform* platform = Platform::GetPlatform();
        if (nullptr != platform)
        {
            platform->GetWStringConverter()->ConvertToWString(in_buffer, in_lengthInBytes, in_encoding, *this);
            return;
        }

        // Before start-up (constants built at load) and after teardown: ICU directly.
        std::int32_t length = in_lengthInBytes;
        if (DROVO_NTS == length)
        {
            // The encoding decides how wide the terminator is. In UTF-16 little-endian "A" is 41
            // 00 00 00, where a plain strlen would stop after one byte instead of two.
            length =
                DROVO_NARROWING_CAST(std::int32_t, EncodingInfo::GetNullTerminatedStringLength(in_buffer, in_encoding));
        }
        DROVO_ASSERT(length >= 0);

        // Opened by name, without an error callback: malformed input becomes ICU's substitute.
        Impl::UniqueUConverter converter = Impl::OpenICUConverter(in_encoding);
        UErrorCode status = U_ZERO_ERROR;
        // The result is built beside the old text and held by a raw pointer, so the failure
        // branches below have to delete it before they leave.
        icu::UnicodeString* converted = drovo_check_alloc(
            new icu::UnicodeString(static_cast<const char*>(in_buffer), length, converter.get(), status));
        // Running out of memory is reported by its own route and is tested first, because
        // U_FAILURE is true for it as well.
        if (U_MEMORY_ALLOCATION_ERROR == status)
        {
            delete converted;
            drovo_report_alloc_failure();
        }
        if (U_FAILURE(status))
        {
            delete converted;
            Impl::ThrowICUConvError(status);
        }
        // The old text goes only after the conversion has succeeded, so an ICU error leaves this
        // object as it was. It also allows an input buffer that lies inside the old text.
        delete m_string;
        m_string = converted;
    }

    void drovo_wstring::SetFromUTF8(const std::string& in_string)
    {
        SetFromUTF8(in_string.data(), DROVO_NARROWING_CAST(std::int32_t, in_string.size()));
    }

    // Decodes through ICU's own UTF-8 reader and uses neither the Platform nor the application
    // encoding, so it works at any stage of the process. Malformed sequences become U+FFFD.
    void drovo_wstring::SetFromUTF8(const char* in_string, std::int32_t in_lengthInBytes)
    {
        DROVO_ASSERT((in_lengthInBytes >= 0) || (DROVO_NTS == in_lengthInBytes));
        std::int32_t length = 0;
        if (nullptr != in_string)
        {
            length = (DROVO_NTS == in_lengthInBytes) ? NarrowStrlen(in_string) : in_lengthInBytes;
        }
        // A null pointer is read as "" with length 0 and yields an empty text, whereas Assign
        // turns null into null text.
        icu::UnicodeString* converted = drovo_check_alloc(new icu::UnicodeString(
            icu::UnicodeString::fromUTF8(icu::StringPiece((nullptr == in_string) ? "" : in_string, length))));
        // The new string is tested before it replaces the old one, so a failed allocation does not
        // cost the present text.
        if (converted->isBogus())
        {
            delete converted;
            drovo_report_alloc_failure();
        }
        delete m_string;
        m_string = converted;
    }

    drovo_wstring drovo_wstring::CreateFromUTF8(const std::string& in_string)
    {
        drovo_wstring result;
        result.SetFromUTF8(in_string);
        return result;
    }

    bool drovo_wstring::IsEmpty() const
    {
        // Null text and text of length 0 both count as empty, and the null test must come first
        // because it guards the call.
        return (nullptr == m_string) || m_string->isEmpty();
    }

    void drovo_wstring::SetNull() noexcept
    {
        delete m_string;
        // Clearing the pointer matters as much as the delete, since the destructor and later
        // assignments delete m_string again.
        m_string = nullptr;
    }

    // Takes ownership: the string must come from new and the caller must not delete it afterwards.
    // Passing null makes this text null.
    void drovo_wstring::AdoptUnicodeString(icu::UnicodeString* in_string) noexcept
    {
        // Being handed the string it already owns must change nothing, or the object would keep a
        // pointer to deleted memory.
        if (in_string != m_string)
        {
            delete m_string;
            m_string = in_string;
        }
    }

    std::string drovo_wstring::GetAsAnsiString(EncodingType in_encoding) const
    {
        // The result is a string of bytes, so encodings with wider code units, such as UTF-16, are
        // not accepted here.
        DROVO_ASSERT(EncodingInfo::GetNumBytesInCodeUnit(in_encoding) == 1);
        // Covers null text too, so m_string can be dereferenced below and the length bound can be
        // asserted to be non-zero.
        if (IsEmpty())
        {
            return std::string();
        }

        Platform* platform = Platform::GetPlatform();
        if (nullptr != platform)
        {
            IWStringConverter* converter = platform->GetWStringConverter();
            // This is an upper bound and not the final size. At three bytes a unit "hello" gets
            // room for 15 bytes, 5 are written, and the result is cut to 5.
            const std::int32_t byteLength = converter->GetUpperBoundLengthAsEncoding(*this, in_encoding);
            DROVO_ASSERT(byteLength);
            bool isTruncated = false;
            // The limit is 65,536 bytes and the test is strict, so a bound of exactly that size
            // still takes the zero-filled path below.
            if (static_cast<std::size_t>(byteLength) > ZERO_FILLED_CONVERSION_ROOM)
            {
                // The bound of a long text (three bytes a unit for UTF-8) is converted into room
                // that is not set to zeros first, and only what was written is kept.
                const std::unique_ptr<char[]> room(new char[static_cast<std::size_t>(byteLength)]);
                const std::int32_t written =
                    converter->ConvertFromWString(*this, room.get(), byteLength, in_encoding, isTruncated);
                DROVO_ASSERT(!isTruncated);
                // Copies by count, so zero characters inside the text survive and the unused tail
                // of the room is left out.
                return std::string(room.get(), static_cast<std::size_t>(written));
            }
            std::string result(static_cast<std::size_t>(byteLength), '\0');
            const std::int32_t written =
                converter->ConvertFromWString(*this, result.data(), byteLength, in_encoding, isTruncated);
            DROVO_ASSERT(!isTruncated);
            // Cuts off the zeros that remain between the written bytes and the bound; without this
            // they would count as part of the text.
            result.resize(static_cast<std::size_t>(written));
            return result;
        }

        // Measure exactly, then convert once; unmappable characters become the converter's
        // substitution bytes.
        Impl::UniqueUConverter converter = Impl::OpenICUConverter(in_encoding);
        UErrorCode status = U_ZERO_ERROR;
        // With no destination and a capacity of 0, ICU only counts the bytes the conversion needs.
        const std::int32_t byteLength = m_string->extract(nullptr, 0, converter.get(), status);
        // A buffer overflow is the expected outcome of measuring with no room, though U_FAILURE
        // counts it as a failure, so it is let through.
        if ((U_BUFFER_OVERFLOW_ERROR != status) && U_FAILURE(status))
        {
            Impl::ThrowICUConvError(status);
        }
        std::string result(static_cast<std::size_t>(byteLength), '\0');
        // The measuring pass used the same converter, so any shift state it left is cleared before
        // the real pass.
        ucnv_reset(converter.get());
        // ICU calls return at once when they are given a failing status, so the overflow from
        // measuring must be cleared.
        status = U_ZERO_ERROR;
        // The capacity is the exact length with no place for a terminator. ICU answers that with a
        // warning, which U_FAILURE does not treat as an error.
        m_string->extract(result.data(), byteLength, converter.get(), status);
        if (U_FAILURE(status))
        {
            Impl::ThrowICUConvError(status);
        }
        return result;
    }

    std::string drovo_wstring::GetAsPlatformString() const
    {
        // GetAsAnsiString needs one-byte code units, which holds because InitializeAppCharEncoding
        // refuses wider encodings.
        return GetAsAnsiString(GetAppCharEncoding());
    }

    std::string drovo_wstring::GetAsUTF8() const
    {
        return GetAsAnsiString(ENC_UTF8);
    }

    std::u16string drovo_wstring::GetAsPlatformWString() const
    {
        if (IsEmpty())
        {
            return std::u16string();
        }

        Platform* platform = Platform::GetPlatform();
        if (nullptr != platform)
        {
            IWStringConverter* converter = platform->GetWStringConverter();
            // The converter counts in bytes and u16string in units: 10 bytes make 5 units, hence
            // the divisions below and the check that the bound is even.
            const std::int32_t byteLength = converter->GetUpperBoundLengthAsEncoding(*this, ENC_UTF16_LE);
            DROVO_ASSERT(byteLength);
            DROVO_ASSERT(byteLength % sizeof(char16_t) == 0);
            std::u16string result(static_cast<std::size_t>(byteLength) / sizeof(char16_t), u'\0');
            bool isTruncated = false;
            const std::int32_t written =
                converter->ConvertFromWString(*this, result.data(), byteLength, ENC_UTF16_LE, isTruncated);
            DROVO_ASSERT(!isTruncated);
            // The written count is in bytes too, so it is halved before it becomes the string's
            // length.
            result.resize(static_cast<std::size_t>(written) / sizeof(char16_t));
            return result;
        }

        // The content already is UTF-16 in host order, which is little-endian here.
        static_assert(std::endian::native == std::endian::little);
        // m_string is not null here, as IsEmpty has already returned for null text. The explicit
        // length keeps zero units inside the text.
        return std::u16string(m_string->getBuffer(), static_cast<std::size_t>(m_string->length()));
    }

    void drovo_wstring::InitializeAppCharEncoding()
    {
        EncodingType encoding = DrovoSettingReader::GetAppCharEncoding();
        if (ENC_INVALID == encoding)
        {
            // Without a setting, applications on this platform speak UTF-8.
            encoding = ENC_UTF8;
        }
        // From here on every narrow text of the process, the driver's own among them, is converted in
        // this encoding: one whose converter this ICU lacks (a name the driver knows, such as the
        // "td_" code pages), or one that cannot carry narrow text (code units wider than a byte, as
        // in UTF-16 and UTF-32, or state carried from byte to byte, as in ISO-2022 and HZ), is
        // refused now with the converter's error, and the encoding stays as it was.
        Impl::OpenICUNarrowConverter(encoding);
        // Reached only when the converter could be opened, so a refused encoding changes neither
        // the stored value nor the flag.
        s_appCharEncoding.store(encoding, std::memory_order_release);
        Platform::LogToStdErr(std::string("drovo_wstring::InitializeAppCharEncoding(): ") +
                              ICUUtils::GetEncoding(encoding));
        // The flag is set last: a thread that sees it as true also sees the encoding stored above
        // and does not decode non-ASCII bytes with the old one.
        s_appCharEncodingInitialized.store(true, std::memory_order_release);
    }

    void ResetAppCharEncoding()
    {
        // The flag falls first, so narrow text is limited to ASCII again before the encoding
        // returns to UTF-8. Texts already converted are not affected.
        s_appCharEncodingInitialized.store(false, std::memory_order_release);
        s_appCharEncoding.store(ENC_UTF8, std::memory_order_release);
    }

    EncodingType drovo_wstring::GetAppCharEncoding()
    {
        return LoadEncoding(s_appCharEncoding);
    }

    bool drovo_wstring::IsAppCharEncodingInitialized()
    {
        return s_appCharEncodingInitialized.load(std::memory_order_acquire);
    }

    void drovo_wstring::SetDriverManagerEncoding(EncodingType in_encoding)
    {
        Platform::LogToStdErr(std::string("drovo_wstring::SetDriverManagerEncoding(") +
                              ICUUtils::GetEncoding(in_encoding) + ")");
        s_driverManagerEncoding.store(in_encoding, std::memory_order_release);
    }

    EncodingType drovo_wstring::GetDriverManagerEncoding()
    {
        return LoadEncoding(s_driverManagerEncoding);
    }

    void drovo_wstring::SetDatabaseWCharEncoding(EncodingType in_encoding)
    {
        // The encoding is stored before the flag, so a constructor that finds the flag set also
        // reads the encoding that belongs to it.
        s_databaseWCharEncoding.store(in_encoding, std::memory_order_release);
        s_databaseWCharEncodingSet.store(true, std::memory_order_release);
    }

    EncodingType drovo_wstring::GetDatabaseWCharEncoding()
    {
        return LoadEncoding(s_databaseWCharEncoding);
    }

    void drovo_wstring::SetDatabaseCharEncoding(EncodingType in_encoding)
    {
        // No flag goes with this one, so a reader gets UTF-8 until a value is stored and cannot
        // tell the default from a choice.
        s_databaseCharEncoding.store(in_encoding, std::memory_order_release);
    }

    EncodingType drovo_wstring::GetDatabaseCharEncoding()
    {
        return LoadEncoding(s_databaseCharEncoding);
    }
}
