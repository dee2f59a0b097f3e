// Identifiers of the stubs' resources and dialog controls, shared by the .rc file and the code.
#pragma once

#define IDI_PROGRAM 101
#define IDD_DESTINATION 102
#define IDD_PROGRESS 103

#define IDC_DESTINATION_EDIT 1001
#define IDC_EXTRACT 1002
#define IDC_CANCEL 1003
#define IDC_BROWSE 1004
#define IDC_PROGRESS_BAR 1005
#define IDC_MEMBER_PATH 1006
