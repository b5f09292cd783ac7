// The out-of-line parts of the bulk converter template: the block loops, the custom-layout slot
// rewrite and the two throw sites, kept here so the many instances share one copy.
#include "Support/TypedDataWrapper/SqlToCBulkConverter.h"

#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/InvalidArgumentException.h"
#include "Support/Exceptions/InvalidOperationException.h"
#include "Support/SupportError.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/drovo_wstring.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace Drovo::Support::Impl
{
    namespace
    {
        // After the functor: the length it reports, or SQL_NO_TOTAL when it could not report one.
        void FinishSlot(std::int64_t* io_slot)
        {
            // Every negative result is folded into -4, so a functor cannot mark a row as NULL by
            // leaving -1; only the source length does that. Zero and positive lengths pass
            // unchanged.
            if (*io_slot < 0)
            {
                *io_slot = -4;
            }
        }

        // Walks values and lengths that lie in two separate arrays, each with its own stride. The
        // loop has no counter of its own: it advances the listener's row number, so whatever the
        // functor posts through the listener belongs to the current row. Starting at row number 5
        // with 3 rows, endRow is 8, the rows run as 5, 6 and 7, and the number is left at 8 for
        // the next block.
        std::uint64_t ConvertStrided(BulkValueBody in_body, void* io_functor, const BulkSourceLayout& in_source,
                                     std::byte* io_target, std::int64_t in_targetLength, std::int64_t in_targetStride,
                                     std::int64_t* io_slot, std::int64_t in_slotStride,
                                     IBulkConversionListener* in_listener)
        {
            const std::byte* value = static_cast<const std::byte*>(in_source.m_data);
            const std::byte* length = reinterpret_cast<const std::byte*>(in_source.m_lengths);
            const std::uint64_t rowCount = in_source.m_rowCount;
            std::uint64_t* rowNumber = in_listener->GetCurrentRowNumber();
            const std::uint64_t endRow = *rowNumber + rowCount;
            // An empty block must leave here, because the do loop tests its condition only after
            // handling a row.
            if (*rowNumber >= endRow)
            {
                return rowCount;
            }
            // The slot is used in both directions: it carries the target length into the functor
            // and brings the resulting length back. It is therefore set again for each row, before
            // the call.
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
                    // The functor is called even when io_target is null, so it has to cope with a
                    // null target; it can still report a length through the slot.
                    in_body(io_functor, value, sourceLength, io_target, io_slot, in_listener);
                    FinishSlot(io_slot);
                }
                // Strides are counted in bytes, not elements, which is why both cursors are byte
                // pointers. Lengths packed as 64-bit integers need a stride of 8.
                value += in_source.m_dataStride;
                length += in_source.m_lengthStride;
                io_slot = AdvanceSlot(io_slot, in_slotStride);
                // The number moves only after the row is finished, so if the functor throws, it
                // still names the row that failed.
                ++*rowNumber;
                // A null target has to stay null for the whole block; adding the stride would turn
                // it into an address that looks usable from the second row on.
                if (nullptr != io_target)
                {
                    io_target += in_targetStride;
                }
            } while (*rowNumber < endRow);
            return rowCount;
        }

        // Does the same work as ConvertStrided for a source that is an array of address and length
        // pairs. The pairs themselves are contiguous, but the values they point to may lie
        // anywhere, so the source strides are not used. Row counting and the double use of the
        // slot are the same; a change to one loop usually belongs in the other too.
        std::uint64_t ConvertPairs(BulkValueBody in_body, void* io_functor, const BulkSourceLayout& in_source,
                                   std::byte* io_target, std::int64_t in_targetLength, std::int64_t in_targetStride,
                                   std::int64_t* io_slot, std::int64_t in_slotStride,
                                   IBulkConversionListener* in_listener)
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
                // For a NULL row the pair's address is never followed, so it need not point at
                // anything.
                if (NULL_DATA_LENGTH == sourceLength)
                {
                    *io_slot = -1;
                }
                else
                {
                    in_body(io_functor, value, sourceLength, io_target, io_slot, in_listener);
                    FinishSlot(io_slot);
                }
                ++pair;
                io_slot = AdvanceSlot(io_slot, in_slotStride);
                ++*rowNumber;
                if (nullptr != io_target)
                {
                    io_target += in_targetStride;
                }
            } while (*rowNumber < endRow);
            return rowCount;
        }
    }

    std::uint64_t ConvertBulkBlock(BulkValueBody in_body, void* io_functor, const BulkSourceLayout& in_source,
                                   void* io_target, std::int64_t in_targetLength, std::int64_t in_targetStride,
                                   std::int64_t* io_lengthOrIndicator, std::int64_t in_lengthOrIndicatorStride,
                                   IBulkConversionListener* in_listener)
    {
        // Only the strided kind is tested, and every other kind is read as pairs. The caller has
        // to sort out other kinds first, as Convert does, or m_values would be read for a layout
        // that does not fill it.
        if (BULK_LAYOUT_STRIDED == in_source.m_layoutKind)
        {
            return ConvertStrided(in_body, io_functor, in_source, static_cast<std::byte*>(io_target), in_targetLength,
                                  in_targetStride, io_lengthOrIndicator, in_lengthOrIndicatorStride, in_listener);
        }
        return ConvertPairs(in_body, io_functor, in_source, static_cast<std::byte*>(io_target), in_targetLength,
                            in_targetStride, io_lengthOrIndicator, in_lengthOrIndicatorStride, in_listener);
    }

    // Copies fixed-size values without calling the functor. No target length is passed in, so a
    // non-null target must have room for in_size bytes in each row. The slot gets in_size even
    // when the target is null, so lengths can be asked for without copying.
    template <std::size_t in_size>
    std::uint64_t CopySameLayoutBlock(const BulkSourceLayout& in_source, void* io_target, std::int64_t in_targetStride,
                                      std::int64_t* io_lengthOrIndicator, std::int64_t in_lengthOrIndicatorStride,
                                      IBulkConversionListener* in_listener)
    {
        const std::byte* value = static_cast<const std::byte*>(in_source.m_data);
        const std::byte* length = reinterpret_cast<const std::byte*>(in_source.m_lengths);
        const std::uint64_t rowCount = in_source.m_rowCount;
        std::byte* target = static_cast<std::byte*>(io_target);
        std::int64_t* slot = io_lengthOrIndicator;
        for (std::uint64_t row = 0; row < rowCount; ++row)
        {
            if (NULL_DATA_LENGTH == *reinterpret_cast<const std::int64_t*>(length))
            {
                *slot = -1;
            }
            else
            {
                if (nullptr != target)
                {
                    // memcpy asks for no alignment, so 6-byte values packed at a stride of 6 are
                    // copied like any others.
                    std::memcpy(target, value, in_size);
                }
                *slot = static_cast<std::int64_t>(in_size);
            }
            value += in_source.m_dataStride;
            length += in_source.m_lengthStride;
            slot = AdvanceSlot(slot, in_lengthOrIndicatorStride);
            if (nullptr != target)
            {
                target += in_targetStride;
            }
        }
        // Nothing is posted while copying: the row number moves once, to the block's end.
        *in_listener->GetCurrentRowNumber() += rowCount;
        return rowCount;
    }

    // The body is visible only in this unit, so a functor whose SAME_LAYOUT_SIZE is not 1, 2, 4, 6
    // or 8 needs a further line here to link.
    template std::uint64_t CopySameLayoutBlock<1>(const BulkSourceLayout&, void*, std::int64_t, std::int64_t*,
                                                  std::int64_t, IBulkConversionListener*);
    template std::uint64_t CopySameLayoutBlock<2>(const BulkSourceLayout&, void*, std::int64_t, std::int64_t*,
                                                  std::int64_t, IBulkConversionListener*);
    template std::uint64_t CopySameLayoutBlock<4>(const BulkSourceLayout&, void*, std::int64_t, std::int64_t*,
                                                  std::int64_t, IBulkConversionListener*);
    template std::uint64_t CopySameLayoutBlock<6>(const BulkSourceLayout&, void*, std::int64_t, std::int64_t*,
                                                  std::int64_t, IBulkConversionListener*);
    template std::uint64_t CopySameLayoutBlock<8>(const BulkSourceLayout&, void*, std::int64_t, std::int64_t*,
                                                  std::int64_t, IBulkConversionListener*);

    // Copies ready-made texts from the pairs array. Lengths are in bytes and leave out the
    // terminator, so a text of length 5 needs a target length of at least 6: five bytes are
    // copied, target[5] becomes zero and the slot gets 5. in_targetLength is used only in the
    // assertion; nothing is truncated here, so Convert asks TakesValueTexts before choosing this
    // path.
    std::uint64_t CopyValueTexts(const BulkSourceLayout& in_source, void* io_target, std::int64_t in_targetLength,
                                 std::int64_t in_targetStride, std::int64_t* io_lengthOrIndicator,
                                 std::int64_t in_lengthOrIndicatorStride, IBulkConversionListener* in_listener)
    {
        const BulkSourceValue* pair = in_source.m_values;
        const std::uint64_t rowCount = in_source.m_rowCount;
        std::byte* target = static_cast<std::byte*>(io_target);
        std::int64_t* slot = io_lengthOrIndicator;
        for (std::uint64_t row = 0; row < rowCount; ++row, ++pair)
        {
            const std::int64_t length = pair->m_length;
            if (NULL_DATA_LENGTH == length)
            {
                *slot = -1;
            }
            else
            {
                // The converter vouched for the room; a text that would not fit is no value's text.
                DROVO_ASSERT((0 <= length) && ((length < in_targetLength) || (nullptr == target)));
                if (nullptr != target)
                {
                    std::memcpy(target, pair->m_value, static_cast<std::size_t>(length));
                    // The terminator is written rather than copied, so the source text need not
                    // end in a zero byte.
                    target[length] = std::byte{0};
                }
                *slot = length;
            }
            slot = AdvanceSlot(slot, in_lengthOrIndicatorStride);
            if (nullptr != target)
            {
                target += in_targetStride;
            }
        }
        *in_listener->GetCurrentRowNumber() += rowCount;
        return rowCount;
    }

    // Handles the slots of the rows that ConvertCustom reports as done. It must run just once over
    // a slot: a NULL row already rewritten to -1 falls into the second range, and another pass
    // would make it -4. For the same reason a custom layout has to mark NULL with
    // NULL_DATA_LENGTH, not with -1.
    void RewriteCustomSlots(std::uint64_t in_count, std::int64_t* io_lengthOrIndicator, std::int64_t in_stride)
    {
        // The five values just above NULL_DATA_LENGTH are left for the caller to interpret.
        constexpr std::int64_t FIRST_NO_TOTAL = NULL_DATA_LENGTH + 6;
        std::int64_t* slot = io_lengthOrIndicator;
        for (std::uint64_t row = 0; row < in_count; ++row)
        {
            // With NULL_DATA_LENGTH written as N, a slot of N becomes -1, N + 1 to N + 5 stay, N +
            // 6 up to -1 become -4, and 0 or more stays a length.
            if (NULL_DATA_LENGTH == *slot)
            {
                *slot = -1;
            }
            else if ((FIRST_NO_TOTAL <= *slot) && (*slot <= -1))
            {
                *slot = -4;
            }
            slot = AdvanceSlot(slot, in_stride);
        }
    }

    // Function, file and line come from the caller, so both the trace and the exception's
    // parameters name the place that rejected the layout, not this helper.
    void ThrowInvalidLayoutKind(const char* in_function, const char* in_file, int in_line)
    {
        // The trace is written before the throw. Its last argument is fixed text describing the
        // exception and is not evaluated; the real file and line travel in the other arguments.
        TraceThrowSite(in_function, in_file, in_line,
                       "InvalidArgumentException(SupportError(DV_ERR_INVALID_ARG), "
                       "{ __FILE__, NumberConverter::ConvertIntNativeToWString(__LINE__) })");
        throw InvalidArgumentException(
            SupportError(DV_ERR_INVALID_ARG),
            std::vector<drovo_wstring>{drovo_wstring(in_file), NumberConverter::ConvertIntNativeToWString(in_line)});
    }

    // Works like ThrowInvalidLayoutKind but raises the invalid-operation error, with the
    // operation's name as the first parameter ahead of file and line. Being noreturn, it lets
    // ConvertCustom end without returning a count, so Convert does not reach RewriteCustomSlots
    // after it.
    void ThrowCustomLayoutNotSupported(const char* in_function, const char* in_file, int in_line)
    {
        TraceThrowSite(in_function, in_file, in_line,
                       "InvalidOperationException(SupportError(DV_ERR_INVALID_OPR), "
                       "{ \"SqlToCBulkConverter::ConvertCustom\", __FILE__, __LINE__ })");
        throw InvalidOperationException(
            SupportError(DV_ERR_INVALID_OPR),
            std::vector<drovo_wstring>{drovo_wstring("SqlToCBulkConverter::ConvertCustom"), drovo_wstring(in_file),
                                       NumberConverter::ConvertIntNativeToWString(in_line)});
    }
}
