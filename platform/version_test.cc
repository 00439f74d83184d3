/*
 * Checks the version line against package_version() itself, so a version change needs no edit
 * here, and when an option counts as alone.
 */
#include "platform/version.h"

#include <gtest/gtest.h>

namespace quipset::platform {
namespace {

TEST(Version, LineNamesProgramPackageAndVersion) {
  EXPECT_FALSE(package_version().empty());
  EXPECT_EQ(version_line("dawnlit"), "dawnlit (quipset) " + std::string(package_version()) + "\n");
}

TEST(Version, OptionCountsOnlyWhenAlone) {
  EXPECT_TRUE(is_sole_option({"--help"}, "--help"));
  // No arguments: false, without reading args[0].
  EXPECT_FALSE(is_sole_option({}, "--help"));
  EXPECT_FALSE(is_sole_option({"./--help"}, "--help"));
  EXPECT_FALSE(is_sole_option({"--help", "c"}, "--help"));
  // The match is exact, not by prefix.
  EXPECT_FALSE(is_sole_option({"--helpx"}, "--help"));
}

}  // namespace
}  // namespace quipset::platform
