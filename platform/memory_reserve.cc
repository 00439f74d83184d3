#include "platform/memory_reserve.h"

#include <cstdlib>
#include <new>

namespace quipset::platform {
namespace {

// Enough for the exceptions of the way out and a whole frame for the
// terminal.
constexpr std::size_t kReserveSize = 256 * 1024;

void* reserve = nullptr;

void release_reserve_and_fail() {
  std::free(reserve);
  reserve = nullptr;
  throw std::bad_alloc();
}

}  // namespace

bool hold_memory_reserve() {
  if (reserve == nullptr) reserve = std::malloc(kReserveSize);
  if (reserve == nullptr) return false;
  std::set_new_handler(release_reserve_and_fail);
  return true;
}

}  // namespace quipset::platform
