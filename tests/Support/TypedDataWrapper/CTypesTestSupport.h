// Helpers shared by the tests of the C type utilities, the C metadata factory and pool, the type
// conversion information, the GUID value and the value-to-text conversion.
#ifndef DROVO_TESTS_SUPPORT_TYPEDDATAWRAPPER_CTYPESTESTSUPPORT_H
#define DROVO_TESTS_SUPPORT_TYPEDDATAWRAPPER_CTYPESTESTSUPPORT_H

#include "Support/Exceptions/ErrorException.h"
#include "Support/SingletonWrapperT.h"
#include "Support/drovo_wstring.h"

#include <string>
#include <vector>

namespace Drovo::Support::CTypesTest
{
    inline std::string KeyOf(const ErrorException& in_exception)
    {
        return in_exception.GetMessage().GetMessageKey().GetAsUTF8();
    }

    inline std::vector<std::string> ParamsOf(const ErrorException& in_exception)
    {
        std::vector<std::string> texts;
        for (const drovo_wstring& text : in_exception.GetParameterTexts())
        {
            texts.push_back(text.GetAsUTF8());
        }
        return texts;
    }

    // Installs a process-wide instance of T for one test when none is installed, and removes it
    // again afterwards; an instance installed by someone else is left alone.
    template <typename T>
    class ScopedProcessWide
    {
    public:
        ScopedProcessWide() : m_installed(!SingletonWrapperT<T>::HasInstance())
        {
            if (m_installed)
            {
                SingletonWrapperT<T>::SetInstance(new T());
            }
        }
        ScopedProcessWide(const ScopedProcessWide&) = delete;
        ScopedProcessWide& operator=(const ScopedProcessWide&) = delete;
        ~ScopedProcessWide()
        {
            if (m_installed)
            {
                SingletonWrapperT<T>::DeleteInstance();
            }
        }
        T* Get() const { return SingletonWrapperT<T>::GetInstance(); }

    private:
        bool m_installed;
    };
}

#endif
