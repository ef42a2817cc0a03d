// Runs the control's tests inside a Qt application on the offscreen
// platform, with messages on standard error.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "control/control_host.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("ZARNEL_MESSAGES", "stderr", 1);
  setenv("ZARNEL_AUDIO", "null", 0);
  setenv("ZARNEL_AUDIO_SPEED", "1", 0);
  testing::InitGoogleTest(&argc, argv);
  control_test::prepare_engine();
  control_test::close_engine_file_after_each_test();
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
