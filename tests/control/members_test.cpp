// The control as a host first meets it: its member table, how calls fail,
// a fresh control, volumes, design mode, the size rule and genre names.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "control/control_host.h"

namespace {

using control_test::Host;
using control_test::Outcome;
using pemrax::CallKind;
using pemrax::Variant;

// Hosts bind to these numbers, so they are written out here rather than
// taken from the header the control is built with.
TEST(ControlMembers, NamesMapToTheFixedDispids) {
  // Each entry pairs a member name with the dispid that dispid_of must return for it. There are 31
  // entries, and the loop below also invokes every one of them, so each number is shown to reach a
  // real member.
  const std::pair<const char*, int32_t> table[] = {
      {"GenreString", 0x68030009},    {"LoadMp3File", 0x6003000C},    {"Pause", 0x6003000E},
      {"UnPause", 0x6003000F},        {"Play", 0x60030010},           {"StopPlaying", 0x60030011},
      {"CloseMp3File", 0x60030012},   {"FastForward", 0x60030013},    {"Rewind", 0x60030014},
      {"CurrentMinutes", 0x60030015}, {"CurrentSeconds", 0x60030016}, {"CurrentSamples", 0x60030017},
      {"Stereo", 0x60030018},         {"Version", 0x60030019},        {"Frequency", 0x6003001A},
      {"MPEGtype", 0x6003001B},       {"LayerType", 0x6003001C},      {"Bitrate", 0x6003001D},
      {"Length", 0x6003001E},         {"LeftVolume", 0x68030008},     {"RightVolume", 0x68030007},
      {"Status", 0x6003001F},         {"ShowAbout", 0x60030020},      {"Id3TagExists", 0x68030006},
      {"Id3Year", 0x68030005},        {"Id3Comment", 0x68030004},     {"Id3Genre", 0x68030003},
      {"Id3Songname", 0x68030002},    {"Id3Artist", 0x68030001},      {"Id3Album", 0x68030000},
      {"TotalSeconds", 0x60030021},
  };
  Host host;
  // The name is streamed into each failure message, so a mismatch says which member it was.
  for (auto [name, dispid] : table) {
    EXPECT_EQ(host.control->dispid_of(name), dispid) << name;
    // The number reaches that member: too many arguments is the member's
    // complaint (450), not an unknown identifier's (438).
    std::vector<Variant> arguments(3, Variant::int16(1));
    // The result and error are declared fresh on each pass, so an error left by one member cannot
    // pass for the next.
    Variant result;
    pemrax::CallError error;
    // Every member is invoked as a Method here, property members included. The expected 450 comes
    // from the argument count, whatever the member's kind.
    EXPECT_FALSE(host.control->invoke(dispid, CallKind::Method, arguments, result, error));
    EXPECT_EQ(error.number, 450) << name;
  }
  // The jukebox calls by these constants.
  EXPECT_EQ(pemrax::dispid::Status, 0x6003001F);
  EXPECT_EQ(pemrax::dispid::TotalSeconds, 0x60030021);
  EXPECT_EQ(pemrax::dispid::LoadMp3File, 0x6003000C);
}

// Members beyond the fixed table keep identifiers clear of it.
TEST(ControlMembers, ExtensionMembers) {
  Host host;
  // 0x60030100 lies above the highest 0x6003 identifier in the fixed table, 0x60030021, so no
  // fixed member can share it.
  EXPECT_EQ(host.control->dispid_of("SeekTo"), 0x60030100);
  EXPECT_EQ(pemrax::dispid::SeekTo, 0x60030100);
  std::vector<Variant> none;
  Variant result;
  pemrax::CallError error;
  // A call with no arguments fails with 450 rather than 438. So 0x60030100 is dispatched to a
  // member that needs an argument, not refused as unknown.
  EXPECT_FALSE(host.control->invoke(0x60030100, CallKind::Method, none, result, error));
  EXPECT_EQ(error.number, 450) << "SeekTo takes its time in milliseconds";
  EXPECT_EQ(host.control->dispid_of("QueueNextFile"), 0x60030101);
  EXPECT_EQ(pemrax::dispid::QueueNextFile, 0x60030101);
  EXPECT_EQ(host.control->dispid_of("TrackSwitches"), 0x60030102);
  EXPECT_EQ(pemrax::dispid::TrackSwitches, 0x60030102);
  EXPECT_EQ(host.control->dispid_of("NextFileWaiting"), 0x60030103);
  EXPECT_EQ(pemrax::dispid::NextFileWaiting, 0x60030103);
  EXPECT_EQ(host.control->dispid_of("SetReplayGain"), 0x60030107);
  EXPECT_EQ(pemrax::dispid::SetReplayGain, 0x60030107);
}

TEST(ControlMembers, NamesAreFoundWhateverTheirLetterCase) {
  // Lookup ignores letter case but nothing else. A trailing space, a prefix, an extra letter, an
  // inserted underscore, the empty name and a name outside the table all give 0.
  const std::pair<const char*, int32_t> cases[] = {
      {"play", 0x60030010},
      {"PLAY", 0x60030010},
      {"loadmp3file", 0x6003000C},
      {"mpegTYPE", 0x6003001B},
      {"ID3SONGNAME", 0x68030002},
      {"totalSECONDS", 0x60030021},
      {"Play ", 0},
      {"Pla", 0},
      {"Plays", 0},
      {"", 0},
      {"EngineHandle", 0},
      {"Id3_Songname", 0},
  };
  Host host;
  // The name is quoted in the failure message so that the trailing space in "Play " and the empty
  // name stay visible.
  for (auto [name, dispid] : cases) EXPECT_EQ(host.control->dispid_of(name), dispid) << '"' << name << '"';
}

// pemrax_create_control takes the interface version the host was built with and returns null for
// any other.
TEST(ControlMembers, InterfaceVersionIsCheckedAtCreation) {
  EXPECT_EQ(pemrax_interface_version(), pemrax::kInterfaceVersion);
  QWidget window;
  pemrax::HostSite site;
  // The refused versions are zero, one on either side of the current version, and the version with
  // the 0x300 bits flipped, so both near and distant mismatches are covered.
  for (uint32_t other : {0u, pemrax::kInterfaceVersion - 1, pemrax::kInterfaceVersion + 1,
                         pemrax::kInterfaceVersion ^ 0x300u}) {
    EXPECT_EQ(pemrax_create_control(other, &window, &site), nullptr) << other;
  }
  EXPECT_TRUE(window.findChildren<QWidget*>().isEmpty()) << "a refused creation leaves no face behind";
  // The accepted creation parents the control's widget to the window, which the check above proved
  // had no children. The unique_ptr owns the control until the test ends.
  std::unique_ptr<pemrax::Dispatch> control(pemrax_create_control(pemrax::kInterfaceVersion, &window, &site));
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->widget()->parentWidget(), &window);
}

TEST(ControlMembers, CallsThatDoNotFitTheTable) {
  struct Case {
    int32_t dispid;
    CallKind kind;
    size_t arguments;
    int32_t error;
  };
  namespace id = pemrax::dispid;
  // An unknown dispid and a let on a member with no let both give kErrorMemberNotFound. A known
  // member called with the wrong argument count gives 450. For example, GenreString as a
  // PropertyGet needs one argument, so zero fails.
  const Case cases[] = {
      {0x12345, CallKind::Method, 0, pemrax::kErrorMemberNotFound},
      {id::Status, CallKind::PropertyLet, 1, pemrax::kErrorMemberNotFound},  // read-only
      {id::Id3TagExists, CallKind::PropertyLet, 1, pemrax::kErrorMemberNotFound},
      {id::Play, CallKind::Method, 1, 450},  // wrong argument count
      {id::LoadMp3File, CallKind::Method, 0, 450},
      {id::GenreString, CallKind::PropertyGet, 0, 450},
      {id::LeftVolume, CallKind::PropertyLet, 2, 450},
  };
  Host host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dispid);
    // Every argument is int16 1, so only the count can cause the expected errors, never the
    // values.
    std::vector<Variant> arguments(c.arguments, Variant::int16(1));
    Variant result;
    pemrax::CallError error;
    EXPECT_FALSE(host.control->invoke(c.dispid, c.kind, arguments, result, error));
    EXPECT_EQ(error.number, c.error);
    // A failure must carry a description as well as its number.
    EXPECT_FALSE(error.description.empty());
  }
}

// Every test starts with the engine holding no file (see the test main).
TEST(ControlMembers, FreshControl) {
  Host host;
  // Status 0 is what the scripted engine's UNLOAD word also reads as. Both volumes start at 100
  // and Version reads 1.
  EXPECT_EQ(host.get("Status"), Variant::int16(0));
  EXPECT_EQ(host.get("LeftVolume"), Variant::int16(100));
  EXPECT_EQ(host.call("RightVolume", CallKind::PropertyGet).value, Variant::int16(100));
  EXPECT_EQ(host.get("Version"), Variant::int16(1));
  // Pause with the flag at 0 and Play on an engine that reports UNLOAD do
  // nothing: the engine is not asked, so it shows no message.
  EXPECT_EQ(control_test::stderr_of([&] {
              host.get("Pause");
              host.get("Play");
            }),
            "");
  // Status is still 0 after the two calls, so neither one started playback.
  EXPECT_EQ(host.get("Status"), Variant::int16(0));
  EXPECT_EQ(host.get("CurrentMinutes"), Variant::int16(0));
  // CurrentSamples comes back as an int32, while CurrentMinutes is an int16.
  EXPECT_EQ(host.get("CurrentSamples"), Variant::int32(0));
  // No file for the tag members: empty results; lets fail, since nothing
  // is written.
  EXPECT_EQ(host.get("Id3TagExists"), Variant::boolean(false));
  EXPECT_EQ(host.get("Id3Songname"), Variant::string(""));
  EXPECT_EQ(host.get("Id3Genre"), Variant::int16(0));
  // A string member and an integer member are both checked for the same error number, 52, and the
  // same exact description.
  for (auto [member, value] :
       {std::pair{"Id3Artist", Variant::string("Nobody")}, std::pair{"Id3Genre", Variant::int16(12)}}) {
    const Outcome outcome = host.let(member, value);
    EXPECT_FALSE(outcome.ok) << member;
    EXPECT_EQ(outcome.error.number, 52) << member;
    EXPECT_EQ(outcome.error.description, "Bad file name or number: no file is loaded") << member;
  }
}

// The stream information describes the last file the engine opened, for
// the rest of the process, so what it gives before any file can only be
// seen in a process that has opened none: this test's body runs again in
// a fresh copy of the test program.
TEST(ControlMembers, InformationBeforeAnyFileWasOpened) {
  // The threadsafe style makes the child re-execute the test binary instead of forking. That is
  // why nothing the parent process opened carries over into the body.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Host host;
        std::string wrong;
        auto expect = [&](const char* member, const Outcome& outcome, const Variant& value, int32_t error) {
          // A case is wrong when its ok disagrees with an expected error of 0, or its error number
          // differs, or, on success, its value differs. For example, TotalSeconds expects
          // kErrorDivisionByZero, so its value is never compared.
          if (outcome.ok != (error == 0) || outcome.error.number != error ||
              (error == 0 && !(outcome.value == value))) {
            wrong += std::string(member) + " gave error " + std::to_string(outcome.error.number) +
                     ", value " + testing::PrintToString(outcome.value) + "\n";
          }
        };
        expect("Stereo", host.call("Stereo"), Variant::boolean(false), 0);
        expect("Frequency", host.call("Frequency"), Variant::int32(0), 0);
        expect("Length", host.call("Length"), Variant::int32(0), 0);
        expect("TotalSeconds", host.call("TotalSeconds"), {}, pemrax::kErrorDivisionByZero);
        std::fputs(wrong.c_str(), stderr);
        std::exit(wrong.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ControlMembers, VolumeConversions) {
  struct Case {
    Variant value;
    int32_t error;  // 0: stored
    int16_t stored;
  };
  // Strings are trimmed and parsed as numbers, so " 42 " stores 42 and "1e6" overflows rather than
  // mismatching. true stores -1 and empty stores 0. Any value outside -32768..32767 gives
  // kErrorOverflow, and so does NaN.
  const Case cases[] = {
      {Variant::int16(300), 0, 300},
      {Variant::int32(-5), 0, -5},
      {Variant::string(" 42 "), 0, 42},
      {Variant::string("2.5"), 0, 2},
      {Variant::string("3.5"), 0, 4},
      {Variant::boolean(true), 0, -1},
      {Variant::empty(), 0, 0},
      {Variant::int32(32768), pemrax::kErrorOverflow, 0},
      {Variant::string("1e6"), pemrax::kErrorOverflow, 0},
      {Variant::string("loud"), pemrax::kErrorTypeMismatch, 0},
      {Variant::string("12 dB"), pemrax::kErrorTypeMismatch, 0},
      {Variant::string(""), pemrax::kErrorTypeMismatch, 0},
      // Doubles round as numbers in strings do: nearest, halves to even.
      {Variant::real(12.5), 0, 12},
      {Variant::real(13.5), 0, 14},
      {Variant::real(12.51), 0, 13},
      {Variant::real(-0.5), 0, 0},
      {Variant::real(-2.5), 0, -2},
      {Variant::real(32767.49), 0, 32767},
      {Variant::real(-32768.5), 0, -32768},
      {Variant::real(32767.5), pemrax::kErrorOverflow, 0},
      {Variant::real(-32768.51), pemrax::kErrorOverflow, 0},
      {Variant::real(1e300), pemrax::kErrorOverflow, 0},
      {Variant::real(std::numeric_limits<double>::quiet_NaN()), pemrax::kErrorOverflow, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    // Each case gets a new Host, so it starts at volume 100. After a failed let the check expects
    // 100, which shows that a failure leaves the stored value as it was.
    Host host;
    Outcome outcome = host.let("LeftVolume", c.value);
    EXPECT_EQ(outcome.ok, c.error == 0);
    EXPECT_EQ(outcome.error.number, c.error);
    EXPECT_EQ(host.get("LeftVolume"), Variant::int16(c.error ? int16_t{100} : c.stored));
  }
}

TEST(ControlMembers, DesignTimeRefusesLetsWithAMessage) {
  // user_mode false puts the control in design mode.
  Host host(/*user_mode=*/false);
  for (const char* property : {"LeftVolume", "RightVolume"}) {
    // In design mode the let still reports ok to the host, but it prints the message on stderr and
    // leaves the volume at 100.
    std::string printed =
        control_test::stderr_of([&] { EXPECT_TRUE(host.let(property, Variant::int16(7)).ok); });
    EXPECT_EQ(printed, "Error: Property not modifiable at design time.\n");
    EXPECT_EQ(host.get(property), Variant::int16(100));
  }
  // Gets work as at run time.
  EXPECT_EQ(host.get("GenreString", {Variant::int16(3)}), Variant::string("Dance"));
}

TEST(ControlMembers, FaceKeepsItsSize) {
  Host host;
  host.window.resize(400, 300);
  // The window is shown and given a size before the face's size is checked, so the face's size is
  // read while it is on screen.
  host.window.show();
  QWidget* face = host.control->widget();
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->parentWidget(), &host.window);
  QTest::qWait(20);  // the first Timer1 tick
  EXPECT_EQ(face->size(), QSize(64, 64));
  // The sizes tried are wider, shorter, 1x1 and one pixel wider. processEvents lets any pending
  // resize handling run before the size is read back, and it must still be 64x64.
  for (QSize size : {QSize(200, 50), QSize(64, 10), QSize(1, 1), QSize(65, 64)}) {
    face->resize(size);
    QApplication::processEvents();
    EXPECT_EQ(face->size(), QSize(64, 64)) << size.width() << "x" << size.height();
  }
}

TEST(ControlMembers, GenreNames) {
  struct Case {
    Variant g;
    const char* name;  // nullptr: invalid argument
  };
  // 0 to 115 have names, 116 to 255 give an empty string, and values below 0 or above 255 are
  // invalid arguments. Strings and doubles are converted first: "14" and 13.5 (halves to even, so
  // 14) both give "R&B", and -0.51 rounds to -1.
  const Case cases[] = {
      {Variant::int16(0), "Blues"},
      {Variant::int16(10), "New Age"},
      {Variant::int16(26), "Ambiant"},
      {Variant::int16(40), "Alt. Rock"},
      {Variant::int16(64), "Native American"},
      {Variant::int16(78), "Rock & Roll"},
      {Variant::int16(81), "Folk/Rock"},
      {Variant::int16(115), "Folklore"},
      {Variant::int16(116), ""},
      {Variant::int32(255), ""},
      {Variant::string("14"), "R&B"},
      {Variant::real(13.5), "R&B"},
      {Variant::int16(-1), nullptr},
      {Variant::real(-0.51), nullptr},
      {Variant::int16(256), nullptr},
  };
  Host host;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.g));
    std::vector<Variant> arguments{c.g};
    Outcome outcome = host.call_with("GenreString", CallKind::PropertyGet, arguments);
    if (c.name) {
      EXPECT_TRUE(outcome.ok);
      EXPECT_EQ(outcome.value, Variant::string(c.name));
    } else {
      EXPECT_EQ(outcome.error.number, pemrax::kErrorInvalidArgument);
    }
    // Converting "14" or 13.5 must not change the argument vector the host passed in.
    EXPECT_EQ(arguments.front(), c.g) << "g is left unchanged";
  }
  // 70000 does not fit 16 bits, so it fails as an overflow rather than with the invalid-argument
  // error that 256 gets.
  EXPECT_EQ(host.call("GenreString", CallKind::PropertyGet, {Variant::int32(70000)}).error.number,
            pemrax::kErrorOverflow);
}

}  // namespace
