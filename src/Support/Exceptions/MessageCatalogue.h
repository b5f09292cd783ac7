// Message catalogues: every layer keeps the messages it raises in one table of
// rows (id -> message key, diagnostic state, component) and raises by row, so a
// key, its state and its component are written once, beside each other.
//
// Giving a layer its catalogue (see ODBC/ODBCDiagnostics/ODBCMessages.h):
//  1. in a header of the layer, `enum class <Layer>Message : std::uint16_t { A, B, ..., Count };`
//     and, in the enum's namespace (found by argument-dependent lookup),
//     `const Support::MessageRow<<Layer>Message>& RowOf(<Layer>Message in_id) noexcept;`
//     `std::span<const Support::MessageRow<<Layer>Message>> <Layer>Catalogue() noexcept;`
//  2. in its source, `constexpr std::array<Support::MessageRow<Id>, N> s_rows{{ {Id::A, u"KeyA",
//     DIAG_..., COMPONENT}, ... }};` followed by `static_assert(Support::IsCatalogue(s_rows, COMPONENT));`
//     (every id at its own position, every id present, keys of letters and digits, one component,
//     no message listed twice).
//  3. raise: `DROVO_THROW(Support::MakeError(ODBCMessage::FuncSeqErr));`, with parameters
//     `MakeError(id, {text, ...})`, and a row and column after them; post a warning with
//     `PostWarningRow(listener, id)`. An exception class that fixes its own state (the internal
//     errors) takes the id and uses the row's key and component only.
//  4. add the catalogue to the exact key test (tests/DSI/MessageKeysTest.cpp): its keys and the
//     package of its component in the message file must be the same set.
#ifndef DROVO_SUPPORT_EXCEPTIONS_MESSAGECATALOGUE_H
#define DROVO_SUPPORT_EXCEPTIONS_MESSAGECATALOGUE_H

#include "Support/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/IWarningListener.h"
#include "Support/drovo_wstring.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Drovo::Support
{

    template <typename Id>
    struct MessageRow
    {
        static_assert(std::is_enum_v<Id>, "a catalogue is indexed by its layer's enum");

        Id m_id;
        std::u16string_view m_key;
        DiagState m_state;
        std::int32_t m_component;

        drovo_wstring Key() const { return drovo_wstring(m_key.data(), static_cast<std::int32_t>(m_key.size())); }
    };

    namespace Impl
    {
        constexpr bool IsKeyText(std::u16string_view in_key)
        {
            if (in_key.empty() || (in_key.front() < u'A') || (in_key.front() > u'Z'))
            {
                return false;
            }
            for (const char16_t c : in_key)
            {
                const bool isLetterOrDigit =
                    ((c >= u'A') && (c <= u'Z')) || ((c >= u'a') && (c <= u'z')) || ((c >= u'0') && (c <= u'9'));
                if (!isLetterOrDigit)
                {
                    return false;
                }
            }
            return true;
        }
    } // namespace Impl

    // True when the rows form a catalogue of the given component (see the header
    // comment); meant for a static_assert beside the table.
    template <typename Rows>
    constexpr bool IsCatalogue(const Rows& in_rows, std::int32_t in_component)
    {
        using Id = decltype(in_rows[0].m_id);
        if (in_rows.size() != static_cast<std::size_t>(Id::Count))
        {
            return false;
        }
        for (std::size_t i = 0; i < in_rows.size(); ++i)
        {
            const auto& row = in_rows[i];
            if ((static_cast<std::size_t>(row.m_id) != i) || !Impl::IsKeyText(row.m_key) ||
                (row.m_component != in_component))
            {
                return false;
            }
            for (std::size_t j = 0; j < i; ++j)
            {
                if ((in_rows[j].m_key == row.m_key) && (in_rows[j].m_state == row.m_state))
                {
                    return false;
                }
            }
        }
        return true;
    }

    // The error of a row: its state, component and key, with the parameter texts
    // in order, and the row and column it concerns.
    template <typename Id>
    ErrorException MakeError(Id in_id, const std::vector<drovo_wstring>& in_parameterTexts = {},
                             std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1)
    {
        const MessageRow<Id>& row = RowOf(in_id);
        if (in_parameterTexts.empty())
        {
            return ErrorException(row.m_state, row.m_component, row.Key(), in_rowNumber, in_columnNumber);
        }
        return ErrorException(row.m_state, row.m_component, row.Key(), in_parameterTexts, in_rowNumber,
                              in_columnNumber);
    }

    // A row posted straight to a listener (a handle's diagnostics), as an error or a warning.
    template <typename Id>
    void PostErrorRow(IWarningListener& io_listener, Id in_id, std::int64_t in_rowNumber = -1,
                      std::int32_t in_columnNumber = -1)
    {
        const MessageRow<Id>& row = RowOf(in_id);
        io_listener.PostError(row.m_state, row.m_component, row.Key(), in_rowNumber, in_columnNumber);
    }

    template <typename Id>
    void PostWarningRow(IWarningListener& io_listener, Id in_id, std::int64_t in_rowNumber = -1,
                        std::int32_t in_columnNumber = -1)
    {
        const MessageRow<Id>& row = RowOf(in_id);
        io_listener.PostWarning(row.m_state, row.m_component, row.Key(), in_rowNumber, in_columnNumber);
    }

} // namespace Drovo::Support

#endif
