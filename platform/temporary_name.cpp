/*
 * Builds temporary names from a process number and a counter that runs for the life of the
 * process, and recognises a name by the same prefix, two runs of digits and suffix, so a change to
 * one function must be matched in the other.
 */
#include "platform/temporary_name.h"

#include <atomic>
#include <string>

#include "platform/file_writer.h"

namespace platform {

namespace {

constexpr char kPrefix[] = ".encryption-";
constexpr char kSuffix[] = ".tmp";

}  // namespace

std::string NewTemporaryName(unsigned long process) {
  static std::atomic<unsigned> serial{0};
  return kPrefix + std::to_string(process) + "-" +
         std::to_string(serial.fetch_add(1, std::memory_order_relaxed)) + kSuffix;
}

bool IsTemporaryName(const std::string& name) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix) ||
      name.size() < sizeof kPrefix + sizeof kSuffix - 2) {
    return false;
  }
  // From ".encryption-812-0.tmp" this leaves "812-0"; a second dash would land in the latter half
  // and fail the digit test.
  const std::string middle =
      name.substr(sizeof kPrefix - 1, name.size() - (sizeof kPrefix - 1) - (sizeof kSuffix - 1));
  const size_t dash = middle.find('-');
  const auto digits = [](const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  };
  return dash != std::string::npos && digits(middle.substr(0, dash)) &&
         digits(middle.substr(dash + 1));
}

}  // namespace platform
