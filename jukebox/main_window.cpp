#include "jukebox/main_window.h"

#include "jukebox/artwork.h"
#include "jukebox/mount_watch.h"
#include "jukebox/number_text.h"
#include "jukebox/replay_gain_menu.h"
#include "jukebox/settings_file.h"
#include "jukebox/tray_icon.h"
#include "jukebox/window_controls.h"

#include <QAccessibleWidget>
#include <QActionGroup>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <limits>

namespace jukebox {

namespace {

constexpr int kTickMilliseconds = 2000;
// The control tells of no track's end by itself, and the tick is too slow
// for tracks to follow each other without a pause: while a track plays,
// its end is polled for every 20 ms from shortly before the end its
// duration foretells to a while after, and every 250 ms otherwise, for a
// duration that foretells wrongly (a tag counted as audio, say).
constexpr int kFinePollMilliseconds = 20;
constexpr int kCoarsePollMilliseconds = 250;
constexpr qint64 kFineBeforeEndMilliseconds = 1500;
constexpr qint64 kFineAfterEndMilliseconds = 3000;
constexpr int kSoundRetryMilliseconds = 500;
const QString kWindowSection = QStringLiteral("Window");
constexpr int kLongestSetting = 255;

// Where the pointer rests within the logo while the window follows it.
constexpr int kDragHoldX = 300;
constexpr int kDragHoldY = 500;

QFont makeFont(const QStringList& families, qreal points, bool bold, bool italic = false) {
  QFont chosen;
  chosen.setFamilies(families);
  chosen.setPointSizeF(points);
  chosen.setBold(bold);
  chosen.setItalic(italic);
  return chosen;
}

// The window is one to assistive technology too, not a mere pane.
QAccessibleInterface* windowAccessible(const QString& className, QObject* object) {
  if (className != QLatin1String(JukeboxWindow::staticMetaObject.className())) return nullptr;
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

QFont arial(qreal points, bool bold, bool italic = false) {
  return makeFont({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")}, points, bold, italic);
}

}  // namespace

QString JukeboxWindow::settingsFile() {
  return SettingsFiles::directory() + QStringLiteral("ZEMBA Player v1") + QStringLiteral(".ini");
}

JukeboxWindow::JukeboxWindow(const ControlFactory& makeControl, DriveInfo drives, const QString& startFolder)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      twips_(twipsPerPixelOf(QGuiApplication::primaryScreen())),
      compositorPlaces_(QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))),
      skin_(artwork::skin()) {
  // The tick runs from the first moment, so that the making of the
  // window below pushes no later tick back.
  waitForZEMBA_.setInterval(kTickMilliseconds);
  connect(&waitForZEMBA_, &QTimer::timeout, this, &JukeboxWindow::waitingTick);
  waitForZEMBA_.start();
  setWindowTitle(QStringLiteral("ZEMBA"));
  static const bool accessibleAsWindow = [] {
    QAccessible::installFactory(&windowAccessible);
    return true;
  }();
  Q_UNUSED(accessibleAsWindow);
  setAccessibleName(QStringLiteral("ZEMBA Player"));
  setAccessibleDescription(QStringLiteral("Jukebox playing the albums of a prepared disc"));
  setWindowIcon(artwork::trayIcon());
  setFixedSize(place(0, 0, 4875, 3015).size());
  trayIcon_ = new TrayIcon(this);
  connect(trayIcon_, &TrayIcon::clicked, this, &JukeboxWindow::toggleShown);
  // A tool window stays out of the taskbar, where the tray icon stands
  // for it; without a tray the taskbar is the way back to it.
  setWindowFlag(Qt::Tool, trayIcon_->available());
  // A Wayland surface has no shape of its own: what lies outside the
  // outline is left transparent (the outline is also where it takes the
  // pointer, as under X11).
  if (compositorPlaces_) setAttribute(Qt::WA_TranslucentBackground);

  control_ = makeControl(this);
  if (!control_) {
    waitForZEMBA_.stop();
    return;
  }
  // The control's own face is never shown; assistive technology lists it
  // all the same.
  if (QWidget* face = control_->widget()) {
    face->hide();
    face->setAccessibleName(QStringLiteral("Player control"));
  }
  jukebox_ = std::make_unique<Jukebox>(*control_, std::move(drives), startFolder);
  jukebox_->setDiscPlaces(&discPlaces_);
  jukebox_->setReplayGain(savedReplayGain(settingsFile()));
  jukebox_->redrawNow = [this] {
    refresh();
    trackInfo_->repaint();
  };
  jukebox_->trackStarted = [this](const QString& text) { emit trackStarted(text); };
  jukebox_->stepFailed = [this](const QString& reason) { emit stepFailed(reason); };
  jukebox_->notice = [this](const QString& line) { emit notice(line); };
  // A medium without a catalogue is read on a thread of its own; its
  // news is taken on this one.
  jukebox_->wakeFromReading = [this] {
    QMetaObject::invokeMethod(
        this, [this] { act(&Jukebox::readingMoved); }, Qt::QueuedConnection);
  };

  buildControls();
  buildTrayMenu();
  placeFromSettings();
  setMask(buildWindowRegion(1, 1, 0, 0, twips_.x, twips_.y));
  refresh();

  // The first look for a disc is not kept waiting for the first tick, nor
  // a disc mounted later for the next one.
  QTimer::singleShot(0, this, &JukeboxWindow::waitingTick);
  connect(new MountWatch(this), &MountWatch::changed, this, [this] {
    if (waitForZEMBA_.isActive()) waitingTick();
  });
  trackEndPoll_.setSingleShot(true);
  trackEndPoll_.setTimerType(Qt::PreciseTimer);
  connect(&trackEndPoll_, &QTimer::timeout, this, &JukeboxWindow::followTrackEnd);
}

JukeboxWindow::~JukeboxWindow() = default;

QRect JukeboxWindow::place(int left, int top, int width, int height) const {
  return twipsToPixels(left, top, width, height, twips_);
}

void JukeboxWindow::waitingTick() {
  forward([this] { jukebox_->tick(); });
  // A desktop that starts its tray after the program: the icon docks there.
  trayIcon_->dockIfTrayAppeared();
}

void JukeboxWindow::chooseFolder() {
  if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
    emit notice(QStringLiteral("no display to choose a folder on"));
    return;
  }
  // One chooser at a time, however often the desktop asks.
  if (choosingFolder_) return;
  choosingFolder_ = true;
  const QString folder =
      QFileDialog::getExistingDirectory(isVisible() ? this : nullptr, QStringLiteral("Open folder"));
  choosingFolder_ = false;
  if (!folder.isEmpty()) act([&folder](Jukebox& jukebox) { jukebox.openFolder(folder); });
}

template <typename Event>
void JukeboxWindow::forward(Event event) {
  event();
  refresh();
  pollWhilePlaying();
}

void JukeboxWindow::followTrackEnd() {
  // Most polls find the track still playing: the window is redrawn only
  // when a track has started or the state has moved on.
  const int starts = jukebox_->startCount();
  const int16_t state = jukebox_->state().playerState;
  const bool waiting = jukebox_->waitsForSoundDevice();
  jukebox_->followTrackEnd();
  if (starts != jukebox_->startCount() || state != jukebox_->state().playerState ||
      waiting != jukebox_->waitsForSoundDevice()) {
    refresh();
  }
  pollWhilePlaying();
}

void JukeboxWindow::pollWhilePlaying() {
  // A track held for its sound device is tried again often, so that it
  // plays soon after a sound server comes back, not at the next tick.
  if (waitForZEMBA_.isActive() && jukebox_->waitsForSoundDevice()) {
    trackEndPoll_.start(kSoundRetryMilliseconds);
    return;
  }
  if (!waitForZEMBA_.isActive() || !jukebox_->awaitsTrackEnd()) {
    trackEndPoll_.stop();
    return;
  }
  // TotalSeconds is the duration rounded, plus one.
  const qint64 toEnd = (jukebox_->trackSeconds() - 1) * qint64{1000} - jukebox_->trackClockMilliseconds();
  qint64 wait = kCoarsePollMilliseconds;
  if (toEnd > kFineBeforeEndMilliseconds) {
    wait = std::min(wait, toEnd - kFineBeforeEndMilliseconds);
  } else if (toEnd > -kFineAfterEndMilliseconds) {
    wait = kFinePollMilliseconds;
  }
  trackEndPoll_.start(static_cast<int>(std::max<qint64>(wait, kFinePollMilliseconds)));
}

void JukeboxWindow::buildControls() {
  auto nameLine = [this](const char* name, QRect where) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(where);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(arial(9.75, true));
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
  };
  panelAlbum_ = nameLine("panelAlbum", place(180, 180, 2655, 255));
  panelTrack_ = nameLine("panelTrack", place(180, 540, 2655, 255));

  AlbumTrackList_ = new QLabel(this);
  AlbumTrackList_->setObjectName(QStringLiteral("AlbumTrackList"));
  AlbumTrackList_->setGeometry(place(120, 1200, 2655, 255));
  AlbumTrackList_->setAlignment(Qt::AlignCenter);
  AlbumTrackList_->setFont(
      makeFont({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")}, 9.75, false));
  AlbumTrackList_->setStyleSheet(QStringLiteral("color: white; background: black;"));

  auto list = [this](const char* name) {
    auto* box = new ListBox(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(place(120, 1440, 2715, 1395));
    box->setFont(makeFont({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")}, 8.25, false));
    box->setStyleSheet(QStringLiteral(
        "QListWidget { color: white; background: black; outline: none; }"
        "QListWidget::item:selected { color: black; background: #4fd6e8; }"
        "QScrollBar:vertical { background: #101828; width: 9px; margin: 0; }"
        "QScrollBar::handle:vertical { background: #4a5d86; min-height: 12px; border-radius: 3px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    return box;
  };
  AlbumList_ = list("AlbumList");
  trackList_ = list("trackList");
  trackInfo_ = list("trackInfo");
  AlbumList_->setAccessibleName(QStringLiteral("Albums"));
  trackList_->setAccessibleName(QStringLiteral("Tracks"));
  trackInfo_->setAccessibleName(QStringLiteral("Disc information"));
  connect(AlbumList_, &ListBox::chosen, this,
          [this](int row) { forward([&] { jukebox_->chooseAlbum(row); }); });
  connect(trackList_, &ListBox::chosen, this,
          [this](int row) { forward([&] { jukebox_->chooseTrack(row); }); });

  auto picture = [this](const char* name, QRect where, const QPixmap& look, const QString& action) {
    auto* label = new ClickableLabel(this);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(where);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(look);
    label->makeButton(action);
    return label;
  };
  auto onClick = [this](ClickableLabel* label, void (Jukebox::*action)()) {
    connect(label, &ClickableLabel::clicked, this,
            [this, action] { forward([&] { (jukebox_.get()->*action)(); }); });
  };
  ClickableLabel* panelCD = picture("panelCD", place(3180, 240, 450, 450), artwork::disc(),
                                    QStringLiteral("Look for a disc again"));
  onClick(panelCD, &Jukebox::rescan);
  onClick(picture("panelAlbumList", place(3180, 780, 450, 450), artwork::discInSectors(),
                  QStringLiteral("Show the albums")),
          &Jukebox::showAlbumList);
  onClick(picture("panelTrackList", place(3720, 780, 450, 450), artwork::discSectorMarked(),
                  QStringLiteral("Show the tracks")),
          &Jukebox::showTrackList);
  playorder_ = picture("playorder", place(3180, 1320, 495, 495), artwork::digitsInOrder(),
                       QStringLiteral("Playing in order: play at random"));
  randomPlay_ = picture("randomPlay", place(3180, 1320, 495, 495), artwork::digitsOutOfOrder(),
                        QStringLiteral("Playing at random: play in order"));
  onClick(playorder_, &Jukebox::playRandomly);
  onClick(randomPlay_, &Jukebox::playInOrder);
  onClick(picture("Picture1", place(3720, 1320, 495, 495), artwork::informationMark(),
                  QStringLiteral("Disc information")),
          &Jukebox::showDiscInfo);

  auto* panelDrive = new ClickableLabel(QStringLiteral("E:"), this);
  panelDrive->setObjectName(QStringLiteral("panelDrive"));
  panelDrive->setGeometry(place(3600, 300, 495, 375));
  panelDrive->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  panelDrive->setFont(arial(14.25, true, true));
  panelDrive->setStyleSheet(QStringLiteral("color: white; background: black; padding-right: 2px;"));
  panelDrive->makeButton(QStringLiteral("Drive E: look for a disc again"));
  onClick(panelDrive, &Jukebox::rescan);
  // Tab goes along the right column's rows.
  setTabOrder(panelCD, panelDrive);

  auto hotspot = [this](const char* name, QRect where) {
    auto* label = new ClickableLabel(this);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(where);
    return label;
  };
  ClickableLabel* stop = hotspot("Stop", place(4440, 180, 255, 255));
  stop->makeButton(QStringLiteral("Quit"));
  connect(stop, &ClickableLabel::clicked, this, &JukeboxWindow::end);
  // A click on the question mark does nothing: it is no button, and Tab
  // passes it by.
  hotspot("about", place(4440, 420, 255, 255))->setAccessibleName(QStringLiteral("Question mark"));
  ClickableLabel* mini = hotspot("mini", place(4440, 660, 255, 255));
  mini->makeButton(QStringLiteral("Hide the window"));
  connect(mini, &ClickableLabel::clicked, this, &JukeboxWindow::putAway);

  auto* dragbar = new DragBar(this);
  dragbar->setObjectName(QStringLiteral("dragbar"));
  dragbar->setAccessibleName(QStringLiteral("Logo: drag to move the window"));
  dragbar->setGeometry(place(3000, 2160, 1395, 795));
  dragbar->setCursor(Qt::SizeAllCursor);
  connect(dragbar, &DragBar::dragged, this, &JukeboxWindow::dragByLogo);
  connect(dragbar, &DragBar::grabbed, this, [this] {
    if (compositorPlaces_) moveWithPointer();
  });
}

void JukeboxWindow::placeFromSettings() {
  const QString file = settingsFile();
  const double left = leadingNumber(
      SettingsFiles::read(file, kWindowSection, QStringLiteral("X"), QStringLiteral("0"), kLongestSetting));
  const double top = leadingNumber(
      SettingsFiles::read(file, kWindowSection, QStringLiteral("Y"), QStringLiteral("0"), kLongestSetting));
  move(roundHalfEven(left / twips_.x), roundHalfEven(top / twips_.y));
  keepReachable();
}

void JukeboxWindow::keepReachable() {
  // A place saved on a larger screen, or past an edge, must still leave
  // the logo (to move the window) and the close mark in sight.
  QRegion visible;
  for (const QScreen* screen : QGuiApplication::screens()) visible += screen->availableGeometry();
  const QRect logo = place(3000, 2160, 1395, 795).translated(pos());
  const QRect closeMark = place(4440, 180, 255, 255).translated(pos());
  auto inSight = [&visible](const QRect& part) { return visible.intersected(part) == QRegion(part); };
  if (visible.isEmpty() || (inSight(logo) && inSight(closeMark))) return;
  // Onto the screen nearest to where the window was meant to be.
  const QPoint centre = geometry().center();
  const QScreen* nearest = QGuiApplication::primaryScreen();
  qint64 nearestDistance = std::numeric_limits<qint64>::max();
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->availableGeometry();
    const qint64 dx = std::max({area.left() - centre.x(), 0, centre.x() - area.right()});
    const qint64 dy = std::max({area.top() - centre.y(), 0, centre.y() - area.bottom()});
    if (dx * dx + dy * dy < nearestDistance) {
      nearestDistance = dx * dx + dy * dy;
      nearest = screen;
    }
  }
  const QRect area = nearest->availableGeometry();
  move(std::max(area.left(), std::min(x(), area.right() + 1 - width())),
       std::max(area.top(), std::min(y(), area.bottom() + 1 - height())));
}

void JukeboxWindow::dragByLogo(QPoint pointer) {
  // Where the compositor places the window, the drag is its own and the
  // place saved stays as it was.
  if (compositorPlaces_) return;
  // The window follows the pointer so that it rests at a fixed place
  // within the logo; its place is remembered at every move.
  const double left = x() * twips_.x + pointer.x() * twips_.x - kDragHoldX;
  const double top = y() * twips_.y + pointer.y() * twips_.y - kDragHoldY;
  move(roundHalfEven(left / twips_.x), roundHalfEven(top / twips_.y));
  const QString file = settingsFile();
  SettingsFiles::write(file, kWindowSection, QStringLiteral("X"), numberText(static_cast<float>(left)));
  SettingsFiles::write(file, kWindowSection, QStringLiteral("Y"), numberText(static_cast<float>(top)));
}

void JukeboxWindow::end() {
  ending_ = true;
  // No tick may start another track before the program has ended.
  waitForZEMBA_.stop();
  trackEndPoll_.stop();
  jukebox_->stop();
  emit endRequested();
}

void JukeboxWindow::toggleShown() {
  if (isVisible() && !isMinimized()) {
    putAway();
  } else {
    bringForward();
  }
}

void JukeboxWindow::bringForward() {
  if (isMinimized()) {
    showNormal();
  } else {
    show();
  }
  raise();
  activateWindow();
}

void JukeboxWindow::putAway() {
  if (trayIcon_->available()) {
    hide();
    return;
  }
  // Made a tool window while a tray was there, it is made an ordinary
  // one first, which the taskbar lists.
  if (windowFlags().testFlag(Qt::Tool)) setWindowFlag(Qt::Tool, false);
  showMinimized();
}

void JukeboxWindow::closeEvent(QCloseEvent* event) {
  // The program's own end closes the window too.
  if (ending_) {
    event->accept();
    return;
  }
  event->ignore();
  putAway();
}

void JukeboxWindow::moveWithPointer() {
  if (windowHandle()) windowHandle()->startSystemMove();
}

void JukeboxWindow::act(const std::function<void(Jukebox&)>& request) {
  // Requests may arrive after Stop, while the program is ending.
  if (!jukebox_ || !waitForZEMBA_.isActive()) return;
  forward([&] { request(*jukebox_); });
}

void JukeboxWindow::buildTrayMenu() {
  auto* menu = new QMenu(this);
  QAction* playPause = menu->addAction(QString());
  connect(playPause, &QAction::triggered, this, [this] { act(&Jukebox::playPause); });
  connect(menu->addAction(QStringLiteral("Next track")), &QAction::triggered, this,
          [this] { act(&Jukebox::nextTrack); });
  connect(menu->addAction(QStringLiteral("Next album")), &QAction::triggered, this,
          [this] { act(&Jukebox::nextAlbum); });
  QAction* fromBeginning = menu->addAction(QStringLiteral("Start from the beginning"));
  connect(fromBeginning, &QAction::triggered, this, [this] { act(&Jukebox::startFromBeginning); });
  menu->addSeparator();
  // The two modes, as the two play-mode pictures switch them: only a
  // change of mode acts (going random starts a random track at once).
  auto* modes = new QActionGroup(menu);
  QAction* inOrder = modes->addAction(QStringLiteral("In order"));
  QAction* random = modes->addAction(QStringLiteral("Random"));
  for (QAction* mode : {inOrder, random}) {
    mode->setCheckable(true);
    menu->addAction(mode);
  }
  connect(inOrder, &QAction::triggered, this, [this] {
    act([](Jukebox& jukebox) {
      if (jukebox.state().playMode != kPlayInOrder) jukebox.playInOrder();
    });
  });
  connect(random, &QAction::triggered, this, [this] {
    act([](Jukebox& jukebox) {
      if (jukebox.state().playMode != kPlayRandom) jukebox.playRandomly();
    });
  });
  addReplayGainMenu(
      menu, [this] { return jukebox_->replayGain(); },
      [this](int mode) {
        saveReplayGain(settingsFile(), mode);
        act([mode](Jukebox& jukebox) { jukebox.setReplayGain(mode); });
      });
  menu->addSeparator();
  // "Play NAME" while a medium of music without a catalogue is offered.
  playMedium_ = menu->addAction(QString());
  playMedium_->setVisible(false);
  connect(playMedium_, &QAction::triggered, this, [this] { act(&Jukebox::playOfferedMedium); });
  connect(menu->addAction(QStringLiteral("Open folder…")), &QAction::triggered, this,
          &JukeboxWindow::chooseFolder);
  QAction* showHide = menu->addAction(QString());
  connect(showHide, &QAction::triggered, this, &JukeboxWindow::toggleShown);
  connect(menu->addAction(QStringLiteral("Quit")), &QAction::triggered, this, &JukeboxWindow::end);
  // The menu tells the state as it is when it opens.
  connect(menu, &QMenu::aboutToShow, this, [=, this] {
    playPause->setText(jukebox_->controlStatus() == pemrax::status::Playing ? QStringLiteral("Pause")
                                                                            : QStringLiteral("Play"));
    playPause->setEnabled(jukebox_->playsDisc());
    fromBeginning->setEnabled(jukebox_->playsDisc());
    inOrder->setChecked(jukebox_->state().playMode == kPlayInOrder);
    random->setChecked(jukebox_->state().playMode == kPlayRandom);
    showHide->setText(isVisible() && !isMinimized() ? QStringLiteral("Hide window")
                                                    : QStringLiteral("Show window"));
  });
  trayIcon_->setMenu(menu);
}

void JukeboxWindow::refresh() {
  if (!jukebox_) return;
  const JukeboxScreen& screen = jukebox_->screen();
  // The name lines say what they show, for a screen reader too.
  auto nameLine = [](QLabel* line, const QString& text, const QString& what) {
    line->setText(text);
    line->setAccessibleName(what + (text.isEmpty() ? QStringLiteral("none") : text));
  };
  nameLine(panelAlbum_, screen.panelAlbum, QStringLiteral("Album: "));
  nameLine(panelTrack_, screen.panelTrack, QStringLiteral("Track: "));
  AlbumTrackList_->setText(screen.AlbumTrackList);
  AlbumList_->setEntries(screen.AlbumList);
  trackList_->setEntries(screen.trackList);
  trackInfo_->setEntries(screen.trackInfo);
  const bool holdsTrack = jukebox_->playsDisc() && jukebox_->controlStatus().value_or(
                                                       pemrax::status::NoFile) != pemrax::status::NoFile;
  trackList_->markPlaying(holdsTrack ? jukebox_->playingRow() : -1);
  QWidget* focused = focusWidget();
  AlbumList_->setVisible(screen.shown == ShownList::Albums);
  trackList_->setVisible(screen.shown == ShownList::Tracks);
  trackInfo_->setVisible(screen.shown == ShownList::Info);
  playorder_->setVisible(!screen.randomPlayShown);
  randomPlay_->setVisible(screen.randomPlayShown);
  keepFocusInSight(focused);
  trayIcon_->setToolTip(screen.trayToolTip);
  if (playMedium_) {
    playMedium_->setText(QStringLiteral("Play ") + screen.offeredMedium);
    playMedium_->setVisible(!screen.offeredMedium.isEmpty());
  }
  emit refreshed();
}

ListBox* JukeboxWindow::shownList() const {
  switch (jukebox_->screen().shown) {
    case ShownList::Albums: return AlbumList_;
    case ShownList::Tracks: return trackList_;
    case ShownList::Info: return trackInfo_;
  }
  return AlbumList_;
}

void JukeboxWindow::keepFocusInSight(QWidget* before) {
  QWidget* target = nullptr;
  if (before && !before->isVisibleTo(this)) {
    if (before == playorder_) {
      target = randomPlay_;
    } else if (before == randomPlay_) {
      target = playorder_;
    } else {
      target = shownList();
    }
  } else if (!focusWidget() || !focusWidget()->isVisibleTo(this)) {
    target = shownList();
  }
  if (target && target != focusWidget()) target->setFocus(Qt::OtherFocusReason);
}

void JukeboxWindow::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Space) {
    act(&Jukebox::playPause);
  } else if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Escape) {
    putAway();
  } else {
    QWidget::keyPressEvent(event);
  }
}

bool JukeboxWindow::saveSnapshot(const QString& pngFile) {
  QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  render(&painter, QPoint(), mask(), QWidget::DrawChildren);
  painter.end();
  return picture.save(pngFile, "PNG");
}

void JukeboxWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Nothing is drawn outside the outline, which is left transparent
  // where the window has no shape of its own.
  painter.setClipRegion(mask());
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(place(0, 0, 4860, 3000), skin_);
}

void JukeboxWindow::mousePressEvent(QMouseEvent* event) {
  // Only the background moves the window; the system does the moving.
  if (childAt(event->position().toPoint()) == nullptr) moveWithPointer();
  event->accept();
}

}  // namespace jukebox
