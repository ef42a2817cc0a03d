// pemrax-demo: a small host for the PemraxMp3 control. It places the
// control on its window and drives it only through the dispatch interface,
// by member name: transport buttons, volume, position and stream labels,
// and the ID3v1 tag fields with a button that writes them back.
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/pemrax.h"

namespace {

using pemrax::CallKind;
using pemrax::Variant;

constexpr const char* kUsage =
    "usage: pemrax-demo [--screenshot PNG] [FILE]\n"
    "  Shows the PemraxMp3 player control in a window: load an MP3 file, play,\n"
    "  pause, stop and wind it, watch its position and stream properties, and\n"
    "  read or edit its ID3v1 tag.\n"
    "  FILE              load FILE at start\n"
    "  --screenshot PNG  save a picture of the window to PNG when it closes\n"
    "  --help            show this help\n";

QString text_of(const Variant& value) {
  switch (value.type) {
    case Variant::Type::Empty: return "(empty)";
    case Variant::Type::String: return QString::fromStdString(value.text);
    case Variant::Type::Bool: return value.number ? "True" : "False";
    default: return QString::number(value.number);
  }
}

class DemoWindow : public QWidget {
 public:
  DemoWindow() {
    setWindowTitle("Pemrax MP3 demo");
    auto* layout = new QVBoxLayout(this);

    // The control's face and the file to load.
    auto* top = new QHBoxLayout;
    face_holder_ = new QWidget;
    face_holder_->setFixedSize(64, 64);
    top->addWidget(face_holder_);
    auto* file_column = new QVBoxLayout;
    file_name_ = new QLineEdit;
    file_name_->setPlaceholderText("MP3 file");
    auto* file_row = new QHBoxLayout;
    file_row->addWidget(file_name_);
    file_row->addWidget(button("Browse...", [this] { browse(); }));
    file_row->addWidget(button("Load", [this] { load(); }));
    file_column->addLayout(file_row);
    status_line_ = new QLabel;
    file_column->addWidget(status_line_);
    top->addLayout(file_column);
    layout->addLayout(top);

    // Transport.
    auto* transport = new QHBoxLayout;
    for (const char* member : {"Play", "Pause", "UnPause", "StopPlaying", "Rewind", "FastForward", "CloseMp3File",
                               "ShowAbout"}) {
      transport->addWidget(button(member, [this, member] { run(member); }));
    }
    layout->addLayout(transport);

    // Volume.
    auto* volume = new QHBoxLayout;
    for (const char* member : {"LeftVolume", "RightVolume"}) {
      auto* spin = new QSpinBox;
      spin->setRange(0, 255);
      spin->setPrefix(QString(member).replace("Volume", " "));
      volume->addWidget(spin);
      volume_spins_.push_back({member, spin});
      connect(spin, &QSpinBox::valueChanged, this,
              [this, member](int value) { call(member, CallKind::PropertyLet, {Variant::int16(static_cast<int16_t>(value))}); });
    }
    volume->addStretch();
    layout->addLayout(volume);

    // Position and stream information.
    auto* readings = new QGroupBox("Playing");
    auto* readings_form = new QFormLayout(readings);
    position_ = new QLabel;
    stream_ = new QLabel;
    readings_form->addRow("Position:", position_);
    readings_form->addRow("Stream:", stream_);
    layout->addWidget(readings);

    // The tag.
    auto* tag_box = new QGroupBox("ID3v1 tag");
    auto* tag_form = new QFormLayout(tag_box);
    tag_exists_ = new QLabel;
    tag_form->addRow("Tag present:", tag_exists_);
    for (const char* member : {"Id3Songname", "Id3Artist", "Id3Album", "Id3Year", "Id3Comment"}) {
      auto* edit = new QLineEdit;
      edit->setMaxLength(std::strcmp(member, "Id3Year") == 0 ? 4 : 30);
      tag_form->addRow(QString(member).mid(3) + ":", edit);
      tag_edits_.push_back({member, edit});
    }
    genre_ = new QComboBox;
    tag_form->addRow("Genre:", genre_);
    auto* tag_buttons = new QHBoxLayout;
    tag_buttons->addWidget(button("Reread tag", [this] { read_tag(); }));
    tag_buttons->addWidget(button("Save tag", [this] { save_tag(); }));
    tag_buttons->addStretch();
    tag_form->addRow(tag_buttons);
    layout->addWidget(tag_box);

    pemrax::HostSite site;
    control_.reset(pemrax_create_control(pemrax::kInterfaceVersion, face_holder_, &site));

    // Genre names come from the control too.
    for (int16_t g = 0; g <= 255; ++g) {
      std::optional<Variant> name = call("GenreString", CallKind::PropertyGet, {Variant::int16(g)});
      QString text = name && !name->text.empty() ? QString::fromStdString(name->text) : QString("(%1)").arg(g);
      genre_->addItem(QString("%1 %2").arg(g).arg(text));
    }
    for (auto& [member, spin] : volume_spins_) {
      QSignalBlocker quiet(spin);
      std::optional<Variant> value = call(member, CallKind::PropertyGet);
      spin->setValue(value ? value->number : 0);
    }
    auto* ticker = new QTimer(this);
    connect(ticker, &QTimer::timeout, this, [this] { refresh_position(); });
    ticker->start(250);
    refresh_stream();
    status_line_->setText("Load an MP3 file to begin.");
  }

  // Saves a picture of the window to `path` when it closes.
  void set_screenshot(const QString& path) { screenshot_ = path; }

  void load_file(const QString& path) {
    file_name_->setText(path);
    load();
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (!screenshot_.isEmpty() && !grab().save(screenshot_)) {
      std::fprintf(stderr, "pemrax-demo: cannot write %s\n", screenshot_.toLocal8Bit().constData());
    }
    QWidget::closeEvent(event);
  }

 private:
  template <typename Action>
  QPushButton* button(const QString& caption, Action action) {
    auto* b = new QPushButton(caption);
    connect(b, &QPushButton::clicked, this, action);
    return b;
  }

  // Every use of the control goes through here.
  std::optional<Variant> call(const char* member, CallKind kind, std::vector<Variant> arguments = {}) {
    Variant result;
    pemrax::CallError error;
    if (!control_->invoke(control_->dispid_of(member), kind, arguments, result, error)) {
      status_line_->setText(QString("%1: error %2, %3").arg(member).arg(error.number).arg(QString::fromStdString(error.description)));
      return std::nullopt;
    }
    return result;
  }

  void run(const char* member) {
    if (call(member, CallKind::Method)) status_line_->setText(QString("%1 done.").arg(member));
    refresh_position();
  }

  void browse() {
    QString path = QFileDialog::getOpenFileName(this, "Open MP3 file", file_name_->text(), "MP3 files (*.mp3 *.MP3);;All files (*)");
    if (!path.isEmpty()) load_file(path);
  }

  void load() {
    if (!call("LoadMp3File", CallKind::Method, {Variant::string(file_name_->text().toStdString())})) return;
    // A name the control cannot open was reported in its own message box;
    // what the engine holds now tells the rest.
    std::optional<Variant> status = call("Status", CallKind::Method);
    status_line_->setText(status && status->number == 2 ? "Ready to play." : "No file is open.");
    refresh_stream();
    read_tag();
  }

  void refresh_position() {
    std::optional<Variant> minutes = call("CurrentMinutes", CallKind::Method);
    std::optional<Variant> seconds = call("CurrentSeconds", CallKind::Method);
    std::optional<Variant> samples = call("CurrentSamples", CallKind::Method);
    std::optional<Variant> status = call("Status", CallKind::Method);
    static const char* const kStates[] = {"no file", "playing", "stopped", "paused"};
    QString state = status && status->type == Variant::Type::Int16 && status->number >= 0 && status->number <= 3
                        ? kStates[status->number]
                        : "unknown";
    if (minutes && seconds && samples) {
      position_->setText(QString("%1:%2  (sample %3), %4")
                             .arg(minutes->number)
                             .arg(seconds->number, 2, 10, QChar('0'))
                             .arg(samples->number)
                             .arg(state));
    }
  }

  void refresh_stream() {
    std::optional<Variant> stereo = call("Stereo", CallKind::Method);
    std::optional<Variant> frequency = call("Frequency", CallKind::Method);
    std::optional<Variant> mpeg = call("MPEGtype", CallKind::Method);
    std::optional<Variant> layer = call("LayerType", CallKind::Method);
    std::optional<Variant> bitrate = call("Bitrate", CallKind::Method);
    std::optional<Variant> length = call("Length", CallKind::Method);
    if (!(stereo && frequency && mpeg && layer && bitrate && length)) return;
    if (frequency->number == 0) {
      stream_->setText("(no file yet)");
      return;
    }
    std::optional<Variant> total = call("TotalSeconds", CallKind::Method);
    stream_->setText(QString("MPEG-%1 Layer %2, %3 Hz, %4 kbit/s, %5, %6 samples, %7 s")
                         .arg(mpeg->number)
                         .arg(layer->number)
                         .arg(frequency->number)
                         .arg(bitrate->number)
                         .arg(stereo->number ? "stereo" : "mono")
                         .arg(length->number)
                         .arg(total ? text_of(*total) : "?"));
  }

  void read_tag() {
    std::optional<Variant> exists = call("Id3TagExists", CallKind::PropertyGet);
    tag_exists_->setText(exists ? (exists->number ? "yes" : "no") : "?");
    for (auto& [member, edit] : tag_edits_) {
      std::optional<Variant> value = call(member, CallKind::PropertyGet);
      edit->setText(value ? QString::fromStdString(value->text) : QString());
      edit->setModified(false);
    }
    std::optional<Variant> genre = call("Id3Genre", CallKind::PropertyGet);
    genre_->setCurrentIndex(genre ? genre->number : 0);
    genre_read_ = genre_->currentIndex();
  }

  // Writes back the fields the user changed, each with its own let.
  void save_tag() {
    int written = 0;
    for (auto& [member, edit] : tag_edits_) {
      if (!edit->isModified()) continue;
      if (!call(member, CallKind::PropertyLet, {Variant::string(edit->text().toStdString())})) return;
      ++written;
    }
    if (genre_->currentIndex() != genre_read_) {
      if (!call("Id3Genre", CallKind::PropertyLet, {Variant::int16(static_cast<int16_t>(genre_->currentIndex()))})) return;
      ++written;
    }
    read_tag();
    status_line_->setText(QString("Tag saved (%1 field%2 changed).").arg(written).arg(written == 1 ? "" : "s"));
  }

  std::unique_ptr<pemrax::Dispatch> control_;
  QString screenshot_;
  QWidget* face_holder_;
  QLineEdit* file_name_;
  QLabel* status_line_;
  QLabel* position_;
  QLabel* stream_;
  QLabel* tag_exists_;
  QComboBox* genre_;
  int genre_read_ = 0;
  std::vector<std::pair<const char*, QSpinBox*>> volume_spins_;
  std::vector<std::pair<const char*, QLineEdit*>> tag_edits_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string screenshot;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument == "--screenshot" && i + 1 < argc) {
      screenshot = argv[++i];
    } else if (!argument.empty() && argument[0] == '-') {
      std::fprintf(stderr, "pemrax-demo: unknown option %s (see --help)\n", argument.c_str());
      return 2;
    } else if (file.empty()) {
      file = argument;
    } else {
      std::fprintf(stderr, "pemrax-demo: one file at most (see --help)\n");
      return 2;
    }
  }
  QApplication application(argc, argv);
  DemoWindow window;
  window.set_screenshot(QString::fromStdString(screenshot));
  window.show();
  if (!file.empty()) window.load_file(QString::fromStdString(file));
  return application.exec();
}
