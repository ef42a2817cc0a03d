/*
 * Builds the about dialog as a fixed-size tool window whose labels and buttons are placed in twips
 * and converted to pixels at kTwipsPerPixel. The dialog has no parent, so it is a top-level
 * window. show_about_box keeps at most one instance, in the QPointer
 * control_process_state().about_box. Because the dialog deletes itself on close, that pointer
 * becomes null, and the next call builds a fresh box. The OK button closes the box, More... shows
 * a fixed message, and System Info... starts an external program or reports that none could be
 * started.
 */
#include "control/about_box.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>

#include "control/control_face.h"
#include "control/library_version.h"
#include "control/process_state.h"
#include "platform/message_box.h"
#include "platform/system_info.h"

namespace pemraxctl {

namespace {

constexpr int kBoxWidthTwips = 5730;
constexpr int kBoxHeightTwips = 3885;
constexpr const char* kMessageCaption = "Pemrax Mp3 Control";

// Integer division truncates each value: twips(240, 240, 960, 960) gives a 64 x 64 rectangle at
// 16, 16, and 4245 twips becomes 283 pixels.
QRect twips(int left, int top, int width, int height) {
  return QRect(left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel, height / kTwipsPerPixel);
}

QLabel* add_label(QWidget* parent, const char* name, const QString& text, QRect place) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setGeometry(place);
  return label;
}

QPushButton* add_button(QWidget* parent, const char* name, const QString& caption, QRect place) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setGeometry(place);
  return button;
}

}  // namespace

AboutBox::AboutBox()
    : QDialog(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("frmAbout");
  setWindowTitle("About Pemrax MP3");
  // Closing deletes the dialog, which nulls the QPointer held in the process state; without this,
  // a closed box would be reused hidden.
  setAttribute(Qt::WA_DeleteOnClose);
  // 5730 / 15 = 382 and 3885 / 15 = 259 pixels; a fixed size also removes resizing.
  setFixedSize(kBoxWidthTwips / kTwipsPerPixel, kBoxHeightTwips / kTwipsPerPixel);

  auto* icon = new QLabel(this);
  icon->setObjectName("picIcon");
  icon->setPixmap(face_picture());
  icon->setGeometry(twips(240, 240, kFaceTwips, kFaceTwips));

  add_label(this, "lblTitle",
            "This application uses the Pemrax MP3 OCX for its MPEG audio playback capabilities.",
            twips(1440, 240, 4050, 600));
  add_label(this, "lblVersion",
            QString("Version %1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision),
            twips(1440, 900, 4050, 300));
  add_label(this, "lblDescription",
            "An embeddable MP3 player: load a file, play, pause, stop and wind it, read its "
            "position and stream properties, set the volume, and read or write its ID3v1 tag.",
            twips(1440, 1260, 4050, 1000));
  add_label(this, "lblDisclaimer",
            "This program is protected by copyright. Copying or distributing it, in whole or in "
            "part, without the author's permission is not allowed.",
            twips(240, 2760, 3870, 900));

  QPushButton* ok = add_button(this, "cmdOK", "OK", twips(4245, 2325, 1260, 345));
  // With both default flags set, Enter presses OK, and OK closes the box.
  ok->setDefault(true);
  ok->setAutoDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::close);
  connect(add_button(this, "Command1", "More...", twips(4245, 2775, 1260, 345)), &QPushButton::clicked, this,
          &AboutBox::more_info);
  connect(add_button(this, "cmdSysInfo", "&System Info...", twips(4245, 3225, 1260, 345)),
          &QPushButton::clicked, this, &AboutBox::start_system_info);
}

void AboutBox::more_info() {
  platform::show_message("Playback comes from the Zarnel engine, our own MPEG audio decoder and player.",
                         "More Info...", platform::MessageIcon::Information);
}

void AboutBox::start_system_info() {
  // The program found through the search path, else the one in the shared
  // program folder; either is started directly, with no shell in between.
  for (auto lookup :
       {platform::system_info_program_on_path, platform::system_info_program_in_shared_folder}) {
    // Lookups run in order, and the first one that finds a program decides the outcome. If
    // starting that program fails, the loop breaks, so the shared-folder lookup is not tried after
    // a path hit.
    if (std::optional<std::string> program = lookup()) {
      if (QProcess::startDetached(QString::fromStdString(*program), {})) return;
      break;
    }
  }
  // Reached when neither lookup finds a program or the start fails.
  platform::show_message("System Information Is Unavailable At This Time", kMessageCaption);
}

void show_about_box() {
  // A reference, so the assignment below stores the new box in the process state itself.
  QPointer<QWidget>& box = control_process_state().about_box;
  if (!box) box = new AboutBox();
  // raise and activateWindow bring an already open box to the front instead of leaving it behind
  // other windows.
  box->show();
  box->raise();
  box->activateWindow();
}

}  // namespace pemraxctl
