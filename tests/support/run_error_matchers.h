// What a call raised, for tests of run-time errors: the error itself (its number and place),
// or just its number, or nothing when the call returned.
#pragma once

#include <optional>
#include <utility>

#include "runtime/run_error.h"

namespace morvik::testing {

template <typename F>
std::optional<RunError> raised_by(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const RunError& e) {
    return e;
  }
  return std::nullopt;
}

template <typename F>
std::optional<ErrorNumber> error_of(F&& f) {
  const std::optional<RunError> error = raised_by(std::forward<F>(f));
  if (!error) return std::nullopt;
  return error->number();
}

}  // namespace morvik::testing
