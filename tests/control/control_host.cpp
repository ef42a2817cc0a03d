/*
 * Builds the host the tests drive: a scripted engine is loaded first when the build names one, a
 * listener closes the engine's file after every test, and Host wraps the control's dispatch
 * interface so tests call members by name and read an Outcome.
 */
#include "control/control_host.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace control_test {

void prepare_engine() {
#ifdef SCRIPTED_ENGINE_PATH
  // RTLD_NOW resolves every symbol at load time and RTLD_GLOBAL makes them available to libraries
  // loaded afterwards; on failure the process exits with status 1.
  if (!dlopen(SCRIPTED_ENGINE_PATH, RTLD_NOW | RTLD_GLOBAL)) {
    std::fprintf(stderr, "cannot load the scripted engine: %s\n", dlerror());
    std::exit(1);
  }
#endif
}

void close_engine_file_after_each_test() {
  struct CloseEngineFile : testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override {
      // A fresh Host reaches the same per-process engine, so it can stop and close whatever the
      // finished test left open.
      Host host;
      host.get("StopPlaying");
      host.get("CloseMp3File");
    }
  };
  // Google Test takes ownership of the appended listener.
  testing::UnitTest::GetInstance()->listeners().Append(new CloseEngineFile);
}

Host::Host(bool user_mode) {
  pemrax::HostSite site;
  site.user_mode = user_mode;
  // Control stays null if the version is refused, and every call then returns a default Outcome
  // with ok false.
  control.reset(pemrax_create_control(pemrax::kInterfaceVersion, &window, &site));
  if (!control) ADD_FAILURE() << "the control refused interface version " << pemrax::kInterfaceVersion;
}

Host::~Host() = default;

Outcome Host::call_with(const std::string& name, pemrax::CallKind kind,
                        std::vector<pemrax::Variant>& arguments) {
  Outcome outcome;
  if (!control) return outcome;
  int32_t id = control->dispid_of(name);
  // Dispid 0 means the name was not found.
  EXPECT_NE(id, 0) << name;
  outcome.ok = control->invoke(id, kind, arguments, outcome.value, outcome.error);
  return outcome;
}

Outcome Host::call(const std::string& name, pemrax::CallKind kind, std::vector<pemrax::Variant> arguments) {
  return call_with(name, kind, arguments);
}

Outcome Host::let(const std::string& name, pemrax::Variant value) {
  return call(name, pemrax::CallKind::PropertyLet, {std::move(value)});
}

pemrax::Variant Host::get(const std::string& name, std::vector<pemrax::Variant> arguments) {
  Outcome outcome = call_with(name, pemrax::CallKind::Method, arguments);
  EXPECT_TRUE(outcome.ok) << name << ": error " << outcome.error.number << " " << outcome.error.description;
  return outcome.value;
}

void Host::load(const std::string& path) { get("LoadMp3File", {pemrax::Variant::string(path)}); }

}  // namespace control_test
