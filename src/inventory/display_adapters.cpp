// The interface identifiers of DirectDraw and Direct3D are defined here, where the
// headers are first read.
#include <initguid.h>

#include "inventory/display_adapters.h"

#include "inventory/com_util.h"

#include <cstring>

#include "frame/frame.h"
#include "frame/value_query.h"
#include "registry/registry_output.h"
#include "support/text_util.h"
#include "text/value_text.h"

// Filled by OnDirectDrawDevice during one enumeration and cleared by CollectDisplayAdapters before
// each one; adapterCount counts the filled records, never more than MAX_ADAPTERS.
AdapterRecord adapterTable[MAX_ADAPTERS];
unsigned adapterCount = 0;
// Set only while CollectDisplayAdapters holds ddraw.dll loaded; outside such a run it is null, and
// FillRecord then stops at its first step.
DirectDrawCreateExFunction directDrawCreateEx = nullptr;

#ifdef GFXINV_TEST_HOOKS
// When set, replaces EnumDisplaySettingsA in QueryDisplayMode.
BOOL (*displayModeHook)(DEVMODEA* mode) = nullptr;
#endif

namespace {
#define DIRECTDRAW_LIBRARY "\\ddraw.dll"
// Eight upper-case hex digits: 0x40 is written "0x00000040".
#define CAPS_WORD_FORMAT "0x%08lX"
#define DD_FLAG_VALUE_FORMAT "DDCapsFlag%u"
#define D3D_FLAG_VALUE_FORMAT "D3DDevCapsFlag%u"
#define DD_FLAG_PREFIX "DDCapsFlag"
#define D3D_FLAG_PREFIX "D3DDevCapsFlag"

// Secondary devices, attached or not, and non-display devices, besides the primary one.
constexpr DWORD ENUMERATE_ALL_DEVICES =
    DDENUM_ATTACHEDSECONDARYDEVICES | DDENUM_DETACHEDSECONDARYDEVICES | DDENUM_NONDISPLAYDEVICES;
// A current mode below 8 bits per pixel stops the collection before any enumeration.
constexpr DWORD MIN_BITS_PER_PIXEL = 8;
constexpr DWORD RENDER_TARGET_SIZE = 10;  // the smallest surface a Direct3D device is made on
constexpr size_t ADAPTER_KEY_SIZE = KEY_PATH_SIZE + 16;

// Bits the headers we build against do not name.
constexpr DWORD CAPS2_SYSTONONLOCAL_AS_COPYOFSRC = 0x04000000;
constexpr DWORD CAPS2_RESERVED1 = 0x08000000;
constexpr DWORD CAPS2_CANMANAGERESOURCE = 0x10000000;
constexpr DWORD CAPS2_DYNAMICTEXTURES = 0x20000000;

struct CapsFlag {
  DWORD bit;
  const char* identifier;
};
// The identifier is the constant's own name, turned into text by the preprocessor.
#define FLAG(name) {name, #name}

// Listed in bit order, lowest first; 0x00002000 is not listed.
const CapsFlag DD_CAPS_FLAGS[] = {
    FLAG(DDCAPS_3D), FLAG(DDCAPS_ALIGNBOUNDARYDEST), FLAG(DDCAPS_ALIGNSIZEDEST), FLAG(DDCAPS_ALIGNBOUNDARYSRC),
    FLAG(DDCAPS_ALIGNSIZESRC), FLAG(DDCAPS_ALIGNSTRIDE), FLAG(DDCAPS_BLT), FLAG(DDCAPS_BLTQUEUE),
    FLAG(DDCAPS_BLTFOURCC), FLAG(DDCAPS_BLTSTRETCH), FLAG(DDCAPS_GDI), FLAG(DDCAPS_OVERLAY),
    FLAG(DDCAPS_OVERLAYCANTCLIP), FLAG(DDCAPS_OVERLAYSTRETCH), FLAG(DDCAPS_PALETTE), FLAG(DDCAPS_PALETTEVSYNC),
    FLAG(DDCAPS_READSCANLINE), FLAG(DDCAPS_STEREOVIEW), FLAG(DDCAPS_VBI), FLAG(DDCAPS_ZBLTS),
    FLAG(DDCAPS_ZOVERLAYS), FLAG(DDCAPS_COLORKEY), FLAG(DDCAPS_ALPHA), FLAG(DDCAPS_COLORKEYHWASSIST),
    FLAG(DDCAPS_NOHARDWARE), FLAG(DDCAPS_BLTCOLORFILL), FLAG(DDCAPS_BANKSWITCHED), FLAG(DDCAPS_BLTDEPTHFILL),
    FLAG(DDCAPS_CANCLIP), FLAG(DDCAPS_CANCLIPSTRETCHED), FLAG(DDCAPS_CANBLTSYSMEM),
};
// 0x00004000, 0x00010000, 0x00040000, 0x40000000 and 0x80000000 are not listed.
const CapsFlag DD_CAPS2_FLAGS[] = {
    FLAG(DDCAPS2_CERTIFIED), FLAG(DDCAPS2_NO2DDURING3DSCENE), FLAG(DDCAPS2_VIDEOPORT),
    FLAG(DDCAPS2_AUTOFLIPOVERLAY), FLAG(DDCAPS2_CANBOBINTERLEAVED), FLAG(DDCAPS2_CANBOBNONINTERLEAVED),
    FLAG(DDCAPS2_COLORCONTROLOVERLAY), FLAG(DDCAPS2_COLORCONTROLPRIMARY), FLAG(DDCAPS2_CANDROPZ16BIT),
    FLAG(DDCAPS2_NONLOCALVIDMEM), FLAG(DDCAPS2_NONLOCALVIDMEMCAPS), FLAG(DDCAPS2_NOPAGELOCKREQUIRED),
    FLAG(DDCAPS2_WIDESURFACES), FLAG(DDCAPS2_CANFLIPODDEVEN), FLAG(DDCAPS2_COPYFOURCC),
    FLAG(DDCAPS2_PRIMARYGAMMA), FLAG(DDCAPS2_CANRENDERWINDOWED), FLAG(DDCAPS2_CANCALIBRATEGAMMA),
    FLAG(DDCAPS2_FLIPINTERVAL), FLAG(DDCAPS2_FLIPNOVSYNC), FLAG(DDCAPS2_CANMANAGETEXTURE),
    FLAG(DDCAPS2_TEXMANINNONLOCALVIDMEM), FLAG(DDCAPS2_STEREO),
    {CAPS2_SYSTONONLOCAL_AS_COPYOFSRC, "DDCAPS2_SYSTONONLOCAL_AS_COPYOFSRC"},
    {CAPS2_RESERVED1, "DDCAPS2_RESERVED1"},
    {CAPS2_CANMANAGERESOURCE, "DDCAPS2_CANMANAGERESOURCE"},
    {CAPS2_DYNAMICTEXTURES, "DDCAPS2_DYNAMICTEXTURES"},
};
// 0x00040000 and every bit above 0x00080000 are not listed.
const CapsFlag D3D_DEV_CAPS_FLAGS[] = {
    FLAG(D3DDEVCAPS_FLOATTLVERTEX), FLAG(D3DDEVCAPS_SORTINCREASINGZ), FLAG(D3DDEVCAPS_SORTDECREASINGZ),
    FLAG(D3DDEVCAPS_SORTEXACT), FLAG(D3DDEVCAPS_EXECUTESYSTEMMEMORY), FLAG(D3DDEVCAPS_EXECUTEVIDEOMEMORY),
    FLAG(D3DDEVCAPS_TLVERTEXSYSTEMMEMORY), FLAG(D3DDEVCAPS_TLVERTEXVIDEOMEMORY),
    FLAG(D3DDEVCAPS_TEXTURESYSTEMMEMORY), FLAG(D3DDEVCAPS_TEXTUREVIDEOMEMORY), FLAG(D3DDEVCAPS_DRAWPRIMTLVERTEX),
    FLAG(D3DDEVCAPS_CANRENDERAFTERFLIP), FLAG(D3DDEVCAPS_TEXTURENONLOCALVIDMEM), FLAG(D3DDEVCAPS_DRAWPRIMITIVES2),
    FLAG(D3DDEVCAPS_SEPARATETEXTUREMEMORIES), FLAG(D3DDEVCAPS_DRAWPRIMITIVES2EX),
    FLAG(D3DDEVCAPS_HWTRANSFORMANDLIGHT), FLAG(D3DDEVCAPS_CANBLTSYSTONONLOCAL), FLAG(D3DDEVCAPS_HWRASTERIZATION),
};
#undef FLAG
// These counts catch a table entry lost or doubled in an edit.
static_assert(sizeof DD_CAPS_FLAGS / sizeof DD_CAPS_FLAGS[0] == 31, "listed dwCaps flags");
static_assert(sizeof DD_CAPS2_FLAGS / sizeof DD_CAPS2_FLAGS[0] == 27, "listed dwCaps2 flags");
static_assert(sizeof D3D_DEV_CAPS_FLAGS / sizeof D3D_DEV_CAPS_FLAGS[0] == 19, "listed device flags");
// FillRecord sets DDCAPS_RECORD_SIZE as dwSize; tying it to the structure keeps GetCaps within the
// record.
static_assert(sizeof(DDCAPS) == DDCAPS_RECORD_SIZE, "the DirectDraw 7 capability record");

// WriteDisplayAdapters uses the first three entries by index, and IsTextLeaf treats every entry,
// the caps word names included, as a text leaf.
const char* const TEXT_VALUES[] = {"DriverName", "DriverFile", "AdapterDescription",
                                   "DDCapsWord", "DDCaps2Word", "D3DDevCapsWord"};
// Entry 0 is the DirectDraw flag count and entry 1 the Direct3D one.
const char* const COUNT_VALUES[] = {"DDFlagCount", "D3DFlagCount"};

void WriteCapsWord(const char* name, DWORD word) {
  char text[16];
  FormatText(text, sizeof text, CAPS_WORD_FORMAT, static_cast<unsigned long>(word));
  // Written as text and as number; a word above 0x7FFFFFFF becomes a negative number through the
  // cast.
  WriteInfoValue(name, text, static_cast<int32_t>(word));
}

// The set flags of one word, lowest bit first, named from the running index.
template <size_t N>
void WriteFlags(const CapsFlag (&flags)[N], DWORD word, const char* nameFormat, unsigned& index) {
  // Index is shared by the caller across words, so with three dwCaps flags set, the first dwCaps2
  // flag becomes DDCapsFlag3; set bits missing from the table are neither written nor counted.
  for (const CapsFlag& flag : flags) {
    if (!(word & flag.bit)) continue;
    char name[LEAF_SIZE];
    FormatText(name, sizeof name, nameFormat, index);
    WriteInfoValue(name, flag.identifier, static_cast<int32_t>(flag.bit));
    ++index;
  }
}

// A text field of a record that the device filled: never read past its end.
void WriteField(const char* name, const char* field, size_t size) {
  char text[VALUE_TEXT_SIZE];
  // A field filled to its full size with no terminator is cut at its size, then cut again to fit
  // the value text.
  size_t length = BoundedLength(field, size);
  if (length >= sizeof text) length = sizeof text - 1;
  std::memcpy(text, field, length);
  text[length] = '\0';
  WriteInfoValue(name, text, 0);
}

// The objects of one device's steps, released when it ends in their fixed order: the
// device, Direct3D, the render target, DirectDraw, the primary surface (members go in
// the reverse of their declaration).
struct DeviceObjects {
  ComPointer<IDirectDrawSurface7> primary;
  ComPointer<IDirectDraw7> directDraw;
  ComPointer<IDirectDrawSurface7> renderTarget;
  ComPointer<IDirect3D7> direct3D;
  ComPointer<IDirect3DDevice7> device;
};

// The DirectDraw object, the primary surface, the render target and the Direct3D
// device's description; a failed step ends the record with what was filled.
void FillRecord(AdapterRecord& record, GUID* guid) {
  DeviceObjects objects;
  // The stored pointer is cleared on failure so that the ComPointer does not release whatever a
  // failed call left in it.
  if (!directDrawCreateEx || FAILED(directDrawCreateEx(guid, objects.directDraw.Out(), IID_IDirectDraw7, nullptr)) ||
      !objects.directDraw.p) {
    objects.directDraw.p = nullptr;
    return;
  }
  IDirectDraw7* directDraw = objects.directDraw.p;
  // The returns of both identifier reads and of GetCaps are not checked; fields they leave
  // unfilled keep the zeros of the table.
  directDraw->GetDeviceIdentifier(&record.identifier, 0);
  directDraw->GetDeviceIdentifier(&record.hostIdentifier, DDGDI_GETHOSTIDENTIFIER);
  // dwSize is set before GetCaps, which reads it as the size of each record.
  record.driverCaps.dwSize = DDCAPS_RECORD_SIZE;
  record.emulationCaps.dwSize = DDCAPS_RECORD_SIZE;
  directDraw->GetCaps(&record.driverCaps, &record.emulationCaps);
  // The guid is kept only once the DirectDraw object was made; a device whose creation failed
  // keeps only its driver name.
  record.guid = guid;
  // A normal level with no window is set before any surface is made.
  if (FAILED(directDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL))) return;

  DDSURFACEDESC2 primary = {};
  primary.dwSize = sizeof primary;
  primary.dwFlags = DDSD_CAPS;
  primary.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  if (FAILED(directDraw->CreateSurface(&primary, &objects.primary.p, nullptr))) {
    objects.primary.p = nullptr;
    return;
  }
  DDSURFACEDESC2 target = {};
  target.dwSize = sizeof target;
  target.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  target.dwWidth = RENDER_TARGET_SIZE;
  target.dwHeight = RENDER_TARGET_SIZE;
  // The target has the 3D device capability and sits in video memory, which the HAL device made on
  // it at the last step asks for.
  target.ddsCaps.dwCaps = DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
  if (FAILED(directDraw->CreateSurface(&target, &objects.renderTarget.p, nullptr))) {
    objects.renderTarget.p = nullptr;
    return;
  }
  if (FAILED(directDraw->QueryInterface(IID_IDirect3D7, objects.direct3D.Out()))) {
    objects.direct3D.p = nullptr;
    return;
  }
  if (FAILED(objects.direct3D.p->CreateDevice(IID_IDirect3DHALDevice, objects.renderTarget.p, &objects.device.p))) {
    objects.device.p = nullptr;
    return;
  }
  // deviceDesc is filled only when every step succeeded; otherwise it stays zero, and
  // WriteDirect3DCaps writes word 0 and count 0.
  objects.device.p->GetCaps(&record.deviceDesc);
}

// The primary display's current mode.
bool QueryDisplayMode(DEVMODEA& mode) {
  // dmSize is set on a zeroed record, as EnumDisplaySettingsA reads it.
  mode = {};
  mode.dmSize = sizeof mode;
#ifdef GFXINV_TEST_HOOKS
  if (displayModeHook) return displayModeHook(&mode) != FALSE;
#endif
  return EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode) != FALSE;
}

// The description leaves whose value is its stored text.
bool IsTextLeaf(const char* valuePath) {
  for (const char* name : TEXT_VALUES) {
    if (LeafNameEquals(valuePath, name)) return true;
  }
  // The numbered flag names count as text leaves too; the two counts do not.
  return LeafIsNumberedName(valuePath, DD_FLAG_PREFIX) || LeafIsNumberedName(valuePath, D3D_FLAG_PREFIX);
}
}  // namespace

BOOL WINAPI OnDirectDrawDevice(GUID* guid, LPSTR description, LPSTR driverName, LPVOID context, HMONITOR monitor) {
  (void)description;
  (void)context;
  (void)monitor;
  // Returning TRUE keeps the enumeration going, so devices past the limit are only passed over.
  if (adapterCount >= MAX_ADAPTERS) return TRUE;  // further devices are passed over
  AdapterRecord& record = adapterTable[adapterCount];
  CopyText(record.driverName, sizeof record.driverName, driverName ? driverName : "");
  // A device on which a step failed keeps the fields that were filled.
  FillRecord(record, guid);
  // The count grows even when FillRecord stopped early, so such a device still gets its own key.
  ++adapterCount;
  return TRUE;
}

void WriteDirectDrawCaps(const AdapterRecord* table, unsigned index) {
  const DDCAPS& caps = table[index].driverCaps;
  unsigned flags = 0;
  WriteCapsWord("DDCapsWord", caps.dwCaps);
  WriteFlags(DD_CAPS_FLAGS, caps.dwCaps, DD_FLAG_VALUE_FORMAT, flags);
  WriteCapsWord("DDCaps2Word", caps.dwCaps2);
  WriteFlags(DD_CAPS2_FLAGS, caps.dwCaps2, DD_FLAG_VALUE_FORMAT, flags);
  // DDFlagCount covers the listed flags of both dwCaps and dwCaps2.
  WriteNumberValue(COUNT_VALUES[0], flags);
}

void WriteDirect3DCaps(const AdapterRecord* table, unsigned index) {
  DWORD caps = table[index].deviceDesc.dwDevCaps;
  unsigned flags = 0;
  WriteCapsWord("D3DDevCapsWord", caps);
  WriteFlags(D3D_DEV_CAPS_FLAGS, caps, D3D_FLAG_VALUE_FORMAT, flags);
  WriteNumberValue(COUNT_VALUES[1], flags);
}

void WriteDisplayAdapters(const char* path, unsigned count, const AdapterRecord* table) {
  // A count above the table's size is cut to MAX_ADAPTERS.
  if (count > MAX_ADAPTERS) count = MAX_ADAPTERS;
  for (unsigned i = 0; i < count; ++i) {
    char keyPath[ADAPTER_KEY_SIZE];
    // A path that does not fit is never cut: the shorter path would name another key.
    if (!FormatKeyPath(keyPath, sizeof keyPath, BOARD_KEY_FORMAT, path, i)) continue;
    HKEY key;
    if (CreateOwnKey(HKEY_LOCAL_MACHINE, keyPath, &key) != ERROR_SUCCESS) continue;
    // The adapter's key is currentKey only while its values are written, and is reset to null once
    // it is closed.
    currentKey = key;
    const AdapterRecord& record = table[i];
    WriteField(TEXT_VALUES[0], record.driverName, sizeof record.driverName);
    WriteField(TEXT_VALUES[1], record.identifier.szDriver, sizeof record.identifier.szDriver);
    WriteField(TEXT_VALUES[2], record.identifier.szDescription, sizeof record.identifier.szDescription);
    WriteDirectDrawCaps(table, i);
    WriteDirect3DCaps(table, i);
    RegCloseKey(key);
    currentKey = nullptr;
  }
}

// Returns -1 when ddraw.dll cannot be loaded, the mode is unreadable or below 8 bits, an entry
// point is missing or no device was enumerated; 0 once the adapters were written.
int CollectDisplayAdapters(const char* path) {
  // DirectDraw of the system folder, never one of the current folder.
  char libraryPath[MAX_PATH];
  UINT length = GetSystemDirectoryA(libraryPath, sizeof libraryPath);
  // A length as large as the buffer means it was too small; AppendText fails when the library name
  // does not fit.
  if (length == 0 || length >= sizeof libraryPath || !AppendText(libraryPath, sizeof libraryPath, DIRECTDRAW_LIBRARY)) {
    return -1;
  }
  HMODULE library = LoadLibraryA(libraryPath);
  if (!library) return -1;
  int result = -1;
  DEVMODEA mode;
  if (QueryDisplayMode(mode) && mode.dmBitsPerPel >= MIN_BITS_PER_PIXEL) {
    auto enumerate = reinterpret_cast<LPDIRECTDRAWENUMERATEEXA>(GetProcAddress(library, "DirectDrawEnumerateExA"));
    directDrawCreateEx = reinterpret_cast<DirectDrawCreateExFunction>(GetProcAddress(library, "DirectDrawCreateEx"));
    if (enumerate && directDrawCreateEx) {
      // The table is cleared so that a device whose steps failed shows zeros, not data of an
      // earlier run.
      std::memset(adapterTable, 0, sizeof adapterTable);
      adapterCount = 0;
      enumerate(OnDirectDrawDevice, nullptr, ENUMERATE_ALL_DEVICES);
      if (adapterCount > 0) {
        WriteDisplayAdapters(path, adapterCount, adapterTable);
        result = 0;
      }
    }
    // Cleared before FreeLibrary, as the pointer points into the library.
    directDrawCreateEx = nullptr;
  }
  FreeLibrary(library);
  return result;
}

int DescribeDisplayAdapterValue(const char* valuePath, int32_t number, char* text, unsigned size) {
  if (IsTextLeaf(valuePath)) {
    CopyStoredText(text, size);
    return 0;
  }
  for (const char* name : COUNT_VALUES) {
    if (LeafNameEquals(valuePath, name)) {
      // The count goes through uint32_t, so a number of -1 is written as 4294967295.
      FormatText(text, size, NUMBER_TEXT_FORMAT, static_cast<unsigned long>(static_cast<uint32_t>(number)));
      return 0;
    }
  }
  // 255 tells the caller that the leaf is none of the values of this category.
  return 255;
}
