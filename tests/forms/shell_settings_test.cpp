// The port settings dialog and its file "Param.dat".

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <memory>

#include "forms/qt/UserSettings.h"
#include "forms/settings/Port_P.h"
#include "tests/forms/shell_fixture.h"
#include "tests/support/FileSizeLimit.h"

namespace {

// Drives the port settings dialog through its widgets and compares three views of the same
// five-byte record: the bytes of "Param.dat", the memory of PortParametrs and what the controls
// show. The bytes stand in the order speed, parity, stop bits, port position, network number. A
// case prepares the file first and calls Create() afterwards, because the dialog reads the file
// while it is constructed. Changes to the controls reach the record and the file only through the
// OK button. Errors are not thrown at the test but collected in boxes_, which grows until a test
// clears it.
class SettingsTest : public ShellTest {
 protected:
  // Creates the dialog as the program does at start (its creation handler reads the file) and
  // shows it as the tool bar would, without blocking.
  TForm3& Create() {
    // The new dialog is built, and reads the file, before the assignment destroys the previous
    // one. A reference from an earlier Create() dangles after this line, so loops take a new one
    // in each pass.
    form_ = std::make_unique<TForm3>();
    form_->show();
    return *form_;
  }

  // The three numbers are item positions in their groups, not stored bytes, and -1 means that no
  // button is chosen. An empty port text likewise means that no port is chosen.
  struct Shown {
    int speed, parity, stopBits;
    QString port, netNum;
  };
  // The result is filled by position, so the order here must follow the members of Shown. Swapping
  // two of the group indexes would still compile.
  static Shown ShownIn(const TForm3& f) {
    return {RadioGroupItemIndex(f.RadioGroup1), RadioGroupItemIndex(f.RadioGroup2),
            RadioGroupItemIndex(f.RadioGroup3), f.ComboBox1->currentText(), f.Edit1->text()};
  }

  // Copies the raw memory of the record, so later changes to the dialog do not alter the result.
  // Comparing it with file bytes holds only while the struct is exactly five bytes without
  // padding; a change of its layout fails these tests.
  static QByteArray RecordBytes(const TPortParametrs& p) {
    return QByteArray(reinterpret_cast<const char*>(&p), sizeof p);
  }

  // Owns the dialog under test. It is null until Create() is called, and a test may reset it to
  // simulate the end of the program.
  std::unique_ptr<TForm3> form_;
};

// The defaults are 08 00 00 01 00. Speed byte 8 is item 3, "19200", and port byte 1 is a position
// counted from zero, hence "COM 2".
TEST_F(SettingsTest, StartWithoutFileCreatesItWithDefaultsAndShowsThem) {
  ASSERT_FALSE(QFile::exists(ParamPath()));
  TForm3& f = Create();
  EXPECT_EQ(FileBytes(), Bytes({0x08, 0x00, 0x00, 0x01, 0x00}));
  // Start must both write the defaults and take them, so record and file are compared with each
  // other as well.
  EXPECT_EQ(RecordBytes(f.PortParametrs), FileBytes());
  const Shown s = ShownIn(f);
  EXPECT_EQ(s.speed, 3);
  EXPECT_EQ(f.RadioGroup1_3->text(), QStringLiteral("19200"));
  EXPECT_EQ(s.parity, 0);
  EXPECT_EQ(f.RadioGroup2_0->text(), QStringLiteral("Нет"));
  EXPECT_EQ(s.stopBits, 0);
  EXPECT_EQ(f.RadioGroup3_0->text(), QStringLiteral("1 стоп бит"));
  EXPECT_EQ(s.port, QStringLiteral("COM 2"));
  EXPECT_EQ(s.netNum, QStringLiteral("0"));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SettingsTest, DialogOffersItsItemsInOrder) {
  TForm3& f = Create();
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Настройка порта"));
  EXPECT_EQ(f.RadioGroup1->title(), QStringLiteral("Скорость"));
  EXPECT_EQ(f.RadioGroup2->title(), QStringLiteral("Паритет"));
  EXPECT_EQ(f.RadioGroup3->title(), QStringLiteral("Стоповые биты"));
  EXPECT_EQ(f.GroupBox1->title(), QStringLiteral("Сет. номер"));
  EXPECT_EQ(f.GroupBox2->title(), QStringLiteral("Порт"));
  const QStringList rates = {"2400", "4800", "9600", "19200", "38400", "57600", "115200"};
  const QStringList parities = {"Нет", "Чет", "Нечет"};
  const QStringList stops = {"1 стоп бит", "1.5 стоп бита", "2 стоп бита"};
  // Collects the captions in child order, which is the order in which the buttons were added to
  // the group. Item indexes elsewhere in these tests rely on that same order.
  auto texts = [](QGroupBox* g) {
    QStringList t;
    for (auto* b : g->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) t << b->text();
    return t;
  };
  EXPECT_EQ(texts(f.RadioGroup1), rates);
  EXPECT_EQ(texts(f.RadioGroup2), parities);
  EXPECT_EQ(texts(f.RadioGroup3), stops);
  ASSERT_EQ(f.ComboBox1->count(), 19);
  // The list position is one less than the number in the text: position 0 is "COM 1" and position
  // 18 is "COM 19".
  for (int i = 0; i < 19; ++i) EXPECT_EQ(f.ComboBox1->itemText(i), QStringLiteral("COM %1").arg(i + 1));
  EXPECT_TRUE(f.ComboBox1->isEditable());
  EXPECT_EQ(f.BitBtn1->text(), QStringLiteral("OK"));
  EXPECT_TRUE(f.BitBtn1->isDefault());
  EXPECT_FALSE(f.BitBtn1->icon().isNull());
}

// Choices made in the dialog, then "OK": the bytes of the file and of PortParametrs.
struct Choice {
  // These are item positions to select. Only the port position is stored unchanged: speed item 6
  // becomes byte 0x0C, and parity items 1 and 2 become bytes 2 and 1.
  int speed, parity, stopBits, port;
  const char* netNum;
  // The expected bytes in file order. They are kept as int because values such as 0xFF would be a
  // narrowing error in a list of signed char.
  std::vector<int> stored;
};

TEST_F(SettingsTest, OkStoresTheChoicesAsFiveBytes) {
  const Choice cases[] = {
      {6, 2, 2, 2, "7", {0x0C, 0x01, 0x02, 0x02, 0x07}},  // "115200", "Нечет" (odd), 2 stop bits, COM 3
      {0, 1, 1, 0, "0", {0x04, 0x02, 0x01, 0x00, 0x00}},  // "2400", "Чет" (even), 1.5 stop bits, COM 1
      {1, 0, 0, 18, "255", {0x05, 0x00, 0x00, 0x12, 0xFF}},
      {2, 0, 0, 4, "300", {0x06, 0x00, 0x00, 0x04, 0x2C}},  // 300 keeps its low 8 bits: 44
      {4, 0, 0, 1, "-1", {0x09, 0x00, 0x00, 0x01, 0xFF}},
      {5, 0, 0, 1, " 12 ", {0x0B, 0x00, 0x00, 0x01, 0x0C}},
      {3, 0, 0, 1, "+256", {0x08, 0x00, 0x00, 0x01, 0x00}},
  };
  for (const Choice& c : cases) {
    SCOPED_TRACE(c.netNum);
    // The previous case left its own choices in the file. Without it the dialog starts from the
    // defaults again, so a case cannot pass on values carried over.
    QFile::remove(ParamPath());
    TForm3& f = Create();
    // The button is found by object name, made from the group and the item: speed 6 gives
    // "RadioGroup1_6". Clicking a button that is already chosen leaves it chosen, so cases may
    // repeat a default.
    f.findChild<QRadioButton*>(QStringLiteral("RadioGroup1_%1").arg(c.speed))->click();
    f.findChild<QRadioButton*>(QStringLiteral("RadioGroup2_%1").arg(c.parity))->click();
    f.findChild<QRadioButton*>(QStringLiteral("RadioGroup3_%1").arg(c.stopBits))->click();
    f.ComboBox1->setCurrentIndex(c.port);
    f.Edit1->setText(QString::fromUtf8(c.netNum));
    QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
    QByteArray want;
    for (int b : c.stored) want.append(static_cast<char>(b));
    // For the first case the click must yield 0C 01 02 02 07, both on disk and in memory.
    EXPECT_EQ(FileBytes(), want);
    EXPECT_EQ(RecordBytes(f.PortParametrs), want);
    EXPECT_FALSE(f.isVisible());
    // Being hidden alone does not tell OK from the title bar; the result code does, since closing
    // by the title bar gives Rejected.
    EXPECT_EQ(f.result(), QDialog::Accepted);
  }
  EXPECT_TRUE(boxes_.empty());
}

// The dialog lists none, even, odd while the stored bytes run none, odd, even. Item and byte
// therefore cross over: byte 1 is shown as item 2 and byte 2 as item 1.
TEST_F(SettingsTest, ParityIsShownByWhatTheStoredByteMeans) {
  // Stored byte: 0 none, 1 odd, 2 even (the port's own ordinals).
  const struct {
    int stored;
    int item;
    const char* text;
  } cases[] = {{0, 0, "Нет"}, {1, 2, "Нечет"}, {2, 1, "Чет"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile(Bytes({0x08, c.stored, 0x00, 0x01, 0x00}));
    TForm3& f = Create();
    const int item = RadioGroupItemIndex(f.RadioGroup2);
    EXPECT_EQ(item, c.item);
    // Stops here when nothing is chosen, because -1 would index outside the button list on the
    // next line.
    ASSERT_GE(item, 0);
    EXPECT_EQ(f.RadioGroup2->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)[item]->text(),
              QString::fromUtf8(c.text));
    EXPECT_EQ(f.PortParametrs.Parity, static_cast<TParity>(c.stored));
    // Checks the way back as well: the item that is shown must give the stored byte again, or OK
    // without a change would turn odd into even.
    EXPECT_EQ(paramdat::ParityOfItem(c.item), static_cast<TParity>(c.stored));
  }
}

// A file written by hand or by another tool: every value outside what the dialog offers is shown
// as "nothing chosen", and "OK" without a choice keeps it.
TEST_F(SettingsTest, ValuesTheDialogDoesNotOfferSelectNothingAndAreKept) {
  // Each row holds the bytes on disk, what the controls then show, and the bytes after OK. The
  // last two differ from the first in meaning only for the port, where position 0x13 becomes 0xFF.
  const struct {
    std::vector<int> file;
    Shown shown;
    std::vector<int> afterOk;
  } cases[] = {
      // 14400 bit/s is a rate of the port but not an item.
      {{0x07, 0x00, 0x00, 0x00, 0x01}, {-1, 0, 0, "COM 1", "1"}, {0x07, 0x00, 0x00, 0x00, 0x01}},
      // mark parity, beyond-the-list values
      {{0x08, 0x03, 0x00, 0x01, 0x00}, {3, -1, 0, "COM 2", "0"}, {0x08, 0x03, 0x00, 0x01, 0x00}},
      {{0x0D, 0x05, 0x03, 0x01, 0x02}, {-1, -1, -1, "COM 2", "2"}, {0x0D, 0x05, 0x03, 0x01, 0x02}},
      {{0xFF, 0xFF, 0xFF, 0x12, 0x09}, {-1, -1, -1, "COM 19", "9"}, {0xFF, 0xFF, 0xFF, 0x12, 0x09}},
      // port position 19 is beyond "COM 19": no item, stored as "no port chosen"
      {{0x08, 0x00, 0x00, 0x13, 0x00}, {3, 0, 0, "", "0"}, {0x08, 0x00, 0x00, 0xFF, 0x00}},
      {{0x08, 0x00, 0x00, 0xFF, 0x00}, {3, 0, 0, "", "0"}, {0x08, 0x00, 0x00, 0xFF, 0x00}},
  };
  for (const auto& c : cases) {
    QByteArray file;
    for (int b : c.file) file.append(static_cast<char>(b));
    // A failure names its case by the file's bytes, for example "08 03 00 01 00".
    SCOPED_TRACE(file.toHex(' ').toStdString());
    WriteFile(file);
    TForm3& f = Create();
    // Reading takes the bytes as they are, even those with no item. It is OK that turns port byte
    // 0x13 into 0xFF, not the loading.
    EXPECT_EQ(RecordBytes(f.PortParametrs), file);
    const Shown s = ShownIn(f);
    EXPECT_EQ(s.speed, c.shown.speed);
    EXPECT_EQ(s.parity, c.shown.parity);
    EXPECT_EQ(s.stopBits, c.shown.stopBits);
    EXPECT_EQ(s.port, c.shown.port);
    EXPECT_EQ(s.netNum, c.shown.netNum);
    // No control was touched. A group with no choice must leave its byte alone rather than store
    // some default in its place.
    f.BitBtn1->click();
    QByteArray want;
    for (int b : c.afterOk) want.append(static_cast<char>(b));
    EXPECT_EQ(FileBytes(), want);
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SettingsTest, LongerFileUsesFirstFiveBytesAndOkRewritesItAsFive) {
  WriteFile(Bytes({0x0C, 0x01, 0x02, 0x02, 0x07, 0xAA, 0xBB, 0xCC}));
  TForm3& f = Create();
  EXPECT_EQ(RecordBytes(f.PortParametrs), Bytes({0x0C, 0x01, 0x02, 0x02, 0x07}));
  const Shown s = ShownIn(f);
  EXPECT_EQ(s.speed, 6);
  EXPECT_EQ(s.parity, 2);
  EXPECT_EQ(s.stopBits, 2);
  EXPECT_EQ(s.port, QStringLiteral("COM 3"));
  EXPECT_EQ(s.netNum, QStringLiteral("7"));
  // The three extra bytes are still there after reading; only OK cuts the file down to five.
  EXPECT_EQ(FileBytes().size(), 8) << "reading leaves the file alone";
  f.BitBtn1->click();
  EXPECT_EQ(FileBytes(), Bytes({0x0C, 0x01, 0x02, 0x02, 0x07}));
}

// The expected values are list positions, so "COM 5" gives 4. "com 7" gives 6, as letter case does
// not matter, and 255 stands for no port.
TEST_F(SettingsTest, TypedPortTextIsNoPortUnlessItNamesAnItem) {
  const struct {
    const char* typed;
    int name;
  } cases[] = {{"COM 44", 255}, {"/dev/ttyUSB0", 255}, {"", 255}, {"COM 5", 4}, {"com 7", 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TForm3& f = Create();
    f.ComboBox1->setFocus();
    // The file is not reset between cases, so the field opens with whatever port the previous case
    // stored. Selecting it all lets the typed text replace it.
    f.ComboBox1->lineEdit()->selectAll();
    QTest::keyClicks(f.ComboBox1->lineEdit(), QString::fromUtf8(c.typed));
    // Typing an empty string sends no keys and would leave the old text in place, so this case
    // clears the field itself.
    if (*c.typed == '\0') f.ComboBox1->lineEdit()->clear();
    EXPECT_EQ(f.ComboBox1->count(), 19);
    f.BitBtn1->click();
    EXPECT_EQ(f.PortParametrs.Name, c.name);
    // at() returns a char, which may be signed. Without the cast 0xFF would compare as -1 and not
    // as 255.
    EXPECT_EQ(static_cast<uint8_t>(FileBytes().at(3)), c.name);
    EXPECT_EQ(f.ComboBox1->count(), 19) << "typed texts are not added to the list";
  }
}

TEST_F(SettingsTest, NetworkNumberThatIsNoIntegerShowsErrorAndKeepsTheFile) {
  // Letters, nothing, trailing letters, a fraction, hexadecimal notation and a number too large
  // for an int are all refused as a whole; no leading digits are used.
  for (const char* text : {"abc", "", "12a", "1.5", "0x10", "99999999999"}) {
    SCOPED_TRACE(text);
    // The boxes of earlier cases would otherwise add to the count of exactly one that is expected
    // below.
    boxes_.clear();
    WriteFile(Bytes({0x08, 0x00, 0x00, 0x01, 0x05}));
    TForm3& f = Create();
    // Speed and port are changed to valid values on purpose. They must not be stored either when
    // the network number is refused, so the record is taken whole or not at all.
    f.RadioGroup1_6->click();
    f.ComboBox1->setCurrentIndex(4);
    f.Edit1->setText(QString::fromUtf8(text));
    f.BitBtn1->click();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, dialogs::Kind::RunTimeError);
    // The message quotes the text that was refused.
    EXPECT_TRUE(boxes_[0].text.contains(QString::fromUtf8(text)));
    EXPECT_EQ(FileBytes(), Bytes({0x08, 0x00, 0x00, 0x01, 0x05}));
    // Nothing was taken: the settings in force are still the file's.
    EXPECT_EQ(RecordBytes(f.PortParametrs), Bytes({0x08, 0x00, 0x00, 0x01, 0x05}));
    EXPECT_FALSE(f.isVisible()) << "the dialog closes after OK in every case";
  }
}

TEST_F(SettingsTest, ClosingByTitleBarStoresNothingAndKeepsTheChangedControls) {
  TForm3& f = Create();
  const QByteArray before = FileBytes();
  // Item 0 is stored as byte 4, which appears only in the last check, after OK.
  f.RadioGroup1_0->click();
  f.Edit1->setText(QStringLiteral("9"));
  f.close();
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(f.result(), QDialog::Rejected);
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(RecordBytes(f.PortParametrs), before);
  // Showing the dialog again does not read the file; the controls of the same object keep what was
  // set before it was closed.
  f.show();
  EXPECT_EQ(RadioGroupItemIndex(f.RadioGroup1), 0) << "the next showing presents the change";
  EXPECT_EQ(f.Edit1->text(), QStringLiteral("9"));
  // A later OK stores it.
  f.BitBtn1->click();
  EXPECT_EQ(FileBytes(), Bytes({0x04, 0x00, 0x00, 0x01, 0x09}));
}

TEST_F(SettingsTest, KeyboardAloneChoosesAndStores) {
  TForm3& f = Create();
  f.activateWindow();
  // Key focus needs an active window, so the test waits for the window system before it sends
  // keys.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  f.RadioGroup1_3->setFocus();
  QTest::keyClick(f.RadioGroup1_3, Qt::Key_Down);  // arrows move the choice in a group
  // One step down from item 3 is item 4, whose byte is 0x09 in the stored result.
  EXPECT_EQ(RadioGroupItemIndex(f.RadioGroup1), 4);
  f.Edit1->setFocus();
  f.Edit1->selectAll();
  QTest::keyClicks(f.Edit1, QStringLiteral("42"));
  // The line edit does not consume Return for itself, so the dialog passes it to OK. The typed 42
  // is stored as 0x2A.
  QTest::keyClick(f.Edit1, Qt::Key_Return);  // the default button
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(FileBytes(), Bytes({0x09, 0x00, 0x00, 0x01, 0x2A}));
}

TEST_F(SettingsTest, TabWalksTheGroupsTheFieldsAndOk) {
  TForm3& f = Create();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  // The walk starts inside the speed group. The expected stops depend on the default file: parity
  // and stop bits are zero there, so the first button of both groups is the chosen one.
  f.RadioGroup1_3->setFocus();
  // One stop per group of radio buttons: its chosen item.
  const QWidget* order[] = {f.RadioGroup2_0, f.RadioGroup3_0, f.Edit1, f.ComboBox1, f.BitBtn1};
  for (const QWidget* next : order) {
    // The key goes to whichever widget has the focus now, so a wrong stop also shifts the steps
    // after it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    const QWidget* focus = QApplication::focusWidget();
    // An editable combo box hands its focus to its line edit.
    if (focus != nullptr && focus->parentWidget() == f.ComboBox1) focus = f.ComboBox1;
    EXPECT_EQ(focus, next) << (focus ? focus->objectName().toStdString() : "none") << " for " << next->objectName().toStdString();
  }
}

// A missing file is replaced by the defaults, but one that exists and cannot be read as five bytes
// is not: it gives an error and a record of zeros, and is not repaired.
TEST_F(SettingsTest, DamagedOrInaccessibleFileAtStartShowsErrorAndStartsWithZeros) {
  const struct {
    const char* what;
    std::function<void()> make;
    bool untouched;  // the file is left as it was
  } cases[] = {
      {"directory", [] { ASSERT_TRUE(QDir::current().mkdir("Param.dat")); }, false},
      {"short file", [] { WriteFile(Bytes({0x08, 0x00, 0x00})); }, true},
      {"empty file", [] { WriteFile({}); }, true},
      {"fifo", [] { ASSERT_EQ(::mkfifo("Param.dat", 0644), 0); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.clear();
    // The previous case may have left a directory, a plain file or a FIFO. rmdir handles only the
    // first and remove the other two, so both are tried and a failure of either is of no interest.
    QDir().rmdir(QStringLiteral("Param.dat"));
    QFile::remove(ParamPath());
    c.make();
    // (a FIFO is not read here: opening it for reading would wait for a writer)
    const QByteArray before = c.untouched ? FileBytes() : QByteArray();
    TForm3& f = Create();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, dialogs::Kind::RunTimeError);
    EXPECT_TRUE(boxes_[0].text.contains(QStringLiteral("Param.dat")));
    // Zeros are not the defaults of a first start, which have speed 0x08 and port 0x01.
    EXPECT_EQ(RecordBytes(f.PortParametrs), Bytes({0, 0, 0, 0, 0}));
    // The controls show the settings in force.
    const Shown s = ShownIn(f);
    // Byte 0 is not among the offered speeds, so no speed is chosen, while 0 is a valid parity,
    // stop bits and port position.
    EXPECT_EQ(s.speed, -1);
    EXPECT_EQ(s.parity, 0);
    EXPECT_EQ(s.port, QStringLiteral("COM 1"));
    EXPECT_EQ(s.netNum, QStringLiteral("0"));
    if (c.untouched) {
      EXPECT_EQ(FileBytes(), before);
    }
  }
  QFile::remove(ParamPath());
}

TEST_F(SettingsTest, StoringIntoADirectoryShowsErrorAndCloses) {
  TForm3& f = Create();
  // The dialog has to start with a good file, so the directory takes its place only now. The one
  // error box then comes from storing, not from reading.
  ASSERT_TRUE(QFile::remove(ParamPath()));
  ASSERT_TRUE(QDir::current().mkdir("Param.dat"));
  f.Edit1->setText(QStringLiteral("3"));
  f.BitBtn1->click();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].kind, dialogs::Kind::RunTimeError);
  EXPECT_FALSE(f.isVisible());
  EXPECT_TRUE(QFileInfo(ParamPath()).isDir());
}

// A write that fails half-way (here: a file size limit of two bytes, as a full disk would stop
// it) leaves the old file whole and the settings in force as the file has them.
TEST_F(SettingsTest, StoringThatFailsHalfWayKeepsTheOldFileAndSettings) {
  // Speed byte 0x0C is already item 6, so the click below changes nothing. The network number, 7
  // to 8, is what tells old settings from new.
  WriteFile(Bytes({0x0C, 0x02, 0x00, 0x02, 0x07}));
  TForm3& f = Create();
  f.RadioGroup1_6->click();
  f.Edit1->setText(QStringLiteral("8"));

  {
    // Two bytes are less than the five of a record, so the write stops part of the way. The block
    // ends the limit before the checks and the second attempt.
    const testsupport::FileSizeLimit limit(2);
    ASSERT_TRUE(limit.ok());
    f.BitBtn1->click();
  }

  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].kind, dialogs::Kind::RunTimeError);
  EXPECT_EQ(FileBytes(), Bytes({0x0C, 0x02, 0x00, 0x02, 0x07}));
  EXPECT_EQ(RecordBytes(f.PortParametrs), Bytes({0x0C, 0x02, 0x00, 0x02, 0x07}));
  // The directory listing would also show a partly written file under another name.
  EXPECT_EQ(QDir::current().entryList(QDir::Files), QStringList{QStringLiteral("Param.dat")})
      << "no temporary file is left behind";

  // Without the limit the same choices are stored and taken.
  f.show();
  // The failed OK closed the dialog but left the controls alone, so the 8 is still there to be
  // stored.
  f.BitBtn1->click();
  EXPECT_EQ(FileBytes(), RecordBytes(f.PortParametrs));
  EXPECT_EQ(f.PortParametrs.NetNum, 8);
}

// Permission cases mean nothing to the superuser, who may read and write anything.
TEST_F(SettingsTest, WriteProtectedFileIsReadAndNotOverwritten) {
  WriteFile(Bytes({0x0C, 0x02, 0x00, 0x02, 0x07}));
  ASSERT_EQ(::chmod("Param.dat", 0444), 0);
  // Asks the system instead of comparing user ids: if writing is still allowed after the chmod,
  // the error expected below could not occur.
  if (::access("Param.dat", W_OK) == 0) GTEST_SKIP() << "running with rights to write anything";
  TForm3& f = Create();
  // Write protection matters only when storing, so the start reports nothing.
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(RecordBytes(f.PortParametrs), Bytes({0x0C, 0x02, 0x00, 0x02, 0x07}));
  f.Edit1->setText(QStringLiteral("8"));
  f.BitBtn1->click();
  ASSERT_EQ(boxes_.size(), 1u) << "storing reports that it cannot write";
  EXPECT_EQ(FileBytes(), Bytes({0x0C, 0x02, 0x00, 0x02, 0x07}));
}

TEST_F(SettingsTest, UnreadableFileShowsErrorAndIsLeftAlone) {
  WriteFile(Bytes({0x0C, 0x02, 0x00, 0x02, 0x07}));
  ASSERT_EQ(::chmod("Param.dat", 0000), 0);
  if (::access("Param.dat", R_OK) == 0) GTEST_SKIP() << "running with rights to read anything";
  TForm3& f = Create();
  ASSERT_EQ(boxes_.size(), 1u);
  // As with a damaged file, the settings in force are zeros and not the bytes that could not be
  // read.
  EXPECT_EQ(RecordBytes(f.PortParametrs), Bytes({0, 0, 0, 0, 0}));
  ::chmod("Param.dat", 0644);
  // The rights were given back first because FileBytes() returns an empty array when it cannot
  // open the file.
  EXPECT_EQ(FileBytes(), Bytes({0x0C, 0x02, 0x00, 0x02, 0x07}));
}

// The text is read as a whole int and then cut to a byte: 300 - 256 = 44, -1 becomes 255 and -255
// becomes 1. Both ends of the int range are accepted, giving 255 and 0.
TEST(ParamDat, NetworkNumberTextKeepsItsLowEightBits) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"0", 0},     {"1", 1},      {"255", 255},    {"256", 0},
               {"300", 44},  {"-1", 255},   {"-256", 0},     {"-255", 1},
               {"007", 7},   {"+5", 5},     {" 12", 12},     {"2147483647", 255},
               {"-2147483648", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(paramdat::NetNumFromText(QString::fromUtf8(c.text)), c.value) << c.text;
  }
  // Refused are blank texts, inner spaces, both hexadecimal notations, one above the largest int,
  // and digits other than 0 to 9. A leading space is allowed, as the list above shows.
  for (const char* bad : {"", " ", "abc", "1 2", "0x1F", "$1F", "2147483648", "١٢"}) {
    EXPECT_THROW(paramdat::NetNumFromText(QString::fromUtf8(bad)), std::invalid_argument) << bad;
  }
}

TEST(ParamDat, ItemsAndValuesMapBothWays) {
  // The index is the item and the value its stored byte. The values have gaps, for example 7 and
  // 10, so neither can be computed from the other by an offset.
  const int speeds[] = {4, 5, 6, 8, 9, 11, 12};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(static_cast<int>(paramdat::SpeedOfItem(i)), speeds[i]);
    EXPECT_EQ(paramdat::SpeedItem(static_cast<TBaudRate>(speeds[i])), i);
  }
  // These are the gaps and both outer ends. An unknown byte gives -1, which the dialog shows as
  // nothing chosen.
  for (int v : {0, 1, 2, 3, 7, 10, 13, 255}) EXPECT_EQ(paramdat::SpeedItem(static_cast<TBaudRate>(v)), -1) << v;
  EXPECT_EQ(paramdat::ParityOfItem(1), TParity::ptEVEN);
  EXPECT_EQ(paramdat::ParityOfItem(2), TParity::ptODD);
  for (int v : {3, 4, 5, 255}) EXPECT_EQ(paramdat::ParityItem(static_cast<TParity>(v)), -1) << v;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(paramdat::StopBitsItem(paramdat::StopBitsOfItem(i)), i);
    EXPECT_EQ(paramdat::ParityItem(paramdat::ParityOfItem(i)), i);
  }
  for (int v : {3, 255}) EXPECT_EQ(paramdat::StopBitsItem(static_cast<TStopbits>(v)), -1) << v;
  // The two directions fail differently: an unknown byte is an expected input and gives -1, but an
  // item outside the list throws. A group with nothing chosen has index -1, so it must be checked
  // before it is converted.
  EXPECT_THROW(paramdat::SpeedOfItem(7), std::out_of_range);
  EXPECT_THROW(paramdat::ParityOfItem(-1), std::out_of_range);
}

}  // namespace

// «Эхо линии» is kept in the user's settings file, never in Param.dat (whose five bytes other
// programs read), is what the windows open their ports with, and is offered again next time.
TEST_F(SettingsTest, TheLineEchoIsKeptInTheUsersSettingsNotInParamDat) {
  TForm3& f = Create();
  EXPECT_EQ(f.EchoBox->currentIndex(), 0);  // «авто» until chosen otherwise
  EXPECT_EQ(f.EchoBox->accessibleName(), QStringLiteral("Эхо линии"));
  const QByteArray before = FileBytes();
  f.EchoBox->setCurrentIndex(2);  // «есть»
  QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
  // Only the echo was changed, so OK must leave the five bytes exactly as they were.
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(f.LineEcho, TEchoMode::On);
  EXPECT_EQ(usersettings::Value(QString::fromLatin1(TForm3::kEchoKey)), QStringLiteral("on"));
  // Destroys the dialog so that the next one cannot inherit the choice from memory and has to read
  // it from the user's settings.
  form_.reset();
  EXPECT_EQ(Create().EchoBox->currentIndex(), 2);
  EXPECT_EQ(form_->LineEcho, TEchoMode::On);
  // Back to «авто», as the other tests of this program expect.
  form_->EchoBox->setCurrentIndex(0);
  QTest::mouseClick(form_->BitBtn1, Qt::LeftButton);
  EXPECT_EQ(usersettings::Value(QString::fromLatin1(TForm3::kEchoKey)), QStringLiteral("auto"));
  EXPECT_TRUE(boxes_.empty());
}
