#include "productdb/product_record.h"

// The product database is not available: nothing is opened and no product is known.
int OpenProductDatabase(const char* path) {
  (void)path;
  return 0;
}

void CloseProductDatabase() {}
