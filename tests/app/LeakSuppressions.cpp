// Fontconfig keeps a cache for the whole process that it never frees; the panels' text layout
// fills it. LeakSanitizer reads this list when the tests run under it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
