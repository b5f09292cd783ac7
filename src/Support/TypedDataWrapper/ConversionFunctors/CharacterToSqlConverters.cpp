// SQL_C_CHAR and SQL_C_WCHAR parameters. Text goes into a character column unchanged when the two
// encodings are equal and transcoded otherwise; text longer than the column is refused whole.
// Binary columns take hexadecimal text. Every other column reads the text with the parser of its
// type, in parameter mode (digits or a time of day that would be lost are errors); wide text is
// first narrowed to one byte per code unit, and a character above 255 is an invalid character.
#include "Support/Exceptions/SupportException.h"
#include "Support/IntervalParser/IntervalParserFacade.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/IWideStreamConverter.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverter.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverterFamilies.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlFunctorSupport.h"
#include "Support/TypedDataWrapper/ConversionFunctors/HexTextToBinary.h"
#include "Support/TypedDataWrapper/Conversions/CharToCharFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToDateTimeFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToDouble.h"
#include "Support/TypedDataWrapper/Conversions/CharToGuidFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToInterval.h"
#include "Support/TypedDataWrapper/Conversions/CharToNumeric.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVDayHourInterval.h"
#include "Support/TypedDataWrapper/ZIVDayMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVDaySecondInterval.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"
#include "Support/TypedDataWrapper/ZIVHourMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVHourSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"
#include "Support/TypedDataWrapper/ZIVYearMonthInterval.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Drovo::Support
{
    namespace
    {
        // This is both the cap on an interval's leading field precision and the value used when
        // the column gives none; LeadingPrecisionOf applies both rules.
        constexpr std::uint64_t MAX_LEADING_PRECISION = 9;
        constexpr std::int16_t MAX_FRACTION_DIGITS = 9;

        // Bytes a character column holds: its length in characters times the widest character of
        // its encoding; 0 (no length) means no limit.
        std::uint64_t CharacterCapacity(const SqlTypeMetadata& in_target)
        {
            // The length comes from the metadata as a count of characters, while the functors
            // compare byte lengths, so it has to be multiplied before use. A column of 10
            // characters in an encoding whose widest character takes 4 bytes gives 40.
            const std::uint64_t length = in_target.GetLengthOrIntervalPrecision();
            // The floor of 1 guards the division below: a width of 0 would divide by zero, and a
            // negative one would turn into a huge unsigned number.
            const std::uint64_t widest =
                static_cast<std::uint64_t>(std::max(1, EncodingInfo::GetMaxBytesPerChar(in_target.GetEncoding())));
            // The division tests for overflow before the product is formed, because an unsigned
            // product would wrap round to a small capacity and refuse text that fits. A length too
            // large to multiply becomes the largest 64-bit value instead. A length of 0 never
            // meets the test and yields 0, which the callers read as no limit.
            return (std::numeric_limits<std::uint64_t>::max() / widest < length)
                       ? std::numeric_limits<std::uint64_t>::max()
                       : length * widest;
        }

        // Lengths are computed unsigned here but handed out signed. A plain cast of a value above
        // the signed maximum would come out negative, so such a value is held at that maximum.
        std::int64_t AsPreset(std::uint64_t in_length)
        {
            constexpr std::uint64_t LIMIT = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            return static_cast<std::int64_t>(std::min(in_length, LIMIT));
        }

        // Clamps the column's precision to 0 through 9 digits, so that the time, timestamp and
        // interval parsers get a usable count whatever the metadata holds: -1 becomes 0, 3 stays 3
        // and 12 becomes 9.
        std::int16_t FractionDigits(const SqlTypeMetadata& in_target)
        {
            return std::clamp<std::int16_t>(in_target.GetPrecision(), 0, MAX_FRACTION_DIGITS);
        }

        // Passes the posts on and remembers that there was one.
        class NotingListener : public IConversionListener
        {
        public:
            // The next listener is called without a null check, so it must exist and must outlive
            // this object. The transcoding functor meets this by creating the wrapper on the stack
            // for a single conversion.
            explicit NotingListener(IConversionListener* in_next) : m_next(in_next) {}

            void Post(const ConversionResult& in_result) override
            {
                // Every post counts, whatever its state, so a mere warning also makes HasPosted
                // true. The flag is never reset, which means that a new object is needed for each
                // value.
                m_posted = true;
                m_next->Post(in_result);
            }

            bool HasPosted() const { return m_posted; }

        private:
            // The wrapper only borrows this pointer; it belongs to whoever started the conversion.
            IConversionListener* m_next;
            bool m_posted = false;
        };

        // The interval reader reports a lower field or fraction digits it had to drop as a
        // fractional truncation, which is right for a value read back; a parameter so cut would be
        // stored as something the application never wrote, so here the loss is an interval field
        // overflow (22015), in the direction of the value's sign.
        class IntervalLossListener : public IConversionListener
        {
        public:
            explicit IntervalLossListener(IConversionListener* in_next) : m_next(in_next) {}

            void Post(const ConversionResult& in_result) override
            {
                // Only a fractional truncation is rewritten. All other results, such as a syntax
                // error or an overflow the parser found itself, go on unchanged and exactly once.
                if (CONV_FRACTIONAL_TRUNCATION != in_result.GetConversionState())
                {
                    m_next->Post(in_result);
                    return;
                }
                // The sign is recovered from the rounding direction, because the result does not
                // carry the value itself. Dropping digits moves a value towards zero: -1.5 cut to
                // -1 has gone up, so rounded up means negative and is reported as too small, while
                // 1.5 cut to 1 has gone down and is reported as too large.
                const bool negative = (TRUNCATION_ROUNDED_UP == in_result.GetFractionalTruncationInfo());
                m_next->Post(
                    ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(negative ? OVERFLOW_TOO_SMALL : OVERFLOW_TOO_LARGE));
            }

        private:
            IConversionListener* m_next;
        };
    }

    // The source side the two rows share: narrow text as it is, wide text narrowed first.
    namespace CharacterSource
    {
        // Each parsing functor holds one of these and hands it a lambda, so the lambdas deal with
        // single-byte text alone and need no branch for wide input. It keeps no state from one
        // value to the next.
        class Text
        {
        public:
            // Width is decided by the C type of the cell, not by the encoding. The encoding is
            // kept as well because narrowing needs it to read the code units.
            Text(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source)
                : m_isWide(ZIV_C_WCHAR == in_cell.m_cType), m_encoding(in_source.GetEncoding())
            {
            }

            // Runs in_body(text, characters) over the value's single-byte text; posts
            // "InvalidCharValForCast" instead when wide text holds a character above 255.
            template <typename Body>
            void With(const void* in_source, std::int64_t in_sourceLength, IConversionListener* in_listener,
                      Body&& in_body) const
            {
                // The length is checked before it is cast to size_t, where a negative number would
                // become an enormous one.
                CheckCToSqlSourceLength(in_sourceLength);
                if (!m_isWide)
                {
                    // Narrow text is passed on in place without a copy. It comes with an explicit
                    // length, so the body must not count on a terminating zero.
                    in_body(static_cast<const char*>(in_source), static_cast<std::size_t>(in_sourceLength));
                }
                else
                {
                    // The narrowed text is held by this local object, so the pointer given to
                    // in_body is good only until the call returns, and a body must not keep it.
                    // The source length is in bytes, whereas the length handed on counts
                    // characters: 20 bytes of text with two-byte code units become 10 characters.
                    const NarrowedText narrow(in_source, in_sourceLength, m_encoding);
                    if (nullptr == narrow.Get())
                    {
                        // The body is not run on this path, so the target is left untouched and
                        // the target length keeps what was stored before With was called. That is
                        // why the fixed-size functors below set their length first.
                        in_listener->Post(ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
                        return;
                    }
                    in_body(narrow.Get(), narrow.GetLength());
                }
            }

            EncodingType GetEncoding() const { return m_encoding; }

        private:
            bool m_isWide;
            EncodingType m_encoding;
        };
    }

    // Text into a column of the same encoding: a plain copy; text longer than the column is
    // refused whole and nothing is stored.
    class CToSqlCharCopyFunctor
    {
    public:
        // The source metadata is ignored: this functor is chosen only for equal encodings, where
        // bytes can be compared with bytes. The working length is 0 until UpdateWorkingLength has
        // run.
        CToSqlCharCopyFunctor(const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
            : m_maxLength(CharacterCapacity(in_target)), m_workingLength(0)
        {
        }

        // This has to run for each value before GetPresetLength or the conversion itself, since
        // both rely on the length it stores.
        void UpdateWorkingLength(std::int64_t in_sourceLength)
        {
            CheckCToSqlSourceLength(in_sourceLength);
            const std::uint64_t length = static_cast<std::uint64_t>(in_sourceLength);
            // The smaller of text and column wins, and a column limit of 0 is skipped so that it
            // does not cut everything to nothing. With a capacity of 40 bytes, 12 bytes of text
            // give 12 and 100 bytes give 40.
            m_workingLength = ((0 != m_maxLength) && (m_maxLength < length)) ? m_maxLength : length;
        }

        std::int64_t GetPresetLength() const { return AsPreset(m_workingLength); }

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const
        {
            *io_targetLength = GetPresetLength();
            // The length stored just above is the room on offer, not yet the result. When the text
            // was longer than the column the two differ, for instance 100 source bytes against 40,
            // and the helper refuses the value rather than copying the first 40.
            CopyWholeOrRefuse(in_source, in_sourceLength, out_target, io_targetLength, in_listener);
        }

    private:
        std::uint64_t m_maxLength;
        std::uint64_t m_workingLength;
    };

    // Text into a column of another encoding, through a stream converter kept between values. The
    // target is reserved for the worst case and shrinks to the bytes written; text that does not
    // fit is refused and leaves the value empty.
    class CToSqlCharTranscodeFunctor
    {
    public:
        // The encodings and the capacity are copied out of the metadata here, so the conversion
        // does not go back to it for each value. The stream converter starts empty.
        CToSqlCharTranscodeFunctor(const SqlCTypeMetadata& in_source, const SqlTypeMetadata& in_target)
            : m_maxLength(CharacterCapacity(in_target)), m_sourceEncoding(in_source.GetEncoding()),
              m_targetEncoding(in_target.GetEncoding()), m_workingLength(0)
        {
        }

        void UpdateWorkingLength(std::int64_t in_sourceLength)
        {
            CheckCToSqlSourceLength(in_sourceLength);
            // The number of bytes the text will need is not known until it has been transcoded, so
            // the reservation uses an upper estimate made from the source length and the two
            // encodings.
            const std::uint64_t worst = EncodingInfo::ConvertByteLength(static_cast<std::size_t>(in_sourceLength),
                                                                        m_sourceEncoding, m_targetEncoding);
            // The estimate is held to the column's capacity: if the worst case is 60 bytes and the
            // column holds 40, 40 are reserved. This alone refuses nothing, because the text may
            // still turn out to need only 30.
            m_workingLength = ((0 != m_maxLength) && (m_maxLength < worst)) ? m_maxLength : worst;
        }

        std::int64_t GetPresetLength() const { return AsPreset(m_workingLength); }

        // Unlike the copying functor, this one reads *io_targetLength on entry as the room in the
        // target, so the caller must have set it to the bytes reserved. It is not const because it
        // passes on the member m_converter, so one instance must not convert two values at the
        // same time.
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener)
        {
            // The transcoder may have written part of the text before it reports a problem, so the
            // number of bytes written cannot show whether the value is complete. The wrapper notes
            // any post, and the length then becomes 0, so that a half-converted text does not pass
            // for a value.
            NotingListener listener(in_listener);
            std::int64_t written = 0;
            TranscodeCharacterData(in_source, in_sourceLength, m_sourceEncoding, out_target, *io_targetLength,
                                   m_targetEncoding, &written, nullptr, false, true, m_converter, &listener);
            *io_targetLength = listener.HasPosted() ? 0 : written;
        }

    private:
        std::uint64_t m_maxLength;
        EncodingType m_sourceEncoding;
        EncodingType m_targetEncoding;
        std::uint64_t m_workingLength;
        AutoPtr<IWideStreamConverter> m_converter;
    };

    // The choice is made once, when the converter is created, and not for each value. Only the
    // encodings decide it, so the same function serves narrow and wide C types. Both metadata
    // pointers are dereferenced at once and must not be null.
    AutoPtr<ICToSqlConverter> CreateCToSqlCharConverter(SqlCTypeMetadata* in_source, SqlTypeMetadata* in_target,
                                                        IConversionFlagsSource* in_flags)
    {
        // Equal encodings copy whatever the width of their code units: lengths are in bytes.
        if (in_source->GetEncoding() == in_target->GetEncoding())
        {
            return NewCToSqlConverter<CToSqlCharCopyFunctor>(*in_source, *in_target, in_flags);
        }
        // The transcoding functor has a state of its own, the stream converter, so it is the
        // costlier choice and is taken only when the encodings differ.
        return NewCToSqlConverter<CToSqlCharTranscodeFunctor>(*in_source, *in_target, in_flags);
    }

    namespace
    {
        // Hexadecimal text into a binary column: two digits a byte, at most the column's length.
        class TextToBinary
        {
        public:
            // The width of a code unit is stored because UpdateWorkingLength sees the raw byte
            // length, before Text has narrowed anything.
            TextToBinary(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source, const SqlTypeMetadata& in_target)
                : m_text(in_cell, in_source), m_maxLength(in_target.GetLengthOrIntervalPrecision()),
                  m_unitWidth(EncodingInfo::GetNumBytesInCodeUnit(in_source.GetEncoding())), m_workingLength(0)
            {
            }

            void UpdateWorkingLength(std::int64_t in_sourceLength)
            {
                CheckCToSqlSourceLength(in_sourceLength);
                // Each output byte takes two digits, and each digit takes one code unit. Twenty
                // bytes of text give 10 bytes with one-byte units and 5 with two-byte units. The
                // division rounds down, so an odd last digit reserves no room; whether it is
                // accepted is left to ConvertHexTextToBinary.
                const std::uint64_t pairs = static_cast<std::uint64_t>(in_sourceLength) / (2u * m_unitWidth);
                // A column length of 0 means no limit, as for character columns, but here the
                // length is already in bytes and needs no widening.
                m_workingLength = ((0 != m_maxLength) && (m_maxLength <= pairs)) ? m_maxLength : pairs;
            }

            std::int64_t GetPresetLength() const { return AsPreset(m_workingLength); }

            void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                            std::int64_t* io_targetLength, IConversionListener* in_listener) const
            {
                // The room comes from the last UpdateWorkingLength call, not from the value
                // arriving in *io_targetLength. The parser gets it along with the full text, so it
                // can tell when there are more digits than the column takes.
                const std::int64_t capacity = GetPresetLength();
                m_text.With(in_source, in_sourceLength, in_listener,
                            [&](const char* in_text, std::size_t in_length)
                            {
                                *io_targetLength = ConvertHexTextToBinary(
                                    in_text, in_length, static_cast<std::uint8_t*>(out_target), capacity, in_listener);
                            });
            }

        private:
            CharacterSource::Text m_text;
            std::uint64_t m_maxLength;
            std::uint8_t m_unitWidth;
            std::uint64_t m_workingLength;
        };

        // The stored length is always one byte and is set before the text is read, so it is also
        // right when wide text is refused and the lambda does not run. GetPresetLength comes from
        // the base class, as in the other fixed-size functors.
        class TextToBit : public CToSqlFixedSizeTarget
        {
        public:
            TextToBit(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source, const SqlTypeMetadata&)
                : CToSqlFixedSizeTarget(in_cell), m_text(in_cell, in_source)
            {
            }

            void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                            std::int64_t* io_targetLength, IConversionListener* in_listener) const
            {
                *io_targetLength = 1;
                m_text.With(
                    in_source, in_sourceLength, in_listener,
                    [&](const char* in_text, std::size_t in_length)
                    { ConvertCharToBit(in_text, in_length, static_cast<std::uint8_t*>(out_target), in_listener); });
            }

        private:
            CharacterSource::Text m_text;
        };

        // NUMERIC takes the column's precision and scale, DECIMAL its scale. A column without a
        // precision bounds nothing but the scale.
        class TextToExact : public CToSqlFixedSizeTarget
        {
        public:
            // Precision and scale are copied here and applied after parsing, since the parser
            // itself is not told about the column.
            TextToExact(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source, const SqlTypeMetadata& in_target)
                : CToSqlFixedSizeTarget(in_cell), m_text(in_cell, in_source),
                  m_isNumeric(ZIV_SQL_NUMERIC == in_cell.m_sqlType), m_precision(in_target.GetPrecision()),
                  m_scale(in_target.GetScale())
            {
            }

            void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                            std::int64_t* io_targetLength, IConversionListener* in_listener) const
            {
                *io_targetLength = sizeof(ZIVExactNumericType);
                m_text.With(in_source, in_sourceLength, in_listener,
                            [&](const char* in_text, std::size_t in_length)
                            {
                                // The value is parsed directly into the target, which is used as
                                // an existing ZIVExactNumericType; nothing here constructs one, so
                                // the buffer must already hold it.
                                ZIVExactNumericType& value = *static_cast<ZIVExactNumericType*>(out_target);
                                // The parser has the listener and reports its own failures.
                                // Returning here keeps an unusable value from being scaled and
                                // from being reported a second time.
                                if (!ConvertCharToExactNumeric(in_text, in_length, value, in_listener))
                                {
                                    return;
                                }
                                // Only the fitting to the column is inside the try block. An
                                // exception thrown while parsing is not taken for a value out of
                                // range and goes up to the caller.
                                try
                                {
                                    bool truncated = false;
                                    // Adjust needs a real precision to check against, so a NUMERIC
                                    // column with precision 0 takes the same path as DECIMAL and
                                    // is only rescaled. A value that already has the right scale
                                    // is then left alone.
                                    if (m_isNumeric && (0 < m_precision))
                                    {
                                        // Adjust reports lost digits through its last argument,
                                        // whereas SetScale returns them as its result; both end up
                                        // in the same flag. With scale 2, the text 1.239 loses its
                                        // 9 and sets it.
                                        value.Adjust(m_precision, m_scale, &truncated);
                                    }
                                    else if (value.GetScale() != m_scale)
                                    {
                                        truncated = value.SetScale(m_scale);
                                    }
                                    // Parameter mode: a fraction digit the column's scale cannot keep
                                    // is refused, as it is for integer columns, never dropped silently.
                                    if (truncated)
                                    {
                                        // The value in the target has already been cut when this
                                        // is posted, so the post, not the content of the target,
                                        // tells the caller that the parameter is refused.
                                        in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION_ERROR());
                                    }
                                }
                                catch (const SupportException&)
                                {
                                    // A value that does not fit the column makes the library
                                    // throw. It is turned into a post here, with the value passed
                                    // along so that the report can follow its sign; other kinds of
                                    // exception are not caught.
                                    PostSignedOutOfRange(value, in_listener);
                                }
                            });
            }

        private:
            CharacterSource::Text m_text;
            bool m_isNumeric;
            std::int16_t m_precision;
            std::int16_t m_scale;
        };

        class TextToInteger : public CToSqlFixedSizeTarget
        {
        public:
            // The SQL type is kept because one class serves all integer columns, and the storage
            // type is chosen from it for each value.
            TextToInteger(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source, const SqlTypeMetadata&)
                : CToSqlFixedSizeTarget(in_cell), m_text(in_cell, in_source), m_sqlType(in_cell.m_sqlType)
            {
            }

            void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                            std::int64_t* io_targetLength, IConversionListener* in_listener) const
            {
                *io_targetLength = GetPresetLength();
                m_text.With(in_source, in_sourceLength, in_listener,
                            [&](const char* in_text, std::size_t in_length)
                            {
                                // The storage type must match the size the base class gives for
                                // the column, because Parse writes a whole Storage through an
                                // untyped pointer: one byte for ZIV_SQL_STINYINT, eight for
                                // ZIV_SQL_SBIGINT. A wrong pairing would overrun the target or
                                // leave part of it unset.
                                switch (m_sqlType)
                                {
                                    case ZIV_SQL_STINYINT:
                                        return Parse<std::int8_t>(in_text, in_length, out_target, in_listener);
                                    case ZIV_SQL_UTINYINT:
                                        return Parse<std::uint8_t>(in_text, in_length, out_target, in_listener);
                                    case ZIV_SQL_SSMALLINT:
                                        return Parse<std::int16_t>(in_text, in_length, out_target, in_listener);
                                    case ZIV_SQL_USMALLINT:
                                        return Parse<std::uint16_t>(in_text, in_length, out_target, in_listener);
                                    case ZIV_SQL_SINTEGER:
                                        return Parse<std::int32_t>(in_text, in_length, out_target, in_listener);
                                    case ZIV_SQL_UINTEGER:
                                        return Parse<std::uint32_t>(in_text, in_length, out_target, in_listener);
                                    case ZIV_SQL_SBIGINT:
                                        return Parse<std::int64_t>(in_text, in_length, out_target, in_listener);
                                    // Unsigned 64-bit columns arrive here by elimination. An
                                    // integer type newly admitted by IsIntegerSqlType would too,
                                    // and would be written as eight bytes unless it gets a case of
                                    // its own.
                                    default:
                                        return Parse<std::uint64_t>(in_text, in_length, out_target, in_listener);
                                }
                            });
            }

        private:
            template <typename Storage>
            static void Parse(const char* in_text, std::size_t in_length, void* out_target,
                              IConversionListener* in_listener)
            {
                // The true selects parameter mode: text such as 12.5 for an integer column is an
                // error, not a 12 with a warning.
                ConvertCharToInteger<Storage>(in_text, in_length, true, static_cast<Storage*>(out_target), in_listener);
            }

            CharacterSource::Text m_text;
            std::int32_t m_sqlType;
        };

        class TextToApproximate : public CToSqlFixedSizeTarget
        {
        public:
            // REAL is the only approximate type stored in single precision, so the test is for
            // that one and all the others count as double.
            TextToApproximate(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source, const SqlTypeMetadata&)
                : CToSqlFixedSizeTarget(in_cell), m_text(in_cell, in_source),
                  m_isDouble(ZIV_SQL_REAL != in_cell.m_sqlType)
            {
            }

            void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                            std::int64_t* io_targetLength, IConversionListener* in_listener) const
            {
                *io_targetLength = GetPresetLength();
                // The target is passed untyped, so m_isDouble alone tells the parser how many
                // bytes to write. Giving true for a REAL column would put eight bytes into a
                // four-byte target. The length pointer goes along as well, so the parser can
                // replace the length set above.
                m_text.With(
                    in_source, in_sourceLength, in_listener,
                    [&](const char* in_text, std::size_t in_length)
                    { ConvertCharToDouble(in_text, in_length, out_target, io_targetLength, in_listener, m_isDouble); });
            }

        private:
            CharacterSource::Text m_text;
            bool m_isDouble;
        };

        // Dates, times and timestamps in parameter mode: a time of day or fraction digits that would
        // be lost are errors.
        class TextToDate : public CToSqlFixedSizeTarget
        {
        public:
            TextToDate(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source, const SqlTypeMetadata&)
                : CToSqlFixedSizeTarget(in_cell), m_text(in_cell, in_source)
            {
            }

            void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                            std::int64_t* io_targetLength, IConversionListener* in_listener) const
            {
                *io_targetLength = sizeof(ZIVDate);
                m_text.With(in_source, in_sourceLength, in_listener,
                            [&](const char* in_text, std::size_t in_length)
                            {
                                ZIVDate& date = *static_cast<ZIVDate*>(out_target);
                                // The parser fills the fields of the stored date directly through
                                // references. The true selects parameter mode, so 2024-05-06
                                // 10:30:00 is refused for a date column and does not lose its time
                                // of day.
                                ConvertCharToDate(in_text, in_length, true, date.Year, date.Month, date.Day,
                                                  in_listener);
                            });
            }

        private:
            CharacterSource::Text m_text;
        };

        class TextToTime : public CToSqlFixedSizeTarget
        {
        public:
            // The number of fraction digits is fixed here, already clamped to 0 through 9, and is
            // the same for all values of the converter.
            TextToTime(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source, const SqlTypeMetadata& in_target)
                : CToSqlFixedSizeTarget(in_cell), m_text(in_cell, in_source), m_precision(FractionDigits(in_target))
            {
            }

            void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                            std::int64_t* io_targetLength, IConversionListener* in_listener) const
            {
                *io_targetLength = sizeof(ZIVTime);
                m_text.With(in_source, in_sourceLength, in_listener,
                            [&](const char* in_text, std::size_t in_length)
                            {
                                ZIVTime& time = *static_cast<ZIVTime*>(out_target);
                                // In parameter mode m_precision is a limit and not a rounding
                                // rule: with 3 digits, 10:20:30.125 is kept whole, while
                                // 10:20:30.1254 is an error because its last digit would be lost.
                                ConvertCharToTime(in_text, in_length, true, m_precision, time.Hour, time.Minute,
                                                  time.Second, time.Fraction, in_listener);
                            });
            }

        private:
            CharacterSource::Text m_text;
            std::int16_t m_precision;
        };

        class TextToTimestamp : public CToSqlFixedSizeTarget
        {
        public:
            TextToTimestamp(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source,
                            const SqlTypeMetadata& in_target)
                : CToSqlFixedSizeTarget(in_cell), m_text(in_cell, in_source), m_precision(FractionDigits(in_target))
            {
            }

            void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                            std::int64_t* io_targetLength, IConversionListener* in_listener) const
            {
                *io_targetLength = sizeof(ZIVTimestamp);
                m_text.With(in_source, in_sourceLength, in_listener,
                            [&](const char* in_text, std::size_t in_length)
                            {
                                // The parser works on the ODBC structure, not on ZIVTimestamp, so
                                // a local one stands in between. It starts as a valid moment,
                                // midnight on 1 January 1900, because month 0 or day 0 would not
                                // be a date if the parser left these fields alone.
                                SQL_TIMESTAMP_STRUCT parsed{1900, 1, 1, 0, 0, 0, 0};
                                ConvertCharToTimestamp(in_text, in_length, true, m_precision, parsed, in_listener);
                                // The fields are copied one by one since the two structures are
                                // different types. This happens even when the parser has posted an
                                // error, so the target's content means something only if nothing
                                // was posted.
                                ZIVTimestamp& timestamp = *static_cast<ZIVTimestamp*>(out_target);
                                timestamp.Year = parsed.year;
                                timestamp.Month = parsed.month;
                                timestamp.Day = parsed.day;
                                timestamp.Hour = parsed.hour;
                                timestamp.Minute = parsed.minute;
                                timestamp.Second = parsed.second;
                                timestamp.Fraction = parsed.fraction;
                            });
            }

        private:
            CharacterSource::Text m_text;
            std::int16_t m_precision;
        };

        class TextToGuid : public CToSqlFixedSizeTarget
        {
        public:
            TextToGuid(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source, const SqlTypeMetadata&)
                : CToSqlFixedSizeTarget(in_cell), m_text(in_cell, in_source)
            {
            }

            void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                            std::int64_t* io_targetLength, IConversionListener* in_listener) const
            {
                *io_targetLength = sizeof(ZIVGuid);
                m_text.With(in_source, in_sourceLength, in_listener,
                            [&](const char* in_text, std::size_t in_length)
                            {
                                // The parser insists on somewhere to put a length, but a GUID has
                                // a fixed size and the column's length was set above, so this one
                                // is dropped.
                                std::int64_t reported = 0;
                                ConvertCharToZIVGuid(in_text, static_cast<std::int64_t>(in_length),
                                                     static_cast<ZIVGuid*>(out_target), &reported, in_listener);
                            });
            }

        private:
            CharacterSource::Text m_text;
        };

        // Interval literals, read by the parser the converter keeps, into the ZIV value of the kind; a
        // literal with a lower field or more fraction digits than the kind holds is refused (22015).
        class TextToInterval : public CToSqlFixedSizeTarget
        {
        public:
            // The parser is created once and reused for all values, which saves building one for
            // each row; m_parser owns it and frees it together with the functor. The SQL type is
            // kept because it decides both how a literal is read and which structure is written.
            TextToInterval(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source,
                           const SqlTypeMetadata& in_target)
                : CToSqlFixedSizeTarget(in_cell), m_text(in_cell, in_source), m_sqlType(in_cell.m_sqlType),
                  m_fractionDigits(FractionDigits(in_target)), m_leadingPrecision(LeadingPrecisionOf(in_target)),
                  m_parser(new IntervalParserFacade())
            {
            }

            void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                            std::int64_t* io_targetLength, IConversionListener* in_listener) const
            {
                *io_targetLength = GetPresetLength();
                m_text.With(in_source, in_sourceLength, in_listener,
                            [&](const char* in_text, std::size_t in_length)
                            {
                                SQL_INTERVAL_STRUCT parsed{};
                                std::int64_t length = 0;
                                // The parser must be given this wrapper and not in_listener.
                                // Otherwise a literal of 1.25 seconds for a column with one
                                // fraction digit would be stored as 1.2 with only a warning;
                                // through the wrapper it is refused as a field overflow.
                                IntervalLossListener listener(in_listener);
                                // The C interval codes follow the SQL interval codes in the same order.
                                ConvertCharToInterval(m_sqlType - ZIV_SQL_INTERVAL_DAY + ZIV_C_INTERVAL_DAY, in_text,
                                                      in_length, &parsed, &length, m_fractionDigits, m_leadingPrecision,
                                                      &listener, m_parser.Get());
                                // The fields are stored whether or not the parser posted an error,
                                // so after a post the target's content must not be used. The
                                // target length was set beforehand from the SQL type, and the
                                // length the parser reports is not used.
                                StoreInterval(m_sqlType, parsed, out_target);
                            });
            }

        private:
            static std::uint64_t LeadingPrecisionOf(const SqlTypeMetadata& in_target)
            {
                // For interval types this getter gives the precision of the leading field. A
                // column without one, or with more than 9 digits, gets 9: 0 and 12 both become 9,
                // while 4 stays 4.
                const std::uint64_t precision = in_target.GetLengthOrIntervalPrecision();
                return ((0 == precision) || (MAX_LEADING_PRECISION < precision)) ? MAX_LEADING_PRECISION : precision;
            }

            // The cast is unchecked. The type named by the caller must be the one the target was
            // set up for, which holds as long as StoreInterval tests the same SQL type the cell
            // was created with.
            template <typename Interval>
            static Interval& As(void* out_target)
            {
                return *static_cast<Interval*>(out_target);
            }

            static void StoreInterval(std::int32_t in_sqlType, const SQL_INTERVAL_STRUCT& in_parsed, void* out_target)
            {
                // ODBC keeps the sign apart from the fields, which are unsigned, and the ZIV types
                // do the same. An interval of minus 5 days is thus Day 5 with IsNegative set, and
                // no field is ever negated.
                const bool negative = (SQL_TRUE == in_parsed.interval_sign);
                // Both references look into the same union, so just one of them is meaningful for
                // a given kind: ym for years and months, ds for days down to seconds. Binding both
                // is harmless, but each branch below must read only from the one that fits its
                // kind.
                const SQL_YEAR_MONTH_STRUCT& ym = in_parsed.intval.year_month;
                const SQL_DAY_SECOND_STRUCT& ds = in_parsed.intval.day_second;
                if (IsWholeSingleFieldIntervalSqlType(in_sqlType))
                {
                    // Five kinds share this structure because each is one whole number. Seconds
                    // are kept out as they also carry a fraction.
                    ZIVSingleFieldInterval& value = As<ZIVSingleFieldInterval>(out_target);
                    // The chain names four of the kinds and leaves YEAR to the last arm, so
                    // another kind added to the single-field group would be read as a year unless
                    // it is tested here first.
                    value.Value = (ZIV_SQL_INTERVAL_DAY == in_sqlType)      ? ds.day
                                  : (ZIV_SQL_INTERVAL_HOUR == in_sqlType)   ? ds.hour
                                  : (ZIV_SQL_INTERVAL_MINUTE == in_sqlType) ? ds.minute
                                  : (ZIV_SQL_INTERVAL_MONTH == in_sqlType)  ? ym.month
                                                                            : ym.year;
                    value.IsNegative = negative;
                }
                else if (ZIV_SQL_INTERVAL_SECOND == in_sqlType)
                {
                    // The fraction is copied as parsed, without rescaling; the parser was already
                    // given the column's number of fraction digits.
                    ZIVSecondInterval& value = As<ZIVSecondInterval>(out_target);
                    value.Second = ds.second;
                    value.Fraction = ds.fraction;
                    value.IsNegative = negative;
                }
                else if (ZIV_SQL_INTERVAL_DAY_TO_HOUR == in_sqlType)
                {
                    ZIVDayHourInterval& value = As<ZIVDayHourInterval>(out_target);
                    value.Day = ds.day;
                    value.Hour = ds.hour;
                    value.IsNegative = negative;
                }
                else if (ZIV_SQL_INTERVAL_DAY_TO_MINUTE == in_sqlType)
                {
                    ZIVDayMinuteInterval& value = As<ZIVDayMinuteInterval>(out_target);
                    value.Day = ds.day;
                    value.Hour = ds.hour;
                    value.Minute = ds.minute;
                    value.IsNegative = negative;
                }
                else if (ZIV_SQL_INTERVAL_DAY_TO_SECOND == in_sqlType)
                {
                    // Only the kinds that end in seconds copy a fraction. In the shorter ones a
                    // lower field has no place to go, which is why its loss must already have been
                    // reported by the listener.
                    ZIVDaySecondInterval& value = As<ZIVDaySecondInterval>(out_target);
                    value.Day = ds.day;
                    value.Hour = ds.hour;
                    value.Minute = ds.minute;
                    value.Second = ds.second;
                    value.Fraction = ds.fraction;
                    value.IsNegative = negative;
                }
                else if (ZIV_SQL_INTERVAL_HOUR_TO_MINUTE == in_sqlType)
                {
                    ZIVHourMinuteInterval& value = As<ZIVHourMinuteInterval>(out_target);
                    value.Hour = ds.hour;
                    value.Minute = ds.minute;
                    value.IsNegative = negative;
                }
                else if (ZIV_SQL_INTERVAL_HOUR_TO_SECOND == in_sqlType)
                {
                    ZIVHourSecondInterval& value = As<ZIVHourSecondInterval>(out_target);
                    value.Hour = ds.hour;
                    value.Minute = ds.minute;
                    value.Second = ds.second;
                    value.Fraction = ds.fraction;
                    value.IsNegative = negative;
                }
                else if (ZIV_SQL_INTERVAL_MINUTE_TO_SECOND == in_sqlType)
                {
                    ZIVMinuteSecondInterval& value = As<ZIVMinuteSecondInterval>(out_target);
                    value.Minute = ds.minute;
                    value.Second = ds.second;
                    value.Fraction = ds.fraction;
                    value.IsNegative = negative;
                }
                else
                {
                    // Year to month is reached by elimination. A new interval kind within the
                    // range accepted by PickCharacterCell would also land here and be written with
                    // the wrong structure, so it needs its own branch above.
                    ZIVYearMonthInterval& value = As<ZIVYearMonthInterval>(out_target);
                    value.Year = ym.year;
                    value.Month = ym.month;
                    value.IsNegative = negative;
                }
            }

            CharacterSource::Text m_text;
            std::int32_t m_sqlType;
            std::int16_t m_fractionDigits;
            std::uint64_t m_leadingPrecision;
            AutoPtr<IntervalParserFacade> m_parser;
        };

        // The twelve text-to-text cells share one creator: the converter is chosen by the encodings.
        template <std::int32_t CType>
        constexpr CToSqlCreatorFunc PickCharacterCell(std::int32_t in_sqlType)
        {
            // Character columns use a creator that does not depend on CType, since it goes by the
            // encodings. The other branches instantiate CreateCToSqlCell for each C type, and this
            // is how Text learns from the cell whether its input is wide.
            if (IsCharacterSqlType(in_sqlType))
            {
                return &CreateCToSqlCharConverter;
            }
            if (IsBinarySqlType(in_sqlType))
            {
                return &CreateCToSqlCell<TextToBinary, CType>;
            }
            if (ZIV_SQL_BIT == in_sqlType)
            {
                return &CreateCToSqlCell<TextToBit, CType>;
            }
            // One functor serves both exact types; it reads the SQL type from the cell to tell
            // NUMERIC from DECIMAL. Integers and approximate numbers are handled in the same way
            // below, with the storage width settled inside the functor.
            if (IsExactSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<TextToExact, CType>;
            }
            if (IsIntegerSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<TextToInteger, CType>;
            }
            if (IsApproximateSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<TextToApproximate, CType>;
            }
            if (ZIV_SQL_TYPE_DATE == in_sqlType)
            {
                return &CreateCToSqlCell<TextToDate, CType>;
            }
            if (ZIV_SQL_TYPE_TIME == in_sqlType)
            {
                return &CreateCToSqlCell<TextToTime, CType>;
            }
            if (ZIV_SQL_TYPE_TIMESTAMP == in_sqlType)
            {
                return &CreateCToSqlCell<TextToTimestamp, CType>;
            }
            if (ZIV_SQL_GUID == in_sqlType)
            {
                return &CreateCToSqlCell<TextToGuid, CType>;
            }
            // The test relies on the interval codes forming an unbroken run from DAY to
            // YEAR_TO_MONTH. TextToInterval leans on the same order when it derives the C code
            // from the SQL code by its distance from DAY.
            if ((ZIV_SQL_INTERVAL_DAY <= in_sqlType) && (in_sqlType <= ZIV_SQL_INTERVAL_YEAR_TO_MONTH))
            {
                return &CreateCToSqlCell<TextToInterval, CType>;
            }
            // The table below is constexpr, so reaching this throw while it is being built is a
            // compile error. An SQL type added to the rows without a branch here therefore stops
            // the build and does not fail at run time.
            throw "a character cell without a body";
        }
    }

    std::span<const CToSqlCreatorEntry> GetCharacterToSqlCreators()
    {
        // The table is built at compile time, one row for each of the two C types, both from the
        // same picker. It has to be static because the function returns a span, which only points
        // at the entries; a local array would be gone on return.
        static constexpr auto ENTRIES = JoinCToSqlEntries(MakeCToSqlRow<ZIV_C_CHAR>(&PickCharacterCell<ZIV_C_CHAR>),
                                                          MakeCToSqlRow<ZIV_C_WCHAR>(&PickCharacterCell<ZIV_C_WCHAR>));
        return ENTRIES;
    }
}
