/* settings_dialog.h -- the settings of the file runs, dialog S1 */
#ifndef KOLV_SETTINGS_SETTINGS_DIALOG_H
#define KOLV_SETTINGS_SETTINGS_DIALOG_H

#include <windows.h>

#include "operations/run_settings.h" /* the sections and keys, read by the runs too */

/* Number of check boxes (111 to 116) and of extension edits (105 to 110);
   item i is kept under the key DecimalText(i). */
#define SETTINGS_ITEM_COUNT 6
/* Characters of one extension; its buffer holds one more. */
#define SETTINGS_EXTENSION_LENGTH (EXT_PATTERN_SIZE - 1)

/* Shows the modal dialog "Encryption Settings" or "Decryption Settings"
   (by operationMode) at screen position (100, 100), owned by owner, with
   the values of iniPath. OK writes all six check states to "Checks" and
   all six extensions, the disabled ones included, to "Settings" (mode 1)
   or "Settings2" (any other mode);
   Cancel and Close write nothing. Returns 1 after OK, 0 after Cancel or
   Close, -1 if the dialog could not be shown. */
INT_PTR OpenSettingsDialog(HWND owner);

#endif
