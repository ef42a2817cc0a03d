// PemraxMp3: one control instance behind the dispatch interface. Every
// transport, status and information request goes to the engine, whose one
// playback all instances share; the control keeps only its own fields.
#pragma once

#include <QPointer>

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "control/control_face.h"
#include "control/engine_link.h"
#include "control/id3v1_tag.h"
#include "control/pemrax.h"

namespace pemraxctl {

class PemraxControl : public pemrax::Dispatch {
 public:
  PemraxControl(QWidget* parent, const pemrax::HostSite& site);
  ~PemraxControl() override;

  bool invoke(int32_t id, pemrax::CallKind kind, std::vector<pemrax::Variant>& arguments,
              pemrax::Variant& result, pemrax::CallError& error) noexcept override;
  int32_t dispid_of(const std::string& name) const noexcept override;
  QWidget* widget() noexcept override;

  struct Member;

 private:
  using Arguments = std::vector<pemrax::Variant>;
  static std::span<const Member> members();

  // Transport, status and volume.
  pemrax::Variant load_mp3_file(Arguments& arguments);
  pemrax::Variant play(Arguments&);
  pemrax::Variant pause(Arguments&);
  pemrax::Variant unpause(Arguments&);
  pemrax::Variant stop_playing(Arguments&);
  pemrax::Variant close_mp3_file(Arguments&);
  pemrax::Variant fast_forward(Arguments&);
  pemrax::Variant rewind(Arguments&);
  pemrax::Variant status(Arguments&);
  pemrax::Variant left_volume(Arguments&);
  pemrax::Variant right_volume(Arguments&);
  void let_left_volume(const pemrax::Variant& value);
  void let_right_volume(const pemrax::Variant& value);
  pemrax::Variant show_about(Arguments&);

  // Position and stream information.
  pemrax::Variant current_minutes(Arguments&);
  pemrax::Variant current_seconds(Arguments&);
  pemrax::Variant current_samples(Arguments&);
  pemrax::Variant stereo(Arguments&);
  pemrax::Variant version(Arguments&);
  pemrax::Variant frequency(Arguments&);
  pemrax::Variant mpeg_type(Arguments&);
  pemrax::Variant layer_type(Arguments&);
  pemrax::Variant bitrate(Arguments&);
  pemrax::Variant length(Arguments&);
  pemrax::Variant total_seconds(Arguments&);

  // Extensions.
  pemrax::Variant seek_to(Arguments& arguments);
  pemrax::Variant queue_next_file(Arguments& arguments);
  pemrax::Variant track_switches(Arguments&);
  pemrax::Variant next_file_waiting(Arguments&);
  // Once the engine has switched to the queued file, it is the loaded one.
  void follow_track_switch();
  pemrax::Variant sound_device_lost_at(Arguments&);
  pemrax::Variant sound_device_available(Arguments&);
  pemrax::Variant set_media_name(Arguments& arguments);
  pemrax::Variant set_replay_gain(Arguments& arguments);

  // Tag and genre.
  pemrax::Variant id3_tag_exists(Arguments&);
  pemrax::Variant id3_genre(Arguments&);
  void let_id3_genre(const pemrax::Variant& value);
  template <TagText field>
  pemrax::Variant id3_text(Arguments&);
  template <TagText field>
  void let_id3_text(const pemrax::Variant& value);
  pemrax::Variant genre_string(Arguments& arguments);

  // The engine's text buffers, filled afresh: `size` blanks, then the
  // engine's text and its zero character at the start.
  std::string status_buffer();
  std::string position_buffer();
  std::string information_buffer();
  int32_t frequency_value();
  int32_t length_value();

  void apply_volume();
  // False, after the design-time message, when the host is being designed.
  bool may_modify();
  void require_loaded_file() const;

  Engine& engine_;
  pemrax::HostSite site_;
  QPointer<ControlFace> face_;

  int32_t engine_handle_ = 0;
  std::string loaded_file_name_;
  int16_t left_volume_value_ = 100;
  int16_t right_volume_value_ = 100;
  int16_t playing_flag_ = 0;
  // The files queued to follow, in order, each with the engine's switch
  // count at which it is heard.
  std::deque<std::pair<std::string, int32_t>> queued_files_;
};

}  // namespace pemraxctl
