/*
 * Maps each member name and DISPID to a get function and, for settable properties, a let function,
 * in one static table. invoke finds the entry, checks the call kind and argument count, and brings
 * the loaded file name up to date with the engine's track switches before it runs the member. It
 * turns every thrown failure into a CallError number and text. Members forward to the engine that
 * all instances share, and read its status, position and stream information through blank-filled
 * text buffers. Tag members read and write the ID3v1 tag of loaded_file_name_, which LoadMp3File
 * sets and follow_track_switch advances through queued_files_.
 */
#include "control/pemrax_control.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "control/about_box.h"
#include "control/call_failure.h"
#include "control/engine_text.h"
#include "control/genre_names.h"
#include "control/host_values.h"
#include "control/library_version.h"
#include "control/process_state.h"
#include "control/qt_message_dialog.h"
#include "platform/message_box.h"
#include "platform/named_file.h"

namespace pemraxctl {

using pemrax::CallKind;
using pemrax::Variant;

namespace {

constexpr size_t kStatusBufferSize = 10;
constexpr size_t kTextBufferSize = 255;
// Room the engine may write into, whatever the buffer's nominal size.
constexpr size_t kEngineBufferRoom = 256;

// Hands the engine a buffer of blanks and returns its first `size`
// characters afterwards, the zero character included.
template <typename Fill>
std::string engine_buffer(size_t size, Fill fill) {
  // One byte more than the engine's room, so a zero still ends the array at index 256 even if the
  // engine fills all 256 bytes.
  std::array<char, kEngineBufferRoom + 1> bytes;
  bytes.fill(' ');
  // The engine's own text and zero land in the first `size` bytes, and the rest stay blanks. For
  // example, a status of "PLAY" comes back as the 10 characters "PLAY", a zero, then five blanks.
  bytes[size] = '\0';
  bytes[kEngineBufferRoom] = '\0';
  fill(bytes.data());
  // Always exactly `size` characters, wherever the engine's zero falls, so the parsing helpers see
  // the same length on every call.
  return std::string(bytes.data(), size);
}

// Hands a failure to the host. Without memory even for its text, the host
// still gets the number.
bool report_failure(pemrax::CallError& error, int32_t number, std::string_view text,
                    std::string_view detail = {}) noexcept {
  // The number is set before anything that can throw, so an allocation failure while building the
  // text still reaches the host as a number.
  error.number = number;
  try {
    error.description = text;
    if (!detail.empty()) error.description.append(": ").append(detail);
  } catch (...) {
    // Clears any partly built text, leaving an empty description rather than a truncated one.
    error.description.clear();
  }
  // Always false, so callers can return this call's result as invoke's own.
  return false;
}

}  // namespace

// One entry of the member table: a method or property get and, for
// properties that can be set, a let taking the new value.
struct PemraxControl::Member {
  const char* name;
  int32_t dispid;
  // Number of arguments a method or get takes; a let always takes exactly one, the new value.
  size_t get_arguments;
  Variant (PemraxControl::*get)(Arguments&);
  // Null for members that cannot be set, which makes invoke reject a let with member-not-found.
  void (PemraxControl::*let)(const Variant&);
};

std::span<const PemraxControl::Member> PemraxControl::members() {
  namespace id = pemrax::dispid;
  using C = PemraxControl;
  // The array size must equal the number of entries. Any surplus entry would be value-initialized
  // with a null name, which dispid_of would then read.
  static const std::array<Member, 39> table = {{
      {"GenreString", id::GenreString, 1, &C::genre_string, nullptr},
      {"LoadMp3File", id::LoadMp3File, 1, &C::load_mp3_file, nullptr},
      {"Pause", id::Pause, 0, &C::pause, nullptr},
      {"UnPause", id::UnPause, 0, &C::unpause, nullptr},
      {"Play", id::Play, 0, &C::play, nullptr},
      {"StopPlaying", id::StopPlaying, 0, &C::stop_playing, nullptr},
      {"CloseMp3File", id::CloseMp3File, 0, &C::close_mp3_file, nullptr},
      {"FastForward", id::FastForward, 0, &C::fast_forward, nullptr},
      {"Rewind", id::Rewind, 0, &C::rewind, nullptr},
      {"CurrentMinutes", id::CurrentMinutes, 0, &C::current_minutes, nullptr},
      {"CurrentSeconds", id::CurrentSeconds, 0, &C::current_seconds, nullptr},
      {"CurrentSamples", id::CurrentSamples, 0, &C::current_samples, nullptr},
      {"Stereo", id::Stereo, 0, &C::stereo, nullptr},
      {"Version", id::Version, 0, &C::version, nullptr},
      {"Frequency", id::Frequency, 0, &C::frequency, nullptr},
      {"MPEGtype", id::MPEGtype, 0, &C::mpeg_type, nullptr},
      {"LayerType", id::LayerType, 0, &C::layer_type, nullptr},
      {"Bitrate", id::Bitrate, 0, &C::bitrate, nullptr},
      {"Length", id::Length, 0, &C::length, nullptr},
      {"LeftVolume", id::LeftVolume, 0, &C::left_volume, &C::let_left_volume},
      {"RightVolume", id::RightVolume, 0, &C::right_volume, &C::let_right_volume},
      {"Status", id::Status, 0, &C::status, nullptr},
      {"ShowAbout", id::ShowAbout, 0, &C::show_about, nullptr},
      {"Id3TagExists", id::Id3TagExists, 0, &C::id3_tag_exists, nullptr},
      {"Id3Year", id::Id3Year, 0, &C::id3_text<TagText::Year>, &C::let_id3_text<TagText::Year>},
      {"Id3Comment", id::Id3Comment, 0, &C::id3_text<TagText::Comment>, &C::let_id3_text<TagText::Comment>},
      {"Id3Genre", id::Id3Genre, 0, &C::id3_genre, &C::let_id3_genre},
      {"Id3Songname", id::Id3Songname, 0, &C::id3_text<TagText::Songname>,
       &C::let_id3_text<TagText::Songname>},
      {"Id3Artist", id::Id3Artist, 0, &C::id3_text<TagText::Artist>, &C::let_id3_text<TagText::Artist>},
      {"Id3Album", id::Id3Album, 0, &C::id3_text<TagText::Album>, &C::let_id3_text<TagText::Album>},
      {"TotalSeconds", id::TotalSeconds, 0, &C::total_seconds, nullptr},
      {"SeekTo", id::SeekTo, 1, &C::seek_to, nullptr},
      {"QueueNextFile", id::QueueNextFile, 1, &C::queue_next_file, nullptr},
      {"TrackSwitches", id::TrackSwitches, 0, &C::track_switches, nullptr},
      {"NextFileWaiting", id::NextFileWaiting, 0, &C::next_file_waiting, nullptr},
      {"SoundDeviceLostAt", id::SoundDeviceLostAt, 0, &C::sound_device_lost_at, nullptr},
      {"SoundDeviceAvailable", id::SoundDeviceAvailable, 0, &C::sound_device_available, nullptr},
      {"SetMediaName", id::SetMediaName, 2, &C::set_media_name, nullptr},
      {"SetReplayGain", id::SetReplayGain, 2, &C::set_replay_gain, nullptr},
  }};
  return table;
}

PemraxControl::PemraxControl(QWidget* parent, const pemrax::HostSite& site)
    : engine_(control_process_state().engine), site_(site), face_(new ControlFace(parent)) {
  // Done before initmp3, so it applies to everything the engine does from creation on.
  route_messages_to_qt(engine_);
  // Creation must give the host a control even without an engine; the
  // members that need the engine then report it.
  try {
    // If initialization fails, the swallowed CallFailure leaves the volumes unapplied until the
    // first volume let.
    engine_.initmp3(0);
    apply_volume();
  } catch (const CallFailure&) {
  }
}

// Destruction leaves the engine alone: its file and playback go on.
PemraxControl::~PemraxControl() { delete face_.data(); }

// Null once the widget has been deleted, for example together with its parent, because face_ is a
// QPointer.
QWidget* PemraxControl::widget() noexcept { return face_.data(); }

int32_t PemraxControl::dispid_of(const std::string& name) const noexcept {
  // Hosts look names up whatever their letter case. The names are ASCII,
  // so the comparison is too, whatever the locale.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto same_letter = [&](char a, char b) { return lower(a) == lower(b); };
  for (const Member& member : members()) {
    // ranges::equal also compares lengths, so "play" matches Play but neither "pla" nor "playx"
    // matches.
    if (std::ranges::equal(name, std::string_view(member.name), same_letter)) return member.dispid;
  }
  return 0;
}

bool PemraxControl::invoke(int32_t id, CallKind kind, std::vector<Variant>& arguments, Variant& result,
                           pemrax::CallError& error) noexcept {
  const Member* found = nullptr;
  for (const Member& member : members()) {
    // The loop does not stop at a match; the DISPIDs in the table are all distinct, so at most one
    // entry matches.
    if (member.dispid == id) found = &member;
  }
  try {
    // A method may be called as a property get and a get as a method:
    // late-bound hosts read a result either way.
    if (!found || (kind == CallKind::PropertyLet && !found->let)) fail(pemrax::kErrorMemberNotFound);
    // For example, SetMediaName called as a method or get needs two arguments, and any let needs
    // one.
    size_t expected = kind == CallKind::PropertyLet ? 1 : found->get_arguments;
    if (arguments.size() != expected) fail(kErrorWrongArgumentCount);
    // Runs before every member, so the tag, stream and file members all see the file the engine
    // has already switched to.
    follow_track_switch();
    if (kind == CallKind::PropertyLet) {
      (this->*found->let)(arguments.front());
      result = Variant::empty();
    } else {
      // The arguments go by reference, so LoadMp3File's write-back of the name reaches the host's
      // variable.
      result = (this->*found->get)(arguments);
    }
    return true;
  } catch (const CallFailure& failure) {
    return report_failure(error, failure.number, failure.description);
  } catch (const std::exception& unexpected) {
    // Nothing but an error number and its text crosses to the host.
    return report_failure(error, kErrorInternal, standard_error_text(kErrorInternal), unexpected.what());
  } catch (...) {
    // A throw that carries no text still gives the host the internal error number and its standard
    // text.
    return report_failure(error, kErrorInternal, standard_error_text(kErrorInternal));
  }
}

// ---- Transport, status, volume ----

Variant PemraxControl::load_mp3_file(Arguments& arguments) {
  std::string name = variant_to_string(arguments.front());
  // The probe: a name that cannot be opened for reading leaves everything
  // as it was, a playing file included.
  platform::FileError probe_error;
  // The handle this opens is discarded; it only tests that the name can be read.
  if (!platform::NamedFile::open(name, platform::FileAccess::Read, probe_error)) {
    platform::show_message(
        "Bad File name entered into Mp3 Engine! Please check that the file exists and is not open by another "
        "program or process!",
        "Error in MP3 Engine", platform::MessageIcon::Stop);
    // An unopenable name returns success to the host; the message box is the only report.
    return {};
  }
  // Stopping and closing empty the engine's queue.
  queued_files_.clear();
  // A handle of 0 means no file is open, so nothing needs stopping or closing.
  if (engine_handle_ != 0) {
    engine_.stopmp3(engine_handle_);
    engine_.closemp3(engine_handle_);
  }
  engine_handle_ = engine_.openmp3(name.c_str());
  // File names pass to the engine as they are (UTF-8 both sides).
  arguments.front() = Variant::string(name);
  // When the engine refuses the file, loaded_file_name_ is left as it was.
  if (engine_handle_ != 0) loaded_file_name_ = name;
  return {};
}

Variant PemraxControl::play(Arguments&) {
  std::string word = status_word(status_buffer());
  // Only a loaded file that is stopped starts playing; repeated Play calls while playing or paused
  // do nothing.
  if (word == "UNLOAD" || word == "PLAY" || word == "PAUSE") return {};
  engine_.playmp3(engine_handle_);
  // playing_flag_ belongs to this instance alone, although the engine and its playback are shared.
  playing_flag_ = 1;
  return {};
}

Variant PemraxControl::pause(Arguments&) {
  if (playing_flag_ == 1) {
    // Pause and UnPause both call playmp3; playing_flag_ alone decides whether the call is made.
    engine_.playmp3(engine_handle_);
    playing_flag_ = 0;
  }
  return {};
}

Variant PemraxControl::unpause(Arguments&) {
  if (playing_flag_ == 0) {
    engine_.playmp3(engine_handle_);
    playing_flag_ = 1;
  }
  return {};
}

Variant PemraxControl::stop_playing(Arguments&) {
  // The control's queue is cleared together with the engine's, so follow_track_switch cannot later
  // adopt a file that will never play.
  queued_files_.clear();
  engine_.stopmp3(engine_handle_);
  return {};
}

Variant PemraxControl::close_mp3_file(Arguments&) {
  queued_files_.clear();
  engine_.closemp3(engine_handle_);
  return {};
}

Variant PemraxControl::fast_forward(Arguments&) {
  engine_.forwardmp3(engine_handle_);
  return {};
}

Variant PemraxControl::rewind(Arguments&) {
  engine_.reversemp3(engine_handle_);
  return {};
}

Variant PemraxControl::status(Arguments&) {
  std::optional<int16_t> code = status_code(status_buffer());
  // Empty when the engine's status word is one that status_code does not recognize.
  return code ? Variant::int16(*code) : Variant::empty();
}

// The control's own values, starting at 100 and 100, and not read back from the engine.
Variant PemraxControl::left_volume(Arguments&) { return Variant::int16(left_volume_value_); }
Variant PemraxControl::right_volume(Arguments&) { return Variant::int16(right_volume_value_); }

void PemraxControl::let_left_volume(const Variant& value) {
  // Here the design-time check comes before conversion, so at design time a bad value shows only
  // the message. The tag lets convert first instead.
  if (!may_modify()) return;
  left_volume_value_ = variant_to_int16(value);
  apply_volume();
}

void PemraxControl::let_right_volume(const Variant& value) {
  if (!may_modify()) return;
  right_volume_value_ = variant_to_int16(value);
  apply_volume();
}

// Both channels are always sent together, so setting one channel re-sends the other's stored
// value.
void PemraxControl::apply_volume() { engine_.setvolumemp3(left_volume_value_, right_volume_value_); }

bool PemraxControl::may_modify() {
  // Returns true with no message whenever the host is in user mode.
  if (site_.user_mode) return true;
  platform::show_message("Property not modifiable at design time.", "Error", platform::MessageIcon::Stop);
  return false;
}

Variant PemraxControl::show_about(Arguments&) {
  show_about_box();
  return {};
}

// ---- Position and stream information ----

std::string PemraxControl::status_buffer() {
  return engine_buffer(kStatusBufferSize, [&](char* bytes) { engine_.statusmp3(bytes); });
}

std::string PemraxControl::position_buffer() {
  return engine_buffer(kTextBufferSize, [&](char* bytes) { engine_.positionmp3(engine_handle_, bytes); });
}

std::string PemraxControl::information_buffer() {
  return engine_buffer(kTextBufferSize, [&](char* bytes) { engine_.infomp3(bytes); });
}

Variant PemraxControl::current_minutes(Arguments&) {
  return Variant::int16(position_minutes(position_buffer()));
}
Variant PemraxControl::current_seconds(Arguments&) {
  return Variant::int16(position_seconds(position_buffer()));
}
Variant PemraxControl::current_samples(Arguments&) {
  return Variant::int32(position_samples(position_buffer()));
}

Variant PemraxControl::stereo(Arguments&) {
  return Variant::boolean(information_is_stereo(information_buffer()));
}

// Field 2 of the information text is the frequency; fields 3, 4 and 5 are read below as MPEG type,
// layer and bitrate.
int32_t PemraxControl::frequency_value() { return to_int32(information_number(information_buffer(), 2)); }
int32_t PemraxControl::length_value() { return to_int32(information_length(information_buffer())); }

Variant PemraxControl::frequency(Arguments&) { return Variant::int32(frequency_value()); }
Variant PemraxControl::mpeg_type(Arguments&) {
  return Variant::int16(to_int16(information_number(information_buffer(), 3)));
}
Variant PemraxControl::layer_type(Arguments&) {
  return Variant::int16(to_int16(information_number(information_buffer(), 4)));
}
Variant PemraxControl::bitrate(Arguments&) {
  return Variant::int16(to_int16(information_number(information_buffer(), 5)));
}
Variant PemraxControl::length(Arguments&) { return Variant::int32(length_value()); }

Variant PemraxControl::total_seconds(Arguments&) {
  int32_t rate = frequency_value();
  int32_t samples = length_value();
  // Checked before dividing, so an unloaded stream with rate 0 fails with a division-by-zero
  // error.
  if (rate == 0) fail(pemrax::kErrorDivisionByZero);
  // For example, 441000 samples at 44100 gives 10.0 and so 10, and the member returns 11.
  int16_t seconds = to_int16(static_cast<double>(samples) / rate);
  // The added 1 would not fit when seconds is already INT16_MAX.
  if (seconds == INT16_MAX) fail(pemrax::kErrorOverflow);
  return Variant::int16(static_cast<int16_t>(seconds + 1));
}

Variant PemraxControl::version(Arguments&) {
  // The major and minor numbers are added together, not packed into separate bytes.
  return Variant::int16(static_cast<int16_t>(kVersionMajor + kVersionMinor));
}

// ---- Extensions ----

Variant PemraxControl::seek_to(Arguments& arguments) {
  int32_t milliseconds = variant_to_int32(arguments.front());
  // A negative time is refused before the engine is asked.
  if (milliseconds < 0) fail(pemrax::kErrorInvalidArgument);
  // True only when the engine answers 1.
  return Variant::boolean(engine_.zarnel_seek(milliseconds) == 1);
}

Variant PemraxControl::queue_next_file(Arguments& arguments) {
  std::string name = variant_to_string(arguments.front());
  const int32_t switches = engine_.zarnel_queue_switches();
  // A file still waiting is replaced: it will not be heard.
  if (engine_.zarnel_queue_waiting() == 1 && !queued_files_.empty()) queued_files_.pop_back();
  if (engine_.zarnel_queue_next(name.c_str()) != 1) return Variant::boolean(false);
  const int32_t ahead = static_cast<int32_t>(queued_files_.size());
  // It is heard at the switch after those of the files still ahead of it. For example, with
  // switches at 3 and one taken file still ahead, the new entry is heard at switch 5.
  queued_files_.emplace_back(name, switches + ahead + 1);
  return Variant::boolean(true);
}

Variant PemraxControl::track_switches(Arguments&) { return Variant::int32(engine_.zarnel_queue_switches()); }

Variant PemraxControl::next_file_waiting(Arguments&) {
  return Variant::boolean(engine_.zarnel_queue_waiting() == 1);
}

void PemraxControl::follow_track_switch() {
  // With nothing queued, the engine is not asked at all.
  if (queued_files_.empty()) return;
  const int32_t switches = engine_.zarnel_queue_switches();
  // Each switch heard makes the next queued file the loaded one.
  while (!queued_files_.empty() && switches - queued_files_.front().second >= 0) {
    loaded_file_name_ = queued_files_.front().first;
    queued_files_.pop_front();
  }
}

Variant PemraxControl::sound_device_lost_at(Arguments&) {
  // The engine's value is passed through as is, including its -1.
  return Variant::int32(engine_.zarnel_device_lost());
}

Variant PemraxControl::sound_device_available(Arguments&) {
  return Variant::boolean(engine_.zarnel_device_available() == 1);
}

Variant PemraxControl::set_media_name(Arguments& arguments) {
  // The argument count is already checked by invoke; at() only adds bounds checking.
  const std::string title = variant_to_string(arguments.at(0));
  const std::string artist = variant_to_string(arguments.at(1));
  return Variant::boolean(engine_.zarnel_set_media_name(title.c_str(), artist.c_str()) == 1);
}

Variant PemraxControl::set_replay_gain(Arguments& arguments) {
  const int16_t mode = variant_to_int16(arguments.at(0));
  // Any nonzero number counts as true, so a host's Bool true, which is -1, selects album order.
  const bool album_in_order = variant_to_int32(arguments.at(1)) != 0;
  // The range is checked after conversion, so an unconvertible mode fails with the conversion's
  // error first.
  if (mode < 0 || mode > 3) fail(pemrax::kErrorInvalidArgument);
  return Variant::boolean(engine_.zarnel_set_replaygain(mode, album_in_order ? 1 : 0) == 1);
}

// ---- Tag and genre ----

Variant PemraxControl::id3_tag_exists(Arguments&) {
  // With no loaded file this is false without any file being touched.
  return Variant::boolean(!loaded_file_name_.empty() && tag_exists(loaded_file_name_));
}

template <TagText field>
Variant PemraxControl::id3_text(Arguments&) {
  return Variant::string(loaded_file_name_.empty() ? std::string() : read_tag_text(loaded_file_name_, field));
}

Variant PemraxControl::id3_genre(Arguments&) {
  return Variant::int16(loaded_file_name_.empty() ? 0 : read_tag_genre(loaded_file_name_));
}

// A let with no file to write to fails: the host is told that its tag
// went nowhere, rather than being told it was written.
void PemraxControl::require_loaded_file() const {
  // Chosen over silently ignoring the let, so the host does not believe the tag was written.
  if (loaded_file_name_.empty()) fail(kErrorBadFileName, "Bad file name or number: no file is loaded");
}

template <TagText field>
void PemraxControl::let_id3_text(const Variant& value) {
  // Conversion comes first, so a type mismatch is reported even at design time; then the
  // design-time check runs, then the loaded-file check.
  std::string text = variant_to_string(value);
  if (!may_modify()) return;
  require_loaded_file();
  write_tag_text(loaded_file_name_, field, text);
}

void PemraxControl::let_id3_genre(const Variant& value) {
  int16_t genre = variant_to_int16(value);
  if (!may_modify()) return;
  require_loaded_file();
  write_tag_genre(loaded_file_name_, genre);
}

Variant PemraxControl::genre_string(Arguments& arguments) {
  // A copy is returned, whatever storage genre_name uses.
  return Variant::string(std::string(genre_name(variant_to_int16(arguments.front()))));
}

}  // namespace pemraxctl

extern "C" uint32_t pemrax_interface_version() noexcept { return pemrax::kInterfaceVersion; }

extern "C" pemrax::Dispatch* pemrax_create_control(uint32_t interface_version, QWidget* parent,
                                                   const pemrax::HostSite* site) noexcept {
  // A host built against another interface version or library layout gets null, and no control is
  // created.
  if (interface_version != pemrax::kInterfaceVersion) return nullptr;
  try {
    // A null site is treated as user mode, so lets are allowed.
    return new pemraxctl::PemraxControl(parent, site ? *site : pemrax::HostSite{});
  } catch (...) {
    // Any exception during construction, such as allocation failure, becomes null, keeping the
    // promise that creation never throws.
    return nullptr;
  }
}
