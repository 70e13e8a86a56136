# wine-session.sh -- sourced by test.sh and run.sh: one display, one wineserver
# Functions: kolv_start_display (Xvfb unless DISPLAY is given or forced),
# kolv_start_wine (private prefix, persistent server), kolv_stop_session.
kolv_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="$kolv_root/build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
kolv_xvfb_pid=""
kolv_wineserver_started=""

# Starts Xvfb on a free display number and exports DISPLAY.
kolv_start_display() {
  local fdfile
  fdfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  kolv_xvfb_pid=$!
  local i
  for i in $(seq 1 100); do
    if [ -s "$fdfile" ]; then break; fi
    if ! kill -0 "$kolv_xvfb_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ ! -s "$fdfile" ]; then
    echo "Xvfb did not start" >&2
    rm -f "$fdfile"
    return 1
  fi
  export DISPLAY=":$(head -n1 "$fdfile" | tr -d '[:space:]')"
  rm -f "$fdfile"
}

# Keeps one wineserver for the whole session and makes the prefix once.
kolv_start_wine() {
  mkdir -p "$kolv_root/build"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "-- making the Wine prefix $WINEPREFIX (first run only)"
    /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w || true
  fi
  # Wine's own fonts (caption-button glyphs among them) are looked up in the
  # prefix's Fonts folder by this Wine build; the fonts-wine package puts
  # them elsewhere.
  if [ -d /usr/share/wine/fonts ]; then
    cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  fi
  # The templates' faces, which the prefix lacks, mapped to faces of the
  # same metrics, so every text fits its control as on Windows: Arial to
  # Liberation Sans, Helv and MS Sans Serif to Wine's own MS Sans Serif.
  # Without it Wine falls back to a wider face and the toolbar's texts fill
  # their buttons edge to edge. Written once into the prefix.
  local liberation=/usr/share/fonts/truetype/liberation
  if [ -d "$liberation" ]; then
    cp -n "$liberation"/LiberationSans-*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  fi
  if ! grep -q '^"Arial"="Liberation Sans"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    local fonts_reg="$kolv_root/build/font-replacements.reg"
    printf '%s\r\n' 'REGEDIT4' '' '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
      '"Arial"="Liberation Sans"' '"Helv"="MS Sans Serif"' >"$fonts_reg"
    /usr/lib/wine/wine64 regedit /S "$(/usr/lib/wine/wine64 winepath -w "$fonts_reg" 2>/dev/null)" \
      </dev/null >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w || true
  fi
  /usr/lib/wine/wineserver -p
  kolv_wineserver_started=1
  # The first program of a session starts Wine's background services, which
  # live as long as the server and keep the standard handles they inherit:
  # started from a test, they would hold CTest's output pipe open for good.
  /usr/lib/wine/wine64 cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
  # Under our own Xvfb there is no window manager, and a managed Wine window
  # waits up to two seconds for one at every map and unmap. Unmanaged
  # windows behave the same otherwise; on a real desktop the manager stays.
  local managed=Y
  if [ -n "$kolv_xvfb_pid" ]; then managed=N; fi
  /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d "$managed" /f \
    </dev/null >/dev/null 2>&1 || true
}

kolv_stop_session() {
  if [ -n "$kolv_wineserver_started" ]; then
    /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
    kolv_wineserver_started=""
  fi
  if [ -n "$kolv_xvfb_pid" ]; then
    kill "$kolv_xvfb_pid" >/dev/null 2>&1 || true
    wait "$kolv_xvfb_pid" 2>/dev/null || true
    kolv_xvfb_pid=""
  fi
}
