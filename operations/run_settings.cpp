/* run_settings.cpp -- where the settings file keeps the options of the file runs, and their loading */
#include "operations/run_settings.h"

#include <string.h>

#include "platform/winapi.h"
#include "shell/decimal_text.h"

const char *PatternSection(bool decrypting) {
  return decrypting ? SETTINGS_DECRYPTION_SECTION : SETTINGS_ENCRYPTION_SECTION;
}

void SettingsKeyText(int i, char key[SETTINGS_KEY_SIZE]) {
  strcpy(key, DecimalText(i));
}

static uint8_t CheckOf(int check, const char *path) {
  char key[SETTINGS_KEY_SIZE];
  SettingsKeyText(check, key);
  return GetPrivateProfileIntA(SETTINGS_CHECKS_SECTION, key, 0, path) != 0 ? 1 : 0;
}

void LoadRunSettings(const char *path, bool decrypting) {
  ResetWalkSettings();
  /* Any value but 0 is what the settings dialog shows as a check; the
     walker descends only for exactly 1, so the value is made 1 here, and
     the report's "Analyse" is then what the walk does. */
  recurseSubdirs = CheckOf(SETTINGS_CHECK_SUBDIRECTORIES, path);
  extFilterOn = CheckOf(SETTINGS_CHECK_EXTENSIONS, path);
  if (extFilterOn == 0) return;
  char key[SETTINGS_KEY_SIZE];
  for (int slot = 0; slot < EXT_PATTERN_SLOTS; slot++) {
    SettingsKeyText(slot, key);
    GetPrivateProfileStringA(PatternSection(decrypting), key, "", extPatterns[slot],
                             EXT_PATTERN_SIZE, path);
  }
}
