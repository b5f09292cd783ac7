#include "Support/ConnectionSetting.h"

#include <algorithm>

namespace Drovo
{
    namespace Support
    {

        ConnectionSetting::ConnectionSetting() : m_settingType(SETTING_OPTIONAL), m_isEmptyValueAccepted(true) {}

        // The flag is set by every caller before it is read; starting it true keeps a forgotten call
        // on the permissive side that the default constructor also takes.
        ConnectionSetting::ConnectionSetting(std::int32_t in_settingType)
            : m_settingType(in_settingType), m_isEmptyValueAccepted(true)
        {
        }

        ConnectionSetting::ConnectionSetting(const ConnectionSetting& in_other)
            : m_label(in_other.m_label), m_values(in_other.m_values), m_settingType(in_other.m_settingType),
              m_isEmptyValueAccepted(in_other.m_isEmptyValueAccepted)
        {
        }

        ConnectionSetting& ConnectionSetting::operator=(const ConnectionSetting& in_other)
        {
            // The empty-value flag belongs to the slot the entry is stored in: a browse-result entry
            // assigned into a map slot keeps the slot's flag.
            m_label = in_other.m_label;
            m_settingType = in_other.m_settingType;
            if (this != &in_other)
            {
                m_values = in_other.m_values;
            }
            return *this;
        }

        ConnectionSetting::~ConnectionSetting() = default;

        void ConnectionSetting::SetLabel(const drovo_wstring& in_label)
        {
            m_label = in_label;
        }

        void ConnectionSetting::AddValue(const Variant& in_value)
        {
            if (Variant::TYPE_NULL == in_value.GetValueType())
            {
                return;
            }
            if (IsProcessed() && !m_values.empty())
            {
                return;
            }
            m_values.push_back(in_value);
        }

        void ConnectionSetting::SetValues(const std::vector<Variant>& in_values)
        {
            if (in_values.empty())
            {
                return;
            }
            if (IsProcessed() && (in_values.size() > 1))
            {
                return;
            }
            const bool hasNull =
                std::any_of(in_values.begin(), in_values.end(),
                            [](const Variant& in_value) { return Variant::TYPE_NULL == in_value.GetValueType(); });
            if (hasNull || (&in_values == &m_values))
            {
                return;
            }
            m_values = in_values;
        }

        bool CaseInsensitiveKeyLess::operator()(const drovo_wstring& in_left, const drovo_wstring& in_right) const
        {
            if (in_left.IsNull() || in_right.IsNull())
            {
                return in_left.IsNull() && !in_right.IsNull();
            }
            return in_left.DoCaseInsensitiveCompare(in_right, static_cast<CaseFoldMode>(m_caseMode)) < 0;
        }

    } // namespace Support
} // namespace Drovo
