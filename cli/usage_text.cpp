#include "cli/usage_text.h"

#include "cli/device_names.h"
#include "cli/program_version.h"
#include "firmware/orvik_defs.h"

std::wstring UsageText() {
    return L"Usage: orvik-update [/s [/log FILE] [/all] [/device SERIAL] [/json]]\n"
           L"                    [/list [/json]] [/version] [/?]\n"
           L"\n"
           L"Updates Orvik2 USB devices (Orvik2-A, Orvik2-B) to the built-in firmware " +
           PlainVersion(FW_VERSION_CURRENT) +
           L".\n"
           L"Without /s (and without /list) it shows the update dialog.\n"
           L"\n"
           L"Options (any case):\n"
           L"  /s              update from the command line: the first device listed\n"
           L"  /log FILE       append one time-stamped entry per verdict to FILE\n"
           L"  /device SERIAL  with /s: only the device with this serial, as /list names it\n"
           L"  /all            with /s: every attached Orvik2, all at once, one line per\n"
           L"                  device and event, each after the device's serial\n"
           L"  /list           one line per attached device: number, model, version, serial\n"
           L"                  and what an update would do; asks each device only what it is\n"
           L"  /json           with /list or /all: a JSON object per device, then a summary\n"
           L"  /version        the program's version and that of its firmware\n"
           L"  /?, /help, -h, --help\n"
           L"                  this text\n"
           L"\n"
           L"Exit status:\n"
           L"  0  the device has the current firmware, already or after the update (with\n"
           L"     /all: every attached Orvik2 has it); /list listed a device; this text or\n"
           L"     /version; the dialog was closed\n"
           L"  1  no device, an Orvik3 (never updated), a version that cannot be updated, an\n"
           L"     update that failed, an unknown serial, or no dialog could be shown\n"
           L"\n"
           L"Update log: written only with /log FILE; FILE is created if absent, appended\n"
           L"to (\"MM/DD/YY HH:MM:SS : message\", CR LF) and held while the program runs.\n"
           L"Nothing else is written anywhere; /?, /version and /list write no entry.\n"
           L"\n"
           L"Examples:\n"
           L"  orvik-update /s /log update.log        update the one attached device\n"
           L"  orvik-update /list                     see what is attached\n"
           L"  orvik-update /s /device SIM0002        update the device with serial SIM0002\n"
           L"  orvik-update /s /all /log fleet.log    update every attached Orvik2 at once\n"
           L"  orvik-update /s /all /json             the same, for a script\n"
           L"  orvik-update /list /json               the list, for a script\n"
           L"  orvik-update                           the update dialog\n";
}

std::wstring VersionText() {
    return std::wstring(L"orvik-update ") + PROGRAM_VERSION + L" (built-in firmware " +
           PlainVersion(FW_VERSION_CURRENT) + L")\n";
}
