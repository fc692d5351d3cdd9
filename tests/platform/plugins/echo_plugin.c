/* A native plug-in of the text-in, text-out kind: "shout" upper-cases its
   text, "calls" counts the calls since the plug-in was loaded. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int calls;

char* shout(const char* text)
{
    char* out = malloc(strlen(text) + 1);
    size_t i = 0;
    for (; text[i]; ++i)
        out[i] = (char)toupper((unsigned char)text[i]);
    out[i] = 0;
    ++calls;
    return out;
}

char* count(const char* text)
{
    (void)text;
    char* out = malloc(16);
    snprintf(out, 16, "%d", ++calls);
    return out;
}

char* nothing(const char* text)
{
    (void)text;
    return NULL;
}

void Delete(char* text)
{
    free(text);
}
