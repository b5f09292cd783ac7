// SqlToCBulkConverter<Functor, N>: the one bulk converter class, instantiated once per functor
// type. The object is its virtual table followed by the functor, constructed in place from the
// values its builder copied out of the metadata; it keeps no reference to metadata, factory or
// connection. Convert runs the block loop and calls the functor's operator() directly for every
// non-NULL row. WritesIndicators is true. ConvertCustom handles no custom layout in this system
// and always throws InvalidOperationException (the converter stays usable). N is always 0.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLTOCBULKCONVERTER_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLTOCBULKCONVERTER_H

#include "Support/TypedDataWrapper/IBulkConversionListener.h"
#include "Support/TypedDataWrapper/ISqlToCBulkConverter.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace Drovo::Support
{
    namespace Impl
    {
        // Interval-text functors keep their own pad-leading-field flag, so every functor takes
        // the same five arguments.
        template <typename Functor>
        inline void CallFunctor(Functor& io_functor, const void* in_source, std::int64_t in_sourceLength,
                                void* out_target, std::int64_t* io_targetLength, IBulkConversionListener* in_listener)
        {
            io_functor(in_source, in_sourceLength, out_target, io_targetLength, in_listener);
        }

        inline std::int64_t* AdvanceSlot(std::int64_t* in_slot, std::int64_t in_stride)
        {
            return reinterpret_cast<std::int64_t*>(reinterpret_cast<std::byte*>(in_slot) + in_stride);
        }

        // After the functor: the length it reports, or SQL_NO_TOTAL when it could not report one.
        inline void FinishSlot(std::int64_t* io_slot)
        {
            if (*io_slot < 0)
            {
                *io_slot = -4;
            }
        }

        // Custom layouts leave internal length values: NULL_DATA_LENGTH becomes SQL_NULL_DATA,
        // the values from NULL_DATA_LENGTH + 6 to -1 become SQL_NO_TOTAL, the rest stay.
        void RewriteCustomSlots(std::uint64_t in_count, std::int64_t* io_lengthOrIndicator, std::int64_t in_stride);

        [[noreturn]] void ThrowInvalidLayoutKind(const char* in_function, const char* in_file, int in_line);
        [[noreturn]] void ThrowCustomLayoutNotSupported(const char* in_function, const char* in_file, int in_line);
    }

    template <typename Functor, int N>
    class SqlToCBulkConverter final : public ISqlToCBulkConverter
    {
    public:
        // Constructs the functor in place from the builder's copied values.
        template <typename... Args>
        explicit SqlToCBulkConverter(Args&&... in_args) : m_functor(std::forward<Args>(in_args)...)
        {
        }

        SqlToCBulkConverter(const SqlToCBulkConverter&) = delete;
        SqlToCBulkConverter& operator=(const SqlToCBulkConverter&) = delete;

        ~SqlToCBulkConverter() override = default;

        std::uint64_t Convert(const BulkSourceLayout& in_source, void* io_target, std::int64_t in_targetLength,
                              std::int64_t in_targetStride, std::int64_t* io_lengthOrIndicator,
                              std::int64_t in_lengthOrIndicatorStride, IBulkConversionListener* in_listener) override
        {
            const std::uint32_t kind = in_source.m_layoutKind;
            if (BULK_LAYOUT_STRIDED == kind)
            {
                return ConvertStrided(in_source, static_cast<std::byte*>(io_target), in_targetLength, in_targetStride,
                                      io_lengthOrIndicator, in_lengthOrIndicatorStride, in_listener);
            }
            if (BULK_LAYOUT_PAIRS == kind)
            {
                return ConvertPairs(in_source, static_cast<std::byte*>(io_target), in_targetLength, in_targetStride,
                                    io_lengthOrIndicator, in_lengthOrIndicatorStride, in_listener);
            }
            if (BULK_LAYOUT_CUSTOM_FIRST <= kind)
            {
                const std::uint64_t count =
                    ConvertCustom(in_source, io_target, in_targetLength, in_targetStride, io_lengthOrIndicator,
                                  in_lengthOrIndicatorStride, in_listener);
                Impl::RewriteCustomSlots(count, io_lengthOrIndicator, in_lengthOrIndicatorStride);
                return count;
            }
            Impl::ThrowInvalidLayoutKind(__PRETTY_FUNCTION__, __FILE__, __LINE__);
        }

        bool WritesIndicators() const override { return true; }

        // No custom layout is defined: always throws InvalidOperationException.
        virtual std::uint64_t ConvertCustom(const BulkSourceLayout& /* in_source */, void* /* io_target */,
                                            std::int64_t /* in_targetLength */, std::int64_t /* in_targetStride */,
                                            std::int64_t* /* io_lengthOrIndicator */,
                                            std::int64_t /* in_lengthOrIndicatorStride */,
                                            IBulkConversionListener* /* in_listener */)
        {
            Impl::ThrowCustomLayoutNotSupported(__PRETTY_FUNCTION__, __FILE__, __LINE__);
        }

        // The embedded functor, for inspection of the state its builder copied.
        const Functor& GetFunctor() const { return m_functor; }

    private:
        std::uint64_t ConvertStrided(const BulkSourceLayout& in_source, std::byte* io_target,
                                     std::int64_t in_targetLength, std::int64_t in_targetStride, std::int64_t* io_slot,
                                     std::int64_t in_slotStride, IBulkConversionListener* in_listener)
        {
            const std::byte* value = static_cast<const std::byte*>(in_source.m_data);
            const std::byte* length = reinterpret_cast<const std::byte*>(in_source.m_lengths);
            const std::uint64_t rowCount = in_source.m_rowCount;
            std::uint64_t* rowNumber = in_listener->GetCurrentRowNumber();
            const std::uint64_t endRow = *rowNumber + rowCount;
            if (*rowNumber >= endRow)
            {
                return rowCount;
            }
            do
            {
                *io_slot = in_targetLength;
                const std::int64_t sourceLength = *reinterpret_cast<const std::int64_t*>(length);
                if (NULL_DATA_LENGTH == sourceLength)
                {
                    *io_slot = -1;
                }
                else
                {
                    Impl::CallFunctor(m_functor, value, sourceLength, io_target, io_slot, in_listener);
                    Impl::FinishSlot(io_slot);
                }
                value += in_source.m_dataStride;
                length += in_source.m_lengthStride;
                io_slot = Impl::AdvanceSlot(io_slot, in_slotStride);
                ++*rowNumber;
                if (nullptr != io_target)
                {
                    io_target += in_targetStride;
                }
            } while (*rowNumber < endRow);
            return rowCount;
        }

        std::uint64_t ConvertPairs(const BulkSourceLayout& in_source, std::byte* io_target,
                                   std::int64_t in_targetLength, std::int64_t in_targetStride, std::int64_t* io_slot,
                                   std::int64_t in_slotStride, IBulkConversionListener* in_listener)
        {
            const BulkSourceValue* pair = in_source.m_values;
            const std::uint64_t rowCount = in_source.m_rowCount;
            std::uint64_t* rowNumber = in_listener->GetCurrentRowNumber();
            const std::uint64_t endRow = *rowNumber + rowCount;
            if (*rowNumber >= endRow)
            {
                return rowCount;
            }
            do
            {
                const void* value = pair->m_value;
                const std::int64_t sourceLength = pair->m_length;
                *io_slot = in_targetLength;
                if (NULL_DATA_LENGTH == sourceLength)
                {
                    *io_slot = -1;
                }
                else
                {
                    Impl::CallFunctor(m_functor, value, sourceLength, io_target, io_slot, in_listener);
                    Impl::FinishSlot(io_slot);
                }
                ++pair;
                io_slot = Impl::AdvanceSlot(io_slot, in_slotStride);
                ++*rowNumber;
                if (nullptr != io_target)
                {
                    io_target += in_targetStride;
                }
            } while (*rowNumber < endRow);
            return rowCount;
        }

        Functor m_functor;
    };
}

#endif
