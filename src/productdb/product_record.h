// The product record, read from the installer database beside the library.
#pragma once

#define PRODUCT_DATABASE_NAME "gfxprods.msi"  // 12 characters

// Opens the database and prepares the product view; 1 when it is ready, else 0.
int OpenProductDatabase(const char* path);
void CloseProductDatabase();
