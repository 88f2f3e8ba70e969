// SPDX-License-Identifier: MIT
// The main window on the simulated unit, driven as a user would: start-up
// with and without a unit, the identification, the automatic file check, an
// upgrade by button and by Enter, Cancel and Esc during a transfer, device
// events during a transfer, two units, and a second copy.
//
// The engine's state is process-wide: CTest runs every test function (and
// every data row) in a process of its own.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPalette>
#include <QStyleFactory>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <system_error>
#include <poll.h>

#include <functional>
#include <memory>

#include "channel/report_channel.h"
#include "gui/qt/condrel_app.h"
#include "gui/qt/condrel_dlg.h"
#include "gui/qt/dialog_layout.h"
#include "gui/qt/focus_ring.h"
#include "gui/qt/qt_window.h"
#include "gui/qt/readable_colours.h"
#include "gui/qt/single_instance.h"
#include "gui/qt/spoken_notices.h"
#include "ports/window_ops.h"
#include "session/file_check.h"
#include "session/upgrade_run.h"
#include "sim/firmware_builder.h"
#include "sim/sim_backend.h"
#include "sim/sim_profile.h"

using namespace tavix;

namespace {

const QString kConnectNote = QStringLiteral(
    "Note: Connect the device to the PC and put it into upgrade mode. To enter, Firmware Upgrade Mode, press and "
    "hold down the bottom most Right Panning forward button + 'Dot 5' key. Then press and release the 'Dot 8' key. "
    "The other keys can be released after this");
const QString kAcceptedPrompt =
    QStringLiteral("Do you want to upgrade the device? If yes, then press \"Upgrade\" button.");
const QString kSuccessSentence =
    QStringLiteral("Device \"SN000123\" successfully upgraded from version \"01.02.03\" to \"01.02.04\".");
const QString kFailureSentence =
    QStringLiteral("Device \"SN000123\" failed to upgrade from version \"01.02.03\" to \"01.02.04\".");
const QString kDiscontinued = QStringLiteral("Upgrade discontinued. Please re-connect the device in upgrade mode");

// Mother image of 20 blocks and slave image of 10: 31 blocks in all.
constexpr std::size_t kMotherSize = 20 * 1008;
constexpr std::size_t kSlaveSize = 10 * 1008;
constexpr std::uint32_t kTotalBlocks = 31;
constexpr int kSlowMs = 20000;

SimProfile Profile(std::size_t units, SimTiming timing = SimTiming::None) {
  SimProfile profile;
  profile.units.assign(units, SimUnitProfile{});
  for (SimUnitProfile& unit : profile.units) unit.timing = timing;
  // Every wait at its own length: the units here answer every request, so
  // no test waits one out, and no loaded machine makes one run out.
  profile.waitScale = 1.0;
  return profile;
}

// The dialog on a simulated bus, in a scratch working directory that holds
// one "*Target Software*.bin".
struct Rig {
  QTemporaryDir work;
  std::unique_ptr<SimBackend> sim;
  Session session;
  std::unique_ptr<COndrelDlg> dialog;

  // `pluggedAtStart`: how many of the profile's units are on the bus when
  // the window starts (the rest are pulled off first).
  Rig(const SimProfile& profile, std::size_t pluggedAtStart) {
    FirmwareFileRecipe recipe;
    recipe.image(ImageName::M1).claimedSize = kMotherSize;
    recipe.image(ImageName::S1).claimedSize = kSlaveSize;
    recipe.image(ImageName::M2).claimedSize = 3 * 1008;
    recipe.image(ImageName::S2).claimedSize = 2 * 1008;
    recipe.version1 = FixedField("01.02.04");
    recipe.version2 = FixedField("01.02.04");
    QVERIFY(WriteFileBytes(QFile::encodeName(work.filePath("Tavix Target Software 01.02.04.bin")).toStdString(),
                           BuildFirmwareFile(recipe)));
    QVERIFY(QDir::setCurrent(work.path()));
    session.SetWaitScale(profile.waitScale);
    sim = std::make_unique<SimBackend>(profile);
    for (std::size_t unit = pluggedAtStart; unit < sim->UnitCount(); ++unit) sim->Unplug(unit);
    sim->ReadHotplugEvents();
    session.SetBackend(sim.get());
  }

  ~Rig() {
    dialog.reset();
    session.channel.StopThreads();
    session.SetBackend(nullptr);
  }

  void Start() {
    dialog = std::make_unique<COndrelDlg>(session);
    dialog->OnInitDialog();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
  }
  // Started and active: from now on the window speaks.
  void StartSpeaking() {
    Start();
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    QTRY_VERIFY(dialog->Notices().Presented());
  }

  const DialogControls& c() const { return dialog->Controls(); }

  std::uint32_t BlocksReceived() const {
    std::uint32_t blocks = 0;
    sim->InspectUnit(0, [&](const SimulatedUnit& unit) { blocks = unit.BlocksReceived(); });
    return blocks;
  }

  // Runs `act` once, from the event loop, when the progress bar first
  // reaches `position`: a user acting while the transfer runs.
  void WhenProgressReaches(int position, std::function<void()> act) {
    auto done = std::make_shared<bool>(false);
    COndrelDlg* window = dialog.get();
    QObject::connect(c().upgradeProgress, &QProgressBar::valueChanged, window, [=](int value) {
      if (*done || value < position) return;
      *done = true;
      QTimer::singleShot(0, window, act);
    });
  }
};

// How a test starts the upgrade.
enum class Start { Click, Enter, ShiftEnter, Mnemonic };

// How a test cancels a transfer: a click, Alt+C, or a keyboard user who
// started the run from the focused "&Upgrade" button and Tabs once first.
enum class CancelBy { Button, Mnemonic, Keyboard };

void VerifyIdentified(const DialogControls& c) {
  QCOMPARE(c.deviceStatus->text(), QStringLiteral("Tavix is connected"));
  QCOMPARE(c.deviceSerialNo->text(), QStringLiteral("SN000123"));
  QCOMPARE(c.deviceSoftwareVersion->text(), QStringLiteral("01.02.03"));
  QCOMPARE(c.bootloaderVersion->text(), QStringLiteral("B0.00.05/00.00.07"));
  QCOMPARE(c.fileSoftwareVersion->text(), QStringLiteral("01.02.04"));
  QVERIFY(c.pathEdit->toPlainText().endsWith(QStringLiteral("Tavix Target Software 01.02.04.bin")));
  QCOMPARE(c.messageEdit->toPlainText(), kAcceptedPrompt);
  QVERIFY(c.browseFile->isEnabled());
  QVERIFY(c.upgrade->isEnabled());
  QVERIFY(!c.cancel->isEnabled());
  QVERIFY(c.pathEdit->isEnabled());
  QVERIFY(c.upgrade->isDefault());
}

// The waiting-for-a-unit state.
void VerifyNoUnit(const DialogControls& c) {
  QCOMPARE(c.messageEdit->toPlainText(), kConnectNote);
  QCOMPARE(c.deviceStatus->text(), QString());
  QCOMPARE(c.deviceSerialNo->text(), QString());
  for (QWidget* control : {static_cast<QWidget*>(c.browseFile), static_cast<QWidget*>(c.upgrade),
                           static_cast<QWidget*>(c.cancel), static_cast<QWidget*>(c.pathEdit)})
    QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
  QCOMPARE(c.percentEdit->text(), QString());
  QCOMPARE(c.upgradeProgress->value(), 0);
}

// What the window tells the screen reader, in order: each notice's text as
// it shows ("say: ...") and each move of the focus to Last Status ("focus:
// Last Status"), which the screen reader reads with its text.
class Heard : public QObject {
 public:
  explicit Heard(const DialogControls& c) {
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this, &c](QWidget*, QWidget* now) {
      if (now == c.lastStatus) lines << QStringLiteral("focus: Last Status");
    });
  }
  ~Heard() override { qApp->removeEventFilter(this); }
  static QString Say(const QString& text) { return QStringLiteral("say: ") + text; }

  QStringList lines;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show && object->objectName() == QStringLiteral("SpokenNotice"))
      if (auto* label = object->findChild<QLabel*>()) lines << Say(label->text());
    return false;
  }
};

// The application's main window once it shows, else null.
COndrelDlg* ShownDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<COndrelDlg*>(widget); found && found->isVisible()) return found;
  return nullptr;
}

// A backend factory that hands the application the rig's simulated bus and
// leaves `sim` pointing at it, for the test to inspect afterwards.
BackendFactory HandOverBus(Rig& rig, SimBackend*& sim) {
  return [&rig, &sim]() -> std::unique_ptr<HidBackend> {
    sim = rig.sim.get();
    return std::move(rig.sim);
  };
}

}  // namespace

Q_DECLARE_METATYPE(Start)
Q_DECLARE_METATYPE(CancelBy)

class DialogTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The single-instance lock and the upgrade's scratch directories of
    // these runs stay out of the user's own.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
  }

  void templateControls() {
    Rig rig(Profile(1), 0);
    rig.Start();
    COndrelDlg& dialog = *rig.dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Tavix Firmware Upgrade Utility vB0.00.00.02r00"));

    struct Expected {
      const char* name;
      int id;
      const char* kind;
      const char* text;
      bool visible;
      bool enabled;
    };
    // Ids, kinds, texts and states; with no unit on the bus the first scan
    // has disabled the buttons and the path box. Labels without an id are
    // found by their template row.
    const Expected table[] = {
        {"ctl1013", 1013, "QListWidget", nullptr, false, true},
        {"label2", -1, "QLabel", "Device Status", true, true},
        {"ctl1074", 1074, "tavix::ReadOnlyBox", nullptr, true, true},
        {"ctl1019", 1019, "QPushButton", "&Browse File", true, false},
        {"ctl1020", 1020, "QPushButton", "&Upgrade", true, false},
        {"ctl1021", 1021, "QPushButton", "&Cancel", true, false},
        {"label7", -1, "QLabel", "Device Serial No", true, true},
        {"ctl1070", 1070, "tavix::ReadOnlyBox", nullptr, true, true},
        {"label9", -1, "QLabel", "Software Version of File", true, true},
        {"ctl1071", 1071, "tavix::ReadOnlyBox", nullptr, true, true},
        {"label11", -1, "QLabel", "Device Software Version", true, true},
        {"ctl1073", 1073, "tavix::ReadOnlyBox", nullptr, true, true},
        {"label13", -1, "QLabel", "Bootloader Version", true, true},
        {"ctl1072", 1072, "tavix::ReadOnlyBox", nullptr, true, true},
        {"ctl1131", 1131, "QLabel", "Last Status        :", true, true},
        {"ctl1132", 1132, "QPlainTextEdit", nullptr, true, true},
        {"ctl1130", 1130, "QLabel", nullptr, true, true},
        {"label18", -1, "QLabel", nullptr, true, false},
        {"ctl1002", 1002, "QComboBox", nullptr, false, false},
        {"ctl1007", 1007, "QGroupBox", nullptr, false, true},
        {"label21", -1, "QLabel", "Message         :", true, true},
        {"label22", -1, "QLabel", "Upgrade Mode", true, true},
        {"ctl1075", 1075, "tavix::ReadOnlyBox", nullptr, true, true},
        {"MessageEdit", 5458, "QPlainTextEdit", nullptr, true, true},
        {"PathEdit", 1, "QPlainTextEdit", nullptr, true, false},
        {"PercentEdit", 5458, "tavix::ReadOnlyBox", nullptr, true, true},
        {"UpgradeProgress", 22, "QProgressBar", nullptr, true, true},
    };
    for (const Expected& row : table) {
      auto* widget = dialog.findChild<QWidget*>(QLatin1String(row.name));
      QVERIFY2(widget, row.name);
      QCOMPARE(widget->property("controlId").toInt(), row.id);
      QCOMPARE(widget->metaObject()->className(), row.kind);
      QCOMPARE(widget->isVisible(), row.visible);
      QCOMPARE(widget->isEnabled(), row.enabled);
      if (auto* button = qobject_cast<QPushButton*>(widget)) QCOMPARE(button->text(), QLatin1String(row.text));
      if (auto* label = qobject_cast<QLabel*>(widget); label && row.text)
        QCOMPARE(label->text(), QLatin1String(row.text));
      // The boxes show, they do not take input.
      if (auto* edit = qobject_cast<QLineEdit*>(widget)) QVERIFY2(edit->isReadOnly(), row.name);
      if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
        QCOMPARE(edit->isReadOnly(), widget != rig.c().pathEdit);
    }
    QCOMPARE(rig.c().lastStatus->toPlainText(), QStringLiteral("No last status."));
    QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(rig.c().deviceStatus));
    QCOMPARE(rig.c().logo->pixmap().size(), QSize(148, 112));
    VerifyNoUnit(rig.c());

    // Every box is named for screen readers by its label.
    const std::pair<QWidget*, const char*> names[] = {
        {rig.c().deviceStatus, "Device Status"},
        {rig.c().deviceSerialNo, "Device Serial No"},
        {rig.c().fileSoftwareVersion, "Software Version of File"},
        {rig.c().deviceSoftwareVersion, "Device Software Version"},
        {rig.c().bootloaderVersion, "Bootloader Version"},
        {rig.c().upgradeMode, "Upgrade Mode"},
        {rig.c().lastStatus, "Last Status"},
        {rig.c().messageEdit, "Message"},
    };
    for (const auto& [box, name] : names) {
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
      QVERIFY(accessible);
      QCOMPARE(accessible->text(QAccessible::Name), QLatin1String(name));
      // The label that names it carries the same name: a screen reader
      // reading the label hears its words, not its layout padding.
      bool labelled = false;
      for (const auto& relation : accessible->relations(QAccessible::Label))
        labelled = labelled || relation.first->text(QAccessible::Name) == QLatin1String(name);
      QVERIFY2(labelled, name);
    }

    // Relative placement: each label starts left of its box on the same
    // line, the run-time controls lie right of the controls they belong to.
    auto sameLine = [](QWidget* a, QWidget* b) {
      return a->geometry().top() < b->geometry().bottom() && b->geometry().top() < a->geometry().bottom();
    };
    auto rightOf = [](QWidget* right, QWidget* left) {
      return right->geometry().left() >= left->geometry().right() &&
             right->geometry().top() < left->geometry().bottom() &&
             left->geometry().top() < right->geometry().bottom();
    };
    for (QLabel* label : dialog.findChildren<QLabel*>())
      if (label->buddy())
        QVERIFY2(sameLine(label, label->buddy()) && label->geometry().left() < label->buddy()->geometry().left(),
                 qPrintable(label->text()));
    QVERIFY(rightOf(rig.c().pathEdit, rig.c().browseFile));
    QVERIFY(rightOf(rig.c().upgradeProgress, rig.c().upgrade));
    QVERIFY(rightOf(rig.c().percentEdit, rig.c().upgradeProgress));
    QVERIFY(rig.c().logo->parentWidget()->rect().contains(rig.c().logo->geometry()));

    // Tab sets TabPressed through the message filter, as the session's
    // thread takes the command.
    rig.session.window.TabPressed = 0;
    QTest::keyClick(dialog.focusWidget() ? dialog.focusWidget() : &dialog, Qt::Key_Tab);
    QTRY_COMPARE(int(rig.session.window.TabPressed), 1);
  }

  // The keyboard reaches every box in the order they are read on screen,
  // top to bottom and left to right, and a screen reader user can move
  // through the read-only texts.
  void keyboardReachesEveryBox() {
    Rig rig(Profile(1), 1);
    rig.Start();
    VerifyIdentified(rig.c());
    // The Cancel button is disabled; the percent box is no tab stop yet.
    const QStringList order = {"ctl1074", "ctl1070",  "ctl1073", "ctl1072",     "ctl1075", "ctl1071",
                               "ctl1019", "PathEdit", "ctl1020", "MessageEdit", "ctl1132", "ctl1074"};
    rig.c().deviceStatus->setFocus();
    QStringList reached = {rig.dialog->focusWidget()->objectName()};
    QStringList unheard;
    for (qsizetype i = 1; i < order.size(); ++i) {
      QTest::keyClick(rig.dialog->focusWidget(), Qt::Key_Tab);
      QWidget* now = rig.dialog->focusWidget();
      reached << now->objectName();
      // A read-only box reached by Tab is read whole: its text is not
      // selected (a selection is spoken as well), and the run of text
      // attributes at its last character spans its whole text (a screen
      // reader ends the line it speaks where the runs end).
      if (qobject_cast<QLineEdit*>(now)) {
        QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(now)->textInterface();
        int start = -1, end = -1;
        text->attributes(text->characterCount() - 1, &start, &end);
        if (text->selectionCount() != 0 || start != 0 || end != text->characterCount())
          unheard << QStringLiteral("%1: %2 selected, run %3-%4 of %5")
                         .arg(now->objectName())
                         .arg(text->selectionCount())
                         .arg(start)
                         .arg(end)
                         .arg(text->characterCount());
      }
    }
    QCOMPARE(reached, order);
    QVERIFY2(unheard.isEmpty(), qPrintable(unheard.join(QStringLiteral("; "))));

    for (QWidget* box : {static_cast<QWidget*>(rig.c().messageEdit), static_cast<QWidget*>(rig.c().lastStatus),
                         static_cast<QWidget*>(rig.c().deviceStatus)}) {
      box->setFocus();
      QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(box)->textInterface();
      QVERIFY(text);
      QVERIFY2(text->characterCount() > 1, qPrintable(box->objectName()));
      QTest::keyClick(box, Qt::Key_Home);
      QTest::keyClick(box, Qt::Key_Right);
      QCOMPARE(text->cursorPosition(), 1);
      QTest::keyClick(box, Qt::Key_End);
      QVERIFY2(text->cursorPosition() > 1, qPrintable(box->objectName()));
    }
  }

  // The progress bar takes its range as a 16-bit value; an empty range
  // shows an empty bar, not a busy indicator. The default look stays with
  // the button last made default when the focus moves on.
  void windowOperations() {
    Rig rig(Profile(1), 1);
    rig.Start();
    VerifyIdentified(rig.c());
    FocusAndDefault(rig.dialog->Operations(), Control::BrowseFile);
    QVERIFY(rig.c().browseFile->isDefault());
    rig.c().deviceStatus->setFocus();
    QVERIFY(rig.c().browseFile->isDefault());
    QVERIFY(!rig.c().upgrade->isDefault());

    const struct {
      int range, position, maximum, value;
    } table[] = {{31, 10, 31, 10}, {31, 40, 31, 31}, {65536 + 31, 10, 31, 10}, {65536, 5, 1, 0}, {0, 0, 1, 0}};
    for (const auto& row : table) {
      rig.dialog->Operations().SetProgressPos(0);
      rig.dialog->Operations().SetProgressRange(row.range);
      rig.dialog->Operations().SetProgressPos(row.position);
      QCOMPARE(rig.c().upgradeProgress->minimum(), 0);
      QCOMPARE(rig.c().upgradeProgress->maximum(), row.maximum);
      QCOMPARE(rig.c().upgradeProgress->value(), row.value);
    }
  }

  void identificationShown_data() {
    QTest::addColumn<bool>("arrivesLater");
    QTest::newRow("atStart") << false;
    QTest::newRow("arrival") << true;
  }

  void identificationShown() {
    QFETCH(bool, arrivesLater);
    Rig rig(Profile(1), arrivesLater ? 0 : 1);
    rig.Start();
    if (arrivesLater) {
      VerifyNoUnit(rig.c());
      QVERIFY(rig.sim->Replug(0));
      // The session's thread shows the unit, then checks its file: the
      // window is read once the check's last step, the focus and the
      // default on "Upgrade", has reached it.
      QTRY_VERIFY_WITH_TIMEOUT(rig.dialog->focusWidget() == rig.c().upgrade && rig.c().upgrade->isDefault(),
                               kSlowMs);
    }
    VerifyIdentified(rig.c());
    QCOMPARE(rig.c().deviceList->count(), 1);
    QCOMPARE(rig.c().deviceNameList->currentText(), QStringLiteral("Tavix is connected"));
    // The window opens with the focus on its first tab stop, the unit's
    // state, wherever the first file check put it; a unit that arrives later
    // has its file check leave the focus on "Upgrade".
    QCOMPARE(rig.dialog->focusWidget(),
             arrivesLater ? static_cast<QWidget*>(rig.c().upgrade) : static_cast<QWidget*>(rig.c().deviceStatus));
  }

  void upgradeCompletes_data() {
    QTest::addColumn<Start>("start");
    QTest::addColumn<bool>("tabFirst");
    QTest::newRow("button") << Start::Click << false;
    QTest::newRow("enter") << Start::Enter << false;
    QTest::newRow("shiftEnter") << Start::ShiftEnter << false;
    QTest::newRow("mnemonic") << Start::Mnemonic << false;
    // A Tab press before the transfer makes its first block wait for window
    // events, which must not stall it.
    QTest::newRow("buttonAfterTab") << Start::Click << true;
  }

  void upgradeCompletes() {
    QFETCH(Start, start);
    QFETCH(bool, tabFirst);
    Rig rig(Profile(1), 1);
    rig.Start();
    VerifyIdentified(rig.c());
    if (tabFirst) {
      QTest::keyClick(rig.dialog->focusWidget(), Qt::Key_Tab);
      QTRY_COMPARE(int(rig.session.window.TabPressed), 1);
    }
    const QString shownPath = rig.c().pathEdit->toPlainText();
    QStringList percents;
    connect(rig.c().percentEdit, &QLineEdit::textChanged, this, [&](const QString& text) { percents << text; });

    switch (start) {
      case Start::Click: QTest::mouseClick(rig.c().upgrade, Qt::LeftButton); break;
      case Start::Enter:
      case Start::ShiftEnter:
        // Enter in the path box is the OK command, not a line break.
        rig.c().pathEdit->setFocus();
        QTest::keyClick(rig.c().pathEdit, Qt::Key_Return,
                        start == Start::ShiftEnter ? Qt::ShiftModifier : Qt::NoModifier);
        break;
      case Start::Mnemonic: QTest::keyClick(rig.dialog.get(), Qt::Key_U, Qt::AltModifier); break;
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.c().lastStatus->toPlainText(), kSuccessSentence, kSlowMs);

    QCOMPARE(rig.c().pathEdit->toPlainText(), shownPath);
    QVERIFY(percents.contains(QStringLiteral("100 %")));
    VerifyNoUnit(rig.c());
    QCOMPARE(rig.dialog->focusWidget(), static_cast<QWidget*>(rig.c().lastStatus));
    QTRY_VERIFY(!rig.session.UpgradeInProgress());
    QTRY_COMPARE(int(rig.session.window.TabPressed), 0);
    // The run's scratch directory went with the run; none was made in the
    // working directory.
    QCOMPARE(QDir(runtime_.path()).entryList({QStringLiteral("tavix-upgrade-*")}, QDir::AllEntries | QDir::Hidden),
             QStringList());
    QVERIFY(!QFile::exists(rig.work.filePath("final.bin")));
    // What reached the unit is exactly the file's first image set.
    rig.sim->InspectUnit(0, [&](const SimulatedUnit& unit) {
      QCOMPARE(unit.BlocksReceived(), kTotalBlocks);
      QVERIFY(unit.MotherImage() == ImageBytes(1, kMotherSize));
      QVERIFY(unit.SlaveImage() == ImageBytes(2, kSlaveSize));
    });
  }

  // After a success the screen reader hears the run's message, then the
  // result sentence (the focus on Last Status reads it), then the connect
  // note.
  void speechOrderOfTheResult() {
    Rig rig(Profile(1), 1);
    rig.StartSpeaking();
    Heard heard(rig.c());
    QTest::mouseClick(rig.c().upgrade, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rig.c().lastStatus->toPlainText(), kSuccessSentence, kSlowMs);
    QTRY_VERIFY(!rig.session.UpgradeInProgress());
    QTRY_VERIFY(heard.lines.contains(Heard::Say(kConnectNote)));
    const qsizetype completed = heard.lines.indexOf(Heard::Say(QStringLiteral("Device upgrade has been completed.")));
    QVERIFY2(completed >= 0, qPrintable(heard.lines.join(u'|')));
    QCOMPARE(heard.lines.mid(completed),
             (QStringList{Heard::Say(QStringLiteral("Device upgrade has been completed.")),
                          QStringLiteral("focus: Last Status"), Heard::Say(kConnectNote)}));
  }

  // The note said when the window opened is not said again by scans that
  // find the same: a unit that comes and goes without answering.
  void theConnectNoteIsSaidOnce() {
    SimProfile profile = Profile(1);
    profile.units[0].identifyAnswers = false;
    Rig rig(profile, 0);
    rig.StartSpeaking();
    // Said as the window is presented (each notice stays a while).
    const auto notesSaid = [&rig] {
      int said = 0;
      for (const QLabel* label : rig.dialog->findChildren<QLabel*>())
        if (label->parent()->objectName() == QStringLiteral("SpokenNotice") && label->text() == kConnectNote) ++said;
      return said;
    };
    QTRY_COMPARE(notesSaid(), 1);
    // The window shows the note throughout, and says it no more.
    QVERIFY(rig.sim->Replug(0));
    QTRY_COMPARE_WITH_TIMEOUT(rig.c().deviceList->count(), 1, kSlowMs);
    QVERIFY(rig.sim->Unplug(0));
    QTRY_COMPARE_WITH_TIMEOUT(rig.c().deviceList->count(), 0, kSlowMs);
    QTest::qWait(300);
    QCOMPARE(rig.c().messageEdit->toPlainText(), kConnectNote);
    QCOMPARE(notesSaid(), 1);
  }

  void browseChoosesFile() {
    Rig rig(Profile(1), 1);
    rig.StartSpeaking();
    Heard heard(rig.c());
    QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath("chosen.bin");
    QVERIFY(QFile::copy(rig.work.filePath("Tavix Target Software 01.02.04.bin"), chosen));
    QString title;
    QStringList filters;
    QTimer watch;
    // The dialog lists folders in the background: an "Open" given before it
    // has entered the chosen folder looks for the file in the old one and
    // answers with a "not found" box. The user closes it and opens again.
    connect(&watch, &QTimer::timeout, this, [&] {
      QFileDialog* chooser = nullptr;
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
          box->accept();
          return;
        }
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) chooser = dialog;
      }
      if (!chooser) return;
      if (title.isEmpty()) {
        title = chooser->windowTitle();
        filters = chooser->nameFilters();
      }
      chooser->selectFile(chosen);
      QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
    });
    watch.start(20);
    QTest::mouseClick(rig.c().browseFile, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rig.c().pathEdit->toPlainText(), chosen, kSlowMs);
    watch.stop();
    QCOMPARE(title, QStringLiteral("Tavix Firmware files"));
    QCOMPARE(filters, QStringList{QStringLiteral("Bin Files: (*.bin)")});
    QTRY_COMPARE_WITH_TIMEOUT(rig.c().messageEdit->toPlainText(), kAcceptedPrompt, kSlowMs);
    QVERIFY(rig.c().upgrade->isEnabled());
    // The chosen file's version is said, then the unit's verdict.
    QTRY_VERIFY(heard.lines.contains(Heard::Say(kAcceptedPrompt)));
    const qsizetype version =
        heard.lines.indexOf(Heard::Say(QStringLiteral("The file's software version is 01.02.04.")));
    QVERIFY2(version >= 0 && version < heard.lines.indexOf(Heard::Say(kAcceptedPrompt)),
             qPrintable(heard.lines.join(u'|')));
  }

  // A long path whose display line break falls inside a two-byte character
  // still names the file when Enter copies the path box back.
  void pathBoxGivesBackTheBytesItWasGiven() {
    Rig rig(Profile(0), 0);
    rig.Start();
    rig.session.file.selectedPath = "/tmp/" + std::string(71, 'a') + "\xC3\xA9" + std::string(20, 'b') + ".bin";
    DisplayPath(rig.session, PathForm::Plain);
    QCoreApplication::processEvents();  // the session's window operations come queued
    QCOMPARE(rig.c().pathEdit->toPlainText().count(u'\n'), 1);
    QCOMPARE(PathFromDisplay(rig.dialog->Operations().PathText()), rig.session.file.selectedPath);
  }

  // Large text: the template's page grows with the font; the window stays
  // within its screen and scrolls the page to whichever control has the
  // focus, so every control is reached whole.
  // Every text of the window, the disabled ones too (the maker's notice,
  // the buttons before a unit is there), reads at 4.5:1 or more on its
  // background, under the light palette of the style and a dark one; a
  // disabled text stays paler than the enabled ones.
  void readableTexts_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }

  void readableTexts() {
    QFETCH(bool, dark);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = QApplication::style()->standardPalette();
    if (dark) {
      for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, QColor(45, 45, 45));
        palette.setColor(group, QPalette::Base, QColor(30, 30, 30));
        palette.setColor(group, QPalette::Button, QColor(53, 53, 53));
        for (QPalette::ColorRole text : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
          palette.setColor(group, text, group == QPalette::Disabled ? QColor(80, 80, 80) : QColor(230, 230, 230));
      }
    }
    QApplication::setPalette(palette);
    Rig rig(Profile(1), 0);  // no unit: the buttons are disabled
    rig.Start();
    QLabel* notice = nullptr;
    for (QLabel* label : rig.dialog->findChildren<QLabel*>())
      if (label->text() == QString::fromUtf8(kMakerNotice)) notice = label;
    QVERIFY(notice);
    QVERIFY(!notice->isEnabled());
    QVERIFY(!rig.c().upgrade->isEnabled());
    int disabledSeen = 0;
    for (QWidget* widget : rig.dialog->findChildren<QWidget*>()) {
      const bool text = qobject_cast<QLabel*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                        qobject_cast<QPushButton*>(widget) || qobject_cast<QPlainTextEdit*>(widget);
      if (!text || !widget->isVisible() || widget == rig.c().logo) continue;
      const QPalette::ColorGroup group = widget->isEnabled() ? QPalette::Active : QPalette::Disabled;
      const QPalette& shown = widget->palette();
      const double ratio =
          ContrastRatio(shown.color(group, widget->foregroundRole()), shown.color(group, widget->backgroundRole()));
      QVERIFY2(ratio >= kReadableContrast, qPrintable(QStringLiteral("%1 (%2): %3:1")
                                                          .arg(widget->objectName(), widget->metaObject()->className())
                                                          .arg(ratio, 0, 'f', 2)));
      if (!widget->isEnabled()) {
        ++disabledSeen;
        QVERIFY2(ratio < ContrastRatio(shown.color(QPalette::Active, widget->foregroundRole()),
                                       shown.color(QPalette::Active, widget->backgroundRole())),
                 qPrintable(widget->objectName()));
      }
    }
    QVERIFY(disabledSeen >= 3);  // the notice and the buttons at least
    // The logo brings no light box of its own onto a dark window: its
    // background is transparent.
    const QImage logo = rig.c().logo->pixmap().toImage();
    QVERIFY(logo.hasAlphaChannel());
    for (const QPoint corner : {QPoint(0, 0), QPoint(logo.width() - 1, logo.height() - 1)})
      QCOMPARE(logo.pixelColor(corner).alpha(), 0);
    QCOMPARE(logo.pixelColor(logo.width() / 2, logo.height() / 2).alpha(), 255);
  }

  // The control with the focus shows a ring at least 2 pixels wide in a
  // colour that stands out, whatever it is (the frameless Message and Last
  // Status boxes included); the default button without the focus shows none.
  void focusIsVisible() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
    Rig rig(Profile(1), 1);
    rig.Start();
    VerifyIdentified(rig.c());
    const QColor ring = rig.dialog->palette().color(QPalette::Active, QPalette::Highlight);
    QVERIFY(ContrastRatio(ring, rig.dialog->palette().color(QPalette::Active, QPalette::Window)) >= kVisibleContrast);
    // The share of the control's 2-pixel edge in the ring's colour.
    auto edgeInRing = [&](QWidget* control) {
      QApplication::processEvents();
      const QImage image = control->grab().toImage();
      int edge = 0, coloured = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
          const int inset = std::min({x, y, image.width() - 1 - x, image.height() - 1 - y});
          if (inset >= FocusRing::kWidth) continue;
          ++edge;
          coloured += QColor(image.pixel(x, y)) == ring;
        }
      return edge ? double(coloured) / edge : 0.0;
    };
    const QList<QWidget*> stops = {rig.c().deviceStatus, rig.c().deviceSerialNo, rig.c().browseFile,
                                   rig.c().pathEdit,     rig.c().upgrade,        rig.c().messageEdit,
                                   rig.c().lastStatus};
    for (QWidget* control : stops) {
      control->setFocus(Qt::TabFocusReason);
      QVERIFY(QTest::qWaitFor([&] { return control->hasFocus() || control->isAncestorOf(QApplication::focusWidget()); }));
      QVERIFY2(edgeInRing(control) > 0.95, qPrintable(control->objectName()));
    }
    rig.c().deviceStatus->setFocus(Qt::TabFocusReason);
    QWidget* defaultButton = rig.c().upgrade->isDefault() ? rig.c().upgrade : rig.c().browseFile;
    QVERIFY(defaultButton->isEnabled());
    QVERIFY2(edgeInRing(defaultButton) < 0.05, "the default button without the focus looks focused");
  }

  void largeTextFitsScreen() {
    QFont large = QApplication::font();
    large.setPointSize(16);
    QApplication::setFont(large);
    Rig rig(Profile(1), 1);
    rig.Start();
    rig.dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig.dialog.get()));
    const QRect room = rig.dialog->screen()->availableGeometry();
    QVERIFY(rig.dialog->width() <= room.width() && rig.dialog->height() <= room.height());
    QWidget* page = rig.c().deviceStatus->parentWidget();
    QVERIFY(page->width() > rig.dialog->width());
    for (QWidget* control : {static_cast<QWidget*>(rig.c().deviceSoftwareVersion),
                             static_cast<QWidget*>(rig.c().lastStatus), static_cast<QWidget*>(rig.c().upgradeMode),
                             static_cast<QWidget*>(rig.c().pathEdit), static_cast<QWidget*>(rig.c().deviceStatus)}) {
      control->setFocus();
      QApplication::processEvents();
      const QRect shown(control->mapTo(rig.dialog.get(), QPoint(0, 0)), control->size());
      // Whole, or as much of it as the window is wide (less a scroll bar).
      const QRect seen = shown.intersected(rig.dialog->rect());
      QVERIFY2(seen.height() == shown.height() && seen.width() >= std::min(shown.width(), rig.dialog->width() - 40),
               qPrintable(control->objectName()));
    }
  }

  // The template's layout, exactly, where it fits the screen; stacked where
  // not, with nothing to scroll at 200 % on a 1920 x 1080 screen. The
  // screen comes from the test's environment (see CMakeLists.txt).
  void arrangement_data() {
    QTest::addColumn<bool>("stacked");
    QTest::newRow("fits") << false;
    QTest::newRow("at200") << true;
  }

  void arrangement() {
    QFETCH(bool, stacked);
    Rig rig(Profile(1), 1);
    rig.Start();
    VerifyIdentified(rig.c());
    COndrelDlg& dialog = *rig.dialog;
    QWidget* page = rig.c().deviceStatus->parentWidget();
    QCOMPARE(dialog.ControlArrangement(), stacked ? Arrangement::Stacked : Arrangement::Template);
    // Nothing to scroll: the whole page shows, within the screen.
    QVERIFY(!dialog.findChild<QScrollArea*>(QStringLiteral("PageScroller")));
    QCOMPARE(page->mapTo(&dialog, QPoint(0, 0)), QPoint(0, 0));
    QVERIFY(page->width() <= dialog.width() && page->height() <= dialog.height());
    const QRect room = dialog.screen()->availableGeometry();
    QVERIFY2(dialog.width() <= room.width() && dialog.height() <= room.height(),
             qPrintable(QStringLiteral("%1x%2 on %3x%4").arg(dialog.width()).arg(dialog.height())
                            .arg(room.width()).arg(room.height())));

    const DialogUnits units = DialogUnits::ForFont(dialog.font());
    const QList<QWidget*> shown = [&] {
      QList<QWidget*> controls;
      for (QWidget* w : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisible()) controls << w;
      return controls;
    }();
    if (!stacked) {
      // Every box, button and picture at the template's place; labels may
      // only have grown to the right to fit their text.
      int row = 0;
      for (const TemplateControl& control : TemplateControls()) {
        ++row;
        const QString name = control.id == ctl::kNone ? QStringLiteral("label%1").arg(row)
                                                      : QStringLiteral("ctl%1").arg(control.id);
        auto* widget = page->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        QVERIFY2(widget, qPrintable(name));
        QRect expected = units.Map(control);
        if (control.kind == ControlKind::Picture) expected.setSize(QSize(kLogoWidthPx, kLogoHeightPx));
        if (control.kind == ControlKind::Label) {
          QCOMPARE(widget->geometry().topLeft(), expected.topLeft());
          QVERIFY2(widget->width() >= expected.width(), qPrintable(name));
        } else {
          QCOMPARE(widget->geometry(), expected);
        }
      }
      QCOMPARE(rig.c().messageEdit->geometry(), units.Map(kMessageEditRect));
      QCOMPARE(rig.c().pathEdit->geometry(), units.Map(kPathEditRect));
      QCOMPARE(rig.c().percentEdit->geometry(), units.Map(kPercentEditRect));
      QCOMPARE(rig.c().upgradeProgress->geometry(), units.Map(kUpgradeProgressRect));
      QVERIFY(rig.c().logo->isVisible());
      return;
    }
    // Stacked: the third column under the first two, the logo left out,
    // every control whole on the page and none over another.
    QVERIFY(!rig.c().logo->isVisible());
    for (QWidget* box : {rig.c().deviceSoftwareVersion, rig.c().fileSoftwareVersion})
      QVERIFY(box->geometry().top() >= rig.c().upgradeMode->geometry().bottom() &&
              box->geometry().right() <= rig.c().deviceSerialNo->geometry().right());
    // (Frames may touch by a pixel or two, as some of the template's do: a
    // label's frame its box's, the message area the Last Status box.)
    constexpr int kTouch = 3;
    for (QWidget* a : shown) {
      QVERIFY2(page->rect().contains(a->geometry()), qPrintable(a->objectName()));
      for (QWidget* b : shown) {
        const QRect both = a->geometry().intersected(b->geometry());
        QVERIFY2(a == b || std::min(both.width(), both.height()) <= kTouch,
                 qPrintable(a->objectName() + " / " + b->objectName()));
      }
    }
    // Each label still reads whole and sits left of its box on its line.
    for (QLabel* label : page->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (!label->isVisible() || label == rig.c().logo) continue;
      const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
      QVERIFY2(textWidth <= label->width() + 2, qPrintable(label->text()));
      if (QWidget* box = label->buddy())
        QVERIFY2(label->x() + textWidth < box->x() && label->geometry().top() < box->geometry().bottom() &&
                     box->geometry().top() < label->geometry().bottom(),
                 qPrintable(label->text()));
    }
  }

  void repaintFocusesPercentBox() {
    Rig rig(Profile(1), 1);
    rig.Start();
    QCOMPARE(rig.dialog->focusWidget(), static_cast<QWidget*>(rig.c().deviceStatus));
    // An empty percent box leaves the focus where it is.
    rig.dialog->repaint();
    QCOMPARE(rig.dialog->focusWidget(), static_cast<QWidget*>(rig.c().deviceStatus));

    rig.dialog->Operations().SetPercentText("45 %");
    // A control repainting itself is not a repaint of the window...
    rig.c().upgrade->repaint();
    QCOMPARE(rig.dialog->focusWidget(), static_cast<QWidget*>(rig.c().deviceStatus));
    // ...a repaint of the window (restored, uncovered) moves the focus.
    rig.dialog->repaint();
    QCOMPARE(rig.dialog->focusWidget(), static_cast<QWidget*>(rig.c().percentEdit));
  }

  void cancelDuringTransfer_data() {
    QTest::addColumn<CancelBy>("by");
    QTest::newRow("button") << CancelBy::Button;
    QTest::newRow("mnemonic") << CancelBy::Mnemonic;
    QTest::newRow("keyboard") << CancelBy::Keyboard;
  }

  void cancelDuringTransfer() {
    QFETCH(CancelBy, by);
    Rig rig(Profile(1, SimTiming::UsbFullSpeed), 1);
    rig.Start();
    VerifyIdentified(rig.c());
    // Where the keys went during the transfer: the focus, then the focus
    // after a Tab; and whether each could take keys then.
    QList<QPointer<QWidget>> focused;
    QStringList deaf;
    auto note = [&] {
      QWidget* now = rig.dialog->focusWidget();
      focused << now;
      if (now && !(now->isEnabled() && now->isVisible())) deaf << now->objectName();
    };
    rig.WhenProgressReaches(5, [&] {
      switch (by) {
        case CancelBy::Button: QTest::mouseClick(rig.c().cancel, Qt::LeftButton); break;
        case CancelBy::Mnemonic: QTest::keyClick(rig.dialog.get(), Qt::Key_C, Qt::AltModifier); break;
        case CancelBy::Keyboard:
          note();
          QTest::keyClick(focused.back() ? focused.back().data() : rig.dialog.get(), Qt::Key_Tab);
          note();
          QTest::keyClick(focused.back() ? focused.back().data() : rig.dialog.get(), Qt::Key_C, Qt::AltModifier);
          break;
      }
    });
    if (by == CancelBy::Keyboard) {
      // The run disables the button that has the focus.
      rig.c().upgrade->setFocus();
      QTest::keyClick(rig.c().upgrade, Qt::Key_Space);
    } else {
      QTest::mouseClick(rig.c().upgrade, Qt::LeftButton);
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.c().lastStatus->toPlainText(), kFailureSentence, kSlowMs);

    if (by == CancelBy::Keyboard) {
      QCOMPARE(focused.size(), 2);
      for (const QPointer<QWidget>& widget : focused) QVERIFY2(widget, "no widget had the focus");
      QVERIFY2(deaf.isEmpty(), qPrintable(deaf.join(QStringLiteral(", "))));
      QVERIFY2(focused[0] != focused[1], qPrintable(focused[0]->objectName()));
    }

    QCOMPARE(rig.c().messageEdit->toPlainText(), kDiscontinued);
    QVERIFY(rig.c().pathEdit->isEnabled());
    QVERIFY(!rig.c().browseFile->isEnabled());
    QVERIFY(!rig.c().upgrade->isEnabled());
    QVERIFY(!rig.c().cancel->isEnabled());
    QVERIFY(rig.c().browseFile->isDefault());
    QVERIFY(rig.BlocksReceived() < kTotalBlocks);
    QTRY_VERIFY(!rig.session.UpgradeInProgress());
  }

  void deviceEventDuringTransferIsDropped() {
    // A second unit comes onto the bus while the first is upgraded.
    Rig rig(Profile(2, SimTiming::UsbFullSpeed), 1);
    rig.Start();
    VerifyIdentified(rig.c());
    bool warned = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        warned = true;
        box->accept();
      }
    });
    watch.start(20);
    rig.WhenProgressReaches(5, [&] { QVERIFY(rig.sim->Replug(1)); });
    QTest::mouseClick(rig.c().upgrade, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rig.c().lastStatus->toPlainText(), kSuccessSentence, kSlowMs);
    QCOMPARE(rig.BlocksReceived(), kTotalBlocks);

    // Once the window has taken the arrival off the bus, any rescan it
    // caused has run: there was none, during the transfer or after it.
    pollfd hotplug{rig.sim->HotplugFd(), POLLIN, 0};
    QTRY_VERIFY_WITH_TIMEOUT(poll(&hotplug, 1, 0) == 0, kSlowMs);
    QCoreApplication::processEvents();
    VerifyNoUnit(rig.c());
    QCOMPARE(rig.c().deviceList->count(), 1);
    QVERIFY(!warned);
  }

  // A report thread the system cannot make: the window's start-up shows the
  // box with the system's code, then goes on to its first scan.
  void threadThatCannotBeMadeIsToldInTheBox() {
    Rig rig(Profile(1), 1);
    rig.session.channel.SetThreadStarter(
        [](std::function<void()>) -> std::thread { throw std::system_error(EAGAIN, std::generic_category()); });
    QStringList texts;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts << box->text();
        box->accept();
      }
    });
    watch.start(20);
    rig.Start();
    rig.session.channel.SetThreadStarter(nullptr);
    QCOMPARE(texts, (QStringList{QStringLiteral("Error occured when creating Read thread (11)\n"),
                                 QStringLiteral("Error occured when creating Write thread (11)\n")}));
    // Without the threads the unit never answers: the first scan ends in
    // the identification's time-out.
    QVERIFY(rig.c().messageEdit->toPlainText().startsWith(QStringLiteral("Note: Connect the device")));
  }

  void twoUnitsRaiseWarningBeforeWindow() {
    Rig rig(Profile(2), 2);
    QString text, caption;
    bool windowShown = true;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        text = box->text();
        caption = box->windowTitle();
        windowShown = rig.dialog && rig.dialog->isVisible();
        box->accept();
      }
    });
    watch.start(20);
    rig.Start();
    QCOMPARE(text, QStringLiteral("Multiple devices are attached \n"));
    QCOMPARE(caption, QApplication::applicationName());
    QVERIFY(!windowShown);
    QCOMPARE(rig.c().deviceList->count(), 2);
    QCOMPARE(rig.c().deviceStatus->text(), QStringLiteral("Tavix is connected"));
  }

  // Esc during a transfer asks first; the box's default keeps the upgrade
  // going. Yes is Cancel, then the close: the window goes after the second
  // that hands CMD_EXIT over, with the unit left half-written as the user
  // chose. No lets the upgrade run on to its end.
  void escapeDuringTransferAsksFirst_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
  }

  void escapeDuringTransferAsksFirst() {
    QFETCH(bool, stop);
    const SimProfile profile = Profile(1, SimTiming::UsbFullSpeed);
    Rig rig(profile, 1);
    rig.session.SetBackend(nullptr);
    SimBackend* sim = nullptr;
    COndrelApp app(HandOverBus(rig, sim), kInstanceLockName);

    // Once the window runs, start an upgrade and press Esc a few blocks in;
    // answer the box; once the run is over, press Esc again (idle: it
    // closes at once).
    bool armed = false;
    bool upgradeClicked = false;
    QString question;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
      COndrelDlg* dialog = ShownDialog();
      if (!dialog) return;
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box && box->isVisible() && box->objectName() == QStringLiteral("StopUpgradeBox")) {
          question = box->text();
          QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
          box->button(stop ? QMessageBox::Yes : QMessageBox::No)->click();
          return;
        }
      if (!stop && upgradeClicked && !dialog->Controls().lastStatus->toPlainText().startsWith(u'N'))
        QCoreApplication::postEvent(dialog, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
      if (upgradeClicked) return;
      if (!armed) {
        armed = true;
        connect(dialog->Controls().upgradeProgress, &QProgressBar::valueChanged, dialog, [dialog](int value) {
          if (value == 5)
            QCoreApplication::postEvent(dialog, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        });
      }
      if (dialog->Controls().upgrade->isEnabled()) {
        upgradeClicked = true;
        dialog->Controls().upgrade->click();
      }
    });
    watch.start(20);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!app.InitInstance());
    QVERIFY(upgradeClicked);
    QCOMPARE(question, QStringLiteral("An upgrade is running. Stop it and close the window?"));
    // The window held still for the second that hands CMD_EXIT over.
    QVERIFY(clock.elapsed() >= 1000);
    QVERIFY(sim);
    sim->InspectUnit(0, [&](const SimulatedUnit& unit) {
      QCOMPARE(unit.ExitCount(), 1);
      if (stop)
        QVERIFY(unit.BlocksReceived() < kTotalBlocks);
      else
        QCOMPARE(unit.BlocksReceived(), kTotalBlocks);
    });
    // Yes: the Cancel, unless the close it posts right after is taken
    // inside the Cancel's own pump, which then says nothing more.
    const std::optional<RunOutcome> outcome = app.EngineSession().LastRunOutcome();
    QVERIFY(outcome);
    if (stop)
      QVERIFY(*outcome == RunOutcome::Cancelled || *outcome == RunOutcome::WindowClosed);
    else
      QVERIFY(*outcome == RunOutcome::Success);
    for (QWidget* widget : QApplication::topLevelWidgets()) QVERIFY(!qobject_cast<COndrelDlg*>(widget));
  }

  // Esc inside the announcement's long wait (the unit accepted the file at
  // its check and then stays silent): the wait ends at its next pump, the
  // exit request is all the unit gets after it, and the modal run is over
  // long before the wait's own time-out of 52 s (100 rounds of 0.52 s).
  void escapeDuringTheAnnouncementEndsTheRunPromptly() {
    SimProfile profile = Profile(1);
    profile.units[0].validateVerdict.answers = {0x11, std::nullopt};
    profile.waitScale = 1.0;
    Rig rig(profile, 1);
    rig.session.SetBackend(nullptr);
    SimBackend* sim = nullptr;
    COndrelApp app(HandOverBus(rig, sim), kInstanceLockName);

    QElapsedTimer sinceEscape;
    bool upgradeClicked = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
      COndrelDlg* dialog = ShownDialog();
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
          box->button(QMessageBox::Yes)->click();
      if (!dialog || sinceEscape.isValid()) return;
      if (!upgradeClicked && dialog->Controls().upgrade->isEnabled()) {
        upgradeClicked = true;
        dialog->Controls().upgrade->click();
      } else if (upgradeClicked && app.EngineSession().CurrentActivity() == Activity::Announcing) {
        sinceEscape.start();
        QCoreApplication::postEvent(dialog, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
      }
    });
    watch.start(50);

    QVERIFY(!app.InitInstance());
    QVERIFY(sinceEscape.isValid());
    // The close holds the window for a second by design, and a loaded
    // machine adds some; a wait run out would take the run past 52 s.
    QVERIFY2(sinceEscape.elapsed() < 26000, qPrintable(QString::number(sinceEscape.elapsed())));
    sim->InspectUnit(0, [](const SimulatedUnit& unit) {
      QCOMPARE(unit.ExitCount(), 1);
      QVERIFY(!unit.Receiving());
    });
    QCOMPARE(app.EngineSession().CurrentActivity(), Activity::Closing);
  }

  void secondInstanceLeavesDeviceAlone() {
    InstanceLock first = InstanceLock::Take(kInstanceLockName);
    QCOMPARE(first.Result(), InstanceLock::State::Held);
    bool backendMade = false;
    COndrelApp second(
        [&]() -> std::unique_ptr<HidBackend> {
          backendMade = true;
          return nullptr;
        },
        kInstanceLockName);
    QVERIFY(!second.InitInstance());
    QVERIFY(!backendMade);
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(QApplication::topLevelWidgets().isEmpty());

    // The lock goes with its holder: a later start is a first copy again.
    first.Release();
    QCOMPARE(InstanceLock::Take(kInstanceLockName).Result(), InstanceLock::State::Held);

    // A running demo has a lock of its own and keeps nobody out.
    InstanceLock demo = InstanceLock::Take(kDemoInstanceLockName);
    QCOMPARE(demo.Result(), InstanceLock::State::Held);
    QCOMPARE(InstanceLock::Take(kInstanceLockName).Result(), InstanceLock::State::Held);
  }

 private:
  QTemporaryDir runtime_;
};

QTEST_MAIN(DialogTest)
#include "dialog_test.moc"
