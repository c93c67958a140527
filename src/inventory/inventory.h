// System inventory collectors: per-board driver versions and the system categories.
#pragma once

void CollectDriverVersions();
void CollectDisplayAdapters(const char* path);
void CollectInstalledSoftware();
void CollectAllDevicesIfSupported();
void CollectSystemFacts(int mode);
void CollectPciDevices(const char* basePath);
