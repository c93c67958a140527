// The display adapter inventory: every DirectDraw device with its identification, its 2D
// capability words and, through a Direct3D 7 device on a small render target, its 3D
// capability word; one key per adapter with one value per listed flag that is set.
#pragma once
#include <windows.h>
#include <ddraw.h>
#include <d3d.h>

#include <cstddef>
#include <cstdint>

constexpr unsigned MAX_ADAPTERS = 32;
constexpr size_t ADAPTER_NAME_SIZE = 40;  // at most 39 characters
constexpr DWORD DDCAPS_RECORD_SIZE = 380;

struct AdapterRecord {
  char driverName[ADAPTER_NAME_SIZE];
  GUID* guid;  // as the enumeration gave it (null for the primary display driver); never followed
  DDCAPS driverCaps;
  DDCAPS emulationCaps;
  DDDEVICEIDENTIFIER2 identifier;
  DDDEVICEIDENTIFIER2 hostIdentifier;
  D3DDEVICEDESC7 deviceDesc;
};

// The table of the last run, and how many of its records are filled.
extern AdapterRecord adapterTable[MAX_ADAPTERS];
extern unsigned adapterCount;

using DirectDrawCreateExFunction = HRESULT(WINAPI*)(GUID* guid, void** object, REFIID iid, IUnknown* outer);
// DirectDraw's creation function while a run has the library loaded.
extern DirectDrawCreateExFunction directDrawCreateEx;

// Writes the adapters below the key at path (under HKEY_LOCAL_MACHINE). 0 when at least
// one adapter was recorded and written, -1 otherwise (no DirectDraw, no usable display
// mode, no device).
int CollectDisplayAdapters(const char* path);
// The enumeration's callback: fills the next record (up to MAX_ADAPTERS); always goes on.
BOOL WINAPI OnDirectDrawDevice(GUID* guid, LPSTR description, LPSTR driverName, LPVOID context, HMONITOR monitor);
// One key per filled record: the category key for record 0, its numbered subkeys for the
// others. A key that cannot be created is skipped.
void WriteDisplayAdapters(const char* path, unsigned count, const AdapterRecord* table);
// The capability words and flag values of one record, into currentKey.
void WriteDirectDrawCaps(const AdapterRecord* table, unsigned index);
void WriteDirect3DCaps(const AdapterRecord* table, unsigned index);

int DescribeDisplayAdapterValue(const char* valuePath, int32_t number, char* text, unsigned size);

#ifdef GFXINV_TEST_HOOKS
// Tests only (never in the shipped library): stands in for the query of the current
// display mode when set, so that a mode of few colours or a failed query can be tried.
extern BOOL (*displayModeHook)(DEVMODEA* mode);
#endif
