// How a member fails: it throws CallFailure, and the dispatch object turns
// it into the error the host sees.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "control/pemrax.h"

namespace pemraxctl {

// Host error numbers the dispatch header does not name.
constexpr int32_t kErrorWrongArgumentCount = 450;
constexpr int32_t kErrorInternal = 51;
constexpr int32_t kErrorDeviceIo = 57;
constexpr int32_t kErrorBadRecordNumber = 63;
constexpr int32_t kErrorBadFileName = 52;
constexpr int32_t kErrorDiskFull = 61;

struct CallFailure {
  int32_t number;
  std::string description;
};

// The host's usual wording for an error number.
std::string_view standard_error_text(int32_t number) noexcept;

[[noreturn]] inline void fail(int32_t number) {
  throw CallFailure{number, std::string(standard_error_text(number))};
}
[[noreturn]] inline void fail(int32_t number, std::string description) {
  throw CallFailure{number, std::move(description)};
}

}  // namespace pemraxctl
