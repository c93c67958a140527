// Collectors of the board subsystem that the board collection calls.
#pragma once

#include "board/capability.h"
#include "board/companion_chip.h"
