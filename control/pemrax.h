// The PemraxMp3 control's dispatch interface: how a host creates the
// control on one of its widgets and calls its members by dispatch
// identifier (DISPID). Hosts need nothing else.
//
// Threads: create, call and destroy a control only on the thread that runs
// the host's QApplication, like any widget. Members run one at a time and
// the control takes no lock. A member that shows a message box (a name
// LoadMp3File cannot open, a let at design time, the engine's own
// messages) waits in the box's event loop until it is closed, so the
// host's timers and events may run, and call members, inside that call.
//
// Hosts may build with C++17 or later. C++ types cross this boundary, so
// host and control must agree on them: the host passes the interface
// version it was built with to pemrax_create_control, which creates
// nothing for any other version.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace pemrax {

// Revision of everything below: the value types, Dispatch's virtual
// functions and the entry points. Raised whenever any of them changes.
constexpr uint32_t kInterfaceRevision = 2;

// Which C++ standard library's std::string and std::vector the code was
// built with: two libraries' layouts cannot meet across the interface.
constexpr uint32_t standard_library_layout() {
#if defined(_LIBCPP_VERSION)
  return 3;
#elif defined(_GLIBCXX_USE_CXX11_ABI) && _GLIBCXX_USE_CXX11_ABI
  return 1;
#else
  return 2;  // libstdc++ with its older string layout
#endif
}

// What a host passes at creation and the library compares with its own.
constexpr uint32_t kInterfaceVersion = kInterfaceRevision << 8 | standard_library_layout();

// The automation values that cross the interface.
struct Variant {
  enum class Type { Empty, Int16, Int32, Bool, String, Double };
  Type type = Type::Empty;
  int32_t number = 0;        // Int16, Int32; Bool is -1 (true) or 0 (false)
  std::string text;          // String: the host's text, UTF-8
  double real_number = 0.0;  // Double

  static Variant empty() { return {}; }
  static Variant int16(int16_t v) { return {Type::Int16, v, {}}; }
  static Variant int32(int32_t v) { return {Type::Int32, v, {}}; }
  static Variant boolean(bool v) { return {Type::Bool, v ? -1 : 0, {}}; }
  static Variant string(std::string v) { return {Type::String, 0, std::move(v)}; }
  // Converted to an integer parameter as a number in a string is: nearest,
  // halves to even, overflow outside the type's range.
  static Variant real(double v) { return {Type::Double, 0, {}, v}; }
  // Written out rather than defaulted, so that C++17 hosts compile it.
  bool operator==(const Variant& other) const {
    return type == other.type && number == other.number && text == other.text &&
           real_number == other.real_number;
  }
  bool operator!=(const Variant& other) const { return !(*this == other); }
};

enum class CallKind { Method, PropertyGet, PropertyLet };

// Error numbers of the host conventions the members follow.
constexpr int32_t kErrorInvalidArgument = 5;  // invalid procedure call or argument
constexpr int32_t kErrorOverflow = 6;
constexpr int32_t kErrorDivisionByZero = 11;
constexpr int32_t kErrorTypeMismatch = 13;
constexpr int32_t kErrorFileNotFound = 53;
constexpr int32_t kErrorPathFileAccess = 75;
constexpr int32_t kErrorMemberNotFound = 438;  // no member with that DISPID or kind
constexpr int32_t kErrorEngineMissing = 48;    // the engine library or one of its exports cannot be loaded

struct CallError {
  int32_t number = 0;
  std::string description;
};

// What the host tells the control about itself.
struct HostSite {
  // False while the host's form is being designed: property lets that
  // change the engine or files are refused with a message.
  bool user_mode = true;
};

// Member DISPIDs, fixed: hosts bind to them directly.
namespace dispid {
constexpr int32_t GenreString = 0x68030009;
constexpr int32_t LoadMp3File = 0x6003000C;
constexpr int32_t Pause = 0x6003000E;
constexpr int32_t UnPause = 0x6003000F;
constexpr int32_t Play = 0x60030010;
constexpr int32_t StopPlaying = 0x60030011;
constexpr int32_t CloseMp3File = 0x60030012;
constexpr int32_t FastForward = 0x60030013;
constexpr int32_t Rewind = 0x60030014;
constexpr int32_t CurrentMinutes = 0x60030015;
constexpr int32_t CurrentSeconds = 0x60030016;
constexpr int32_t CurrentSamples = 0x60030017;
constexpr int32_t Stereo = 0x60030018;
constexpr int32_t Version = 0x60030019;
constexpr int32_t Frequency = 0x6003001A;
constexpr int32_t MPEGtype = 0x6003001B;
constexpr int32_t LayerType = 0x6003001C;
constexpr int32_t Bitrate = 0x6003001D;
constexpr int32_t Length = 0x6003001E;
constexpr int32_t LeftVolume = 0x68030008;
constexpr int32_t RightVolume = 0x68030007;
constexpr int32_t Status = 0x6003001F;
constexpr int32_t ShowAbout = 0x60030020;
constexpr int32_t Id3TagExists = 0x68030006;
constexpr int32_t Id3Year = 0x68030005;
constexpr int32_t Id3Comment = 0x68030004;
constexpr int32_t Id3Genre = 0x68030003;
constexpr int32_t Id3Songname = 0x68030002;
constexpr int32_t Id3Artist = 0x68030001;
constexpr int32_t Id3Album = 0x68030000;
constexpr int32_t TotalSeconds = 0x60030021;

// Extensions: members beyond the fixed table, with identifiers clear of
// it. A host that uses one gets kErrorMemberNotFound from a control that
// predates it.
//
// SeekTo (method; Milliseconds: 32-bit integer; result boolean): moves the
// playback to the frame that holds that time from the start of the
// stream, at once while playing or paused, at the next Play while
// stopped; a time past the end ends the playback as the end of the file
// does. True when the engine took the request, false without a file or
// while a stop is in progress. A negative time fails with an
// invalid-argument error.
constexpr int32_t SeekTo = 0x60030100;
//
// QueueNextFile (method; Mp3FileName: string; result boolean): queues the
// file to follow the playing one without a gap: when the playing file
// ends, playback runs straight into it on the same sound device. True when
// the engine took it (a file queued before is replaced); false when
// nothing plays or the file cannot be opened. A file that turns out to
// hold nothing the playing device can play is passed over: the playing
// file then stops at its end as usual. A stop, a load or a close empties
// the queue.
constexpr int32_t QueueNextFile = 0x60030101;
//
// TrackSwitches (method; result 32-bit integer): how many times, since
// the engine was loaded, playback has run into a queued file, counted
// when that file's first sample is heard. At that moment the position,
// the stream information, Length and TotalSeconds describe the new file,
// and the tag members work on it. A host that queues learns of the switch
// by reading this count (Status stays 1 throughout); a track that ends
// with nothing queued stops as before, Status 2.
constexpr int32_t TrackSwitches = 0x60030102;
//
// NextFileWaiting (method; result boolean): true while the queued file
// waits for playback to reach it; false once playback has taken it (it
// then decodes ahead of what is heard, and the file after it may be
// queued, which keeps short tracks joined too), or when none is queued.
constexpr int32_t NextFileWaiting = 0x60030103;
//
// SoundDeviceLostAt (read-only property; 32-bit integer): where the last
// playback stood, in milliseconds from the start of the stream, when its
// sound device was lost (the sound server went away) and the playback
// ended there; -1 while a playback runs and after one that ended by itself
// or by a stop.
constexpr int32_t SoundDeviceLostAt = 0x60030104;
// SoundDeviceAvailable (read-only property; boolean): whether a sound
// device can be opened now; asking shows nothing, where Play would show
// its error box.
constexpr int32_t SoundDeviceAvailable = 0x60030105;
//
// SetMediaName (method; Title: string, Artist: string; result boolean):
// names the music for the desktop's sound mixer, which lists the stream as
// "Artist - Title" (the title alone when the artist is empty): the sound
// device opened next and the one open now carry it. A host sets it at each
// start and when a queued file begins to sound. True.
constexpr int32_t SetMediaName = 0x60030106;
//
// SetReplayGain (method; Mode: 16-bit integer, AlbumInOrder: boolean;
// result boolean): loudness levelling from the files' ReplayGain tags,
// never past their peak. Mode 0 off (as the control starts), 1 each
// track's own gain, 2 its album's, 3 automatic: the album's gain when
// AlbumInOrder is true, the track's when it is false (at random, for a
// single). The mode applies at once, to the sound a few seconds on;
// AlbumInOrder belongs to the files loaded or queued after the call, so a
// host sets it before LoadMp3File and before QueueNextFile. A mode outside
// 0 to 3 fails with an invalid-argument error. True.
constexpr int32_t SetReplayGain = 0x60030107;
}  // namespace dispid

// What Status returns.
namespace status {
constexpr int32_t NoFile = 0;
constexpr int32_t Playing = 1;
constexpr int32_t Stopped = 2;
constexpr int32_t Paused = 3;
}  // namespace status

// One control instance, as the host sees it. No function throws.
class Dispatch {
 public:
  virtual ~Dispatch() = default;
  // Calls member `id`. Arguments are passed by reference: a member whose
  // parameter is by reference (LoadMp3File's Mp3FileName, GenreString's g)
  // may write it back. Returns false and fills `error` when the call fails,
  // for whatever reason: nothing is thrown to the host.
  virtual bool invoke(int32_t id, CallKind kind, std::vector<Variant>& arguments, Variant& result,
                      CallError& error) = 0;
  // DISPID of a member name, whatever its letter case, or 0 when there is none.
  virtual int32_t dispid_of(const std::string& name) const = 0;
  // The control's widget, a child of the parent given at creation.
  virtual QWidget* widget() = 0;
};

}  // namespace pemrax

// The interface version the library was built with. A host that loads the
// library at run time compares it with pemrax::kInterfaceVersion first, to
// name the mismatch rather than just fail to create.
extern "C" __attribute__((visibility("default"))) uint32_t pemrax_interface_version() noexcept;

// Creates a PemraxMp3 control on `parent`; `interface_version` is the
// host's pemrax::kInterfaceVersion. Null when that is not the library's
// version or the control cannot be created; never throws. The host owns
// the result and deletes it through the Dispatch interface; the widget
// goes with it.
extern "C" __attribute__((visibility("default"))) pemrax::Dispatch* pemrax_create_control(
    uint32_t interface_version, QWidget* parent, const pemrax::HostSite* site) noexcept;
