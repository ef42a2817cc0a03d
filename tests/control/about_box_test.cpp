// ShowAbout: one about box, left open while the host goes on, with its
// texts and buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "control/control_host.h"

namespace {

using control_test::Host;

// Only visible top-level widgets named frmAbout count, so a box hidden by its OK button drops out
// of the list and an empty list shows it closed.
std::vector<QWidget*> about_boxes() {
  std::vector<QWidget*> boxes;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == "frmAbout" && widget->isVisible()) boxes.push_back(widget);
  }
  return boxes;
}

// A missing label yields "(missing)" rather than a null dereference, so an equality check reports
// the label's absence as a readable mismatch.
QString label_text(QWidget* box, const char* name) {
  auto* label = box->findChild<QLabel*>(name);
  return label ? label->text() : QString("(missing)");
}

// A missing button fails the test and returns from this helper before any click; the calling test
// itself goes on.
void click(QWidget* box, const char* button) {
  auto* found = box->findChild<QPushButton*>(button);
  ASSERT_NE(found, nullptr) << button;
  found->click();
}

// The second ShowAbout must reuse the open box: the count of visible boxes stays at one.
TEST(AboutBox, ShowAboutTwiceShowsOneBox) {
  Host host;
  host.get("ShowAbout");
  host.get("ShowAbout");
  std::vector<QWidget*> boxes = about_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  QWidget* box = boxes.front();
  EXPECT_EQ(box->windowTitle(), "About Pemrax MP3");
  EXPECT_EQ(box->size(), QSize(382, 259));  // 5730 x 3885 twips
  EXPECT_EQ(label_text(box, "lblTitle"),
            "This application uses the Pemrax MP3 OCX for its MPEG audio playback capabilities.");
  EXPECT_EQ(label_text(box, "lblVersion"), "Version 1.0.0");
  EXPECT_FALSE(label_text(box, "lblDescription").isEmpty());
  EXPECT_FALSE(label_text(box, "lblDisclaimer").isEmpty());
  EXPECT_EQ(box->findChild<QPushButton*>("cmdSysInfo")->text(), "&System Info...");
  EXPECT_TRUE(box->findChild<QPushButton*>("cmdOK")->isDefault());

  // Command1 answers on standard error with a line that begins with "More Info...: ", checked by
  // finding that prefix at offset 0.
  std::string more = control_test::stderr_of([&] { click(box, "Command1"); });
  EXPECT_EQ(more.rfind("More Info...: ", 0), 0u) << more;

  // Status is read through the dispatch interface while the box is still open, so its answer shows
  // ShowAbout returned without waiting for the box.
  EXPECT_EQ(host.status(), 0) << "the host goes on while the box is open";
  click(box, "cmdOK");
  // Events are processed so the close from OK takes effect before the boxes are counted again.
  QApplication::processEvents();
  EXPECT_TRUE(about_boxes().empty());
  host.get("ShowAbout");
  EXPECT_EQ(about_boxes().size(), 1u) << "shown again after closing";
}

// Points PATH at a fresh folder of this process's own for each test and restores the saved PATH
// afterwards, so only programs a test puts there can be found on the path.
class SystemInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("pemrax-sysinfo-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    saved_path_ = std::getenv("PATH");
    setenv("PATH", folder_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
  std::string saved_path_;
};

// The script writes its argument count into the mark file; "0" shows the program was started with
// no arguments.
TEST_F(SystemInfo, StartsTheDesktopProgramFoundOnThePath) {
  // A stand-in program that records how many arguments it was given.
  std::filesystem::path mark = folder_ / "started";
  std::filesystem::path program = folder_ / "hardinfo";
  std::ofstream(program) << "#!/bin/sh\necho \"$#\" > '" << mark.string() << "'\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  Host host;
  host.get("ShowAbout");
  std::string printed = control_test::stderr_of([&] { click(about_boxes().front(), "cmdSysInfo"); });
  EXPECT_EQ(printed, "");
  // Polls every 10 ms, up to 500 times (about 5 s), for the mark file, since the program runs
  // apart from the test.
  for (int i = 0; i < 500 && !std::filesystem::exists(mark); ++i) QTest::qWait(10);
  std::ifstream in(mark);
  std::string arguments;
  std::getline(in, arguments);
  EXPECT_EQ(arguments, "0");
}

// Skips where any of these programs is in /usr/bin, because there the message below would not be
// printed.
TEST_F(SystemInfo, UnavailableWithoutAProgram) {
  for (const char* name : {"hardinfo", "kinfocenter", "gnome-system-monitor"}) {
    if (std::filesystem::exists(std::filesystem::path("/usr/bin") / name)) {
      GTEST_SKIP() << name << " is installed in /usr/bin";
    }
  }
  Host host;
  host.get("ShowAbout");
  std::string printed = control_test::stderr_of([&] { click(about_boxes().front(), "cmdSysInfo"); });
  EXPECT_EQ(printed, "Pemrax Mp3 Control: System Information Is Unavailable At This Time\n");
}

}  // namespace
