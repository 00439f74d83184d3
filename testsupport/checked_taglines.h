// The taglines of a collection file as the outside checker reads them, for
// tests: a missing file or one the checker refuses fails the test there.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testsupport/quipset_check.h"
#include "testsupport/whole_file.h"

namespace quipset::testsupport {

inline std::vector<std::vector<std::string>> checked_taglines(
    const std::optional<std::string>& file) {
  if (!file) {
    ADD_FAILURE() << "no file";
    return {};
  }
  const CheckedFile checked = check_quipset(bytes_of(*file));
  if (!checked.collection) {
    ADD_FAILURE() << checked.fault;
    return {};
  }
  return checked.collection->taglines;
}

}  // namespace quipset::testsupport
