/*
 * Checks that a driver manager description built before unixODBC is loaded has no name or path,
 * and one built afterwards has both.
 */
#include "Support/DMCharacteristics.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
    using Drovo::Support::DMCharacteristics;

    TEST(DMCharacteristics, NamesUnixOdbcOnlyWhenTheProcessHasLoadedIt)
    {
        // The support tests do not link the driver manager, so a fresh description knows none.
        if (nullptr == dlopen("libodbc.so.2", RTLD_LAZY | RTLD_NOLOAD))
        {
            const DMCharacteristics before;
            EXPECT_EQ("unknown", before.GetName());
            EXPECT_TRUE(before.GetPath().empty());
        }

        // Unlike the RTLD_NOLOAD probe above, this call loads the library, which stays open until
        // the second description has been checked.
        void* manager = dlopen("libodbc.so.2", RTLD_LAZY);
        ASSERT_NE(nullptr, manager) << dlerror();
        const DMCharacteristics loaded;
        EXPECT_EQ("unixODBC", loaded.GetName());
        EXPECT_NE(std::string::npos, loaded.GetPath().find("libodbc.so.2")) << loaded.GetPath();
        dlclose(manager);
    }
}
