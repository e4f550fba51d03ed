/* A tiny Windows program for the run against real Wine: it writes what it was given and whether
   it could open a window into the file named by its first argument. */
#include <windows.h>
#include <stdio.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    HWND window = CreateWindowExA(0, "STATIC", "davlo check", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, NULL,
                                  NULL, GetModuleHandleA(NULL), NULL);
    FILE* out = fopen(argv[1], "w");
    if (!out)
        return 3;
    fprintf(out, "args=%d\nwindow=%d\n", argc - 1, window != NULL);
    for (int i = 2; i < argc; ++i)
        fprintf(out, "arg=%s\n", argv[i]);
    fclose(out);
    if (window)
        DestroyWindow(window);
    return 0;
}
