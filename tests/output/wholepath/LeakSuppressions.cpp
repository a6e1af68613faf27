// The X extension library keeps the records of the displays GL and Qt open, and frees them only
// with a display that is closed; the GL driver's display is not, so its records outlive the
// process. That is the library's, not the player's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libXext.so\n";
}
