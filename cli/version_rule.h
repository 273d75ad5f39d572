// The command line's version rule: what a run does with a device of a type
// and version, and what /list says an update would do.
#pragma once

enum VERSION_RULE {
    RULE_UPDATE,         // from 2.00 to below the built-in image's version: updated
    RULE_CURRENT,        // the built-in image's version: left as it is
    RULE_NOT_COMPATIBLE, // any other version of an Orvik2: never updated
    RULE_SUCCESSOR,      // an Orvik3, whatever its version: never updated
    RULE_COUNT,
};

// The rule for a device that IDENTIFY named nDeviceType, at nVersion.
VERSION_RULE CommandLineRule(int nDeviceType, int nVersion);
