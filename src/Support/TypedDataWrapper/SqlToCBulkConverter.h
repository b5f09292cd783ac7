// SqlToCBulkConverter<Functor, N>: the one bulk converter class, instantiated once per functor
// type. The object is its virtual table followed by the functor, constructed in place from the
// values its builder copied out of the metadata; it keeps no reference to metadata, factory or
// connection. Convert runs the block loop, compiled once for every functor (Impl::ConvertBulkBlock),
// which calls the functor for every non-NULL row through a small per-functor entry (a block of the
// values' own texts is copied instead, for functors that take one); the functors'
// bodies are out of line in their families' units, so the loop loses no inlining by it. WritesIndicators is true. ConvertCustom handles no custom layout in this system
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
        // One value through a functor held at io_functor: the per-functor entry of the block loop.
        using BulkValueBody = void (*)(void* io_functor, const void* in_source, std::int64_t in_sourceLength,
                                       void* out_target, std::int64_t* io_targetLength,
                                       IBulkConversionListener* in_listener);

        template <typename Functor>
        void CallBulkFunctor(void* io_functor, const void* in_source, std::int64_t in_sourceLength, void* out_target,
                             std::int64_t* io_targetLength, IBulkConversionListener* in_listener)
        {
            (*static_cast<Functor*>(io_functor))(in_source, in_sourceLength, out_target, io_targetLength, in_listener);
        }

        inline std::int64_t* AdvanceSlot(std::int64_t* in_slot, std::int64_t in_stride)
        {
            return reinterpret_cast<std::int64_t*>(reinterpret_cast<std::byte*>(in_slot) + in_stride);
        }

        // The strided (BULK_LAYOUT_STRIDED) or the pairs layout (any other kind): every row of
        // the block through in_body, NULL rows marked SQL_NULL_DATA without a call, a negative
        // length reported as SQL_NO_TOTAL.
        std::uint64_t ConvertBulkBlock(BulkValueBody in_body, void* io_functor, const BulkSourceLayout& in_source,
                                       void* io_target, std::int64_t in_targetLength, std::int64_t in_targetStride,
                                       std::int64_t* io_lengthOrIndicator, std::int64_t in_lengthOrIndicatorStride,
                                       IBulkConversionListener* in_listener);

        // A strided block of values whose C layout is their own (in_size bytes, the functor's
        // SAME_LAYOUT_SIZE): each copied, its slot set to the size, NULL rows SQL_NULL_DATA, as
        // the per-row loop with the copying functor would leave them.
        template <std::size_t in_size>
        std::uint64_t CopySameLayoutBlock(const BulkSourceLayout& in_source, void* io_target,
                                          std::int64_t in_targetStride, std::int64_t* io_lengthOrIndicator,
                                          std::int64_t in_lengthOrIndicatorStride, IBulkConversionListener* in_listener);

        // A BULK_LAYOUT_VALUE_TEXTS block: each text copied with its terminator (into targets that
        // the converter checked are large enough), its length in the slot, NULL rows SQL_NULL_DATA.
        std::uint64_t CopyValueTexts(const BulkSourceLayout& in_source, void* io_target, std::int64_t in_targetLength,
                                     std::int64_t in_targetStride, std::int64_t* io_lengthOrIndicator,
                                     std::int64_t in_lengthOrIndicatorStride, IBulkConversionListener* in_listener);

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
            if constexpr (requires { Functor::SAME_LAYOUT_SIZE; })
            {
                if (BULK_LAYOUT_STRIDED == kind)
                {
                    return Impl::CopySameLayoutBlock<Functor::SAME_LAYOUT_SIZE>(
                        in_source, io_target, in_targetStride, io_lengthOrIndicator, in_lengthOrIndicatorStride,
                        in_listener);
                }
            }
            if ((BULK_LAYOUT_STRIDED == kind) || (BULK_LAYOUT_PAIRS == kind))
            {
                return Impl::ConvertBulkBlock(&Impl::CallBulkFunctor<Functor>, &m_functor, in_source, io_target,
                                              in_targetLength, in_targetStride, io_lengthOrIndicator,
                                              in_lengthOrIndicatorStride, in_listener);
            }
            if ((BULK_LAYOUT_VALUE_TEXTS == kind) && TakesValueTexts(in_targetLength))
            {
                return Impl::CopyValueTexts(in_source, io_target, in_targetLength, in_targetStride, io_lengthOrIndicator,
                                            in_lengthOrIndicatorStride, in_listener);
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

        // The functor says, where it has a say.
        bool TakesValueTexts(std::int64_t in_targetLength) const override
        {
            if constexpr (requires(const Functor& in_functor) { in_functor.TakesValueTexts(std::int64_t{}); })
            {
                return m_functor.TakesValueTexts(in_targetLength);
            }
            return false;
        }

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
        Functor m_functor;
    };
}

#endif
