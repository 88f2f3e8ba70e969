// SPDX-License-Identifier: MIT
#pragma once
// COndrelDlg: the utility's one window. Template 102's controls plus the four
// made at run time. The session works on a thread of its own (EngineThread):
// the window's input reaches it as commands, and its window operations come
// back queued to this thread, where QtWindow carries them out. The window's
// thread never waits for the unit.
#include <QDialog>
#include <functional>
#include <memory>

#include "gui/qt/dialog_layout.h"
#include "session/engine_thread.h"
#include "ports/catalog.h"
#include "session/window_start.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QScrollArea;
class QPushButton;

namespace tavix {

class AccessibilityPacing;
class QueuedWindow;
class Session;
class QtWindow;
class SpokenNotices;

// The controls the window operations reach.
struct DialogControls {
  QListWidget* deviceList = nullptr;      // 1013, hidden
  QComboBox* deviceNameList = nullptr;    // 1002, hidden and disabled
  QLineEdit* deviceStatus = nullptr;      // 1074, DeviceStatusEdit
  QLineEdit* deviceSerialNo = nullptr;    // 1070
  QLineEdit* fileSoftwareVersion = nullptr;    // 1071
  QLineEdit* bootloaderVersion = nullptr;      // 1072
  QLineEdit* deviceSoftwareVersion = nullptr;  // 1073
  QLineEdit* upgradeMode = nullptr;       // 1075
  QPushButton* browseFile = nullptr;      // 1019
  QPushButton* upgrade = nullptr;         // 1020
  QPushButton* cancel = nullptr;          // 1021
  QPlainTextEdit* lastStatus = nullptr;   // 1132
  QLabel* logo = nullptr;                 // 1130
  // Made at run time.
  QPlainTextEdit* messageEdit = nullptr;
  QPlainTextEdit* pathEdit = nullptr;
  QLineEdit* percentEdit = nullptr;
  QProgressBar* upgradeProgress = nullptr;
};

class COndrelDlg : public QDialog, private DialogShell {
  Q_OBJECT

 public:
  // `session` is the application's, for the window's whole life.
  explicit COndrelDlg(Session& session, QWidget* parent = nullptr) : COndrelDlg(session, EnglishCatalog(), parent) {}
  // The window's own texts (labels, buttons, spoken names) in `catalog`'s
  // language; the catalog outlives the window.
  COndrelDlg(Session& session, const Catalog& catalog, QWidget* parent = nullptr);
  ~COndrelDlg() override;

  // The modal run: the window's initialisation (its first device scan
  // included, so a box the scan raises shows before the window), then the
  // window until it closes.
  int DoModal();

  // The window's initialisation: the template's controls and the icon,
  // then the engine's order (BeginDialog, then FirstSteps on the session's
  // thread) with the steps below; returns once the first scan is done, so a
  // box it raises shows before the window. DoModal runs it; tests run it on
  // a window they show themselves.
  bool OnInitDialog();

  // The window operations as this thread carries them out.
  QtWindow& Operations() { return *window_; }
  // The session closed (Esc, the close box): the window goes.
  void CloseNow();
  // An upgrade run began or ended: Esc and the close box ask first while
  // one runs.
  void SetUpgradeRunning(bool running) { upgradeRunning_ = running; }

  const DialogControls& Controls() const { return controls_; }
  // The language of the window's own texts.
  const Catalog& Texts() const { return catalog_; }
  // Where the controls sit: the template's places, or stacked for a small
  // screen.
  Arrangement ControlArrangement() const { return arrangement_; }
  // What the screen reader is told of changes it would not read by itself.
  SpokenNotices& Notices() { return *notices_; }

 protected:
  void OnOK();
  // The cancel command: Esc, the close box, Alt+F4.
  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  // The message filter, installed on the whole application.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreatePage(const QSize& size);
  QSize RoomOnScreen() const;
  void OnPagePaint(const QRegion& region);
  void CreateTemplateControls();
  void MakeRunTimeControls();
  void FitLabelsToText();
  QString Tr(const char* text) const { return QString::fromStdString(catalog_.Translate(text)); }
  void OrderTabStops();
  // The steps of the initialisation that are Qt's.
  Window& CreateRunTimeControls() override;
  void AfterFirstScan() override;
  // Runs `call` on this thread after the calls queued before it.
  void RunOnWindowThread(std::function<void()> call);
  bool RepaintsWindowItself(const QRegion& region) const;

  // The page the controls sit on, and the view that scrolls it when the
  // window is smaller than the page (none where the page fits).
  Session& session_;
  const Catalog& catalog_;
  Arrangement arrangement_ = Arrangement::Template;
  QWidget* page_ = nullptr;
  QScrollArea* scroller_ = nullptr;
  DialogControls controls_;
  std::unique_ptr<QtWindow> window_;
  std::unique_ptr<QueuedWindow> queued_;
  std::unique_ptr<SpokenNotices> notices_;
  std::unique_ptr<AccessibilityPacing> pacing_;
  bool upgradeRunning_ = false;
  bool askingToStop_ = false;
  // Declared last: it stops first, while everything it reports to is alive.
  EngineThread engine_{session_};
};

}  // namespace tavix
