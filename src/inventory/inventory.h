// System inventory collectors: per-board driver versions and the system categories.
#pragma once
#include "inventory/device_list.h"
#include "inventory/display_adapters.h"
#include "inventory/driver_versions.h"
#include "inventory/registry_scans.h"
#include "inventory/wmi_facts.h"
