#!/usr/bin/env bash
# check-layers.sh -- fails when a source of the program includes a module of a layer above its own
# The layers, top to bottom, as the README's Layout lists them: a file may
# include its own layer and those below. The first pattern a path matches
# gives its layer; tools/, tests/, bench/ and fuzz/ stand above them all.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(
  "program/*"
  "operations/operation_dialog.* operations/dialog_runs.* operations/report_window.*
   operations/resource_selection.* operations/captured_text.* operations/window_scan.*
   passwords/password_settings.* passwords/database_access_dialog.*
   passwords/change_password_dialog.* passwords/owner_dialog.* passwords/password_prompt.*
   settings/*"
  "operations/file_run.*"
  "operations/parallel_steps.*"
  "operations/*"
  "passwords/*"
  "container/safe_write.*"
  "container/* compression/* armor/*"
  "cipher/*"
  "shell/*"
  "platform/* resources/*"
)

# The layer number of path, or nothing for a file outside the layers.
layer_of() {
  local path=$1 number pattern
  for number in "${!layers[@]}"; do
    for pattern in ${layers[$number]}; do
      # shellcheck disable=SC2053
      if [[ $path == $pattern ]]; then
        echo "$number"
        return
      fi
    done
  done
}

failures=0
while IFS= read -r file; do
  own=$(layer_of "$file")
  [ -n "$own" ] || continue
  while IFS= read -r included; do
    theirs=$(layer_of "$included")
    if [ -n "$theirs" ] && [ "$theirs" -lt "$own" ]; then
      echo "$file includes $included, a layer above its own"
      failures=$((failures + 1))
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files '*.cpp' '*.h')

if [ "$failures" -gt 0 ]; then
  echo "$failures include(s) against the layers (tools/check-layers.sh)"
  exit 1
fi
echo "layers: every include points down"
