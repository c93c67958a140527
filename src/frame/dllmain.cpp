// gfxinv.dll's entry routine. The entry points themselves live in the library proper.
#include "frame/frame.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  return LibraryEntry(module, reason, reserved);
}
