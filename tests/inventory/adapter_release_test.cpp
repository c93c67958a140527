// The steps on one DirectDraw device against stand-in objects: which step fails decides
// what is filled, and every object obtained is released once, in the fixed order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "inventory/display_adapters.h"

namespace {
// Stand-in COM objects: a table of methods, most of them answering E_NOTIMPL. The test
// program is x86_64 only, where every method takes its arguments in registers and the
// caller cleans up, so one stub serves any signature.
static_assert(sizeof(void*) == 8, "the stand-ins rely on the x86_64 calling convention");
// Every table gets 64 slots, more than the highest index filled below (27).
constexpr int METHOD_COUNT = 64;
using Method = void*;

// The table pointer comes first, as the method-table pointer of a COM object does, so calls
// through these objects reach the stubs.
struct FakeObject {
  Method* methods;
  const char* name;
};

// `failingStep` names the step the stubs fail; `NO_FAILURE` lets every step succeed.
enum Step { CREATE, COOPERATIVE_LEVEL, PRIMARY, RENDER_TARGET, DIRECT3D, DEVICE, NO_FAILURE };
Step failingStep = NO_FAILURE;
// Names in the order `Release` was called, compared whole with each case's list.
std::vector<std::string> releases;
int surfacesMade = 0;

// Fills every slot not set to a stub below.
HRESULT STDMETHODCALLTYPE NotImplemented() { return E_NOTIMPL; }
// Returns a constant and counts nothing; only `Release` calls are recorded.
ULONG STDMETHODCALLTYPE AddRef(FakeObject*) { return 2; }
// Returns 0 after recording the object's name.
ULONG STDMETHODCALLTYPE Release(FakeObject* self) {
  releases.push_back(self->name);
  return 0;
}

Method directDrawMethods[METHOD_COUNT];
Method surfaceMethods[METHOD_COUNT];
Method direct3DMethods[METHOD_COUNT];
Method deviceMethods[METHOD_COUNT];
FakeObject directDraw = {directDrawMethods, "DirectDraw"};
FakeObject primary = {surfaceMethods, "primary surface"};
FakeObject renderTarget = {surfaceMethods, "render target"};
FakeObject direct3D = {direct3DMethods, "Direct3D"};
FakeObject device = {deviceMethods, "device"};

// Stands in at the `QueryInterface` slot and hands out Direct3D only for `IID_IDirect3D7`.
HRESULT STDMETHODCALLTYPE QueryDirect3D(FakeObject*, REFIID iid, void** out) {
  *out = nullptr;
  if (failingStep == DIRECT3D || iid != IID_IDirect3D7) return E_NOINTERFACE;
  *out = &direct3D;
  return S_OK;
}
// Fails unless both records carry `DDCAPS_RECORD_SIZE`; it sets different bits in each record, so
// the test can tell them apart.
HRESULT STDMETHODCALLTYPE GetCaps(FakeObject*, DDCAPS* driver, DDCAPS* emulation) {
  if (driver->dwSize != DDCAPS_RECORD_SIZE || emulation->dwSize != DDCAPS_RECORD_SIZE) return DDERR_INVALIDPARAMS;
  driver->dwCaps = DDCAPS_BLT;
  emulation->dwCaps = DDCAPS_3D;
  return DD_OK;
}
// With `DDGDI_GETHOSTIDENTIFIER` it answers "host.dll", otherwise "fake.dll".
HRESULT STDMETHODCALLTYPE GetDeviceIdentifier(FakeObject*, DDDEVICEIDENTIFIER2* identifier, DWORD flags) {
  std::strcpy(identifier->szDriver, flags == DDGDI_GETHOSTIDENTIFIER ? "host.dll" : "fake.dll");
  return DD_OK;
}
// Succeeds only for a null window with `DDSCL_NORMAL`.
HRESULT STDMETHODCALLTYPE SetCooperativeLevel(FakeObject*, HWND window, DWORD flags) {
  return failingStep == COOPERATIVE_LEVEL || window || flags != DDSCL_NORMAL ? DDERR_INVALIDPARAMS : DD_OK;
}
// Accepts only two descriptions: the primary with caps alone, or a 10 by 10 3D target in video
// memory with caps, width and height.
HRESULT STDMETHODCALLTYPE CreateSurface(FakeObject*, DDSURFACEDESC2* desc, FakeObject** out, IUnknown*) {
  *out = nullptr;
  bool isPrimary = desc->ddsCaps.dwCaps == DDSCAPS_PRIMARYSURFACE && desc->dwFlags == DDSD_CAPS;
  bool isTarget = desc->ddsCaps.dwCaps == (DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY) && desc->dwWidth == 10 &&
                  desc->dwHeight == 10 && desc->dwFlags == (DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT);
  if (desc->dwSize != sizeof(DDSURFACEDESC2) || (!isPrimary && !isTarget)) return DDERR_INVALIDPARAMS;
  if ((isPrimary && failingStep == PRIMARY) || (isTarget && failingStep == RENDER_TARGET)) return DDERR_OUTOFVIDEOMEMORY;
  ++surfacesMade;
  *out = isPrimary ? &primary : &renderTarget;
  return DD_OK;
}
// Succeeds only for a HAL device on the render target.
HRESULT STDMETHODCALLTYPE CreateDevice(FakeObject*, REFCLSID type, FakeObject* target, FakeObject** out) {
  *out = nullptr;
  if (failingStep == DEVICE || type != IID_IDirect3DHALDevice || target != &renderTarget) return DDERR_INVALIDPARAMS;
  *out = &device;
  return D3D_OK;
}
// These two flags together make 0x80001, the value the test expects once the device exists.
HRESULT STDMETHODCALLTYPE GetDeviceCaps(FakeObject*, D3DDEVICEDESC7* desc) {
  desc->dwDevCaps = D3DDEVCAPS_FLOATTLVERTEX | D3DDEVCAPS_HWRASTERIZATION;
  return D3D_OK;
}

// Installed as `directDrawCreateEx`, in place of the creation call; the CREATE step fails here.
HRESULT WINAPI CreateFake(GUID*, void** object, REFIID iid, IUnknown*) {
  *object = nullptr;
  if (failingStep == CREATE || iid != IID_IDirectDraw7) return DDERR_NODIRECTDRAWHW;
  *object = &directDraw;
  return DD_OK;
}

// The methods' places in their interfaces' tables.
void BuildTables() {
  // Slots 1 and 2 are `AddRef` and `Release` in every table, following the `IUnknown` order.
  for (Method* table : {directDrawMethods, surfaceMethods, direct3DMethods, deviceMethods}) {
    for (int i = 0; i < METHOD_COUNT; ++i) table[i] = reinterpret_cast<Method>(NotImplemented);
    table[1] = reinterpret_cast<Method>(AddRef);
    table[2] = reinterpret_cast<Method>(Release);
  }
  directDrawMethods[0] = reinterpret_cast<Method>(QueryDirect3D);
  directDrawMethods[6] = reinterpret_cast<Method>(CreateSurface);
  directDrawMethods[11] = reinterpret_cast<Method>(GetCaps);
  directDrawMethods[20] = reinterpret_cast<Method>(SetCooperativeLevel);
  directDrawMethods[27] = reinterpret_cast<Method>(GetDeviceIdentifier);
  direct3DMethods[4] = reinterpret_cast<Method>(CreateDevice);
  deviceMethods[3] = reinterpret_cast<Method>(GetDeviceCaps);
}
}  // namespace

// The library releases in a fixed order: device, Direct3D, render target, DirectDraw, then the
// primary surface. Each case's list is that order cut to the objects obtained before the failing
// step.
TEST(AdapterStepsTest, WhatAFailingStepLeavesAndWhatIsReleased) {
  BuildTables();
  struct Case {
    Step failing;
    std::vector<std::string> released;  // in order
    bool capsFilled;
    bool deviceCapsFilled;
  } cases[] = {
      {CREATE, {}, false, false},
      {COOPERATIVE_LEVEL, {"DirectDraw"}, true, false},
      {PRIMARY, {"DirectDraw"}, true, false},
      {RENDER_TARGET, {"DirectDraw", "primary surface"}, true, false},
      {DIRECT3D, {"render target", "DirectDraw", "primary surface"}, true, false},
      {DEVICE, {"Direct3D", "render target", "DirectDraw", "primary surface"}, true, false},
      {NO_FAILURE, {"device", "Direct3D", "render target", "DirectDraw", "primary surface"}, true, true},
  };
  GUID guid = {};
  for (const Case& c : cases) {
    // Each case starts from an empty table, so its record lands at index 0.
    std::memset(adapterTable, 0, sizeof adapterTable);
    adapterCount = 0;
    releases.clear();
    failingStep = c.failing;
    // The fake is installed only for this call and removed after it.
    directDrawCreateEx = CreateFake;
    EXPECT_TRUE(OnDirectDrawDevice(&guid, const_cast<char*>("Fake"), const_cast<char*>("fake"), nullptr, nullptr));
    directDrawCreateEx = nullptr;
    // A record is added even when creation fails, carrying the driver name.
    EXPECT_EQ(adapterCount, 1u) << c.failing;
    EXPECT_EQ(releases, c.released) << c.failing;
    const AdapterRecord& record = adapterTable[0];
    EXPECT_STREQ(record.driverName, "fake");
    EXPECT_EQ(record.driverCaps.dwCaps, c.capsFilled ? DWORD{DDCAPS_BLT} : 0u) << c.failing;
    EXPECT_EQ(record.emulationCaps.dwCaps, c.capsFilled ? DWORD{DDCAPS_3D} : 0u) << c.failing;
    EXPECT_STREQ(record.identifier.szDriver, c.capsFilled ? "fake.dll" : "") << c.failing;
    EXPECT_STREQ(record.hostIdentifier.szDriver, c.capsFilled ? "host.dll" : "") << c.failing;
    // The GUID pointer is stored only in the cases where creation succeeded.
    EXPECT_EQ(record.guid, c.capsFilled ? &guid : nullptr) << c.failing;
    EXPECT_EQ(record.deviceDesc.dwDevCaps, c.deviceCapsFilled ? 0x80001u : 0u) << c.failing;
  }
}
