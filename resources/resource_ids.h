/* resource_ids.h -- names of the resources and control ids, shared by the script and the code */
#ifndef KOLV_RESOURCES_RESOURCE_IDS_H
#define KOLV_RESOURCES_RESOURCE_IDS_H

/* Icons are named resources ("ICON_2"...), so they need no number here.
   Dialog templates are named resources too ("MAIN", "ESTATUS", ...).
   Buttons with the ids 1 and 2 use IDOK and IDCANCEL of <windows.h>. */

/* Labels, frames and other controls that the code never addresses. */
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

/* MAIN: the toolbar "KOLVAR Desktop". */
#define IDC_MAIN_ENCRYPT 101
#define IDC_MAIN_DECRYPT 102
#define IDC_MAIN_SETUP 103

/* ESTATUS: the operation dialog (encryption and decryption). */
#define IDC_ESTATUS_PASSWORD 101
#define IDC_ESTATUS_CORRESPONDENTS 102
#define IDC_ESTATUS_ADD_RESOURCE 103
#define IDC_ESTATUS_RESOURCES 104
#define IDC_ESTATUS_RESOURCE_LIST 105
#define IDC_ESTATUS_REMOVE 106
#define IDC_ESTATUS_SETTINGS 107
#define IDC_ESTATUS_CAPTURED_TEXT 108
#define IDC_ESTATUS_MESSAGE_TEXT 109
#define IDC_ESTATUS_PASSWORD_LABEL 135
#define IDC_ESTATUS_WINDOW_CAPTION 181
#define IDC_ESTATUS_ICON 456

/* REPORT: the report window, a child of the operation dialog. */
#define IDC_REPORT_LIST 121
#define IDC_REPORT_STOP 122
#define IDC_REPORT_STATUS 130
#define IDC_REPORT_BAR 131
#define IDC_REPORT_PHASE 132
#define IDC_REPORT_FILES 150
#define IDC_REPORT_ICON 180

/* S1: the settings of the runs ("Encryption Settings", "Decryption Settings").
   Extension edit i (0 to 5) is IDC_S1_EXTENSION_0 + i and is kept under key i;
   check box i is IDC_S1_DELETE_INPUT + i and is kept under "Checks" key i. */
#define IDC_S1_ALGORITHM 100
#define IDC_S1_EXTENSION_0 105
#define IDC_S1_EXTENSION_1 106
#define IDC_S1_EXTENSION_2 107
#define IDC_S1_EXTENSION_3 108
#define IDC_S1_EXTENSION_4 109
#define IDC_S1_EXTENSION_5 110
#define IDC_S1_DELETE_INPUT 111
#define IDC_S1_SUBDIRECTORIES 112
#define IDC_S1_UNLABELED 113
#define IDC_S1_EXTENSIONS 114
#define IDC_S1_DES 115
#define IDC_S1_IDEA 116

/* SETTINGS: the password settings, the list of the password database. */
#define IDC_SETTINGS_TO_FROM 102
#define IDC_SETTINGS_PASSWORD 103
#define IDC_SETTINGS_PASTE 104
#define IDC_SETTINGS_ADD 106
#define IDC_SETTINGS_DELETE 107
#define IDC_SETTINGS_REMARK 108
#define IDC_SETTINGS_CHANGE_PASSWORD 109
#define IDC_SETTINGS_LIST 110
#define IDC_SETTINGS_ICON 1000

/* DBA: the database password, asked before the password settings. */
#define IDC_DBA_PASSWORD 101
#define IDC_DBA_ICON 180

/* CHGPSW: the change of the database password. */
#define IDC_CHGPSW_NEW_PASSWORD 102
#define IDC_CHGPSW_REPEAT_PASSWORD 103
#define IDC_CHGPSW_ICON 180

/* OWNER: "Access to stored passwords", the personal password. */
#define IDC_OWNER_PASSWORD 101

/* R1: the template of the open-file dialog "Resource selection"; its other
   controls have the ids of <dlgs.h> that the open-file dialog expects. */
#define IDC_R1_DIRECTORY_LABEL 1000
#define IDC_R1_ADD_DIRECTORY 1001

#endif
