#include "control/qt_message_dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "control/call_failure.h"
#include "control/process_state.h"
#include "platform/message_box.h"

namespace pemraxctl {

namespace {

QMessageBox::Icon qt_icon(int32_t icon) {
  switch (static_cast<platform::MessageIcon>(icon)) {
    case platform::MessageIcon::Information: return QMessageBox::Information;
    case platform::MessageIcon::Warning: return QMessageBox::Warning;
    case platform::MessageIcon::Stop: return QMessageBox::Critical;
    default: return QMessageBox::NoIcon;
  }
}

int32_t show_dialog(const char* text, const char* caption, int32_t icon) {
  QMessageBox box(qt_icon(icon), QString::fromUtf8(caption), QString::fromUtf8(text), QMessageBox::Ok);
  box.exec();
  return platform::kMessageOk;
}

int32_t show_in_qt(const char* text, const char* caption, int32_t icon) {
  if (QThread::currentThread() == qApp->thread()) return show_dialog(text, caption, icon);
  // An engine thread: the dialog must open on the host's thread, and the
  // engine thread must not wait for it (the host may be waiting for that
  // very thread to stop).
  QMetaObject::invokeMethod(
      qApp,
      [text = std::string(text), caption = std::string(caption), icon] {
        show_dialog(text.c_str(), caption.c_str(), icon);
      },
      Qt::QueuedConnection);
  return platform::kMessageOk;
}

bool screen_present() {
  QString name = QGuiApplication::platformName();
  return qApp && name != "offscreen" && name != "minimal";
}

}  // namespace

void route_messages_to_qt(Engine& engine) {
  ControlProcessState& state = control_process_state();
  if (state.messages_routed || !screen_present()) return;
  state.messages_routed = true;
  platform::set_message_hook(show_in_qt);
  try {
    engine.zarnel_set_message_hook(show_in_qt);
  } catch (const CallFailure&) {
    // No engine: the members that need it report that themselves.
  }
}

}  // namespace pemraxctl
