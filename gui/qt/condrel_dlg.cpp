// SPDX-License-Identifier: MIT
#include "gui/qt/condrel_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QTimer>
#include <QEventLoop>
#include <algorithm>
#include <map>
#include <vector>

#include "gui/qt/accessibility_pacing.h"
#include "gui/qt/condrel_app.h"
#include "gui/qt/dialog_layout.h"
#include "gui/qt/focus_ring.h"
#include "gui/qt/qt_window.h"
#include "gui/qt/read_only_box.h"
#include "gui/qt/readable_colours.h"
#include "gui/qt/spoken_notices.h"
#include "gui/qt/text_room.h"
#include "ports/window_ops.h"
#include "session/queued_window.h"
#include "session/session.h"

// The icon and the logo are resources of this static library; they must be
// registered by hand.
static void InitWindowResources() { Q_INIT_RESOURCE(tavix); }

namespace tavix {
namespace {

constexpr const char* kControlIdProperty = "controlId";

void Identify(QWidget* widget, int id, const QString& name) {
  widget->setObjectName(name);
  widget->setProperty(kControlIdProperty, id);
}

QString ControlName(int id) { return QStringLiteral("ctl%1").arg(id); }

// Which label names which box: the label's text and the box's id (0 for
// MessageEdit). The box is spoken by the label's name (SpokenLabel).
struct LabelledBox {
  const char* labelText;
  int boxId;
};
constexpr int kMessageBox = 0;
constexpr LabelledBox kLabelledBoxes[] = {
    {"Device Status", ctl::kDeviceStatus},
    {"Device Serial No", ctl::kDeviceSerialNo},
    {"Software Version of File", ctl::kFileSoftwareVersion},
    {"Device Software Version", ctl::kDeviceSoftwareVersion},
    {"Bootloader Version", ctl::kBootloaderVersion},
    {"Upgrade Mode", ctl::kUpgradeMode},
    {"Last Status        :", ctl::kLastStatus},
    {"Message         :", kMessageBox},
};

// A multi-line box that Tab leaves (the dialog's keys, not text). A
// read-only one keeps a caret the arrow keys move, so that a screen reader
// can go through its text line by line and word by word.
QPlainTextEdit* MakeTextBox(QWidget* parent, bool readOnly) {
  auto* box = new QPlainTextEdit(parent);
  box->setReadOnly(readOnly);
  if (readOnly) box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box->setTabChangesFocus(true);
  box->setFrameShape(QFrame::NoFrame);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return box;
}

// Enter, with or without Shift: a text box with Shift held would take it as
// a line break.
bool IsEnterKey(const QKeyEvent* key) {
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
  return mods == Qt::NoModifier;
}

}  // namespace

COndrelDlg::COndrelDlg(Session& session, const Catalog& catalog, QWidget* parent)
    : QDialog(parent), session_(session), catalog_(catalog) {
  InitWindowResources();
  InstallNoticeRoles();
  InstallReadOnlyBoxAccessibility();
  setWindowTitle(QString::fromLatin1(kDialogCaption));
  setPalette(WithReadableDisabledText(palette()));
  // The application's own window (in the task bar), a fixed frame with the
  // system menu, minimise and close boxes.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  const DialogUnits units = DialogUnits::ForFont(font());
  // The template's layout wherever it fits the screen; stacked where not.
  const QSize templatePage = units.Map(0, 0, kDialogWidthDu, kDialogHeightDu).size();
  const QSize room = RoomOnScreen();
  if (templatePage.width() > room.width() || templatePage.height() > room.height())
    arrangement_ = Arrangement::Stacked;
  const SizeDu page = PageSize(arrangement_);
  CreatePage(units.Map(0, 0, page.w, page.h).size());
  move(0, 0);
  setAccessibleName(windowTitle());
}

COndrelDlg::~COndrelDlg() {
  qApp->removeEventFilter(this);
  // The session's questions get no answer from here on; it closes as Esc
  // closes it (the unit is told), then its thread ends.
  if (queued_) queued_->Close();
  engine_.Stop();
  if (queued_) session_.SetWindow(nullptr);
}

void COndrelDlg::RunOnWindowThread(std::function<void()> call) {
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void COndrelDlg::CloseNow() { QDialog::reject(); }

void COndrelDlg::CreatePage(const QSize& size) {
  // The controls keep their places on a page of the arrangement's size.
  // The window shows the page whole where the screen has room for it (not
  // resizable beyond it); where even the stacked page is larger than the
  // screen (very large text), the window is made to fit the screen and
  // scrolls the page, following the focus, so that every control stays
  // reachable and nothing is cut.
  page_ = new QWidget;
  page_->setObjectName(QStringLiteral("Page"));
  page_->setFixedSize(size);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  const QSize room = RoomOnScreen();
  if (size.width() <= room.width() && size.height() <= room.height()) {
    // The page whole, straight in the window: a repaint of the window is
    // a repaint of the page (a view in between would cover it).
    layout->addWidget(page_);
    setMaximumSize(size);
    resize(size);
    return;
  }
  scroller_ = new QScrollArea(this);
  scroller_->setObjectName(QStringLiteral("PageScroller"));
  scroller_->setFrameShape(QFrame::NoFrame);
  scroller_->setFocusPolicy(Qt::NoFocus);
  scroller_->setWidget(page_);
  layout->addWidget(scroller_);
  // Where one direction scrolls, its scroll bar takes room from the other.
  QSize fit = size.boundedTo(room);
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  if (fit.width() < size.width()) fit.setHeight(std::min(size.height() + bar, room.height()));
  if (fit.height() < size.height()) fit.setWidth(std::min(size.width() + bar, room.width()));
  setMaximumSize(size.expandedTo(fit));
  resize(fit);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (!now || !page_->isAncestorOf(now)) return;
    // The whole control, not only its caret (what ensureWidgetVisible
    // would show of a text box).
    const QRect place(now->mapTo(page_, QPoint(0, 0)), now->size());
    constexpr int kMargin = 8;
    scroller_->ensureVisible(place.center().x(), place.center().y(), place.width() / 2 + kMargin,
                             place.height() / 2 + kMargin);
  });
}

QSize COndrelDlg::RoomOnScreen() const {
  const QScreen* where = screen();
  if (!where) return maximumSize();
  // The frame the window system draws around the window (at least two
  // lines' height for the title bar and the borders) is left out.
  const int frame = std::max(frameGeometry().height() - height(), fontMetrics().height() * 2);
  const QRect room = where->availableGeometry();
  return QSize(room.width() - frame / 2, room.height() - frame);
}

void COndrelDlg::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // The first activation is when the screen reader reads the window and its
  // focused box; the message area's text is said after them (queued behind
  // the focus change that the activation brings), and every change after.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && notices_ && !notices_->Presented())
    QTimer::singleShot(0, this, [this] {
      if (controls_.messageEdit) notices_->Present(controls_.messageEdit->toPlainText());
    });
}

int COndrelDlg::DoModal() {
  OnInitDialog();
  return exec();
}

bool COndrelDlg::OnInitDialog() {
  // The template's controls; the device lists and DeviceStatusEdit are bound
  // to them from here on.
  CreateTemplateControls();
  // The system menu stays as the window system provides it.
  setWindowIcon(QIcon(QStringLiteral(":/tavix/icon.png")));
  const std::vector<std::string> threadFailures = BeginDialog(session_, *this);
  QEventLoop firstScan;
  engine_.Start([this, threadFailures, &firstScan] {
    FirstSteps(session_, threadFailures);
    RunOnWindowThread([&firstScan] { firstScan.quit(); });
  });
  // The window's thread answers the first scan's questions (a box) here.
  firstScan.exec();
  AfterFirstScan();
  return true;
}

Window& COndrelDlg::CreateRunTimeControls() {
  MakeRunTimeControls();
  controls_.lastStatus->setFont(controls_.messageEdit->font());
  notices_ = std::make_unique<SpokenNotices>(this);
  pacing_ = std::make_unique<AccessibilityPacing>(controls_.upgradeProgress, controls_.percentEdit);
  window_ = std::make_unique<QtWindow>(*this);
  queued_ = std::make_unique<QueuedWindow>(*window_, [this](std::function<void()> call) {
    RunOnWindowThread(std::move(call));
  });
  qApp->installEventFilter(this);
  return *queued_;
}

void COndrelDlg::AfterFirstScan() {
  // Returning true leaves the focus on the first tab stop, the Device Status
  // box, wherever the first scan's file check put it: the window opens on
  // the unit's state, which the screen reader reads with the window.
  controls_.deviceStatus->setFocus(Qt::OtherFocusReason);
}

void COndrelDlg::CreateTemplateControls() {
  const DialogUnits units = DialogUnits::ForFont(font());
  std::map<int, QWidget*> byId;
  std::map<std::string, QLabel*> labels;
  int row = 0;
  for (const TemplateControl& fromTemplate : TemplateControls()) {
    const TemplateControl control = Arrange(fromTemplate, arrangement_);
    ++row;
    const QString text = Tr(control.text);
    QWidget* widget = nullptr;
    switch (control.kind) {
      case ControlKind::ListBox: {
        auto* list = new QListWidget(page_);
        list->setAccessibleName(Tr(N_("Device list")));
        controls_.deviceList = list;
        widget = list;
        break;
      }
      case ControlKind::Label: {
        auto* label = new QLabel(text, page_);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(false);
        label->setAlignment((control.align == TextAlign::Centre ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        // The text keeps the template's padding; screen readers get the words.
        label->setAccessibleName(SpokenLabel(text));
        labels[control.text] = label;
        widget = label;
        break;
      }
      case ControlKind::Edit: {
        auto* edit = new ReadOnlyBox(page_);
        edit->setAlignment(Qt::AlignCenter);
        widget = edit;
        break;
      }
      case ControlKind::PushButton:
        widget = new QPushButton(text, page_);
        break;
      case ControlKind::MultiLineEdit:
        widget = MakeTextBox(page_, true);
        break;
      case ControlKind::Picture: {
        auto* picture = new QLabel(page_);
        picture->setPixmap(QPixmap(QStringLiteral(":/tavix/logo.png")));
        picture->setAccessibleName(Tr(N_("Tavix logo")));
        controls_.logo = picture;
        widget = picture;
        break;
      }
      case ControlKind::ComboBox: {
        auto* combo = new QComboBox(page_);
        combo->setAccessibleName(Tr(N_("Device name list")));
        controls_.deviceNameList = combo;
        widget = combo;
        break;
      }
      case ControlKind::GroupBox:
        widget = new QGroupBox(page_);
        break;
    }
    if (control.id == ctl::kNone)
      Identify(widget, control.id, QStringLiteral("label%1").arg(row));
    else
      Identify(widget, control.id, ControlName(control.id));
    byId[control.id] = widget;

    QRect place = units.Map(control);
    if (control.kind == ControlKind::Picture) place.setSize(QSize(kLogoWidthPx, kLogoHeightPx));
    widget->setGeometry(place);
    widget->setEnabled(control.enabled);
    // The group box lies outside the window's area and is never seen; hidden,
    // it stays out of the screen reader's tree too.
    widget->setVisible(control.visible && control.kind != ControlKind::GroupBox);
  }

  controls_.deviceStatus = static_cast<QLineEdit*>(byId[ctl::kDeviceStatus]);
  controls_.deviceSerialNo = static_cast<QLineEdit*>(byId[ctl::kDeviceSerialNo]);
  controls_.fileSoftwareVersion = static_cast<QLineEdit*>(byId[ctl::kFileSoftwareVersion]);
  controls_.bootloaderVersion = static_cast<QLineEdit*>(byId[ctl::kBootloaderVersion]);
  controls_.deviceSoftwareVersion = static_cast<QLineEdit*>(byId[ctl::kDeviceSoftwareVersion]);
  controls_.upgradeMode = static_cast<QLineEdit*>(byId[ctl::kUpgradeMode]);
  controls_.browseFile = static_cast<QPushButton*>(byId[ctl::kBrowseFile]);
  controls_.upgrade = static_cast<QPushButton*>(byId[ctl::kUpgrade]);
  controls_.cancel = static_cast<QPushButton*>(byId[ctl::kCancel]);
  controls_.lastStatus = static_cast<QPlainTextEdit*>(byId[ctl::kLastStatus]);

  // Each label names its box for screen readers.
  for (const LabelledBox& pair : kLabelledBoxes) {
    if (pair.boxId == kMessageBox) continue;  // MessageEdit does not exist yet
    QWidget* box = byId[pair.boxId];
    labels[pair.labelText]->setBuddy(box);
    box->setAccessibleName(SpokenLabel(Tr(pair.labelText)));
  }
  labels[kMakerNotice]->setAccessibleName(QString::fromUtf8(kMakerNotice));

  // Each button is a command to the session, taken on its thread.
  connect(controls_.browseFile, &QPushButton::clicked, this, [this] { session_.Post(Command::BrowseFile); });
  connect(controls_.upgrade, &QPushButton::clicked, this, [this] { session_.Post(Command::Upgrade); });
  connect(controls_.cancel, &QPushButton::clicked, this, [this] { session_.Post(Command::Cancel); });
}

void COndrelDlg::MakeRunTimeControls() {
  const DialogUnits units = DialogUnits::ForFont(font());

  controls_.messageEdit = MakeTextBox(page_, true);
  Identify(controls_.messageEdit, ctl::kMessageEdit, QStringLiteral("MessageEdit"));
  controls_.messageEdit->setGeometry(units.Map(Arrange(kMessageEditRect, arrangement_)));

  // The path box scrolls sideways rather than wrapping; long paths get line
  // breaks of their own when they are shown.
  controls_.pathEdit = MakeTextBox(page_, false);
  Identify(controls_.pathEdit, ctl::kPathEdit, QStringLiteral("PathEdit"));
  controls_.pathEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
  controls_.pathEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  controls_.pathEdit->setGeometry(units.Map(Arrange(kPathEditRect, arrangement_)));
  controls_.pathEdit->setAccessibleName(Tr(N_("Firmware file")));

  controls_.percentEdit = new ReadOnlyBox(page_);
  Identify(controls_.percentEdit, ctl::kPercentEdit, QStringLiteral("PercentEdit"));
  controls_.percentEdit->setFrame(false);
  controls_.percentEdit->setFocusPolicy(Qt::ClickFocus);  // no tab stop until a transfer runs
  controls_.percentEdit->setGeometry(units.Map(Arrange(kPercentEditRect, arrangement_)));
  controls_.percentEdit->setAccessibleName(Tr(N_("Percent complete")));

  controls_.upgradeProgress = new QProgressBar(page_);
  Identify(controls_.upgradeProgress, ctl::kUpgradeProgress, QStringLiteral("UpgradeProgress"));
  controls_.upgradeProgress->setRange(0, 100);
  controls_.upgradeProgress->setValue(0);
  controls_.upgradeProgress->setTextVisible(false);
  controls_.upgradeProgress->setGeometry(units.Map(Arrange(kUpgradeProgressRect, arrangement_)));
  controls_.upgradeProgress->setAccessibleName(Tr(N_("Upgrade progress")));

  for (QWidget* widget : {static_cast<QWidget*>(controls_.messageEdit), static_cast<QWidget*>(controls_.pathEdit),
                          static_cast<QWidget*>(controls_.percentEdit),
                          static_cast<QWidget*>(controls_.upgradeProgress)})
    widget->show();

  for (const LabelledBox& pair : kLabelledBoxes) {
    if (pair.boxId != kMessageBox) continue;
    for (QLabel* label : page_->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
      if (label->text() == Tr(pair.labelText)) label->setBuddy(controls_.messageEdit);
    controls_.messageEdit->setAccessibleName(SpokenLabel(Tr(pair.labelText)));
  }
  FitLabelsToText();
  OrderTabStops();
  new FocusRing(page_);
}

void COndrelDlg::OrderTabStops() {
  // Tab goes through the controls as they are read on screen, top to
  // bottom and left to right, in either arrangement (not in the template's
  // order, which jumps about the window).
  std::vector<QWidget*> controls;
  std::vector<ScreenPlace> places;
  for (QWidget* child : page_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (qobject_cast<QLabel*>(child)) continue;
    controls.push_back(child);
    places.push_back({child->x(), child->y(), child->height()});
  }
  const std::vector<std::size_t> order = ScreenOrder(places);
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(controls[order[i - 1]], controls[order[i]]);
}

void COndrelDlg::FitLabelsToText() {
  // The template's widths were made for a narrower font and for English.
  MakeRoomForTexts(page_);
}

void COndrelDlg::OnOK() { session_.Post(Command::Enter); }

void COndrelDlg::reject() {
  if (!isVisible() || askingToStop_) return;
  if (upgradeRunning_) {
    // Esc is also how a user dismisses things: a running upgrade stops only
    // when the user says so, and the box's default keeps it going. The
    // session goes on meanwhile.
    askingToStop_ = true;
    QMessageBox ask(QMessageBox::Warning, QApplication::applicationName(),
                    Tr(kStopRunningUpgradeQuestion), QMessageBox::Yes | QMessageBox::No, this);
    ask.setObjectName(QStringLiteral("StopUpgradeBox"));
    ask.setDefaultButton(QMessageBox::No);
    ask.setEscapeButton(QMessageBox::No);
    const bool stop = ask.exec() == QMessageBox::Yes;
    askingToStop_ = false;
    if (!stop) return;
    // Yes is "&Cancel", then the close; a run that ended meanwhile needs
    // no Cancel.
    if (upgradeRunning_) session_.Post(Command::Cancel);
  }
  // The session closes (the unit told, its second of grace) and then sends
  // the window away (CloseNow); meanwhile the window keeps answering.
  session_.Post(Command::Close);
}

void COndrelDlg::keyPressEvent(QKeyEvent* event) {
  // Enter is the dialog's OK command (a focused push button takes Enter
  // itself); the window stays open.
  if (IsEnterKey(event)) {
    OnOK();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool COndrelDlg::RepaintsWindowItself(const QRegion& region) const {
  QRegion own = region;
  for (QWidget* child : page_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (child->isVisible()) own -= child->geometry();
  return !own.isEmpty();
}

void COndrelDlg::OnPagePaint(const QRegion& region) {
  // While the percent box holds text, a repaint of the window (its page)
  // puts the focus on it. Repaints Qt makes only beneath a child control (a
  // button that gets the focus, the progress bar moving) are not the
  // window's own.
  if (controls_.percentEdit && !controls_.percentEdit->text().isEmpty() && RepaintsWindowItself(region))
    controls_.percentEdit->setFocus(Qt::OtherFocusReason);
}

void COndrelDlg::showEvent(QShowEvent* event) {
  EndStartupWaitCursor();
  QDialog::showEvent(event);
}

bool COndrelDlg::eventFilter(QObject* watched, QEvent* event) {
  // The window's own repaints: the window, its scrolling view or the page
  // itself, whichever of them Qt repaints.
  if (event->type() == QEvent::Paint && page_ &&
      (watched == this || watched == page_ || (scroller_ && (watched == scroller_ || watched == scroller_->viewport())))) {
    auto* painted = static_cast<QWidget*>(watched);
    OnPagePaint(static_cast<QPaintEvent*>(event)->region().translated(page_->mapFrom(painted, QPoint(0, 0))));
  }
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) session_.Post(Command::Tab);
    // The text boxes would take Enter as a line break; here it is the
    // dialog's OK command.
    if (IsEnterKey(key) && (watched == controls_.pathEdit || watched == controls_.messageEdit ||
                            watched == controls_.lastStatus)) {
      OnOK();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace tavix
