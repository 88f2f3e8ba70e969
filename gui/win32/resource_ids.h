// SPDX-License-Identifier: MIT
// Resource and control ids of the dialog, shared by the resource script and
// the code. Plain #defines: the resource compiler reads this file too.
#pragma once

#define IDD_CONDREL_DIALOG 102
#define IDS_SOCKETS_INIT_FAILED 103
#define IDR_MAINFRAME 128
#define IDB_LOGO 191

#define IDC_PATH_EDIT 1
#define IDC_UPGRADE_PROGRESS 22
#define IDC_DEVICE_NAME_LIST 1002
#define IDC_GROUP 1007
#define IDC_DEVICE_LIST 1013
#define IDC_BROWSE_FILE 1019
#define IDC_UPGRADE 1020
#define IDC_CANCEL_UPGRADE 1021
#define IDC_DEVICE_SERIAL_NO 1070
#define IDC_FILE_SOFTWARE_VERSION 1071
#define IDC_BOOTLOADER_VERSION 1072
#define IDC_DEVICE_SOFTWARE_VERSION 1073
#define IDC_DEVICE_STATUS 1074
#define IDC_UPGRADE_MODE 1075
#define IDC_LOGO 1130
#define IDC_LAST_STATUS_LABEL 1131
#define IDC_LAST_STATUS 1132
// MessageEdit and PercentEdit share this id; neither is looked up by it.
#define IDC_MESSAGE_EDIT 5458
#define IDC_PERCENT_EDIT 5458
