// inventory_probe.exe: runs one inventory step in a process of its own, so that the
// tests can give it a Windows version of its own (Wine's per-program version).
//   inventory_probe oscode              prints GetOsCode()
//   inventory_probe devices KEY         the all-devices list into HKLM\KEY; prints the code
//   inventory_probe driver KEY          the driver inventory without a board into HKLM\KEY
//   inventory_probe directx FOLDER      the DirectX release of the folder's files
//   inventory_probe adapters KEY        the display adapters below HKLM\KEY; prints the result
//   inventory_probe bridge              the driver texts of host bridge 8086:1237 rev 02
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "inventory/device_list.h"
#include "inventory/directx_release.h"
#include "inventory/display_adapters.h"
#include "inventory/driver_versions.h"
#include "inventory/windows_versions.h"
#include "inventory/registry_scans.h"
#include "inventory/directx_rules.h"
#include "registry/registry_output.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "oscode") == 0) {
    std::printf("%d\n", GetOsCode());
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "bridge") == 0) {
    BridgeRecord bridge = {0x8086, 0x1237, 0, 0x02, "", ""};
    LookUpBridgeDriver(bridge);
    std::printf("%s|%s\n", bridge.driverText1, bridge.driverText2);
    return 0;
  }
  if (argc != 3) return 2;
  if (std::strcmp(argv[1], "directx") == 0) {
    uint32_t major = 0, minor = 0;
    char letter = ' ';
    QueryDirectXReleaseFromFolder(argv[2], &major, &minor, &letter);
    char text[16];
    FormatDirectXRelease({major, minor, letter}, text, sizeof text);
    std::printf("%s\n", text);
    return 0;
  }
  if (std::strcmp(argv[1], "adapters") == 0) {
    writeIntoOpenKey = 1;
    std::printf("%d\n", CollectDisplayAdapters(argv[2]));
    return 0;
  }
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, argv[2], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &currentKey, nullptr) !=
      ERROR_SUCCESS) {
    return 3;
  }
  int result = 0;
  if (std::strcmp(argv[1], "devices") == 0) {
    writeIntoOpenKey = 1;
    std::printf("%d\n", CollectAllDevicesIfSupported());
  } else if (std::strcmp(argv[1], "driver") == 0) {
    boardContext.bus = NO_BOARD_BUS;
    CollectDriverVersions();
  } else {
    result = 2;
  }
  RegCloseKey(currentKey);
  return result;
}
