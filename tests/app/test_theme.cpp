// Where the program finds its icons.

#include "app/theme.h"

#include <gtest/gtest.h>

TEST(Icons, FoundInTheFolderPointedAt)
{
    set_resource_dir("/opt/assets");
    EXPECT_EQ(resource_path("icon.ico"), "/opt/assets/icon.ico");
    set_resource_dir(QString());
}
