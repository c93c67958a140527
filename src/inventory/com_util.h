// COM objects and variants that are released and cleared by the scope that took them.
#pragma once
#include <windows.h>
#include <oleauto.h>

// Releases a COM interface when it goes out of scope.
template <typename T>
struct ComPointer {
  T* p = nullptr;
  ComPointer() = default;
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  ~ComPointer() {
    if (p) p->Release();
  }
  void** Out() { return reinterpret_cast<void**>(&p); }
};

// A VARIANT that is initialised at once and cleared at the end of its scope.
struct Variant {
  VARIANT v;
  Variant() { VariantInit(&v); }
  ~Variant() { VariantClear(&v); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
};

// COM initialised (apartment model) on this thread for the scope's life; balanced when
// the initialisation succeeded.
struct ComApartment {
  HRESULT result;
  ComApartment() : result(CoInitialize(nullptr)) {}
  ~ComApartment() {
    if (SUCCEEDED(result)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
};
