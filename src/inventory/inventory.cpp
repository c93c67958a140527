#include "inventory/inventory.h"

// These inventory collectors find nothing to record and write no values.
void CollectDisplayAdapters(const char* path) { (void)path; }
void CollectInstalledSoftware() {}
void CollectSystemFacts(int mode) { (void)mode; }
