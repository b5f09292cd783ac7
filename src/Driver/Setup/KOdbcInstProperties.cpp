/*
 * Describes the main dialog's clear settings to unixODBC as properties, and judges the values that
 * come back in such a list. The dialog's field table drives both directions: GetOdbcInstProperties
 * turns its rows into properties appended to the caller's list, and the two validators find the
 * row again by property name and hand the value to Check. Check answers with its complaint as
 * text, so an empty text is the one sign of success. Nothing is remembered here between calls; the
 * list itself carries the values.
 */
#include "Driver/Setup/KOdbcInstProperties.h"

#include "Driver/Setup/KMainDialog.h"
#include "DriverSupport/Core/DSSslSettings.h"

#include <odbcinstext.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace Drovo::Kevra
{
    namespace
    {
        // The longest message without its closing NUL, so Tell writes into 256 bytes.
        constexpr std::size_t MESSAGE_LIMIT = 255;

        // Cuts a text that does not fit and ends the result with a NUL in either case. strncpy
        // fills the unused rest with NULs, so all in_size bytes are written even for a short text;
        // in_size must be at least 1, or the subtraction wraps around.
        void Copy(char* out_buffer, std::size_t in_size, const std::string& in_text)
        {
            std::strncpy(out_buffer, in_text.c_str(), in_size - 1);
            out_buffer[in_size - 1] = '\0';
        }

        // A caller that wants no message passes null. Any other buffer must hold the full 256
        // bytes, since Copy writes them all.
        void Tell(char* out_message, const std::string& in_text)
        {
            if (nullptr != out_message)
            {
                Copy(out_message, MESSAGE_LIMIT + 1, in_text);
            }
        }

        // The order of the tests matters: fixed choices win over the kind of control, so a combo
        // box with choices is offered as a list box, and one without them as a combo box.
        int PromptType(const DriverSupport::DSDialogLayout& in_layout, const KMainDialogField& in_field)
        {
            if (nullptr != in_field.m_choices)
            {
                return ODBCINST_PROMPTTYPE_LISTBOX;
            }
            if (KMainDialog::TRUSTED_CERTS == in_field.m_control)
            {
                return ODBCINST_PROMPTTYPE_FILENAME;
            }
            // The field table does not hold the control's kind, so it is looked up by id in the
            // dialog's layout.
            for (const DriverSupport::DSControlLayout& control : in_layout.m_controls)
            {
                if ((control.m_id == in_field.m_control) && (DriverSupport::DSControlKind::ComboBox == control.m_kind))
                {
                    return ODBCINST_PROMPTTYPE_COMBOBOX;
                }
            }
            return ODBCINST_PROMPTTYPE_TEXTEDIT;
        }

        // The list's values in memory that odbcinst frees (the array, not the texts it points at).
        char** Choices(const char* const* in_choices)
        {
            if (nullptr == in_choices)
            {
                return nullptr;
            }
            std::size_t count = 0;
            while (nullptr != in_choices[count])
            {
                ++count;
            }
            // calloc zeroes the extra slot, which is the null that ends the array: two choices
            // take three slots.
            auto** list = static_cast<char**>(std::calloc(count + 1, sizeof(char*)));
            if (nullptr != list)
            {
                for (std::size_t i = 0; i < count; ++i)
                {
                    list[i] = const_cast<char*>(in_choices[i]);
                }
            }
            return list;
        }

        HODBCINSTPROPERTY Find(HODBCINSTPROPERTY in_first, const char* in_name)
        {
            for (HODBCINSTPROPERTY property = in_first; nullptr != property; property = property->pNext)
            {
                if (0 == strcasecmp(property->szName, in_name))
                {
                    return property;
                }
            }
            return nullptr;
        }

        // Empty when the value is acceptable, else why not.
        std::string Check(const KMainDialogField& in_field, const char* in_value)
        {
            const std::string value = (nullptr != in_value) ? in_value : "";
            if (nullptr != in_field.m_choices)
            {
                // Values must match exactly, letter case included, although setting names are
                // compared without regard to case.
                for (const char* const* choice = in_field.m_choices; nullptr != *choice; ++choice)
                {
                    if (value == *choice)
                    {
                        return std::string();
                    }
                }
                // An empty value passes even when the list has no empty choice.
                if (value.empty())
                {
                    return std::string();
                }
                std::string allowed;
                for (const char* const* choice = in_field.m_choices; nullptr != *choice; ++choice)
                {
                    allowed += (allowed.empty() ? "" : ", ") + std::string(*choice);
                }
                return std::string(in_field.m_key) + " must be one of: " + allowed + ".";
            }
            if ((KMainDialog::CATALOG == in_field.m_control) && value.empty())
            {
                return "Catalog (the project) is required.";
            }
            // A line break would end the setting's line in odbc.ini, and the rest would be read as
            // a line of its own.
            if (std::string::npos != value.find_first_of("\r\n"))
            {
                return std::string(in_field.m_key) + " must be one line.";
            }
            return std::string();
        }

        // What odbcinst proposes for a list: the default the dialog and a silent request use where
        // the setup has one, else the list's first value.
        std::string ProposedValue(const KMainDialogField& in_field)
        {
            if (0 == strcasecmp(in_field.m_key, "Min_TLS"))
            {
                const std::string fallback = DriverSupport::DSSSLHelperMethods::GetDefaultMinTlsText();
                for (const char* const* choice = in_field.m_choices; nullptr != *choice; ++choice)
                {
                    // The default is proposed only when it is one of the choices; Check would
                    // refuse any other text.
                    if (fallback == *choice)
                    {
                        return fallback;
                    }
                }
            }
            // The first choice is read untested, so the field must have at least one.
            // GetOdbcInstProperties asks only for fields that have a list.
            return in_field.m_choices[0];
        }

        const KMainDialogField* FieldOf(const char* in_name)
        {
            for (const KMainDialogField& field : KMainDialog::Fields())
            {
                if ((nullptr != in_name) && (0 == strcasecmp(field.m_key, in_name)))
                {
                    return &field;
                }
            }
            return nullptr;
        }
    }

    int GetOdbcInstProperties(void* io_lastProperty)
    {
        auto last = static_cast<HODBCINSTPROPERTY>(io_lastProperty);
        if (nullptr == last)
        {
            return ODBCINST_ERROR;
        }
        // The new properties go behind the end of the list, even when the pointer handed in is not
        // its last element.
        while (nullptr != last->pNext)
        {
            last = last->pNext;
        }
        const DriverSupport::DSDialogLayout& layout = KMainDialog::Layout();
        for (const KMainDialogField& field : KMainDialog::Fields())
        {
            // "Description" is among odbcinst's own properties.
            if (0 == strcasecmp(field.m_key, "DESCRIPTION"))
            {
                continue;
            }
            // The zeroed memory gives the property a null pNext, which ends the list, and an empty
            // value where nothing is proposed.
            auto property = static_cast<HODBCINSTPROPERTY>(std::calloc(1, sizeof(ODBCINSTPROPERTY)));
            if (nullptr == property)
            {
                return ODBCINST_ERROR;
            }
            Copy(property->szName, sizeof(property->szName), field.m_key);
            property->nPromptType = PromptType(layout, field);
            property->aPromptData = Choices(field.m_choices);
            if (nullptr != field.m_choices)
            {
                Copy(property->szValue, sizeof(property->szValue), ProposedValue(field));
            }
            property->pszHelp = ::strdup(field.m_help);
            // A property is linked only once it is filled, and last moves on to it, so the list
            // keeps the field table's order.
            last->pNext = property;
            last = property;
        }
        return ODBCINST_SUCCESS;
    }

    int ValidateOdbcInstProperty(void* in_firstProperty, const char* in_name, char* out_message)
    {
        const KMainDialogField* field = FieldOf(in_name);
        const HODBCINSTPROPERTY property = Find(static_cast<HODBCINSTPROPERTY>(in_firstProperty), in_name);
        // A name outside the field table, or one with no property in the list, is accepted: there
        // is no rule or no value to judge.
        if ((nullptr == field) || (nullptr == property))
        {
            return ODBCINST_SUCCESS;
        }
        const std::string problem = Check(*field, property->szValue);
        // This runs on success too, where the empty text clears whatever the buffer held.
        Tell(out_message, problem);
        return problem.empty() ? ODBCINST_SUCCESS : ODBCINST_ERROR;
    }

    // Stops at the first refused value, so the message speaks of one problem. When all pass, the
    // message buffer is left untouched, unlike in the check of a single property.
    int ValidateOdbcInstProperties(void* in_firstProperty, void*, char* out_message)
    {
        for (auto property = static_cast<HODBCINSTPROPERTY>(in_firstProperty); nullptr != property;
             property = property->pNext)
        {
            const KMainDialogField* field = FieldOf(property->szName);
            if (nullptr == field)
            {
                continue;
            }
            const std::string problem = Check(*field, property->szValue);
            if (!problem.empty())
            {
                // The message names the setting; the property handed in is not the caller's to change.
                Tell(out_message, problem);
                return ODBCINST_ERROR;
            }
        }
        return ODBCINST_SUCCESS;
    }
}
