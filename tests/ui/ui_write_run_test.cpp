// A whole write run from the firmware page against the simulated PIC24F board on
// a pseudo-terminal: the board shows up in the port list, the run ends with
// "Успешно" in the log pane, and every control is usable again.
#include <QFile>
#include <QTextBlock>
#include <QtTest>
#include <vector>

#include "console/v20_sim_fixture.h"
#include "report/stopped_text.h"
#include "sim/pic24_sim.h"
#include "support/wait_for.h"
#include "ui/device_page.h"
#include "ui/firmware_page.h"
#include "ui/tab_widget.h"
#include "ui_fixture.h"

namespace corvane {

using testing::DeviceControls;
using testing::Find;
using testing::FirmwareControls;
using testing::kWaitLimitMs;
using testing::LogTexts;
using testing::TempProfile;

namespace {

// One Intel HEX data record.
QByteArray DataRecord(uint16_t address, const std::vector<uint8_t>& data) {
  // Byte count, address with the high byte first, and record type 0 for data. The count is one
  // byte, so a record can hold at most 255 data bytes.
  std::vector<uint8_t> bytes = {uint8_t(data.size()), uint8_t(address >> 8), uint8_t(address), 0};
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : bytes)
    sum += b;
  // The checksum makes the whole record add up to 0 modulo 256. The bytes of the first record
  // written below add up to 0x1F0; the low byte F0 is kept and its negative, 0x10, is appended.
  bytes.push_back(uint8_t(-sum));
  QByteArray line = ":";
  for (uint8_t b : bytes)
    line += QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
  return line + "\n";
}

// Rows of 64 instructions at the start of program memory, each word as a
// compiler writes it: low, middle, upper, 00.
void WriteFirmware(const QString& path, int rows = 1) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  // One row is 64 instructions of 4 bytes, or 0x100 bytes in 16 records; 16 rows make 256 records.
  // rows has to stay below 256, since a 16-bit address wraps before it can reach 0x10000 and the
  // loop would not end.
  for (uint16_t address = 0; address < 0x100 * rows; address += 16) {
    std::vector<uint8_t> data;
    // The values grow with the address, so neighbouring records differ: the one at 0 starts with
    // 0x21, the one at 0x10 with 0x31. Each fourth byte is the empty top byte of an instruction.
    for (int i = 0; i < 16; ++i)
      data.push_back(i % 4 == 3 ? 0 : uint8_t(0x21 + address + i));
    file.write(DataRecord(address, data));
  }
  file.write(":00000001FF\n");
}

}  // namespace

// Each test has its own profile and a simulated board, and starts work by clicking the page's own
// buttons. A click returns at once with the run under way, so the tests wait with the QTRY macros,
// which keep the event loop going. Where a port is to be selected from the start, the board is
// started and its number stored before the window is built.
class UiWriteRunTest : public QObject {
  Q_OBJECT
 private slots:
  void writeFromTheFirmwarePage();
  void stopEndsTheRunInTheCommandsWords_data();
  void stopEndsTheRunInTheCommandsWords();
  void stopEndsASettingsRun();
  void boardPluggedInAndPulledIsFollowed();
};

// Follows one successful run from the stored settings to the board's memory: the port is found and
// selected, the write is started, and the log, the controls and the written bytes are checked.
void UiWriteRunTest::writeFromTheFirmwarePage() {
  TempProfile profile;
  sim::Pic24SimBoard board({0x0405, 0x3003, std::nullopt, {}});  // PIC24FJ64GA006
  // The port number is known only once the board runs, so the profile is filled after this call
  // and the window built after that.
  const int port = board.Start();
  QVERIFY(port > 0);
  const QString firmware = profile.path() + "/board.hex";
  WriteFirmware(firmware);
  profile.Set("Config/FirmwareFile", firmware);
  profile.Set("Config/FirmwarePort", port);

  App app;
  MainWindow dialog(app, nullptr, false);  // the system's ports, as the program sees them
  FirmwarePage& page = dialog.firmwarePage();
  const FirmwareControls fw(page);
  dialog.show();
  QCOMPARE(fw.portList->SelectedPortNumber(), port);
  QVERIFY(fw.portList->currentText().endsWith(QStringLiteral("(COM%1)").arg(port)));
  QVERIFY(fw.writeButton->isEnabled());

  fw.writeButton->click();
  // Checked without waiting: the window has to be busy before the click returns, or a second click
  // could start another run.
  QVERIFY(dialog.busy());
  QTRY_COMPARE_WITH_TIMEOUT(page.jobRunning, 0, kWaitLimitMs);

  const QStringList lines = LogTexts(dialog);
  // "Успешно", then the command's closing line, both green.
  QVERIFY2(lines.size() >= 2 && lines.at(lines.size() - 2) == "Успешно",
           qPrintable(lines.join(" | ")));
  QVERIFY2(lines.back().startsWith("Итог: PIC24FJ64GA006, записано ") &&
               lines.back().contains(", проверено "),
           qPrintable(lines.join(" | ")));
  for (int fromEnd : {1, 2}) {
    // Blocks are numbered from 0, so with 10 lines the last two are blocks 9 and 8.
    QTextCursor line(dialog.eventLog().document()->findBlockByNumber(int(lines.size()) - fromEnd));
    line.movePosition(QTextCursor::Right);
    QCOMPARE(line.charFormat().foreground().color(), QColor(0, 128, 0));
  }
  QCOMPARE(dialog.windowTitle(), "Программатор Corvane");
  QVERIFY(!dialog.busy() && dialog.okButton().isEnabled() && dialog.eventLog().isEnabled());
  for (QWidget* input : std::initializer_list<QWidget*>{fw.fileEdit, fw.browseButton, fw.portList,
                                                        fw.writeButton, fw.verifyButton})
    QVERIFY(input->isEnabled());
  // The bar goes away at the end of the run, but the label keeps the final figure.
  QVERIFY(fw.progressBar->isHidden());
  QCOMPARE(fw.percentLabel->text(), "100%");
  board.Stop();
  // The board is stopped before its memory is read. 0x21 is the first byte that WriteFirmware puts
  // at address 0, so the data has really arrived.
  QCOMPARE(board.engine().Word(0x0000)[0], uint8_t(0x21));
}

// The expected endings come from ProgramStoppedText, called with the same two values as the row's
// verify and whileWriting, so the wording is not repeated here.
void UiWriteRunTest::stopEndsTheRunInTheCommandsWords_data() {
  QTest::addColumn<bool>("verify");
  QTest::addColumn<bool>("whileWriting");  // else at once, before anything reaches the board
  QTest::addColumn<QString>("ending");
  QTest::newRow("write, at once") << false << false
                                  << QString::fromStdString(ProgramStoppedText(false, false));
  QTest::newRow("write, while writing")
      << false << true << QString::fromStdString(ProgramStoppedText(false, true));
  QTest::newRow("verify") << true << false
                          << QString::fromStdString(ProgramStoppedText(true, false));
}

void UiWriteRunTest::stopEndsTheRunInTheCommandsWords() {
  QFETCH(bool, verify);
  QFETCH(bool, whileWriting);
  QFETCH(QString, ending);
  TempProfile profile;
  sim::Pic24SimFaults slow;
  slow.tricklePauseMs = 2;  // replies in small pieces: the run takes a while
  sim::Pic24SimBoard board({0x0405, 0x3003, std::nullopt, slow});
  const int port = board.Start();
  QVERIFY(port > 0);
  const QString firmware = profile.path() + "/board.hex";
  // Sixteen rows, together with the slow replies, keep the run going long enough for the stop to
  // fall inside it.
  WriteFirmware(firmware, 16);
  profile.Set("Config/FirmwareFile", firmware);
  profile.Set("Config/FirmwarePort", port);

  App app;
  MainWindow dialog(app, nullptr, false);
  FirmwarePage& page = dialog.firmwarePage();
  const FirmwareControls fw(page);
  auto* stop = Find<QPushButton>(&page, "stopButton");
  dialog.show();
  QVERIFY(stop->isHidden());
  (verify ? fw.verifyButton : fw.writeButton)->click();
  // Only "Стоп" can be used while the run goes on.
  QVERIFY(stop->isVisible() && stop->isEnabled());
  for (QWidget* input : std::initializer_list<QWidget*>{fw.fileEdit, fw.browseButton, fw.portList,
                                                        fw.writeButton, fw.verifyButton})
    QVERIFY(!input->isEnabled());
  // Progress above 0 shows that data is being written. In the other rows no events are handled
  // between the two clicks, so the stop comes as early as it can.
  if (whileWriting) QTRY_VERIFY_WITH_TIMEOUT(fw.progressBar->value() > 0, kWaitLimitMs);
  stop->click();
  // The button is disabled by the click itself, while the run may still need a moment to end.
  QVERIFY(!stop->isEnabled());  // asked once
  QTRY_COMPARE_WITH_TIMEOUT(page.jobRunning, 0, kWaitLimitMs);

  // The closing line may reach the pane after jobRunning has dropped to 0, so it gets a wait of
  // its own. With an empty log the index is -1, for which value() gives an empty string.
  QTRY_COMPARE_WITH_TIMEOUT(LogTexts(dialog).value(LogTexts(dialog).size() - 1), ending,
                            kWaitLimitMs);
  const QStringList lines = LogTexts(dialog);
  QVERIFY2(lines.contains("Прервано пользователем"), qPrintable(lines.join(" | ")));
  // The piece cut short is no failure of the board.
  for (const QString& line : lines)
    QVERIFY2(!line.startsWith("Ошибка"), qPrintable(lines.join(" | ")));
  // The erase may have ended "Успешно" before the stop; nothing written after it did.
  const qsizetype writing = lines.indexOf("Запись");
  // The index is -1 when the run was stopped before the writing was announced; then no step may
  // have reported success.
  if (writing >= 0)
    QVERIFY2(!lines.mid(writing).contains("Успешно"), qPrintable(lines.join(" | ")));
  else
    QVERIFY(!lines.contains("Успешно"));
  QVERIFY(stop->isHidden());
  QVERIFY(!dialog.busy() && fw.writeButton->isEnabled() && fw.fileEdit->isEnabled());
}

// A board that never answers: the run would wait for it for seconds.
void UiWriteRunTest::stopEndsASettingsRun() {
  TempProfile profile;
  sim::V20SimFaults silent;
  silent.silent = true;
  testing::V20SimOnPty board(silent);
  QVERIFY(board.portNumber() > 0);
  // The button that starts the run is enabled only with settings in place, so port, network name
  // and key are stored before the window is built.
  profile.Set("Config/TarvelPort", board.portNumber());
  profile.Set("Config/Nss", "net");
  profile.Set("Config/Key", "secret");
  App app;
  MainWindow dialog(app, nullptr, false);
  DevicePage& page = dialog.devicePage();
  const DeviceControls dev(page);
  auto* stop = Find<QPushButton>(&page, "stopButton");
  QVERIFY(dev.setButton->isEnabled());
  dev.setButton->click();
  // The two buttons swap roles within the click: the run can be stopped but not started again.
  QVERIFY(stop->isEnabled() && !dev.setButton->isEnabled());
  stop->click();
  QTRY_COMPARE_WITH_TIMEOUT(page.jobRunning, 0, kWaitLimitMs);
  // The closing text is compared with ConfigStoppedText, after the page itself has reported the
  // end of the run.
  QTRY_COMPARE_WITH_TIMEOUT(LogTexts(dialog).value(LogTexts(dialog).size() - 1),
                            QString::fromStdString(ConfigStoppedText()), kWaitLimitMs);
  QVERIFY(LogTexts(dialog).contains("Прервано пользователем"));
  QVERIFY(stop->isHidden() && dev.setButton->isEnabled());
}

// The window is built before the board starts, so the port has to arrive as a change and cannot
// have been found in the first listing.
void UiWriteRunTest::boardPluggedInAndPulledIsFollowed() {
  TempProfile profile;
  App app;
  MainWindow dialog(app);  // the system's ports, followed as they come and go
  const FirmwareControls fw(dialog.firmwarePage());
  const DeviceControls dev(dialog.devicePage());
  // Held by pointer so that reset() can take the port away while the window is still open.
  auto board = std::make_unique<sim::Pic24SimBoard>();
  const int port = board->Start();
  QVERIFY(port > 0);
  const QString name = QStringLiteral("COM%1").arg(port);
  QTRY_VERIFY_WITH_TIMEOUT(LogTexts(dialog).contains("Добавлен порт: " + name), kWaitLimitMs);
  // Compares the end of the entry, brackets included: the text before it is free, and COM1 is not
  // mistaken for COM11.
  auto listed = [&](PortComboBox* list) {
    for (int i = 0; i < list->count(); ++i)
      if (list->itemText(i).endsWith("(" + name + ")")) return true;
    return false;
  };
  // No wait is needed here: once the arrival is in the log, both lists must already have been
  // filled again.
  QVERIFY(listed(fw.portList));
  QVERIFY(listed(dev.portList));
  board.reset();
  QTRY_VERIFY_WITH_TIMEOUT(LogTexts(dialog).contains("Удалён порт: " + name), kWaitLimitMs);
  QVERIFY(!listed(fw.portList));
}

}  // namespace corvane

QTEST_MAIN(corvane::UiWriteRunTest)
#include "ui_write_run_test.moc"
