// SPDX-License-Identifier: MIT
#include "gui/qt/qt_window.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringDecoder>
#include <QTimer>
#include <algorithm>
#include <cstdint>

#include "gui/qt/condrel_app.h"
#include "gui/qt/condrel_dlg.h"
#include "gui/qt/sounds.h"
#include "gui/qt/spoken_notices.h"

namespace tavix {
namespace {

// "Bin Files: (*.bin)|*.bin|" -> "Bin Files: (*.bin)": each description and
// pattern pair as one Qt name filter, the patterns in parentheses.
QStringList NameFilters(const std::string& filter) {
  const QStringList parts = QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size())).split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    const QString patterns = QString(parts[i + 1]).replace(u';', u' ').trimmed();
    if (patterns.isEmpty()) continue;
    const QString suffix = u'(' + patterns + u')';
    filters << (description.endsWith(suffix) ? description : description + u' ' + suffix);
  }
  return filters;
}

QString PathString(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

}  // namespace

QString FromEightBit(std::string_view text) {
  const QByteArrayView bytes(text.data(), static_cast<qsizetype>(text.size()));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = utf8.decode(bytes);
  return utf8.hasError() ? QString::fromLatin1(bytes) : decoded;
}

QtWindow::QtWindow(COndrelDlg& dialog) : dialog_(dialog) {}

QString QtWindow::Shown(const Text& text) const { return FromEightBit(Render(text, dialog_.Texts())); }

const DialogControls& QtWindow::controls() const { return dialog_.Controls(); }

QWidget* QtWindow::ControlWidget(Control control) const {
  switch (control) {
    case Control::PathEdit: return controls().pathEdit;
    case Control::BrowseFile: return controls().browseFile;
    case Control::Upgrade: return controls().upgrade;
    case Control::Cancel: return controls().cancel;
  }
  return nullptr;
}

void QtWindow::Say(const SpeechPlan::Said& texts) {
  for (const Text& text : texts) dialog_.Notices().Say(Shown(text));
}

void QtWindow::ShowMessage(const Text& text) {
  controls().messageEdit->setPlainText(Shown(text));
  // Messages are said when they are put there (the plan says which and
  // when): the message area seldom has the focus, and a screen reader says
  // nothing of changes elsewhere.
  Say(speech_.Message(text));
}

void QtWindow::ShowMessageReason(const Text& reason) {
  // A paragraph of its own after the message.
  controls().messageEdit->appendPlainText(QString());
  controls().messageEdit->appendPlainText(Shown(reason));
  Say(speech_.MessageReason(reason));
}

void QtWindow::ReportingResult(bool reporting) {
  if (reporting)
    speech_.ResultStageBegins();
  else
    // After the focus moved to Last Status: its sentence is read first.
    Say(speech_.ResultStageEnds());
}

void QtWindow::ShowLastStatus(const Text& text) {
  const QString shown = Shown(text);
  controls().lastStatus->setPlainText(shown);
  // The result is read when the focus moves to the box; a box that has the
  // focus already gets no focus event, so its new text is said.
  if (controls().lastStatus->hasFocus()) dialog_.Notices().Say(shown);
}

void QtWindow::SetFieldText(Field box, const Text& text) {
  QLineEdit* edit = nullptr;
  switch (box) {
    case Field::DeviceSerialNo: edit = controls().deviceSerialNo; break;
    case Field::FileSoftwareVersion: edit = controls().fileSoftwareVersion; break;
    case Field::BootloaderVersion: edit = controls().bootloaderVersion; break;
    case Field::DeviceSoftwareVersion: edit = controls().deviceSoftwareVersion; break;
    case Field::DeviceStatus: edit = controls().deviceStatus; break;
    case Field::UpgradeMode: edit = controls().upgradeMode; break;
  }
  if (!edit) return;
  const QString shown = Shown(text);
  // The unit's state is said when it changes (the other boxes are read when
  // the user goes to them). Even with the focus on the box a screen reader
  // says nothing: the text was not typed.
  const bool stateChanged = box == Field::DeviceStatus && edit->text() != shown;
  edit->setText(shown);
  if (stateChanged) Say(speech_.StatusChanged(text));
  if (box == Field::FileSoftwareVersion) Say(speech_.FileVersion(text));
}

void QtWindow::SetControlEnabled(Control control, bool enabled) {
  QWidget* widget = ControlWidget(control);
  if (!widget) return;
  // The focus leaves a control being disabled for the percent box, as in the
  // Win32 window (Qt would take the next tab stop, in screen order the
  // Message box, whose text its notice then says a second time).
  if (!enabled && widget->hasFocus()) controls().percentEdit->setFocus(Qt::OtherFocusReason);
  widget->setEnabled(enabled);
}

void QtWindow::MakeDefaultButton(Control button) {
  if (auto* push = qobject_cast<QPushButton*>(ControlWidget(button))) {
    // A button that has the focus already looks like the default for as
    // long as it keeps it; only setting it afresh makes it the window's
    // default, the one that keeps the look when the focus moves on.
    push->setDefault(false);
    push->setDefault(true);
  }
}

void QtWindow::SetProgressRange(int maximum) {
  // The range is a 16-bit value, as the progress bar takes it. An empty
  // range (0..0) is an empty bar: Qt would show it as a busy indicator,
  // animated for as long as it stays.
  QProgressBar* bar = controls().upgradeProgress;
  progressMaximum_ = static_cast<std::uint16_t>(maximum);
  const int position = std::clamp(bar->value(), 0, progressMaximum_);
  bar->setRange(0, std::max(progressMaximum_, 1));
  bar->setValue(position);
}

void QtWindow::SetProgressPos(int position) {
  // A position outside the range stands at its nearer end.
  controls().upgradeProgress->setValue(std::clamp(position, 0, progressMaximum_));
}

void QtWindow::SetPercentText(std::string_view text) { controls().percentEdit->setText(FromEightBit(text)); }

void QtWindow::ErrorBeep() { PlayEventSound(EventSound::Error); }

void QtWindow::DoneBeep() { PlayEventSound(EventSound::Done); }

void QtWindow::SetFocus(FocusTarget target) {
  QWidget* widget = nullptr;
  switch (target) {
    case FocusTarget::BrowseFile: widget = controls().browseFile; break;
    case FocusTarget::Upgrade: widget = controls().upgrade; break;
    case FocusTarget::DeviceStatus: widget = controls().deviceStatus; break;
    case FocusTarget::LastStatus: widget = controls().lastStatus; break;
    case FocusTarget::PercentEdit: widget = controls().percentEdit; break;
  }
  if (widget) widget->setFocus(Qt::OtherFocusReason);
}

void QtWindow::ShowFocusCues() {
  // Styles draw the focus frame once the window has seen a keyboard focus
  // change.
  dialog_.setAttribute(Qt::WA_KeyboardFocusChange, true);
  if (QWidget* focused = dialog_.focusWidget()) focused->update();
}

void QtWindow::SetPercentTabStop(bool tabStop) {
  controls().percentEdit->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

void QtWindow::SetPathText(std::string_view text) {
  pathBytes_ = text;
  controls().pathEdit->setPlainText(PathString(pathBytes_));
  pathShown_ = controls().pathEdit->toPlainText();
}

std::string QtWindow::PathText() {
  QString text = controls().pathEdit->toPlainText();
  if (text == pathShown_) return pathBytes_;
  // Line breaks read back as CR LF, the form the path box was given them in.
  text.replace(u'\n', QStringLiteral("\r\n"));
  return QFile::encodeName(text).toStdString();
}

void QtWindow::ShowWarningBox(const Text& text) {
  EndStartupWaitCursor();
  QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), Shown(text), QMessageBox::Ok,
                  &dialog_);
  box.setObjectName(QStringLiteral("WarningBox"));
  box.exec();
}

std::optional<std::string> QtWindow::AskFirmwareFile(const FileDialogRequest& request) {
  const Catalog& texts = dialog_.Texts();
  QFileDialog chooser(&dialog_, QString::fromStdString(texts.Translate(request.title)));
  chooser.setObjectName(QStringLiteral("FirmwareFileDialog"));
  chooser.setAcceptMode(QFileDialog::AcceptOpen);
  chooser.setFileMode(QFileDialog::ExistingFile);
  chooser.setNameFilters(NameFilters(texts.Translate(request.filter)));
  // The default extension "*.*" names no particular suffix: none is added.
  if (!request.initialDirectory.empty()) {
    const QFileInfo place(PathString(request.initialDirectory));
    chooser.setDirectory(place.isDir() ? place.absoluteFilePath() : place.absolutePath());
  }
  if (!request.initialFile.empty()) chooser.selectFile(QFileInfo(PathString(request.initialFile)).fileName());
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return std::nullopt;
  speech_.FileChosen();
  return QFile::encodeName(chooser.selectedFiles().first()).toStdString();
}

void QtWindow::ShowDeviceLists(const std::vector<std::string>& paths, const std::vector<Text>& names,
                               int selection) {
  QListWidget* list = controls().deviceList;
  QComboBox* nameList = controls().deviceNameList;
  list->clear();
  for (const std::string& path : paths) list->addItem(PathString(path));
  nameList->clear();
  for (const Text& name : names) nameList->addItem(Shown(name));
  nameList->setCurrentIndex(selection);
}

void QtWindow::EndDialog() { dialog_.CloseNow(); }

void QtWindow::UpgradeRunning(bool running) {
  if (running) speech_.UpgradeAsked();
  dialog_.SetUpgradeRunning(running);
}

}  // namespace tavix
