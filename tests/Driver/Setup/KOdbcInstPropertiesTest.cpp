#include "Driver/Setup/KOdbcInstProperties.h"

#include <gtest/gtest.h>

#include <odbcinstext.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    // A list as odbcinst starts it (its own "Name", "Description" and "Driver"), freed as odbcinst
    // frees it: each property, its help and its choice array, never the choices themselves.
    class PropertyList
    {
    public:
        PropertyList()
        {
            for (const char* name : {"Name", "Description", "Driver"})
            {
                auto property = static_cast<HODBCINSTPROPERTY>(std::calloc(1, sizeof(ODBCINSTPROPERTY)));
                std::strcpy(property->szName, name);
                (nullptr == m_first ? m_first : Last()->pNext) = property;
            }
        }

        ~PropertyList()
        {
            for (HODBCINSTPROPERTY property = m_first; nullptr != property;)
            {
                HODBCINSTPROPERTY next = property->pNext;
                std::free(property->aPromptData);
                std::free(property->pszHelp);
                std::free(property);
                property = next;
            }
        }

        HODBCINSTPROPERTY First() const { return m_first; }

        HODBCINSTPROPERTY Last() const
        {
            HODBCINSTPROPERTY property = m_first;
            while (nullptr != property->pNext)
            {
                property = property->pNext;
            }
            return property;
        }

        HODBCINSTPROPERTY Find(const char* in_name) const
        {
            for (HODBCINSTPROPERTY property = m_first; nullptr != property; property = property->pNext)
            {
                if (0 == std::strcmp(in_name, property->szName))
                {
                    return property;
                }
            }
            return nullptr;
        }

    private:
        HODBCINSTPROPERTY m_first = nullptr;
    };

    TEST(KOdbcInstPropertiesTest, TheMainDialogsClearSettingsFollowOdbcinstsOwn)
    {
        PropertyList list;
        ASSERT_EQ(ODBCINST_SUCCESS, Drovo::Kevra::GetOdbcInstProperties(list.Last()));
        const HODBCINSTPROPERTY mechanism = list.Find("OAuthMechanism");
        ASSERT_NE(nullptr, mechanism);
        EXPECT_EQ(ODBCINST_PROMPTTYPE_LISTBOX, mechanism->nPromptType);
        std::vector<std::string> choices;
        for (char** choice = mechanism->aPromptData; nullptr != *choice; ++choice)
        {
            choices.emplace_back(*choice);
        }
        EXPECT_EQ((std::vector<std::string>{"2", "0", "4"}), choices);
        EXPECT_NE(nullptr, mechanism->pszHelp);
        ASSERT_NE(nullptr, list.Find("TrustedCerts"));
        EXPECT_EQ(ODBCINST_PROMPTTYPE_FILENAME, list.Find("TrustedCerts")->nPromptType);
        EXPECT_EQ(ODBCINST_PROMPTTYPE_COMBOBOX, list.Find("Catalog")->nPromptType);
        EXPECT_NE(nullptr, list.Find("Email"));
        // Secrets are never offered in clear, and odbcinst's own properties are not repeated.
        for (const char* absent : {"RefreshToken", "KeyFilePath", "ProxyPwd", "ClientSecret", "DESCRIPTION"})
        {
            EXPECT_EQ(nullptr, list.Find(absent)) << absent;
        }
    }

    TEST(KOdbcInstPropertiesTest, ValuesAreCheckedOneByOneAndAllTogether)
    {
        PropertyList list;
        ASSERT_EQ(ODBCINST_SUCCESS, Drovo::Kevra::GetOdbcInstProperties(list.First()));
        char message[256] = {};
        std::strcpy(list.Find("OAuthMechanism")->szValue, "9");
        EXPECT_EQ(ODBCINST_ERROR, Drovo::Kevra::ValidateOdbcInstProperty(list.First(), "OAuthMechanism", message));
        EXPECT_EQ("OAuthMechanism must be one of: 2, 0, 4.", std::string(message));
        std::strcpy(list.Find("OAuthMechanism")->szValue, "0");
        EXPECT_EQ(ODBCINST_SUCCESS, Drovo::Kevra::ValidateOdbcInstProperty(list.First(), "OAuthMechanism", message));
        EXPECT_EQ(ODBCINST_SUCCESS, Drovo::Kevra::ValidateOdbcInstProperty(list.First(), "Unknown", message));

        EXPECT_EQ(ODBCINST_ERROR, Drovo::Kevra::ValidateOdbcInstProperties(list.First(), nullptr, message));
        EXPECT_EQ("Catalog (the project) is required.", std::string(message));
        std::strcpy(list.Find("Catalog")->szValue, "demo-project");
        EXPECT_EQ(ODBCINST_SUCCESS, Drovo::Kevra::ValidateOdbcInstProperties(list.First(), nullptr, message));
        EXPECT_EQ(ODBCINST_ERROR, Drovo::Kevra::GetOdbcInstProperties(nullptr));
    }

    TEST(KOdbcInstPropertiesTest, TheProposedLowestTlsVersionIsTheSetupsDefault)
    {
        PropertyList list;
        ASSERT_EQ(ODBCINST_SUCCESS, Drovo::Kevra::GetOdbcInstProperties(list.First()));
        const HODBCINSTPROPERTY minTls = list.Find("Min_TLS");
        ASSERT_NE(nullptr, minTls);
        EXPECT_STREQ("1.2", minTls->szValue);
        // Lists without a default of their own still propose their first value.
        EXPECT_STREQ("2", list.Find("OAuthMechanism")->szValue);
    }
}
