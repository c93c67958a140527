// System inventory collectors: per-board driver versions and the system categories.
#pragma once
#include "inventory/device_list.h"
#include "inventory/driver_versions.h"

void CollectDisplayAdapters(const char* path);
void CollectInstalledSoftware();
void CollectSystemFacts(int mode);
