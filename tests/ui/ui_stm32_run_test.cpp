// Runs of the firmware page on a simulated STM32 chip, through the window: a
// write leaves the file on the chip, "Проверка" compares it, a read-protected
// chip is unprotected only when the user says yes, every run ends with the
// command's closing line, and the wiring of the DTR and RTS lines kept in the
// profile goes with every run.
#include <QMessageBox>
#include <QtTest>
#include <atomic>
#include <thread>
#include <vector>

#include "report/history.h"
#include "report/stopped_text.h"
#include "sim/pty_board.h"
#include "sim/stm32_sim.h"
#include "ui/board_job_dialog.h"
#include "ui/boot_lines_dialog.h"
#include "ui_fixture.h"

namespace corvane {

using testing::Find;
using testing::FirmwareControls;
using testing::LogTexts;
using testing::TempProfile;

namespace {

// An upper limit, not a delay: the QTRY waits end as soon as their condition holds, so only a run
// that hangs costs the full 60 seconds.
constexpr int kRunLimitMs = 60000;
constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kFileStart = 0x08000400;  // an application, after the bootloader's kilobyte
// Must stay a multiple of 16, since WriteStm32File writes whole records. The expected log lines
// spell out the size and the range (1024 байта, 0x08000400-0x080007FF), so a change here means
// changing those texts too.
constexpr size_t kFileBytes = 1024;

// The cast wraps at 256: byte 0 is 0x11, byte 1 is 0x14, and byte 80 (17 + 240 = 257) is 0x01. As
// 3 is odd, 256 bytes in a row take every value once, so the pattern repeats in each 256-byte
// block and one byte of each block (the first is byte 250) equals erased flash, 0xFF.
uint8_t FileByte(size_t i) {
  return uint8_t(0x11 + i * 3);
}

// One Intel HEX line: count, address high byte first, type, data, checksum. The count is a single
// byte, so data may hold at most 255 bytes.
QByteArray Record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes = {uint8_t(data.size()), uint8_t(address >> 8), uint8_t(address),
                                type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : bytes)
    sum += b;
  // The checksum is the two's complement of the sum, so that all bytes of the record add up to 0
  // modulo 256. For Record(4, 0, {0x08, 0x00}) the bytes 02 00 00 04 08 00 sum to 0x0E and the
  // checksum is 0xF2, giving ":020000040800F2".
  bytes.push_back(uint8_t(-sum));
  QByteArray line = ":";
  for (uint8_t b : bytes)
    line += QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
  return line + "\n";
}

// Bytes of FileByte at kFileStart, in records of 16 bytes.
void WriteStm32File(const QString& path, size_t bytes = kFileBytes) {
  QFile file(path);
  // A QVERIFY that fails here returns from this helper only: the test is marked as failed, but its
  // caller goes on.
  QVERIFY(file.open(QIODevice::WriteOnly));
  // Data records carry only the low 16 bits of an address, so this type 4 record sets the upper
  // half, 0x0800, first. It is written once, which holds while the data stays below 0x08010000,
  // that is up to 0xFC00 bytes from kFileStart.
  file.write(Record(4, 0, {0x08, 0x00}));
  // 1024 bytes make 64 records, the first at 0x0400 and the last at 0x07F0. The inner loop always
  // takes 16 bytes, so a size that is no multiple of 16 would be rounded up.
  for (size_t at = 0; at < bytes; at += 16) {
    std::vector<uint8_t> data;
    for (size_t i = at; i < at + 16; ++i)
      data.push_back(FileByte(i));
    file.write(Record(0, uint16_t((kFileStart + at) & 0xFFFF), data));
  }
  file.write(":00000001FF\n");
}

// The flash of a chip that holds the file (erased elsewhere).
std::vector<uint8_t> FlashHoldingTheFile(size_t bytes = kFileBytes) {
  // The image starts at kFlash, not at kFileStart: the first 0x400 bytes stay 0xFF and the file
  // follows. With 1024 bytes the image is 2048 bytes long and ends with the file.
  std::vector<uint8_t> flash(kFileStart - kFlash + bytes, 0xFF);
  for (size_t i = 0; i < bytes; ++i)
    flash[kFileStart - kFlash + i] = FileByte(i);
  return flash;
}

// Compares with the FileByte pattern itself, not with a file on disk, and covers the first
// kFileBytes only, also when a longer file was used. The chip's board has to be stopped first, as
// its thread works on the same engine.
bool HoldsTheFile(const sim::Stm32SimEngine& chip) {
  for (size_t i = 0; i < kFileBytes; ++i)
    if (chip.MemoryByte(kFileStart + uint32_t(i)) != FileByte(i)) return false;
  return true;
}

// With no history yet this gives an empty entry, so the caller's check of the verdict or operation
// fails instead of back() being called on an empty vector.
HistoryEntry LastHistoryLine() {
  const std::vector<HistoryEntry> entries = ReadHistory(HistoryFilePath());
  return entries.empty() ? HistoryEntry{} : entries.back();
}

// A simulated chip on a port of the profile's port map, served from a thread.
class Stm32Board {
 public:
  // The thread starts last, when the members it uses and port_ are set. If the pseudo terminal or
  // the port number can't be had, port_ stays 0 and nothing is served, which a test sees as port()
  // not being above 0.
  explicit Stm32Board(sim::Stm32SimConfig config, int portNumber = 0) : engine_(std::move(config)) {
    if (!pty_.Create()) return;
    port_ = pty_.Register(portNumber);
    if (port_ > 0) thread_ = std::thread([this] { sim::ServeStm32Sim(pty_, engine_, stop_); });
  }
  // Joins the thread before the members it works on go away. After a test's own Stop() this is a
  // second call, when the thread is no longer joinable and only the unregistering is repeated.
  // Copying is ruled out because the thread holds this object's address.
  ~Stm32Board() { Stop(); }
  Stm32Board(const Stm32Board&) = delete;
  Stm32Board& operator=(const Stm32Board&) = delete;

  int port() const { return port_; }
  // Stops serving and frees the port number; the chip may be looked at then.
  const sim::Stm32SimEngine& Stop() {
    // The flag has to be set before the join, as it is what tells the serving loop to end. Once
    // joined, the thread no longer touches the engine, so the returned reference can be read
    // without a lock.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    pty_.Unregister();
    return engine_;
  }
  // Before anything was served.
  const sim::Stm32SimEngine& engine() const { return engine_; }

 private:
  sim::PtyBoard pty_;
  sim::Stm32SimEngine engine_;
  // Set by the test's thread and read by the serving thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  int port_ = 0;
};

// A chip on a port of the system, a profile that names it and the file, and
// the program's window over both.
struct Stm32Window {
  explicit Stm32Window(sim::Stm32SimConfig config, size_t fileBytes = kFileBytes)
      : chip(std::move(config)) {
    // The members are all built before this body runs, so the chip already has its port number.
    // The file and both settings are in the profile before App and MainWindow are made over it.
    const QString file = profile.path() + "/app.hex";
    WriteStm32File(file, fileBytes);
    profile.Set("Config/FirmwareFile", file);
    profile.Set("Config/FirmwarePort", chip.port());
    app = std::make_unique<App>();
    dialog = std::make_unique<MainWindow>(*app, nullptr, false);
  }
  FirmwarePage& page() { return dialog->firmwarePage(); }
  QString Log() const { return LogTexts(*dialog).join(" | "); }

  // The order of these members matters. The profile comes first because the chip registers in its
  // port map. Destruction runs backwards: the window goes before the App it refers to, then the
  // chip's thread is stopped, and the profile goes last.
  TempProfile profile;
  Stm32Board chip;
  std::unique_ptr<App> app;
  std::unique_ptr<MainWindow> dialog;
};

}  // namespace

// Qt Test runs each private slot as a test; one with a _data partner runs once for each row that
// partner adds. Tests that run a job build their own Stm32Window each time, so no row sees the
// settings, log or chip of another.
class UiStm32RunTest : public QObject {
  Q_OBJECT
 private slots:
  void writeLeavesTheFileOnTheChip();
  void verifyComparesTheChipWithTheFile_data();
  void verifyComparesTheChipWithTheFile();
  void protectionIsRemovedOnlyWhenTheUserSaysYes_data();
  void protectionIsRemovedOnlyWhenTheUserSaysYes();
  void storedBootLinesGoWithTheRun_data();
  void storedBootLinesGoWithTheRun();
  void bootLinesDialogStoresOnlyStepsThatCanBePlayed();
  void backupWrittenBackToABlankChipVerifies();
  void eraseIsAskedForNamingWhatGoes_data();
  void eraseIsAskedForNamingWhatGoes();
  void boardJobDialogTakesOnlyWhatCanBeRun();
  void stopEndsEachRunInTheCommandsWords_data();
  void stopEndsEachRunInTheCommandsWords();
};

void UiStm32RunTest::writeLeavesTheFileOnTheChip() {
  Stm32Window window({});
  QVERIFY(window.chip.port() > 0);
  const FirmwareControls fw(window.page());
  QVERIFY(fw.writeButton->isEnabled());
  fw.writeButton->click();
  // The wait keeps the event loop turning, so the run can report to the window. It checks the
  // count at once, so it relies on click() having raised jobRunning before returning; otherwise it
  // would end before the run began.
  QTRY_COMPARE_WITH_TIMEOUT(window.page().jobRunning, 0, kRunLimitMs);

  const QStringList lines = LogTexts(*window.dialog);
  // The identification comes first, as it always did; the write follows it.
  const qsizetype identified = lines.indexOf("Версия бутлоадера 2.2, PID 0x0410 (Medium density)");
  // indexOf gives -1 for a missing line, so "> 0" demands both that the line is there and that
  // something was logged before it.
  QVERIFY2(identified > 0 && lines.at(identified + 1).startsWith("Объём FLASH"),
           qPrintable(window.Log()));
  // The order at the end of the log is fixed: "Успешно" is the last line but one and the "Итог: "
  // line closes the run. The size check comes first because at() needs a valid index.
  QVERIFY2(lines.size() >= 2 && lines.at(lines.size() - 2) == "Успешно", qPrintable(window.Log()));
  QVERIFY2(lines.back().startsWith("Итог: ") &&
               lines.back().contains(", записано 1024 байта, проверено 1024 байта за "),
           qPrintable(window.Log()));
  QVERIFY(HoldsTheFile(window.chip.Stop()));

  const HistoryEntry entry = LastHistoryLine();
  QCOMPARE(entry.program, "desktop");
  QCOMPARE(entry.operation, "write");
  QCOMPARE(entry.verdict, "succeeded");
  QCOMPARE(entry.bytesWritten, uint64_t(kFileBytes));
  QCOMPARE(entry.bytesVerified, uint64_t(kFileBytes));
  QVERIFY(!entry.chip.empty());
}

void UiStm32RunTest::verifyComparesTheChipWithTheFile_data() {
  QTest::addColumn<int>("changedByte");  // -1: the chip holds the file as it is
  QTest::newRow("the file") << -1;
  QTest::newRow("a bit changed behind the window's back") << 0x123;
}

void UiStm32RunTest::verifyComparesTheChipWithTheFile() {
  QFETCH(int, changedByte);
  sim::Stm32SimConfig config;
  config.flashImage = FlashHoldingTheFile();
  // Flipping a bit always makes the byte differ, whatever its value. For 0x123 the image index is
  // 0x400 + 0x123 = 0x523, where 0x7A becomes 0x7E.
  if (changedByte >= 0) config.flashImage[kFileStart - kFlash + size_t(changedByte)] ^= 0x04;
  Stm32Window window(config);
  const FirmwareControls fw(window.page());
  QVERIFY(fw.verifyButton->isEnabled());
  fw.verifyButton->click();
  QTRY_COMPARE_WITH_TIMEOUT(window.page().jobRunning, 0, kRunLimitMs);

  const QStringList lines = LogTexts(*window.dialog);
  const HistoryEntry entry = LastHistoryLine();
  QCOMPARE(entry.operation, "verify");
  QCOMPARE(entry.bytesWritten, uint64_t(0));
  if (changedByte < 0) {
    QVERIFY2(lines.back().contains(", проверено 1024 байта за "), qPrintable(window.Log()));
    QCOMPARE(entry.verdict, "succeeded");
    QCOMPARE(entry.bytesVerified, uint64_t(kFileBytes));
    return;
  }
  // The log writes addresses with eight digits, while number() drops the leading zero: 0x123 gives
  // "8000523", padded to "08000523".
  const QString address =
      QString::number(kFileStart + uint32_t(changedByte), 16).rightJustified(8, '0').toUpper();
  QVERIFY2(lines.contains("Ошибка проверки, адрес 0x" + address), qPrintable(window.Log()));
  QVERIFY2(!lines.contains("Успешно") && !lines.contains("Ок"), qPrintable(window.Log()));
  QVERIFY2(lines.back().startsWith("Итог: ") && lines.back().contains("проверка не пройдена") &&
               lines.back().endsWith("Память платы не изменялась."),
           qPrintable(window.Log()));
  QCOMPARE(entry.verdict, "failed");
  // How far a failing comparison counts is left open; it just may not claim the whole file.
  QVERIFY(entry.bytesVerified < kFileBytes);
}

void UiStm32RunTest::protectionIsRemovedOnlyWhenTheUserSaysYes_data() {
  QTest::addColumn<QString>("answer");  // "yes", "no", "closed" or "stop"
  QTest::newRow("yes") << "yes";
  QTest::newRow("no") << "no";
  QTest::newRow("question closed") << "closed";
  QTest::newRow("Стоп while asked") << "stop";
}

void UiStm32RunTest::protectionIsRemovedOnlyWhenTheUserSaysYes() {
  QFETCH(QString, answer);
  sim::Stm32SimConfig config;
  config.readProtected = true;
  Stm32Window window(config);
  // Copied before the click, while the serving thread has had no request yet, to be compared with
  // the flash after a refusal.
  const std::vector<uint8_t> before = window.chip.engine().flash();
  const FirmwareControls fw(window.page());
  fw.writeButton->click();

  QMessageBox* question = nullptr;
  // The run asks from within the event loop that this wait turns, so the question has to be looked
  // for again and again. Being found is not enough: it must be on the screen before a button is
  // clicked.
  QTRY_VERIFY_WITH_TIMEOUT(
      (question = window.dialog->findChild<QMessageBox*>("runQuestion")) != nullptr &&
          question->isVisible(),
      kRunLimitMs);
  QVERIFY(question->text().contains("Вся FLASH микросхемы будет стёрта"));
  // No is the default, so pressing Enter without reading can't erase the chip.
  QCOMPARE(question->defaultButton(), question->button(QMessageBox::No));
  auto* stop = Find<QPushButton>(&window.page(), "stopButton");
  QVERIFY(stop->isEnabled());  // the run can be stopped while it asks
  if (answer == "yes") question->button(QMessageBox::Yes)->click();
  if (answer == "no") question->button(QMessageBox::No)->click();
  if (answer == "closed") question->close();
  // Стоп has to end the waiting question along with the run; if the run went on waiting for an
  // answer, the next line would time out.
  if (answer == "stop") stop->click();
  QTRY_COMPARE_WITH_TIMEOUT(window.page().jobRunning, 0, kRunLimitMs);

  const QStringList lines = LogTexts(*window.dialog);
  const HistoryEntry entry = LastHistoryLine();
  const sim::Stm32SimEngine& chip = window.chip.Stop();
  // A yes carries on within the same run: the protection is removed and the file is then written,
  // with no second click.
  if (answer == "yes") {
    QVERIFY2(!chip.readProtected() && HoldsTheFile(chip), qPrintable(window.Log()));
    QVERIFY2(lines.back().startsWith("Итог: "), qPrintable(window.Log()));
    QCOMPARE(entry.verdict, "succeeded");
    return;
  }
  // Nothing reached the chip but questions: it is as it was.
  QVERIFY(chip.readProtected());
  QVERIFY(chip.flash() == before);
  QVERIFY2(!lines.contains("Успешно") && !lines.contains("Ок"), qPrintable(window.Log()));
  QVERIFY(entry.verdict != "succeeded");
  QCOMPARE(entry.bytesWritten, uint64_t(0));
  if (answer == "stop") {
    QVERIFY2(lines.contains("Прервано пользователем"), qPrintable(window.Log()));
    // The text comes from the shared function, so the window can't drift from its wording. Both
    // flags are false for a write stopped at the question; a write stopped part way has the second
    // one true, and a verify the first.
    QCOMPARE(lines.back(), QString::fromStdString(ProgramStoppedText(false, false)));
    QCOMPARE(entry.verdict, "stopped");
  } else {
    QVERIFY2(lines.contains("Защита не снята: нет подтверждения"), qPrintable(window.Log()));
    QVERIFY2(lines.back().endsWith("запись не выполнена. Память платы не изменялась."),
             qPrintable(window.Log()));
  }
}

void UiStm32RunTest::storedBootLinesGoWithTheRun_data() {
  QTest::addColumn<QString>("enter");
  QTest::addColumn<QString>("leave");
  QTest::addColumn<QString>("line");  // the run's line about them, or the refusal's start
  // A stored value is either the name of a wiring or the steps themselves. A name is logged with
  // its steps in brackets, while steps are logged as they stand.
  QTest::newRow("a wiring") << "rts-boot0"
                            << "rts-boot0"
                            << "Вход в загрузчик линиями DTR и RTS: rts-boot0 "
                               "(rts=0,dtr=1:100,dtr=0:50)";
  QTest::newRow("steps") << "dtr=1:10,dtr=0"
                         << ""
                         << "Вход в загрузчик линиями DTR и RTS: dtr=1:10,dtr=0";
  QTest::newRow("no sequence") << "rts=2"
                               << ""
                               << "Неверная последовательность линий входа в загрузчик «rts=2»";
}

void UiStm32RunTest::storedBootLinesGoWithTheRun() {
  QFETCH(QString, enter);
  QFETCH(QString, leave);
  QFETCH(QString, line);
  Stm32Window window({});
  // Stored after the window was made, so this passes only if the run reads the settings when it
  // starts, not when the window opens.
  window.profile.Set("Config/BootEnter", enter);
  window.profile.Set("Config/BootLeave", leave);
  const FirmwareControls fw(window.page());
  QVERIFY(fw.verifyButton->isEnabled());
  fw.verifyButton->click();
  QTRY_COMPARE_WITH_TIMEOUT(window.page().jobRunning, 0, kRunLimitMs);
  const QStringList lines = LogTexts(*window.dialog);
  if (line.startsWith("Неверная")) {
    // Refused before the port was opened.
    QVERIFY2(lines.size() == 1 && lines.front().startsWith(line), qPrintable(window.Log()));
    // The simulator's own count shows that nothing went over the line. The log alone could not
    // prove that.
    QCOMPARE(window.chip.Stop().bytesMoved(), size_t(0));
    QVERIFY(fw.verifyButton->isEnabled() && !window.dialog->busy());
    return;
  }
  QVERIFY2(lines.contains(line), qPrintable(window.Log()));
}

void UiStm32RunTest::bootLinesDialogStoresOnlyStepsThatCanBePlayed() {
  TempProfile profile;
  App app;
  BootLinesDialog dialog(app.settings());
  auto* wirings = Find<QComboBox>(&dialog, "wiringList");
  auto* enter = Find<QLineEdit>(&dialog, "enterEdit");
  QCOMPARE(wirings->currentIndex(), 0);  // nothing stored: the lines are left alone
  wirings->setCurrentIndex(wirings->findData("dtr-mclr"));
  // Choosing a wiring shows its steps read-only, yet what gets stored below is its name,
  // "dtr-mclr", for entering and leaving alike.
  QCOMPARE(enter->text(), "dtr=1:100,dtr=0:100");
  QVERIFY(enter->isReadOnly());
  dialog.accept();
  QCOMPARE(profile.Get("Config/BootEnter").toString(), "dtr-mclr");
  QCOMPARE(profile.Get("Config/BootLeave").toString(), "dtr-mclr");

  // A second dialog over the same settings shows that the stored name is found again in the list,
  // not just written.
  BootLinesDialog again(app.settings());
  QCOMPARE(Find<QComboBox>(&again, "wiringList")->currentData().toString(), "dtr-mclr");
  auto* list = Find<QComboBox>(&again, "wiringList");
  list->setCurrentIndex(list->count() - 1);  // "Свои шаги"
  auto* ownSteps = Find<QLineEdit>(&again, "enterEdit");
  QVERIFY(!ownSteps->isReadOnly());
  ownSteps->setText("dtr=on");
  again.accept();
  // The dialog is never shown, so isVisible() would be false for every child. isVisibleTo() tells
  // whether the label would appear together with its dialog.
  QVERIFY(Find<QLabel>(&again, "problemLabel")->isVisibleTo(&again));
  // Rejected is also the result of a dialog that was never closed, so this shows that accept() did
  // not go through.
  QCOMPARE(again.result(), int(QDialog::Rejected));  // still open
  QCOMPARE(profile.Get("Config/BootEnter").toString(), "dtr-mclr");
}

void UiStm32RunTest::backupWrittenBackToABlankChipVerifies() {
  sim::Stm32SimConfig config;
  config.flashImage = FlashHoldingTheFile();
  Stm32Window window(config);
  FirmwarePage& page = window.page();
  const QString backup = window.profile.path() + "/backup.hex";
  // Both ends of the range belong to it, hence the - 1: 1024 bytes from 0x08000400 end at
  // 0x080007FF.
  page.StartMemoryJob(MemoryOperation::Read, MemoryTarget::Stm32,
                      std::make_pair(kFileStart, kFileStart + uint32_t(kFileBytes) - 1), backup);
  QTRY_COMPARE_WITH_TIMEOUT(page.jobRunning, 0, kRunLimitMs);
  QStringList lines = LogTexts(*window.dialog);
  QVERIFY2(lines.back().startsWith("Итог: ") &&
               lines.back().contains(", прочитано 1024 байта (0x08000400-0x080007FF) за "),
           qPrintable(window.Log()));
  HistoryEntry entry = LastHistoryLine();
  QCOMPARE(entry.operation, "read");
  QCOMPARE(entry.verdict, "succeeded");
  QCOMPARE(entry.bytesRead, std::optional<uint64_t>(kFileBytes));

  // A blank chip on the same port takes the backup and then matches it.
  const int port = window.chip.port();
  // Stopping the first chip frees its port number, which the blank one then takes over. The
  // profile and the open window go on naming the same port, so nothing has to be chosen again.
  window.chip.Stop();
  sim::Stm32SimConfig blankConfig;
  blankConfig.flashImage = {0xFF};
  Stm32Board blank(blankConfig, port);
  QCOMPARE(blank.port(), port);
  // From here on the page works with the backup instead of app.hex, so the write below tests what
  // the read produced.
  page.SetFile(backup);
  const FirmwareControls fw(page);
  // The order counts: the blank chip can match the backup only after the write.
  for (QPushButton* button : {fw.writeButton, fw.verifyButton}) {
    QVERIFY(button->isEnabled());
    button->click();
    QTRY_COMPARE_WITH_TIMEOUT(page.jobRunning, 0, kRunLimitMs);
    QCOMPARE(LastHistoryLine().verdict, "succeeded");
  }
  lines = LogTexts(*window.dialog);
  QVERIFY2(lines.back().contains(", проверено 1024 байта за "), qPrintable(window.Log()));
  // Checked against the original pattern, so a backup that was read wrongly is caught even though
  // writing and verifying it agree with each other.
  QVERIFY(HoldsTheFile(blank.Stop()));
}

void UiStm32RunTest::eraseIsAskedForNamingWhatGoes_data() {
  QTest::addColumn<QString>("answer");  // "yes", "no" or "stop"
  QTest::newRow("yes") << "yes";
  QTest::newRow("no") << "no";
  QTest::newRow("Стоп while asked") << "stop";
}

void UiStm32RunTest::eraseIsAskedForNamingWhatGoes() {
  QFETCH(QString, answer);
  sim::Stm32SimConfig config;
  config.flashImage = FlashHoldingTheFile();
  Stm32Window window(config);
  const std::vector<uint8_t> before = window.chip.engine().flash();
  FirmwarePage& page = window.page();
  page.StartMemoryJob(MemoryOperation::Erase, MemoryTarget::Stm32,
                      std::make_pair(kFileStart, kFileStart + uint32_t(kFileBytes) - 1), {});
  QMessageBox* question = nullptr;
  QTRY_VERIFY_WITH_TIMEOUT(
      (question = window.dialog->findChild<QMessageBox*>("runQuestion")) != nullptr &&
          question->isVisible(),
      kRunLimitMs);
  QVERIFY2(question->text().contains("0x08000400-0x080007FF") &&
               question->text().endsWith("Стирание нельзя отменить."),
           qPrintable(question->text()));
  QCOMPARE(question->defaultButton(), question->button(QMessageBox::No));
  if (answer == "yes") question->button(QMessageBox::Yes)->click();
  if (answer == "no") question->button(QMessageBox::No)->click();
  if (answer == "stop") Find<QPushButton>(&page, "stopButton")->click();
  QTRY_COMPARE_WITH_TIMEOUT(page.jobRunning, 0, kRunLimitMs);

  const QStringList lines = LogTexts(*window.dialog);
  const HistoryEntry entry = LastHistoryLine();
  // A history entry is expected for every answer, also when nothing was erased; only its verdict
  // differs.
  QCOMPARE(entry.operation, "erase");
  const sim::Stm32SimEngine& chip = window.chip.Stop();
  if (answer == "yes") {
    QVERIFY2(lines.back().startsWith("Итог: ") &&
                 lines.back().contains(", стёрто 0x08000400-0x080007FF за "),
             qPrintable(window.Log()));
    // The first byte of the range held 0x11 before, so 0xFF here can only come from the erase.
    QCOMPARE(chip.MemoryByte(kFileStart), std::optional<uint8_t>(0xFF));
    QCOMPARE(entry.verdict, "succeeded");
    QCOMPARE(entry.bytesErased, std::optional<uint64_t>(kFileBytes));
    return;
  }
  QVERIFY(chip.flash() == before);
  QVERIFY(entry.verdict != "succeeded");
  // The two refusals end differently: Стоп closes the log with its own sentence, while a no gives
  // the verdict "cancelled" and the usual "Итог: " line.
  if (answer == "stop") {
    QCOMPARE(lines.back(), "Стирание прервано до начала. Память платы не изменялась.");
  } else {
    QCOMPARE(entry.verdict, "cancelled");
    QVERIFY2(lines.contains("Стирание отменено: нет подтверждения"), qPrintable(window.Log()));
    QVERIFY2(lines.back().startsWith("Итог: ") &&
                 lines.back().endsWith("стирание не выполнено. Память платы не изменялась."),
             qPrintable(window.Log()));
  }
}

void UiStm32RunTest::boardJobDialogTakesOnlyWhatCanBeRun() {
  BoardJobDialog backup(MemoryOperation::Read);
  auto* range = Find<QLineEdit>(&backup, "rangeEdit");
  auto* file = Find<QLineEdit>(&backup, "fileEdit");
  auto* problem = Find<QLabel>(&backup, "problemLabel");
  // The end, 0x07ff, lies one below the start, 0x0800, so the range is refused although both
  // numbers are well formed.
  range->setText("0x0800-0x07ff");
  file->setText("backup.hex");
  backup.accept();
  QVERIFY(problem->isVisibleTo(&backup));
  QVERIFY(problem->text().startsWith("Неверный диапазон адресов: 0x0800-0x07ff"));
  QCOMPARE(backup.result(), int(QDialog::Rejected));
  // With the range emptied too, the missing file is what keeps the dialog open: an empty range is
  // no mistake, as the erase dialog below shows.
  range->setText("");
  file->setText("");
  backup.accept();
  QCOMPARE(backup.result(), int(QDialog::Rejected));  // no file to write
  file->setText("backup.hex");
  range->setText("0-0x3fff");
  backup.accept();
  QCOMPARE(backup.result(), int(QDialog::Accepted));
  // Decimal and hexadecimal ends may be mixed, and both are kept as typed: 0-0x3fff is the pair 0
  // and 0x3fff, not a start and a length.
  QCOMPARE(backup.range(), AddressRange(std::make_pair(0u, 0x3fffu)));

  BoardJobDialog erase(MemoryOperation::Erase);
  QVERIFY(erase.findChild<QLineEdit*>("fileEdit") == nullptr);
  erase.accept();  // everything
  QCOMPARE(erase.result(), int(QDialog::Accepted));
  // An empty range comes back as no value, which stands for the whole memory, and not as a pair of
  // zeros.
  QVERIFY(!erase.range());
}

void UiStm32RunTest::stopEndsEachRunInTheCommandsWords_data() {
  QTest::addColumn<QString>("run");  // "write", "verify" or "backup"
  QTest::addColumn<QString>("ending");
  QTest::newRow("write") << "write" << QString::fromStdString(ProgramStoppedText(false, true));
  QTest::newRow("verify") << "verify" << QString::fromStdString(ProgramStoppedText(true, false));
  QTest::newRow("backup") << "backup"
                          << "Чтение прервано. Память платы не изменялась, файл не записан.";
}

// Stopped while the chip answers, part of the way through.
void UiStm32RunTest::stopEndsEachRunInTheCommandsWords() {
  QFETCH(QString, run);
  QFETCH(QString, ending);
  // Eight times the usual file, 512 records, so that together with the trickle there is time to
  // press Стоп between the first progress and the end of the run.
  constexpr size_t kBytes = 8 * 1024;
  sim::Stm32SimConfig config;
  config.trickle = true;  // answers in small pieces: the run takes a while
  config.flashImage = FlashHoldingTheFile(kBytes);
  Stm32Window window(config, kBytes);
  FirmwarePage& page = window.page();
  const FirmwareControls fw(page);
  const QString backup = window.profile.path() + "/backup.hex";
  if (run == "write") fw.writeButton->click();
  if (run == "verify") fw.verifyButton->click();
  if (run == "backup")
    page.StartMemoryJob(MemoryOperation::Read, MemoryTarget::Stm32,
                        std::make_pair(kFileStart, kFileStart + uint32_t(kBytes) - 1), backup);
  // Progress above zero shows that the run is really under way. Stopping earlier would test the
  // ending of a run that had not begun its work.
  QTRY_VERIFY_WITH_TIMEOUT(fw.progressBar->value() > 0, kRunLimitMs);
  Find<QPushButton>(&page, "stopButton")->click();
  QTRY_COMPARE_WITH_TIMEOUT(page.jobRunning, 0, kRunLimitMs);

  const QStringList lines = LogTexts(*window.dialog);
  QCOMPARE(lines.back(), ending);
  QVERIFY2(lines.contains("Прервано пользователем"), qPrintable(window.Log()));
  for (const QString& line : lines)  // the piece cut short is no failure
    QVERIFY2(!line.startsWith("Ошибка") && line != "Успешно", qPrintable(window.Log()));
  QCOMPARE(LastHistoryLine().verdict, "stopped");
  // A stopped backup must leave no file behind, or a partial one could later be written to a chip
  // as if it were whole.
  if (run == "backup") QVERIFY(!QFile::exists(backup));
}

}  // namespace corvane

// Makes the application object the widgets need and runs the slots of the class. As the Q_OBJECT
// class is defined in this source file, moc's output has to be included after it.
QTEST_MAIN(corvane::UiStm32RunTest)
#include "ui_stm32_run_test.moc"
