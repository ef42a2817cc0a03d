# Checks of an installed product, shared by the install into a prefix
# (tests/desktop/install-prefix) and the Debian packages
# (tests/packages/install-run-remove). Source it after setting `work` (a
# scratch folder); each check says ok or FAIL, and `failures` counts.
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# A two-second tone, $work/tone.mp3.
make_tone() {
  sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 2 sine 440 2>/dev/null
  lame --quiet -b 128 "$work/tone.wav" "$work/tone.mp3"
}

# The programs in BIN_DIR run and find their libraries: zarnel-play reads
# the tone (its information string is left in `info`), zemba-prepare
# checks a disc of it and zembaV1 plays that disc through the control and
# the engine.
check_programs() {
  local bin=$1 played
  info=$("$bin/zarnel-play" --info "$work/tone.mp3") || fail "zarnel-play --info failed"
  [[ "$info" == stereo,44100,1,3,128,* ]] && ok "zarnel-play --info: $info" || fail "zarnel-play --info: $info"
  "$bin/zembaV1" --help | head -n 1 | grep -q '^usage: zembaV1' && ok "zembaV1 --help" || fail "zembaV1 --help"
  "$bin/pemrax-demo" --help | head -n 1 | grep -q '^usage: pemrax-demo' && ok "pemrax-demo --help" ||
    fail "pemrax-demo --help"
  mkdir -p "$work/disc" "$work/runtime"
  cp "$work/tone.mp3" "$work/disc/01_01 Tone.mp3"
  printf 'Tones\n' > "$work/disc/zemba.ini"
  "$bin/zemba-prepare" --check "$work/disc" >/dev/null && ok "zemba-prepare --check with the installed engine" ||
    fail "zemba-prepare --check: $("$bin/zemba-prepare" --check "$work/disc" 2>&1)"
  played=$(QT_QPA_PLATFORM=offscreen ZARNEL_AUDIO=null XDG_RUNTIME_DIR="$work/runtime" \
           XDG_CONFIG_HOME="$work/config" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
           "$bin/zembaV1" --disc "$work/disc" --quit-after 5 2>"$work/jukebox.err") ||
    fail "zembaV1 on a disc: $(cat "$work/jukebox.err")"
  [[ "$played" == "ZEMBA: Tone  .05min"* ]] && ok "zembaV1 plays with the installed control and engine" ||
    fail "zembaV1 on a disc printed '$played'; standard error: $(cat "$work/jukebox.err")"
}

# Hosts built with the pkg-config files pkg-config finds now (headers and
# development links with them): a C host of the engine reads what
# zarnel-play read, a C++17 host of the control meets its interface.
check_hosts() {
  local host_info check
  cat > "$work/engine_host.c" <<'HOST'
#include <stdio.h>
#include <zarnel/zarnel.h>
int main(int argc, char** argv) {
  char information[256] = {0};
  if (argc < 2 || !openmp3(argv[1])) return 1;
  infomp3(information);
  closemp3(0);
  puts(information);
  return 0;
}
HOST
  if cc -Wall -Wextra -Werror "$work/engine_host.c" -o "$work/engine_host" $(pkg-config --cflags --libs zarnel) \
       -Wl,-rpath,"$(pkg-config --variable=libdir zarnel)" 2>"$work/cc.err"; then
    host_info=$(ZARNEL_MESSAGES=stderr "$work/engine_host" "$work/tone.mp3") || fail "the engine host failed"
    [ "$host_info" == "$info" ] && ok "a host built with zarnel.pc reads what zarnel-play reads" ||
      fail "the engine host read '$host_info', zarnel-play '$info'"
  else
    fail "building against zarnel.pc: $(cat "$work/cc.err")"
  fi

  cat > "$work/control_host.cpp" <<'HOST'
#include <pemrax/pemrax.h>
#include <cstdio>
int main() {
  std::printf("%s\n", pemrax_interface_version() == pemrax::kInterfaceVersion ? "same interface" : "another interface");
}
HOST
  if c++ -std=c++17 -Wall -Wextra -Werror -fPIC "$work/control_host.cpp" -o "$work/control_host" \
       $(pkg-config --cflags --libs pemraxctl) -Wl,-rpath,"$(pkg-config --variable=libdir pemraxctl)" \
       2>"$work/c++.err"; then
    check=$("$work/control_host") || true
    [ "$check" == "same interface" ] && ok "a C++17 host built with pemraxctl.pc meets its control" ||
      fail "the control host says '$check'"
  else
    fail "building against pemraxctl.pc: $(cat "$work/c++.err")"
  fi
}

# The desktop entry and the AppStream metainfo under SHARE_DIR: both
# valid, and the entry the metainfo launches installed beside it.
check_desktop_files() {
  local share=$1 metainfo launched
  desktop-file-validate "$share/applications/zembaV1.desktop" && ok "desktop entry valid" ||
    fail "desktop-file-validate"
  metainfo=$share/metainfo/invalid.zemba.player.metainfo.xml
  if appstreamcli validate --no-net "$metainfo" >"$work/appstream.out" 2>&1; then
    ok "AppStream metainfo valid"
  else
    fail "appstreamcli validate: $(cat "$work/appstream.out")"
  fi
  launched=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo" 2>/dev/null)
  [ -n "$launched" ] && [ -f "$share/applications/$launched" ] && ok "the metainfo launches $launched" ||
    fail "the metainfo's launchable '$launched' is not installed"
}
