/* run_settings.cpp -- the runs' options in the settings file, and the walker's loading of them */
#include "operations/run_settings.h"

#include <string.h>

#include "platform/winapi.h"
#include "shell/decimal_text.h"

/* The one place the settings file's names are spelled. The checks and the
   operation dialog's "Text" share one section; each run's extensions have
   a section of their own. */
static const char checksSection[] = "Checks";
static const char encryptionSection[] = "Settings";
static const char decryptionSection[] = "Settings2";
static const char capturedTextKey[] = "Text";

/* Check i and extension slot i are kept under the key DecimalText(i). */
#define SETTINGS_KEY_SIZE 14

/* The key copied out of DecimalText's shared buffer: the value written
   under it may come from that buffer too. */
static void SettingsKeyText(int i, char key[SETTINGS_KEY_SIZE]) {
  strcpy(key, DecimalText(i));
}

static const char *ExtensionSection(bool decrypting) {
  return decrypting ? decryptionSection : encryptionSection;
}

void RunSettings::Load(const char *path, bool forDecryption) {
  decrypting = forDecryption;
  char key[SETTINGS_KEY_SIZE];
  for (int i = 0; i < RUN_CHECK_COUNT; i++) {
    SettingsKeyText(i, key);
    checks[i] = GetPrivateProfileIntA(checksSection, key, 0, path);
  }
  capturedText = GetPrivateProfileIntA(checksSection, capturedTextKey, 1, path) != 0;
  const char *section = ExtensionSection(decrypting);
  for (int slot = 0; slot < EXT_PATTERN_SLOTS; slot++) {
    SettingsKeyText(slot, key);
    /* The buffer's size is what cuts a longer value to three characters. */
    GetPrivateProfileStringA(section, key, "", extensions[slot], EXT_PATTERN_SIZE, path);
  }
}

void RunSettings::Save(const char *path, unsigned parts) const {
  char key[SETTINGS_KEY_SIZE];
  if (parts & RUN_SETTINGS_CHECKS) {
    for (int i = 0; i < RUN_CHECK_COUNT; i++) {
      SettingsKeyText(i, key);
      WritePrivateProfileStringA(checksSection, key, DecimalText((int32_t)checks[i]), path);
    }
  }
  if (parts & RUN_SETTINGS_EXTENSIONS) {
    const char *section = ExtensionSection(decrypting);
    for (int slot = 0; slot < EXT_PATTERN_SLOTS; slot++) {
      SettingsKeyText(slot, key);
      /* Empty slots are written too: skipped, they would keep the
         extension they had. */
      WritePrivateProfileStringA(section, key, extensions[slot], path);
    }
  }
  if (parts & RUN_SETTINGS_CAPTURED_TEXT)
    WritePrivateProfileStringA(checksSection, capturedTextKey, capturedText ? "1" : "0", path);
}

void LoadRunSettings(const char *path, bool decrypting) {
  RunSettings settings;
  settings.Load(path, decrypting);
  ResetWalkSettings();
  /* Any value but 0 is what the settings dialog shows as a check; the
     walker descends only for exactly 1, so the value is made 1 here, and
     the report's "Analyse" is then what the walk does. */
  recurseSubdirs = settings.checks[SETTINGS_CHECK_SUBDIRECTORIES] != 0 ? 1 : 0;
  extFilterOn = settings.checks[SETTINGS_CHECK_EXTENSIONS] != 0 ? 1 : 0;
  if (extFilterOn == 0) return;
  static_assert(sizeof extPatterns == sizeof settings.extensions, "one slot per extension");
  memcpy(extPatterns, settings.extensions, sizeof extPatterns);
}
