/*
 * Checks that opening a path that does not exist gives ZIRK_NO_FILE.
 */
#include <gtest/gtest.h>

#include "dorvazirk_os.h"

TEST(OsLayer, OpenFileOnMissingPathIsNoFile) {
  EXPECT_EQ(DORVAZIRK_OpenFile("/nonexistent/none"), ZIRK_NO_FILE);
}
