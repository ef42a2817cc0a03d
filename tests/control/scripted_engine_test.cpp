// The control against a scripted engine: how it reads the status word and
// the position and information strings (including a buffer the engine left
// untouched), and which engine calls its members make, with what.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "control/control_host.h"
#include "control/scripted_engine.h"

namespace {

using control_test::Host;
using pemrax::Variant;

template <typename Function>
Function scripted(const char* name) {
  // dlsym with RTLD_DEFAULT searches the running process, so the scripted engine's exports must be
  // visible there. A name that is not found records a test failure.
  auto function = reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
  EXPECT_NE(function, nullptr) << name;
  return function;
}

void script_texts(const char* status, const char* information, const char* position) {
  scripted<ScriptTexts>("scripted_texts")(status, information, position);
}

std::string call_log() { return scripted<ReadCallLog>("scripted_call_log")(); }

class ScriptedEngine : public ::testing::Test {
 protected:
  // The script is static state shared by the whole process, so each test resets the texts and the
  // open result, then reads the log once to empty it.
  void SetUp() override {
    script_texts("UNLOAD", "mono,0,0,0,0,0", "00 : 00  ,0");
    scripted<ScriptOpenResult>("scripted_open_result")(7);
    call_log();
  }
};

TEST_F(ScriptedEngine, CreationStartsTheEngineAtVolume100) {
  // The log is read again just before Host is made, so only what creation causes is compared.
  call_log();
  Host host;
  EXPECT_EQ(call_log(), "initmp3(0)\nsetvolumemp3(100,100)\n");
}

TEST_F(ScriptedEngine, PositionStrings) {
  struct Case {
    const char* position;  // nullptr: the engine writes nothing
    int minutes, seconds, samples;
  };
  const Case cases[] = {
      {"03 : 07  ,8279000", 3, 7, 8279000},
      {"00 : 00  ,0", 0, 0, 0},
      {"125 : 59  ,331000000", 125, 59, 331000000},
  };
  Host host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    // The status and information are fixed so that only the position text varies. Minutes come
    // before " : ", seconds after it, and samples after the comma. 125 shows the minutes are not
    // limited to two digits.
    script_texts("PLAY", "stereo,44100,1,3,128,8288640", c.position);
    EXPECT_EQ(host.get("CurrentMinutes"), Variant::int16(static_cast<int16_t>(c.minutes)));
    EXPECT_EQ(host.get("CurrentSeconds"), Variant::int16(static_cast<int16_t>(c.seconds)));
    EXPECT_EQ(host.get("CurrentSamples"), Variant::int32(c.samples));
  }
}

TEST_F(ScriptedEngine, InformationString) {
  Host host;
  script_texts("STOP", "stereo,44100,1,3,128,8288640", "00 : 00  ,0");
  EXPECT_EQ(host.get("Stereo"), Variant::boolean(true));
  EXPECT_EQ(host.get("Frequency"), Variant::int32(44100));
  EXPECT_EQ(host.get("MPEGtype"), Variant::int16(1));
  EXPECT_EQ(host.get("LayerType"), Variant::int16(3));
  EXPECT_EQ(host.get("Bitrate"), Variant::int16(128));
  EXPECT_EQ(host.get("Length"), Variant::int32(8288640));
  EXPECT_EQ(host.get("TotalSeconds"), Variant::int16(189));  // 187.95 rounds to 188, plus 1

  // A second information text gives different values, which shows each get reads the fields afresh
  // rather than reusing the first answer.
  script_texts("STOP", "mono,22050,2,2,64,58176", "00 : 00  ,0");
  EXPECT_EQ(host.get("Stereo"), Variant::boolean(false));
  EXPECT_EQ(host.get("MPEGtype"), Variant::int16(2));
  EXPECT_EQ(host.get("LayerType"), Variant::int16(2));
}

// While a stop is in progress the engine leaves the buffer as the control
// filled it: members that look for a separator fail, the others read 0.
TEST_F(ScriptedEngine, UntouchedBuffers) {
  Host host;
  script_texts(nullptr, nullptr, nullptr);
  for (const char* member : {"CurrentMinutes", "CurrentSeconds", "Stereo", "Frequency", "MPEGtype",
                             "LayerType", "Bitrate", "TotalSeconds"}) {
    control_test::Outcome outcome = host.call(member);
    EXPECT_FALSE(outcome.ok) << member;
    EXPECT_EQ(outcome.error.number, pemrax::kErrorInvalidArgument) << member;
  }
  EXPECT_EQ(host.get("CurrentSamples"), Variant::int32(0));
  EXPECT_EQ(host.get("Length"), Variant::int32(0));
  // Status reads as empty, not as an error, when the buffer holds no word it recognizes.
  EXPECT_EQ(host.get("Status"), Variant::empty());
}

TEST_F(ScriptedEngine, TotalSecondsFailures) {
  struct Case {
    const char* information;
    int32_t error;
  };
  // With frequency 1 the duration is Length itself plus 1. 40000 and 32767 + 1 = 32768 do not fit
  // int16, and 99999999999 already overflows as Length, before any division.
  const Case cases[] = {
      {"mono,0,0,0,0,0", pemrax::kErrorDivisionByZero},
      {"stereo,1,1,3,128,40000", pemrax::kErrorOverflow},            // 40000 s: no 16-bit integer
      {"stereo,1,1,3,128,32767", pemrax::kErrorOverflow},            // 32767 + 1
      {"stereo,44100,1,3,128,99999999999", pemrax::kErrorOverflow},  // Length itself
  };
  Host host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.information);
    script_texts("STOP", c.information, "00 : 00  ,0");
    control_test::Outcome outcome = host.call("TotalSeconds");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error.number, c.error);
  }
  script_texts("STOP", "stereo,1,1,3,128,32766", "00 : 00  ,0");
  // 32766 + 1 = 32767, the largest value an int16 holds.
  EXPECT_EQ(host.get("TotalSeconds"), Variant::int16(32767));
}

TEST_F(ScriptedEngine, StatusWordAndPlay) {
  struct Case {
    const char* word;  // nullptr: the engine writes nothing
    Variant status;
    bool play_starts;
  };
  // Lower-case "stop" reads as 2 just like "STOP". Play calls playmp3 for STOP, for an
  // unrecognized word and for an untouched buffer, but not for UNLOAD, PLAY or PAUSE.
  const Case cases[] = {
      {"UNLOAD", Variant::int16(0), false}, {"PLAY", Variant::int16(1), false},
      {"STOP", Variant::int16(2), true},    {"PAUSE", Variant::int16(3), false},
      {"stop", Variant::int16(2), true},    {"BUSY", Variant::empty(), true},
      {nullptr, Variant::empty(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word ? c.word : "(nothing)");
    // Each case gets a new Host with no file loaded, so playmp3 is logged with handle 0.
    Host host;
    script_texts(c.word, "mono,0,0,0,0,0", "00 : 00  ,0");
    EXPECT_EQ(host.get("Status"), c.status);
    call_log();
    host.get("Play");
    EXPECT_EQ(call_log(), c.play_starts ? "playmp3(0)\n" : "");
  }
}

TEST_F(ScriptedEngine, LoadEndsTheHeldFileFirstAndPassesTheHandle) {
  Host host;
  call_log();
  const std::string name = std::string(SCRIPTED_ENGINE_PATH);  // any readable file
  host.load(name);
  EXPECT_EQ(call_log(), "openmp3(" + name + ")\n") << "nothing held yet: nothing to stop";
  host.load(name);
  EXPECT_EQ(call_log(), "stopmp3(7)\nclosemp3(7)\nopenmp3(" + name + ")\n");
  for (const char* member : {"StopPlaying", "CloseMp3File", "FastForward", "CurrentSamples"})
    host.get(member);
  // CloseMp3File does not drop the held handle: the next load below still stops and closes 7.
  EXPECT_EQ(call_log(), "stopmp3(7)\nclosemp3(7)\nforwardmp3(7)\npositionmp3(7)\n");

  scripted<ScriptOpenResult>("scripted_open_result")(0);  // refused: handle 0, nothing to stop next time
  host.load(name);
  host.load(name);
  EXPECT_EQ(call_log(), "stopmp3(7)\nclosemp3(7)\nopenmp3(" + name + ")\nopenmp3(" + name + ")\n");
}

TEST_F(ScriptedEngine, VolumeLetsPassBothStoredValues) {
  Host host;
  call_log();
  ASSERT_TRUE(host.let("LeftVolume", Variant::int16(300)).ok);
  ASSERT_TRUE(host.let("RightVolume", Variant::string("12.5")).ok);  // halves to even
  // Each let sends both stored volumes, so the second call pairs the earlier left volume of 300
  // with the new right volume of 12.
  EXPECT_EQ(call_log(), "setvolumemp3(300,100)\nsetvolumemp3(300,12)\n");
  EXPECT_EQ(host.get("LeftVolume"), Variant::int16(300));
  EXPECT_EQ(host.get("RightVolume"), Variant::int16(12));
}

// SetReplayGain passes its mode and the album hint as the engine's 0/1;
// a mode the engine does not know is the host's mistake, not sent.
TEST_F(ScriptedEngine, ReplayGainModeAndHintReachTheEngine) {
  struct Case {
    Variant mode, in_order;
    const char* logged;  // nullptr: refused with an invalid-argument error
  };
  // Modes 0 to 3 are sent, and any nonzero hint is sent as 1, as int16 5 shows. Modes 4 and -1 are
  // refused before any engine call.
  const Case cases[] = {
      {Variant::int16(0), Variant::boolean(false), "zarnel_set_replaygain(0,0)\n"},
      {Variant::int16(3), Variant::boolean(true), "zarnel_set_replaygain(3,1)\n"},
      {Variant::string("2"), Variant::int32(0), "zarnel_set_replaygain(2,0)\n"},
      {Variant::int16(1), Variant::int16(5), "zarnel_set_replaygain(1,1)\n"},
      {Variant::int16(4), Variant::boolean(true), nullptr},
      {Variant::int16(-1), Variant::boolean(false), nullptr},
  };
  Host host;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.mode));
    call_log();
    const control_test::Outcome outcome =
        host.call("SetReplayGain", pemrax::CallKind::Method, {c.mode, c.in_order});
    if (c.logged) {
      EXPECT_TRUE(outcome.ok);
      EXPECT_EQ(outcome.value, Variant::boolean(true));
      EXPECT_EQ(call_log(), c.logged);
    } else {
      EXPECT_EQ(outcome.error.number, pemrax::kErrorInvalidArgument);
      EXPECT_EQ(call_log(), "");
    }
  }
}

TEST_F(ScriptedEngine, MissingExportFailsTheCall) {
  Host host;
  // Rewind needs reversemp3, which this engine does not export, so the call fails with
  // kErrorEngineMissing and its description names the export.
  control_test::Outcome outcome = host.call("Rewind");
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error.number, pemrax::kErrorEngineMissing);
  EXPECT_NE(outcome.error.description.find("reversemp3"), std::string::npos) << outcome.error.description;
}

}  // namespace
