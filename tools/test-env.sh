#!/usr/bin/env bash
# Starts or stops the environment of one test run: its own Wine prefix, its own
# virtual display (Xvfb), its own PulseAudio server with a null sink and its own
# print server (cupsd) with one PDF printer, "KxPDF". cups-pdf keeps its
# machine-wide configuration: the PDF of a job lands in $KX_PDF_DIR (its folder
# for the submitting user), named after the job's title, so a test gives its
# document a title of its own and removes the file it finds.
#   test-env.sh start DIR   starts them and writes DIR/env (variables) and DIR/pids
#   test-env.sh stop DIR    stops exactly the processes it started, by their ids
set -euo pipefail
cmd=${1:?start or stop}
dir=${2:?state folder}

# The real-time priority of the sound path; without the right to it (not root)
# everything runs at ordinary priority.
sound_priority=10
realtime=""
chrt -r "$sound_priority" true 2>/dev/null && realtime="chrt -r $sound_priority"

start() {
  mkdir -p "$dir"
  local display=90
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
  echo "xvfb $!" >"$dir/pids"
  for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

  local runtime="$dir/pulse-runtime"
  mkdir -p "$runtime"; chmod 700 "$runtime"
  XDG_RUNTIME_DIR="$runtime" pulseaudio --daemonize=yes --exit-idle-time=-1 -n \
    --load="module-null-sink sink_name=null" --load=module-native-protocol-unix \
    --log-target=file:"$dir/pulse.log" >/dev/null 2>&1 || true
  for _ in $(seq 1 50); do [ -f "$runtime/pulse/pid" ] && break; sleep 0.1; done
  if [ -f "$runtime/pulse/pid" ]; then
    echo "pulseaudio $(cat "$runtime/pulse/pid")" >>"$dir/pids"
    # The sound path runs real-time (round robin, priority 10), all of it: the
    # server's threads (it makes only its sink's thread real-time itself), the
    # recorder, the Wine server and the programs that play (tools/wine-run.sh).
    # On a machine loaded with builds, a path of ordinary priority loses whole
    # periods: a plain DirectSound program showed gaps of 2-200 ms in 4 s.
    chrt -a -r -p "$sound_priority" "$(cat "$runtime/pulse/pid")" >/dev/null 2>&1 || true
    # An idle null sink renders in blocks of up to 2 s, so a new stream's clock could
    # stand still that long after it starts. A silent low-latency stream keeps the
    # blocks short, and the sound clock runs in real time from a stream's first period.
    XDG_RUNTIME_DIR="$runtime" PULSE_SERVER="unix:$runtime/pulse/native" \
      pacat --playback --raw --latency-msec=10 /dev/zero </dev/null >"$dir/pacat.log" 2>&1 &
    echo "pacat $!" >>"$dir/pids"
    # Everything the sink plays, recorded for the tests that check what was heard
    # (16-bit stereo at 44,100 Hz, raw); they find it through KX_SOUND_CAPTURE.
    XDG_RUNTIME_DIR="$runtime" PULSE_SERVER="unix:$runtime/pulse/native" \
      $realtime parec -d null.monitor --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 \
      >"$dir/capture.raw" 2>"$dir/parec.log" </dev/null &
    echo "parec $!" >>"$dir/pids"
  fi

  start_cups

  cat >"$dir/env" <<ENV
export WINEPREFIX="$dir/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export DISPLAY=":$display"
export XDG_RUNTIME_DIR="$runtime"
export PULSE_SERVER="unix:$runtime/pulse/native"
export KX_SOUND_CAPTURE="$dir/capture.raw"
# Wine's sound streams keep 200 ms queued in the server (its own 10 ms periods
# underrun whenever a period comes late), and the programs that play run real-time.
export PULSE_LATENCY_MSEC=200
export KX_REALTIME="$realtime"
export KX_REALTIME_PROGRAMS="Music_tests ZelViewer_tests Demo_tests"
export CUPS_SERVER="$cups/cups.sock"
export KX_PDF_DIR="/var/spool/cups-pdf/$(id -un)"
ENV
  # shellcheck disable=SC1091
  . "$dir/env"
  # One server for the whole run, so each test program starts fast.
  mkdir -p "$WINEPREFIX"
  $realtime /usr/lib/wine/wineserver -p
  /usr/lib/wine/wine64 wineboot -i >"$dir/wineboot.log" 2>&1
  map_fonts
  no_crash_debugger
}

# A program that crashes ends there, with the exception's code, instead of
# starting Wine's debugger: winedbg --auto never returns here (not even for a
# bare null dereference), so a crash would hang its test or benchmark run. The
# prefix's debugger becomes a program that does nothing.
no_crash_debugger() {
  /usr/lib/wine/wine64 reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /d false /f >>"$dir/wineboot.log" 2>&1
}

# The faces the text stack asks for by name, mapped to the Debian fonts the set-up
# installs (docs/CONVENTIONS.md, "Fonts"). Wine applies a replacement only when
# no installed font has the face, and reads them when a program starts.
map_fonts() {
  local reg="$dir/fonts.reg" face font
  # Wine does not find the fonts of fonts-wine (Wingdings, Tahoma, ...) in its data
  # folder here, so the prefix's Fonts folder links them.
  ln -sf /usr/share/wine/fonts/*.ttf /usr/share/wine/fonts/*.fon "$WINEPREFIX/drive_c/windows/Fonts/"
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\n' >"$reg"
  while IFS='=' read -r face font; do
    printf '"%s"="%s"\n' "$face" "$font" >>"$reg"
  done <<'FONTS'
Arial=Liberation Sans
Kartika=Noto Sans Malayalam
Vrinda=Noto Sans Bengali
Mv Boli=Noto Sans Thaana
Gautami=Noto Sans Telugu
Tunga=Noto Sans Kannada
Shruti=Noto Sans Gujarati
Raavi=Noto Sans Gurmukhi
Sylfaen=Noto Sans Armenian
Estrangelo Edessa=Noto Sans Syriac
Latha=Noto Sans Tamil
Mangal=Noto Sans Devanagari
Microsoft Sans Serif=DejaVu Sans
Ms Gothic=DejaVu Sans Mono
FONTS
  /usr/lib/wine/wine64 regedit /S "$reg" >>"$dir/wineboot.log" 2>&1
}

# A print server of this run only: its own folders, a local socket, no network,
# and one cups-pdf queue made the default. The filters run as the user lp, which
# cannot enter the run's private folder, so the server's folders are a world-
# readable folder of their own beside it (removed again by stop).
cups=""
start_cups() {
  cups=$(mktemp -d /tmp/kx-cups.XXXXXX)
  chmod 755 "$cups"
  echo "$cups" >"$dir/cups-dir"
  mkdir -p "$cups/spool" "$cups/cache" "$cups/state" "$cups/log" "$cups/tmp" "$cups/ppd"
  chmod 1777 "$cups/tmp"
  cat >"$cups/cupsd.conf" <<CONF
Listen $cups/cups.sock
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType None
DefaultShared No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cat >"$cups/cups-files.conf" <<CONF
ServerRoot $cups
RequestRoot $cups/spool
CacheDir $cups/cache
StateDir $cups/state
TempDir $cups/tmp
ErrorLog $cups/log/error_log
AccessLog $cups/log/access_log
PageLog $cups/log/page_log
User lp
Group lp
SystemGroup root
Sandboxing Relaxed
CONF
  /usr/sbin/cupsd -f -c "$cups/cupsd.conf" -s "$cups/cups-files.conf" >"$cups/log/cupsd.out" 2>&1 &
  echo "cupsd $!" >>"$dir/pids"
  for _ in $(seq 1 100); do [ -S "$cups/cups.sock" ] && break; sleep 0.1; done
  CUPS_SERVER="$cups/cups.sock" /usr/sbin/lpadmin -p KxPDF -E -v cups-pdf:/KxPDF \
    -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd >"$cups/log/lpadmin.out" 2>&1 || true
  CUPS_SERVER="$cups/cups.sock" /usr/sbin/lpadmin -d KxPDF >>"$cups/log/lpadmin.out" 2>&1 || true
}

stop() {
  [ -f "$dir/env" ] && { . "$dir/env"; /usr/lib/wine/wineserver -k 2>/dev/null || true; }
  if [ -f "$dir/pids" ]; then
    while read -r name pid; do
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    done < <(tac "$dir/pids")  # the last started first: the silent stream before its server
    rm -f "$dir/pids"
  fi
  if [ -f "$dir/cups-dir" ]; then
    local c; c=$(cat "$dir/cups-dir")
    case "$c" in /tmp/kx-cups.*) rm -rf "$c" ;; esac
    rm -f "$dir/cups-dir"
  fi
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
