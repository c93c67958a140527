/* A real kernel-driver image for the driver service tests: when a service starts it, its
   DriverEntry leaves a marker file, so a test can tell whether an image was ever run. */
#include <ddk/wdm.h>

static void NTAPI MarkerDriverUnload(PDRIVER_OBJECT driver) { (void)driver; }

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  (void)registryPath;
  driver->DriverUnload = MarkerDriverUnload;
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, L"\\??\\C:\\" MARKER_DRIVER_TRACE);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, NULL, NULL);
  IO_STATUS_BLOCK status;
  HANDLE file;
  if (ZwCreateFile(&file, GENERIC_WRITE | SYNCHRONIZE, &attributes, &status, NULL, FILE_ATTRIBUTE_NORMAL, 0,
                   FILE_OVERWRITE_IF, FILE_SYNCHRONOUS_IO_NONALERT, NULL, 0) == STATUS_SUCCESS) {
    ZwClose(file);
  }
  return STATUS_SUCCESS;
}
