// A loadable module that is not the dialog module: it lacks the entry.
extern "C" __attribute__((visibility("default"))) int OrvikTestModuleValue() {
    return 7;
}
