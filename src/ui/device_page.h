// The device settings page ("Тарвел V20"): the port of a board, the Wi-Fi name
// and key, the interface mode, and the "Установить" run of the wireless
// settings script on a worker thread.
#pragma once

#include <QString>

#include "console/config_script.h"
#include "ui/tab_widget.h"
#include "ui/worker_run.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace corvane {

class MainWindow;
class PortComboBox;
class PortEnumerator;

// The controls carry object names for the tests: portList, ssidEdit, keyLabel,
// keyEdit, defaultsButton, rsGateRadio, pppRadio, frameStatic, verboseCheck,
// setButton, stopButton.
class DevicePage : public TabPage, public ConfigPageWindow {
  Q_OBJECT
 public:
  // The stored interface value when neither button is checked.
  static constexpr int kNoInterface = -1020;

  explicit DevicePage(MainWindow& mainWindow);
  ~DevicePage() override;

  void UpdateControls();
  // Fills the port list anew and selects the wanted port (-1: keep the one
  // selected now).
  void RefillPorts(int wanted, PortEnumerator& source);
  void Start();     // "Установить"
  void Defaults();  // "По умолчанию"
  void Stop();      // "Стоп": the run ends at its next safe point
  void OnPortChosen();
  void OnNameTaken();
  void OnKeyTaken();

  // The network name and key as stored: into the members and their boxes.
  void SetNetwork(const QString& name, const QString& networkKey);
  // 0 checks "RsGate", 1 "PPPoS"; any other value clears both.
  void SetInterface(int value);
  // 0 or 1 for the checked button, kNoInterface when neither is.
  int InterfaceValue() const;
  // "Подробно".
  void SetVerbose(bool verbose);
  bool IsVerbose() const;

  // UM_CONFIG_DONE from the worker; returns once handled.
  void ConfigDone(const ConfigJob& job) override;
  void OnConfigDone();
  // Serves the run's reports until it has ended, then joins its thread.
  void WaitForRun() { worker_.Wait(); }

  int selectedPort = -1;  // -1: nothing remembered, 0: none chosen
  QString ssid;           // as last taken from the name box
  QString key;            // as last taken from the key box
  ConfigJob configJob;    // written only while no run is on
  int jobRunning = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnRunFinished();

  MainWindow& mainWindow_;
  QFrame* frameStatic_;
  QLineEdit* ssidEdit_;
  QLineEdit* keyEdit_;
  QLabel* keyLabel_;
  QPushButton* setButton_;
  QPushButton* defaultsButton_;
  PortComboBox* portList_;
  QRadioButton* rsGateRadio_;
  QRadioButton* pppRadio_;
  QCheckBox* verboseCheck_;
  QPushButton* stopButton_;
  WorkerRun worker_;
};

}  // namespace corvane
