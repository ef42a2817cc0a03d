// The about box frmAbout: the control's picture, title, version,
// description and notice, with OK, More... and System Info... buttons.
#pragma once

#include <QDialog>

namespace pemraxctl {

class AboutBox : public QDialog {
  Q_OBJECT
 public:
  AboutBox();

 private:
  void more_info();
  void start_system_info();
};

// Shows the one about box of the process, without an owner and without
// waiting for it to close.
void show_about_box();

}  // namespace pemraxctl
