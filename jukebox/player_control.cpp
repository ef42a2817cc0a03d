/*
 * Wraps a pemrax::Dispatch so that each player member is called by its dispatch identifier and its
 * answer becomes a C++ value, and loads the control library that creates such a Dispatch. Every
 * member goes through call, which throws StepFailed with the engine's error number and text when
 * invoke fails. Numeric answers then pass through numberOf, which throws when the variant holds no
 * 16- or 32-bit integer or boolean. setMediaName and setReplayGain catch that exception and return
 * false instead, so a control lacking those members does not end the step.
 */
#include "jukebox/player_control.h"

#include <QCoreApplication>
#include <QLibrary>

namespace jukebox {

namespace {

// A boolean counts as a number, so flag answers read with != 0 work whether the engine sends a
// boolean or an integer; member names the call in the error text.
int32_t numberOf(const pemrax::Variant& value, const char* member) {
  using Type = pemrax::Variant::Type;
  if (value.type == Type::Int16 || value.type == Type::Int32 || value.type == Type::Bool) {
    return value.number;
  }
  throw StepFailed(std::string(member) + " gave no number");
}

}  // namespace

pemrax::Variant PlayerControl::call(int32_t id, std::vector<pemrax::Variant> arguments,
                                    pemrax::CallKind kind) {
  pemrax::Variant result;
  pemrax::CallError error;
  // Any false return throws here, so every member below either gets a result or throws.
  if (!control_.invoke(id, kind, arguments, result, error)) {
    throw StepFailed("player control error " + std::to_string(error.number) + ": " + error.description);
  }
  return result;
}

void PlayerControl::loadMp3File(const QByteArray& localName) {
  call(pemrax::dispid::LoadMp3File, {pemrax::Variant::string(localName.toStdString())});
}

void PlayerControl::play() { call(pemrax::dispid::Play); }
void PlayerControl::stopPlaying() { call(pemrax::dispid::StopPlaying); }
void PlayerControl::closeMp3File() { call(pemrax::dispid::CloseMp3File); }

std::optional<int32_t> PlayerControl::status() {
  const pemrax::Variant value = call(pemrax::dispid::Status);
  // An Empty answer becomes nullopt instead of an error; any other non-number still throws in
  // numberOf.
  if (value.type == pemrax::Variant::Type::Empty) return std::nullopt;
  return numberOf(value, "Status");
}

int32_t PlayerControl::currentSeconds() {
  return numberOf(call(pemrax::dispid::CurrentSeconds), "CurrentSeconds");
}

int32_t PlayerControl::totalSeconds() { return numberOf(call(pemrax::dispid::TotalSeconds), "TotalSeconds"); }

void PlayerControl::pause() { call(pemrax::dispid::Pause); }
void PlayerControl::unPause() { call(pemrax::dispid::UnPause); }

int32_t PlayerControl::currentSamples() {
  return numberOf(call(pemrax::dispid::CurrentSamples), "CurrentSamples");
}

int32_t PlayerControl::frequency() { return numberOf(call(pemrax::dispid::Frequency), "Frequency"); }
int32_t PlayerControl::length() { return numberOf(call(pemrax::dispid::Length), "Length"); }

int32_t PlayerControl::leftVolume() {
  return numberOf(call(pemrax::dispid::LeftVolume, {}, pemrax::CallKind::PropertyGet), "LeftVolume");
}

void PlayerControl::setVolumes(int32_t left, int32_t right) {
  // Left is written before right, so if the left write throws, the right one is never attempted.
  call(pemrax::dispid::LeftVolume, {pemrax::Variant::int32(left)}, pemrax::CallKind::PropertyLet);
  call(pemrax::dispid::RightVolume, {pemrax::Variant::int32(right)}, pemrax::CallKind::PropertyLet);
}

int32_t PlayerControl::soundDeviceLostAt() {
  return numberOf(call(pemrax::dispid::SoundDeviceLostAt, {}, pemrax::CallKind::PropertyGet),
                  "SoundDeviceLostAt");
}

bool PlayerControl::soundDeviceAvailable() {
  return numberOf(call(pemrax::dispid::SoundDeviceAvailable, {}, pemrax::CallKind::PropertyGet),
                  "SoundDeviceAvailable") != 0;
}

bool PlayerControl::setMediaName(const QString& title, const QString& artist) {
  try {
    call(pemrax::dispid::SetMediaName,
         {pemrax::Variant::string(title.toStdString()), pemrax::Variant::string(artist.toStdString())});
    return true;
  } catch (const StepFailed&) {
    return false;
  }
}

bool PlayerControl::setReplayGain(int mode, bool albumInOrder) {
  try {
    call(pemrax::dispid::SetReplayGain,
         {pemrax::Variant::int16(static_cast<int16_t>(mode)), pemrax::Variant::boolean(albumInOrder)});
    return true;
  } catch (const StepFailed&) {
    return false;
  }
}

bool PlayerControl::seekTo(int32_t milliseconds) {
  // A 0 answer means the engine did not take the seek.
  return numberOf(call(pemrax::dispid::SeekTo, {pemrax::Variant::int32(milliseconds)}), "SeekTo") != 0;
}

bool PlayerControl::id3TagExists() {
  return numberOf(call(pemrax::dispid::Id3TagExists, {}, pemrax::CallKind::PropertyGet), "Id3TagExists") != 0;
}

QString PlayerControl::id3Text(int32_t member) {
  // member is the identifier of one ID3 text property and is passed as given; any non-string
  // answer throws.
  const pemrax::Variant value = call(member, {}, pemrax::CallKind::PropertyGet);
  if (value.type != pemrax::Variant::Type::String) throw StepFailed("an ID3v1 member gave no text");
  return QString::fromStdString(value.text);
}

bool PlayerControl::queueNextFile(const QByteArray& localName) {
  return numberOf(call(pemrax::dispid::QueueNextFile, {pemrax::Variant::string(localName.toStdString())}),
                  "QueueNextFile") != 0;
}

int32_t PlayerControl::trackSwitches() {
  return numberOf(call(pemrax::dispid::TrackSwitches), "TrackSwitches");
}

bool PlayerControl::nextFileWaiting() {
  return numberOf(call(pemrax::dispid::NextFileWaiting), "NextFileWaiting") != 0;
}

std::unique_ptr<pemrax::Dispatch> createPlayerControl(QWidget* parent, QString& error) {
  using Create = pemrax::Dispatch* (*)(uint32_t, QWidget*, const pemrax::HostSite*);
  using InterfaceVersion = uint32_t (*)();
  // By the library's run-time name, which an installed system has without
  // the development link: from lib/ beside bin/, else from the search path.
  // The library stays loaded for the process's life once loaded.
  QLibrary library(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/libpemraxctl.so.1"));
  // The path beside the executable is tried first; after that fails, the bare name with version 1
  // lets the loader search its usual paths.
  if (!library.load()) {
    library.setFileNameAndVersion(QStringLiteral("pemraxctl"), 1);
    library.load();
  }
  // The error text reports only the second attempt's failure.
  if (!library.isLoaded()) {
    error =
        QStringLiteral("cannot load the player control library libpemraxctl.so: ") + library.errorString();
    return nullptr;
  }
  const auto version = reinterpret_cast<InterfaceVersion>(library.resolve("pemrax_interface_version"));
  // The version is checked before the factory is resolved, so a library built for another
  // interface is never asked to create a control.
  if (!version || version() != pemrax::kInterfaceVersion) {
    error = QStringLiteral("libpemraxctl.so was built for another version of the player control interface");
    return nullptr;
  }
  const auto create = reinterpret_cast<Create>(library.resolve("pemrax_create_control"));
  if (!create) {
    error = QStringLiteral("libpemraxctl.so has no entry point pemrax_create_control");
    return nullptr;
  }
  // The host site is static, so the pointer given to create stays valid for the life of the
  // process.
  static const pemrax::HostSite site{};
  std::unique_ptr<pemrax::Dispatch> control(create(pemrax::kInterfaceVersion, parent, &site));
  // A null from create is still returned, now with error set.
  if (!control) error = QStringLiteral("the player control could not be created");
  return control;
}

}  // namespace jukebox
