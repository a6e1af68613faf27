// What LeakSanitizer reads when these tests run under it: memory libraries keep for the whole
// process and never free, none of it the player's.
// - Fontconfig's cache, which the panels' text layout fills.
// - The X extension library's records of the displays GL and Qt open, freed only with a
//   display that is closed; the GL driver's display is not always, so they can outlive it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libXext.so\n";
}
