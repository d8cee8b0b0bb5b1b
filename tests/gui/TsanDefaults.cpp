// Built into the window's tests only under ThreadSanitizer: the suppressions for Qt's and
// GLib's uninstrumented internals (tests/tsan-qt.supp) apply however the binary is started;
// options given in TSAN_OPTIONS still add to these.
extern "C" const char* __tsan_default_options() {
  return "suppressions=" VELLACOR_TSAN_SUPPRESSIONS;
}
