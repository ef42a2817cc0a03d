// A minimal host for the tests: a window with one control on it, driven
// only through the dispatch interface, by member name.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "control/pemrax.h"

namespace control_test {

// Loads the engine the tests run against, before any control exists (the
// scripted one, in the tests built with it).
void prepare_engine();

struct Outcome {
  bool ok = false;
  pemrax::Variant value;
  pemrax::CallError error;
};

class Host {
 public:
  explicit Host(bool user_mode = true);
  ~Host();

  // Calls a member by name; the failure, if any, is in the outcome. The
  // first form lets the test see arguments written back.
  Outcome call_with(const std::string& name, pemrax::CallKind kind, std::vector<pemrax::Variant>& arguments);
  Outcome call(const std::string& name, pemrax::CallKind kind = pemrax::CallKind::Method,
               std::vector<pemrax::Variant> arguments = {});
  Outcome let(const std::string& name, pemrax::Variant value);
  // A method or property get that must succeed.
  pemrax::Variant get(const std::string& name, std::vector<pemrax::Variant> arguments = {});
  int32_t status() { return get("Status").number; }
  void load(const std::string& path);

  QWidget window;
  std::unique_ptr<pemrax::Dispatch> control;
};

// The engine is one per process: after each test this stops and closes
// whatever file the test left open, so the next test meets an engine that
// holds no file, whatever ran before it.
void close_engine_file_after_each_test();

// Runs `action` and returns what it printed on standard error.
template <typename Action>
std::string stderr_of(Action action);

}  // namespace control_test

#include <gtest/gtest.h>

namespace pemrax {
// Readable values in test failures.
inline void PrintTo(const Variant& value, std::ostream* out) {
  static const char* const kTypes[] = {"Empty", "Int16", "Int32", "Bool", "String", "Double"};
  *out << kTypes[static_cast<int>(value.type)];
  if (value.type == Variant::Type::String) {
    *out << " \"" << value.text << "\"";
  } else if (value.type == Variant::Type::Double) {
    *out << " " << value.real_number;
  } else if (value.type != Variant::Type::Empty) {
    *out << " " << value.number;
  }
}
}  // namespace pemrax

template <typename Action>
std::string control_test::stderr_of(Action action) {
  testing::internal::CaptureStderr();
  action();
  return testing::internal::GetCapturedStderr();
}
