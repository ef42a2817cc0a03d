// The control as a host first meets it: its member table, how calls fail,
// a fresh control, volumes, design mode, the size rule and genre names.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "control/control_host.h"

namespace {

using control_test::Host;
using control_test::Outcome;
using pemrax::CallKind;
using pemrax::Variant;

TEST(ControlMembers, NamesMapToTheFixedDispids) {
  namespace id = pemrax::dispid;
  const std::pair<const char*, int32_t> table[] = {
      {"GenreString", id::GenreString},   {"LoadMp3File", id::LoadMp3File},   {"Pause", id::Pause},
      {"UnPause", id::UnPause},           {"Play", id::Play},                 {"StopPlaying", id::StopPlaying},
      {"CloseMp3File", id::CloseMp3File}, {"FastForward", id::FastForward},   {"Rewind", id::Rewind},
      {"CurrentMinutes", id::CurrentMinutes}, {"CurrentSeconds", id::CurrentSeconds},
      {"CurrentSamples", id::CurrentSamples}, {"Stereo", id::Stereo},         {"Version", id::Version},
      {"Frequency", id::Frequency},       {"MPEGtype", id::MPEGtype},         {"LayerType", id::LayerType},
      {"Bitrate", id::Bitrate},           {"Length", id::Length},             {"LeftVolume", id::LeftVolume},
      {"RightVolume", id::RightVolume},   {"Status", id::Status},             {"ShowAbout", id::ShowAbout},
      {"Id3TagExists", id::Id3TagExists}, {"Id3Year", id::Id3Year},           {"Id3Comment", id::Id3Comment},
      {"Id3Genre", id::Id3Genre},         {"Id3Songname", id::Id3Songname},   {"Id3Artist", id::Id3Artist},
      {"Id3Album", id::Id3Album},         {"TotalSeconds", id::TotalSeconds},
  };
  Host host;
  for (auto [name, dispid] : table) EXPECT_EQ(host.control->dispid_of(name), dispid) << name;
  EXPECT_EQ(host.control->dispid_of("status"), 0) << "names are matched exactly";
  EXPECT_EQ(host.control->dispid_of("EngineHandle"), 0) << "state fields are not members";
}

TEST(ControlMembers, CallsThatDoNotFitTheTable) {
  struct Case {
    int32_t dispid;
    CallKind kind;
    size_t arguments;
    int32_t error;
  };
  namespace id = pemrax::dispid;
  const Case cases[] = {
      {0x12345, CallKind::Method, 0, pemrax::kErrorMemberNotFound},
      {id::Status, CallKind::PropertyLet, 1, pemrax::kErrorMemberNotFound},      // read-only
      {id::Id3TagExists, CallKind::PropertyLet, 1, pemrax::kErrorMemberNotFound},
      {id::Play, CallKind::Method, 1, 450},                                      // wrong argument count
      {id::LoadMp3File, CallKind::Method, 0, 450},
      {id::GenreString, CallKind::PropertyGet, 0, 450},
      {id::LeftVolume, CallKind::PropertyLet, 2, 450},
  };
  Host host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dispid);
    std::vector<Variant> arguments(c.arguments, Variant::int16(1));
    Variant result;
    pemrax::CallError error;
    EXPECT_FALSE(host.control->invoke(c.dispid, c.kind, arguments, result, error));
    EXPECT_EQ(error.number, c.error);
    EXPECT_FALSE(error.description.empty());
  }
}

TEST(ControlMembers, FreshControl) {
  Host host;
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
  EXPECT_EQ(host.get("Status"), Variant::int16(0));
  // No file has been opened: zeros, false, and no duration.
  EXPECT_EQ(host.get("CurrentMinutes"), Variant::int16(0));
  EXPECT_EQ(host.get("CurrentSamples"), Variant::int32(0));
  EXPECT_EQ(host.get("Stereo"), Variant::boolean(false));
  EXPECT_EQ(host.get("Frequency"), Variant::int32(0));
  EXPECT_EQ(host.call("TotalSeconds").error.number, pemrax::kErrorDivisionByZero);
  // No file for the tag members: empty results, lets that do nothing.
  EXPECT_EQ(host.get("Id3TagExists"), Variant::boolean(false));
  EXPECT_EQ(host.get("Id3Songname"), Variant::string(""));
  EXPECT_EQ(host.get("Id3Genre"), Variant::int16(0));
  EXPECT_TRUE(host.let("Id3Artist", Variant::string("Nobody")).ok);
  EXPECT_TRUE(host.let("Id3Genre", Variant::int16(12)).ok);
}

TEST(ControlMembers, VolumeConversions) {
  struct Case {
    Variant value;
    int32_t error;  // 0: stored
    int16_t stored;
  };
  const Case cases[] = {
      {Variant::int16(300), 0, 300},         {Variant::int32(-5), 0, -5},
      {Variant::string(" 42 "), 0, 42},      {Variant::string("2.5"), 0, 2},
      {Variant::string("3.5"), 0, 4},        {Variant::boolean(true), 0, -1},
      {Variant::empty(), 0, 0},              {Variant::int32(32768), pemrax::kErrorOverflow, 0},
      {Variant::string("1e6"), pemrax::kErrorOverflow, 0},
      {Variant::string("loud"), pemrax::kErrorTypeMismatch, 0},
      {Variant::string("12 dB"), pemrax::kErrorTypeMismatch, 0},
      {Variant::string(""), pemrax::kErrorTypeMismatch, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.text + "/" + std::to_string(c.value.number));
    Host host;
    Outcome outcome = host.let("LeftVolume", c.value);
    EXPECT_EQ(outcome.ok, c.error == 0);
    EXPECT_EQ(outcome.error.number, c.error);
    EXPECT_EQ(host.get("LeftVolume"), Variant::int16(c.error ? int16_t{100} : c.stored));
  }
}

TEST(ControlMembers, DesignTimeRefusesLetsWithAMessage) {
  Host host(/*user_mode=*/false);
  for (const char* property : {"LeftVolume", "RightVolume"}) {
    std::string printed = control_test::stderr_of([&] { EXPECT_TRUE(host.let(property, Variant::int16(7)).ok); });
    EXPECT_EQ(printed, "Error: Property not modifiable at design time.\n");
    EXPECT_EQ(host.get(property), Variant::int16(100));
  }
  // Gets work as at run time.
  EXPECT_EQ(host.get("GenreString", {Variant::int16(3)}), Variant::string("Dance"));
}

TEST(ControlMembers, FaceKeepsItsSize) {
  Host host;
  host.window.resize(400, 300);
  host.window.show();
  QWidget* face = host.control->widget();
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->parentWidget(), &host.window);
  QTest::qWait(20);  // the first Timer1 tick
  EXPECT_EQ(face->size(), QSize(64, 64));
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
  const Case cases[] = {
      {Variant::int16(0), "Blues"},         {Variant::int16(10), "New Age"},
      {Variant::int16(26), "Ambiant"},      {Variant::int16(40), "Alt. Rock"},
      {Variant::int16(64), "Native American"}, {Variant::int16(78), "Rock & Roll"},
      {Variant::int16(81), "Folk/Rock"},    {Variant::int16(115), "Folklore"},
      {Variant::int16(116), ""},            {Variant::int32(255), ""},
      {Variant::string("14"), "R&B"},       {Variant::int16(-1), nullptr},
      {Variant::int16(256), nullptr},
  };
  Host host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.g.number);
    std::vector<Variant> arguments{c.g};
    Outcome outcome = host.call_with("GenreString", CallKind::PropertyGet, arguments);
    if (c.name) {
      EXPECT_TRUE(outcome.ok);
      EXPECT_EQ(outcome.value, Variant::string(c.name));
    } else {
      EXPECT_EQ(outcome.error.number, pemrax::kErrorInvalidArgument);
    }
    EXPECT_EQ(arguments.front(), c.g) << "g is left unchanged";
  }
  EXPECT_EQ(host.call("GenreString", CallKind::PropertyGet, {Variant::int32(70000)}).error.number,
            pemrax::kErrorOverflow);
}

}  // namespace
