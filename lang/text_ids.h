/* String resource ids of the language modules, shared by the code and every .rc file.
   Only plain #define lines: the resource compiler reads this file too. Every id here
   has a text in every language's .rc file (a test compares the sets). */
#ifndef GFXINV_TEXT_IDS_H
#define GFXINV_TEXT_IDS_H

/* The language's own name, as its speakers write it. */
#define TEXT_LANGUAGE_NAME 1
/* The text for a value that was not found (number -1). */
#define TEXT_NOT_AVAILABLE 2
/* The two rows of the shared two-valued table. */
#define TEXT_NO 3
#define TEXT_YES 4

#endif
