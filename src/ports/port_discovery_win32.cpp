// The system's serial ports on Windows: the COM-port device interface class
// through SetupAPI, with the friendly names Device Manager shows. Where
// SetupAPI lists no port (Wine, a stripped-down system), the ports the serial
// drivers registered under HARDWARE\DEVICEMAP\SERIALCOMM are listed instead.
#include <windows.h>

#include <setupapi.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ports/port_list.h"
#include "ports/port_names.h"
#include "serial/win32_text.h"

namespace corvane {
namespace {

// GUID_DEVINTERFACE_COMPORT.
constexpr GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// Each property is read into a buffer of this size, as the port lists always did.
constexpr DWORD kPropertyBytes = 1024;

using CustomPropertyFunction = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, PCWSTR, DWORD, PDWORD,
                                             PBYTE, DWORD, PDWORD);

// A plain string (REG_SZ) out of a property buffer; anything else is absent.
std::optional<std::string> StringProperty(BOOL ok, DWORD type, const BYTE* buffer, DWORD size) {
  if (!ok || type != REG_SZ) return std::nullopt;
  std::wstring_view text(reinterpret_cast<const wchar_t*>(buffer), size / sizeof(wchar_t));
  text = text.substr(0, text.find(L'\0'));
  return Utf8FromUtf16(text);
}

std::optional<std::string> RegistryProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD which) {
  BYTE buffer[kPropertyBytes] = {};
  DWORD type = 0;
  const BOOL ok =
      SetupDiGetDeviceRegistryPropertyW(set, &device, which, &type, buffer, sizeof buffer, nullptr);
  return StringProperty(ok, type, buffer, sizeof buffer);
}

// SetupDiGetCustomDevicePropertyW is looked up at run time, so that a system
// without it still lists its ports (then without the "PortName" property).
class SetupLibrary {
 public:
  SetupLibrary() : module_(LoadLibraryW(L"setupapi")) {
    if (module_ != nullptr) {
      customProperty_ = reinterpret_cast<CustomPropertyFunction>(
          reinterpret_cast<void*>(GetProcAddress(module_, "SetupDiGetCustomDevicePropertyW")));
    }
  }
  ~SetupLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  SetupLibrary(const SetupLibrary&) = delete;
  SetupLibrary& operator=(const SetupLibrary&) = delete;

  bool loaded() const { return module_ != nullptr; }

  std::optional<std::string> PortName(HDEVINFO set, SP_DEVINFO_DATA& device) const {
    if (customProperty_ == nullptr) return std::nullopt;
    BYTE buffer[kPropertyBytes] = {};
    DWORD type = 0;
    const BOOL ok =
        customProperty_(set, &device, L"PortName", 0, &type, buffer, sizeof buffer, nullptr);
    return StringProperty(ok, type, buffer, sizeof buffer);
  }

 private:
  HMODULE module_;
  CustomPropertyFunction customProperty_ = nullptr;
};

// Closes the device information set on every path.
struct DeviceSet {
  HDEVINFO set;
  ~DeviceSet() {
    if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
  }
};

// The device the port's name opens, as the runs open it.
std::string DeviceOf(const std::optional<std::string>& portName) {
  if (!portName) return {};
  const int number = PortNumberFromName(portName->c_str());
  return number > 0 ? PortDeviceName(number) : *portName;
}

bool EnumerateSetupApi(bool presentOnly, std::vector<PortDevice>& out) {
  const SetupLibrary library;
  if (!library.loaded()) return false;
  const DWORD flags = DIGCF_DEVICEINTERFACE | (presentOnly ? DIGCF_PRESENT : 0);
  const DeviceSet devices{SetupDiGetClassDevsW(&kComPortInterface, nullptr, nullptr, flags)};
  if (devices.set == INVALID_HANDLE_VALUE) return false;
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiEnumDeviceInfo(devices.set, index, &device)) {
      return GetLastError() == ERROR_NO_MORE_ITEMS;
    }
    PortDevice port;
    port.friendlyName = RegistryProperty(devices.set, device, SPDRP_FRIENDLYNAME);
    port.service = RegistryProperty(devices.set, device, SPDRP_SERVICE);
    port.portName = library.PortName(devices.set, device);
    port.devicePath = DeviceOf(port.portName);
    out.push_back(std::move(port));
  }
}

// Closes a registry key on every path.
struct RegistryKey {
  HKEY key = nullptr;
  ~RegistryKey() {
    if (key != nullptr) RegCloseKey(key);
  }
};

// SERIALCOMM maps each driver's device ("\Device\Serial0") to its COM name.
// Those ports are present by definition: the key lives only while they do.
bool EnumerateSerialComm(std::vector<PortDevice>& out) {
  RegistryKey map;
  const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0,
                                       KEY_QUERY_VALUE, &map.key);
  if (opened == ERROR_FILE_NOT_FOUND) return true;  // no serial driver has a port
  if (opened != ERROR_SUCCESS) return false;
  std::multimap<int, PortDevice> found;  // by port number
  for (DWORD index = 0;; ++index) {
    wchar_t name[256] = {};
    wchar_t data[256] = {};
    DWORD nameLength = static_cast<DWORD>(std::size(name));
    DWORD dataBytes = sizeof data - sizeof(wchar_t);  // room for a terminating zero
    DWORD type = 0;
    const LSTATUS status = RegEnumValueW(map.key, index, name, &nameLength, nullptr, &type,
                                         reinterpret_cast<BYTE*>(data), &dataBytes);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_MORE_DATA) continue;  // not a COM name of ours
    if (status != ERROR_SUCCESS) return false;
    if (type != REG_SZ) continue;
    const std::string comName = Utf8FromUtf16(data);
    std::string driverName = Utf8FromUtf16(std::wstring_view(name, nameLength));
    if (const size_t slash = driverName.rfind('\\'); slash != std::string::npos) {
      driverName.erase(0, slash + 1);
    }
    PortDevice port;
    port.friendlyName = driverName + " (" + comName + ")";
    port.portName = comName;
    port.devicePath = DeviceOf(port.portName);
    found.emplace(PortNumberFromName(comName.c_str()), std::move(port));
  }
  for (auto& [number, port] : found)
    out.push_back(std::move(port));
  return true;
}

class Win32PortEnumerator : public PortEnumerator {
 public:
  bool Enumerate(bool presentOnly, std::vector<PortDevice>& out) override {
    const size_t before = out.size();
    const bool listed = EnumerateSetupApi(presentOnly, out);
    if (out.size() > before) return listed;
    return EnumerateSerialComm(out);
  }
};

}  // namespace

std::unique_ptr<PortEnumerator> MakeSystemPortEnumerator() {
  return std::make_unique<Win32PortEnumerator>();
}

}  // namespace corvane
