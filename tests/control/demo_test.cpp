// pemrax-demo's window as a user meets it, on Qt's offscreen platform over
// the real engine: which file the transport and the tag panel act on, what
// it says after each action, and the bytes a saved tag leaves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <set>

#include "control/control_host.h"
#include "support/stream_fixtures.h"
#include "tools/pemrax_demo_window.h"

namespace {

using fixtures::TempFile;
using Bytes = std::vector<uint8_t>;

constexpr int kLongStreamFrames = 3000;  // 78 s: plays through any of these tests

// Types `text` as key presses, characters beyond the key names included.
void type_text(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
  }
}

std::string file_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

class DemoWindow : public ::testing::Test {
 protected:
  void SetUp() override { window_.show(); }

  template <typename T = QWidget>
  T* find(const char* name) {
    T* widget = window_.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  std::string said() { return find<QLabel>("statusLine")->text().toStdString(); }
  std::string player() { return find<QLabel>("player")->text().toStdString(); }
  QGroupBox* tag_box() { return find<QGroupBox>("tagBox"); }
  std::string tag_title() { return tag_box()->title().toStdString(); }
  void click(const char* button) { find<QPushButton>(button)->click(); }
  // Types a name into the file field and presses Return; returns what the
  // control printed as its message box.
  std::string type_and_load(const std::string& name) {
    QLineEdit* field = find<QLineEdit>("fileName");
    field->setText(QString::fromStdString(name));
    return control_test::stderr_of([&] { QTest::keyClick(field, Qt::Key_Return); });
  }

  pemrax_demo::DemoWindow window_;
};

TEST_F(DemoWindow, NothingLoadedMeansNoTagPanelAndNoFalseSuccess) {
  EXPECT_FALSE(tag_box()->isEnabled());
  EXPECT_EQ(tag_title(), "ID3v1 tag: no file loaded");
  EXPECT_EQ(player(), "Player: no file open");
  click("saveTag");
  EXPECT_EQ(said(), "Load an MPEG audio file to begin.") << "a disabled Save does nothing";
  for (const char* member : {"Play", "StopPlaying", "CloseMp3File", "Pause"}) {
    click(member);
    EXPECT_EQ(said(), std::string(member) + " changed nothing: no file is open.");
  }
  click("FastForward");
  EXPECT_EQ(said(), "FastForward: nothing plays now; the engine winds forward as the next playback starts.");
  type_and_load("");
  EXPECT_EQ(said(), "Type the name of an MPEG audio file, or choose one with Browse...");
}

TEST_F(DemoWindow, FailedLoadsSayWhichFileTheTransportAndTheTagActOn) {
  const Bytes song_bytes = fixtures::silent_stream(fixtures::FrameSpec{}, kLongStreamFrames);
  TempFile song(song_bytes);
  TempFile text(std::string(4000, 'x'));
  const std::string song_name = file_name(song.path());

  EXPECT_EQ(type_and_load(song.path()), "") << "Return in the file field loads";
  EXPECT_EQ(said(), "Loaded " + song_name + ": ready to play.");
  EXPECT_EQ(player(), "Player: " + song.path() + " (stopped)");
  EXPECT_TRUE(tag_box()->isEnabled());
  EXPECT_EQ(tag_title(), "ID3v1 tag of " + song.path());
  click("Play");
  EXPECT_EQ(said(), "Play: playing " + song_name + ".");
  click("Play");
  EXPECT_EQ(said(), "Play changed nothing: playing " + song_name + ".");

  // A name that cannot be opened changes nothing: the song plays on.
  const std::string missing = song.path() + ".gone";
  EXPECT_NE(type_and_load(missing), "") << "the control's own message box";
  EXPECT_EQ(said(), file_name(missing) + " cannot be opened. Nothing changed: playing " + song_name + ".");
  EXPECT_EQ(player(), "Player: " + song.path() + " (playing)");
  EXPECT_EQ(tag_title(), "ID3v1 tag of " + song.path());

  // A file the engine refuses leaves nothing open, and the tag panel says
  // that it still acts on the song.
  type_and_load(text.path());
  EXPECT_EQ(said(), file_name(text.path()) +
                        " holds no MPEG audio the engine can play; no file is open. "
                        "The tag panel still acts on " +
                        song_name + ", the last file loaded.");
  EXPECT_EQ(player(), "Player: no file open");
  EXPECT_EQ(tag_title(), "ID3v1 tag of " + song.path() + " (the file last loaded, not open in the player)");

  // Characters outside Latin-1 are pointed out before saving.
  QLineEdit* title = find<QLineEdit>("Id3Songname");
  QLabel* warning = find<QLabel>("latin1Warning");
  EXPECT_FALSE(warning->isVisible());
  type_text(title, QString::fromUtf8("Zo\u00EB \u20AC"));
  EXPECT_TRUE(warning->isVisible());
  EXPECT_EQ(warning->text().toStdString(),
            "An ID3v1 tag holds Latin-1 characters only: \u20AC in Songname will be saved as \"?\".");
  click("saveTag");
  EXPECT_EQ(said(), "Tag of " + song_name +
                        " saved (1 field changed). Characters outside Latin-1 were saved as \"?\".");
  Bytes expected = song_bytes;
  Bytes tag(128, 0);
  std::string written = "TAGZo\xEB ?";
  std::copy(written.begin(), written.end(), tag.begin());
  std::fill(tag.begin() + 3 + 5, tag.begin() + 33, ' ');
  expected.insert(expected.end(), tag.begin(), tag.end());
  EXPECT_EQ(fixtures::file_bytes(song.path()), expected) << "the tag went into the file the panel named";
  EXPECT_EQ(fixtures::file_bytes(text.path()), Bytes(4000, 'x'));
  EXPECT_FALSE(warning->isVisible()) << "the saved tag is read back";
  click("saveTag");
  EXPECT_EQ(said(), "Nothing to save: no field of " + song_name + "'s tag was changed.");
}

TEST_F(DemoWindow, ClosingKeepsTheTagPanelOnTheClosedFile) {
  TempFile song(fixtures::silent_stream(fixtures::FrameSpec{}, 40));
  const std::string song_name = file_name(song.path());
  type_and_load(song.path());
  click("CloseMp3File");
  EXPECT_EQ(said(),
            "Closed " + song_name + ". The tag panel still acts on it, as the control's tag members do.");
  EXPECT_EQ(player(), "Player: no file open");
  EXPECT_TRUE(tag_box()->isEnabled());
  EXPECT_EQ(tag_title(), "ID3v1 tag of " + song.path() + " (the file last loaded, not open in the player)");
}

// A file name holding "%1" and "%2" is shown as it is in every sentence
// and reading that names it.
TEST_F(DemoWindow, NamesAreShownAsTheyAre) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("pemrax-demo-names-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "Hits %1 %2 100%.mp3").string();
  {
    const Bytes song = fixtures::silent_stream(fixtures::FrameSpec{}, 40);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
  }
  type_and_load(path);
  EXPECT_EQ(said(), "Loaded Hits %1 %2 100%.mp3: ready to play.");
  const std::string reading = find<QLabel>("stream")->text().toStdString();
  EXPECT_EQ(reading.rfind("Hits %1 %2 100%.mp3: MPEG-1 Layer 3, 44100 Hz, 128 kbit/s, ", 0), 0u) << reading;
  type_text(find<QLineEdit>("Id3Songname"), "Hit");
  click("saveTag");
  EXPECT_EQ(said(), "Tag of Hits %1 %2 100%.mp3 saved (1 field changed).");
  std::filesystem::remove_all(folder);
}

// Browse... lists every kind of MPEG audio file the engine plays, whatever
// the letter case of its ending.
TEST_F(DemoWindow, BrowseListsLayerTwoFiles) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("pemrax-demo-browse-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  for (const char* name : {"a.mp3", "b.mp2", "c.MP2", "d.mpa", "e.MP3", "notes.txt"}) {
    std::ofstream(folder / name) << "x";
  }
  find<QLineEdit>("fileName")->setText(QString::fromStdString(folder.string()));
  const std::set<std::string> expected{"a.mp3", "b.mp2", "c.MP2", "d.mpa", "e.MP3"};
  std::set<std::string> listed;
  bool dialog_seen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    dialog_seen = true;
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (model) {
      QModelIndex root = model->index(QString::fromStdString(folder.string()));
      // The folder is read on a thread of its own: wait for every file
      // expected, then a little for any that should not be listed.
      for (int i = 0; i < 500 && model->rowCount(root) < int(expected.size()); ++i) QTest::qWait(10);
      QTest::qWait(50);
      for (int row = 0; row < model->rowCount(root); ++row) {
        listed.insert(model->index(row, 0, root).data().toString().toStdString());
      }
    }
    dialog->reject();
  });
  find<QPushButton>("load");  // the window is built
  for (QPushButton* button : window_.findChildren<QPushButton*>()) {
    if (button->text() == "Browse...") button->click();
  }
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(dialog_seen);
  EXPECT_EQ(listed, expected);
}

}  // namespace
