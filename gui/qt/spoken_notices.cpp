// SPDX-License-Identifier: MIT
#include "gui/qt/spoken_notices.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QTimer>
#include <chrono>

#include "gui/qt/condrel_dlg.h"

namespace tavix {
namespace {

// How long a notice stays: the screen reader reads its name when it gets to
// the notice's show event, which on a busy machine can be many seconds later;
// a notice gone by then is not spoken at all.
constexpr std::chrono::seconds kNoticeLifetime{120};

// Notices are announcements of role notification; Qt gives a plain widget
// the role "client" otherwise. The window they sit in is a frame, the
// application's main window: Orca says the names of a dialog's ancestors
// before every object in it, so each notice in a dialog would start with
// the window's caption.
QAccessibleInterface* NoticeAccessible(const QString& className, QObject* object) {
  (void)className;
  if (auto* notice = qobject_cast<SpokenNotice*>(object)) return new QAccessibleWidget(notice, QAccessible::Notification);
  if (auto* window = qobject_cast<COndrelDlg*>(object)) return new QAccessibleWidget(window, QAccessible::Window);
  return nullptr;
}

bool IsBlank(const QString& text) { return text.trimmed().isEmpty(); }

}  // namespace

void InstallNoticeRoles() {
  static const bool installed = [] {
    QAccessible::installFactory(&NoticeAccessible);
    return true;
  }();
  (void)installed;
}

SpokenNotice::SpokenNotice(QWidget* window, const QString& text) : QWidget(window) {
  setObjectName(QStringLiteral("SpokenNotice"));
  auto* label = new QLabel(text, this);
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(0, 0, 0, 0);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // No size at all: seen by the screen reader only, and showing it makes
  // no repaint (a repaint of the window would move the focus to the percent
  // box while it holds text).
  setGeometry(0, 0, 0, 0);
  lower();
  show();
  QTimer::singleShot(kNoticeLifetime, this, &QObject::deleteLater);
}

SpokenNotices::SpokenNotices(QWidget* window) : window_(window) {}

void SpokenNotices::Say(const QString& text) {
  if (!presented_ || IsBlank(text)) return;
  new SpokenNotice(window_, text);
}

void SpokenNotices::Present(const QString& current) {
  if (presented_) return;
  presented_ = true;
  Say(current);
}

}  // namespace tavix
