// The report of the command-line run of one device: its texts on the
// console as they come (progress dots included) and its verdict in the log.
#pragma once

#include "cli/device_run.h"

class CConsoleRunReport : public CRunReport {
public:
    void OnDownloadStarting() override;
    void OnTenthSent() override;
    void OnResetting() override;
    void OnVerdict(const RUN_VERDICT& verdict) override;
};
