// SPDX-License-Identifier: MIT
#pragma once
// COndrelDlg: the utility's one window. Template 102's controls plus the four
// made at run time; its handlers hand every action to the engine on the UI
// thread, and its window operations (QtWindow) are how the engine reports.
#include <QDialog>
#include <memory>

#include "gui/qt/dialog_layout.h"
#include "session/window_start.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QScrollArea;
class QPushButton;
class QSocketNotifier;

namespace tavix {

class AccessibilityPacing;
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
  explicit COndrelDlg(Session& session, QWidget* parent = nullptr);
  ~COndrelDlg() override;

  // The modal run: the window's initialisation (its first device scan
  // included, so a box the scan raises shows before the window), then the
  // window until it closes.
  int DoModal();

  // The window's initialisation: the template's controls and the icon,
  // then the engine's order (InitDialog) with the steps below. DoModal runs
  // it; tests run it on a window they show themselves.
  bool OnInitDialog();

  const DialogControls& Controls() const { return controls_; }
  // Where the controls sit: the template's places, or stacked for a small
  // screen.
  Arrangement ControlArrangement() const { return arrangement_; }
  // What the screen reader is told of changes it would not read by itself.
  SpokenNotices& Notices() { return *notices_; }

  // While set, the message filter leaves TabPressed alone: the events that
  // PumpWindowMessages dispatches do not pass through it.
  void SetInWindowPump(bool inPump) { inWindowPump_ = inPump; }
  bool InWindowPump() const { return inWindowPump_; }

 protected:
  // The backend's hotplug wake-up fired.
  void OnDeviceChange();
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
  void OrderTabStops();
  // The steps of InitDialog that are Qt's.
  void WatchDeviceEvents(HidBackend& backend) override;
  Window& CreateRunTimeControls() override;
  void FocusDeviceStatus() override;
  void AfterFirstScan() override;
  bool RepaintsWindowItself(const QRegion& region) const;

  // The page the controls sit on, and the view that scrolls it when the
  // window is smaller than the page (none where the page fits).
  Session& session_;
  Arrangement arrangement_ = Arrangement::Template;
  QWidget* page_ = nullptr;
  QScrollArea* scroller_ = nullptr;
  DialogControls controls_;
  std::unique_ptr<QtWindow> window_;
  std::unique_ptr<SpokenNotices> notices_;
  std::unique_ptr<AccessibilityPacing> pacing_;
  QSocketNotifier* deviceEvents_ = nullptr;
  bool inWindowPump_ = false;
};

}  // namespace tavix
