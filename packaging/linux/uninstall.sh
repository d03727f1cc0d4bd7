#!/bin/sh
# Removes Orvane installed for this user by its .run installer: the program,
# its page, icons, menu entry and this script. The data folder (settings,
# journal, caches) stays for a later installation; delete it by hand to
# remove everything.
#
#   ~/.local/share/orvane/uninstall.sh [/SILENT]
#
# Without /SILENT (or /S), in a terminal, it asks first.
set -u
dest=$(cd "$(dirname "$0")" && pwd)
silent=0
for arg in "$@"; do
  case "$arg" in /SILENT|/S|--silent) silent=1 ;; esac
done
lang=${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}
case "$lang" in ru*) lang=ru ;; zh*) lang=zh ;; *) lang=en ;; esac
t() { case "$lang" in ru) printf '%s' "$1" ;; zh) printf '%s' "$3" ;; *) printf '%s' "$2" ;; esac; }
say() { [ "$silent" = 1 ] || printf '%s\n' "$*"; }

if [ ! -f "$dest/orvane.installed" ]; then
  echo "$(t "В $dest нет установленного Orvane." "There is no installed Orvane in $dest." "$dest 中没有已安装的 Orvane。")" >&2
  exit 1
fi
case "${XDG_DATA_HOME:-}" in /*) share=$XDG_DATA_HOME ;; *) share=${HOME:-}/.local/share ;; esac

if [ "$silent" = 0 ] && [ -t 0 ] && [ -t 1 ]; then
  printf '%s' "$(t "Удалить Orvane из $dest? Данные в $dest/data останутся. [д/Н] " \
                   "Remove Orvane from $dest? The data in $dest/data stays. [y/N] " \
                   "从 $dest 卸载 Orvane？$dest/data 中的数据将保留。[y/N] ")"
  read -r answer || answer=n
  case "$answer" in [Yy]*|Д*|д*) ;; *) exit 1 ;; esac
fi

for link in /proc/[0-9]*/exe; do
  case "$(readlink "$link" 2>/dev/null)" in
    "$dest/orvane")
      echo "$(t 'Orvane запущен: закрой программу и повтори.' 'Orvane is running: close the program and try again.' 'Orvane 正在运行：请关闭程序后重试。')" >&2
      exit 1 ;;
  esac
done

rm -f "$dest/orvane" "$dest/orvane.installed" "$dest/install.log"
rm -rf "$dest/static" "$dest/icons"
# The menu entry and the icon, only when they are this installation's: its
# Exec line names this folder's program, escaped as install.sh wrote it.
exec_path=$(printf '%s' "$dest/orvane" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
if grep -qxF "Exec=\"$exec_path\"" "$share/applications/orvane.desktop" 2>/dev/null; then
  rm -f "$share/applications/orvane.desktop"
  for icon in "$share"/icons/hicolor/*/apps/orvane.png "$share"/icons/hicolor/scalable/apps/orvane.svg; do
    rm -f "$icon"
  done
  command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$share/applications" 2>/dev/null
fi
rm -f "$dest/uninstall.sh"
rmdir "$dest" 2>/dev/null
say "$(t "Orvane удалён. Данные остались в $dest/data." "Orvane is removed. Its data stays in $dest/data." "Orvane 已卸载。数据保留在 $dest/data。")"
exit 0
