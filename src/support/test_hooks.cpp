#include "support/test_hooks.h"

#ifdef GFXINV_TEST_HOOKS
void (*testHook)(TestHookPoint point) = nullptr;
#endif
