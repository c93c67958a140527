#include "inventory/inventory.h"

// The inventory collectors find nothing to record and write no values.
void CollectDriverVersions() {}
void CollectDisplayAdapters(const char* path) { (void)path; }
void CollectInstalledSoftware() {}
void CollectAllDevicesIfSupported() {}
void CollectSystemFacts(int mode) { (void)mode; }
void CollectPciDevices(const char* basePath) { (void)basePath; }
