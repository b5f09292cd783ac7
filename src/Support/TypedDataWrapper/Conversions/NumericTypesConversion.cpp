#include "Support/TypedDataWrapper/Conversions/NumericTypesConversion.h"

#include "Support/DrovoAbort.h"
#include "Support/NarrowingCast.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Tools/bytecopy.h"
#include "Tools/trace.h"

#include <limits>
#include <memory>
#include <string>

namespace Drovo::Support
{
    namespace
    {
        // Narrow texts up to this size are built on the stack.
        constexpr std::size_t STACK_TEXT_SIZE = 160;

        // The zero value: "0", or a point and up to S zeros with an optional leading "0".
        // The length of a zero's text with room for all of it: "0", ".00" or "0.00".
        std::int64_t ZeroTextLength(std::int32_t in_scale, bool in_leadingZero, bool in_plainZero)
        {
            const bool fractionWanted = (0 < in_scale) && !in_plainZero;
            if (!fractionWanted)
            {
                return 1;
            }
            return (in_leadingZero ? 1 : 0) + 1 + in_scale;
        }

        void WriteZero(std::int32_t in_scale, char* out_target, std::int64_t* io_targetLength,
                       IConversionListener* in_listener, bool in_leadingZero, bool in_plainZero, std::int64_t in_t)
        {
            const std::int64_t capacity = *io_targetLength;
            const std::int64_t room = capacity - in_t;
            const bool fractionWanted = (0 < in_scale) && !in_plainZero;
            std::int64_t written = 0;
            bool truncated = false;
            if (!fractionWanted || in_leadingZero || (1 == room))
            {
                out_target[written++] = '0';
            }
            if (fractionWanted)
            {
                if (written < room)
                {
                    out_target[written++] = '.';
                    std::int64_t zeros = 0;
                    while ((written < room) && (zeros < in_scale))
                    {
                        out_target[written++] = '0';
                        ++zeros;
                    }
                    truncated = zeros < in_scale;
                }
                else
                {
                    truncated = true;
                }
            }
            if (1 == in_t)
            {
                out_target[written] = '\0';
            }
            *io_targetLength = written;
            if (truncated)
            {
                in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION());
            }
        }

        IWStringConverter* GetConverter()
        {
            Platform* platform = Platform::GetPlatform();
            DROVO_ASSERT(nullptr != platform);
            return platform->GetWStringConverter();
        }
    }

    bool NumericTypesConversion::ConvertExactNumericToChar(const ZIVExactNumericType& in_value, char* out_target,
                                                           std::int64_t* io_targetLength,
                                                           IConversionListener* in_listener, bool in_leadingZero,
                                                           bool in_plainZero, bool in_nullTerminate)
    {
        const std::int64_t capacity = *io_targetLength;
        const std::int64_t t = in_nullTerminate ? 1 : 0;
        const std::int64_t precision = in_value.GetPrecision();
        const std::int64_t scale = in_value.GetScale();
        const bool isNegative = !in_value.IsNonNegative();
        const bool isZero = in_value.IsZero();

        std::int64_t minimum = 1;
        if (!isZero)
        {
            if (scale <= 0)
            {
                minimum = precision;
            }
            else if (scale < precision)
            {
                minimum = precision - scale;
            }
            if (isNegative && (scale < precision))
            {
                ++minimum;
            }
        }
        const std::int64_t required = minimum + t;
        if (capacity < required)
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            return false;
        }
        if (nullptr == out_target)
        {
            // The length of the whole text, as a buffer large enough would receive it.
            *io_targetLength = isZero ? ZeroTextLength(static_cast<std::int32_t>(scale), in_leadingZero, in_plainZero)
                                      : static_cast<std::int64_t>(in_value.ToString(in_leadingZero).size());
            return true;
        }
        if (isZero)
        {
            WriteZero(static_cast<std::int32_t>(scale), out_target, io_targetLength, in_listener, in_leadingZero,
                      in_plainZero, t);
            return true;
        }
        const std::string text = in_value.ToString(in_leadingZero);
        const std::int64_t length = static_cast<std::int64_t>(text.size());
        if (length + t <= capacity)
        {
            drovo_memcpy(out_target, static_cast<std::size_t>(capacity), text.data(), static_cast<std::size_t>(length));
            if (1 == t)
            {
                out_target[length] = '\0';
            }
            *io_targetLength = length;
            return true;
        }

        // Only fraction digits are cut (the whole digits fit, as checked above); a point left
        // last goes too.
        std::int64_t kept = capacity - t;
        const std::size_t point = text.find('.');
        if ((std::string::npos != point) && (kept == static_cast<std::int64_t>(point) + 1))
        {
            --kept;
        }
        // A value below one whose cut keeps no digit at all (".", "-", "-."): only its whole
        // part, 0, is written.
        if (text.find_first_of("0123456789") >= static_cast<std::size_t>(kept))
        {
            out_target[0] = '0';
            if (1 == t)
            {
                out_target[1] = '\0';
            }
            *io_targetLength = 1;
            in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION());
            return true;
        }
        drovo_memcpy(out_target, static_cast<std::size_t>(capacity), text.data(), static_cast<std::size_t>(kept));
        if (1 == t)
        {
            out_target[kept] = '\0';
        }
        *io_targetLength = kept;
        in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION());
        return true;
    }

    void NumericTypesConversion::ConvertExactNumericToWChar(const ZIVExactNumericType& in_value, void* out_target,
                                                            std::int64_t* io_targetLength, EncodingType in_encoding,
                                                            IConversionListener* in_listener, bool in_leadingZero,
                                                            bool in_plainZero, bool in_nullTerminate)
    {
        try
        {
            const std::int64_t capacity = *io_targetLength;
            const std::int64_t unit = EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
            const std::int64_t narrowCapacity = (capacity < 0) ? 0 : (capacity / unit);

            char stackText[STACK_TEXT_SIZE];
            std::unique_ptr<char[]> heapText;
            char* narrowText = nullptr;
            if (0 < narrowCapacity)
            {
                if (narrowCapacity <= static_cast<std::int64_t>(STACK_TEXT_SIZE))
                {
                    narrowText = stackText;
                }
                else
                {
                    heapText.reset(new char[static_cast<std::size_t>(narrowCapacity)]);
                    narrowText = heapText.get();
                }
            }

            std::int64_t narrowLength = narrowCapacity;
            if (!ConvertExactNumericToChar(in_value, narrowText, &narrowLength, in_listener, in_leadingZero,
                                           in_plainZero, in_nullTerminate))
            {
                return;
            }
            const std::uint32_t characters = DROVO_NARROWING_CAST(std::uint32_t, narrowLength);
            *io_targetLength = static_cast<std::int64_t>(characters) * unit;
            if (nullptr == out_target)
            {
                return;
            }
            const std::int32_t wideCapacity = (std::numeric_limits<std::int32_t>::max() < capacity)
                                                  ? std::numeric_limits<std::int32_t>::max()
                                                  : static_cast<std::int32_t>(capacity);
            if (!GetConverter()->ConvertFromASCIIString(narrowText, static_cast<std::int32_t>(characters), out_target,
                                                        wideCapacity, in_encoding, in_nullTerminate))
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            }
        }
        catch (...)
        {
            DROVO_TR4CE(1, "Rethrowing current exception");
            throw;
        }
    }

    template <std::int32_t S>
    void SqlToCFunctor<S, ZIV_C_CHAR, std::enable_if_t<IsExactToCSource(S)>>::operator()(
        const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        NumericTypesConversion::ConvertExactNumericToChar(*static_cast<const ZIVExactNumericType*>(in_source),
                                                          static_cast<char*>(out_target), io_targetLength, in_listener,
                                                          m_leadingZero, m_plainZero, true);
    }

    template <std::int32_t S>
    void SqlToCFunctor<S, ZIV_C_WCHAR, std::enable_if_t<IsExactToCSource(S)>>::operator()(
        const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        NumericTypesConversion::ConvertExactNumericToWChar(*static_cast<const ZIVExactNumericType*>(in_source),
                                                           out_target, io_targetLength, m_encoding, in_listener,
                                                           m_leadingZero, m_plainZero, true);
    }

    template class SqlToCFunctor<ZIV_SQL_NUMERIC, ZIV_C_CHAR>;
    template class SqlToCFunctor<ZIV_SQL_DECIMAL, ZIV_C_CHAR>;
    template class SqlToCFunctor<ZIV_SQL_NUMERIC, ZIV_C_WCHAR>;
    template class SqlToCFunctor<ZIV_SQL_DECIMAL, ZIV_C_WCHAR>;
}
