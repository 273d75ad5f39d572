// Resource and control IDs of the update dialog (shared with the .rc).
#pragma once

#define IDD_UPDATE 104

#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif

#define IDC_PROGRESS 1001
#define IDC_UPDATE_FW 1002
#define IDC_DEVICE_STATUS 1003
#define IDC_ACTION_STATUS 1004
