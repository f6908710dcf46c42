// The device settings page ("Тарвел V20"): the port of a board, the Wi-Fi name
// and key, the interface mode, and the "Установить" run of the wireless
// settings script on a worker thread.
#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <thread>

#include "console/config_job.h"
#include "ui/port_combo_box.h"
#include "ui/tab_widget.h"

namespace corvane {

class MainWindow;

class DevicePage : public TabPage, public ConfigPageWindow {
  Q_OBJECT
 public:
  // The stored interface value when neither button is checked.
  static constexpr int kNoInterface = -1020;

  explicit DevicePage(MainWindow& mainWindow);
  ~DevicePage() override;

  void UpdateControls();
  void Start();     // "Установить"
  void Defaults();  // "По умолчанию"
  void OnPortChosen();
  void OnNameTaken();
  void OnKeyTaken();

  // 0 checks "RsGate", 1 "PPPoS"; any other value clears both.
  void SetInterface(int value);
  // 0 or 1 for the checked button, kNoInterface when neither is.
  int InterfaceValue() const;

  // UM_CONFIG_DONE from the worker; returns once handled.
  void ConfigDone(const ConfigJob& job) override;
  void OnConfigDone();
  // Serves the run's reports until it has ended, then joins its thread.
  void WaitForRun();

  int selectedPort = -1;  // -1: nothing remembered, 0: none chosen
  QString ssid;           // as last taken from the name box
  QString key;            // as last taken from the key box
  MainWindow& mainWindow;
  ConfigJob configJob;  // written only while no run is on
  int jobRunning = 0;

  QFrame* frameStatic;
  QLineEdit* ssidEdit;
  QLineEdit* keyEdit;
  QLabel* keyLabel;
  QPushButton* setButton;
  QPushButton* defaultsButton;
  PortComboBox* portList;
  QRadioButton* rsGateRadio;
  QRadioButton* pppRadio;
  QCheckBox* verboseCheck;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void JoinWorker();
  std::thread worker_;
};

}  // namespace corvane
