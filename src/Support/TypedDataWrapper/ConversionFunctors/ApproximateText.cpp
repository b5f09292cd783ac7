#include "Support/TypedDataWrapper/ConversionFunctors/ApproximateText.h"

#include "Support/TypedDataWrapper/ConversionUtilities.h"

#include <cmath>
#include <cstring>

namespace Drovo::Support
{
    ApproximateText::ApproximateText(double in_value, std::uint16_t in_digits)
    {
        // Negative zero is written as "0".
        m_length = FormatDouble((0.0 == in_value) ? 0.0 : in_value, m_text, in_digits);
        // A two-digit exponent gets a third digit: "1.5e+07" becomes "1.5e+007".
        if ((m_length > 4) && ('e' == m_text[m_length - 4]))
        {
            m_text[m_length] = m_text[m_length - 1];
            m_text[m_length - 1] = m_text[m_length - 2];
            m_text[m_length - 2] = '0';
            m_text[++m_length] = '\0';
        }
        if ('.' == m_text[m_length - 1])
        {
            m_text[--m_length] = '\0';
            m_whole = m_length;
        }
        else if ((m_length > 5) && ('e' == m_text[m_length - 5]))
        {
            if ('.' == m_text[m_length - 6])
            {
                std::memmove(&m_text[m_length - 6], &m_text[m_length - 5], 6);
                --m_length;
            }
            // Cut anywhere, an exponent text names another number ("1e+010" cut to "1e+0" is 1):
            // it goes whole or not at all.
            m_whole = m_length;
        }
        else
        {
            const char* point = std::strchr(m_text, '.');
            m_whole = (nullptr == point) ? m_length : static_cast<std::int32_t>(point - m_text);
        }
    }

    const char* ApproximateSpecialText(double in_value)
    {
        if (std::isnan(in_value))
        {
            return "NaN";
        }
        if (std::isinf(in_value))
        {
            return (in_value < 0) ? "-INFINITY" : "INFINITY";
        }
        return nullptr;
    }
}
