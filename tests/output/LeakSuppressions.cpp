// The X extension library keeps the records of the displays GL and Qt open, and frees them only
// with a display that is closed; the GL driver's display is not always, so its records can
// outlive the process. That is the library's, not the player's: every output test executable
// that opens windows takes this list.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libXext.so\n";
}
