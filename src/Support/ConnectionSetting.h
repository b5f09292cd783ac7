#ifndef DROVO_SUPPORT_CONNECTIONSETTING_H
#define DROVO_SUPPORT_CONNECTIONSETTING_H

// One entry of a browse result or of a connection's setting check: a setting that must
// still be supplied (SETTING_REQUIRED), may be supplied (SETTING_OPTIONAL) or whose value is
// known (SETTING_PROCESSED), with its label, the values offered or known, and whether a
// present but empty value counts as supplied. A value type: copies carry label and values.
//
// A processed setting keeps exactly one value: AddValue ignores a second one and SetValues
// ignores a list of two or more. Null Variants are never stored.

#include "Support/Variant.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Drovo
{
    namespace Support
    {

        enum SettingType : std::int32_t
        {
            SETTING_OPTIONAL = 0,
            SETTING_REQUIRED = 1,
            SETTING_PROCESSED = 2
        };

        class ConnectionSetting
        {
        public:
            // SETTING_OPTIONAL, null label, no values, empty values accepted.
            ConnectionSetting();

            // The given type, null label, no values; the caller sets the empty-value flag.
            explicit ConnectionSetting(std::int32_t in_settingType);

            ConnectionSetting(const ConnectionSetting& in_other);

            // Copies label, type and values; the empty-value flag keeps its own value.
            ConnectionSetting& operator=(const ConnectionSetting& in_other);

            ~ConnectionSetting();

            bool IsOptional() const { return SETTING_OPTIONAL == m_settingType; }
            bool IsRequired() const { return SETTING_REQUIRED == m_settingType; }
            bool IsProcessed() const { return SETTING_PROCESSED == m_settingType; }

            std::int32_t GetSettingType() const { return m_settingType; }
            void SetSettingType(std::int32_t in_settingType) { m_settingType = in_settingType; }

            const drovo_wstring& GetLabel() const { return m_label; }
            void SetLabel(const drovo_wstring& in_label);

            std::vector<Variant>& GetValues() { return m_values; }
            const std::vector<Variant>& GetValues() const { return m_values; }

            void AddValue(const Variant& in_value);
            void SetValues(const std::vector<Variant>& in_values);

            bool IsEmptyValueAccepted() const { return m_isEmptyValueAccepted; }
            void SetEmptyValueAccepted(bool in_isAccepted) { m_isEmptyValueAccepted = in_isAccepted; }

        private:
            drovo_wstring m_label;
            std::vector<Variant> m_values;
            std::int32_t m_settingType;
            bool m_isEmptyValueAccepted;
        };

        // Orders keys case-insensitively in the case mode it holds (drovo_wstring's
        // DoCaseInsensitiveCompare; 0 ICU folding, 1 default folding with the dotted-i rule);
        // a null key sorts before any other and equals only another null key.
        class CaseInsensitiveKeyLess
        {
        public:
            explicit CaseInsensitiveKeyLess(std::int32_t in_caseMode = 0) : m_caseMode(in_caseMode) {}

            bool operator()(const drovo_wstring& in_left, const drovo_wstring& in_right) const;

            std::int32_t GetCaseMode() const { return m_caseMode; }

        private:
            std::int32_t m_caseMode;
        };

        // The entries of a browse result or a setting check, by key.
        typedef std::map<drovo_wstring, ConnectionSetting, CaseInsensitiveKeyLess> DSIConnSettingResponseMap;

    } // namespace Support
} // namespace Drovo

#endif
