/*
 * Builds every widget in the constructor, creates the control inside a 64x64 holder, and from then
 * on reaches it only through call(), which looks a member up by name, invokes it and puts any
 * error on the status line. The display stays current in two ways: a 250 ms timer runs
 * refresh_player, and each user action (load, a transport button, a tag save) calls the refresh
 * methods itself when done. engine_file_ and tag_file_ are the shared state: an accepted load sets
 * both, while a close or a refused load clears only engine_file_, so the tag panel keeps acting on
 * the last accepted file. Tag editing runs read_tag, then user edits watched by check_latin1, then
 * save_tag, which writes only the changed fields and rereads them.
 */
#include "tools/pemrax_demo_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace pemrax_demo {

namespace {

using pemrax::CallKind;
using pemrax::Variant;

// The engine decodes Layer III and Layer II; .mpa is the neutral ending.
constexpr const char* kAudioFilter = "MPEG audio files (*.mp3 *.mp2 *.mpa);;All files (*)";

// Int16 and every type not named here fall through to the integer member `number`; a Bool shows as
// "True" or "False". Only TotalSeconds is shown through this, because its type is not fixed by
// this code.
QString text_of(const Variant& value) {
  switch (value.type) {
    case Variant::Type::Empty: return "(empty)";
    case Variant::Type::String: return QString::fromStdString(value.text);
    case Variant::Type::Bool: return value.number ? "True" : "False";
    case Variant::Type::Double: return QString::number(value.real_number);
    default: return QString::number(value.number);
  }
}

// Only the last path component, for messages: "/music/a.mp3" gives "a.mp3".
QString shown(const QString& path) { return QFileInfo(path).fileName(); }

// The field's caption: the member name without its "Id3".
QString field_caption(const char* member) { return QString(member).mid(3); }

}  // namespace

// The button has no parent until a layout takes it; passing `this` as the context ends the
// connection when the window is destroyed.
template <typename Action>
QPushButton* DemoWindow::button(const QString& caption, Action action) {
  auto* b = new QPushButton(caption);
  connect(b, &QPushButton::clicked, this, action);
  return b;
}

// The widgets come first and the control last, so that a failed creation can still report on
// status_line_ before the whole window is disabled.
DemoWindow::DemoWindow() {
  setWindowTitle("Pemrax MP3 demo");
  auto* layout = new QVBoxLayout(this);

  // The control's face and the file to load.
  auto* top = new QHBoxLayout;
  face_holder_ = new QWidget;
  // The control's face is created inside this holder, which is passed as its parent below.
  face_holder_->setFixedSize(64, 64);
  top->addWidget(face_holder_);
  auto* file_column = new QVBoxLayout;
  file_name_ = new QLineEdit;
  file_name_->setObjectName("fileName");
  file_name_->setPlaceholderText("MPEG audio file");
  // Enter in the file field does the same as the Load button.
  connect(file_name_, &QLineEdit::returnPressed, this, [this] { load(); });
  auto* file_row = new QHBoxLayout;
  file_row->addWidget(file_name_);
  file_row->addWidget(button("Browse...", [this] { browse(); }));
  QPushButton* load_button = button("Load", [this] { load(); });
  load_button->setObjectName("load");
  file_row->addWidget(load_button);
  file_column->addLayout(file_row);
  status_line_ = new QLabel;
  status_line_->setObjectName("statusLine");
  status_line_->setWordWrap(true);
  file_column->addWidget(status_line_);
  top->addLayout(file_column);
  layout->addLayout(top);

  // Transport, and the file it acts on.
  player_ = new QLabel;
  player_->setObjectName("player");
  layout->addWidget(player_);
  auto* transport = new QHBoxLayout;
  for (const char* member :
       {"Play", "Pause", "UnPause", "StopPlaying", "Rewind", "FastForward", "CloseMp3File", "ShowAbout"}) {
    // The member name serves as caption, object name and dispatch name at once; the names are
    // string literals, so capturing the pointer stays valid for the window's life.
    QPushButton* b = button(member, [this, member] { run(member); });
    b->setObjectName(member);
    transport->addWidget(b);
  }
  layout->addLayout(transport);

  // Volume.
  auto* volume = new QHBoxLayout;
  for (const char* member : {"LeftVolume", "RightVolume"}) {
    auto* spin = new QSpinBox;
    spin->setRange(0, 255);
    // "LeftVolume" becomes the prefix "Left ".
    spin->setPrefix(QString(member).replace("Volume", " "));
    volume->addWidget(spin);
    volume_spins_.push_back({member, spin});
    // Every change is sent as a PropertyLet right away; the initial reading below blocks these
    // signals so that showing the control's values does not write them back.
    connect(spin, &QSpinBox::valueChanged, this, [this, member](int value) {
      call(member, CallKind::PropertyLet, {Variant::int16(static_cast<int16_t>(value))});
    });
  }
  volume->addStretch();
  layout->addLayout(volume);

  // Position and stream information.
  auto* readings = new QGroupBox("Playing");
  auto* readings_form = new QFormLayout(readings);
  position_ = new QLabel;
  stream_ = new QLabel;
  stream_->setObjectName("stream");
  readings_form->addRow("Position:", position_);
  readings_form->addRow("Stream:", stream_);
  layout->addWidget(readings);

  // The tag of the file the control's tag members act on.
  tag_box_ = new QGroupBox;
  tag_box_->setObjectName("tagBox");
  auto* tag_form = new QFormLayout(tag_box_);
  tag_exists_ = new QLabel;
  tag_form->addRow("Tag present:", tag_exists_);
  for (const char* member : {"Id3Songname", "Id3Artist", "Id3Album", "Id3Year", "Id3Comment"}) {
    auto* edit = new QLineEdit;
    edit->setObjectName(member);
    // ID3v1 field widths: 4 characters for the year, 30 for every other field.
    edit->setMaxLength(std::strcmp(member, "Id3Year") == 0 ? 4 : 30);
    // textEdited fires only for user edits, not for setText in read_tag, which runs check_latin1
    // itself.
    connect(edit, &QLineEdit::textEdited, this, [this] { check_latin1(); });
    tag_form->addRow(field_caption(member) + ":", edit);
    // The order of tag_edits_ is the order in which read_tag reads and save_tag writes.
    tag_edits_.push_back({member, edit});
  }
  genre_ = new QComboBox;
  genre_->setObjectName("Id3Genre");
  tag_form->addRow("Genre:", genre_);
  latin1_warning_ = new QLabel;
  latin1_warning_->setObjectName("latin1Warning");
  latin1_warning_->setWordWrap(true);
  // Stays hidden until check_latin1 finds a character above U+00FF.
  latin1_warning_->hide();
  tag_form->addRow(latin1_warning_);
  auto* tag_buttons = new QHBoxLayout;
  tag_buttons->addWidget(button("Reread tag", [this] { read_tag(); }));
  save_ = button("Save tag", [this] { save_tag(); });
  save_->setObjectName("saveTag");
  tag_buttons->addWidget(save_);
  tag_buttons->addStretch();
  tag_form->addRow(tag_buttons);
  layout->addWidget(tag_box_);

  pemrax::HostSite site;
  // Creation is checked at once; if it fails, control_ stays null and call() returns nothing for
  // the rest of the window's life.
  control_.reset(pemrax_create_control(pemrax::kInterfaceVersion, face_holder_, &site));
  if (!control_) {
    say("The player control library could not create a control.");
    // The window remains but is disabled; main sees has_control() false and exits with 1.
    setEnabled(false);
    return;
  }

  // Genre names come from the control too.
  for (int16_t g = 0; g <= 255; ++g) {
    // One get per genre number 0 to 255, so an item's index always equals its genre number, which
    // read_tag and save_tag rely on. A failed or empty name shows as the number in brackets, e.g.
    // "200 (200)".
    std::optional<Variant> name = call("GenreString", CallKind::PropertyGet, {Variant::int16(g)});
    QString text = name && !name->text.empty() ? QString::fromStdString(name->text) : QString("(%1)").arg(g);
    genre_->addItem(QString("%1 %2").arg(g).arg(text));
  }
  for (auto& [member, spin] : volume_spins_) {
    // Blocks valueChanged so that setValue does not trigger the PropertyLet connection above.
    QSignalBlocker quiet(spin);
    std::optional<Variant> value = call(member, CallKind::PropertyGet);
    // A failed get shows 0.
    spin->setValue(value ? value->number : 0);
  }
  auto* ticker = new QTimer(this);
  connect(ticker, &QTimer::timeout, this, [this] { refresh_player(); });
  // Every 250 ms refresh_player reads state and position again.
  ticker->start(250);
  refresh_player();
  refresh_stream();
  refresh_tag_panel();
  // Set last, so it replaces any error message said during setup, such as one from a genre lookup.
  say("Load an MPEG audio file to begin.");
}

DemoWindow::~DemoWindow() = default;

void DemoWindow::load_file(const QString& path) {
  file_name_->setText(path);
  load();
}

void DemoWindow::closeEvent(QCloseEvent* event) {
  // grab() pictures the window as it is at close; a failed save is only reported on stderr, and
  // the close goes on.
  if (!screenshot_.isEmpty() && !grab().save(screenshot_)) {
    std::fprintf(stderr, "pemrax-demo: cannot write %s\n", screenshot_.toLocal8Bit().constData());
  }
  QWidget::closeEvent(event);
}

std::optional<Variant> DemoWindow::call(const char* member, CallKind kind, std::vector<Variant> arguments) {
  if (!control_) return std::nullopt;
  Variant result;
  pemrax::CallError error;
  // The member is found by name on every call; a result comes back only when invoke succeeds, and
  // otherwise the status line reads "Member: error N, description".
  if (!control_->invoke(control_->dispid_of(member), kind, arguments, result, error)) {
    // One pass over the format: a description holding "%1" stays as it is.
    say(QString("%1: error %2, %3")
            .arg(QString(member), QString::number(error.number), QString::fromStdString(error.description)));
    return std::nullopt;
  }
  return result;
}

// Gives -1 both for a failed call and for a reply of any type but Int16; state_sentence and
// refresh_player show -1 as unknown.
int DemoWindow::status() {
  std::optional<Variant> state = call("Status", CallKind::Method);
  return state && state->type == Variant::Type::Int16 ? state->number : -1;
}

void DemoWindow::say(const QString& message) { status_line_->setText(message); }

// Names engine_file_, so for Playing with no engine file the sentence reads "playing " with an
// empty name.
QString DemoWindow::state_sentence(int state) const {
  const QString name = shown(engine_file_);
  switch (state) {
    case pemrax::status::NoFile: return "no file is open";
    case pemrax::status::Playing: return QString("playing %1").arg(name);
    case pemrax::status::Stopped: return QString("%1 is loaded and stopped").arg(name);
    case pemrax::status::Paused: return QString("%1 is paused").arg(name);
    default: return "the player's state is unknown";
  }
}

// Tells three outcomes apart: a name that cannot be opened, a file the engine accepts, and a file
// it refuses.
void DemoWindow::load() {
  const QString name = file_name_->text();
  if (name.isEmpty()) {
    say("Type the name of an MPEG audio file, or choose one with Browse...");
    return;
  }
  // A name the control cannot open gets its own message box and changes
  // nothing, without a word to the host: look first to know which it was.
  QFile probe(name);
  // Worked out before LoadMp3File, because the control does not tell the host when it could not
  // open the name.
  const bool openable = QFileInfo(name).isFile() && probe.open(QIODevice::ReadOnly);
  probe.close();
  // A failed call has already been reported by call(), so nothing else is touched.
  if (!call("LoadMp3File", CallKind::Method, {Variant::string(name.toStdString())})) return;
  if (!openable) {
    say(QString("%1 cannot be opened. Nothing changed: %2.").arg(shown(name), state_sentence(status())));
    return;
  }
  // Being Stopped right after the load means the engine accepted the file; only then are both
  // files set and the tag read.
  if (status() == pemrax::status::Stopped) {
    engine_file_ = tag_file_ = name;
    say(QString("Loaded %1: ready to play.").arg(shown(name)));
    read_tag();
  } else {
    // The engine refused it, after the old file was stopped and closed;
    // the control's tag members keep the file loaded before.
    engine_file_.clear();
    QString message =
        QString("%1 holds no MPEG audio the engine can play; no file is open.").arg(shown(name));
    if (!tag_file_.isEmpty()) {
      message += QString(" The tag panel still acts on %1, the last file loaded.").arg(shown(tag_file_));
    }
    say(message);
  }
  // All three panels are refreshed, because any of the three outcomes may have changed the player,
  // the stream or the tag file.
  refresh_player();
  refresh_stream();
  refresh_tag_panel();
}

void DemoWindow::browse() {
  QFileInfo typed(file_name_->text());
  // Opens in the typed folder, or in the folder of the typed file.
  QFileDialog dialog(this, "Open MPEG audio file", typed.isDir() ? typed.filePath() : typed.absolutePath(),
                     kAudioFilter);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    load_file(dialog.selectedFiles().front());
  }
}

void DemoWindow::run(const char* member) {
  // Status is read before and after the member runs so that the message can say what changed.
  const int before = status();
  if (!call(member, CallKind::Method)) return;
  const int after = status();
  const QString name = member;
  if (name == "ShowAbout") {
    say("About box shown.");
  } else if (name == "FastForward" || name == "Rewind") {
    const QString way = name == "FastForward" ? "forward" : "back";
    say(after == pemrax::status::Playing
            ? QString("Winding %1.").arg(way)
            : QString("%1: nothing plays now; the engine winds %2 as the next playback starts.")
                  .arg(name, way));
  } else if (name == "CloseMp3File" && before != pemrax::status::NoFile) {
    engine_file_.clear();
    say(QString("Closed %1. The tag panel still acts on it, as the control's tag members do.")
            .arg(shown(tag_file_)));
  } else if (after == before) {
    // For example, Pause while stopped leaves Stopped before and after and gives "Pause changed
    // nothing: a.mp3 is loaded and stopped."
    say(QString("%1 changed nothing: %2.").arg(name, state_sentence(after)));
  } else {
    say(QString("%1: %2.").arg(name, state_sentence(after)));
  }
  refresh_player();
  refresh_tag_panel();
}

void DemoWindow::refresh_player() {
  const int state = status();
  // A NoFile state from the engine also drops engine_file_, so the player line and the tag title
  // follow it.
  if (state == pemrax::status::NoFile) engine_file_.clear();
  static const char* const kStates[] = {"no file", "playing", "stopped", "paused"};
  const QString word =
      state >= pemrax::status::NoFile && state <= pemrax::status::Paused ? kStates[state] : "unknown";
  player_->setText(engine_file_.isEmpty()
                       ? QString("Player: no file open")
                       : QString("Player: %1 (%2)").arg(QDir::toNativeSeparators(engine_file_), word));
  std::optional<Variant> minutes = call("CurrentMinutes", CallKind::Method);
  std::optional<Variant> seconds = call("CurrentSeconds", CallKind::Method);
  std::optional<Variant> samples = call("CurrentSamples", CallKind::Method);
  // The position is updated only when all three readings succeed, so otherwise the old text
  // remains; seconds get two digits, so 3 minutes 7 seconds shows "3:07".
  if (minutes && seconds && samples) {
    position_->setText(QString("%1:%2  (sample %3), %4")
                           .arg(minutes->number)
                           .arg(seconds->number, 2, 10, QChar('0'))
                           .arg(samples->number)
                           .arg(word));
  }
}

// The engine describes the last file it accepted, which is the tag file.
void DemoWindow::refresh_stream() {
  // Until a file has been accepted there is nothing to ask the engine about.
  if (tag_file_.isEmpty()) {
    stream_->setText("(no file yet)");
    return;
  }
  std::optional<Variant> stereo = call("Stereo", CallKind::Method);
  std::optional<Variant> frequency = call("Frequency", CallKind::Method);
  std::optional<Variant> mpeg = call("MPEGtype", CallKind::Method);
  std::optional<Variant> layer = call("LayerType", CallKind::Method);
  std::optional<Variant> bitrate = call("Bitrate", CallKind::Method);
  std::optional<Variant> length = call("Length", CallKind::Method);
  // One failed reading leaves the previous stream text in place.
  if (!(stereo && frequency && mpeg && layer && bitrate && length)) return;
  // TotalSeconds is optional: it shows "?" when the call fails.
  std::optional<Variant> total = call("TotalSeconds", CallKind::Method);
  stream_->setText(QString("%1: MPEG-%2 Layer %3, %4 Hz, %5 kbit/s, %6, %7 samples, %8 s")
                       .arg(shown(tag_file_), QString::number(mpeg->number), QString::number(layer->number),
                            QString::number(frequency->number), QString::number(bitrate->number),
                            stereo->number ? QString("stereo") : QString("mono"),
                            QString::number(length->number), total ? text_of(*total) : QString("?")));
}

void DemoWindow::refresh_tag_panel() {
  const bool have_file = !tag_file_.isEmpty();
  // The whole tag panel is usable only while tag_file_ is set.
  tag_box_->setEnabled(have_file);
  if (!have_file) {
    tag_box_->setTitle("ID3v1 tag: no file loaded");
    tag_exists_->clear();
    for (auto& [member, edit] : tag_edits_) edit->clear();
    genre_->setCurrentIndex(0);
    check_latin1();
    return;
  }
  QString title = QString("ID3v1 tag of %1").arg(QDir::toNativeSeparators(tag_file_));
  // The title warns when the tag panel and the player act on different files, e.g. after a close
  // or a refused load.
  if (tag_file_ != engine_file_) title += " (the file last loaded, not open in the player)";
  tag_box_->setTitle(title);
}

void DemoWindow::read_tag() {
  // Sets the title and enabled state first; if no file is set it also clears the fields and stops
  // here.
  refresh_tag_panel();
  if (tag_file_.isEmpty()) return;
  std::optional<Variant> exists = call("Id3TagExists", CallKind::PropertyGet);
  tag_exists_->setText(exists ? (exists->number ? "yes" : "no") : "?");
  for (auto& [member, edit] : tag_edits_) {
    std::optional<Variant> value = call(member, CallKind::PropertyGet);
    edit->setText(value ? QString::fromStdString(value->text) : QString());
    // Clearing the modified flag means save_tag writes only what the user edits after this
    // reading.
    edit->setModified(false);
  }
  std::optional<Variant> genre = call("Id3Genre", CallKind::PropertyGet);
  genre_->setCurrentIndex(genre ? genre->number : 0);
  // The index is kept so that save_tag writes the genre only when the user picked another one.
  genre_read_ = genre_->currentIndex();
  check_latin1();
}

// ID3v1 fields hold ISO-8859-1: the control writes any other character as
// "?", so the user is told while typing, before anything is saved.
void DemoWindow::check_latin1() {
  QStringList found;
  for (auto& [member, edit] : tag_edits_) {
    QString outside;
    // toUcs4 makes a character outside the Basic Multilingual Plane count as one, not as two
    // halves of a surrogate pair.
    for (char32_t c : edit->text().toUcs4()) {
      QString character = QString::fromUcs4(&c, 1);
      // Each offending character is listed once per field, e.g. "€ in Artist".
      if (c > 0xFF && !outside.contains(character)) outside += character;
    }
    if (!outside.isEmpty()) found << QString("%1 in %2").arg(outside, field_caption(member));
  }
  latin1_warning_->setText(found.isEmpty() ? QString()
                                           : QString("An ID3v1 tag holds Latin-1 characters only: %1 will be "
                                                     "saved as \"?\".")
                                                 .arg(found.join(", ")));
  latin1_warning_->setVisible(!found.isEmpty());
}

// Writes back the fields the user changed, each with its own let.
void DemoWindow::save_tag() {
  if (tag_file_.isEmpty()) {
    say("No file is loaded, so there is no tag to save.");
    return;
  }
  const QString file = shown(tag_file_);
  // Read before any write, from the warning text check_latin1 last set.
  const bool substituted = !latin1_warning_->text().isEmpty();
  int written = 0;
  for (auto& [member, edit] : tag_edits_) {
    if (!edit->isModified()) continue;
    // A failed let stops the save at once; fields written before it stay written, and call() has
    // already shown the error.
    if (!call(member, CallKind::PropertyLet, {Variant::string(edit->text().toStdString())})) return;
    ++written;
  }
  // The index is the genre number, as filled in the constructor.
  if (genre_->currentIndex() != genre_read_) {
    if (!call("Id3Genre", CallKind::PropertyLet,
              {Variant::int16(static_cast<int16_t>(genre_->currentIndex()))})) {
      return;
    }
    ++written;
  }
  if (written == 0) {
    say(QString("Nothing to save: no field of %1's tag was changed.").arg(file));
    return;
  }
  // Rereading shows what the control now holds, such as "?" in place of non-Latin-1 characters,
  // and resets the modified flags.
  read_tag();
  QString message = QString("Tag of %1 saved (%2 field%3 changed).")
                        .arg(file, QString::number(written), written == 1 ? QString() : QString("s"));
  if (substituted) message += " Characters outside Latin-1 were saved as \"?\".";
  say(message);
}

}  // namespace pemrax_demo
