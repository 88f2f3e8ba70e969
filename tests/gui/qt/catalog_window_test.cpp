// SPDX-License-Identifier: MIT
// The window in each shipped catalog's language: every label, button and
// spoken name is the catalog's; no label or button is cut, nor a box with
// the texts it shows; the buttons' access keys differ. Run at normal scale
// and at 200 % (tests/gui/qt/CMakeLists.txt). `tavix_catalog_window_test
// LANGUAGE` runs one catalog; the English catalog is "en".
#include <QApplication>
#include <QFile>
#include <QKeySequence>
#include <QLocale>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "channel/hid_backend.h"
#include "gui/qt/condrel_dlg.h"
#include "gui/qt/text_room.h"
#include "gui/qt/user_language.h"
#include "ports/messages.h"
#include "ports/mo_catalog.h"
#include "session/session.h"
#include "sim/sim_backend.h"
#include "sim/sim_profile.h"

using namespace tavix;

namespace {

QByteArray language;  // the catalog under test

std::unique_ptr<Catalog> CatalogUnderTest() {
  if (language == "en") return std::make_unique<Catalog>();
  std::ifstream in(std::string(TAVIX_LOCALE_BUILD_DIR) + "/" + language.toStdString() + "/LC_MESSAGES/tavix-upgrade.mo",
                   std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::optional<MoCatalog> catalog = MoCatalog::Parse(bytes);
  if (!catalog) return nullptr;
  return std::make_unique<MoCatalog>(std::move(*catalog));
}

// What each read-only box may be given from the catalog.
struct BoxTexts {
  const char* box;
  std::vector<const char*> texts;
};
const BoxTexts kBoxTexts[] = {
    {"ctl1074", {kDeviceConnectedText, kIncompatibleHardwareText}},
    {"ctl1075", {kFirmwareUpgradeModeText, N_("Audio Upgrade")}},
};

}  // namespace

class CatalogWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path())); }

  void textsAreTheCatalogsAndFit() {
    const std::unique_ptr<Catalog> catalog = CatalogUnderTest();
    QVERIFY2(catalog, language.constData());
    SimProfile profile;
    profile.units.assign(1, SimUnitProfile{});
    SimBackend sim(profile);
    {
      Session session;
      session.SetWaitScale(profile.waitScale);
      session.SetBackend(&sim);
      COndrelDlg dialog(session, *catalog);
      dialog.OnInitDialog();
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      const auto tr = [&](const char* key) { return QString::fromStdString(catalog->Translate(key)); };

      QCOMPARE(dialog.windowTitle(), QStringLiteral("Tavix Firmware Upgrade Utility vB0.00.00.02r00"));
      const DialogControls& c = dialog.Controls();
      QCOMPARE(c.browseFile->text(), tr("&Browse File"));
      QCOMPARE(c.upgradeProgress->accessibleName(), tr("Upgrade progress"));
      QCOMPARE(c.deviceSerialNo->accessibleName(), tr("Device Serial No"));

      // Every shown label and button whole, at its place.
      int checked = 0;
      for (QWidget* control : dialog.findChildren<QWidget*>()) {
        if (!control->isVisible() || !(qobject_cast<QLabel*>(control) || qobject_cast<QPushButton*>(control))) continue;
        if (auto* label = qobject_cast<QLabel*>(control); label && label->text().isEmpty()) continue;
        const QString text = qobject_cast<QLabel*>(control) ? static_cast<QLabel*>(control)->text()
                                                            : static_cast<QPushButton*>(control)->text();
        QVERIFY2(TextFits(control), qPrintable(QStringLiteral("%1: \"%2\" in %3 px").arg(control->objectName(), text)
                                                  .arg(control->width())));
        ++checked;
      }
      QVERIFY(checked >= 12);
      // Boxes show their texts whole.
      for (const BoxTexts& box : kBoxTexts) {
        auto* edit = dialog.findChild<QLineEdit*>(QLatin1String(box.box));
        QVERIFY(edit);
        for (const char* key : box.texts) {
          const int needed = edit->fontMetrics().horizontalAdvance(tr(key));
          const int room = edit->contentsRect().width() - 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
          QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1: \"%2\" needs %3 px of %4").arg(box.box, tr(key))
                                                  .arg(needed).arg(room)));
        }
      }
      // One access key per button, different within the window.
      std::set<QString> keys;
      for (QPushButton* button : {c.browseFile, c.upgrade, c.cancel}) {
        const QString key = QKeySequence::mnemonic(button->text()).toString();
        QVERIFY2(!key.isEmpty(), qPrintable(button->text()));
        QVERIFY2(keys.insert(key).second, qPrintable(button->text()));
      }
      session.channel.StopThreads();
    }
  }

  // The programs' start under the locale of the test's environment
  // (LANG, LOCPATH): our catalog, Qt's own texts and the default QLocale
  // all in the catalog's language; English under C.
  void userLanguageReachesQt() {
    const UserLanguage user;
    QCOMPARE(QByteArray::fromStdString(user.Texts().Language()), language);
    const bool german = language == "de";
    QCOMPARE(QLocale().language(), german ? QLocale::German : QLocale::English);
    QCOMPARE(QString::fromStdString(user.Texts().Translate(kDeviceConnectedText)),
             german ? QStringLiteral("Tavix ist verbunden") : QStringLiteral("Tavix is connected"));
    // A button of Qt's own dialogs (the warning box, the file dialog).
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"),
             german ? QStringLiteral("Abbrechen") : QStringLiteral("Cancel"));
  }

 private:
  QTemporaryDir runtime_;
};

int main(int argc, char** argv) {
  // The catalog's name comes first, before Qt Test's own arguments.
  if (argc > 1) {
    language = argv[1];
    for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    --argc;
  }
  QApplication application(argc, argv);
  CatalogWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "catalog_window_test.moc"
