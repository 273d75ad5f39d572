// The simulator's own command-line options. Every argument that begins with
// "--sim-" is the simulator's; the others belong to the program entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosts/sim/sim_bus.h"

enum SIM_MODEL_ID {
    SIM_MODEL_ORVIK2_A, // "A"
    SIM_MODEL_ORVIK2_B, // "B"
    SIM_MODEL_ORVIK3,   // "orvik3"
    SIM_MODEL_OTHER,    // "other": another vendor's HID device
};

inline constexpr std::uint16_t SIM_DEFAULT_DEVICE_VERSION = 0x0204;
// The exit status of a command line the simulator cannot take (a
// recording it cannot replay among them).
inline constexpr int SIM_EXIT_BAD_OPTION = 2;
// The exit status of a replay whose program did not do what the recording
// shows, whatever the program's own status.
inline constexpr int SIM_EXIT_REPLAY_DIVERGED = 3;

struct SIM_DEVICE_OPTION {
    SIM_MODEL_ID nModel;
    std::uint16_t nVersion;
    // ":split": the device's update interface is not listed with it (only
    // where an interface option lists it); the one listed has usage 1.
    bool bSplit = false;
    // ":serial=TEXT" (last, so TEXT may hold anything): the device's serial
    // number string in place of the bus's SIM000N; empty TEXT: none.
    std::optional<std::wstring> strSerial{};
};

// A further interface of an attached device, listed after the devices and
// interfaces given before it on the command line.
struct SIM_INTERFACE_OPTION {
    std::size_t nDevice;       // index into SIM_OPTIONS::devices
    std::uint16_t nUsage;      // 0: the update interface
    std::size_t nAfterDevices; // devices given before this option
};

struct SIM_OPTIONS {
    // What is attached, in bus order: one Orvik2-A at 0204 unless the
    // command line says otherwise.
    std::vector<SIM_DEVICE_OPTION> devices;
    std::vector<SIM_INTERFACE_OPTION> interfaces;
    bool bVirtualTime = false;
    // --sim-replay=FILE: the devices of the recording in FILE in place of
    // any others, on virtual time; empty: none.
    std::wstring strReplayFile;
    std::wstring strTraceFile; // empty: no trace
    // Every device lock is unavailable for this reason; empty: locks work.
    std::wstring strLockUnavailable;
    // Faults of the first attached device.
    SIM_FAULTS faults;
    bool bFaults = false;
    // The entry's command line: argv[0], then every other argument in order.
    std::vector<std::wstring> args;
};

// Splits the command line. False, with a message for the user in
// *pstrError, when a "--sim-" argument is unknown or malformed.
bool ParseSimOptions(int argc, const wchar_t* const* argv, SIM_OPTIONS* pOptions,
                     std::wstring* pstrError);

// Attaches the devices of the options to the bus, the faults on the first.
void AttachSimDevices(const SIM_OPTIONS& options, CSimBus& bus);
