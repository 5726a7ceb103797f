// Resource ids, shared by the program's code, the Win32 resource script and the templates.
#pragma once

#define IDM_ABOUTBOX 0x0010
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_VANTOCONFIG_DIALOG 102
#define IDR_MAINFRAME 130
#define IDC_FORMAT 1000
#define IDC_ADAPTER 1001
#define IDC_USEYUV 1002
#define IDC_STATIC (-1)
#define IDOK_ID 1
#define IDCANCEL_ID 2
