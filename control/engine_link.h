// The engine library, loaded by name the first time it is needed and each
// export bound by name at its first call. A missing library or export
// fails the member that needed it; the host gets a clear error.
#pragma once

#include <cstdint>
#include <string>

#include "engine/zarnel.h"

namespace pemraxctl {

class EngineLink {
 public:
  EngineLink() = default;
  EngineLink(const EngineLink&) = delete;
  EngineLink& operator=(const EngineLink&) = delete;
  // The export's address; fails the call with kErrorEngineMissing.
  void* symbol(const char* name);

 private:
  void* library_ = nullptr;
  std::string load_error_;  // why the last load failed
  void* load_library();     // nullptr when it cannot be loaded
};

template <typename Signature>
class EngineExport;

template <typename Result, typename... Arguments>
class EngineExport<Result(Arguments...)> {
 public:
  EngineExport(EngineLink* link, const char* name) : link_(link), name_(name) {}
  Result operator()(Arguments... arguments) {
    if (!function_) function_ = reinterpret_cast<Result (*)(Arguments...)>(link_->symbol(name_));
    return function_(arguments...);
  }

 private:
  EngineLink* link_;
  const char* name_;
  Result (*function_)(Arguments...) = nullptr;
};

// The exports the control calls, with the signatures the engine declares.
struct Engine {
  EngineLink link;
  EngineExport<decltype(::initmp3)> initmp3{&link, "initmp3"};
  EngineExport<decltype(::openmp3)> openmp3{&link, "openmp3"};
  EngineExport<decltype(::closemp3)> closemp3{&link, "closemp3"};
  EngineExport<decltype(::playmp3)> playmp3{&link, "playmp3"};
  EngineExport<decltype(::stopmp3)> stopmp3{&link, "stopmp3"};
  EngineExport<decltype(::forwardmp3)> forwardmp3{&link, "forwardmp3"};
  EngineExport<decltype(::reversemp3)> reversemp3{&link, "reversemp3"};
  EngineExport<decltype(::statusmp3)> statusmp3{&link, "statusmp3"};
  EngineExport<decltype(::infomp3)> infomp3{&link, "infomp3"};
  EngineExport<decltype(::positionmp3)> positionmp3{&link, "positionmp3"};
  EngineExport<decltype(::setvolumemp3)> setvolumemp3{&link, "setvolumemp3"};
  EngineExport<decltype(::zarnel_seek)> zarnel_seek{&link, "zarnel_seek"};
  EngineExport<decltype(::zarnel_queue_next)> zarnel_queue_next{&link, "zarnel_queue_next"};
  EngineExport<decltype(::zarnel_queue_switches)> zarnel_queue_switches{&link, "zarnel_queue_switches"};
  EngineExport<decltype(::zarnel_queue_waiting)> zarnel_queue_waiting{&link, "zarnel_queue_waiting"};
  EngineExport<decltype(::zarnel_device_lost)> zarnel_device_lost{&link, "zarnel_device_lost"};
  EngineExport<decltype(::zarnel_device_available)> zarnel_device_available{&link, "zarnel_device_available"};
  EngineExport<decltype(::zarnel_set_media_name)> zarnel_set_media_name{&link, "zarnel_set_media_name"};
  EngineExport<decltype(::zarnel_set_replaygain)> zarnel_set_replaygain{&link, "zarnel_set_replaygain"};
  EngineExport<decltype(::zarnel_set_message_hook)> zarnel_set_message_hook{&link, "zarnel_set_message_hook"};
};

}  // namespace pemraxctl
