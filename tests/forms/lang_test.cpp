// The English interface: the translation has an English text for every text the program shows,
// each window reads in English with its texts fitting, the choice in the about box takes effect
// at once and is kept for the next start, and going back to Russian brings back exactly the
// texts of before.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <atomic>
#include <cerrno>
#include <map>
#include <thread>
#include <memory>
#include <set>

#include "diagnostics/Exchange.h"
#include "forms/diagnostics/ExchangeLog.h"
#include "forms/monitor/UnitListen.h"
#include "forms/diagnostics/ExchangeModel.h"
#include "forms/dinout/UnitDInOut.h"
#include "forms/qt/Dialogs.h"
#include "forms/qt/PortReason.h"
#include "forms/report/ReportDialog.h"
#include "forms/request/RequestText.h"
#include "forms/request/UnitEdMes.h"
#include "forms/settings/Port_P.h"
#include "forms/settings/SearchDialog.h"
#include "forms/shell/AboutUnit.h"
#include "forms/shell/Application.h"
#include "forms/shell/Language.h"
#include "forms/shell/Main.h"
#include "forms/weight/UnitFirstWin.h"
#include "tests/support/FakeDeviceSource.h"
#include "tests/support/WaitFor.h"

namespace {

using lang::TLanguage;

const QRegularExpression& Cyrillic() {
  static const QRegularExpression re(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
  return re;
}

// Texts left in Russian on purpose: the language choice names both languages, and the weight
// window's lamps carry the letters the terminal itself shows («Б», «Н», «С»).
bool MayStayRussian(const QObject* owner, const QString& text) {
  for (const QObject* o = owner; o != nullptr; o = o->parent()) {
    if (o->objectName() == QLatin1String("LanguageLabel") ||
        o->objectName() == QLatin1String("LanguageBox")) {
      return true;
    }
  }
  static const QRegularExpression lamp(QStringLiteral("^[БНС](: (on|off))?$"));
  return lamp.match(text).hasMatch();
}

// ------------------------------------------------------------------------------------------
// The translation file against the sources.

struct TsEntry {
  QString context, source, translation, type;
};

std::vector<TsEntry> ReadTs(const QString& path) {
  std::vector<TsEntry> out;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return out;
  QXmlStreamReader xml(&f);
  QString context;
  TsEntry entry;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    if (xml.name() == QLatin1String("name")) {
      context = xml.readElementText();
    } else if (xml.name() == QLatin1String("message")) {
      entry = TsEntry{context, {}, {}, {}};
    } else if (xml.name() == QLatin1String("source")) {
      entry.source = xml.readElementText();
    } else if (xml.name() == QLatin1String("translation")) {
      entry.type = xml.attributes().value(QLatin1String("type")).toString();
      entry.translation = xml.readElementText();
      out.push_back(entry);
    }
  }
  return out;
}

std::set<QString> Placeholders(const QString& text) {
  std::set<QString> out;
  static const QRegularExpression re(QStringLiteral("%\\d+"));
  for (auto it = re.globalMatch(text); it.hasNext();) out.insert(it.next().captured());
  return out;
}

// lupdate brings a copy of the translation up to the sources (the windows' .ui files and every
// tr() of forms/): a text the sources show that the file lacks comes out unfinished, a text the
// sources no longer have comes out vanished. Neither may be there, and every English text keeps
// the source's placeholders and has no Russian left in it.
TEST(TranslationFile, HasAFinishedEnglishTextForEveryTextOfTheSources) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString ts = dir.filePath(QStringLiteral("quillet_en.ts"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLET_SOURCE_DIR "/translations/quillet_en.ts"), ts));
  QProcess lupdate;
  lupdate.setProcessChannelMode(QProcess::MergedChannels);
  lupdate.start(
      QStringLiteral(QUILLET_LUPDATE),
      {QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-source-language"),
       QStringLiteral("ru_RU"), QStringLiteral("-extensions"), QStringLiteral("cpp,h,ui"),
       QStringLiteral(QUILLET_SOURCE_DIR "/forms"), QStringLiteral("-ts"), ts});
  ASSERT_TRUE(lupdate.waitForFinished(120000));
  ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAll().toStdString();

  const std::vector<TsEntry> entries = ReadTs(ts);
  ASSERT_GT(entries.size(), 100u);
  for (const TsEntry& e : entries) {
    const std::string where = (e.context + QStringLiteral(": ") + e.source).toStdString();
    EXPECT_TRUE(e.type.isEmpty()) << e.type.toStdString() << " — " << where;
    EXPECT_FALSE(e.translation.isEmpty()) << where;
    EXPECT_EQ(Placeholders(e.translation), Placeholders(e.source)) << where;
    if (!MayStayRussian(nullptr, e.translation)) {
      EXPECT_FALSE(Cyrillic().match(e.translation).hasMatch()) << where;
    }
  }
}

// ------------------------------------------------------------------------------------------
// The windows.

// Every text a window shows or names: titles, labels, buttons, group and tab titles, items,
// column titles, tool tips, accessible names and descriptions; keyed by where it is.
std::map<QString, QString> Texts(QWidget* window) {
  std::map<QString, QString> texts;
  const QString root = window->objectName();
  texts[root + QStringLiteral("/windowTitle")] = window->windowTitle();
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  int unnamed = 0;
  for (QWidget* w : widgets) {
    const QString key =
        root + QLatin1Char('/') +
        (w->objectName().isEmpty() ? QStringLiteral("#%1").arg(unnamed++) : w->objectName()) +
        QLatin1Char('/');
    auto put = [&](const char* what, const QString& text) {
      if (!text.isEmpty()) texts[key + QLatin1String(what)] = text;
    };
    put("toolTip", w->toolTip());
    put("accessibleName", w->accessibleName());
    put("accessibleDescription", w->accessibleDescription());
    if (auto* l = qobject_cast<QLabel*>(w)) put("text", l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) put("text", b->text());
    if (auto* e = qobject_cast<QLineEdit*>(w)) put("text", e->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) put("title", g->title());
    if (auto* c = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < c->count(); ++i) {
        texts[key + QStringLiteral("item%1").arg(i)] = c->itemText(i);
        const QString tip = c->itemData(i, Qt::ToolTipRole).toString();
        if (!tip.isEmpty()) texts[key + QStringLiteral("itemTip%1").arg(i)] = tip;
      }
    }
    if (auto* t = qobject_cast<QTabWidget*>(w)) {
      for (int i = 0; i < t->count(); ++i)
        texts[key + QStringLiteral("tab%1").arg(i)] = t->tabText(i);
    }
    if (auto* v = qobject_cast<QTableView*>(w); v != nullptr && v->model() != nullptr) {
      for (int c = 0; c < v->model()->columnCount(); ++c) {
        texts[key + QStringLiteral("column%1").arg(c)] =
            v->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
      }
    }
  }
  return texts;
}

// Where two sets of texts differ, one line each, or "" when they are the same.
std::string Differences(const std::map<QString, QString>& now,
                        const std::map<QString, QString>& expected) {
  QStringList out;
  for (const auto& [where, text] : expected) {
    const auto it = now.find(where);
    if (it == now.end()) {
      out << where + QStringLiteral(": gone, was «") + text + QStringLiteral("»");
    } else if (it->second != text) {
      out << where + QStringLiteral(": «") + it->second + QStringLiteral("», expected «") + text +
                 QStringLiteral("»");
    }
  }
  for (const auto& [where, text] : now) {
    if (expected.count(where) == 0)
      out << where + QStringLiteral(": new «") + text + QStringLiteral("»");
  }
  return out.join(QLatin1Char('\n')).toStdString();
}

// A label's or button's text that does not fit its widget, or "" when all fit.
QString Unfitting(QWidget* window) {
  QStringList out;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window)) continue;
    if (auto* l = qobject_cast<QLabel*>(w)) {
      if (l->wordWrap() || l->text().isEmpty() || !l->pixmap().isNull()) continue;
      const int needed = l->fontMetrics().horizontalAdvance(l->text()) + 2 * l->margin();
      if (needed > l->contentsRect().width()) {
        out << QStringLiteral("%1 «%2» needs %3, has %4")
                   .arg(l->objectName(), l->text())
                   .arg(needed)
                   .arg(l->contentsRect().width());
      }
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      if (b->text().isEmpty()) continue;
      if (b->sizeHint().width() > b->width()) {
        out << QStringLiteral("%1 «%2» needs %3, has %4")
                   .arg(b->objectName(), b->text())
                   .arg(b->sizeHint().width())
                   .arg(b->width());
      }
    }
  }
  return out.join(QStringLiteral("\n"));
}

class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    previous_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    dialogs::SetObserver([](const dialogs::Shown&) {});
  }
  void TearDown() override {
    Close();
    lang::Apply(TLanguage::Russian);
    dialogs::SetObserver({});
    QDir::setCurrent(previous_);
  }

  // The program's windows made in `language`, shown as the user opens them.
  void Open(TLanguage language) {
    Close();
    ASSERT_TRUE(lang::Apply(language));
    app::CreateWindows();
    search_ = std::make_unique<TSearchDialog>(search::Options{});
    search_->setObjectName(QStringLiteral("SearchDialog"));
    for (QWidget* w : Windows()) {
      w->show();
      QApplication::processEvents();
    }
  }
  void Close() {
    search_.reset();
    if (Form1 != nullptr) app::DestroyWindows();
  }
  QList<QWidget*> Windows() const {
    return {Form1,    Form3,       FirstWin,     DInOutTest, MessEd,
            ListenWin, AboutBox, ExchangeLog, search_.get()};
  }
  // What the windows show that is not a text of the language: counts, the indicator, numbers
  // typed, a lamp's reading. A change of language must leave it as it is.
  static void SetReadings() {
    FirstWin->Label4->setText(QStringLiteral("17"));
    FirstWin->Label5->setText(QStringLiteral("3"));
    FirstWin->StaticText2->setText(QStringLiteral("ABC 1"));
    MessEd->Edit1->setText(QStringLiteral("07"));
    MessEd->Label3->setText(QStringLiteral("5"));
    MessEd->Label3->setAccessibleName(MessEd->Label4->text() + QStringLiteral(" 5"));
    Form3->Edit1->setText(QStringLiteral("37"));
    DInOutTest->Image1->setAccessibleName(
        QCoreApplication::translate("TDInOutTest", "Модуль %1, вход %2: %3").arg(0).arg(1).arg(1));
  }
  // Switches the running program's language, as the about box does.
  static void Switch(TLanguage language) {
    ASSERT_TRUE(lang::Apply(language));
    QApplication::processEvents();  // the language change reaches the windows
  }
  std::map<QString, QString> AllTexts() const {
    std::map<QString, QString> all;
    for (QWidget* w : Windows()) all.merge(Texts(w));
    return all;
  }

  testsupport::PortsSandbox ports_;
  std::unique_ptr<TSearchDialog> search_;

 private:
  QTemporaryDir dir_;
  QString previous_;
};

TEST_F(LanguageTest, EveryWindowReadsInEnglishAndItsTextsFit) {
  Open(TLanguage::Russian);
  const QSize weightSize = FirstWin->size();
  const QSize dinoutSize = DInOutTest->size();
  Open(TLanguage::English);
  EXPECT_EQ(lang::Current(), TLanguage::English);
  for (const auto& [where, text] : AllTexts()) {
    if (!Cyrillic().match(text).hasMatch()) continue;
    const QString objectName = where.section(QLatin1Char('/'), 1, 1);
    QWidget* owner = nullptr;
    for (QWidget* w : Windows()) {
      owner = w->objectName() == objectName ? w : w->findChild<QWidget*>(objectName);
      if (owner != nullptr) break;
    }
    EXPECT_TRUE(MayStayRussian(owner, text)) << where.toStdString() << ": " << text.toStdString();
  }
  EXPECT_EQ(Form1->SpeedButton4->toolTip(), QStringLiteral("Settings"));
  EXPECT_EQ(FirstWin->Button1->text(), QStringLiteral("Open port"));
  for (QWidget* w : Windows()) {
    const QString unfitting = Unfitting(w);
    EXPECT_TRUE(unfitting.isEmpty()) << w->objectName().toStdString() << ":\n"
                                     << unfitting.toStdString();
  }
  EXPECT_EQ(FirstWin->size(), weightSize) << "the weight window keeps its size";
  EXPECT_EQ(DInOutTest->size(), dinoutSize);
}

TEST_F(LanguageTest, SwitchedWhileRunningEveryWindowReadsAsIfStartedInThatLanguage) {
  Open(TLanguage::English);
  SetReadings();
  const std::map<QString, QString> english = AllTexts();
  Open(TLanguage::Russian);
  SetReadings();
  const std::map<QString, QString> russian = AllTexts();
  ASSERT_GT(russian.size(), 200u);
  EXPECT_EQ(FirstWin->Button1->text(), QStringLiteral("Открыть порт"));

  // The search box lives only while the settings dialog, modal, holds the program: the
  // language cannot change under it, and it is not compared after a switch.
  const auto withoutSearch = [](std::map<QString, QString> texts) {
    std::erase_if(
        texts, [](const auto& t) { return t.first.startsWith(QStringLiteral("SearchDialog/")); });
    return texts;
  };
  Switch(TLanguage::English);
  EXPECT_EQ(Differences(withoutSearch(AllTexts()), withoutSearch(english)), "");
  EXPECT_EQ(FirstWin->Label4->text(), QStringLiteral("17"));
  EXPECT_EQ(DInOutTest->Image1->accessibleName(), QStringLiteral("Module 0, input 1: 1"));
  EXPECT_EQ(MessEd->Label3->accessibleName(), QStringLiteral("Bytes received: 5"));

  Switch(TLanguage::Russian);
  EXPECT_EQ(Differences(withoutSearch(AllTexts()), withoutSearch(russian)), "");
  // And English did show other texts: the comparison is not of one language with itself.
  int changed = 0;
  for (const auto& [where, text] : russian) {
    const auto it = english.find(where);
    if (it != english.end() && it->second != text) ++changed;
  }
  EXPECT_GT(changed, 150);
}

// The texts the windows build from the Qt-free layers: window names, outcomes and meanings of
// the exchange log, and the port layer's reasons, in English and, unchanged, in Russian.
TEST_F(LanguageTest, TextsFromTheLowerLayersFollowTheLanguage) {
  using diag::TOutcome;
  const std::vector<std::string> meanings = {
      "вес 12.50, статус 02",     "индикатор «ABC 1», лампы: >0< Н Б",
      "индикатор «», лампы: нет", "входы: модуль 0: 0F, модуль 1: 80",
      "выходы: модуль 0: 01",     "запись выходов подтверждена"};
  struct Reason {
    TOpenReason reason;
    const char* ru;
    const char* en;
  };
  const auto heldBy = [](std::vector<deviceholder::Holder> holders) {
    TOpenReason r;
    r.code = TOpenReason::TCode::HeldBy;
    r.holders = std::move(holders);
    return r;
  };
  const auto invalid = [](TOpenReason::TSetting setting, unsigned value) {
    TOpenReason r;
    r.code = TOpenReason::TCode::InvalidSetting;
    r.setting = setting;
    r.value = value;
    return r;
  };
  const Reason reasons[] = {
      {heldBy({{1234, "minicom"}}), "занят программой minicom (PID 1234)",
       "in use by minicom (PID 1234)"},
      {heldBy({{1, "a"}, {2, "b"}}), "занят программами a (PID 1), b (PID 2)",
       "in use by a (PID 1), b (PID 2)"},
      {heldBy({{1, "a"}, {2, "b"}, {3, "c"}}), "занят программами a (PID 1), b (PID 2), c (PID 3)",
       "in use by a (PID 1), b (PID 2), c (PID 3)"},
      {heldBy({{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}}),
       "занят программами a (PID 1), b (PID 2), c (PID 3) и ещё 2",
       "in use by a (PID 1), b (PID 2), c (PID 3) and 2 more"},
      {invalid(TOpenReason::TSetting::BaudRate, 9), "скорость: недопустимое значение 9",
       "baud rate: invalid value 9"},
      {invalid(TOpenReason::TSetting::ByteSize, 5), "биты данных: недопустимое значение 5",
       "data bits: invalid value 5"},
      {invalid(TOpenReason::TSetting::Parity, 255), "чётность: недопустимое значение 255",
       "parity: invalid value 255"},
      {invalid(TOpenReason::TSetting::StopBits, 7), "стоповые биты: недопустимое значение 7",
       "stop bits: invalid value 7"},
      {OpenReasonOf(ENOENT), "нет такого устройства", "no such device"},
      {OpenReasonOf(EBUSY), "занят другой программой", "in use by another program"},
      {OpenReasonOf(EACCES), "нет доступа: добавьте пользователя в группу dialout",
       "permission denied: add the user to the dialout group"},
      {OpenReasonOf(EIO), "устройство не отвечает (ошибка ввода-вывода)",
       "the device does not respond (input/output error)"},
      {OpenReasonOf(ENOTTY), "не последовательный порт", "not a serial device"},
      {TOpenReason{}, "", ""},
  };
  const std::vector<diag::TWindow> windows = {diag::TWindow::Weight, diag::TWindow::DInOut,
                                              diag::TWindow::Request};

  ASSERT_TRUE(lang::Apply(TLanguage::English));
  for (size_t o = 0; o < diag::kOutcomeCount; ++o) {
    const QString text = OutcomeText(static_cast<TOutcome>(o));
    EXPECT_FALSE(text.isEmpty() || Cyrillic().match(text).hasMatch()) << text.toStdString();
  }
  for (auto w : windows) EXPECT_FALSE(Cyrillic().match(WindowText(w)).hasMatch());
  EXPECT_EQ(OutcomeText(TOutcome::Checksum), QStringLiteral("checksum error"));
  EXPECT_EQ(MeaningText(meanings[0]), QStringLiteral("weight 12.50, status 02"));
  EXPECT_EQ(MeaningText(meanings[1]), QStringLiteral("indicator “ABC 1”, lamps: >0< Н Б"));
  EXPECT_EQ(MeaningText(meanings[2]), QStringLiteral("indicator “”, lamps: none"));
  EXPECT_EQ(MeaningText(meanings[3]), QStringLiteral("inputs: module 0: 0F, module 1: 80"));
  EXPECT_EQ(MeaningText(meanings[4]), QStringLiteral("outputs: module 0: 01"));
  EXPECT_EQ(MeaningText(meanings[5]), QStringLiteral("outputs write acknowledged"));
  for (const Reason& r : reasons) EXPECT_EQ(PortReasonText(r.reason), QString::fromUtf8(r.en));
  EXPECT_EQ(request::BadTokenMessage(QStringLiteral("zz")), QStringLiteral("Error:zz"));

  ASSERT_TRUE(lang::Apply(TLanguage::Russian));
  for (size_t o = 0; o < diag::kOutcomeCount; ++o) {
    const auto outcome = static_cast<TOutcome>(o);
    EXPECT_EQ(OutcomeText(outcome), QString::fromUtf8(diag::OutcomeName(outcome)));
  }
  for (auto w : windows) EXPECT_EQ(WindowText(w), QString::fromUtf8(diag::WindowName(w)));
  for (const std::string& m : meanings) EXPECT_EQ(MeaningText(m), QString::fromStdString(m));
  for (const Reason& r : reasons) EXPECT_EQ(PortReasonText(r.reason), QString::fromUtf8(r.ru));
  EXPECT_EQ(request::BadTokenMessage(QStringLiteral("zz")), QStringLiteral("Ошибка:zz"));
}

// Russian unless chosen otherwise; --lang for one run over the stored choice; the about box
// switches the running program and keeps the choice in quillet.conf.
TEST_F(LanguageTest, TheChoiceIsKeptAndTheCommandLineOverridesIt) {
  const QString program = QStringLiteral("quillet");
  EXPECT_EQ(lang::AtStart({program}, nullptr), TLanguage::Russian) << "nothing stored";
  QString error;
  EXPECT_EQ(lang::AtStart({program, QStringLiteral("--lang"), QStringLiteral("en")}, &error),
            TLanguage::English);
  EXPECT_EQ(lang::AtStart({program, QStringLiteral("--lang=EN")}, &error), TLanguage::English);
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(lang::AtStart({program, QStringLiteral("--lang"), QStringLiteral("de")}, &error),
            TLanguage::Russian);
  EXPECT_TRUE(error.contains(QStringLiteral("de"))) << error.toStdString();

  Open(TLanguage::Russian);
  EXPECT_EQ(AboutBox->LanguageBox->currentText(), QStringLiteral("Русский"));
  EXPECT_EQ(AboutBox->LanguageBox->accessibleName(),
            QStringLiteral("Язык интерфейса / Interface language"));
  AboutBox->LanguageBox->setCurrentIndex(1);
  emit AboutBox->LanguageBox->activated(1);
  QApplication::processEvents();
  EXPECT_EQ(lang::Current(), TLanguage::English) << "at once";
  EXPECT_EQ(Form1->SpeedButton4->toolTip(), QStringLiteral("Settings"));
  EXPECT_EQ(AboutBox->Version->text(), QStringLiteral("Version"));
  EXPECT_EQ(AboutBox->Label1->text(), QStringLiteral(QUILLET_VERSION));
  EXPECT_EQ(AboutBox->LanguageBox->currentText(), QStringLiteral("English"));
  EXPECT_EQ(lang::Stored(), TLanguage::English);
  {
    // The sandbox of the COM numbers gives the test its own XDG_CONFIG_HOME.
    const QString path = qEnvironmentVariable("XDG_CONFIG_HOME") + "/quillet/quillet.conf";
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    QSettings file(path, QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("ui/language")).toString(), QStringLiteral("en"));
  }
  EXPECT_EQ(lang::AtStart({program}, nullptr), TLanguage::English);
  EXPECT_EQ(lang::AtStart({program, QStringLiteral("--lang"), QStringLiteral("ru")}, nullptr),
            TLanguage::Russian);

  AboutBox->LanguageBox->setCurrentIndex(0);
  emit AboutBox->LanguageBox->activated(0);
  QApplication::processEvents();
  EXPECT_EQ(lang::Current(), TLanguage::Russian);
  EXPECT_EQ(Form1->SpeedButton4->toolTip(), QStringLiteral("Настройка"));
  EXPECT_EQ(lang::Stored(), TLanguage::Russian);
}

// --lang: the last one wins; one without a value is said as an unknown value is.
TEST_F(LanguageTest, TheLastLangWinsAndOneWithoutAValueIsSaid) {
  const struct {
    QStringList args;
    TLanguage language;
    const char* error;  // what the error names, nullptr for none
  } cases[] = {
      {{"--lang", "en", "--lang", "ru"}, TLanguage::Russian, nullptr},
      {{"--lang=ru", "--lang", "en"}, TLanguage::English, nullptr},
      {{"--lang"}, TLanguage::Russian, "unknown language \"\""},
      {{"--lang=en", "--lang"}, TLanguage::Russian, "unknown language \"\""},
      {{"--lang", "de", "--lang=en"}, TLanguage::English, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
    QString error;
    EXPECT_EQ(lang::AtStart(QStringList{QStringLiteral("quillet")} + c.args, &error), c.language);
    if (c.error == nullptr) {
      EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    } else {
      EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
    }
  }
}

// quillet.conf is opened only when it is a regular file (a FIFO must not hang the start nor the
// report's dialog), a file that cannot be parsed is left byte for byte as it is, and a choice
// that cannot be kept is said where it was made. Other keys and lines of the file stay.
TEST_F(LanguageTest, TheSettingsFileIsReadOnlyAsARegularFileAndNeverLost) {
  const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/quillet");
  const QString path = folder + QStringLiteral("/quillet.conf");
  const QByteArray pathBytes = QFile::encodeName(path);
  ASSERT_TRUE(QDir().mkpath(folder));
  std::vector<dialogs::Shown> boxes;
  dialogs::SetObserver([&](const dialogs::Shown& box) { boxes.push_back(box); });
  const auto bytes = [&] {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  const auto put = [&](const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  };
  Open(TLanguage::Russian);

  // A FIFO: nothing waits for a writer. A watchdog opens it for writing after a deadline, so
  // that a reader caught in open() is let go and the test fails instead of hanging.
  {
    ASSERT_EQ(::mkfifo(pathBytes.constData(), 0644), 0);
    std::atomic<bool> done{false}, hung{false};
    std::thread watchdog([&] {
      if (testsupport::WaitFor([&] { return done.load(); }, std::chrono::seconds(10))) return;
      hung = true;
      while (!done) {
        const int fd = ::open(pathBytes.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        std::this_thread::yield();
      }
    });
    EXPECT_EQ(lang::AtStart({QStringLiteral("quillet")}, nullptr), TLanguage::Russian);
    {
      TReportDialog dialog(ExchangeLog);
      EXPECT_TRUE(dialog.CustomerEdit->text().isEmpty());
    }
    const QString kept = lang::Store(TLanguage::English);
    done = true;
    watchdog.join();
    EXPECT_FALSE(hung) << "a FIFO as quillet.conf blocked";
    EXPECT_TRUE(kept.startsWith(path)) << kept.toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(pathBytes.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::unlink(pathBytes.constData()), 0);
  }

  // Garbage: not used, not rewritten, neither by the about box nor by the report's dialog; each
  // says why in its error box.
  {
    const QByteArray garbage("\x01\xfe garbage [ui\nlanguage en\n\x00tail", 31);
    put(garbage);
    EXPECT_EQ(lang::Stored(), TLanguage::Russian);
    boxes.clear();
    AboutBox->LanguageBox->setCurrentIndex(1);
    emit AboutBox->LanguageBox->activated(1);
    QApplication::processEvents();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Cannot remember the language chosen!"));
    EXPECT_TRUE(boxes[0].detail.startsWith(path)) << boxes[0].detail.toStdString();
    Switch(TLanguage::Russian);
    {
      TReportDialog dialog(ExchangeLog);
      dialog.CustomerEdit->setText(QStringLiteral("Элеватор"));
      boxes.clear();
      dialog.accept();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, QStringLiteral("Не могу запомнить заказчика и проверяющего!"));
    }
    EXPECT_EQ(bytes(), garbage);
    ASSERT_TRUE(QFile::remove(path));
  }

  // A folder under that name: the choice cannot be kept, and the box says why.
  {
    ASSERT_TRUE(QDir().mkpath(path));
    boxes.clear();
    AboutBox->LanguageBox->setCurrentIndex(1);
    emit AboutBox->LanguageBox->activated(1);
    QApplication::processEvents();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].detail.contains(QString::fromLocal8Bit(::strerror(EISDIR))))
        << boxes[0].detail.toStdString();
    Switch(TLanguage::Russian);
    ASSERT_TRUE(QDir(path).removeRecursively());
  }

  // A file of other keys, comments and a quoted value: all of it stays, the choice is added.
  {
    put("; kept by hand\n[General]\nother=1\n\n[report]\ncustomer=\"A, \\\"B\\\"\"\n");
    EXPECT_TRUE(lang::Store(TLanguage::English).isEmpty());
    const QByteArray after = bytes();
    for (const char* line : {"; kept by hand\n", "other=1\n", "customer=\"A, \\\"B\\\"\"\n"})
      EXPECT_TRUE(after.contains(line)) << line << "\n" << after.toStdString();
    QSettings file(path, QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("ui/language")).toString(), QStringLiteral("en"));
    EXPECT_EQ(file.value(QStringLiteral("report/customer")).toString(), QStringLiteral("A, \"B\""));
    TReportDialog dialog(ExchangeLog);
    EXPECT_EQ(dialog.CustomerEdit->text(), QStringLiteral("A, \"B\""));
    dialog.EngineerEdit->setText(QStringLiteral("Петров, П. П."));
    dialog.accept();
    QSettings again(path, QSettings::IniFormat);
    EXPECT_EQ(again.value(QStringLiteral("report/engineer")).toString(),
              QStringLiteral("Петров, П. П."));
    EXPECT_EQ(lang::Stored(), TLanguage::English);
  }

  // A file as QSettings wrote it before is read as it was meant.
  {
    ASSERT_TRUE(QFile::remove(path));
    const QString customer = QStringLiteral("Элеватор «Северный», \"цех\" 1\\2\t@");
    {
      QSettings file(path, QSettings::IniFormat);
      file.setValue(QStringLiteral("report/customer"), customer);
      file.setValue(QStringLiteral("ui/language"), QStringLiteral("en"));
    }
    EXPECT_EQ(lang::Stored(), TLanguage::English);
    TReportDialog dialog(ExchangeLog);
    EXPECT_EQ(dialog.CustomerEdit->text(), customer) << bytes().toStdString();
  }
}

}  // namespace
