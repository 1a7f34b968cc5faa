#!/bin/sh
# Installs Kalemo for the current user, without root, from the unpacked release package.
#   --passive   ask nothing (the program's self-update uses this); progress goes to standard output
#   --relaunch  start the installed program when done
# The program goes to $XDG_DATA_HOME/kalemo (default ~/.local/share/kalemo), a launcher link to
# ~/.local/bin/kalemo-desktop and a menu entry to the user's applications folder.
set -eu

passive=0
relaunch=0
for arg in "$@"; do
  case $arg in
    --passive) passive=1 ;;
    --relaunch) relaunch=1 ;;
    *) echo "kalemo-setup: unknown switch: $arg" >&2; exit 2 ;;
  esac
done

version=$(cat VERSION)
data=${XDG_DATA_HOME:-$HOME/.local/share}
prefix=$data/kalemo
bindir=$HOME/.local/bin
say() { echo "kalemo-setup: $*"; }

if [ "$passive" = 0 ] && [ -t 0 ]; then
  printf 'Kalemo %s, %s klasorune kurulsun mu? [E/h] ' "$version" "$prefix"
  read -r answer || answer=h
  case $answer in h*|H*|n*|N*) say "kurulum iptal edildi"; exit 1 ;; esac
fi

say "Kalemo $version kuruluyor: $prefix"
mkdir -p "$data" "$bindir" "$data/applications"
# Copy beside the old version first, then swap, so that a failed copy leaves the old one whole.
staging=$(mktemp -d "$data/.kalemo-install.XXXXXX")
trap 'rm -rf "$staging"' EXIT
cp -R app/. "$staging/"
chmod 755 "$staging"
old=
if [ -e "$prefix" ]; then
  old=$data/.kalemo-old.$$
  mv "$prefix" "$old"
fi
mv "$staging" "$prefix"
trap - EXIT
if [ -n "$old" ]; then rm -rf "$old"; fi

ln -sf "$prefix/kalemo-desktop" "$bindir/kalemo-desktop"
cat > "$data/applications/kalemo.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Kalemo
Comment=Kalemo - Tibbi Yazim Asistani masaustu istemcisi
Exec="$prefix/kalemo-desktop"
Icon=$prefix/icon.png
Terminal=false
Categories=Office;MedicalSoftware;
DESKTOP
say "Kalemo $version kuruldu"

if [ "$relaunch" = 1 ]; then
  cd "$HOME"
  nohup "$prefix/kalemo-desktop" >/dev/null 2>&1 &
  say "Kalemo yeniden baslatildi"
fi
