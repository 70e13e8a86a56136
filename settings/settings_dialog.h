/* settings_dialog.h -- the settings of the file runs, dialog S1 */
#ifndef KOLV_SETTINGS_SETTINGS_DIALOG_H
#define KOLV_SETTINGS_SETTINGS_DIALOG_H

#include <windows.h>

/* Shows the modal dialog "Encryption Settings" or "Decryption Settings"
   (by operationMode) at screen position (100, 100), owned by owner, with
   the run settings of iniPath (operations/run_settings.h): the six check
   boxes and the extensions of the encryption run (mode 1) or of the
   decryption run (any other mode). OK saves all six check states and all
   six extensions, the disabled ones included; Cancel and Close write
   nothing. Returns 1 after OK, 0 after Cancel or Close, -1 if the dialog
   could not be shown. */
INT_PTR OpenSettingsDialog(HWND owner);

#endif
