#include "Support/PlatformAbstraction/ICUConverterSupport.h"

#include "Support/Drovo.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/PlatformAbstraction/ICUUtils.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Drovo::Support::Impl
{
    // The parameters below are ICU's own names, which are ASCII, and are taken as UTF-8: narrow text in
    // the application's encoding would be converted through a converter of that encoding, which may be
    // the very one that cannot be opened, and the error would never be built.
    namespace
    {
        [[noreturn]] void ThrowConverterNotCreated(const char* in_name)
        {
            const std::vector<drovo_wstring> parameters{drovo_wstring::CreateFromUTF8(in_name)};
            DROVO_THROW(MakeError(SupportMessage::ICUCreateUConverterErr, parameters));
        }
    }

    UniqueUConverter OpenICUConverter(EncodingType in_encoding)
    {
        const char* name = ICUUtils::GetEncoding(in_encoding);
        UErrorCode status = U_ZERO_ERROR;
        UniqueUConverter converter(ucnv_open(name, &status));
        if ((nullptr == converter) || ((U_ZERO_ERROR != status) && (U_AMBIGUOUS_ALIAS_WARNING != status)))
        {
            converter.reset();
            DROVO_TR4CE(1, "ucnv_open() failed with %s", u_errorName(status));
            ThrowConverterNotCreated(name);
        }
        return converter;
    }

    bool IsNarrowTextConverter(const UConverter* in_converter)
    {
        switch (ucnv_getType(in_converter))
        {
            // Each character is a run of bytes that reads the same wherever it stands, and only the
            // character U+0000 writes a zero byte.
            case UCNV_SBCS:
            case UCNV_MBCS:
            case UCNV_LATIN_1:
            case UCNV_UTF8:
            case UCNV_US_ASCII:
            case UCNV_CESU8:
                return true;
            // Code units wider than a byte: characters hold zero bytes (or, for pure double-byte
            // tables, a single zero byte is no character), so no narrow text ends where it should.
            case UCNV_DBCS:
            case UCNV_UTF16_BigEndian:
            case UCNV_UTF16_LittleEndian:
            case UCNV_UTF32_BigEndian:
            case UCNV_UTF32_LittleEndian:
            case UCNV_UTF16:
            case UCNV_UTF32:
                return false;
            // Text that carries state: what a byte means depends on bytes before it (shift bytes,
            // designations announced at the start of each text, windows, deltas, base64 runs, script
            // switches, lead groups), so every converted piece announces itself anew, and a piece
            // cut, joined or read on its own means something else.
            case UCNV_EBCDIC_STATEFUL:
            case UCNV_ISO_2022:
            case UCNV_COMPOUND_TEXT:
            case UCNV_HZ:
            case UCNV_SCSU:
            case UCNV_BOCU1:
            case UCNV_UTF7:
            case UCNV_IMAP_MAILBOX:
            case UCNV_ISCII:
            case UCNV_LMBCS_1:
            case UCNV_LMBCS_2:
            case UCNV_LMBCS_3:
            case UCNV_LMBCS_4:
            case UCNV_LMBCS_5:
            case UCNV_LMBCS_6:
            case UCNV_LMBCS_8:
            case UCNV_LMBCS_11:
            case UCNV_LMBCS_16:
            case UCNV_LMBCS_17:
            case UCNV_LMBCS_18:
            case UCNV_LMBCS_19:
                return false;
            // Never the kind of an open converter.
            case UCNV_UNSUPPORTED_CONVERTER:
            case UCNV_NUMBER_OF_SUPPORTED_CONVERTER_TYPES:
                return false;
        }
        // A kind of a later ICU, of which nothing is known: refused until it is listed above.
        return false;
    }

    namespace
    {
        // The narrow encodings of the language a refused encoding is made for, as advice: ICU's
        // stateful forms name theirs (ISO_2022,locale=ko; ISO-2022-CN; HZ-GB-2312 for Chinese).
        // An encoding of no one language gets the advice for Japanese text, the first it had.
        std::string NarrowEncodingsOfTheLanguage(const std::string& in_icuName, UConverterType in_kind)
        {
            const auto names = [&in_icuName](const char* in_part)
            { return std::string::npos != in_icuName.find(in_part); };
            if (names("locale=ko"))
            {
                return "for Korean text EUC-KR";
            }
            if ((UCNV_HZ == in_kind) || names("locale=zh") || names("ISO-2022-CN") || names("HZ"))
            {
                // GBK and not GB18030: the encoding table holds no GB18030, so advice naming it
                // sent the user to a second refusal.
                return "for Chinese text GBK";
            }
            return "for Japanese text EUC-JP or Shift_JIS";
        }
    }

    UniqueUConverter OpenICUNarrowConverter(EncodingType in_encoding)
    {
        UniqueUConverter converter = OpenICUConverter(in_encoding);
        if (!IsNarrowTextConverter(converter.get()))
        {
            const char* name = ICUUtils::GetEncoding(in_encoding);
            const UConverterType kind = ucnv_getType(converter.get());
            DROVO_TR4CE(1, "%s (converter kind %d) cannot carry narrow text", name, static_cast<int>(kind));
            // The refusal is read where no message file can be: at the first environment, before the
            // encoding of narrow text is settled. So it is written out whole here, naming the
            // encoding as users know it (the IANA name, "ISO-2022-JP") beside ICU's.
            UErrorCode status = U_ZERO_ERROR;
            const char* known = ucnv_getStandardName(name, "IANA", &status);
            if (U_FAILURE(status) || (nullptr == known))
            {
                status = U_ZERO_ERROR;
                known = ucnv_getStandardName(name, "MIME", &status);
            }
            std::string named = "\"" + std::string((U_SUCCESS(status) && (nullptr != known)) ? known : name) + "\"";
            if ((U_SUCCESS(status) && (nullptr != known)) && (std::string(known) != name))
            {
                named += " (ICU's " + std::string(name) + ")";
            }
            const bool wide = (UCNV_DBCS == kind) || (UCNV_UTF16_BigEndian == kind) ||
                              (UCNV_UTF16_LittleEndian == kind) || (UCNV_UTF32_BigEndian == kind) ||
                              (UCNV_UTF32_LittleEndian == kind) || (UCNV_UTF16 == kind) || (UCNV_UTF32 == kind);
            const std::string why =
                wide ? "its code units are wider than a byte, so narrow text, which ends at its first zero byte, "
                       "cannot hold it"
                     : "its text carries state from byte to byte (shift sequences announced at the start of a "
                       "text), so a piece of narrow text the driver passes on, cut or joined, means something "
                       "else";
            DROVO_THROW(ErrorException(
                drovo_wstring::CreateFromUTF8("The ANSI encoding " + named + " cannot be used: " + why +
                                              ". A narrow encoding serves instead: UTF-8, or " +
                                              NarrowEncodingsOfTheLanguage((nullptr != name) ? name : "", kind) + "."),
                3091));
        }
        return converter;
    }

    void ThrowICUConvError(UErrorCode in_status)
    {
        const std::vector<drovo_wstring> parameters{
            drovo_wstring::CreateFromUTF8(std::to_string(static_cast<long long>(in_status))),
            drovo_wstring::CreateFromUTF8(u_errorName(in_status))};
        DROVO_THROW(MakeError(SupportMessage::ICUConvError, parameters));
    }
}
