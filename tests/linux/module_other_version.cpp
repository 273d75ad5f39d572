// A dialog module of another version: its entry gives this program no backend.
class CDialogBackend;

extern "C" __attribute__((visibility("default"))) CDialogBackend*
OrvikCreateDialogBackend(int nVersion) {
    (void)nVersion;
    return nullptr;
}
