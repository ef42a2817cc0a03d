// The window of pemrax-demo: a small host for the PemraxMp3 control that
// drives it only through the dispatch interface, by member name. It says
// which file the transport and the tag panel act on, and after each action
// what the player is doing now.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/pemrax.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace pemrax_demo {

class DemoWindow : public QWidget {
 public:
  DemoWindow();
  ~DemoWindow() override;

  // False when the control library refused to create a control.
  bool has_control() const { return control_ != nullptr; }
  // Saves a picture of the window to `path` when it closes.
  void set_screenshot(const QString& path) { screenshot_ = path; }
  // Loads `path` as if typed into the file field and Load clicked.
  void load_file(const QString& path);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  template <typename Action>
  QPushButton* button(const QString& caption, Action action);
  // Every use of the control goes through here; a failure is shown.
  std::optional<pemrax::Variant> call(const char* member, pemrax::CallKind kind,
                                      std::vector<pemrax::Variant> arguments = {});
  int status();  // -1 when the control gave no state
  void say(const QString& message);

  void load();
  void browse();
  void run(const char* member);
  QString state_sentence(int state) const;

  void refresh_player();
  void refresh_stream();
  void refresh_tag_panel();
  void read_tag();
  void save_tag();
  void check_latin1();

  std::unique_ptr<pemrax::Dispatch> control_;
  QString screenshot_;
  // The file the engine holds, and the file the control's tag members act
  // on: the last one the engine accepted, kept after a close or a refused
  // load. Empty when there is none.
  QString engine_file_;
  QString tag_file_;

  QWidget* face_holder_;
  QLineEdit* file_name_;
  QLabel* status_line_;
  QLabel* player_;
  QLabel* position_;
  QLabel* stream_;
  QGroupBox* tag_box_;
  QLabel* tag_exists_;
  QComboBox* genre_;
  QLabel* latin1_warning_;
  QPushButton* save_;
  int genre_read_ = 0;
  std::vector<std::pair<const char*, QSpinBox*>> volume_spins_;
  std::vector<std::pair<const char*, QLineEdit*>> tag_edits_;
};

}  // namespace pemrax_demo
